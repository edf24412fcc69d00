#include "audio/AudioEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/AudioEngineRules.h"
#include "audio/AudioFormats.h"
#include "audio/AudioOutput.h"
#include "base/ThreadPriority.h"

namespace quenwick
{

using namespace enginerules;

class AudioEngine::ProducerThread : public juce::Thread
{
public:
    explicit ProducerThread (AudioEngine& e) : juce::Thread ("quenwick.audio.producer"), engine (e) {}

    void run() override
    {
        threadpriority::setSystemName (getThreadName());
        if (! isRealtime())
            threadpriority::raiseNice();

        while (! threadShouldExit())
        {
            // Paused, it sleeps until play, a seek or a change wakes it.
            wait (engine.running.load() ? 25 : -1);
            if (threadShouldExit())
                return;

            if (engine.running.load())
            {
                engine.fillAhead (aheadSeconds);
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

struct AudioEngine::ReaderOpenedMessage : public juce::Message
{
    ReaderOpenedMessage (std::shared_ptr<std::atomic<AudioEngine*>> token, juce::int64 r, Reader opened)
        : engine (std::move (token)), request (r), reader (std::move (opened)) {}

    void messageCallback() override
    {
        if (auto* e = engine->load())
            e->readerOpened (request, std::move (reader));
    }

    std::shared_ptr<std::atomic<AudioEngine*>> engine;
    juce::int64 request;
    Reader reader;
};

//==============================================================================
AudioEngine::AudioEngine (StretchEngine engineChoice)
    : stretchEngine (engineChoice),
      aliveToken (std::make_shared<std::atomic<AudioEngine*>> (this))
{
    positionMap.reserve (2 * maxMapEntries + maxStagedEntries);
    stagedMap.reserve (maxStagedEntries);
    output->addDeviceListener (this);
    output->watchSounding (this, [this] { return running.load(); });
}

AudioEngine::~AudioEngine()
{
    aliveToken->store (nullptr);
    opener.reset(); // waits for an open under way: it uses this engine's request state
    output->unwatchSounding (this);
    output->removeDeviceListener (this);
    stopProducer();

    if (callbackAdded)
        output->removeCallback (this);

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

    // Realtime, so that a busy machine does not keep it from the ring; where the system allows
    // no realtime thread JUCE starts none, and it runs at the highest ordinary rank instead.
    juce::Thread::RealtimeOptions realtime;
    realtime.priority = threadpriority::producerJuceRealtime;
    if (! producerThread->startRealtimeThread (realtime))
        producerThread->startThread (juce::Thread::Priority::highest);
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

//==============================================================================
void AudioEngine::openInBackground (const juce::File& file, std::function<void (Reader)> opened)
{
    juce::int64 request = 0;
    {
        const std::lock_guard lock (openMutex);
        request = ++wanted;
        wantedFile = file;
    }
    whenOpened = std::move (opened);

    if (opener == nullptr)
        opener = std::make_unique<WorkPool> (1, "quenwick.audio.opener");
    opener->addJob ([this, request, file] { openWanted (request, file); });
}

void AudioEngine::cancelOpening()
{
    {
        const std::lock_guard lock (openMutex);
        ++wanted;
        wantedFile = juce::File();
    }
    whenOpened = nullptr;
}

// The opener thread.
void AudioEngine::openWanted (juce::int64 request, const juce::File& file)
{
    {
        const std::lock_guard lock (openMutex);
        if (request != wanted || served >= request)
            return;
    }

    auto opened = openAudioReader (file);

    {
        const std::lock_guard lock (openMutex);
        if (wantedFile != file)
            return;
        // A later request for this file, not begun yet, is served by this reader.
        request = wanted;
        served = request;
    }

    (new ReaderOpenedMessage (aliveToken, request, std::move (opened)))->post();
}

void AudioEngine::readerOpened (juce::int64 request, Reader opened)
{
    {
        const std::lock_guard lock (openMutex);
        if (request != wanted)
            return;
    }

    if (auto done = std::exchange (whenOpened, nullptr))
        done (std::move (opened));
}

bool AudioEngine::loadFile (const juce::File& file, double startSeconds)
{
    return loadReader (openAudioReader (file), startSeconds);
}

bool AudioEngine::loadReader (Reader newReader, double startSeconds)
{
    stopProducer();
    stopRendering();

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

    if (! output->ensureOpen())
        return;

    if (! callbackAdded)
    {
        output->addCallback (this);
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

    // A device that failed was closed: playing on into none would be silence reported as play.
    if (wasPlaying && output->isOpen())
        play();

    if (onDeviceChanged)
        onDeviceChanged();
}

} // namespace quenwick
