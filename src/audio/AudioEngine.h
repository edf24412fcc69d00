#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/AudioOutput.h"
#include "audio/StretchHandle.h"
#include "base/WorkPool.h"
#include "library/EqBands.h"

namespace quenwick
{

// The latest of a value that one side publishes and the other picks up, neither ever waiting:
// three slots, one being written, one being read and one handed over. Publishers must not
// publish at the same time; the one reader always sees a whole value.
template <typename Value>
class HandOver
{
public:
    void publish (const Value& value)
    {
        slots[(size_t) back] = value;
        back = middle.exchange (back | fresh, std::memory_order_acq_rel) & indexMask;
    }

    const Value& latest()
    {
        if ((middle.load (std::memory_order_relaxed) & fresh) != 0)
            front = middle.exchange (front, std::memory_order_acq_rel) & indexMask;
        return slots[(size_t) front];
    }

private:
    static constexpr int fresh = 4, indexMask = 3;
    std::array<Value, 3> slots {};
    int back = 0, front = 2;
    std::atomic<int> middle { 1 };
};

// Plays one audio file through the shared output: slower or faster without changing pitch,
// transposed without changing speed, looped, with channel matrix, equaliser and volume.
// A producer thread fills a ring at the file's rate; the device callback consumes it without
// ever taking a lock or waiting. Every public operation runs on the message thread, except
// getPosition (any thread).
class AudioEngine : public juce::AudioIODeviceCallback,
                    private juce::ChangeListener
{
public:
    struct PositionMapEntry
    {
        juce::int64 ringPosition = 0;           // ring frame where the block starts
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

    using Reader = std::unique_ptr<juce::AudioFormatReader>;

    // Opens the file paused at startSeconds. On failure the engine is left empty.
    bool loadFile (const juce::File& file, double startSeconds);
    // The same with a reader already open: none, or one without sound, leaves the engine empty.
    bool loadReader (Reader newReader, double startSeconds);

    // Opens the file's reader on the engine's opener thread, as a file may take a second to
    // open, and hands it (null when no format reads the file) to `opened` on the message
    // thread. Only the latest request is answered: an earlier one not yet begun is not opened,
    // one being opened is dropped, or serves the latest when that asks for the same file.
    void openInBackground (const juce::File& file, std::function<void (Reader)> opened);
    // No request made before is answered.
    void cancelOpening();

    void play();
    void pause();
    void togglePlayPause();
    void seek (double seconds);
    double getPosition() const;

    // While playing, what was produced stays audible for 60 ms (longer only while the new
    // setting is still being prepared), then the new setting follows without a gap.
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

    // Under-runs: device blocks that found fewer frames ready than they needed while playing,
    // because the producer fell behind (the end of the source is none). Any thread may read it.
    int deviceUnderruns() const { return underruns.load(); }

    // One step of the producer: reads, copies or stretches one block and appends it to the
    // ring. Returns whether the producer may go on. The producer thread calls it; it is public
    // so that a benchmark can drive it without a device.
    bool produceBlock();

private:
    class ProducerThread;
    struct PlaybackFinishedMessage;
    struct ReaderOpenedMessage;
    friend struct AudioEngineTestAccess;

    // Where a stretch of the stretcher's input stream came from in the source: a new entry
    // at every priming and loop wrap, so output that lags the reading can be mapped back.
    struct StreamSegment
    {
        juce::int64 streamFrame = 0;
        juce::int64 sourceFrame = 0;
    };

    // What the device callback may read of the ring: frames before `end`, in play order, which
    // skips from jumpFrom to jumpTo (a change of speed or pitch spliced in) when jumpFrom >= 0.
    struct RingView
    {
        juce::int64 end = 0;
        juce::int64 jumpFrom = -1, jumpTo = -1;
        bool sourceEnds = false;        // the source is used up: nothing follows `end`
    };

    // The callback's settings: channel matrix and equaliser sections.
    struct RenderSettings
    {
        std::array<float, 4> matrix { 1.0f, 0.0f, 0.0f, 1.0f };
        std::array<EqSection, numEqSections> eq {};
        bool eqFlat = true;
    };

    static constexpr int copyBlockFrames = 4096;
    static constexpr int maxStretchInputFrames = 2 * stretchBlockFrames + 64;
    static constexpr int readBufferFrames = copyBlockFrames + 64;
    static constexpr int scratchFrames = 32768 + 64;
    static constexpr int maxMapEntries = 512, keptMapEntries = 384;
    static constexpr int maxStagedEntries = 1024;
    static constexpr int maxSegments = 64;

    // One stretch of produced audio: a source position read on from, at the speed and pitch it
    // began with, copied or run through its own stretcher. A change while playing starts the
    // other lane, which is staged until it can be spliced in while this one goes on.
    struct Lane
    {
        StretchHandle* stretch = nullptr;
        double speed = 1.0, pitchCents = 0.0;
        juce::int64 sourcePosition = 0;
        bool sourceBroken = false;      // the reader failed: the source ends where it stopped
        double inputCarry = 0.0;
        bool primed = false;
        int flushFramesLeft = 0;
        bool flushing = false;
        int leadInLeft = 0;             // stretcher output still to drop after priming
        juce::int64 streamRead = 0;     // frames handed to the stretcher since priming
        double streamHeard = 0.0;       // of those, frames already appended as output
        std::array<StreamSegment, maxSegments> segments {};
        int numSegments = 0;

        bool bypassed() const { return speed == 1.0 && pitchCents == 0.0; }
    };

    void openWanted (juce::int64 request, const juce::File& file);
    void readerOpened (juce::int64 request, Reader opened);
    void stopProducer();
    void startProducer();
    void wakeProducer();
    void stopRendering();
    void unload();
    void fillAhead (double seconds);
    bool produceStep (bool liveFirst);
    bool produceLaneBlock (Lane& lane, bool staged);
    void primeStretcher (Lane& lane);
    void restartLane (Lane& lane, double fromSourceFrame);
    void checkEndOfPlayback();
    void handlePlaybackFinished (juce::int64 postedGeneration);
    void applySpeedAndPitch();
    bool loopWraps() const;
    bool readSource (juce::int64 start, int frames, int destOffset);
    void appendBlock (Lane& lane, bool staged, juce::int64 rememberedGeneration, int firstFrame, int frames,
                      juce::int64 copyStartFrame, double rate, bool exhausted, bool& mayGoOn);
    void mapHeardFrames (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames, double rate);
    void mapBlock (Lane& lane, std::vector<PositionMapEntry>& map, juce::int64 ringStart, int frames,
                   juce::int64 copyStartFrame, double rate);
    void copyIntoRing (const juce::AudioBuffer<float>& source, int sourceOffset, juce::int64 ringPosition, int frames);
    static void addSegment (Lane& lane, juce::int64 streamFrame, juce::int64 sourceFrame);
    void startStaging();
    void commitStaged();
    bool jumpPendingLocked() const;
    juce::int64 bufferedLocked() const;
    double sourceFrameAtLocked (juce::int64 ringPosition) const;
    double sourcePathLocked (juce::int64 from, juce::int64 to) const;
    void publishViewLocked();
    void prepareDsp();
    void renderBlock (float* const* outputs, int numOutputs, int numFrames, double deviceRate);
    // renderBlock's steps, in the order it takes them; the callback's, so none allocates or waits.
    void resetDsp();
    void takeOnSplice (const RingView& ringView);
    int takeFromRing (const RingView& ringView, int needed);
    void applyChannelMatrix (const std::array<float, 4>& matrix, int fresh);
    void applyEqualiser (const RenderSettings& current, int fresh);
    int writeOutputs (float* const* outputs, int numOutputs, int numFrames, double ratio, bool resampling,
                      int needed, int filled);
    void keepUntaken (int filled, int used);
    void advanceReadPosition (int used);
    int fetchFrames (const RingView& view, int count, int destOffset);
    juce::int64 advancePlayOrder (juce::int64 position, int frames) const;
    double positionLocked() const;
    double mappedPositionLocked (juce::int64 ringPosition) const;
    Lane& live() { return lanes[(size_t) liveLane]; }
    Lane& next() { return lanes[(size_t) (1 - liveLane)]; }

    const StretchEngine stretchEngine;
    juce::SharedResourcePointer<AudioOutput> output;

    // Source, replaced under producerMutex while the callback is kept out.
    std::unique_ptr<juce::AudioFormatReader> reader;
    double sourceSampleRate = 44100.0;
    juce::int64 lengthInSamples = 0;
    double durationSeconds = 0.0;
    int numChannels = 0;

    // Settings asked for. speed, pitch and loop are written under producerMutex because the
    // producer reads them during a turn.
    double speed = 1.0;
    double pitchCents = 0.0;
    std::atomic<float> gain { 1.0f };
    bool monoSum = false;
    double channelBlend = 0.0;
    std::optional<double> loopA, loopB;
    bool loopActive = false;
    bool playing = false; // message thread only

    // Producer state, under producerMutex (recursive: play fills ahead while holding it).
    juce::CriticalSection producerMutex;
    std::unique_ptr<ProducerThread> producerThread;
    std::array<Lane, 2> lanes;
    int liveLane = 0;
    bool loopArmed = false;
    juce::AudioBuffer<float> readBuffer;
    juce::AudioBuffer<float> stretchOutput;
    int maxInputFrames = 0;
    bool changePending = false;         // speed or pitch changed while playing
    bool staging = false;               // the next lane is being made, in stagedAudio
    juce::int64 stagingGeneration = 0;
    juce::int64 spliceAt = 0;           // ring frame where the next lane should take over
    juce::AudioBuffer<float> stagedAudio;
    int stagedFrames = 0;
    bool stagedExhausted = false;
    std::vector<PositionMapEntry> stagedMap; // frames counted from the first staged one

    // Ring, under ringLock (message thread and producer). ring, ringSize and writePosition
    // change only while producerMutex is held too, so the producer fills the ring past
    // writePosition unlocked. The callback reads only what `view` hands it.
    mutable juce::SpinLock ringLock;
    std::vector<std::vector<float>> ring;
    int ringSize = 0;
    juce::int64 writePosition = 0;
    juce::int64 jumpFrom = -1, jumpTo = -1;
    std::vector<PositionMapEntry> positionMap;
    juce::int64 generation = 0;
    juce::int64 endWritePosition = 0;
    bool sourceExhausted = false;
    double stoppedPosition = 0.0;
    HandOver<RingView> view;

    // Shared with the callback without a lock. While `running` is false and `rendering` has
    // been seen false, the callback touches nothing of the engine and the message thread may.
    std::atomic<bool> running { false };
    std::atomic<bool> rendering { false };
    std::atomic<juce::int64> readPosition { 0 };   // consumed by the callback
    std::atomic<juce::int64> fetchPosition { 0 };  // read ahead into its filters
    std::atomic<int> lastFetchFrames { 0 };        // the most one callback reads ahead
    std::atomic<bool> dspResetPending { true };
    std::atomic<int> underruns { 0 };
    std::atomic<double> deviceSampleRate { 0.0 };
    HandOver<RenderSettings> settings;
    RenderSettings settingsToPublish;   // message thread

    // Rendering state, the callback's own.
    std::vector<std::array<std::array<double, 2>, numEqSections>> eqState;
    std::vector<std::unique_ptr<juce::WindowedSincInterpolator>> resamplers;
    juce::AudioBuffer<float> scratchIn, scratchOut;
    int carried = 0;                     // filtered frames at the front of scratchOut, not yet consumed
    juce::int64 callbackJumpFrom = -1, callbackJumpTo = -1, lastSeenJumpFrom = -1;
    bool callbackAdded = false; // message thread only

    // Lets a posted end-of-playback message find out whether the engine still exists.
    std::shared_ptr<std::atomic<AudioEngine*>> aliveToken;

    // Opening in the background. The message thread numbers the requests; the opener serves
    // the latest, the one asked for in `wanted`.
    std::mutex openMutex;
    juce::int64 wanted = 0, served = 0;    // under openMutex; written by the message thread
    juce::File wantedFile;                 // under openMutex
    std::function<void (Reader)> whenOpened; // message thread
    std::unique_ptr<WorkPool> opener;      // started by the first request
};

} // namespace quenwick
