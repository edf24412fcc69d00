#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/EqBands.h"
#include "library/SharedRecordList.h"
#include "library/SharedVector.h"

namespace quenwick
{

// A note of a track ("note" in the interface).
struct Lick
{
    juce::Uuid id;
    juce::String name;
    double a = 0.0;
    double b = 0.0;
    int colorLabel = 0;
    std::vector<juce::String> tags;

    bool operator== (const Lick&) const = default;
};

struct Marker
{
    juce::Uuid id;
    int number = 1;
    double time = 0.0;

    bool operator== (const Marker&) const = default;
};

// Track groups of the document (members are track ids) and note groups of a track (lick ids).
struct ItemGroup
{
    ItemGroup (const juce::Uuid& groupId, const juce::String& groupName, std::vector<juce::Uuid> members)
        : id (groupId), name (groupName), trackIDs (std::move (members)) {}

    juce::Uuid id;
    juce::String name;
    int colorLabel = 0;
    std::vector<juce::Uuid> trackIDs;
    bool collapsed = false;

    bool operator== (const ItemGroup&) const = default;
};

struct Track
{
    Track() = default;
    Track (const juce::String& fileName, const juce::String& title, const juce::String& soloist,
           const juce::String& instrument, std::optional<int> year, double duration, const juce::Uuid& id);

    juce::Uuid id;
    juce::String fileName;
    juce::String videoFileName;
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    std::optional<int> year;
    int colorLabel = 0;
    double duration = 0.0;
    double speed = 1.0;
    int semitones = 0;
    int cents = 0;
    std::optional<double> loopA;
    std::optional<double> loopB;
    bool loopEnabled = false;
    double lastPosition = 0.0;
    juce::String notes;
    // Shared with the save's snapshot until either changes.
    SharedVector<Lick> licks;
    SharedVector<Marker> markers;
    bool monoSum = false;
    double channelBlend = 0.0;
    bool trimStartSilence = false;
    bool trimEndSilence = false;
    SharedVector<EqBand> bands = defaultEqBands();
    SharedVector<ItemGroup> noteGroups;

    bool operator== (const Track&) const = default;
};

struct TrackIdOf
{
    const juce::Uuid& operator() (const Track& track) const { return track.id; }
};

// The tracks of a document: a copy shares every track until one side changes it.
using TrackList = SharedRecordList<Track, TrackIdOf>;

struct VideoFrameRect
{
    double x = 1.0;
    double y = 1.0;
    double w = 0.34;

    bool operator== (const VideoFrameRect&) const = default;
};

struct LibraryDocument
{
    int version = 1;
    TrackList tracks;
    std::vector<ItemGroup> groups;
    std::optional<juce::Uuid> selectedTrackID;
    double volume = 0.8;
    bool darkMode = false;
    bool keyboardVisible = false;
    bool notesPanelVisible = false;
    bool eqPanelVisible = false;
    bool heatmapEnabled = true;
    bool videoVisible = false;
    VideoFrameRect videoFrame;
    bool linkToolDeclined = false;

    bool operator== (const LibraryDocument&) const = default;
};

struct AudioFileInfo
{
    double durationSeconds = 0.0;
    std::optional<juce::String> title;
    std::optional<juce::String> artist;

    bool operator== (const AudioFileInfo&) const = default;
};

struct ImportItem
{
    juce::Uuid id;
    juce::File sourceFile;
    juce::File videoFile;
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    double durationSeconds = 0.0;

    bool operator== (const ImportItem&) const = default;
};

bool eqBandsEqual (const std::vector<EqBand>& a, const std::vector<EqBand>& b);

// Longer than anyone types: a title, name or tag read from a file is cut to this many bytes of
// UTF-8, so that one hostile string cannot make every paint, sort and search of it crawl.
constexpr size_t maxShownTextBytes = 4096;

// How many of the first bytes of the UTF-8 text to keep so that at most maxBytes remain and no
// character is cut in two.
size_t utf8PrefixLength (const char* text, size_t size, size_t maxBytes);

// The text cut to maxShownTextBytes at a character boundary; unchanged when it is shorter.
juce::String cutToShownLength (const juce::String& text);

// Dashed, upper-case hexadecimal, bytes in storage order.
juce::String uuidToString (const juce::Uuid& id);
// Writes the 36 characters of uuidToString (id) to text, without a terminator.
void uuidToChars (const juce::Uuid& id, char* text);
// Accepts either case, braces and any dashes; anything else gives the null identifier.
juce::Uuid uuidFromString (const juce::String& text);
// The same for UTF-8 bytes; the dashed 36-character form is read without making a string.
juce::Uuid uuidFromUtf8 (const char* text, size_t length);

} // namespace quenwick
