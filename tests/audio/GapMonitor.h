#pragma once

#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

#include "audio/AudioEngine.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"

namespace quenwick::test
{

// Listens to the null sink's monitor of a private server while something plays a steady tone,
// and notes every stretch of near silence after the tone has begun: what a listener hears as a
// dropout. Analyses as it records, so that minutes of sound need no memory.
class GapMonitor
{
public:
    struct Gap
    {
        juce::int64 startFrame = 0; // from the first loud frame
        int frames = 0;
    };

    explicit GapMonitor (const PulseServer& server)
        : capture (server, [this] (const float* interleaved, int frames) { analyse (interleaved, frames); }) {}

    bool start() { return capture.start(); }

    // Ends the recording; a quiet stretch still running counts as a gap.
    void stop()
    {
        capture.stop();
        closeQuietRun();
    }

    bool heardTone() const { return toneStarted; }
    juce::int64 framesSinceTone() const { return sinceTone; }
    const std::vector<Gap>& gaps() const { return found; }

    juce::String describe() const
    {
        juce::String text;
        text << juce::String ((double) sinceTone / MonitorCapture::sampleRate, 1) << " s heard, " << (int) found.size() << " gaps";
        for (size_t i = 0; i < found.size() && i < 20; ++i)
            text << (i == 0 ? ": " : ", ") << juce::String (found[i].frames / 44.1, 1) << " ms at "
                 << juce::String ((double) found[i].startFrame / MonitorCapture::sampleRate, 2) << " s";
        return text;
    }

    static constexpr float loud = 0.1f, quiet = 1.0e-3f;
    static constexpr int shortestGap = 44; // 1 ms

private:
    void analyse (const float* interleaved, int frames)
    {
        for (int i = 0; i < 2 * frames; i += 2)
        {
            const float level = std::max (std::abs (interleaved[i]), std::abs (interleaved[i + 1]));
            if (! toneStarted)
            {
                if (level < loud)
                    continue;
                toneStarted = true;
            }

            if (level < quiet)
            {
                if (quietRun++ == 0)
                    quietStart = sinceTone;
            }
            else
            {
                closeQuietRun();
            }
            ++sinceTone;
        }
    }

    void closeQuietRun()
    {
        if (quietRun >= shortestGap)
            found.push_back ({ quietStart, quietRun });
        quietRun = 0;
    }

    bool toneStarted = false;
    juce::int64 sinceTone = 0, quietStart = 0;
    int quietRun = 0;
    std::vector<Gap> found;
    MonitorCapture capture; // last: its thread ends before the rest goes
};

// A mono 440 Hz tone at half scale, a few seconds longer than asked, for the engine to play.
inline bool writeSteadyTone (const juce::File& target, double seconds)
{
    FixtureAudio audio;
    audio.channels = 1;
    audio.frames = (juce::int64) ((seconds + 3.0) * audio.sampleRate);
    audio.sample = sineWave (440.0, audio.sampleRate, 0.5f);
    return writeAudioFixture (target, audio);
}

struct Listened
{
    bool played = false;      // the engine played the whole time and the tone was heard
    int underruns = 0;        // device blocks the engine could not fill (AudioEngine::deviceUnderruns)
};

// Plays the tone through the shared output (already open on the server) for the given time,
// on the calling message thread, while the monitor listens.
inline Listened playAndListen (const juce::File& tone, double seconds, GapMonitor& monitor)
{
    if (! monitor.start())
        return {};

    AudioEngine engine;
    if (! engine.loadFile (tone, 0.0))
        return {};
    engine.play();
    const bool played = engine.isPlaying()
                     && pumpMessagesUntil ([&] { return engine.getPosition() >= seconds || ! engine.isPlaying(); },
                                           (int) (seconds * 1000.0) + 60000);
    monitor.stop();
    engine.pause();
    return { played && monitor.heardTone(), engine.deviceUnderruns() };
}

} // namespace quenwick::test
