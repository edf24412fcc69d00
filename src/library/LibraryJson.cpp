#include "library/LibraryJson.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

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
// Key readers

const Json* presentValue (const Json& value, const char* key)
{
    if (! value.is_object())
        return nullptr;

    const auto found = value.find (std::string_view (key));
    if (found == value.end() || found->is_null())
        return nullptr;

    return &*found;
}

bool hasNonNullKey (const Json& value, const char* key)
{
    return presentValue (value, key) != nullptr;
}

bool readBoolKey (const Json& value, const char* key, bool defaultValue)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return defaultValue;

    if (! found->is_boolean())
        fail (std::string ("expected boolean at key: ") + key);

    return found->get<bool>();
}

// Numbers outside the range of int are clamped to it rather than converted.
int readIntKey (const Json& value, const char* key, int defaultValue)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return defaultValue;

    switch (found->type())
    {
        case Json::value_t::boolean:
            return found->get<bool>() ? 1 : 0;

        case Json::value_t::number_integer:
        {
            const auto v = found->get<std::int64_t>();
            return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : (int) v);
        }

        case Json::value_t::number_unsigned:
        {
            const auto v = found->get<std::uint64_t>();
            return v > (std::uint64_t) INT_MAX ? INT_MAX : (int) v;
        }

        case Json::value_t::number_float:
        {
            const auto v = std::trunc (found->get<double>());
            if (std::isnan (v))
                return defaultValue;
            if (v <= (double) INT_MIN)
                return INT_MIN;
            if (v >= (double) INT_MAX)
                return INT_MAX;
            return (int) v;
        }

        case Json::value_t::null:
        case Json::value_t::object:
        case Json::value_t::array:
        case Json::value_t::string:
        case Json::value_t::binary:
        case Json::value_t::discarded:
        default:
            break;
    }

    fail (std::string ("expected integer at key: ") + key);
}

double doubleFromJson (const Json& found, const char* key)
{
    if (! found.is_number())
        fail (std::string ("expected number at key: ") + key);

    return found.get<double>();
}

double readDoubleKey (const Json& value, const char* key, double defaultValue)
{
    const auto* found = presentValue (value, key);
    return found != nullptr ? doubleFromJson (*found, key) : defaultValue;
}

std::optional<double> readOptionalDoubleKey (const Json& value, const char* key)
{
    const auto* found = presentValue (value, key);
    return found != nullptr ? std::optional<double> (doubleFromJson (*found, key)) : std::nullopt;
}

juce::String readStringKey (const Json& value, const char* key, const juce::String& defaultValue)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return defaultValue;

    if (! found->is_string())
        fail (std::string ("expected string at key: ") + key);

    return textFromJson (found->get_ref<const std::string&>());
}

juce::Uuid readUuidKey (const Json& value, const char* key, bool required)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
    {
        if (required)
            fail (std::string ("missing required key: ") + key);

        return juce::Uuid();
    }

    if (found->is_string())
    {
        const auto id = uuidFromStdString (found->get_ref<const std::string&>());
        if (! id.isNull())
            return id;
    }

    fail (std::string ("malformed UUID at key: ") + key);
}

// Reads each element of the array at the key into the list; an absent key is an empty list.
template <typename Element, typename ElementReader>
std::vector<Element> readArrayKey (const Json& value, const char* key, ElementReader&& readElement)
{
    std::vector<Element> list;

    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return list;

    if (! found->is_array())
        fail (std::string ("expected array at key: ") + key);

    list.reserve (found->size());
    for (const auto& element : *found)
        list.push_back (readElement (element));

    return list;
}

//==============================================================================
// Reading

std::vector<juce::Uuid> uuidsFromJson (const Json& value)
{
    return readArrayKey<juce::Uuid> (value, "trackIDs", [] (const Json& element)
    {
        if (! element.is_string())
            fail ("expected string in trackIDs");

        const auto id = uuidFromStdString (element.get_ref<const std::string&>());
        if (id.isNull())
            fail ("malformed UUID in trackIDs");

        return id;
    });
}

std::vector<juce::String> tagsFromJson (const Json& value)
{
    return readArrayKey<juce::String> (value, "tags", [] (const Json& element)
    {
        if (! element.is_string())
            fail ("expected string in tags");

        return textFromJson (element.get_ref<const std::string&>());
    });
}

ItemGroup groupFromJson (const Json& value)
{
    ItemGroup group (readUuidKey (value, "id", false),
                     readStringKey (value, "name", "Group"),
                     uuidsFromJson (value));
    group.colorLabel = readIntKey (value, "colorLabel", 0);
    group.collapsed = readBoolKey (value, "collapsed", false);
    return group;
}

std::vector<ItemGroup> groupsFromJson (const Json& value, const char* key)
{
    return readArrayKey<ItemGroup> (value, key, groupFromJson);
}

Marker markerFromJson (const Json& value)
{
    return Marker { readUuidKey (value, "id", false),
                    readIntKey (value, "number", 1),
                    readDoubleKey (value, "time", 0.0) };
}

std::vector<Marker> markersFromJson (const Json& value)
{
    return readArrayKey<Marker> (value, "markers", markerFromJson);
}

Lick lickFromJson (const Json& value)
{
    return Lick { readUuidKey (value, "id", false),
                  readStringKey (value, "name", {}),
                  readDoubleKey (value, "a", 0.0),
                  readDoubleKey (value, "b", 0.0),
                  readIntKey (value, "colorLabel", 0),
                  tagsFromJson (value) };
}

std::vector<Lick> licksFromJson (const Json& value)
{
    return readArrayKey<Lick> (value, "licks", lickFromJson);
}

EqBandKind bandKindFromJson (const Json& value)
{
    const auto* found = presentValue (value, "kind");
    if (found == nullptr)
        return EqBandKind::peak;

    if (! found->is_string())
        fail ("expected string at key: kind");

    const auto& name = found->get_ref<const std::string&>();
    if (name == "lowShelf")  return EqBandKind::lowShelf;
    if (name == "highShelf") return EqBandKind::highShelf;
    return EqBandKind::peak;
}

EqBand bandFromJson (const Json& value)
{
    EqBand band;
    band.id = readIntKey (value, "id", 1);
    band.kind = bandKindFromJson (value);
    band.frequency = readDoubleKey (value, "frequency", 1000.0);
    band.gain = readDoubleKey (value, "gain", 0.0);
    band.q = readDoubleKey (value, "q", 1.0);
    return band;
}

std::vector<EqBand> bandsFromJson (const Json& value)
{
    return readArrayKey<EqBand> (value, "bands", bandFromJson);
}

std::vector<EqBand> eqFromJson (const Json& value)
{
    const auto& defaults = defaultEqBands();

    if (! hasNonNullKey (value, "bands"))
        return defaults;

    auto bands = bandsFromJson (value);
    if (bands.size() != defaults.size())
        return defaults;

    return bands;
}

Track trackFromJson (const Json& value)
{
    if (! value.is_object())
        fail ("track is not an object");

    const auto id = readUuidKey (value, "id", true);

    if (! hasNonNullKey (value, "fileName"))
        fail ("track without fileName");

    const auto fileName = readStringKey (value, "fileName", {});
    const auto soloist = hasNonNullKey (value, "soloist") ? readStringKey (value, "soloist", {})
                                                          : readStringKey (value, "artist", {});
    std::optional<int> year;
    if (hasNonNullKey (value, "year"))
        year = readIntKey (value, "year", 0);

    // This constructor takes the id, so no random one is made only to be replaced.
    Track track (fileName,
                 readStringKey (value, "title", fileName),
                 soloist,
                 readStringKey (value, "instrument", {}),
                 year,
                 readDoubleKey (value, "duration", 0.0),
                 id);

    track.videoFileName = readStringKey (value, "videoFileName", {});
    track.colorLabel = readIntKey (value, "colorLabel", 0);
    track.speed = readDoubleKey (value, "speed", 1.0);
    track.semitones = readIntKey (value, "semitones", 0);
    track.cents = readIntKey (value, "cents", 0);
    track.loopA = readOptionalDoubleKey (value, "loopA");
    track.loopB = readOptionalDoubleKey (value, "loopB");
    track.loopEnabled = readBoolKey (value, "loopEnabled", false);
    track.lastPosition = readDoubleKey (value, "lastPosition", 0.0);
    track.notes = readStringKey (value, "notes", {});
    track.licks = licksFromJson (value);
    track.markers = markersFromJson (value);
    track.monoSum = readBoolKey (value, "monoSum", false);
    track.channelBlend = readDoubleKey (value, "channelBlend", 0.0);
    track.trimStartSilence = readBoolKey (value, "trimStartSilence", false);
    track.trimEndSilence = readBoolKey (value, "trimEndSilence", false);

    if (const auto* eq = presentValue (value, "eq"))
        track.bands = eqFromJson (*eq);

    track.noteGroups = groupsFromJson (value, "noteGroups");
    return track;
}

std::vector<Track> tracksFromJson (const Json& value)
{
    return readArrayKey<Track> (value, "tracks", trackFromJson);
}

LibraryDocument documentFromJson (const Json& root)
{
    if (! root.is_object())
        fail ("library is not an object");

    LibraryDocument document;
    document.version = readIntKey (root, "version", 1);
    document.tracks = tracksFromJson (root);
    document.groups = groupsFromJson (root, "groups");

    if (hasNonNullKey (root, "selectedTrackID"))
        document.selectedTrackID = readUuidKey (root, "selectedTrackID", true);

    document.volume = readDoubleKey (root, "volume", 0.8);
    document.darkMode = readBoolKey (root, "darkMode", false);
    document.keyboardVisible = readBoolKey (root, "keyboardVisible", false);
    document.notesPanelVisible = readBoolKey (root, "notesPanelVisible", false);
    document.eqPanelVisible = readBoolKey (root, "eqPanelVisible", false);
    document.heatmapEnabled = readBoolKey (root, "heatmapEnabled", true);
    document.videoVisible = readBoolKey (root, "videoVisible", false);
    document.linkToolDeclined = readBoolKey (root, "linkToolDeclined", false);

    if (const auto* frame = presentValue (root, "videoFrame"); frame != nullptr && frame->is_object())
    {
        document.videoFrame.x = clampToRange (readDoubleKey (*frame, "x", 1.0), 0.0, 1.0);
        document.videoFrame.y = clampToRange (readDoubleKey (*frame, "y", 1.0), 0.0, 1.0);
        document.videoFrame.w = clampToRange (readDoubleKey (*frame, "w", 0.34), 0.1, 1.0);
    }

    return document;
}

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

void documentToJson (JsonWriter& writer, const LibraryDocument& document)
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
    writer.array (document.tracks, [&] (const auto& item) { trackToJson (writer, item); });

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
}

} // namespace

//==============================================================================
Outcome<LibraryDocument> readLibraryText (const juce::String& text)
{
    try
    {
        // juce::String keeps its text as UTF-8, so the parser reads it in place.
        const auto* start = text.toRawUTF8();
        const auto root = Json::parse (start, start + std::strlen (start));
        return Outcome<LibraryDocument>::ok (documentFromJson (root));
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

} // namespace quenwick
