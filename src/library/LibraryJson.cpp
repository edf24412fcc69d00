#include "library/LibraryJson.h"
#include "library/JsonScanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <functional>

#include <nlohmann/json.hpp>

#include "base/Utf8.h"

namespace quenwick
{

namespace
{

using Json = nlohmann::json;

struct FormatError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail (const std::string& message)
{
    throw FormatError (message);
}

// Only for bytes known to be valid UTF-8: what the JSON library parsed or serialised.
juce::String toJuceString (const std::string& text)
{
    if (text.empty())
        return {};

    return juce::String (juce::CharPointer_UTF8 (text.data()),
                         juce::CharPointer_UTF8 (text.data() + text.size()));
}

// A string of the file. juce::String ends at a zero character, so "\u0000" would silently cut
// off the rest of a note: it becomes U+FFFD, as bytes the writer cannot encode do.
juce::String textFromJson (const std::string& text)
{
    if (text.find ('\0') == std::string::npos)
        return toJuceString (text);

    std::string kept;
    kept.reserve (text.size() + 8);
    for (char c : text)
    {
        if (c == '\0')
            kept += "\xef\xbf\xbd";
        else
            kept += c;
    }
    return toJuceString (kept);
}

juce::Uuid uuidFromStdString (const std::string& text)
{
    return uuidFromUtf8 (text.data(), text.size());
}

//==============================================================================
// Reading
//
// The document is built from the parser's events as they come: no value tree of the file is
// made, and nothing of the text is kept but the records' own strings. The rules are those of a
// reader over the whole tree: null counts as absent, a key given twice counts by its last value,
// members not listed are skipped whatever they hold, and the first error ends the reading.

// Every member name the document uses, in ascending byte order (looked up by binary search).
enum class Key : std::uint8_t
{
    a, artist, b, bands, cents, channelBlend, collapsed, colorLabel, darkMode, duration, eq,
    eqPanelVisible, fileName, frequency, gain, groups, heatmapEnabled, id, instrument, keyboardVisible,
    kind, lastPosition, licks, linkToolDeclined, loopA, loopB, loopEnabled, markers, monoSum, name,
    noteGroups, notes, notesPanelVisible, number, q, selectedTrackID, semitones, soloist, speed, tags,
    time, title, trackIDs, tracks, trimEndSilence, trimStartSilence, version, videoFileName, videoFrame,
    videoVisible, volume, w, x, y, year,
    unknown
};

constexpr std::string_view keyNames[] = {
    "a", "artist", "b", "bands", "cents", "channelBlend", "collapsed", "colorLabel", "darkMode", "duration", "eq",
    "eqPanelVisible", "fileName", "frequency", "gain", "groups", "heatmapEnabled", "id", "instrument", "keyboardVisible",
    "kind", "lastPosition", "licks", "linkToolDeclined", "loopA", "loopB", "loopEnabled", "markers", "monoSum", "name",
    "noteGroups", "notes", "notesPanelVisible", "number", "q", "selectedTrackID", "semitones", "soloist", "speed", "tags",
    "time", "title", "trackIDs", "tracks", "trimEndSilence", "trimStartSilence", "version", "videoFileName", "videoFrame",
    "videoVisible", "volume", "w", "x", "y", "year"
};

static_assert (std::size (keyNames) == (size_t) Key::unknown);
static_assert (std::is_sorted (std::begin (keyNames), std::end (keyNames)));

Key keyFor (std::string_view name)
{
    const auto found = std::lower_bound (std::begin (keyNames), std::end (keyNames), name);
    return found != std::end (keyNames) && *found == name ? (Key) (found - std::begin (keyNames)) : Key::unknown;
}

std::string nameOf (Key key)
{
    return std::string (keyNames[(size_t) key]);
}

constexpr std::uint64_t bit (Key key)
{
    return (std::uint64_t) 1 << (unsigned) key;
}

// One value as the parser hands it over; `structure` stands for an object or an array.
struct Value
{
    enum class Type { null, boolean, integer, unsignedInteger, floating, string, structure };

    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0.0;
    const std::string* text = nullptr;

    bool isNull() const { return type == Type::null; }
};

bool boolFrom (const Value& v, Key key)
{
    if (v.type != Value::Type::boolean)
        fail ("expected boolean at key: " + nameOf (key));

    return v.boolean;
}

// Numbers outside the range of int are clamped to it rather than converted.
int intFrom (const Value& v, Key key)
{
    switch (v.type)
    {
        case Value::Type::boolean:
            return v.boolean ? 1 : 0;

        case Value::Type::integer:
            return v.integer < INT_MIN ? INT_MIN : (v.integer > INT_MAX ? INT_MAX : (int) v.integer);

        case Value::Type::unsignedInteger:
            return v.unsignedInteger > (std::uint64_t) INT_MAX ? INT_MAX : (int) v.unsignedInteger;

        case Value::Type::floating:
        {
            const auto t = std::trunc (v.floating);
            if (std::isnan (t))
                return 0;
            if (t <= (double) INT_MIN)
                return INT_MIN;
            if (t >= (double) INT_MAX)
                return INT_MAX;
            return (int) t;
        }

        case Value::Type::null:
        case Value::Type::string:
        case Value::Type::structure:
        default:
            break;
    }

    fail ("expected integer at key: " + nameOf (key));
}

double doubleFrom (const Value& v, Key key)
{
    switch (v.type)
    {
        case Value::Type::integer:         return (double) v.integer;
        case Value::Type::unsignedInteger: return (double) v.unsignedInteger;
        case Value::Type::floating:        return v.floating;
        case Value::Type::null:
        case Value::Type::boolean:
        case Value::Type::string:
        case Value::Type::structure:
        default:                           break;
    }

    fail ("expected number at key: " + nameOf (key));
}

juce::String textFrom (const Value& v, Key key)
{
    if (v.type != Value::Type::string)
        fail ("expected string at key: " + nameOf (key));

    return textFromJson (*v.text);
}

juce::Uuid uuidFrom (const Value& v, Key key)
{
    if (v.type == Value::Type::string)
        if (const auto id = uuidFromStdString (*v.text); ! id.isNull())
            return id;

    fail ("malformed UUID at key: " + nameOf (key));
}

EqBandKind bandKindFrom (const Value& v)
{
    if (v.type != Value::Type::string)
        fail ("expected string at key: kind");

    if (*v.text == "lowShelf")  return EqBandKind::lowShelf;
    if (*v.text == "highShelf") return EqBandKind::highShelf;
    return EqBandKind::peak;
}

// A field set from a value, or back to its default when the value is null.
template <typename Field, typename Convert>
void take (Field& field, const Field& fallback, const Value& v, Key key, Convert&& convert)
{
    field = v.isNull() ? fallback : Field (convert (v, key));
}

template <typename Field, typename Convert>
void takeOptional (std::optional<Field>& field, const Value& v, Key key, Convert&& convert)
{
    field = v.isNull() ? std::optional<Field>() : std::optional<Field> (convert (v, key));
}

// Records as a reader starts them: defaults everywhere, and no random id made only to be replaced.
Track blankTrack()
{
    return Track ({}, {}, {}, {}, std::nullopt, 0.0, juce::Uuid::null());
}

Lick blankLick()
{
    return Lick { juce::Uuid::null(), {}, 0.0, 0.0, 0, {} };
}

Marker blankMarker()
{
    return Marker { juce::Uuid::null(), 1, 0.0 };
}

ItemGroup blankGroup()
{
    return ItemGroup (juce::Uuid::null(), "Group", {});
}

class DocumentReader
{
public:
    explicit DocumentReader (LibraryDocument& destination) : document (destination)
    {
        frames.push_back ({ Context::root });
    }

    bool finished() const { return done; }

    // The parser's events.
    bool null()                                  { return scalar (Value {}); }
    bool boolean (bool b)                        { Value v; v.type = Value::Type::boolean; v.boolean = b; return scalar (v); }
    bool number_integer (std::int64_t i)         { Value v; v.type = Value::Type::integer; v.integer = i; return scalar (v); }
    bool number_unsigned (std::uint64_t u)       { Value v; v.type = Value::Type::unsignedInteger; v.unsignedInteger = u; return scalar (v); }
    bool number_float (double d, const std::string&) { Value v; v.type = Value::Type::floating; v.floating = d; return scalar (v); }
    bool string (std::string& s)                 { Value v; v.type = Value::Type::string; v.text = &s; return scalar (v); }
    bool start_object (std::size_t)              { return open (false); }
    bool start_array (std::size_t)               { return open (true); }
    bool end_object()                            { return close(); }
    bool end_array()                             { return close(); }

    bool key (std::string& name)
    {
        auto& top = frames.back();
        if (top.context != Context::skip)
            top.key = lookUpKey (name);
        if (top.context == Context::document && top.key == Key::tracks)
            ++tracksMembers;
        return true;
    }

    // How often the document named its tracks member.
    int tracksMembers = 0;

private:
    // Records list their members in the same order: the key that followed the previous one
    // last time is tried before the search.
    Key lookUpKey (std::string_view name)
    {
        auto& guess = following[(size_t) previousKey];
        if (guess == Key::unknown || keyNames[(size_t) guess] != name)
            guess = keyFor (name);
        previousKey = guess;
        return guess;
    }

    std::array<Key, (size_t) Key::unknown + 1> following = makeFollowing();
    Key previousKey = Key::unknown;

    static std::array<Key, (size_t) Key::unknown + 1> makeFollowing()
    {
        std::array<Key, (size_t) Key::unknown + 1> keys;
        keys.fill (Key::unknown);
        return keys;
    }

private:
    enum class Context : std::uint8_t
    {
        root, document, tracks, track, groups, group, trackIDs, licks, lick, tags, markers, marker,
        eq, bands, band, videoFrame, skip
    };

    struct Frame
    {
        Context context;
        Key key = Key::unknown;
        std::uint64_t present = 0; // the members of this object read with a value other than null
        int depth = 0;             // of a skipped value: the structures open inside it
    };

    //==============================================================================
    bool scalar (const Value& v)
    {
        auto& top = frames.back();

        switch (top.context)
        {
            case Context::root:     fail ("library is not an object");
            case Context::skip:     break;
            case Context::tracks:   fail ("track is not an object");
            case Context::trackIDs: addMember (v); break;
            case Context::tags:     addTag (v); break;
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

        return true;
    }

    bool open (bool isArray)
    {
        auto& top = frames.back();
        const Value structure { Value::Type::structure };

        switch (top.context)
        {
            case Context::root:
                if (isArray)
                    fail ("library is not an object");
                push (Context::document);
                break;

            case Context::skip:
                ++top.depth;
                break;

            case Context::tracks:
                if (isArray)
                    fail ("track is not an object");
                track = blankTrack();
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
            addDefault();
            push (Context::skip);
            return;
        }

        start();
        push (context);
    }

    bool close()
    {
        const auto finishedFrame = frames.back();

        if (finishedFrame.context == Context::skip && --frames.back().depth > 0)
            return true;

        frames.pop_back();

        switch (finishedFrame.context)
        {
            case Context::document:   done = true; break;
            case Context::track:      finishTrack (finishedFrame.present); break;
            case Context::group:      groupsTarget->push_back (finishedGroup (std::move (group), (finishedFrame.present & bit (Key::id)) != 0)); break;
            case Context::lick:       finishLick (std::move (lick), (finishedFrame.present & bit (Key::id)) != 0); break;
            case Context::marker:     finishMarker (std::move (marker), (finishedFrame.present & bit (Key::id)) != 0); break;
            case Context::band:       bands.push_back (band); break;
            case Context::eq:         finishEq (finishedFrame.present); break;
            case Context::videoFrame: finishVideoFrame(); break;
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

    void push (Context context)
    {
        Frame frame { context };
        if (context == Context::skip)
            frame.depth = 1;
        frames.push_back (frame);
    }

    //==============================================================================
    // A member given as a scalar (or, for members that take one, as a structure: an error).
    void setMember (Frame& frame, const Value& v)
    {
        const auto key = frame.key;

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

        if (key != Key::unknown)
            frame.present |= bit (key);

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
                if (key == Key::noteGroups)    { track.noteGroups.clear(); groupsTarget = &track.noteGroups.edit(); openList (Context::groups); return; }
                if (key == Key::eq)
                {
                    track.bands = defaultEqBands();
                    if (! isArray)
                    {
                        bands.clear();
                        push (Context::eq);
                        return;
                    }
                    break;
                }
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
        static const Track defaults = blankTrack();
        auto& t = track;

        switch (key)
        {
            case Key::id:               if (! v.isNull()) t.id = uuidFrom (v, key); break;
            case Key::fileName:         take (t.fileName, defaults.fileName, v, key, textFrom); break;
            case Key::title:            take (t.title, defaults.title, v, key, textFrom); break;
            case Key::soloist:          take (t.soloist, defaults.soloist, v, key, textFrom); break;
            case Key::instrument:       take (t.instrument, defaults.instrument, v, key, textFrom); break;
            case Key::year:             takeOptional (t.year, v, key, intFrom); break;
            case Key::duration:         take (t.duration, defaults.duration, v, key, doubleFrom); break;
            case Key::videoFileName:    take (t.videoFileName, defaults.videoFileName, v, key, textFrom); break;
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
                artistIsText = v.type == Value::Type::string || v.isNull();
                artist = v.type == Value::Type::string ? textFromJson (*v.text) : juce::String();
                break;

            default:
                break;
        }
    }

    static void setGroupMember (ItemGroup& g, Key key, const Value& v)
    {
        switch (key)
        {
            case Key::id:         if (! v.isNull()) g.id = uuidFrom (v, key); break;
            case Key::name:       take (g.name, juce::String ("Group"), v, key, textFrom); break;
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
            case Key::name:       take (lick.name, juce::String(), v, key, textFrom); break;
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
        if (v.type != Value::Type::string)
            fail ("expected string in trackIDs");

        const auto id = uuidFromStdString (*v.text);
        if (id.isNull())
            fail ("malformed UUID in trackIDs");

        group.trackIDs.push_back (id);
    }

    void addTag (const Value& v)
    {
        if (v.type != Value::Type::string)
            fail ("expected string in tags");

        lick.tags.push_back (textFromJson (*v.text));
    }

    static ItemGroup finishedGroup (ItemGroup g, bool hasId)
    {
        if (! hasId)
            g.id = juce::Uuid();
        return g;
    }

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

    void finishEq (std::uint64_t present)
    {
        if ((present & bit (Key::bands)) != 0 && bands.size() == defaultEqBands().size())
            track.bands = bands;
        else
            track.bands = defaultEqBands();
    }

    void finishVideoFrame()
    {
        document.videoFrame.x = clampToRange (videoFrame.x, 0.0, 1.0);
        document.videoFrame.y = clampToRange (videoFrame.y, 0.0, 1.0);
        document.videoFrame.w = clampToRange (videoFrame.w, 0.1, 1.0);
    }

    void finishTrack (std::uint64_t present)
    {
        if ((present & bit (Key::id)) == 0)
            fail ("missing required key: id");

        if ((present & bit (Key::fileName)) == 0)
            fail ("track without fileName");

        if ((present & bit (Key::title)) == 0)
            track.title = track.fileName;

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
        document.tracks.push_back (std::move (track));
    }

    LibraryDocument& document;
    std::vector<Frame> frames;
    bool done = false;

    // The records being read; the nesting of the format lets one of each kind suffice.
    Track track;
    ItemGroup group = blankGroup();
    Lick lick;
    Marker marker;
    EqBand band;
    std::vector<EqBand> bands;
    VideoFrameRect videoFrame;
    juce::String artist;
    bool artistIsText = true;
    std::vector<ItemGroup>* groupsTarget = nullptr;
};

//==============================================================================
// Writing
//
// The text is produced directly in the layout of the JSON library's dump with an indent of 2
// (members in ascending key order, "[]" for empty arrays), without building a value tree first:
// saving a large library then costs about as much as serialising one.

class JsonWriter
{
public:
    explicit JsonWriter (std::string& destination) : out (destination) {}

    void beginObject()  { open ('{'); }
    void endObject()    { close ('}'); }
    void beginArray()   { open ('['); }
    void endArray()     { close (']'); }

    // Starts the next element of the array being written.
    void element()      { nextItem(); }

    // An array with one element per item, each written by the given function.
    template <typename Items, typename WriteItem>
    void array (const Items& items, WriteItem&& writeItem)
    {
        beginArray();
        for (const auto& item : items)
        {
            element();
            writeItem (item);
        }
        endArray();
    }

    // Starts the next member of the object being written; the keys are plain ASCII.
    void key (std::string_view name)
    {
        nextItem();
        out += '"';
        out += name;
        out += "\": ";
    }

    template <typename Value>
    void member (std::string_view name, const Value& value)
    {
        key (name);
        write (value);
    }

    void write (bool value)                 { out += value ? "true" : "false"; }
    void write (const juce::String& text)   { writeString (std::string_view (text.toRawUTF8())); }
    void write (const char* text)           { writeString (std::string_view (text)); }
    void write (const juce::Uuid& id)
    {
        char text[38] = { '"' };
        uuidToChars (id, text + 1);
        text[37] = '"';
        out.append (text, sizeof (text));
    }

    void write (int value)
    {
        char buffer[16];
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        out.append (buffer, result.ptr);
    }

    // The shortest digits that read back to the same double, laid out as the JSON library
    // lays out its numbers: always with a fraction or an exponent; null when not finite.
    void write (double value)
    {
        if (! std::isfinite (value))
        {
            out += "null";
            return;
        }

        if (std::signbit (value))
        {
            out += '-';
            value = -value;
        }

        if (value == 0.0)
        {
            out += "0.0";
            return;
        }

        char scientific[32];
        const auto result = std::to_chars (scientific, scientific + sizeof (scientific), value,
                                           std::chars_format::scientific);

        // "d.ddde+XX" -> the digits and the exponent of the last one.
        char digits[24];
        int digitCount = 0;
        const char* p = scientific;
        for (; p < result.ptr && *p != 'e'; ++p)
            if (*p != '.')
                digits[digitCount++] = *p;

        int exponent = 0;
        std::from_chars (p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);

        formatNumber (digits, digitCount, exponent - (digitCount - 1));
    }

private:
    void open (char bracket)
    {
        out += bracket;
        hasItems.push_back (false);
    }

    void close (char bracket)
    {
        const auto hadItems = hasItems.back();
        hasItems.pop_back();

        if (hadItems)
            newLine();

        out += bracket;
    }

    void nextItem()
    {
        if (hasItems.back())
            out += ',';

        hasItems.back() = true;
        newLine();
    }

    void newLine()
    {
        out += '\n';
        out.append (2 * hasItems.size(), ' ');
    }

    void writeString (std::string_view text)
    {
        const auto plain = std::all_of (text.begin(), text.end(), [] (char c)
        {
            const auto byte = (unsigned char) c;
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });

        if (plain)
        {
            out += '"';
            out += text;
            out += '"';
            return;
        }

        // Escapes and anything beyond ASCII go through the JSON library's own serialiser;
        // bytes that are not valid UTF-8 become U+FFFD instead of failing the save.
        out += Json (text).dump (-1, ' ', false, Json::error_handler_t::replace);
    }

    // digits x 10^exponent: fixed notation for magnitudes from 1e-5 up to 1e15, else an exponent.
    void formatNumber (const char* digits, int digitCount, int exponent)
    {
        const int k = digitCount;
        const int n = digitCount + exponent; // position of the decimal point within the digits

        if (k <= n && n <= maxFixedExponent)
        {
            out.append (digits, (size_t) k);
            out.append ((size_t) (n - k), '0');
            out += ".0";
        }
        else if (0 < n && n <= maxFixedExponent)
        {
            out.append (digits, (size_t) n);
            out += '.';
            out.append (digits + n, (size_t) (k - n));
        }
        else if (minFixedExponent < n && n <= 0)
        {
            out += "0.";
            out.append ((size_t) -n, '0');
            out.append (digits, (size_t) k);
        }
        else
        {
            out += digits[0];
            if (k > 1)
            {
                out += '.';
                out.append (digits + 1, (size_t) (k - 1));
            }

            auto e = n - 1;
            out += 'e';
            out += e < 0 ? '-' : '+';
            e = std::abs (e);
            if (e < 10)
                out += '0';

            write (e);
        }
    }

    static constexpr int minFixedExponent = -4;
    static constexpr int maxFixedExponent = 15;

    std::string& out;
    std::vector<bool> hasItems;
};

void uuidsToJson (JsonWriter& writer, const std::vector<juce::Uuid>& ids)
{
    writer.array (ids, [&] (const auto& item) { writer.write (item); });
}

void groupToJson (JsonWriter& writer, const ItemGroup& group)
{
    writer.beginObject();
    writer.member ("collapsed", group.collapsed);
    writer.member ("colorLabel", group.colorLabel);
    writer.member ("id", group.id);
    writer.member ("name", group.name);
    writer.key ("trackIDs");
    uuidsToJson (writer, group.trackIDs);
    writer.endObject();
}

void groupsToJson (JsonWriter& writer, const std::vector<ItemGroup>& groups)
{
    writer.array (groups, [&] (const auto& item) { groupToJson (writer, item); });
}

void markerToJson (JsonWriter& writer, const Marker& marker)
{
    writer.beginObject();
    writer.member ("id", marker.id);
    writer.member ("number", marker.number);
    writer.member ("time", marker.time);
    writer.endObject();
}

void lickToJson (JsonWriter& writer, const Lick& lick)
{
    writer.beginObject();
    writer.member ("a", lick.a);
    writer.member ("b", lick.b);
    writer.member ("colorLabel", lick.colorLabel);
    writer.member ("id", lick.id);
    writer.member ("name", lick.name);

    if (! lick.tags.empty())
    {
        writer.key ("tags");
        writer.array (lick.tags, [&] (const auto& item) { writer.write (item); });
    }

    writer.endObject();
}

void bandToJson (JsonWriter& writer, const EqBand& band)
{
    writer.beginObject();
    writer.member ("frequency", band.frequency);
    writer.member ("gain", band.gain);
    writer.member ("id", band.id);
    writer.member ("kind", bandKindName (band.kind));
    writer.member ("q", band.q);
    writer.endObject();
}

void eqToJson (JsonWriter& writer, const std::vector<EqBand>& bands)
{
    writer.beginObject();
    writer.key ("bands");
    writer.array (bands, [&] (const auto& item) { bandToJson (writer, item); });
    writer.endObject();
}

void trackToJson (JsonWriter& writer, const Track& track)
{
    writer.beginObject();
    writer.member ("cents", track.cents);
    writer.member ("channelBlend", track.channelBlend);
    writer.member ("colorLabel", track.colorLabel);
    writer.member ("duration", track.duration);
    writer.key ("eq");
    eqToJson (writer, track.bands);
    writer.member ("fileName", track.fileName);
    writer.member ("id", track.id);
    writer.member ("instrument", track.instrument);
    writer.member ("lastPosition", track.lastPosition);

    writer.key ("licks");
    writer.array (track.licks, [&] (const auto& item) { lickToJson (writer, item); });

    if (track.loopA.has_value())
        writer.member ("loopA", *track.loopA);
    if (track.loopB.has_value())
        writer.member ("loopB", *track.loopB);

    writer.member ("loopEnabled", track.loopEnabled);

    writer.key ("markers");
    writer.array (track.markers, [&] (const auto& item) { markerToJson (writer, item); });

    writer.member ("monoSum", track.monoSum);
    writer.key ("noteGroups");
    groupsToJson (writer, track.noteGroups);
    writer.member ("notes", track.notes);
    writer.member ("semitones", track.semitones);
    writer.member ("soloist", track.soloist);
    writer.member ("speed", track.speed);
    writer.member ("title", track.title);

    if (track.trimEndSilence)
        writer.member ("trimEndSilence", true);
    if (track.trimStartSilence)
        writer.member ("trimStartSilence", true);
    if (track.videoFileName.isNotEmpty())
        writer.member ("videoFileName", track.videoFileName);
    if (track.year.has_value())
        writer.member ("year", *track.year);

    writer.endObject();
}

// afterTrack, when given, is called after each track and stops the writing when it says false.
bool documentToJson (JsonWriter& writer, const LibraryDocument& document, const std::function<bool()>& afterTrack = {})
{
    writer.beginObject();
    writer.member ("darkMode", document.darkMode);
    writer.member ("eqPanelVisible", document.eqPanelVisible);
    writer.key ("groups");
    groupsToJson (writer, document.groups);
    writer.member ("heatmapEnabled", document.heatmapEnabled);
    writer.member ("keyboardVisible", document.keyboardVisible);

    if (document.linkToolDeclined)
        writer.member ("linkToolDeclined", true);

    writer.member ("notesPanelVisible", document.notesPanelVisible);

    if (document.selectedTrackID.has_value())
        writer.member ("selectedTrackID", *document.selectedTrackID);

    writer.key ("tracks");
    writer.beginArray();

    for (const auto& track : document.tracks)
    {
        writer.element();
        trackToJson (writer, track);

        if (afterTrack && ! afterTrack())
            return false;
    }

    writer.endArray();

    writer.member ("version", document.version);

    if (document.videoFrame != VideoFrameRect {})
    {
        writer.key ("videoFrame");
        writer.beginObject();
        writer.member ("w", document.videoFrame.w);
        writer.member ("x", document.videoFrame.x);
        writer.member ("y", document.videoFrame.y);
        writer.endObject();
    }

    if (document.videoVisible)
        writer.member ("videoVisible", true);

    writer.member ("volume", document.volume);
    writer.endObject();
    return true;
}

} // namespace

namespace
{

Outcome<LibraryDocument> readInOnePass (const char* data, size_t size, int* tracksMembers = nullptr)
{
    try
    {
        LibraryDocument document;
        DocumentReader reader (document);
        scanJson (data, size, reader);

        if (! reader.finished())
            fail ("the text ends inside the library");

        if (tracksMembers != nullptr)
            *tracksMembers = reader.tracksMembers;

        return Outcome<LibraryDocument>::ok (std::move (document));
    }
    catch (const std::exception& e)
    {
        return Outcome<LibraryDocument>::fail (decodeUtf8Lossy (e.what(), std::strlen (e.what())));
    }
    catch (...)
    {
        return Outcome<LibraryDocument>::fail ("the text could not be read as a library");
    }
}

//==============================================================================
// Reading a large library in pieces, one thread each. The tracks array is cut where the
// layout this program writes puts a comma between two tracks, and each piece is read as the
// inside of that array. Every cut is proven by the piece before it: read from a true start,
// a piece ends without error only where a track ends, so when all pieces are read each of
// them started at a true start, the first one after the array's bracket. A text that any
// piece refuses is read again in one pass, which says why, as it always has.

// The '[' of the document's first tracks member, following the nesting up to it.
const char* findTracksArray (const char* data, size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    int depth = 0;
    bool keyNext = false, tracksKey = false;

    for (; p != end; ++p)
    {
        switch (*p)
        {
            case '"':
            {
                const char* q = p + 1;

                for (;;)
                {
                    q = static_cast<const char*> (std::memchr (q, '"', (size_t) (end - q)));
                    if (q == nullptr)
                        return nullptr;

                    size_t backslashes = 0;
                    while (q - backslashes > p + 1 && q[-1 - (std::ptrdiff_t) backslashes] == '\\')
                        ++backslashes;
                    if (backslashes % 2 == 0)
                        break;
                    ++q;
                }

                tracksKey = depth == 1 && keyNext && std::string_view (p + 1, (size_t) (q - p - 1)) == "tracks";
                keyNext = false;
                p = q;
                break;
            }

            case '{':
            case '[':
                if (depth == 1 && tracksKey && *p == '[')
                    return p;
                if (++depth == 1)
                    keyNext = true;
                tracksKey = false;
                break;

            case '}':
            case ']':
                if (--depth < 1)
                    return nullptr;
                tracksKey = false;
                break;

            case ',':
                keyNext = depth == 1;
                tracksKey = false;
                break;

            case ':':
            case ' ':
            case '\n':
            case '\r':
            case '\t':
                break;

            default:
                tracksKey = false;
                break;
        }
    }

    return nullptr;
}

// The tracks of one piece, or nothing when the piece is refused. With toClose the piece runs
// to the array's end, whose place is kept in close.
std::optional<std::vector<Track>> readTracksPiece (const char* from, const char* to, const char** close)
{
    try
    {
        LibraryDocument piece;
        DocumentReader reader (piece);
        std::string tracksKey ("tracks");
        reader.start_object (std::size_t (-1));
        reader.key (tracksKey);
        reader.start_array (std::size_t (-1));
        const auto stopped = scanJsonElements (from, (size_t) (to - from), reader, close != nullptr);
        reader.end_array();
        reader.end_object();

        if (close != nullptr)
            *close = from + stopped;

        return std::move (piece.tracks);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

} // namespace

//==============================================================================
Outcome<LibraryDocument> readLibraryBytesInOnePass (const char* data, size_t size)
{
    return readInOnePass (data, size);
}

std::optional<LibraryDocument> readLibraryBytesInPieces (const char* data, size_t size)
{
    const auto threads = (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus());
    const auto* const end = data + size;
    const auto* const open = findTracksArray (data, size);

    if (threads < 2 || open == nullptr)
        return std::nullopt;

    // Between two tracks as written: the closing brace of one and the opening brace of the next.
    const std::string_view text (data, size), between ("\n    },\n    {");
    std::vector<const char*> starts { open + 1 };

    for (size_t k = 1; k < threads; ++k)
    {
        const auto target = (size_t) (open - data) + (size_t) (end - open) * k / threads;
        const auto found = text.find (between, std::max (target, (size_t) (starts.back() - data)));
        if (found == std::string_view::npos)
            break;
        starts.push_back (data + found + 7); // just past the comma
    }

    if (starts.size() < 2)
        return std::nullopt;

    try
    {
        std::vector<std::future<std::optional<std::vector<Track>>>> later;
        const char* close = nullptr;

        for (size_t i = 1; i < starts.size(); ++i)
        {
            const bool last = i + 1 == starts.size();
            later.push_back (std::async (std::launch::async, readTracksPiece, starts[i],
                                         last ? end : starts[i + 1] - 1, last ? &close : nullptr));
        }

        auto first = readTracksPiece (starts[0], starts[1] - 1, nullptr);

        std::vector<std::optional<std::vector<Track>>> pieces;
        for (auto& piece : later)
            pieces.push_back (piece.get());

        if (! first.has_value() || close == nullptr)
            return std::nullopt;

        size_t count = first->size();
        for (const auto& piece : pieces)
        {
            if (! piece.has_value())
                return std::nullopt;
            count += piece->size();
        }

        // The rest of the document, with an empty tracks array. A tracks member given again
        // would stand in place of these tracks: that text is left to one pass.
        std::string rest (data, (size_t) (open + 1 - data));
        rest.append (close, (size_t) (end - close));
        int tracksMembers = 0;
        auto document = readInOnePass (rest.data(), rest.size(), &tracksMembers);

        if (document.failed() || tracksMembers != 1)
            return std::nullopt;

        auto result = std::move (document).take();
        result.tracks = std::move (*first);
        result.tracks.reserve (count);
        for (auto& piece : pieces)
            std::move (piece->begin(), piece->end(), std::back_inserter (result.tracks));

        return result;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

//==============================================================================
Outcome<LibraryDocument> readLibraryBytes (const char* data, size_t size)
{
    // Below this a single pass is quick enough, and threads cost more than they give.
    constexpr size_t piecesFrom = 4 * 1024 * 1024;

    if (size >= piecesFrom)
        if (auto document = readLibraryBytesInPieces (data, size))
            return Outcome<LibraryDocument>::ok (std::move (*document));

    return readLibraryBytesInOnePass (data, size);
}

Outcome<LibraryDocument> readLibraryText (const juce::String& text)
{
    // juce::String keeps its text as UTF-8, so the parser reads it in place.
    const auto* start = text.toRawUTF8();
    return readLibraryBytes (start, std::strlen (start));
}

std::optional<LibraryDocument> parseLibraryText (const juce::String& text)
{
    auto read = readLibraryText (text);

    if (read.failed())
        return std::nullopt;

    return std::move (read).take();
}

juce::String writeLibraryText (const LibraryDocument& document)
{
    // Roughly the size of the text, so that the buffer seldom grows.
    size_t noteCount = 0;
    for (const auto& track : document.tracks)
        noteCount += track.licks.size();

    std::string text;
    text.reserve (4096 + document.tracks.size() * 1600 + noteCount * 260);

    JsonWriter writer (text);
    documentToJson (writer, document);
    return toJuceString (text);
}

bool writeLibraryJson (const LibraryDocument& document, const std::function<bool (const char*, size_t)>& sink)
{
    constexpr size_t pieceSize = (size_t) 1 << 20;
    std::string text;
    text.reserve (pieceSize + ((size_t) 64 << 10));
    JsonWriter writer (text);
    bool sunk = true;

    const auto finished = documentToJson (writer, document, [&]
    {
        if (text.size() >= pieceSize)
        {
            sunk = sink (text.data(), text.size());
            text.clear();
        }

        return sunk;
    });

    return finished && sink (text.data(), text.size());
}

} // namespace quenwick
