// The two lanes of produced audio, and the splice that hands the callback from one to the other
// when the speed or pitch changes while playing.

#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioEngineRules.h"

namespace quenwick
{

using namespace enginerules;

// The lane starts afresh at a source frame, with the speed and pitch asked for now: copying
// from there, or stretching once primed.
void AudioEngine::restartLane (Lane& lane, double fromSourceFrame)
{
    lane.speed = speed;
    lane.pitchCents = pitchCents;
    lane.sourcePosition = (juce::int64) std::llround (fromSourceFrame);
    lane.sourceBroken = false;
    lane.inputCarry = 0.0;
    lane.primed = false;
    lane.flushing = false;
    lane.flushFramesLeft = 0;
    lane.leadInLeft = 0;
    lane.numSegments = 0;
}

void AudioEngine::primeStretcher (Lane& lane)
{
    if (lane.primed || reader == nullptr || lane.stretch == nullptr)
        return;

    lane.primed = true;
    if (lane.bypassed())
        return;

    stretchSetTransposeSemitones (lane.stretch, (float) (lane.pitchCents / 100.0), tonalityLimitHz);
    stretchReset (lane.stretch);
    const int wanted = std::min (stretchInputLatency (lane.stretch), readBuffer.getNumSamples());
    const int n = (int) std::min<juce::int64> (wanted, lane.sourcePosition);
    const bool readOk = n > 0 && readSource (lane.sourcePosition - n, n, 0);
    stretchSeek (lane.stretch, readBuffer.getArrayOfReadPointers(), readOk ? n : 0, lane.speed);

    // The stretcher answers late; reading ahead by its latency and dropping the silence it
    // starts with makes the first frame that reaches the ring the one at the position.
    lane.leadInLeft = stretchOutputLatency (lane.stretch);
    lane.streamRead = 0;
    lane.streamHeard = 0.0;
    lane.numSegments = 0;
    addSegment (lane, 0, lane.sourcePosition);
}

void AudioEngine::addSegment (Lane& lane, juce::int64 streamFrame, juce::int64 sourceFrame)
{
    if (lane.numSegments == maxSegments)
    {
        std::copy (lane.segments.begin() + 1, lane.segments.end(), lane.segments.begin());
        --lane.numSegments;
    }
    lane.segments[(size_t) lane.numSegments++] = { streamFrame, sourceFrame };
}

// Begins the lane of the new speed and pitch at what will be heard 60 ms from now. Waits while
// an earlier splice is still ahead of the callback; a change back to what plays needs none.
void AudioEngine::startStaging()
{
    const auto& current = live();
    if (current.speed == speed && current.pitchCents == pitchCents)
    {
        changePending = false;
        return;
    }

    double fromSource;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        if (jumpPendingLocked())
            return;

        jumpFrom = jumpTo = -1;
        spliceAt = std::min (writePosition, readPosition.load() + (juce::int64) (keptSeconds * sourceSampleRate));
        fromSource = positionMap.empty() ? (double) current.sourcePosition : sourceFrameAtLocked (spliceAt);
        stagingGeneration = generation;
    }

    changePending = false;
    staging = true;
    stagedFrames = 0;
    stagedExhausted = false;
    stagedMap.clear();
    restartLane (next(), fromSource);
}

// Splices the staged lane in: the callback plays the ring up to the splice, then jumps to the
// staged audio, copied past the ring's end. The splice lies past anything the callback may
// already have read; when that puts it later than asked, the staged audio that belongs before
// it is skipped so that the source runs on without a jump. Staging ends when the splice is made,
// or when a seek made the staged audio stale.
void AudioEngine::commitStaged()
{
    juce::int64 splice, skip = -1, target;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        if (generation != stagingGeneration)
        {
            staging = false;
            return;
        }

        const auto margin = 2 * (juce::int64) lastFetchFrames.load() + 64;
        const auto reachable = std::max (readPosition.load(), fetchPosition.load()) + margin;
        splice = std::min (writePosition, std::max (spliceAt, reachable));

        // How far into the staged lane the source reaches what is heard at the splice.
        const double path = sourcePathLocked (spliceAt, splice);
        double walked = 0.0;
        for (size_t i = 0; i < stagedMap.size(); ++i)
        {
            const auto& e = stagedMap[i];
            const auto end = i + 1 < stagedMap.size() ? stagedMap[i + 1].ringPosition : (juce::int64) stagedFrames;
            const double length = (double) (end - e.ringPosition) * e.sourceFramesPerOutputFrame;
            if (walked + length >= path && e.sourceFramesPerOutputFrame > 0.0)
            {
                skip = e.ringPosition + (juce::int64) std::ceil ((path - walked) / e.sourceFramesPerOutputFrame - 1.0e-9);
                break;
            }
            walked += length;
        }

        const bool full = stagedFrames + copyBlockFrames > stagedAudio.getNumSamples()
                       || (int) stagedMap.size() >= maxStagedEntries - 8;
        if (skip < 0 || stagedFrames - skip < leastSplicedFrames)
        {
            if (! stagedExhausted && ! full)
                return;
            skip = std::clamp<juce::int64> (skip < 0 ? stagedFrames : skip, 0, stagedFrames);
        }

        target = writePosition;
        if (target + (stagedFrames - skip) - readPosition.load() > ringSize)
            return;
    }

    // Past the published end, where the callback does not read; only this thread writes there.
    const int frames = (int) (stagedFrames - skip);
    copyIntoRing (stagedAudio, (int) skip, target, frames);

    const juce::SpinLock::ScopedLockType sl (ringLock);
    if (generation != stagingGeneration)
    {
        staging = false;
        return;
    }

    positionMap.erase (std::upper_bound (positionMap.begin(), positionMap.end(), splice - 1,
                                         [] (juce::int64 pos, const PositionMapEntry& e) { return pos < e.ringPosition; }),
                       positionMap.end());
    for (size_t i = 0; i < stagedMap.size(); ++i)
    {
        auto e = stagedMap[i];
        const auto end = i + 1 < stagedMap.size() ? stagedMap[i + 1].ringPosition : (juce::int64) stagedFrames;
        if (end <= skip)
            continue;
        if (e.ringPosition < skip)
        {
            e.sourceFrame += (double) (skip - e.ringPosition) * e.sourceFramesPerOutputFrame;
            e.ringPosition = skip;
        }
        e.ringPosition += target - skip;
        positionMap.push_back (e);
    }
    if ((int) positionMap.size() > maxMapEntries)
        positionMap.erase (positionMap.begin(), positionMap.end() - keptMapEntries);

    if (target != splice)
    {
        jumpFrom = splice;
        jumpTo = target;
    }
    writePosition = target + frames;
    sourceExhausted = stagedExhausted;
    if (sourceExhausted)
        endWritePosition = writePosition;
    publishViewLocked();

    liveLane = 1 - liveLane;
    staging = false;
    stagedMap.clear();
}

} // namespace quenwick
