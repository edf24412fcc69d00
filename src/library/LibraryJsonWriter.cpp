/*
 * Serialises a LibraryDocument by appending JSON text to one std::string. A function per record
 * walks its fields and calls JsonWriter, which keeps the nesting and puts in commas, line breaks
 * and indentation; a key or an element has to be started before its value is written. Nothing
 * sorts the members, so the order of the calls is the order in the text. Both public functions run
 * the same documentToJson: one returns the whole text, the other empties the string into a sink
 * between tracks.
 */
#include "library/LibraryJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/LibraryJsonSchema.h"

namespace quenwick
{

using namespace libraryjson;

namespace
{

//==============================================================================
// Writing
//
// The text is produced directly in the layout of the JSON library's dump with an indent of 2
// (members in ascending key order, "[]" for empty arrays), without building a value tree first:
// saving a large library then costs about as much as serialising one.

class JsonWriter
{
public:
    // The string is borrowed and must outlive the writer. It may be emptied between calls, because
    // the nesting is remembered in hasItems and never read back from the text.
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
        // The name is not escaped, and exactly one value has to follow it before the next key.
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
    // Without this overload a plain character pointer would convert to bool and be written as
    // true.
    void write (const char* text)           { writeString (std::string_view (text)); }
    void write (const juce::Uuid& id)
    {
        // Two quotes and 36 characters, with no terminator, so the whole array is appended.
        // Hexadecimal digits and dashes need no escaping.
        char text[38] = { '"' };
        uuidToChars (id, text + 1);
        text[37] = '"';
        out.append (text, sizeof (text));
    }

    void write (int value)
    {
        // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run
        // out of room.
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

        // The sign bit is tested rather than value < 0, so that negative zero keeps its sign and
        // comes out as -0.0. From here on the value is not negative.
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
        // For 0.34 the text is "3.4e-01": the digits become "34", the exponent is read as -1, and
        // formatNumber gets -1 - (2 - 1) = -2, as 34 x 10^-2 is 0.34.
        int digitCount = 0;
        const char* p = scientific;
        for (; p < result.ptr && *p != 'e'; ++p)
            if (*p != '.')
                digits[digitCount++] = *p;

        // from_chars takes a minus sign but no plus sign, so a plus is stepped over together with
        // the 'e'.
        int exponent = 0;
        std::from_chars (p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);

        formatNumber (digits, digitCount, exponent - (digitCount - 1));
    }

private:
    void open (char bracket)
    {
        out += bracket;
        // No line break yet: the first item brings its own, which keeps an empty container as "[]"
        // or "{}".
        hasItems.push_back (false);
    }

    void close (char bracket)
    {
        // The level is popped before the line break, so the closing bracket is indented like the
        // line that opened it. Each close needs its open, as back() of an empty vector is
        // undefined.
        const auto hadItems = hasItems.back();
        hasItems.pop_back();

        if (hadItems)
            newLine();

        out += bracket;
    }

    void nextItem()
    {
        // The comma is written ahead of the second and later items, so none is left hanging before
        // the closing bracket.
        if (hasItems.back())
            out += ',';

        hasItems.back() = true;
        newLine();
    }

    void newLine()
    {
        out += '\n';
        // Two spaces for each container still open: a member of an object inside an array inside
        // the root object gets six.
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
        // For 12.5 the digits are "125" and the exponent is -1, so k = 3 and n = 2: the point goes
        // after the second digit.
        const int n = digitCount + exponent; // position of the decimal point within the digits

        // A whole number: 1500 comes as "15" with exponent 2, so n = 4, and two zeros and ".0" are
        // added to give 1500.0.
        if (k <= n && n <= maxFixedExponent)
        {
            out.append (digits, (size_t) k);
            out.append ((size_t) (n - k), '0');
            out += ".0";
        }
        else if (0 < n && n <= maxFixedExponent)
        {
            // Here n is less than k, or the branch above would have taken it, so at least one
            // digit follows the point.
            out.append (digits, (size_t) n);
            out += '.';
            out.append (digits + n, (size_t) (k - n));
        }
        else if (minFixedExponent < n && n <= 0)
        {
            // 0.034 has n = -1, which puts one zero between the point and "34".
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

            // With one digit before the point the exponent is n - 1: "25" with exponent 19 has n =
            // 21 and gives 2.5e+20. The sign is always written, and the exponent has at least two
            // digits, as in 1e-05.
            auto e = n - 1;
            out += 'e';
            out += e < 0 ? '-' : '+';
            e = std::abs (e);
            if (e < 10)
                out += '0';

            write (e);
        }
    }

    // Both limits apply to n, not to the power of ten. 0.0001 has n = -3 and stays fixed, while
    // 0.00001 has n = -4 and becomes 1e-05.
    static constexpr int minFixedExponent = -4;
    // 1e14 has n = 15 and is written out in full; 1e15 has n = 16 and becomes 1e+15.
    static constexpr int maxFixedExponent = 15;

    std::string& out;
    // One entry for each open container, the innermost last: whether it has an item yet. The size
    // gives the depth of the indentation.
    std::vector<bool> hasItems;
};

void uuidsToJson (JsonWriter& writer, const std::vector<juce::Uuid>& ids)
{
    writer.array (ids, [&] (const auto& item) { writer.write (item); });
}

// Writes the value alone, as the other record functions do: the caller has already started the key
// or element it belongs to. A new member has to be put in at its alphabetical place by hand.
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

    // Left out when there are none, unlike the other lists, which are written as "[]".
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

    // Each end is written on its own, and presence is what counts: a loop starting at 0.0 is still
    // saved.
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

    // From here on a value is written only when it differs from the default of a new Track, so a
    // missing key means that default.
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

    // Between two tracks the text ends right after a closing brace. afterTrack may therefore take
    // and clear it, and the next element still gets its comma. When it stops the writing, the
    // array and the root object stay unclosed, so the text so far is not a complete document.
    for (const auto& track : document.tracks)
    {
        writer.element();
        trackToJson (writer, track);

        if (afterTrack && ! afterTrack())
            return false;
    }

    writer.endArray();

    writer.member ("version", document.version);

    // One changed coordinate is enough to write all three.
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

juce::String writeLibraryText (const LibraryDocument& document)
{
    // Roughly the size of the text, so that the buffer seldom grows.
    size_t noteCount = 0;
    for (const auto& track : document.tracks)
        noteCount += track.licks.size();

    std::string text;
    // For 1000 tracks with 10 licks each this reserves 4096 + 1600000 + 2600000 bytes. A wrong
    // guess costs memory or a reallocation, never text.
    text.reserve (4096 + document.tracks.size() * 1600 + noteCount * 260);

    JsonWriter writer (text);
    // The result needs no check: without afterTrack nothing can stop the writing.
    documentToJson (writer, document);
    return toJuceString (text);
}

// The sink gets the pieces in order and must use the bytes during the call, as the buffer is then
// reused. False from the sink ends the writing and is the result.
bool writeLibraryJson (const LibraryDocument& document, const std::function<bool (const char*, size_t)>& sink)
{
    constexpr size_t pieceSize = (size_t) 1 << 20;
    std::string text;
    // The extra 64 KB lets the track that crosses the limit finish without the buffer growing; a
    // longer one merely makes it grow.
    text.reserve (pieceSize + ((size_t) 64 << 10));
    JsonWriter writer (text);
    bool sunk = true;

    const auto finished = documentToJson (writer, document, [&]
    {
        // Looked at only after a whole track, so a piece can exceed 1 MB by the length of its last
        // track. clear() keeps the capacity for the next piece.
        if (text.size() >= pieceSize)
        {
            sunk = sink (text.data(), text.size());
            text.clear();
        }

        return sunk;
    });

    // The rest always holds at least the end of the document, and for a small library all of it.
    // After a refused piece the sink is not called again.
    return finished && sink (text.data(), text.size());
}

} // namespace quenwick
