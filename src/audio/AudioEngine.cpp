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

    // The frame at a time in seconds. A time computed from a frame number comes back to that
    // frame even when the product lands a hair below it.
    juce::int64 frameAt (double seconds, double sampleRate)
    {
        return (juce::int64) (seconds * sampleRate + 1.0e-6);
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
            wait (25);
            if (threadShouldExit())
                return;

            bool isRunning;
            {
                const juce::SpinLock::ScopedLockType sl (engine.ringLock);
                isRunning = engine.running;
            }

            if (isRunning)
            {
                const juce::ScopedLock sl (engine.producerMutex);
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
    positionMap.reserve (2 * maxMapEntries);
    getAudioOutput().deviceManager.addChangeListener (this);
}

AudioEngine::~AudioEngine()
{
    aliveToken->store (nullptr);
    getAudioOutput().deviceManager.removeChangeListener (this);
    stopProducer();

    if (callbackAdded)
        getAudioOutput().deviceManager.removeAudioCallback (this);

    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        running = false;
    }

    stretchDestroy (stretch);
    stretch = nullptr;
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

void AudioEngine::unload()
{
    const juce::ScopedLock pl (producerMutex);

    reader.reset();
    stretchDestroy (stretch);
    stretch = nullptr;

    std::vector<std::vector<float>> oldRing;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        lengthInSamples = 0;
        durationSeconds = 0.0;
        numChannels = 0;
        oldRing.swap (ring);
        writePosition = readPosition = 0;
        positionMap.clear();
        ++generation;
        running = false;
        sourceExhausted = false;
        stoppedPosition = 0.0;
    }

    sourcePosition = 0;
    sourceBroken = false;
    flushing = false;
    stretcherPrimed = false;
    loopArmed = false;
    loopA.reset();
    loopB.reset();
    loopActive = false;
    playing = false;
}

bool AudioEngine::loadFile (const juce::File& file, double startSeconds)
{
    stopProducer();
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        running = false;
    }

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
        stretchDestroy (stretch);
        stretch = stretchCreate (channels, rate, stretchEngine);
        stretchSetTransposeSemitones (stretch, (float) (pitchCents / 100.0), tonalityLimitHz);

        readBuffer.setSize (channels, readBufferFrames);
        stretchOutput.setSize (channels, copyBlockFrames);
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
        // getPosition and the callback read these under the ring lock.
        const juce::SpinLock::ScopedLockType sl (ringLock);
        sourceSampleRate = rate;
        lengthInSamples = length;
        numChannels = channels;
        durationSeconds = (double) length / rate;
        ringSize = newRingSize;
        ring.swap (newRing);
        writePosition = readPosition = 0;
        positionMap.clear();
        ++generation;
        running = false;
        sourceExhausted = false;
        stoppedPosition = clampLow (startSeconds, 0.0, durationSeconds);
        prepareDsp();
        dspResetPending = true;
    }

    sourcePosition = frameAt (stoppedPosition, sourceSampleRate);
    sourceBroken = false;
    inputCarry = 0.0;
    lastBypassed = true;
    stretcherPrimed = false;
    flushing = false;
    flushFramesLeft = 0;
    leadInLeft = 0;
    numSegments = 0;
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
        primeStretcher();
        fillAhead (0.25);

        // A new generation also makes an end-of-playback message from before stale.
        const juce::SpinLock::ScopedLockType sl (ringLock);
        ++generation;
        running = true;
    }

    playing = true;
}

void AudioEngine::pause()
{
    if (! playing)
        return;

    const double p = getPosition();
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        stoppedPosition = p;
        running = false;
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

    {
        // Held throughout: a producer turn between resetting the ring and moving the source
        // would append a block from the old place under the new generation.
        const juce::ScopedLock pl (producerMutex);
        {
            const juce::SpinLock::ScopedLockType sl (ringLock);
            ++generation;
            running = false;
            writePosition = readPosition = 0;
            positionMap.clear();
            stoppedPosition = t;
            sourceExhausted = false;
            dspResetPending = true;
        }

        loopArmed = loopActive && hasValidLoop() && *loopA <= t && t < *loopB;
        sourcePosition = frameAt (t, sourceSampleRate);
        sourceBroken = false;
        inputCarry = 0.0;
        stretcherPrimed = false;
        flushing = false;
        leadInLeft = 0;
        numSegments = 0;
        stretchReset (stretch);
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
    if (running && ! positionMap.empty())
    {
        const auto after = std::upper_bound (positionMap.begin(), positionMap.end(), readPosition,
                                             [] (juce::int64 pos, const PositionMapEntry& e) { return pos < e.ringPosition; });
        if (after != positionMap.begin())
        {
            const auto& e = *std::prev (after);
            const double frame = (double) (readPosition - e.ringPosition) * e.sourceFramesPerOutputFrame + e.sourceFrame;
            return juce::jlimit (0.0, durationSeconds, frame / sourceSampleRate);
        }
    }
    return stoppedPosition;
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
    // Held from cutting the ring to moving the source, for the same reason as in seek.
    const juce::ScopedLock pl (producerMutex);
    if (stretch != nullptr)
        stretchSetTransposeSemitones (stretch, (float) (pitchCents / 100.0), tonalityLimitHz);

    if (! isLoaded())
        return;

    std::optional<double> newSource;
    if (playing)
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);

        // Not running while playing means the end was reached and its message is on its way;
        // nothing produced means there is nothing to keep. Both restart from the position.
        if (running && ! positionMap.empty())
        {
            const auto keepEnd = std::min (writePosition, readPosition + (juce::int64) (0.06 * sourceSampleRate));
            const auto after = std::upper_bound (positionMap.begin(), positionMap.end(), keepEnd,
                                                 [] (juce::int64 pos, const PositionMapEntry& e) { return pos < e.ringPosition; });
            if (after != positionMap.begin())
            {
                const auto& e = *std::prev (after);
                newSource = (double) (keepEnd - e.ringPosition) * e.sourceFramesPerOutputFrame + e.sourceFrame;
                writePosition = keepEnd;
                positionMap.erase (after, positionMap.end());
                ++generation;
                // The source may have run out in what was cut away.
                sourceExhausted = false;
            }
        }
    }

    if (! newSource)
    {
        seek (getPosition());
        return;
    }

    sourcePosition = (juce::int64) std::llround (*newSource);
    sourceBroken = false;
    inputCarry = 0.0;
    flushing = false;
    // Whatever the stretcher holds lies ahead of the new position: start it afresh there.
    stretcherPrimed = false;
    leadInLeft = 0;
    numSegments = 0;

    // Only 60 ms are left in the ring: do not wait for the producer's next turn.
    if (producerThread != nullptr)
        producerThread->notify();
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
bool AudioEngine::isBypassed() const
{
    return speed == 1.0 && pitchCents == 0.0;
}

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

    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (ringLock);
            if (writePosition - readPosition >= target || sourceExhausted)
                return;
        }

        if (! produceBlock())
            return;
    }
}

void AudioEngine::primeStretcher()
{
    if (stretcherPrimed || reader == nullptr || stretch == nullptr)
        return;

    stretcherPrimed = true;
    if (isBypassed())
        return;

    stretchReset (stretch);
    const int wanted = std::min (stretchInputLatency (stretch), readBuffer.getNumSamples());
    const int n = (int) std::min<juce::int64> (wanted, sourcePosition);
    const bool readOk = n > 0 && readSource (sourcePosition - n, n, 0);
    stretchSeek (stretch, readBuffer.getArrayOfReadPointers(), readOk ? n : 0, speed);
    lastBypassed = false;

    // The stretcher answers late; reading ahead by its latency and dropping the silence it
    // starts with makes the first frame that reaches the ring the one at the position.
    leadInLeft = stretchOutputLatency (stretch);
    streamRead = 0;
    streamHeard = 0.0;
    numSegments = 0;
    addSegment (0, sourcePosition);
}

void AudioEngine::addSegment (juce::int64 streamFrame, juce::int64 sourceFrame)
{
    if (numSegments == maxSegments)
    {
        std::copy (segments.begin() + 1, segments.end(), segments.begin());
        --numSegments;
    }
    segments[(size_t) numSegments++] = { streamFrame, sourceFrame };
}

bool AudioEngine::produceBlock()
{
    const juce::ScopedLock pl (producerMutex);

    if (reader == nullptr || stretch == nullptr)
        return false;

    juce::int64 rememberedGeneration;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        rememberedGeneration = generation;
    }

    const bool bypass = isBypassed();
    if (! bypass && (lastBypassed || ! stretcherPrimed))
    {
        stretcherPrimed = false;
        primeStretcher();
    }
    lastBypassed = bypass;

    bool mayGoOn = false;

    if (flushing)
    {
        const int n = std::min (flushFramesLeft, stretchBlockFrames);
        if (n > 0)
        {
            stretchFlush (stretch, stretchOutput.getArrayOfWritePointers(), n);
            flushFramesLeft -= n;
            appendBlock (rememberedGeneration, 0, n, -1, speed, flushFramesLeft <= 0, mayGoOn);
        }
        else
        {
            appendBlock (rememberedGeneration, 0, 0, -1, speed, true, mayGoOn);
        }
        return mayGoOn;
    }

    juce::int64 left;
    if (loopWraps())
    {
        // Loop ends may lie anywhere, even infinitely far out: the file's ends bound them
        // before they become frame numbers.
        const auto loopEnd = std::min (lengthInSamples, frameAt (clampLow (*loopB, 0.0, durationSeconds), sourceSampleRate));
        if (sourcePosition >= loopEnd)
        {
            sourcePosition = frameAt (clampLow (*loopA, 0.0, durationSeconds), sourceSampleRate);
            if (! bypass)
                addSegment (streamRead, sourcePosition);
        }
        left = std::max<juce::int64> (0, loopEnd - sourcePosition);
    }
    else
    {
        left = std::max<juce::int64> (0, lengthInSamples - sourcePosition);
    }

    // A file that breaks off before the length it claims (cut short, damaged) ends at the break.
    if (sourceBroken)
        left = 0;

    const auto startFrame = sourcePosition;

    if (left == 0)
    {
        if (bypass)
        {
            appendBlock (rememberedGeneration, 0, 0, startFrame, 1.0, true, mayGoOn);
            return false;
        }

        // What the stretcher still owes: the silence it starts with if that is not over yet,
        // then the input it has read but not yet given back.
        const double owed = std::max (0.0, (double) streamRead - streamHeard);
        flushFramesLeft = leadInLeft + (int) std::ceil (owed / speed);
        flushing = true;
        return true;
    }

    if (bypass)
    {
        const int n = (int) std::min<juce::int64> (left, copyBlockFrames);
        // A failed read still hands back what was decoded, silence after it.
        sourceBroken = ! readSource (sourcePosition, n, 0);

        for (int ch = 0; ch < numChannels; ++ch)
            stretchOutput.copyFrom (ch, 0, readBuffer, ch, 0, n);

        sourcePosition += n;
        appendBlock (rememberedGeneration, 0, n, startFrame, 1.0, sourceBroken, mayGoOn);
        return mayGoOn;
    }

    const double want = speed * stretchBlockFrames + inputCarry;
    int in = std::min (maxInputFrames, (int) want);
    if (in < left)
    {
        inputCarry = want - (int) want;
    }
    else
    {
        inputCarry = 0.0;
        in = (int) left;
    }
    const int out = juce::jlimit (1, stretchBlockFrames, (int) std::lround (in / speed));

    sourceBroken = ! readSource (sourcePosition, in, 0);

    stretchProcess (stretch, readBuffer.getArrayOfReadPointers(), in, stretchOutput.getArrayOfWritePointers(), out);
    sourcePosition += in;
    streamRead += in;

    appendBlock (rememberedGeneration, 0, out, -1, (double) in / out, false, mayGoOn);
    return mayGoOn;
}

// Appends frames [firstFrame, firstFrame + frames) of stretchOutput with their position map
// entries, unless a seek or a speed or pitch change moved the generation on. A copied block
// gives its source start frame; a stretched one (copyStartFrame < 0) is mapped through the
// stream segments, after the lead-in silence has been dropped. Called under producerMutex.
void AudioEngine::appendBlock (juce::int64 rememberedGeneration, int firstFrame, int frames,
                               juce::int64 copyStartFrame, double rate, bool exhausted, bool& mayGoOn)
{
    const bool stretched = copyStartFrame < 0;
    if (stretched)
    {
        const int drop = std::min (leadInLeft, frames);
        leadInLeft -= drop;
        firstFrame += drop;
        frames -= drop;
    }

    // Copied outside the ring lock, so the device callback (which only tries the lock) is not
    // kept waiting. It reads no further than writePosition, fillAhead keeps the unread part far
    // below the ring's size, and ring, ringSize and writePosition change only under
    // producerMutex, which the caller holds.
    if (frames > 0)
    {
        const int index = (int) (writePosition % ringSize);
        const int first = std::min (frames, ringSize - index);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* src = stretchOutput.getReadPointer (ch, firstFrame);
            std::copy_n (src, first, ring[(size_t) ch].data() + index);
            std::copy_n (src + first, frames - first, ring[(size_t) ch].data());
        }
    }

    const juce::SpinLock::ScopedLockType sl (ringLock);

    // A generation moved on leaves the frames just copied unpublished.
    if (generation != rememberedGeneration)
    {
        mayGoOn = false;
        return;
    }

    if (frames > 0)
    {
        if (stretched)
            mapHeardFrames (writePosition, frames, rate);
        else
            positionMap.push_back ({ writePosition, (double) copyStartFrame, rate });

        if ((int) positionMap.size() > maxMapEntries)
            positionMap.erase (positionMap.begin(), positionMap.end() - keptMapEntries);

        writePosition += frames;
    }

    if (exhausted)
    {
        endWritePosition = writePosition;
        sourceExhausted = true;
        mayGoOn = false;
        return;
    }

    mayGoOn = true;
}

// The stretcher's output lags what it has read, and the reading may have jumped (loop wraps)
// in between: walk the segments so each entry names the source frame actually heard.
void AudioEngine::mapHeardFrames (juce::int64 ringStart, int frames, double rate)
{
    if (numSegments == 0)
        addSegment (0, sourcePosition);

    double heard = streamHeard;
    const double end = (double) streamRead;

    for (int done = 0; done < frames;)
    {
        while (numSegments > 1 && (double) segments[1].streamFrame <= heard)
        {
            std::copy (segments.begin() + 1, segments.begin() + numSegments, segments.begin());
            --numSegments;
        }

        const auto& segment = segments[0];
        const double source = (double) segment.sourceFrame + (std::min (heard, end) - (double) segment.streamFrame);

        if (heard >= end || rate <= 0.0)
        {
            // The stretcher's tail after the last input: it belongs to no later source frame.
            positionMap.push_back ({ ringStart + done, source, 0.0 });
            break;
        }

        double limit = end;
        if (numSegments > 1)
            limit = std::min (limit, (double) segments[1].streamFrame);

        int piece = frames - done;
        const double framesToLimit = (limit - heard) / rate;
        if (framesToLimit < piece)
            piece = std::max (1, (int) std::ceil (framesToLimit));

        positionMap.push_back ({ ringStart + done, source, rate });
        done += piece;
        heard += piece * rate;
    }

    streamHeard = std::min (heard, end);
}

void AudioEngine::checkEndOfPlayback()
{
    bool finished = false;
    juce::int64 gen = 0;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        if (running && sourceExhausted && readPosition >= endWritePosition)
        {
            stoppedPosition = durationSeconds;
            running = false;
            finished = true;
            gen = generation;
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

    const juce::SpinLock::ScopedLockType sl (ringLock);
    gainLL = ll; gainLR = lr; gainRL = rl; gainRR = rr;
}

void AudioEngine::setEqBands (const std::vector<EqBand>& bands)
{
    const bool flat = areBandsFlat (bands);

    std::array<std::optional<EqSection>, numEqSections> designed;
    for (size_t i = 0; i < std::min<size_t> (numEqSections, bands.size()); ++i)
    {
        const auto c = designBandBiquad (bands[i], sourceSampleRate);
        designed[i] = EqSection { c.b0 / c.a0, c.b1 / c.a0, c.b2 / c.a0, c.a1 / c.a0, c.a2 / c.a0,
                                  isBandFlat (bands[i]) };
    }

    const juce::SpinLock::ScopedLockType sl (ringLock);
    eqFlat = flat;
    for (size_t i = 0; i < designed.size(); ++i)
        if (designed[i])
            eqSections[i] = *designed[i];
}

void AudioEngine::prepareDsp()
{
    eqState.assign ((size_t) numChannels, {});

    resamplers.clear();
    for (int i = 0; i < std::max (numChannels, 2); ++i)
        resamplers.push_back (std::make_unique<juce::LagrangeInterpolator>());

    const int channels = std::max (numChannels, 1);
    scratchIn.setSize (channels, scratchFrames, false, false, true);
    scratchOut.setSize (channels, scratchFrames, false, false, true);
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    deviceSampleRate.store (rate > 0.0 ? rate : 0.0);

    const juce::SpinLock::ScopedLockType sl (ringLock);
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

    const juce::SpinLock::ScopedTryLockType tl (ringLock);
    if (! tl.isLocked())
        return;

    if (running && ! ring.empty())
    {
        const double rate = deviceSampleRate.load();
        renderBlock (outputChannelData, numOutputChannels, numSamples, rate > 0.0 ? rate : sourceSampleRate);
    }
}

// Device thread, ringLock held: ring -> channel matrix -> equaliser -> resampling -> volume.
void AudioEngine::renderBlock (float* const* outputs, int numOutputs, int n, double deviceRate)
{
    if (numChannels < 1 || n < 1)
        return;

    const double ratio = sourceSampleRate / deviceRate;
    const bool resampling = std::abs (ratio - 1.0) > 1.0e-9;

    if (dspResetPending)
    {
        for (auto& r : resamplers)
            r->reset();
        for (auto& channelState : eqState)
            for (auto& section : channelState)
                section = { 0.0f, 0.0f };
        dspResetPending = false;
    }

    const int needed = resampling ? (int) std::ceil (n * ratio) + 8 : n;
    if (needed > scratchIn.getNumSamples())
        return;

    const int available = (int) juce::jlimit<juce::int64> (0, needed, writePosition - readPosition);
    const int index = (int) (readPosition % ringSize);
    const int first = std::min (available, ringSize - index);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* dest = scratchIn.getWritePointer (ch);
        const float* src = ring[(size_t) ch].data();
        std::copy_n (src + index, first, dest);
        std::copy_n (src, available - first, dest + first);
        std::fill (dest + available, dest + needed, 0.0f);
    }

    if (numChannels == 2)
    {
        const auto ll = (float) gainLL, lr = (float) gainLR, rl = (float) gainRL, rr = (float) gainRR;
        const float* left = scratchIn.getReadPointer (0);
        const float* right = scratchIn.getReadPointer (1);
        float* outLeft = scratchOut.getWritePointer (0);
        float* outRight = scratchOut.getWritePointer (1);

        if (ll == 1.0f && lr == 0.0f && rl == 0.0f && rr == 1.0f)
        {
            std::copy_n (left, needed, outLeft);
            std::copy_n (right, needed, outRight);
        }
        else
        {
            for (int i = 0; i < needed; ++i)
            {
                outLeft[i] = ll * left[i] + lr * right[i];
                outRight[i] = rl * left[i] + rr * right[i];
            }
        }
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (scratchIn.getReadPointer (ch), needed, scratchOut.getWritePointer (ch));
    }

    if (! eqFlat)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = scratchOut.getWritePointer (ch);
            for (size_t s = 0; s < eqSections.size(); ++s)
            {
                const auto& section = eqSections[s];
                if (section.bypass)
                    continue;

                const auto b0 = (float) section.b0, b1 = (float) section.b1, b2 = (float) section.b2;
                const auto a1 = (float) section.a1, a2 = (float) section.a2;
                auto& state = eqState[(size_t) ch][s];
                float z1 = state[0], z2 = state[1];
                for (int i = 0; i < needed; ++i)
                {
                    const float in = x[i];
                    const float y = b0 * in + z1;
                    z1 = b1 * in - a1 * y + z2;
                    z2 = b2 * in - a2 * y;
                    x[i] = y;
                }
                state = { z1, z2 };
            }
        }
    }

    const float g = gain.load();
    const int numResamplers = (int) resamplers.size();
    int consumed = available;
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
                const int used = resamplers[(size_t) i]->processAdding (ratio, src, out, n, needed, 0, g);
                if (lastResampled < 0)
                    consumed = std::min (available, used);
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

    readPosition += consumed;
}

} // namespace quenwick
