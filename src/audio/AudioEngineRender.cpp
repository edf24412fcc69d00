// The device side: volume, the channel matrix, the equaliser and the callback that renders the ring.

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioEngineRules.h"

namespace quenwick
{

using namespace enginerules;

void AudioEngine::setVolume (double volume)
{
    gain.store ((float) clampLow (volume, 0.0, 1.0));
}

void AudioEngine::setMonoSum (bool shouldSum)
{
    monoSum = shouldSum;
    updateChannelMatrix();
}

void AudioEngine::setChannelBlend (double blend)
{
    channelBlend = clampLow (blend, -1.0, 1.0);
    updateChannelMatrix();
}

void AudioEngine::updateChannelMatrix()
{
    const double x = channelBlend;
    double ll, lr, rl, rr;
    if (x > 0.0)
    {
        ll = 1.0 - x; lr = x;
        rl = 0.0;     rr = 1.0;
    }
    else
    {
        ll = 1.0;     lr = 0.0;
        rl = -x;      rr = 1.0 + x;
    }

    if (monoSum)
    {
        const double left = (ll + rl) / 2.0, right = (lr + rr) / 2.0;
        ll = rl = left;
        lr = rr = right;
    }

    settingsToPublish.matrix = { (float) ll, (float) lr, (float) rl, (float) rr };
    settings.publish (settingsToPublish);
}

void AudioEngine::setEqBands (const std::vector<EqBand>& bands)
{
    settingsToPublish.eqFlat = areBandsFlat (bands);
    for (size_t i = 0; i < std::min<size_t> (numEqSections, bands.size()); ++i)
    {
        const auto c = designBandBiquad (bands[i], sourceSampleRate);
        settingsToPublish.eq[i] = EqSection { c.b0 / c.a0, c.b1 / c.a0, c.b2 / c.a0, c.a1 / c.a0, c.a2 / c.a0,
                                              isBandFlat (bands[i]) };
    }
    settings.publish (settingsToPublish);
}

// Called by loadFile while the callback is kept out.
void AudioEngine::prepareDsp()
{
    eqState.assign ((size_t) numChannels, {});

    resamplers.clear();
    for (int i = 0; i < std::max (numChannels, 2); ++i)
        resamplers.push_back (std::make_unique<juce::WindowedSincInterpolator>());

    const int channels = std::max (numChannels, 1);
    scratchIn.setSize (channels, scratchFrames, false, false, true);
    scratchOut.setSize (channels, scratchFrames, false, false, true);
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    deviceSampleRate.store (rate > 0.0 ? rate : 0.0);
    dspResetPending = true;
}

void AudioEngine::audioDeviceStopped() {}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    // Announced before `running` is looked at, so that stopRendering either is seen here or
    // sees this block through.
    rendering.store (true);
    if (running.load() && ! ring.empty())
    {
        const double rate = deviceSampleRate.load();
        renderBlock (outputChannelData, numOutputChannels, numSamples, rate > 0.0 ? rate : sourceSampleRate);
    }
    rendering.store (false, std::memory_order_release);
}

// Where a ring position lies after moving on by some frames in play order: past a splice
// the callback has taken on, the frames continue at its target.
juce::int64 AudioEngine::advancePlayOrder (juce::int64 position, int frames) const
{
    const auto moved = position + frames;
    if (callbackJumpFrom >= 0 && position <= callbackJumpFrom && moved >= callbackJumpFrom)
        return callbackJumpTo + (moved - callbackJumpFrom);
    return moved;
}

// Copies up to `count` frames in play order from the fetch position into scratchIn at
// destOffset. Returns how many there were.
int AudioEngine::fetchFrames (const RingView& v, int count, int destOffset)
{
    auto from = fetchPosition.load (std::memory_order_relaxed);
    int got = 0;
    while (got < count)
    {
        if (callbackJumpFrom >= 0 && from == callbackJumpFrom)
            from = callbackJumpTo;

        const auto limit = callbackJumpFrom >= 0 && from < callbackJumpFrom ? callbackJumpFrom : v.end;
        const int n = (int) std::min<juce::int64> (count - got, limit - from);
        if (n <= 0)
            break;

        const int index = (int) (from % ringSize);
        const int first = std::min (n, ringSize - index);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* dest = scratchIn.getWritePointer (ch, destOffset + got);
            const float* src = ring[(size_t) ch].data();
            std::copy_n (src + index, first, dest);
            std::copy_n (src, n - first, dest + first);
        }
        from += n;
        got += n;
    }
    if (callbackJumpFrom >= 0 && from == callbackJumpFrom)
        from = callbackJumpTo;

    fetchPosition.store (from, std::memory_order_release);
    return got;
}

// Device thread, without a lock: ring -> channel matrix -> equaliser -> resampling -> volume.
// The filters run at the file's rate on each ring frame exactly once, in order; frames filtered
// but not yet taken by the resampler wait at the front of scratchOut for the next block.
void AudioEngine::renderBlock (float* const* outputs, int numOutputs, int n, double deviceRate)
{
    if (numChannels < 1 || n < 1)
        return;

    const auto& ringView = view.latest();
    const auto& current = settings.latest();

    const double ratio = sourceSampleRate / deviceRate;
    const bool resampling = std::abs (ratio - 1.0) > 1.0e-9;

    if (dspResetPending.exchange (false))
        resetDsp();

    takeOnSplice (ringView);

    const int needed = resampling ? (int) std::ceil (n * ratio) + 8 : n;
    if (needed > scratchIn.getNumSamples())
        return;
    lastFetchFrames.store (needed, std::memory_order_relaxed);

    const int fresh = takeFromRing (ringView, needed);
    const int filled = carried + fresh;

    applyChannelMatrix (current.matrix, fresh);
    if (! current.eqFlat)
        applyEqualiser (current, fresh);

    for (int ch = 0; ch < numChannels; ++ch)
        std::fill (scratchOut.getWritePointer (ch, filled), scratchOut.getWritePointer (ch, needed), 0.0f);

    const int used = writeOutputs (outputs, numOutputs, n, ratio, resampling, needed, filled);
    keepUntaken (filled, used);
    advanceReadPosition (used);
}

// The filters' and resamplers' memory starts afresh, at the read position (after a load or a seek).
void AudioEngine::resetDsp()
{
    for (auto& r : resamplers)
        r->reset();
    for (auto& channelState : eqState)
        for (auto& section : channelState)
            section = { 0.0, 0.0 };
    carried = 0;
    fetchPosition.store (readPosition.load (std::memory_order_relaxed), std::memory_order_relaxed);
    callbackJumpFrom = callbackJumpTo = lastSeenJumpFrom = -1;
}

// A splice is taken on only while it still lies ahead of what was read; one that came too
// late is passed by, and the frames run on as they lie in the ring.
void AudioEngine::takeOnSplice (const RingView& ringView)
{
    if (ringView.jumpFrom == lastSeenJumpFrom)
        return;

    lastSeenJumpFrom = ringView.jumpFrom;
    const bool ahead = ringView.jumpFrom >= fetchPosition.load (std::memory_order_relaxed);
    callbackJumpFrom = ahead ? ringView.jumpFrom : -1;
    callbackJumpTo = ahead ? ringView.jumpTo : -1;
}

// Tops scratchIn up to `needed` frames after those carried; a shortfall before the source's end
// is an under-run. Returns the frames taken.
int AudioEngine::takeFromRing (const RingView& ringView, int needed)
{
    const int fresh = fetchFrames (ringView, std::max (0, needed - carried), carried);
    if (carried + fresh < needed && ! ringView.sourceEnds)
        underruns.fetch_add (1, std::memory_order_relaxed);
    return fresh;
}

// scratchIn -> scratchOut for the fresh frames: the pan and mono matrix on a stereo file, a copy
// otherwise.
void AudioEngine::applyChannelMatrix (const std::array<float, 4>& matrix, int fresh)
{
    if (numChannels != 2)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (scratchIn.getReadPointer (ch, carried), fresh, scratchOut.getWritePointer (ch, carried));
        return;
    }

    const auto [ll, lr, rl, rr] = matrix;
    const float* left = scratchIn.getReadPointer (0, carried);
    const float* right = scratchIn.getReadPointer (1, carried);
    float* outLeft = scratchOut.getWritePointer (0, carried);
    float* outRight = scratchOut.getWritePointer (1, carried);

    if (ll == 1.0f && lr == 0.0f && rl == 0.0f && rr == 1.0f)
    {
        std::copy_n (left, fresh, outLeft);
        std::copy_n (right, fresh, outRight);
        return;
    }

    for (int i = 0; i < fresh; ++i)
    {
        outLeft[i] = ll * left[i] + lr * right[i];
        outRight[i] = rl * left[i] + rr * right[i];
    }
}

// The equaliser's sections over the fresh frames of scratchOut, in place.
// Double precision: a narrow band far below the rate has its poles close to 1, where single
// precision leaves noise not far below the music.
void AudioEngine::applyEqualiser (const RenderSettings& current, int fresh)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = scratchOut.getWritePointer (ch, carried);
        for (size_t s = 0; s < current.eq.size(); ++s)
        {
            const auto& section = current.eq[s];
            if (section.bypass)
                continue;

            auto& state = eqState[(size_t) ch][s];
            double z1 = state[0], z2 = state[1];
            for (int i = 0; i < fresh; ++i)
            {
                const double in = x[i];
                const double y = section.b0 * in + z1;
                z1 = section.b1 * in - section.a1 * y + z2;
                z2 = section.b2 * in - section.a2 * y;
                x[i] = (float) y;
            }

            // A section whose state went non-finite would stay so: it starts afresh, and
            // this block of the channel is silence.
            if (std::isfinite (z1) && std::isfinite (z2))
            {
                state = { z1, z2 };
            }
            else
            {
                state = { 0.0, 0.0 };
                std::fill_n (x, fresh, 0.0f);
            }
        }
    }
}

// scratchOut -> the device's channels, resampled to its rate, at the volume. Returns how many
// frames of scratchOut the block used.
int AudioEngine::writeOutputs (float* const* outputs, int numOutputs, int n, double ratio, bool resampling,
                               int needed, int filled)
{
    const float g = gain.load();
    const int numResamplers = (int) resamplers.size();
    int used = std::min (filled, n);
    int lastResampled = -1;

    for (int i = 0; i < numOutputs; ++i)
    {
        float* out = outputs[i];
        if (out == nullptr)
            continue;

        const int sourceChannel = numChannels == 1 ? 0 : std::min (i, numChannels - 1);
        const float* src = scratchOut.getReadPointer (sourceChannel);

        if (resampling)
        {
            if (i < numResamplers)
            {
                const int taken = resamplers[(size_t) i]->processAdding (ratio, src, out, n, needed, 0, g);
                if (lastResampled < 0)
                    used = std::min (filled, taken);
                lastResampled = i;
            }
            else if (lastResampled >= 0)
            {
                // Channels beyond the resamplers carry the same source channel as the last one;
                // running its resampler twice would move it on twice.
                std::copy_n (outputs[lastResampled], n, out);
            }
        }
        else if (g == 1.0f)
        {
            std::copy_n (src, n, out);
        }
        else
        {
            juce::FloatVectorOperations::copyWithMultiply (out, src, g, n);
        }
    }

    return used;
}

// Frames filtered but not used move to the front of scratchOut, for the next block.
void AudioEngine::keepUntaken (int filled, int used)
{
    carried = filled - used;
    if (carried > 0 && used > 0)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = scratchOut.getWritePointer (ch);
            std::copy (x + used, x + filled, x);
        }
}

// The read position moves on by the frames heard, in play order; a splice passed is done with.
void AudioEngine::advanceReadPosition (int used)
{
    const auto moved = advancePlayOrder (readPosition.load (std::memory_order_relaxed), used);
    if (callbackJumpFrom >= 0 && moved >= callbackJumpTo)
        callbackJumpFrom = callbackJumpTo = -1;
    readPosition.store (moved, std::memory_order_release);
}

} // namespace quenwick
