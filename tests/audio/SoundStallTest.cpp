#include <cstdlib>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
#include "audio/ThreadScheduling.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

constexpr const char* toneVariable = "QUENWICK_STALL_TONE";

// A process whose sound path stops for a while (a busy machine, a disk read, a debugger) loses
// at most that while: once it runs again it plays at once, whatever the output did when it ran
// dry. The child plays a steady tone through the private server, with the rights most users
// have (no realtime rank: the sound server's client thread then learns of the under-run before
// the output writes again); the monitor records as parecord does, so that it does not hold the
// sink's pace short. A path that starts its stream again after an under-run waits for the sink's
// next wake-up then, near two seconds.
TEST (SoundStall, AStopCostsNoMoreSilenceThanItsLength)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder temp;
    const auto tone = temp.child ("tone.wav");
    ASSERT_TRUE (writeSteadyTone (tone, 60.0));

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ChildProgram child ({ { self.toStdString(), "--gtest_filter=SoundStallChild.PlaysTheToneItIsGiven" }, {},
                          { { toneVariable, tone.getFullPathName().toStdString() } } });
    ASSERT_TRUE (child.started());

    // Each stop outlasts what the output holds, so each under-runs; whether a path that starts
    // its stream anew learns of it before it writes again is up to the scheduler (most times,
    // not all), so the process is stopped a few times.
    for (int stop = 0; stop < 4; ++stop)
    {
        GapMonitor monitor (server, MonitorCapture::Fragments::serverDefault);
        ASSERT_TRUE (monitor.start());
        // The monitor hands over its sound in fragments of up to two seconds: it listens long
        // enough past them to hear the sound come back.
        const auto heard = listenThroughStall (monitor, child.processId(), 0.25, 5.0);
        ASSERT_TRUE (heard.heard) << "the tone did not play through, or did not come back: " << monitor.describe() << "\n"
                                  << child.output();
        std::printf ("stopped %.0f ms, then %.0f ms of silence (longest %.0f ms)\n", heard.stoppedMs, heard.silenceMs, heard.longestMs);
        // What the output held when the process stopped plays on, so the silence is shorter than
        // the stop; the margin is for the wake-up after it.
        EXPECT_LE (heard.silenceMs, heard.stoppedMs + 100.0) << "stop " << stop + 1 << ": " << monitor.describe();
    }
}

// Started by the test above as a process of its own: plays the tone it is given until ended.
TEST (SoundStallChild, PlaysTheToneItIsGiven)
{
    const auto* path = std::getenv (toneVariable);
    ASSERT_NE (path, nullptr);

    const ScopedOrdinaryUser user; // before any thread that makes sound starts
    juce::SharedResourcePointer<AudioOutput> output;
    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (juce::File (path), 0.0));
    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    pumpMessagesUntil ([&] { return ! engine.isPlaying(); }, 120000);
}

} // namespace
} // namespace quenwick::test
