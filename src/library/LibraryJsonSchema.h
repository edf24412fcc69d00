#pragma once

// The rules of library.json's values as the reader applies them: the member names, and how a
// value the parser hands over becomes a field. Only the library's own JSON code includes it.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "library/LibraryRecords.h"

namespace quenwick::libraryjson
{

using Json = nlohmann::json;

struct FormatError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail (const std::string& message)
{
    throw FormatError (message);
}

// Only for bytes known to be valid UTF-8: what the JSON library parsed or serialised.
inline juce::String toJuceString (const std::string& text)
{
    if (text.empty())
        return {};

    return juce::String (juce::CharPointer_UTF8 (text.data()),
                         juce::CharPointer_UTF8 (text.data() + text.size()));
}

// A string of the file, its first maxBytes at most (cut between characters). juce::String ends
// at a zero character, so "\u0000" would silently cut off the rest of a note: it becomes U+FFFD,
// as bytes the writer cannot encode do.
inline juce::String textFromJson (const std::string& whole, size_t maxBytes = std::string::npos)
{
    const std::string_view text (whole.data(), utf8PrefixLength (whole.data(), whole.size(), maxBytes));

    if (text.find ('\0') == std::string_view::npos)
        return text.empty() ? juce::String()
                            : juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));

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

inline juce::Uuid uuidFromStdString (const std::string& text)
{
    return uuidFromUtf8 (text.data(), text.size());
}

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

inline constexpr std::string_view keyNames[] = {
    "a", "artist", "b", "bands", "cents", "channelBlend", "collapsed", "colorLabel", "darkMode", "duration", "eq",
    "eqPanelVisible", "fileName", "frequency", "gain", "groups", "heatmapEnabled", "id", "instrument", "keyboardVisible",
    "kind", "lastPosition", "licks", "linkToolDeclined", "loopA", "loopB", "loopEnabled", "markers", "monoSum", "name",
    "noteGroups", "notes", "notesPanelVisible", "number", "q", "selectedTrackID", "semitones", "soloist", "speed", "tags",
    "time", "title", "trackIDs", "tracks", "trimEndSilence", "trimStartSilence", "version", "videoFileName", "videoFrame",
    "videoVisible", "volume", "w", "x", "y", "year"
};

static_assert (std::size (keyNames) == (size_t) Key::unknown);
static_assert (std::is_sorted (std::begin (keyNames), std::end (keyNames)));

inline Key keyFor (std::string_view name)
{
    const auto found = std::lower_bound (std::begin (keyNames), std::end (keyNames), name);
    return found != std::end (keyNames) && *found == name ? (Key) (found - std::begin (keyNames)) : Key::unknown;
}

inline std::string nameOf (Key key)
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

inline bool boolFrom (const Value& v, Key key)
{
    if (v.type != Value::Type::boolean)
        fail ("expected boolean at key: " + nameOf (key));

    return v.boolean;
}

// Numbers outside the range of int are clamped to it rather than converted.
inline int intFrom (const Value& v, Key key)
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

inline double doubleFrom (const Value& v, Key key)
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

inline juce::String textFrom (const Value& v, Key key)
{
    if (v.type != Value::Type::string)
        fail ("expected string at key: " + nameOf (key));

    return textFromJson (*v.text);
}

// A string the program shows (a title, a name, a tag): cut to maxShownTextBytes. The file keeps
// the whole text until the next save writes the cut one.
inline juce::String shownTextFrom (const Value& v, Key key)
{
    if (v.type != Value::Type::string)
        fail ("expected string at key: " + nameOf (key));

    return textFromJson (*v.text, maxShownTextBytes);
}

inline juce::Uuid uuidFrom (const Value& v, Key key)
{
    if (v.type == Value::Type::string)
        if (const auto id = uuidFromStdString (*v.text); ! id.isNull())
            return id;

    fail ("malformed UUID at key: " + nameOf (key));
}

inline EqBandKind bandKindFrom (const Value& v)
{
    if (v.type != Value::Type::string)
        fail ("expected string at key: kind");

    if (*v.text == "lowShelf")  return EqBandKind::lowShelf;
    if (*v.text == "highShelf") return EqBandKind::highShelf;
    return EqBandKind::peak;
}

// A field set from a value, or back to its default when the value is null.
template <typename Field, typename Convert>
inline void take (Field& field, const Field& fallback, const Value& v, Key key, Convert&& convert)
{
    field = v.isNull() ? fallback : Field (convert (v, key));
}

template <typename Field, typename Convert>
inline void takeOptional (std::optional<Field>& field, const Value& v, Key key, Convert&& convert)
{
    field = v.isNull() ? std::optional<Field>() : std::optional<Field> (convert (v, key));
}

// Records as a reader starts them: defaults everywhere, and no random id made only to be replaced.
inline Track blankTrack()
{
    return Track ({}, {}, {}, {}, std::nullopt, 0.0, juce::Uuid::null());
}

inline Lick blankLick()
{
    return Lick { juce::Uuid::null(), {}, 0.0, 0.0, 0, {} };
}

inline Marker blankMarker()
{
    return Marker { juce::Uuid::null(), 1, 0.0 };
}

inline ItemGroup blankGroup()
{
    return ItemGroup (juce::Uuid::null(), "Group", {});
}

} // namespace quenwick::libraryjson
