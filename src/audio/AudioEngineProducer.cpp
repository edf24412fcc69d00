// The producer: reads the source, copies or stretches it, and keeps the ring filled ahead of the callback.

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioEngineRules.h"

namespace quenwick
{

using namespace enginerules;

bool AudioEngine::loopWraps() const
{
    return loopArmed && loopActive && hasValidLoop();
}

bool AudioEngine::readSource (juce::int64 start, int frames, int destOffset)
{
    if (reader == nullptr || frames <= 0 || destOffset + frames > readBuffer.getNumSamples())
        return false;

    float* dest[64];
    const int channels = std::min (numChannels, 64);
    for (int ch = 0; ch < channels; ++ch)
        dest[ch] = readBuffer.getWritePointer (ch, destOffset);

    try
    {
        return reader->read (dest, channels, start, frames);
    }
    catch (...)
    {
        // An exception must not end the producer thread, and with it the program.
        return false;
    }
}

void AudioEngine::fillAhead (double seconds)
{
    // At least a frame: below 2 Hz half a second rounds down to none, and nothing would play.
    const auto target = std::max<juce::int64> (1, (juce::int64) (seconds * sourceSampleRate));
    const auto lowWater = std::min (target, (juce::int64) (lowWaterSeconds * sourceSampleRate));

    for (;;)
    {
        bool liveFirst;
        {
            const juce::ScopedLock pl (producerMutex);
            const juce::SpinLock::ScopedLockType sl (ringLock);
            const auto buffered = bufferedLocked();
            const bool liveWanted = ! sourceExhausted && buffered < target;
            const bool stageWanted = staging || (changePending && ! jumpPendingLocked());
            if (! liveWanted && ! stageWanted)
                return;
            // The change is prepared first while enough is ahead; the ring never runs dry for it.
            liveFirst = ! stageWanted || (liveWanted && buffered < lowWater);
        }

        if (! produceStep (liveFirst))
            return;
    }
}

bool AudioEngine::produceBlock()
{
    return produceStep (false);
}

bool AudioEngine::produceStep (bool liveFirst)
{
    const juce::ScopedLock pl (producerMutex);
    if (reader == nullptr)
        return false;

    if (changePending && ! staging)
        startStaging();

    if (staging && ! liveFirst)
        return produceLaneBlock (next(), true);
    return produceLaneBlock (live(), false);
}

// Frames ahead of the callback's read position, in play order.
juce::int64 AudioEngine::bufferedLocked() const
{
    const auto read = readPosition.load();
    if (jumpFrom >= 0 && read < jumpFrom)
        return (jumpFrom - read) + std::max<juce::int64> (0, writePosition - jumpTo);
    return std::max<juce::int64> (0, writePosition - read);
}

// A splice the callback has not yet passed.
bool AudioEngine::jumpPendingLocked() const
{
    return jumpFrom >= 0 && readPosition.load() < jumpTo;
}

void AudioEngine::publishViewLocked()
{
    view.publish ({ writePosition, jumpFrom, jumpTo, sourceExhausted });
}

// One block of a lane: read, copied or stretched, and appended to the ring (the live lane) or
// to the staged audio. Returns whether the lane may go on. producerMutex is held.
bool AudioEngine::produceLaneBlock (Lane& lane, bool staged)
{
    if (lane.stretch == nullptr)
        return false;

    juce::int64 rememberedGeneration;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        rememberedGeneration = generation;

        // Never write over frames the callback has yet to read (a benchmark drives a paused
        // engine past the ring's size; nothing will read those frames).
        if (! staged && running.load() && writePosition + copyBlockFrames - readPosition.load() > ringSize)
            return false;
    }
    if (staged && stagedFrames + copyBlockFrames > stagedAudio.getNumSamples())
    {
        commitStaged();
        return false;
    }

    const bool bypass = lane.bypassed();
    if (! bypass && ! lane.primed)
        primeStretcher (lane);

    bool mayGoOn = false;

    if (lane.flushing)
    {
        const int n = std::min (lane.flushFramesLeft, stretchBlockFrames);
        if (n > 0)
        {
            stretchFlush (lane.stretch, stretchOutput.getArrayOfWritePointers(), n);
            if (! allFinite (stretchOutput, numChannels, n))
                stretchOutput.clear (0, n);
            lane.flushFramesLeft -= n;
            appendBlock (lane, staged, rememberedGeneration, 0, n, -1, lane.speed, lane.flushFramesLeft <= 0, mayGoOn);
        }
        else
        {
            appendBlock (lane, staged, rememberedGeneration, 0, 0, -1, lane.speed, true, mayGoOn);
        }
        return mayGoOn;
    }

    juce::int64 left;
    if (loopWraps())
    {
        // Loop ends may lie anywhere, even infinitely far out: the file's ends bound them
        // before they become frame numbers.
        const auto loopEnd = std::min (lengthInSamples, frameAt (clampLow (*loopB, 0.0, durationSeconds), sourceSampleRate));
        if (lane.sourcePosition >= loopEnd)
        {
            lane.sourcePosition = frameAt (clampLow (*loopA, 0.0, durationSeconds), sourceSampleRate);
            if (! bypass)
                addSegment (lane, lane.streamRead, lane.sourcePosition);
        }
        left = std::max<juce::int64> (0, loopEnd - lane.sourcePosition);
    }
    else
    {
        left = std::max<juce::int64> (0, lengthInSamples - lane.sourcePosition);
    }

    // A file that breaks off before the length it claims (cut short, damaged) ends at the break.
    if (lane.sourceBroken)
        left = 0;

    const auto startFrame = lane.sourcePosition;

    if (left == 0)
    {
        if (bypass)
        {
            appendBlock (lane, staged, rememberedGeneration, 0, 0, startFrame, 1.0, true, mayGoOn);
            return false;
        }

        // What the stretcher still owes: the silence it starts with if that is not over yet,
        // then the input it has read but not yet given back.
        const double owed = std::max (0.0, (double) lane.streamRead - lane.streamHeard);
        lane.flushFramesLeft = lane.leadInLeft + (int) std::ceil (owed / lane.speed);
        lane.flushing = true;
        return true;
    }

    if (bypass)
    {
        const int n = (int) std::min<juce::int64> (left, copyBlockFrames);
        // A failed read still hands back what was decoded, silence after it.
        lane.sourceBroken = ! readSource (lane.sourcePosition, n, 0);

        for (int ch = 0; ch < numChannels; ++ch)
            stretchOutput.copyFrom (ch, 0, readBuffer, ch, 0, n);

        lane.sourcePosition += n;
        appendBlock (lane, staged, rememberedGeneration, 0, n, startFrame, 1.0, lane.sourceBroken, mayGoOn);
        return mayGoOn;
    }

    const double want = lane.speed * stretchBlockFrames + lane.inputCarry;
    int in = std::min (maxInputFrames, (int) want);
    if (in < left)
    {
        lane.inputCarry = want - (int) want;
    }
    else
    {
        lane.inputCarry = 0.0;
        in = (int) left;
    }
    const int out = juce::jlimit (1, stretchBlockFrames, (int) std::lround (in / lane.speed));

    lane.sourceBroken = ! readSource (lane.sourcePosition, in, 0);

    stretchProcess (lane.stretch, readBuffer.getArrayOfReadPointers(), in, stretchOutput.getArrayOfWritePointers(), out);
    if (! allFinite (stretchOutput, numChannels, out))
    {
        // A stretcher whose state went non-finite stays so: this block is silence, and it is
        // primed afresh where the lane stands.
        stretchOutput.clear (0, out);
        lane.primed = false;
    }
    lane.sourcePosition += in;
    lane.streamRead += in;

    appendBlock (lane, staged, rememberedGeneration, 0, out, -1, (double) in / out, false, mayGoOn);
    return mayGoOn;
}

// Appends frames [firstFrame, firstFrame + frames) of stretchOutput with their position map
// entries, unless a seek or a speed or pitch change moved the generation on: to the ring past
// its published end (the live lane), or to the staged audio. A copied block gives its source
// start frame; a stretched one (copyStartFrame < 0) is mapped through the lane's stream
// segments, after the lead-in silence has been dropped. Called under producerMutex.
void AudioEngine::appendBlock (Lane& lane, bool staged, juce::int64 rememberedGeneration, int firstFrame, int frames,
                               juce::int64 copyStartFrame, double rate, bool exhausted, bool& mayGoOn)
{
    const bool stretched = copyStartFrame < 0;
    if (stretched)
    {
        const int drop = std::min (lane.leadInLeft, frames);
        lane.leadInLeft -= drop;
        firstFrame += drop;
        frames -= drop;
    }

    if (staged)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            stagedAudio.copyFrom (ch, stagedFrames, stretchOutput, ch, firstFrame, frames);

        {
            const juce::SpinLock::ScopedLockType sl (ringLock);
            if (generation != stagingGeneration)
            {
                staging = false;
                mayGoOn = false;
                return;
            }
        }

        mapBlock (lane, stagedMap, stagedFrames, frames, copyStartFrame, rate);
        stagedFrames += frames;
        stagedExhausted = exhausted;
        commitStaged();
        // Used up and not yet spliced in: the next turn tries again.
        mayGoOn = ! (exhausted && staging);
        return;
    }

    // Copied outside the ring lock: the callback reads no further than the published end, and
    // ring, ringSize and writePosition change only under producerMutex, which the caller holds.
    copyIntoRing (stretchOutput, firstFrame, writePosition, frames);

    const juce::SpinLock::ScopedLockType sl (ringLock);

    // A generation moved on leaves the frames just copied unpublished.
    if (generation != rememberedGeneration)
    {
        mayGoOn = false;
        return;
    }

    mapBlock (lane, positionMap, writePosition, frames, copyStartFrame, rate);
    if ((int) positionMap.size() > maxMapEntries)
        positionMap.erase (positionMap.begin(), positionMap.end() - keptMapEntries);
    writePosition += frames;

    if (exhausted)
    {
        endWritePosition = writePosition;
        sourceExhausted = true;
    }
    publishViewLocked();
    mayGoOn = ! exhausted;
}

void AudioEngine::copyIntoRing (const juce::AudioBuffer<float>& source, int sourceOffset, juce::int64 ringPosition, int frames)
{
    if (frames <= 0)
        return;

    const int index = (int) (ringPosition % ringSize);
    const int first = std::min (frames, ringSize - index);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* src = source.getReadPointer (ch, sourceOffset);
        std::copy_n (src, first, ring[(size_t) ch].data() + index);
        std::copy_n (src + first, frames - first, ring[(size_t) ch].data());
    }
}

} // namespace quenwick
