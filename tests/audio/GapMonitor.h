#pragma once

#include <atomic>
#include <cmath>
#include <vector>

#include <signal.h>
#include <sys/types.h>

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

    explicit GapMonitor (const PulseServer& server, MonitorCapture::Fragments fragments = MonitorCapture::Fragments::short10ms)
        : capture (server, [this] (const float* interleaved, int frames) { analyse (interleaved, frames); }, fragments) {}

    bool start() { return capture.start(); }

    // Ends the recording; a quiet stretch still running counts as a gap.
    void stop()
    {
        capture.stop();
        closeQuietRun();
    }

    bool heardTone() const { return toneStarted; }
    juce::int64 framesSinceTone() const { return sinceTone.load(); }
    const std::vector<Gap>& gaps() const { return found; }

    juce::String describe() const
    {
        juce::String text;
        text << juce::String ((double) sinceTone.load() / MonitorCapture::sampleRate, 1) << " s heard, " << (int) found.size() << " gaps";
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
                    quietStart = sinceTone.load();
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

    std::atomic<bool> toneStarted { false };
    std::atomic<juce::int64> sinceTone { 0 };
    juce::int64 quietStart = 0;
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

// What the sink's monitor heard when a process that plays a steady tone was stopped
// (SIGSTOP) for a while and let go on (SIGCONT).
struct StallHeard
{
    bool heard = false;       // the tone before the stop and for a while after it
    double stoppedMs = 0.0;   // how long the process was stopped, as this process measured it
    double silenceMs = 0.0;   // quiet heard from the stop on
    double longestMs = 0.0;
};

// Waits until a second of the tone has been heard, stops the process for stallSeconds, and
// listens until stallSeconds + listenAfterSeconds more have passed in the sink: a path that
// under-runs and then waits two seconds before it plays again is heard whole. Only the quiet that begins
// after the last frame heard before the stop counts, so that nothing the stop did not cause
// (the start) is counted, and nothing it caused is missed however late this process is woken.
inline StallHeard listenThroughStall (GapMonitor& monitor, pid_t pid, double stallSeconds, double listenAfterSeconds = 3.0)
{
    StallHeard result;
    const auto rate = MonitorCapture::sampleRate;
    if (pid <= 0) // a signal to 0 or below would reach this process and others
        return result;
    if (! waitUntil ([&] { return monitor.framesSinceTone() >= (juce::int64) rate; }, 60000))
        return result;

    const auto mark = monitor.framesSinceTone();
    const auto before = juce::Time::getMillisecondCounterHiRes();
    ::kill (pid, SIGSTOP);
    juce::Thread::sleep ((int) (stallSeconds * 1000.0));
    ::kill (pid, SIGCONT);
    result.stoppedMs = juce::Time::getMillisecondCounterHiRes() - before;

    const auto until = mark + (juce::int64) ((result.stoppedMs / 1000.0 + listenAfterSeconds) * rate);
    result.heard = waitUntil ([&] { return monitor.framesSinceTone() >= until; }, 60000);
    monitor.stop();

    for (const auto& gap : monitor.gaps())
    {
        if (gap.startFrame < mark)
            continue;
        const double ms = 1000.0 * gap.frames / rate;
        result.silenceMs += ms;
        result.longestMs = std::max (result.longestMs, ms);
    }
    // The tone must be back at the end: a quiet run still going when the monitor stopped is a
    // gap that ends there.
    result.heard = result.heard && (monitor.gaps().empty() || monitor.gaps().back().startFrame + monitor.gaps().back().frames < monitor.framesSinceTone());
    return result;
}

} // namespace quenwick::test
