#include <cstdlib>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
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
// dry. The child plays a steady tone through the private server; the monitor hears it.
TEST (SoundStall, AStopCostsNoMoreSilenceThanItsLength)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder temp;
    const auto tone = temp.child ("tone.wav");
    ASSERT_TRUE (writeSteadyTone (tone, 60.0));

    GapMonitor monitor (server);
    ASSERT_TRUE (monitor.start());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ChildProgram child ({ { self.toStdString(), "--gtest_filter=SoundStallChild.PlaysTheToneItIsGiven" }, {},
                          { { toneVariable, tone.getFullPathName().toStdString() } } });
    ASSERT_TRUE (child.started());

    const auto heard = listenThroughStall (monitor, child.processId(), 0.25);
    ASSERT_TRUE (heard.heard) << "the tone did not play through, or did not come back: " << monitor.describe() << "\n"
                              << child.output();
    std::printf ("stopped %.0f ms, then %.0f ms of silence (longest %.0f ms)\n", heard.stoppedMs, heard.silenceMs, heard.longestMs);
    // What the output held when the process stopped plays on, so the silence is shorter than
    // the stop; the margin is for the wake-up after it.
    EXPECT_LE (heard.silenceMs, heard.stoppedMs + 100.0) << monitor.describe();
}

// Started by the test above as a process of its own: plays the tone it is given until ended.
TEST (SoundStallChild, PlaysTheToneItIsGiven)
{
    const auto* path = std::getenv (toneVariable);
    ASSERT_NE (path, nullptr);

    juce::SharedResourcePointer<AudioOutput> output;
    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (juce::File (path), 0.0));
    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    pumpMessagesUntil ([&] { return ! engine.isPlaying(); }, 120000);
}

} // namespace
} // namespace quenwick::test
