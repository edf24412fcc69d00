/*
 * Serves reads of a link at another sample rate by pulling blocks through libswresample. A read
 * that continues where the last one ended keeps the resampler and the output left in `pending`;
 * another position or channel count goes through restart, which seeks to a point shortly before
 * it. read then alternates between emptying `pending` and calling produce to refill it. reset
 * belongs before a change of link or rates, since read does not compare those.
 */
#include "audio/OggLinkResampler.h"

#include <algorithm>
#include <numeric>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace quenwick
{

// swr_free wants the pointer's address to clear it; here that clears only the local copy.
void LinkResampler::SwrFreer::operator() (SwrContext* p) const
{
    swr_free (&p);
}

// Rounds up: 1000 frames from 44100 to 48000 Hz make 1088.4, counted as 1089.
juce::int64 LinkResampler::framesAfter (juce::int64 inputFrames, int inRate, int outRate)
{
    return (inputFrames * outRate + inRate - 1) / inRate;
}

void LinkResampler::reset()
{
    swr.reset();
    pendingCount = 0;
}

bool LinkResampler::read (juce::AudioFormatReader& link, int inRate, int outRate, juce::int64 at, juce::AudioBuffer<float>& out)
{
    const auto total = framesAfter (link.lengthInSamples, inRate, outRate);
    const int channels = out.getNumChannels();
    bool ok = true;

    if (swr == nullptr || at != nextOut || channels != swrChannels)
        ok = restart (link, inRate, outRate, at, channels);

    int done = 0;
    while (done < out.getNumSamples() && ok)
    {
        if (pendingCount > 0)
        {
            // After a restart the output begins before `at`, and those frames are passed over. A
            // block that lies wholly before `at` gives n = 0 and the loop moves on.
            const auto skip = (int) std::min<juce::int64> (pendingCount, std::max<juce::int64> (0, at + done - nextOut));
            const int n = std::min (pendingCount - skip, out.getNumSamples() - done);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, done, pending, ch, pendingFrom + skip, n);
            pendingFrom += skip + n;
            pendingCount -= skip + n;
            nextOut += skip + n;
            done += n;
            continue;
        }

        if (nextOut >= total)
            break;
        ok = produce (link);
    }

    // The resampler's tail is shorter than the length counted: silence.
    for (int ch = 0; ch < channels; ++ch)
        out.clear (ch, done, out.getNumSamples() - done);
    nextOut = at + out.getNumSamples();
    // A failed or short read leaves the resampler out of step with nextOut, so the next read has
    // to start afresh.
    if (! ok || done < out.getNumSamples())
        swr.reset();
    return ok;
}

bool LinkResampler::restart (juce::AudioFormatReader& link, int inRate, int outRate, juce::int64 at, int channels)
{
    swr.reset();
    pendingCount = 0;

    AVChannelLayout layout {};
    av_channel_layout_default (&layout, channels);
    SwrContext* raw = nullptr;
    const bool made = swr_alloc_set_opts2 (&raw, &layout, AV_SAMPLE_FMT_FLTP, outRate, &layout, AV_SAMPLE_FMT_FLTP, inRate, 0, nullptr) == 0;
    av_channel_layout_uninit (&layout);
    swr.reset (raw);
    if (! made || swr_init (swr.get()) < 0)
    {
        swr.reset();
        return false;
    }

    const int common = std::gcd (inRate, outRate);
    const juce::int64 inPeriod = inRate / common, outPeriod = outRate / common;
    constexpr juce::int64 settle = 256; // output frames before `at`, beyond the filter's reach
    // From 44100 to 48000 Hz the gcd is 300 and the periods are 147 and 160. For `at` 10000, 9744
    // / 160 gives 60 periods: input starts at 8820, output at 9600, and read skips 400 frames.
    // Close to the link's start this is 0.
    const auto periods = std::max<juce::int64> (0, (at - settle) / outPeriod);
    nextIn = periods * inPeriod;
    nextOut = periods * outPeriod;
    swrChannels = channels;
    flushed = false;
    linkReader = &link;
    return true;
}

bool LinkResampler::produce (juce::AudioFormatReader& link)
{
    constexpr int block = 4096;
    // nextIn counts frames of the link restart was given, so it means nothing in another.
    if (linkReader != &link)
        return false;

    const int n = (int) std::clamp<juce::int64> (link.lengthInSamples - nextIn, 0, block);
    bool ok = true;
    int capacity = 0;
    if (n > 0)
    {
        input.setSize (swrChannels, n, false, false, true);
        // The reader must deliver floats: JUCE passes 32-bit cells as int pointers, and their
        // bytes go to the resampler as float.
        ok = link.readSamples (reinterpret_cast<int* const*> (input.getArrayOfWritePointers()), swrChannels, 0, nextIn, n);
        nextIn += n;
        // An upper bound; swr_convert reports how many frames really came.
        capacity = swr_get_out_samples (swr.get(), n);
    }
    else if (! flushed)
    {
        // Null input with a count of 0 drains what the filter still holds, which is asked for once
        // per restart.
        flushed = true;
        capacity = swr_get_out_samples (swr.get(), 0);
    }
    else
    {
        return false;
    }

    pending.setSize (swrChannels, std::max (1, capacity), false, false, true);
    // libswresample's arrays of channel pointers are not const; it writes through them only.
    auto** in = n > 0 ? const_cast<const uint8_t**> (reinterpret_cast<const uint8_t* const*> (input.getArrayOfReadPointers())) : nullptr;
    auto** out = const_cast<uint8_t**> (reinterpret_cast<uint8_t* const*> (pending.getArrayOfWritePointers()));
    const int got = swr_convert (swr.get(), out, pending.getNumSamples(), in, n);
    pendingFrom = 0;
    pendingCount = std::max (0, got);
    return ok && got >= 0;
}

} // namespace quenwick
