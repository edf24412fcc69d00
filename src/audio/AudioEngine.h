#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/StretchHandle.h"
#include "library/EqBands.h"

namespace quenwick
{

// Plays one audio file through the shared output: slower or faster without changing pitch,
// transposed without changing speed, looped, with channel matrix, equaliser and volume.
// A producer thread fills a ring at the file's rate; the device callback consumes it.
// Every public operation runs on the message thread, except getPosition (any thread).
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::ChangeListener
{
public:
    struct PositionMapEntry
    {
        juce::int64 ringPosition = 0;           // total-written ring frame where the block starts
        double sourceFrame = 0.0;               // source frame heard at that ring frame
        double sourceFramesPerOutputFrame = 1.0;
    };

    // One biquad, coefficients already divided by a0.
    struct EqSection
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        bool bypass = true;
    };

    static constexpr int numEqSections = 5;
    // Output frames of one stretched block: small enough that one producer step of the finer
    // stretcher stays within a few milliseconds.
    static constexpr int stretchBlockFrames = 512;

    explicit AudioEngine (StretchEngine stretchEngine = StretchEngine::finer);
    ~AudioEngine() override;

    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

    // Opens the file paused at startSeconds. On failure the engine is left empty.
    bool loadFile (const juce::File& file, double startSeconds);

    void play();
    void pause();
    void togglePlayPause();
    void seek (double seconds);
    double getPosition() const;

    void setSpeed (double factor);       // 0.25 .. 2
    void setPitchCents (double cents);   // -2400 .. 2400
    void setLoop (std::optional<double> a, std::optional<double> b, bool enabled);
    bool hasValidLoop() const;

    bool isLoaded() const;
    bool isPlaying() const { return playing; }
    double getDurationSeconds() const { return durationSeconds; }
    int sourceChannels() const;          // 0 while nothing is loaded
    double getSpeed() const;
    double getPitchCents() const;

    // Settings only the device callback uses.
    void setVolume (double volume);      // 0 .. 1
    void setMonoSum (bool shouldSum);
    void setChannelBlend (double blend); // -1 (left on both) .. 1 (right on both)
    void updateChannelMatrix();
    void setEqBands (const std::vector<EqBand>& bands);

    // Message thread: once the end of the source has been heard.
    std::function<void()> onPlaybackFinished;
    // Message thread: after the engine restarted itself on a changed output device.
    std::function<void()> onDeviceChanged;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // One step of the producer: reads, copies or stretches one block and appends it to the
    // ring. Returns whether the producer may go on. The producer thread calls it; it is public
    // so that a benchmark can drive it without a device.
    bool produceBlock();

private:
    class ProducerThread;
    struct PlaybackFinishedMessage;
    friend struct AudioEngineTestAccess;

    // Where a stretch of the stretcher's input stream came from in the source: a new entry
    // at every priming and loop wrap, so output that lags the reading can be mapped back.
    struct StreamSegment
    {
        juce::int64 streamFrame = 0;
        juce::int64 sourceFrame = 0;
    };

    static constexpr int copyBlockFrames = 4096;
    static constexpr int maxStretchInputFrames = 2 * stretchBlockFrames + 64;
    static constexpr int readBufferFrames = copyBlockFrames + 64;
    static constexpr int scratchFrames = 32768 + 64;
    static constexpr int maxMapEntries = 512, keptMapEntries = 384;
    static constexpr int maxSegments = 64;

    void stopProducer();
    void startProducer();
    void unload();
    void fillAhead (double seconds);
    void primeStretcher();
    void checkEndOfPlayback();
    void handlePlaybackFinished (juce::int64 postedGeneration);
    void applySpeedAndPitch();
    bool isBypassed() const;
    bool loopWraps() const;
    bool readSource (juce::int64 start, int frames, int destOffset);
    void appendBlock (juce::int64 rememberedGeneration, int firstFrame, int frames, juce::int64 copyStartFrame,
                      double rate, bool exhausted, bool& mayGoOn);
    void mapHeardFrames (juce::int64 ringStart, int frames, double rate);
    void addSegment (juce::int64 streamFrame, juce::int64 sourceFrame);
    void prepareDsp();
    void renderBlock (float* const* outputs, int numOutputs, int numFrames, double deviceRate);
    double positionLocked() const;

    const StretchEngine stretchEngine;

    // Source, replaced under producerMutex.
    std::unique_ptr<juce::AudioFormatReader> reader;
    double sourceSampleRate = 44100.0;
    juce::int64 lengthInSamples = 0;
    double durationSeconds = 0.0;
    int numChannels = 0;
    StretchHandle* stretch = nullptr;

    // Settings. speed, pitch and loop are written under producerMutex because the producer
    // reads them during a turn.
    double speed = 1.0;
    double pitchCents = 0.0;
    std::atomic<float> gain { 1.0f };
    bool monoSum = false;
    double channelBlend = 0.0;
    std::optional<double> loopA, loopB;
    bool loopActive = false;
    bool playing = false; // message thread only

    // Producer state, under producerMutex (recursive: loading pushes the pitch while holding it).
    juce::CriticalSection producerMutex;
    std::unique_ptr<ProducerThread> producerThread;
    juce::int64 sourcePosition = 0;
    bool sourceBroken = false;          // the reader failed: the source ends where it stopped
    double inputCarry = 0.0;
    bool lastBypassed = true;
    bool stretcherPrimed = false;
    int flushFramesLeft = 0;
    bool flushing = false;
    bool loopArmed = false;
    juce::AudioBuffer<float> readBuffer;
    juce::AudioBuffer<float> stretchOutput;
    int maxInputFrames = 0;
    int leadInLeft = 0;                 // stretcher output still to drop after priming
    juce::int64 streamRead = 0;         // frames handed to the stretcher since priming
    double streamHeard = 0.0;           // of those, frames already appended as output
    std::array<StreamSegment, maxSegments> segments {};
    int numSegments = 0;

    // Ring, under ringLock. ring, ringSize, writePosition and generation change only while
    // producerMutex is held too, so the producer may fill the ring past writePosition unlocked.
    mutable juce::SpinLock ringLock;
    std::vector<std::vector<float>> ring;
    int ringSize = 0;
    juce::int64 writePosition = 0;
    juce::int64 readPosition = 0;
    std::vector<PositionMapEntry> positionMap;
    juce::int64 generation = 0;
    bool running = false;
    juce::int64 endWritePosition = 0;
    bool sourceExhausted = false;
    double stoppedPosition = 0.0;

    // Rendering state of the device callback, under ringLock (the atomic excepted).
    double gainLL = 1.0, gainLR = 0.0, gainRL = 0.0, gainRR = 1.0;
    std::array<EqSection, numEqSections> eqSections {};
    bool eqFlat = true;
    std::vector<std::array<std::array<float, 2>, numEqSections>> eqState;
    std::vector<std::unique_ptr<juce::LagrangeInterpolator>> resamplers;
    bool dspResetPending = true;
    juce::AudioBuffer<float> scratchIn, scratchOut;
    std::atomic<double> deviceSampleRate { 0.0 };
    bool callbackAdded = false; // message thread only

    // Lets a posted end-of-playback message find out whether the engine still exists.
    std::shared_ptr<std::atomic<AudioEngine*>> aliveToken;
};

} // namespace quenwick
