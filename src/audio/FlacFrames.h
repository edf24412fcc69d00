#pragma once

#include <optional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Where the last frame of a FLAC stream ends, in samples, from the last frame header that
// checks out (searched from the file's end); nothing when the stream is no FLAC or no header
// is found. A header that places its frame beyond `claimedFrames` (when above 0) is taken for
// audio data that looks like one. The stream is left where it was.
std::optional<juce::int64> flacFramesHeld (juce::InputStream& in, juce::int64 claimedFrames);

} // namespace quenwick
