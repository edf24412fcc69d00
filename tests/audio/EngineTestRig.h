#pragma once

#include <functional>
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
        return e.writePosition - e.readPosition;
    }

    static juce::int64 generation (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.generation;
    }

    static juce::int64 readPosition (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.readPosition;
    }

    static bool running (const AudioEngine& e)
    {
        const juce::SpinLock::ScopedLockType sl (e.ringLock);
        return e.running;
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
        opened = getAudioOutput().ensureOpen();
        // The device's change messages from opening arrive now, not in the middle of a check.
        drainMessages();
    }

    ~EngineRig()
    {
        getAudioOutput().close();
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
        getAudioOutput().deviceManager.removeAudioCallback (&engine);
        engine.audioDeviceAboutToStart (nullptr);
        engine.seek (seconds); // restarts from a known state: the device may have consumed a little
        return engine.isPlaying();
    }

    // Waits until the producer has `frames` ready (or has nothing more), then renders them.
    static juce::AudioBuffer<float> render (AudioEngine& engine, int frames, int channels = 2, bool waitForProducer = true)
    {
        if (waitForProducer)
            waitUntil ([&] { return AudioEngineTestAccess::buffered (engine) >= frames
                                    || AudioEngineTestAccess::sourceExhausted (engine)
                                    || ! AudioEngineTestAccess::running (engine); }, 10000);

        // The callback gives up at once when the producer holds the ring lock (a silent block,
        // nothing consumed); a device would simply call again, and so does this.
        juce::AudioBuffer<float> out (channels, frames);
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const auto before = AudioEngineTestAccess::readPosition (engine);
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), channels, frames, {});
            if (AudioEngineTestAccess::readPosition (engine) != before
                || AudioEngineTestAccess::buffered (engine) <= 0
                || ! AudioEngineTestAccess::running (engine))
                break;
        }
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
    bool opened = false;
};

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
