/*
 * Builds a LibraryDocument from the events of a JSON scanner, for a whole text or for a run of
 * tracks cut out of one. A stack of frames, one for each open object or array, decides what an
 * event means: a value goes to the open record's setter, an opening bracket pushes a frame, and a
 * closing one pops it and hands the finished record to its list. Fallbacks and required members
 * are settled at that close, from bits saying which members came. Errors leave by exception and
 * become a failed result in the entry functions.
 */
#include "library/LibraryJsonReader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "library/JsonScanner.h"
#include "library/LibraryJsonSchema.h"

namespace quenwick::libraryjson
{

namespace
{

//==============================================================================
// Reading
//
// The document is built from the parser's events as they come: no value tree of the file is
// made, and nothing of the text is kept but the records' own strings. The rules are those of a
// reader over the whole tree: null counts as absent, members not listed are skipped whatever they
// hold, and the first error ends the reading. A key given twice in one object, at any depth, is
// such an error: which of the two values was meant cannot be known, and taking either (a second,
// empty "tracks") could empty the library at its next save.

class DocumentReader
{
public:
    // Keeps a reference to the destination, which must outlive the reader. The root frame is
    // pushed at once because the event handlers look at frames.back(), so the stack must not be
    // empty when the first one arrives.
    explicit DocumentReader (LibraryDocument& destination) : document (destination)
    {
        frames.push_back ({ Context::root });
    }

    // True once the outermost object has been closed. readInOnePass asks this after the scan, so
    // that a text whose scan ended early is not taken for a whole library.
    bool finished() const { return done; }

    // The parser's events.
    bool null()                                  { return scalar (Value {}); }
    bool boolean (bool b)                        { Value v; v.type = Value::Type::boolean; v.boolean = b; return scalar (v); }
    bool number_integer (std::int64_t i)         { Value v; v.type = Value::Type::integer; v.integer = i; return scalar (v); }
    // Signed and unsigned integers stay separate types so that no value is changed on the way in:
    // 9223372036854775808 fits the unsigned member but not the signed one.
    bool number_unsigned (std::uint64_t u)       { Value v; v.type = Value::Type::unsignedInteger; v.unsignedInteger = u; return scalar (v); }
    bool number_float (double d, const std::string&) { Value v; v.type = Value::Type::floating; v.floating = d; return scalar (v); }
    // The value only borrows the scanner's string for the length of this call, so a setter must
    // copy whatever it keeps.
    bool string (std::string& s)                 { Value v; v.type = Value::Type::string; v.text = &s; return scalar (v); }
    // The element count is ignored, so callers may pass anything for it.
    bool start_object (std::size_t)              { return open (false); }
    bool start_array (std::size_t)               { return open (true); }
    bool end_object()                            { return close(); }
    bool end_array()                             { return close(); }

    // Notes which member the next value belongs to. The value's own event finds the key in the
    // frame on top, so this has to come before it.
    bool key (std::string& name)
    {
        auto& top = frames.back();
        // Inside a skipped value even a listed name such as "title" is no member. It is not looked
        // up, which also leaves the guesses of lookUpKey undisturbed, but it still goes to
        // noteUnknownKey so that a repeat is refused there too.
        top.key = top.context == Context::skip ? Key::unknown : lookUpKey (name);

        if (top.key != Key::unknown)
        {
            // Tested against seen and not present, because a null leaves no mark in present:
            // {"year": null, "year": 1959} must be refused as well.
            if ((top.seen & bit (top.key)) != 0)
                failTwice (name);
            top.seen |= bit (top.key);
        }
        else
        {
            noteUnknownKey (name);
        }

        return true;
    }

    // How much of the next string value is needed: none of what is skipped or refused, the start
    // of what is cut when read, all of the rest. A 200 MB title is then never copied whole.
    size_t bytesWantedOfNextString() const
    {
        // Relies on key() having run for the string about to come. Within a list the frame's key
        // is still unknown, which is why lists are told apart by context first.
        const auto& top = frames.back();

        if (top.context == Context::tags)
            return maxShownTextBytes;
        // An id has to be checked whole; the start of a longer string could pass for a valid one.
        if (top.context == Context::trackIDs)
            return SIZE_MAX;
        // A list's element that is a string, a skipped value: refused, or read as defaults.
        if (! holdsMembers (top.context) || top.key == Key::unknown)
            return 0;

        // The members listed here are the ones whose setters cut them to maxShownTextBytes. A
        // member added with shownTextFrom belongs here too, while one that needs its full text,
        // such as "notes", must stay out.
        switch (top.key)
        {
            case Key::fileName: case Key::videoFileName: case Key::title: case Key::soloist:
            case Key::instrument: case Key::artist: case Key::name:
                return maxShownTextBytes;
            default:
                return SIZE_MAX;
        }
    }

private:
    // Records list their members in the same order: the key that followed the previous one
    // last time is tried before the search.
    Key lookUpKey (std::string_view name)
    {
        // A reference into the table, so a wrong guess is corrected in place for the next record.
        // If "title" followed "fileName" last time, the next "fileName" makes "title" the first
        // name tried, at the cost of one comparison. The test for unknown comes first so that
        // keyNames is not indexed with it.
        auto& guess = following[(size_t) previousKey];
        if (guess == Key::unknown || keyNames[(size_t) guess] != name)
            guess = keyFor (name);
        previousKey = guess;
        return guess;
    }

    // Indexed by the previous key, with one slot more than there are known keys because the
    // previous key may itself be unknown, as it is at the start.
    std::array<Key, (size_t) Key::unknown + 1> following = makeFollowing();
    // Carried over from one object to the next, so the first key of a record is guessed from the
    // last key read before it.
    Key previousKey = Key::unknown;

    static std::array<Key, (size_t) Key::unknown + 1> makeFollowing()
    {
        std::array<Key, (size_t) Key::unknown + 1> keys;
        keys.fill (Key::unknown);
        return keys;
    }

private:
    // What the innermost open object or array is. The same groups and group serve the document's
    // groups and a track's noteGroups, with groupsTarget telling which list is filled; skip covers
    // a value that is passed over and everything nested in it.
    enum class Context : std::uint8_t
    {
        root, document, tracks, track, groups, group, trackIDs, licks, lick, tags, markers, marker,
        eq, bands, band, videoFrame, skip
    };

    // An object whose members are read (a record, the document, a track's "eq").
    static bool holdsMembers (Context context)
    {
        // The remaining contexts are lists, the root and skipped values, where a string is not the
        // value of a known member.
        return context == Context::document || context == Context::track || context == Context::group || context == Context::lick
               || context == Context::marker || context == Context::eq || context == Context::band || context == Context::videoFrame;
    }

    // One open object or array. The two masks differ on null: a member given as null is in seen,
    // which refuses a second one, but not in present, which makes the close treat it as missing.
    // Both hold 64 bits, so a key's bit has to fit in that.
    struct Frame
    {
        Context context;
        Key key = Key::unknown;
        std::uint64_t present = 0; // the members of this object read with a value other than null
        std::uint64_t seen = 0;    // the members of this object named so far
        size_t unknownFrom = 0;    // where this object's other names start in unknownKeys
    };

    [[noreturn]] static void failTwice (const std::string& name)
    {
        // The name as far as a message needs it: it may be as long as the file.
        fail ("key given twice: " + name.substr (0, utf8PrefixLength (name.data(), name.size(), 64)));
    }

    // Names no record lists, and every name inside a skipped value: kept per open object, with
    // the object's depth in front so that the one set serves them all.
    void noteUnknownKey (const std::string& name)
    {
        // The depth keeps equal names of nested objects apart: in {"x": {"x": 1}} the outer name
        // is entered with depth 2 (root and document) and the inner one with depth 3. Objects side
        // by side share a depth, but the first one's names are forgotten before the second opens.
        const auto depth = (std::uint32_t) frames.size();
        std::string entry (reinterpret_cast<const char*> (&depth), sizeof (depth));
        entry += name;

        // Inserted as a copy, since the entry itself is moved into the list below.
        if (! unknownSeen.insert (entry).second)
            failTwice (name);
        unknownKeys.push_back (std::move (entry));
    }

    // Drops the names of the object being closed. They are the tail of the list from `from` on,
    // because anything nested in it has already removed its own. Without this, [{"x": 1}, {"x":
    // 2}] would be refused as a repeat.
    void forgetUnknownKeys (size_t from)
    {
        for (auto i = from; i < unknownKeys.size(); ++i)
            unknownSeen.erase (unknownKeys[i]);
        unknownKeys.resize (from);
    }

    //==============================================================================
    bool scalar (const Value& v)
    {
        // The value is either an element of the list on top or the value of the key last noted in
        // the object on top.
        auto& top = frames.back();

        switch (top.context)
        {
            // fail does not return, so the cases that end in it need no break.
            case Context::root:     fail ("library is not an object");
            case Context::skip:     break;
            case Context::tracks:   fail ("track is not an object");
            case Context::trackIDs: addMember (v); break;
            case Context::tags:     addTag (v); break;
            // Any scalar here, null included, adds a group made of defaults with a new id, so the
            // list keeps as many entries as the text has.
            case Context::groups:   groupsTarget->push_back (finishedGroup (blankGroup(), false)); break;
            case Context::licks:    finishLick (blankLick()); break;
            case Context::markers:  finishMarker (blankMarker()); break;
            case Context::bands:    bands.push_back (EqBand {}); break;
            case Context::document:
            case Context::track:
            case Context::group:
            case Context::lick:
            case Context::marker:
            case Context::eq:
            case Context::band:
            case Context::videoFrame:
            default:
                setMember (top, v);
                break;
        }

        // Refusals leave by exception, so an event that returns at all returns true.
        return true;
    }

    // Handles the start of an object or array. Each path that returns has pushed exactly one
    // frame, which close() pops at the matching end; a path that pushed none would make every
    // later event land in the wrong frame.
    bool open (bool isArray)
    {
        auto& top = frames.back();
        // Stands for an object or array given where a member is set, so that the setters' type
        // checks see something that is neither null nor a scalar.
        const Value structure { Value::Type::structure };

        switch (top.context)
        {
            case Context::root:
                if (isArray)
                    fail ("library is not an object");
                push (Context::document);
                break;

            // Brackets inside a skipped value are still counted, frame by frame, so that the
            // reader knows where that value ends.
            case Context::skip:
                push (Context::skip);
                break;

            case Context::tracks:
                if (isArray)
                    fail ("track is not an object");
                // The one track record is reused, so it is reset here before any member arrives.
                // The previous track was moved out of it by finishTrack.
                track = blankTrack();
                // The artist text needs no reset: finishTrack looks at it only when this track's
                // present bit says that it came.
                artistIsText = true;
                push (Context::track);
                break;

            case Context::groups:
                openElement (isArray, Context::group, [this] { group = blankGroup(); },
                             [this] { groupsTarget->push_back (finishedGroup (blankGroup(), false)); });
                break;

            case Context::licks:
                openElement (isArray, Context::lick, [this] { lick = blankLick(); }, [this] { finishLick (blankLick()); });
                break;

            case Context::markers:
                openElement (isArray, Context::marker, [this] { marker = blankMarker(); },
                             [this] { finishMarker (blankMarker()); });
                break;

            case Context::bands:
                openElement (isArray, Context::band, [this] { band = EqBand {}; }, [this] { bands.push_back (EqBand {}); });
                break;

            case Context::trackIDs:
                fail ("expected string in trackIDs");

            case Context::tags:
                fail ("expected string in tags");

            case Context::document:
            case Context::track:
            case Context::group:
            case Context::lick:
            case Context::marker:
            case Context::eq:
            case Context::band:
            case Context::videoFrame:
            default:
                openMember (top, isArray, structure);
                break;
        }

        return true;
    }

    // An element of a list of groups, notes, markers or bands: an object is read, anything else
    // stands for a record with every default.
    template <typename Start, typename AddDefault>
    void openElement (bool isArray, Context context, Start&& start, AddDefault&& addDefault)
    {
        if (isArray)
        {
            // The default record is added now, because the skip frame pushed next adds nothing
            // when it closes.
            addDefault();
            push (Context::skip);
            return;
        }

        start();
        push (context);
    }

    // Serves objects and arrays alike: the frame on top decides what is finished, not the kind of
    // bracket. The opening and closing events must therefore come in matched pairs.
    bool close()
    {
        // A copy, since pop_back destroys the frame while its context and present bits are still
        // needed below.
        const auto finishedFrame = frames.back();
        forgetUnknownKeys (finishedFrame.unknownFrom);
        frames.pop_back();

        switch (finishedFrame.context)
        {
            case Context::document:   done = true; break;
            case Context::track:      finishTrack (finishedFrame.present); break;
            // An id given as null left its bit clear, so the group gets a new id just as if the
            // member were missing.
            case Context::group:      groupsTarget->push_back (finishedGroup (std::move (group), (finishedFrame.present & bit (Key::id)) != 0)); break;
            case Context::lick:       finishLick (std::move (lick), (finishedFrame.present & bit (Key::id)) != 0); break;
            case Context::marker:     finishMarker (std::move (marker), (finishedFrame.present & bit (Key::id)) != 0); break;
            case Context::band:       bands.push_back (band); break;
            case Context::eq:         finishEq (finishedFrame.present); break;
            case Context::videoFrame: finishVideoFrame(); break;
            // Lists have nothing left to do here: each element was added when it was read or
            // closed.
            case Context::root:
            case Context::tracks:
            case Context::groups:
            case Context::trackIDs:
            case Context::licks:
            case Context::tags:
            case Context::markers:
            case Context::bands:
            case Context::skip:
            default:
                break;
        }

        return true;
    }

    // Opens a frame and marks how many unknown names are held so far, which is where close() cuts
    // the list back to.
    void push (Context context)
    {
        Frame frame { context };
        frame.unknownFrom = unknownKeys.size();
        frames.push_back (frame);
    }

    //==============================================================================
    // A member given as a scalar (or, for members that take one, as a structure: an error).
    void setMember (Frame& frame, const Value& v)
    {
        const auto key = frame.key;

        // With {"title": null} the bit stays clear, so finishTrack falls back to the file name,
        // whatever default the setter below has stored.
        if (v.isNull())
            frame.present &= ~bit (key);
        else if (key != Key::unknown)
            frame.present |= bit (key);

        switch (frame.context)
        {
            case Context::document:   setDocumentMember (key, v); break;
            case Context::track:      setTrackMember (key, v); break;
            case Context::group:      setGroupMember (group, key, v); break;
            case Context::lick:       setLickMember (key, v); break;
            case Context::marker:     setMarkerMember (key, v); break;
            case Context::band:       setBandMember (key, v); break;
            // Only null passes here. The bit for "bands" is then clear, and finishEq puts the
            // default bands in place.
            case Context::eq:         if (key == Key::bands) listOf (v, key); break;
            case Context::videoFrame: setVideoFrameMember (key, v); break;
            case Context::root:
            case Context::tracks:
            case Context::groups:
            case Context::trackIDs:
            case Context::licks:
            case Context::tags:
            case Context::markers:
            case Context::bands:
            case Context::skip:
            default:
                break;
        }
    }

    // A member whose value is an object or an array.
    void openMember (Frame& frame, bool isArray, const Value& structure)
    {
        const auto key = frame.key;

        // Set before any push: adding a frame may move the vector's storage and leave this
        // reference dangling. For the same reason the frame is not touched after a push.
        if (key != Key::unknown)
            frame.present |= bit (key);

        // Callers empty the list first, so that what the reader holds afterwards comes from this
        // array alone. An object in place of a list is an error, not a default.
        const auto openList = [&] (Context context)
        {
            if (! isArray)
                fail ("expected array at key: " + nameOf (key));
            push (context);
        };

        switch (frame.context)
        {
            case Context::document:
                if (key == Key::tracks)        { document.tracks.clear(); openList (Context::tracks); return; }
                if (key == Key::groups)        { document.groups.clear(); groupsTarget = &document.groups; openList (Context::groups); return; }
                // An object is gathered in the reader's own videoFrame and reaches the document,
                // brought into range, only when it closes. An array leaves the defaults and is
                // skipped.
                if (key == Key::videoFrame)
                {
                    document.videoFrame = {};
                    if (! isArray)
                    {
                        videoFrame = {};
                        push (Context::videoFrame);
                        return;
                    }
                    break;
                }
                setDocumentMember (key, structure);
                break;

            case Context::track:
                if (key == Key::licks)         { track.licks.clear(); openList (Context::licks); return; }
                if (key == Key::markers)       { track.markers.clear(); openList (Context::markers); return; }
                // The pointer leads into the current track, which is moved away when it closes.
                // That is sound because it is used only while this list is open and is set anew
                // for each list of groups.
                if (key == Key::noteGroups)    { track.noteGroups.clear(); groupsTarget = &track.noteGroups.edit(); openList (Context::groups); return; }
                if (key == Key::eq)
                {
                    // The defaults go in first, so an "eq" that is an array ends with them without
                    // further work.
                    track.bands = defaultEqBands();
                    if (! isArray)
                    {
                        bands.clear();
                        push (Context::eq);
                        return;
                    }
                    break;
                }
                // A member that takes a scalar refuses the structure here. For "artist" it only
                // clears artistIsText, and a key that tracks do not have, such as "gain", does
                // nothing; both go on to be skipped below.
                setTrackMember (key, structure);
                break;

            case Context::group:
                if (key == Key::trackIDs)      { group.trackIDs.clear(); openList (Context::trackIDs); return; }
                setGroupMember (group, key, structure);
                break;

            case Context::lick:
                if (key == Key::tags)          { lick.tags.clear(); openList (Context::tags); return; }
                setLickMember (key, structure);
                break;

            case Context::eq:
                if (key == Key::bands)         { bands.clear(); openList (Context::bands); return; }
                break;

            case Context::marker:     setMarkerMember (key, structure); break;
            case Context::band:       setBandMember (key, structure); break;
            case Context::videoFrame: setVideoFrameMember (key, structure); break;
            case Context::root:
            case Context::tracks:
            case Context::groups:
            case Context::trackIDs:
            case Context::licks:
            case Context::tags:
            case Context::markers:
            case Context::bands:
            case Context::skip:
            default:
                break;
        }

        // What was not refused above is not read: an unknown member, the legacy "artist", an
        // "eq" or "videoFrame" that is no object.
        push (Context::skip);
    }

    // A list member given as a scalar: null empties it, anything else is an error.
    void listOf (const Value& v, Key key)
    {
        if (! v.isNull())
            fail ("expected array at key: " + nameOf (key));
    }

    void setDocumentMember (Key key, const Value& v)
    {
        // Built once and shared, as this runs for every scalar member of the document.
        static const LibraryDocument defaults;

        switch (key)
        {
            case Key::version:           take (document.version, defaults.version, v, key, intFrom); break;
            case Key::volume:            take (document.volume, defaults.volume, v, key, doubleFrom); break;
            case Key::darkMode:          take (document.darkMode, defaults.darkMode, v, key, boolFrom); break;
            case Key::keyboardVisible:   take (document.keyboardVisible, defaults.keyboardVisible, v, key, boolFrom); break;
            case Key::notesPanelVisible: take (document.notesPanelVisible, defaults.notesPanelVisible, v, key, boolFrom); break;
            case Key::eqPanelVisible:    take (document.eqPanelVisible, defaults.eqPanelVisible, v, key, boolFrom); break;
            case Key::heatmapEnabled:    take (document.heatmapEnabled, defaults.heatmapEnabled, v, key, boolFrom); break;
            case Key::videoVisible:      take (document.videoVisible, defaults.videoVisible, v, key, boolFrom); break;
            case Key::linkToolDeclined:  take (document.linkToolDeclined, defaults.linkToolDeclined, v, key, boolFrom); break;
            case Key::selectedTrackID:   takeOptional (document.selectedTrackID, v, key, uuidFrom); break;
            case Key::tracks:            listOf (v, key); document.tracks.clear(); break;
            case Key::groups:            listOf (v, key); document.groups.clear(); break;
            case Key::videoFrame:        document.videoFrame = {}; break; // only an object is read
            default:                     break;
        }
    }

    void setTrackMember (Key key, const Value& v)
    {
        // Built once on first use. Several threads may read pieces at the same time, and C++ lets
        // one of them build it while the others wait. Its id is not used: a track without an id is
        // refused.
        static const Track defaults = blankTrack();
        auto& t = track;

        switch (key)
        {
            case Key::id:               if (! v.isNull()) t.id = uuidFrom (v, key); break;
            case Key::fileName:         take (t.fileName, defaults.fileName, v, key, shownTextFrom); break;
            case Key::title:            take (t.title, defaults.title, v, key, shownTextFrom); break;
            case Key::soloist:          take (t.soloist, defaults.soloist, v, key, shownTextFrom); break;
            case Key::instrument:       take (t.instrument, defaults.instrument, v, key, shownTextFrom); break;
            case Key::year:             takeOptional (t.year, v, key, intFrom); break;
            case Key::duration:         take (t.duration, defaults.duration, v, key, doubleFrom); break;
            case Key::videoFileName:    take (t.videoFileName, defaults.videoFileName, v, key, shownTextFrom); break;
            case Key::colorLabel:       take (t.colorLabel, defaults.colorLabel, v, key, intFrom); break;
            case Key::speed:            take (t.speed, defaults.speed, v, key, doubleFrom); break;
            case Key::semitones:        take (t.semitones, defaults.semitones, v, key, intFrom); break;
            case Key::cents:            take (t.cents, defaults.cents, v, key, intFrom); break;
            case Key::loopA:            takeOptional (t.loopA, v, key, doubleFrom); break;
            case Key::loopB:            takeOptional (t.loopB, v, key, doubleFrom); break;
            case Key::loopEnabled:      take (t.loopEnabled, defaults.loopEnabled, v, key, boolFrom); break;
            case Key::lastPosition:     take (t.lastPosition, defaults.lastPosition, v, key, doubleFrom); break;
            case Key::notes:            take (t.notes, defaults.notes, v, key, textFrom); break;
            case Key::monoSum:          take (t.monoSum, defaults.monoSum, v, key, boolFrom); break;
            case Key::channelBlend:     take (t.channelBlend, defaults.channelBlend, v, key, doubleFrom); break;
            case Key::trimStartSilence: take (t.trimStartSilence, defaults.trimStartSilence, v, key, boolFrom); break;
            case Key::trimEndSilence:   take (t.trimEndSilence, defaults.trimEndSilence, v, key, boolFrom); break;
            case Key::licks:            listOf (v, key); t.licks.clear(); break;
            case Key::markers:          listOf (v, key); t.markers.clear(); break;
            case Key::noteGroups:       listOf (v, key); t.noteGroups.clear(); break;
            case Key::eq:               t.bands = defaultEqBands(); break; // only an object is read

            // Read only when "soloist" is absent, so a wrong type here counts only then.
            case Key::artist:
                // The type is only noted here, since whether "soloist" is present is not known
                // until the track closes and the members may come in either order.
                artistIsText = v.type == Value::Type::string || v.isNull();
                artist = v.type == Value::Type::string ? textFromJson (*v.text, maxShownTextBytes) : juce::String();
                break;

            default:
                break;
        }
    }

    // Static, with the record passed in, so it cannot call listOf and makes the same check for
    // "trackIDs" itself.
    static void setGroupMember (ItemGroup& g, Key key, const Value& v)
    {
        switch (key)
        {
            case Key::id:         if (! v.isNull()) g.id = uuidFrom (v, key); break;
            case Key::name:       take (g.name, juce::String ("Group"), v, key, shownTextFrom); break;
            case Key::colorLabel: take (g.colorLabel, 0, v, key, intFrom); break;
            case Key::collapsed:  take (g.collapsed, false, v, key, boolFrom); break;
            case Key::trackIDs:
                if (! v.isNull())
                    fail ("expected array at key: trackIDs");
                g.trackIDs.clear();
                break;
            default:              break;
        }
    }

    void setLickMember (Key key, const Value& v)
    {
        switch (key)
        {
            case Key::id:         if (! v.isNull()) lick.id = uuidFrom (v, key); break;
            case Key::name:       take (lick.name, juce::String(), v, key, shownTextFrom); break;
            case Key::a:          take (lick.a, 0.0, v, key, doubleFrom); break;
            case Key::b:          take (lick.b, 0.0, v, key, doubleFrom); break;
            case Key::colorLabel: take (lick.colorLabel, 0, v, key, intFrom); break;
            case Key::tags:       listOf (v, key); lick.tags.clear(); break;
            default:              break;
        }
    }

    void setMarkerMember (Key key, const Value& v)
    {
        switch (key)
        {
            case Key::id:     if (! v.isNull()) marker.id = uuidFrom (v, key); break;
            case Key::number: take (marker.number, 1, v, key, intFrom); break;
            case Key::time:   take (marker.time, 0.0, v, key, doubleFrom); break;
            default:          break;
        }
    }

    void setBandMember (Key key, const Value& v)
    {
        switch (key)
        {
            case Key::id:        take (band.id, 1, v, key, intFrom); break;
            // A missing or null kind means peak; any other value has to satisfy bandKindFrom.
            case Key::kind:      band.kind = v.isNull() ? EqBandKind::peak : bandKindFrom (v); break;
            case Key::frequency: take (band.frequency, 1000.0, v, key, doubleFrom); break;
            case Key::gain:      take (band.gain, 0.0, v, key, doubleFrom); break;
            case Key::q:         take (band.q, 1.0, v, key, doubleFrom); break;
            default:             break;
        }
    }

    void setVideoFrameMember (Key key, const Value& v)
    {
        const VideoFrameRect defaults;

        switch (key)
        {
            case Key::x: take (videoFrame.x, defaults.x, v, key, doubleFrom); break;
            case Key::y: take (videoFrame.y, defaults.y, v, key, doubleFrom); break;
            case Key::w: take (videoFrame.w, defaults.w, v, key, doubleFrom); break;
            default:     break;
        }
    }

    //==============================================================================
    void addMember (const Value& v)
    {
        // Null is refused here like any other type: it counts as absent for a member, not for an
        // element of this list.
        if (v.type != Value::Type::string)
            fail ("expected string in trackIDs");

        const auto id = uuidFromStdString (*v.text);
        if (id.isNull())
            fail ("malformed UUID in trackIDs");

        // Kept in the order given; an id listed twice stays twice.
        group.trackIDs.push_back (id);
    }

    void addTag (const Value& v)
    {
        if (v.type != Value::Type::string)
            fail ("expected string in tags");

        lick.tags.push_back (textFromJson (*v.text, maxShownTextBytes));
    }

    // Gives the group a new random id unless the text had one, so the id in the blank record is
    // not what ends up in the list.
    static ItemGroup finishedGroup (ItemGroup g, bool hasId)
    {
        if (! hasId)
            g.id = juce::Uuid();
        return g;
    }

    // Adds to the track being read, so it may be called only while that track is open. The default
    // for hasId serves elements that were not objects.
    void finishLick (Lick l, bool hasId = false)
    {
        if (! hasId)
            l.id = juce::Uuid();
        track.licks.push_back (std::move (l));
    }

    void finishMarker (Marker m, bool hasId = false)
    {
        if (! hasId)
            m.id = juce::Uuid();
        track.markers.push_back (m);
    }

    // The bands are taken all together or not at all: a list one band shorter or longer than the
    // default set is dropped whole. Only the number is compared, not the ids or kinds.
    void finishEq (std::uint64_t present)
    {
        if ((present & bit (Key::bands)) != 0 && bands.size() == defaultEqBands().size())
            track.bands = bands;
        else
            track.bands = defaultEqBands();
    }

    // Brings the frame into range once all its members are in: an x of 1.5 becomes 1.0 and a width
    // of 0.02 becomes 0.1. Members that were not given still hold their defaults.
    void finishVideoFrame()
    {
        document.videoFrame.x = clampToRange (videoFrame.x, 0.0, 1.0);
        document.videoFrame.y = clampToRange (videoFrame.y, 0.0, 1.0);
        document.videoFrame.w = clampToRange (videoFrame.w, 0.1, 1.0);
    }

    // Settles what depends on which members came, whatever their order. Unlike groups, licks and
    // markers, a track without an id is an error and gets no new one.
    void finishTrack (std::uint64_t present)
    {
        if ((present & bit (Key::id)) == 0)
            fail ("missing required key: id");

        if ((present & bit (Key::fileName)) == 0)
            fail ("track without fileName");

        // Must follow the check for fileName, which it copies. An empty title counts as given and
        // is kept.
        if ((present & bit (Key::title)) == 0)
            track.title = track.fileName;

        // The older "artist" stands in for a missing or null "soloist". {"artist": 5} alone is
        // refused, but beside a soloist it is ignored.
        if ((present & bit (Key::soloist)) == 0)
        {
            if ((present & bit (Key::artist)) != 0 && ! artistIsText)
                fail ("expected string at key: artist");

            track.soloist = (present & bit (Key::artist)) != 0 ? artist : juce::String();
        }

        // Grown by doubling, a track's notes would keep up to half as much room again unused
        // for as long as the library is open.
        track.licks.shrink_to_fit();
        track.markers.shrink_to_fit();
        // Leaves the record moved from; open() assigns a blank one before the next track is read.
        document.tracks.push_back (std::move (track));
    }

    LibraryDocument& document;
    // The path from the root to the innermost open value. The root frame stays at the bottom, so
    // back() is valid between events.
    std::vector<Frame> frames;
    // The same entries as unknownSeen, in the order they came: the order lets close() drop one
    // object's names, and the set makes finding a repeat quick.
    std::vector<std::string> unknownKeys;
    std::unordered_set<std::string> unknownSeen;
    bool done = false;

    // The records being read; the nesting of the format lets one of each kind suffice.
    Track track;
    ItemGroup group = blankGroup();
    Lick lick;
    Marker marker;
    EqBand band;
    // Bands gathered from the open "eq", emptied when it opens and copied to the track by
    // finishEq.
    std::vector<EqBand> bands;
    VideoFrameRect videoFrame;
    juce::String artist;
    bool artistIsText = true;
    // The list that finished groups go to, either the document's groups or the current track's
    // noteGroups. Null until the first such list opens, and used only within one.
    std::vector<ItemGroup>* groupsTarget = nullptr;
};

} // namespace

// The document is local until the whole text has been accepted, so a failure yields only a reason
// and no half-read library.
Outcome<LibraryDocument> readInOnePass (const char* data, size_t size)
{
    try
    {
        LibraryDocument document;
        DocumentReader reader (document);
        scanJson (data, size, reader);

        if (! reader.finished())
            fail ("the text ends inside the library");

        return Outcome<LibraryDocument>::ok (std::move (document));
    }
    catch (const std::exception& e)
    {
        // The message may quote a key from the text, so its bytes are decoded leniently.
        return Outcome<LibraryDocument>::fail (decodeUtf8Lossy (e.what(), std::strlen (e.what())));
    }
    catch (...)
    {
        return Outcome<LibraryDocument>::fail ("the text could not be read as a library");
    }
}

// Reads a piece into a list of its own, so tracks read before an error are dropped with it. close
// is written only on success, which lets a caller that set it to null see that the bracket was not
// reached.
std::optional<std::vector<Track>> readTracksPiece (const char* from, const char* to, const char** close)
{
    TrackList tracks;
    if (! readTracksPieceInto (from, to, close, tracks))
        return std::nullopt;
    return tracks;
}

// Appends the tracks between two pointers to the given list. After a false return the list must
// not be used, since it may have been moved into the local document and lost there. Each call has
// its own reader, so pieces can be read on several threads as long as each has its own list.
bool readTracksPieceInto (const char* from, const char* to, const char** close, TrackList& tracks)
{
    try
    {
        LibraryDocument piece;
        DocumentReader reader (piece);
        // A named string because key() takes a reference it could change, which a literal cannot
        // bind to.
        std::string tracksKey ("tracks");
        // These three events put the reader where it would be after {"tracks":[, so the first
        // element is taken as a track.
        reader.start_object (std::size_t (-1));
        reader.key (tracksKey);
        reader.start_array (std::size_t (-1));
        // Opening the array emptied the piece's list: the reader appends to the one given.
        piece.tracks = std::move (tracks);
        // With close given, the scan may stop at the array's closing bracket, and the result is
        // how far from `from` that is. The callers join the text from there to a head ending in
        // '[', so it has to point at the ']' itself.
        const auto stopped = scanJsonElements (from, (size_t) (to - from), reader, close != nullptr);
        // Matches the two openings made by hand above, the array before the object that holds it.
        reader.end_array();
        reader.end_object();
        tracks = std::move (piece.tracks);

        if (close != nullptr)
            *close = from + stopped;

        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace quenwick::libraryjson
