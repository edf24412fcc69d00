#pragma once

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
};

// The links of an Ogg stream, found from its page headers alone: none when the stream does not
// start with an Ogg page, and maxLinks + 1 when it holds more than that. The stream is left
// where it was.
std::vector<OggLink> findOggLinks (juce::InputStream& in, size_t maxLinks);

} // namespace quenwick
