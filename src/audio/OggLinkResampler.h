#pragma once

// Apart from the readers because it is a piece of its own: a chained Ogg file's later link at
// another sample rate reads through it, and it needs only a reader of the link, not how one decodes.

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

struct SwrContext;

namespace quenwick
{

// A link's sound at another rate, as libswresample's defaults make it from a read of the whole
// link. A read elsewhere than where the last ended starts the resampler afresh at an input frame
// whose output frame is a whole one, far enough before the read that what it gives there is
// what a run from the link's start gives: the output of a resampler depends only on the input
// near it and on the phase, which repeats every rate / gcd frames.
class LinkResampler
{
public:
    static juce::int64 framesAfter (juce::int64 inputFrames, int inRate, int outRate);

    void reset();

    // Fills out (its channels, its length) with output frames from `at` on.
    bool read (juce::AudioFormatReader& link, int inRate, int outRate, juce::int64 at, juce::AudioBuffer<float>& out);

private:
    struct SwrFreer
    {
        void operator() (SwrContext* p) const;
    };

    bool restart (juce::AudioFormatReader& link, int inRate, int outRate, juce::int64 at, int channels);
    // Feeds the resampler one block of input (or its flush at the link's end) into `pending`.
    bool produce (juce::AudioFormatReader& link);

    std::unique_ptr<SwrContext, SwrFreer> swr;
    int swrChannels = 0;
    juce::int64 nextIn = 0, nextOut = 0; // the next input frame to feed; the output frame of pending's first
    bool flushed = false;
    const juce::AudioFormatReader* linkReader = nullptr;
    juce::AudioBuffer<float> input, pending;
    int pendingFrom = 0, pendingCount = 0;
};

} // namespace quenwick
