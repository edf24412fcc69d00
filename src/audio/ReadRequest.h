#pragma once

// Apart from the readers because both FFmpeg readers (a single stream, a chained Ogg file) walk
// a read the same way: the same start, silence and copies into the caller's channels.

#include <algorithm>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

namespace quenwick
{

// One call of readSamples as both readers walk it, piece by piece: where the next piece goes in
// the caller's channels, and how much is left. A null channel is one the caller does not want.
struct ReadRequest
{
    ReadRequest (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                 juce::int64 startSampleInFile, int numSamples)
        : dest (reinterpret_cast<float* const*> (destChannels)), channels (numDestChannels),
          start (startSampleInFile), offset (startOffsetInDestBuffer), left (numSamples) {}

    // Silence in the next n samples.
    void clear (int n) const
    {
        for (int ch = 0; ch < channels; ++ch)
            if (dest[ch] != nullptr)
                std::memset (dest[ch] + offset, 0, sizeof (float) * (size_t) n);
    }

    // The next n samples from `from` at fromOffset; channels beyond its own repeat its last.
    void copy (const juce::AudioBuffer<float>& from, int fromOffset, int n) const
    {
        for (int ch = 0; ch < channels; ++ch)
            if (dest[ch] != nullptr)
                std::memcpy (dest[ch] + offset, from.getReadPointer (std::min (ch, from.getNumChannels() - 1), fromOffset),
                             sizeof (float) * (size_t) n);
    }

    void advance (int n)
    {
        start += n;
        offset += n;
        left -= n;
    }

    float* const* dest;
    int channels;
    juce::int64 start;
    int offset;
    int left;
};

} // namespace quenwick
