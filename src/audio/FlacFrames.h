#pragma once

#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

namespace quenwick
{

// Where the last frame of a FLAC stream ends, in samples, from the last frame header that
// checks out (searched from the file's end); nothing when the stream is no FLAC or no header
// is found. A header that places its frame beyond `claimedFrames` (when above 0) is taken for
// audio data that looks like one. The stream is left where it was.
std::optional<juce::int64> flacFramesHeld (juce::InputStream& in, juce::int64 claimedFrames);

// JUCE's FLAC format with a reader of our own over libFLAC: each decoded frame's channel count,
// block size and sample width are checked against the stream's before a sample of it is copied,
// and a frame that differs reads as silence. Each frame sits at the sample its header names, so
// a frame that will not decode is silence of its length; the stream ends with the last frame
// that decodes. A stream whose STREAMINFO blocks disagree, or whose first frame differs, is not
// read. The writer is JUCE's.
class CheckedFlacFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace quenwick
