#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// The byte range of one link of an Ogg stream: a chained file (streams one after another, as
// an internet radio recording or joined files have them) holds several, each a complete Ogg
// stream of its own with its own headers.
struct OggLink
{
    juce::int64 start = 0, end = 0;
    juce::uint32 serial = 0;      // of the logical stream whose page opens the link
    juce::int64 lastGranule = -1; // that stream's last granule position; -1 when it has none
};

// The links of an Ogg stream, found from its page headers alone: none when the stream does not
// start with an Ogg page, and maxLinks + 1 when it holds more than that. The stream is left
// where it was.
std::vector<OggLink> findOggLinks (juce::InputStream& in, size_t maxLinks);

// The first page of a link's stream on which a packet after the first headerPackets ends: its
// granule position, how many of those packets end on it, and whether it is the stream's last.
struct OggAudioStart
{
    juce::int64 granule = -1;
    int packetsEnded = 0;
    bool lastPage = false;
};

// Nothing when no such page is found within the link. The stream is left where it was.
std::optional<OggAudioStart> findOggAudioStart (juce::InputStream& in, const OggLink& link, int headerPackets);

} // namespace quenwick
