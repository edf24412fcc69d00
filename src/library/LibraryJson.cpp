#include "library/LibraryJson.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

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

// The parser has already checked that the bytes are valid UTF-8.
juce::String toJuceString (const std::string& text)
{
    if (text.empty())
        return {};

    return juce::String (juce::CharPointer_UTF8 (text.data()),
                         juce::CharPointer_UTF8 (text.data() + text.size()));
}

std::string toStdString (const juce::String& text)
{
    return text.toStdString();
}

//==============================================================================
// Identifiers are read and written often (every note has one), so the canonical
// form is handled here without the allocations of the general parser.

int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

juce::Uuid uuidFromStdString (const std::string& text)
{
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-')
    {
        juce::uint8 bytes[16];
        size_t pos = 0;
        bool valid = true;

        for (int i = 0; i < 16 && valid; ++i)
        {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
                ++pos;

            const auto high = hexDigitValue (text[pos]);
            const auto low = hexDigitValue (text[pos + 1]);
            valid = high >= 0 && low >= 0;
            bytes[i] = (juce::uint8) ((high << 4) | (low & 0x0f));
            pos += 2;
        }

        if (valid)
            return juce::Uuid (bytes);
    }

    return uuidFromString (toJuceString (text));
}

std::string uuidToStdString (const juce::Uuid& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = id.getRawData();

    std::string text;
    text.reserve (36);

    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back ('-');

        text.push_back (digits[bytes[i] >> 4]);
        text.push_back (digits[bytes[i] & 0x0f]);
    }

    return text;
}

//==============================================================================
// Key readers

const Json* presentValue (const Json& value, const char* key)
{
    if (! value.is_object())
        return nullptr;

    const auto found = value.find (key);
    if (found == value.end() || found->is_null())
        return nullptr;

    return &*found;
}

[[maybe_unused]] bool hasNonNullKey (const Json& value, const char* key)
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

double readDoubleKey (const Json& value, const char* key, double defaultValue)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return defaultValue;

    if (! found->is_number())
        fail (std::string ("expected number at key: ") + key);

    return found->get<double>();
}

std::optional<double> readOptionalDoubleKey (const Json& value, const char* key)
{
    if (presentValue (value, key) == nullptr)
        return std::nullopt;

    return readDoubleKey (value, key, 0.0);
}

juce::String readStringKey (const Json& value, const char* key, const juce::String& defaultValue)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return defaultValue;

    if (! found->is_string())
        fail (std::string ("expected string at key: ") + key);

    return toJuceString (found->get_ref<const std::string&>());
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

// Calls the reader for each element of the array at the key; an absent key is an empty list.
template <typename ElementReader>
void readArrayKey (const Json& value, const char* key, ElementReader&& readElement)
{
    const auto* found = presentValue (value, key);
    if (found == nullptr)
        return;

    if (! found->is_array())
        fail (std::string ("expected array at key: ") + key);

    for (const auto& element : *found)
        readElement (element);
}

//==============================================================================
// Reading

std::vector<juce::Uuid> uuidsFromJson (const Json& value)
{
    std::vector<juce::Uuid> ids;

    readArrayKey (value, "trackIDs", [&] (const Json& element)
    {
        if (! element.is_string())
            fail ("expected string in trackIDs");

        const auto id = uuidFromStdString (element.get_ref<const std::string&>());
        if (id.isNull())
            fail ("malformed UUID in trackIDs");

        ids.push_back (id);
    });

    return ids;
}

std::vector<juce::String> tagsFromJson (const Json& value)
{
    std::vector<juce::String> tags;

    readArrayKey (value, "tags", [&] (const Json& element)
    {
        if (! element.is_string())
            fail ("expected string in tags");

        tags.push_back (toJuceString (element.get_ref<const std::string&>()));
    });

    return tags;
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
    std::vector<ItemGroup> groups;
    readArrayKey (value, key, [&] (const Json& element) { groups.push_back (groupFromJson (element)); });
    return groups;
}

Marker markerFromJson (const Json& value)
{
    return Marker { readUuidKey (value, "id", false),
                    readIntKey (value, "number", 1),
                    readDoubleKey (value, "time", 0.0) };
}

std::vector<Marker> markersFromJson (const Json& value)
{
    std::vector<Marker> markers;
    readArrayKey (value, "markers", [&] (const Json& element) { markers.push_back (markerFromJson (element)); });
    return markers;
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
    std::vector<Lick> licks;

    if (const auto* found = presentValue (value, "licks"); found != nullptr && found->is_array())
        licks.reserve (found->size());

    readArrayKey (value, "licks", [&] (const Json& element) { licks.push_back (lickFromJson (element)); });
    return licks;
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
    std::vector<EqBand> bands;
    readArrayKey (value, "bands", [&] (const Json& element) { bands.push_back (bandFromJson (element)); });
    return bands;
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
    std::vector<Track> tracks;

    if (const auto* found = presentValue (value, "tracks"); found != nullptr && found->is_array())
        tracks.reserve (found->size());

    readArrayKey (value, "tracks", [&] (const Json& element) { tracks.push_back (trackFromJson (element)); });
    return tracks;
}

double clampTo (double value, double lower, double upper)
{
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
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
        document.videoFrame.x = clampTo (readDoubleKey (*frame, "x", 1.0), 0.0, 1.0);
        document.videoFrame.y = clampTo (readDoubleKey (*frame, "y", 1.0), 0.0, 1.0);
        document.videoFrame.w = clampTo (readDoubleKey (*frame, "w", 0.34), 0.1, 1.0);
    }

    return document;
}

//==============================================================================
// Writing

Json uuidsToJson (const std::vector<juce::Uuid>& ids)
{
    auto array = Json::array();
    for (const auto& id : ids)
        array.push_back (uuidToStdString (id));
    return array;
}

Json groupToJson (const ItemGroup& group)
{
    Json object;
    object["collapsed"] = group.collapsed;
    object["colorLabel"] = group.colorLabel;
    object["id"] = uuidToStdString (group.id);
    object["name"] = toStdString (group.name);
    object["trackIDs"] = uuidsToJson (group.trackIDs);
    return object;
}

Json groupsToJson (const std::vector<ItemGroup>& groups)
{
    auto array = Json::array();
    for (const auto& group : groups)
        array.push_back (groupToJson (group));
    return array;
}

Json markerToJson (const Marker& marker)
{
    Json object;
    object["id"] = uuidToStdString (marker.id);
    object["number"] = marker.number;
    object["time"] = marker.time;
    return object;
}

Json lickToJson (const Lick& lick)
{
    Json object;
    object["a"] = lick.a;
    object["b"] = lick.b;
    object["colorLabel"] = lick.colorLabel;
    object["id"] = uuidToStdString (lick.id);
    object["name"] = toStdString (lick.name);

    if (! lick.tags.empty())
    {
        auto tags = Json::array();
        for (const auto& tag : lick.tags)
            tags.push_back (toStdString (tag));
        object["tags"] = std::move (tags);
    }

    return object;
}

Json bandToJson (const EqBand& band)
{
    Json object;
    object["frequency"] = band.frequency;
    object["gain"] = band.gain;
    object["id"] = band.id;
    object["kind"] = toStdString (bandKindName (band.kind));
    object["q"] = band.q;
    return object;
}

Json eqToJson (const std::vector<EqBand>& bands)
{
    auto array = Json::array();
    for (const auto& band : bands)
        array.push_back (bandToJson (band));

    Json object;
    object["bands"] = std::move (array);
    return object;
}

Json trackToJson (const Track& track)
{
    Json object;
    object["cents"] = track.cents;
    object["channelBlend"] = track.channelBlend;
    object["colorLabel"] = track.colorLabel;
    object["duration"] = track.duration;
    object["eq"] = eqToJson (track.bands);
    object["fileName"] = toStdString (track.fileName);
    object["id"] = uuidToStdString (track.id);
    object["instrument"] = toStdString (track.instrument);
    object["lastPosition"] = track.lastPosition;

    auto licks = Json::array();
    for (const auto& lick : track.licks)
        licks.push_back (lickToJson (lick));
    object["licks"] = std::move (licks);

    if (track.loopA.has_value())
        object["loopA"] = *track.loopA;
    if (track.loopB.has_value())
        object["loopB"] = *track.loopB;

    object["loopEnabled"] = track.loopEnabled;

    auto markers = Json::array();
    for (const auto& marker : track.markers)
        markers.push_back (markerToJson (marker));
    object["markers"] = std::move (markers);

    object["monoSum"] = track.monoSum;
    object["noteGroups"] = groupsToJson (track.noteGroups);
    object["notes"] = toStdString (track.notes);
    object["semitones"] = track.semitones;
    object["soloist"] = toStdString (track.soloist);
    object["speed"] = track.speed;
    object["title"] = toStdString (track.title);

    if (track.trimEndSilence)
        object["trimEndSilence"] = true;
    if (track.trimStartSilence)
        object["trimStartSilence"] = true;
    if (track.videoFileName.isNotEmpty())
        object["videoFileName"] = toStdString (track.videoFileName);
    if (track.year.has_value())
        object["year"] = *track.year;

    return object;
}

Json documentToJson (const LibraryDocument& document)
{
    Json root = Json::object();
    root["darkMode"] = document.darkMode;
    root["eqPanelVisible"] = document.eqPanelVisible;
    root["groups"] = groupsToJson (document.groups);
    root["heatmapEnabled"] = document.heatmapEnabled;
    root["keyboardVisible"] = document.keyboardVisible;

    if (document.linkToolDeclined)
        root["linkToolDeclined"] = true;

    root["notesPanelVisible"] = document.notesPanelVisible;

    if (document.selectedTrackID.has_value())
        root["selectedTrackID"] = uuidToStdString (*document.selectedTrackID);

    auto tracks = Json::array();
    for (const auto& track : document.tracks)
        tracks.push_back (trackToJson (track));
    root["tracks"] = std::move (tracks);

    root["version"] = document.version;

    if (document.videoFrame != VideoFrameRect {})
    {
        Json frame;
        frame["w"] = document.videoFrame.w;
        frame["x"] = document.videoFrame.x;
        frame["y"] = document.videoFrame.y;
        root["videoFrame"] = std::move (frame);
    }

    if (document.videoVisible)
        root["videoVisible"] = true;

    root["volume"] = document.volume;
    return root;
}

} // namespace

//==============================================================================
std::optional<LibraryDocument> parseLibraryText (const juce::String& text)
{
    try
    {
        // juce::String keeps its text as UTF-8, so the parser reads it in place.
        const auto* start = text.toRawUTF8();
        const auto root = Json::parse (start, start + text.getNumBytesAsUTF8());
        return documentFromJson (root);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

juce::String writeLibraryText (const LibraryDocument& document)
{
    // Invalid UTF-8 (a lone surrogate, stray bytes) becomes U+FFFD instead of failing the save.
    const auto text = documentToJson (document).dump (2, ' ', false, Json::error_handler_t::replace);
    return toJuceString (text);
}

} // namespace quenwick
