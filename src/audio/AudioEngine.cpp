#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioFormats.h"
#include "audio/AudioOutput.h"

namespace quenwick
{

namespace
{
    // The lower bound wins unless the value is above it, so NaN lands on the lower bound.
    double clampLow (double value, double low, double high)
    {
        return value > low ? std::min (value, high) : low;
    }

    constexpr float tonalityLimitHz = 8000.0f;

    // What a change of speed or pitch while playing keeps of the audio already produced.
    constexpr double keptSeconds = 0.06;
    // While a change is prepared, the ring is kept at least this far ahead before the new lane
    // gets the producer's time.
    constexpr double lowWaterSeconds = 0.15;
    // New audio a splice brings along at least, so that the ring does not run dry behind it.
    constexpr int leastSplicedFrames = 2 * AudioEngine::stretchBlockFrames;

    // The frame at a time in seconds. A time computed from a frame number comes back to that
    // frame even when the product lands a hair below it.
    juce::int64 frameAt (double seconds, double sampleRate)
    {
        return (juce::int64) (seconds * sampleRate + 1.0e-6);
    }

    // Whether the first frames of a buffer are all finite numbers.
    bool allFinite (const juce::AudioBuffer<float>& buffer, int channels, int frames)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = buffer.getReadPointer (ch);
            for (int i = 0; i < frames; ++i)
                if (! std::isfinite (x[i]))
                    return false;
        }
        return true;
    }

    // The entry in force at a ring position: the last one that starts at or before it.
    template <typename Map>
    auto entryAt (Map& map, juce::int64 ringPosition)
    {
        const auto after = std::upper_bound (map.begin(), map.end(), ringPosition,
                                             [] (juce::int64 pos, const AudioEngine::PositionMapEntry& e) { return pos < e.ringPosition; });
        return after == map.begin() ? map.end() : std::prev (after);
    }
}

class AudioEngine::ProducerThread : public juce::Thread
{
public:
    explicit ProducerThread (AudioEngine& e) : juce::Thread ("quenwick.audio.producer"), engine (e) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            // Paused, it sleeps until play, a seek or a change wakes it.
            wait (engine.running.load() ? 25 : -1);
            if (threadShouldExit())
                return;

            if (engine.running.load())
            {
                engine.fillAhead (0.5);
                engine.checkEndOfPlayback();
            }
        }
    }

private:
    AudioEngine& engine;
};

struct AudioEngine::PlaybackFinishedMessage : public juce::Message
{
    PlaybackFinishedMessage (std::shared_ptr<std::atomic<AudioEngine*>> token, juce::int64 gen)
        : engine (std::move (token)), generation (gen) {}

    void messageCallback() override
    {
        if (auto* e = engine->load())
            e->handlePlaybackFinished (generation);
    }

    std::shared_ptr<std::atomic<AudioEngine*>> engine;
    juce::int64 generation;
};

//==============================================================================
AudioEngine::AudioEngine (StretchEngine engineChoice)
    : stretchEngine (engineChoice),
      aliveToken (std::make_shared<std::atomic<AudioEngine*>> (this))
{
    positionMap.reserve (2 * maxMapEntries + maxStagedEntries);
    stagedMap.reserve (maxStagedEntries);
    getAudioOutput().deviceManager.addChangeListener (this);
    getAudioOutput().watchSounding (this, [this] { return running.load(); });
}

AudioEngine::~AudioEngine()
{
    aliveToken->store (nullptr);
    getAudioOutput().unwatchSounding (this);
    getAudioOutput().deviceManager.removeChangeListener (this);
    stopProducer();

    if (callbackAdded)
        getAudioOutput().deviceManager.removeAudioCallback (this);

    stopRendering();
    for (auto& lane : lanes)
    {
        stretchDestroy (lane.stretch);
        lane.stretch = nullptr;
    }
}

//==============================================================================
void AudioEngine::stopProducer()
{
    if (producerThread != nullptr)
    {
        producerThread->signalThreadShouldExit();
        producerThread->notify();
        producerThread->stopThread (2000);
        producerThread.reset();
    }
}

void AudioEngine::startProducer()
{
    producerThread = std::make_unique<ProducerThread> (*this);
    producerThread->startThread (juce::Thread::Priority::high);
}

void AudioEngine::wakeProducer()
{
    if (producerThread != nullptr)
        producerThread->notify();
}

// Keeps the callback out: once this returns it reads and writes nothing of the engine until
// `running` is set again. Waits at most for one device block being rendered.
void AudioEngine::stopRendering()
{
    running.store (false);
    while (rendering.load())
        std::this_thread::yield();
}

void AudioEngine::unload()
{
    stopRendering();
    const juce::ScopedLock pl (producerMutex);

    reader.reset();
    for (auto& lane : lanes)
    {
        stretchDestroy (lane.stretch);
        lane.stretch = nullptr;
    }

    std::vector<std::vector<float>> oldRing;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        lengthInSamples = 0;
        durationSeconds = 0.0;
        numChannels = 0;
        oldRing.swap (ring);
        writePosition = 0;
        readPosition = 0;
        fetchPosition = 0;
        jumpFrom = jumpTo = -1;
        positionMap.clear();
        ++generation;
        sourceExhausted = false;
        stoppedPosition = 0.0;
        publishViewLocked();
    }

    restartLane (live(), 0.0);
    changePending = staging = false;
    loopArmed = false;
    loopA.reset();
    loopB.reset();
    loopActive = false;
    playing = false;
}

bool AudioEngine::loadFile (const juce::File& file, double startSeconds)
{
    stopProducer();
    stopRendering();

    auto newReader = openAudioReader (file);
    // A WAV header may claim up to two billion frames a second; four seconds of that are no ring.
    if (newReader == nullptr || ! (newReader->sampleRate > 0.0) || newReader->numChannels < 1
        || newReader->sampleRate * 4.0 > (double) std::numeric_limits<int>::max())
    {
        // Holding on to the previous file without a producer would only half play it.
        unload();
        return false;
    }

    const juce::ScopedLock pl (producerMutex);

    reader = std::move (newReader);
    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const auto length = std::max<juce::int64> (0, reader->lengthInSamples);
    // Four seconds, but never fewer than four blocks: at a very low sample rate one block would
    // otherwise overrun frames still unplayed, or the ring itself.
    const int newRingSize = std::max (4 * copyBlockFrames, (int) (rate * 4.0));

    std::vector<std::vector<float>> newRing;

    try
    {
        for (auto& lane : lanes)
        {
            stretchDestroy (lane.stretch);
            lane.stretch = stretchCreate (channels, rate, stretchEngine);
            stretchSetTransposeSemitones (lane.stretch, (float) (pitchCents / 100.0), tonalityLimitHz);
        }

        // Also holds the input that precedes a position when a lane's stretcher is primed.
        readBuffer.setSize (channels, std::max (readBufferFrames, stretchLongestInputLatency (lanes[0].stretch)));
        stretchOutput.setSize (channels, copyBlockFrames);
        stagedAudio.setSize (channels, newRingSize / 4);
        maxInputFrames = maxStretchInputFrames;

        newRing.assign ((size_t) channels, std::vector<float> ((size_t) newRingSize, 0.0f));
    }
    catch (...)
    {
        // Memory for this file's buffers could not be had: it is not played, and nothing ends.
        unload();
        return false;
    }
    {
        // getPosition reads these under the ring lock; the callback is kept out.
        const juce::SpinLock::ScopedLockType sl (ringLock);
        sourceSampleRate = rate;
        lengthInSamples = length;
        numChannels = channels;
        durationSeconds = (double) length / rate;
        ringSize = newRingSize;
        ring.swap (newRing);
        writePosition = 0;
        readPosition = 0;
        fetchPosition = 0;
        jumpFrom = jumpTo = -1;
        positionMap.clear();
        ++generation;
        sourceExhausted = false;
        stoppedPosition = clampLow (startSeconds, 0.0, durationSeconds);
        prepareDsp();
        dspResetPending = true;
        publishViewLocked();
    }

    restartLane (live(), (double) frameAt (stoppedPosition, sourceSampleRate));
    changePending = staging = false;
    loopArmed = false;
    loopA.reset();
    loopB.reset();
    loopActive = false;
    playing = false;

    updateChannelMatrix();
    startProducer();
    return true;
}

//==============================================================================
void AudioEngine::play()
{
    if (! isLoaded())
        return;

    auto& output = getAudioOutput();
    if (! output.ensureOpen())
        return;

    if (! callbackAdded)
    {
        output.addCallback (this);
        callbackAdded = true;
    }

    updateChannelMatrix();

    {
        const juce::ScopedLock pl (producerMutex);
        primeStretcher (live());
        fillAhead (0.25);

        // A new generation also makes an end-of-playback message from before stale; a change
        // paused while it was being prepared goes on being prepared.
        const juce::SpinLock::ScopedLockType sl (ringLock);
        ++generation;
        if (staging)
            stagingGeneration = generation;
        running = true;
    }

    playing = true;
    wakeProducer();
}

void AudioEngine::pause()
{
    if (! playing)
        return;

    stopRendering();
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        stoppedPosition = mappedPositionLocked (readPosition.load());
    }
    playing = false;
}

void AudioEngine::togglePlayPause()
{
    if (playing)
        pause();
    else
        play();
}

void AudioEngine::seek (double seconds)
{
    if (! isLoaded())
        return;

    const bool wasPlaying = playing;
    const double t = clampLow (seconds, 0.0, durationSeconds);
    stopRendering();

    {
        // Held throughout: a producer turn between resetting the ring and moving the source
        // would append a block from the old place under the new generation.
        const juce::ScopedLock pl (producerMutex);
        {
            const juce::SpinLock::ScopedLockType sl (ringLock);
            ++generation;
            writePosition = 0;
            readPosition = 0;
            fetchPosition = 0;
            jumpFrom = jumpTo = -1;
            positionMap.clear();
            stoppedPosition = t;
            sourceExhausted = false;
            dspResetPending = true;
            publishViewLocked();
        }

        loopArmed = loopActive && hasValidLoop() && *loopA <= t && t < *loopB;
        changePending = staging = false;
        restartLane (live(), (double) frameAt (t, sourceSampleRate));
        stretchReset (live().stretch);
    }
    playing = false;

    if (wasPlaying)
        play();
}

double AudioEngine::getPosition() const
{
    const juce::SpinLock::ScopedLockType sl (ringLock);
    return positionLocked();
}

double AudioEngine::positionLocked() const
{
    return running.load() ? mappedPositionLocked (readPosition.load()) : stoppedPosition;
}

double AudioEngine::mappedPositionLocked (juce::int64 ringPosition) const
{
    const auto e = entryAt (positionMap, ringPosition);
    if (e == positionMap.end())
        return stoppedPosition;

    const double frame = (double) (ringPosition - e->ringPosition) * e->sourceFramesPerOutputFrame + e->sourceFrame;
    return juce::jlimit (0.0, durationSeconds, frame / sourceSampleRate);
}

//==============================================================================
void AudioEngine::setSpeed (double factor)
{
    const double clamped = clampLow (factor, 0.25, 2.0);
    if (clamped == speed)
        return;

    {
        const juce::ScopedLock pl (producerMutex);
        speed = clamped;
    }
    applySpeedAndPitch();
}

void AudioEngine::setPitchCents (double cents)
{
    const double clamped = clampLow (cents, -2400.0, 2400.0);
    if (clamped == pitchCents)
        return;

    {
        const juce::ScopedLock pl (producerMutex);
        pitchCents = clamped;
    }
    applySpeedAndPitch();
}

double AudioEngine::getSpeed() const { return speed; }
double AudioEngine::getPitchCents() const { return pitchCents; }

void AudioEngine::applySpeedAndPitch()
{
    if (! isLoaded())
        return;

    bool restartHere = ! playing;
    if (playing)
    {
        const juce::ScopedLock pl (producerMutex);
        const juce::SpinLock::ScopedLockType sl (ringLock);

        // Not running while playing means the end was reached and its message is on its way;
        // nothing produced means there is nothing to keep. Both restart from the position.
        if (running.load() && ! positionMap.empty())
        {
            // The producer prepares the new setting in the other lane while this one plays on,
            // and splices it in; a change that comes meanwhile follows once that is done.
            changePending = true;
            ++generation;
            if (staging)
                stagingGeneration = generation;
        }
        else
        {
            restartHere = true;
        }
    }

    if (restartHere)
        seek (getPosition());
    else
        wakeProducer();
}

void AudioEngine::setLoop (std::optional<double> a, std::optional<double> b, bool enabled)
{
    const double p = getPosition();
    {
        const juce::ScopedLock pl (producerMutex);
        loopA = a;
        loopB = b;
        loopActive = enabled && hasValidLoop();
    }

    if (! isLoaded())
        return;

    const bool wasPlaying = playing;
    seek (p);
    if (wasPlaying && ! playing)
        play();
}

bool AudioEngine::hasValidLoop() const
{
    return loopA.has_value() && loopB.has_value() && *loopB - *loopA >= 0.05;
}

bool AudioEngine::isLoaded() const
{
    return reader != nullptr;
}

int AudioEngine::sourceChannels() const
{
    return isLoaded() ? numChannels : 0;
}

//==============================================================================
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
    view.publish ({ writePosition, jumpFrom, jumpTo });
}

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

double AudioEngine::sourceFrameAtLocked (juce::int64 ringPosition) const
{
    const auto e = entryAt (positionMap, ringPosition);
    if (e == positionMap.end())
        return positionMap.empty() ? 0.0 : positionMap.front().sourceFrame;
    return (double) (ringPosition - e->ringPosition) * e->sourceFramesPerOutputFrame + e->sourceFrame;
}

// Source frames heard between two ring positions of the published audio (across loop wraps).
double AudioEngine::sourcePathLocked (juce::int64 from, juce::int64 to) const
{
    double path = 0.0;
    for (auto e = entryAt (positionMap, from); e != positionMap.end() && e->ringPosition < to; ++e)
    {
        const auto next = std::next (e);
        const auto end = std::min (to, next != positionMap.end() ? next->ringPosition : writePosition);
        const auto start = std::max (from, e->ringPosition);
        if (end > start)
            path += (double) (end - start) * e->sourceFramesPerOutputFrame;
    }
    return path;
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

// Map entries of a block: a copied one (copyStartFrame >= 0) starts at that source frame.
void AudioEngine::mapBlock (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames,
                            juce::int64 copyStartFrame, double rate)
{
    if (frames <= 0)
        return;
    if (copyStartFrame < 0)
        mapHeardFrames (lane, map, ringStart, frames, rate);
    else
        map.push_back ({ ringStart, (double) copyStartFrame, rate });
}

// The stretcher's output lags what it has read, and the reading may have jumped (loop wraps)
// in between: walk the segments so each entry names the source frame actually heard.
void AudioEngine::mapHeardFrames (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames, double rate)
{
    if (lane.numSegments == 0)
        addSegment (lane, 0, lane.sourcePosition);

    double heard = lane.streamHeard;
    const double end = (double) lane.streamRead;

    for (int done = 0; done < frames;)
    {
        while (lane.numSegments > 1 && (double) lane.segments[1].streamFrame <= heard)
        {
            std::copy (lane.segments.begin() + 1, lane.segments.begin() + lane.numSegments, lane.segments.begin());
            --lane.numSegments;
        }

        const auto& segment = lane.segments[0];
        const double source = (double) segment.sourceFrame + (std::min (heard, end) - (double) segment.streamFrame);

        if (heard >= end || rate <= 0.0)
        {
            // The stretcher's tail after the last input: it belongs to no later source frame.
            map.push_back ({ ringStart + done, source, 0.0 });
            break;
        }

        double limit = end;
        if (lane.numSegments > 1)
            limit = std::min (limit, (double) lane.segments[1].streamFrame);

        int piece = frames - done;
        const double framesToLimit = (limit - heard) / rate;
        if (framesToLimit < piece)
            piece = std::max (1, (int) std::ceil (framesToLimit));

        map.push_back ({ ringStart + done, source, rate });
        done += piece;
        heard += piece * rate;
    }

    lane.streamHeard = std::min (heard, end);
}

void AudioEngine::checkEndOfPlayback()
{
    bool finished = false;
    juce::int64 gen = 0;
    {
        const juce::ScopedLock pl (producerMutex);
        const juce::SpinLock::ScopedLockType sl (ringLock);
        if (running.load() && sourceExhausted && ! jumpPendingLocked() && readPosition.load() >= endWritePosition)
        {
            stoppedPosition = durationSeconds;
            running = false;
            finished = true;
            gen = generation;
            changePending = staging = false;
        }
    }

    if (finished)
        (new PlaybackFinishedMessage (aliveToken, gen))->post();
}

void AudioEngine::handlePlaybackFinished (juce::int64 postedGeneration)
{
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        // A play, seek or load since then: this end is not the current one.
        if (postedGeneration != generation)
            return;
    }

    playing = false;
    if (onPlaybackFinished)
        onPlaybackFinished();
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! isLoaded())
        return;

    const double p = getPosition();
    const bool wasPlaying = playing;
    pause();
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        stoppedPosition = p;
        dspResetPending = true;
    }
    updateChannelMatrix();

    if (wasPlaying)
        play();

    if (onDeviceChanged)
        onDeviceChanged();
}

//==============================================================================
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
    if (ringView.jumpFrom != lastSeenJumpFrom)
    {
        lastSeenJumpFrom = ringView.jumpFrom;
        const bool ahead = ringView.jumpFrom >= fetchPosition.load (std::memory_order_relaxed);
        callbackJumpFrom = ahead ? ringView.jumpFrom : -1;
        callbackJumpTo = ahead ? ringView.jumpTo : -1;
    }

    const int needed = resampling ? (int) std::ceil (n * ratio) + 8 : n;
    if (needed > scratchIn.getNumSamples())
        return;
    lastFetchFrames.store (needed, std::memory_order_relaxed);

    const int fresh = fetchFrames (ringView, std::max (0, needed - carried), carried);
    const int filled = carried + fresh;
    if (filled < needed)
        starvedBlocks.fetch_add (1, std::memory_order_relaxed);

    if (numChannels == 2)
    {
        const auto [ll, lr, rl, rr] = current.matrix;
        const float* left = scratchIn.getReadPointer (0, carried);
        const float* right = scratchIn.getReadPointer (1, carried);
        float* outLeft = scratchOut.getWritePointer (0, carried);
        float* outRight = scratchOut.getWritePointer (1, carried);

        if (ll == 1.0f && lr == 0.0f && rl == 0.0f && rr == 1.0f)
        {
            std::copy_n (left, fresh, outLeft);
            std::copy_n (right, fresh, outRight);
        }
        else
        {
            for (int i = 0; i < fresh; ++i)
            {
                outLeft[i] = ll * left[i] + lr * right[i];
                outRight[i] = rl * left[i] + rr * right[i];
            }
        }
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (scratchIn.getReadPointer (ch, carried), fresh, scratchOut.getWritePointer (ch, carried));
    }

    if (! current.eqFlat)
    {
        // Double precision: a narrow band far below the rate has its poles close to 1, where
        // single precision leaves noise not far below the music.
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

    for (int ch = 0; ch < numChannels; ++ch)
        std::fill (scratchOut.getWritePointer (ch, filled), scratchOut.getWritePointer (ch, needed), 0.0f);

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

    carried = filled - used;
    if (carried > 0 && used > 0)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = scratchOut.getWritePointer (ch);
            std::copy (x + used, x + filled, x);
        }

    const auto moved = advancePlayOrder (readPosition.load (std::memory_order_relaxed), used);
    if (callbackJumpFrom >= 0 && moved >= callbackJumpTo)
        callbackJumpFrom = callbackJumpTo = -1;
    readPosition.store (moved, std::memory_order_release);
}

} // namespace quenwick
