#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick
{

// Reads the engine's ring state for checks that the public interface cannot show.
struct AudioEngineTestAccess
{
    static juce::int64 buffered (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.bufferedLocked();
    }

    static juce::int64 generation (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.generation;
    }

    static juce::SpinLock& ringLock (AudioEngine& e) { return e.ringLock; }
    static juce::CriticalSection& producerMutex (AudioEngine& e) { return e.producerMutex; }

    static bool running (const AudioEngine& e)
    {
        return e.running.load();
    }

    // No change of speed or pitch is waiting to be spliced in.
    static bool settled (AudioEngine& e)
    {
        const juce::ScopedLock pl (e.producerMutex);
        return ! e.changePending && ! e.staging;
    }

    static bool sourceExhausted (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.sourceExhausted;
    }

    static std::vector<AudioEngine::PositionMapEntry> positionMap (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.positionMap;
    }

    // The equaliser's state as a non-finite sample would leave it. Only while the test itself
    // drives the callback.
    static void poisonEqualiser (AudioEngine& e)
    {
        for (auto& channel : e.eqState)
            for (auto& section : channel)
                section = { std::nan (""), std::nan ("") };
    }

    // The playing stretcher fed one non-finite sample.
    static void poisonStretcher (AudioEngine& e)
    {
        const juce::ScopedLock pl (e.producerMutex);
        juce::AudioBuffer<float> in (e.numChannels, 256), out (e.numChannels, 256);
        in.clear();
        in.setSample (0, 128, std::nanf (""));
        stretchProcess (e.live().stretch, in.getArrayOfReadPointers(), 256, out.getArrayOfWritePointers(), 256);
    }
};

namespace test
{

// Lets every message posted so far be handled.
inline void drainMessages()
{
    bool done = false;
    juce::MessageManager::callAsync ([&done] { done = true; });
    pumpMessagesUntil ([&done] { return done; }, 10000);
}

// A private sound server, the shared output opened on it, and helpers that drive an engine's
// device callback directly once the engine is taken off the real device.
class EngineRig
{
public:
    EngineRig()
    {
        if (! server.isRunning())
            return;
        opened = output->ensureOpen();
        // The device's change messages from opening arrive now, not in the middle of a check.
        drainMessages();
    }

    ~EngineRig()
    {
        output->close();
    }

    bool ready() const { return server.isRunning() && opened; }
    juce::String problem() const { return server.isRunning() ? juce::String ("the output did not open") : server.error(); }

    // Starts playback at `seconds`, then takes the engine off the device so that only the test
    // consumes its ring. The callback is rendered at the file's own rate.
    static bool startDirect (AudioEngine& engine, double seconds)
    {
        engine.play();
        if (! engine.isPlaying())
            return false;
        juce::SharedResourcePointer<AudioOutput>()->removeCallback (&engine);
        engine.audioDeviceAboutToStart (nullptr);
        engine.seek (seconds); // restarts from a known state: the device may have consumed a little
        return engine.isPlaying();
    }

    // Waits until the producer has `frames` ready (or has nothing more), then renders them.
    static juce::AudioBuffer<float> render (AudioEngine& engine, int frames, int channels = 2, bool waitForProducer = true)
    {
        if (waitForProducer)
            waitUntil ([&] { return (AudioEngineTestAccess::settled (engine) && AudioEngineTestAccess::buffered (engine) >= frames)
                                    || AudioEngineTestAccess::sourceExhausted (engine)
                                    || ! AudioEngineTestAccess::running (engine); }, 10000);

        juce::AudioBuffer<float> out (channels, frames);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), channels, frames, {});
        return out;
    }

    // Renders `total` frames in device-sized blocks, appended into one buffer.
    static juce::AudioBuffer<float> renderBlocks (AudioEngine& engine, int total, int block = 512, int channels = 2)
    {
        juce::AudioBuffer<float> all (channels, total);
        for (int done = 0; done < total; done += block)
        {
            const int n = std::min (block, total - done);
            const auto part = render (engine, n, channels);
            for (int ch = 0; ch < channels; ++ch)
                all.copyFrom (ch, done, part, ch, 0, n);
        }
        return all;
    }

    PulseServer server;
    TempFolder temp;

private:
    juce::SharedResourcePointer<AudioOutput> output; // the shared output stays while the rig lives
    bool opened = false;
};

// Calls an engine's device callback from a thread of its own at the pace of a device (one
// block every block's worth of time, catching up when it fell behind), keeping what it writes.
class PacedDevice
{
public:
    PacedDevice (AudioEngine& e, double rate, int blockFrames, double seconds)
        : engine (e), sampleRate (rate), block (blockFrames), audio (2, (int) (seconds * rate))
    {
        audio.clear();
    }

    ~PacedDevice() { stop(); }

    void start()
    {
        keepGoing = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
    }

    // Waits (without the message loop) until the device has played up to the frame.
    void waitForFrame (juce::int64 frame) const
    {
        while (keepGoing.load() && framesPlayed.load() < frame)
            juce::Thread::sleep (1);
    }

    juce::int64 played() const { return framesPlayed.load(); }
    const juce::AudioBuffer<float>& output() const { return audio; }

private:
    void run()
    {
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        for (int pos = 0; keepGoing.load() && pos + block <= audio.getNumSamples(); pos += block)
        {
            const double dueMs = startMs + 1000.0 * pos / sampleRate;
            while (juce::Time::getMillisecondCounterHiRes() < dueMs)
                juce::Thread::sleep (1);

            float* out[] = { audio.getWritePointer (0, pos), audio.getWritePointer (1, pos) };
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, out, 2, block, {});
            framesPlayed = pos + block;
        }
        keepGoing = false;
    }

    AudioEngine& engine;
    const double sampleRate;
    const int block;
    juce::AudioBuffer<float> audio;
    std::thread thread;
    std::atomic<bool> keepGoing { false };
    std::atomic<juce::int64> framesPlayed { 0 };
};

// The sine at a known frequency that best fits a stretch of samples, and what is left over.
struct SineFit
{
    double amplitude = 0.0;
    double residualRms = 0.0;

    double residualDb() const { return 20.0 * std::log10 (residualRms / (amplitude / std::sqrt (2.0))); }
};

inline SineFit fitSine (const float* x, int start, int count, double frequency, double sampleRate)
{
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s; cc += c * c; sc += s * c; ys += x[i] * s; yc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;

    double error = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        const double e = x[i] - (a * std::sin (w) + b * std::cos (w));
        error += e * e;
    }
    return { std::sqrt (a * a + b * b), std::sqrt (error / count) };
}

// Frame n of channel 0 holds n / 2^20, of channel 1 its negative: exact in a float WAV and
// readable back as a frame number.
inline float rampValue (juce::int64 n) { return (float) n / 1048576.0f; }
inline juce::int64 rampFrame (float v) { return (juce::int64) std::llround ((double) v * 1048576.0); }

inline juce::File writeRampWav (const juce::File& target, juce::int64 frames)
{
    return writeFloatWav (target, 2, frames, [] (int ch, juce::int64 n) { return ch == 0 ? rampValue (n) : -rampValue (n); });
}

} // namespace test
} // namespace quenwick
