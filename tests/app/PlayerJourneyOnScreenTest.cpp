// One journey through the real program under Xvfb, driven by xdotool: a click into the waveform,
// a loop dragged over it, Space; the private sound server's monitor hears the loop and only the
// loop, and library.json still holds it after a restart.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/WindowState.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/XWindows.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/Screenshots.h"

#ifdef QUENWICK_APP_BINARY

namespace quenwick
{
namespace
{

using test::pumpMessagesFor;
using test::pumpMessagesUntil;

// Where the canvas lies in a 1180 x 760 main window: under the 24-pixel menu bar, the main
// component's 10-pixel margins and 260-pixel sidebar, the panel's 18-pixel margins and 32-pixel
// header, and over a two-row control bar and its 11-pixel gap.
constexpr int canvasLeft = 10 + 260 + 10 + 18;
constexpr int canvasWidth = 1180 - 20 - 260 - 10 - 36;
constexpr int canvasTop = 24 + 10 + 18 + 32;
constexpr int canvasBottom = 760 - 10 - 18 - 99 - 11;
constexpr double trackSeconds = 20.0;

int xForTime (double seconds)
{
    return canvasLeft + (int) std::lround (seconds / trackSeconds * canvasWidth);
}

// 330 Hz up to 5 s, 880 Hz from 5 s to 7 s, then 550 Hz: what is heard tells where playback is.
float regionTone (int, juce::int64 n)
{
    const auto t = (double) n / test::fixtureRate;
    const auto hz = t < 5.0 ? 330.0 : t < 7.0 ? 880.0 : 550.0;
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
}

// The program, started with an argument list, and its main window.
class Program
{
public:
    Program()
    {
        started = process.start (juce::StringArray { QUENWICK_APP_BINARY },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    ~Program()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::String waitForWindow()
    {
        pumpMessagesUntil ([&] { window = test::windowNamed ("QuenWick"); return window.isNotEmpty() || ! process.isRunning(); }, 20000);
        return window;
    }

    bool xdotool (juce::StringArray arguments)
    {
        arguments.insert (0, "xdotool");
        return test::runCommand (arguments, 10000).exitCode == 0;
    }

    bool moveTo (int x, int y)
    {
        return xdotool ({ "mousemove", "--window", window, juce::String (x), juce::String (y) });
    }

    // A quit request, as a session ending sends it; the program saves and ends with 0.
    int quit()
    {
        const auto pid = test::runCommand ({ "xdotool", "getwindowpid", window }, 5000).output.trim().getIntValue();
        if (pid <= 0 || ::kill ((pid_t) pid, SIGTERM) != 0)
            return -2;
        if (! process.waitForProcessToFinish (30000))
            return -1;
        output = process.readAllProcessOutput();
        return (int) process.getExitCode();
    }

    juce::Image screenshot()
    {
        const auto file = juce::File::createTempFile (".png");
        test::runCommand ({ "import", "-window", window, file.getFullPathName() }, 20000);
        auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        return image;
    }

    // Whether the canvas shows the track's waveform: the 0.5 tone's band around the middle
    // stands out from the canvas's ground above it, at a time outside any loop.
    bool showsWaveform()
    {
        const auto shot = screenshot();
        if (! shot.isValid())
            return false;
        const auto x = xForTime (12.0), middle = (canvasTop + canvasBottom) / 2;
        return test::colourDistance (shot.getPixelAt (x, middle - 25), shot.getPixelAt (x, canvasTop + 40)) > 40;
    }

    bool started = false;
    juce::ChildProcess process;
    juce::String window;
    juce::String output;
};

class PlayerJourneyOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    }

    juce::File root() const { return folder.child ("library"); }

    std::optional<Track> storedTrack() const
    {
        const auto document = test::documentOnDisk (root());
        if (! document.has_value() || document->tracks.empty())
            return std::nullopt;
        return document->tracks.front();
    }

    test::TempFolder folder;
    test::TempFolder runtime;
    test::ScopedEnv runtimeEnv { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8() };
    test::ScopedEnv rootEnv { "QUENWICK_LIBRARY_ROOT", folder.child ("library").getFullPathName().toRawUTF8() };
};

TEST_F (PlayerJourneyOnScreen, ALoopDraggedInTheWaveformIsHeardAndKeptAfterARestart)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    {
        auto store = test::openStore (root(), 0.0);
        const auto track = test::addTrack (*store, "Three Tones", trackSeconds, regionTone);
        store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = track.id; });
        store->save();
    }
    ASSERT_TRUE (writeWindowStateText (root().getChildFile ("window-state.txt"), "0 0 1180 760"));

    Program app;
    ASSERT_TRUE (app.started);
    ASSERT_TRUE (app.waitForWindow().isNotEmpty()) << app.process.readAllProcessOutput();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return app.showsWaveform(); }, 30000)) << "the track loads and its waveform is shown";

    // A click at 2 s, then a loop dragged from 5.4 s to 6.6 s, inside the 880 Hz part.
    const int y = (canvasTop + canvasBottom) / 2;
    ASSERT_TRUE (app.moveTo (xForTime (2.0), y));
    ASSERT_TRUE (app.xdotool ({ "click", "1" }));
    pumpMessagesFor (200);
    ASSERT_TRUE (app.moveTo (xForTime (5.4), y));
    ASSERT_TRUE (app.xdotool ({ "mousedown", "1" }));
    for (const auto t : { 5.6, 6.0, 6.4, 6.6 })
    {
        pumpMessagesFor (60);
        ASSERT_TRUE (app.moveTo (xForTime (t), y));
    }
    pumpMessagesFor (60);
    ASSERT_TRUE (app.xdotool ({ "mouseup", "1" }));

    // The loop reaches library.json after the save delay.
    ASSERT_TRUE (pumpMessagesUntil ([&] { const auto t = storedTrack(); return t.has_value() && t->loopA.has_value(); }, 10000));
    const auto stored = *storedTrack();
    EXPECT_NEAR (*stored.loopA, 5.4, 0.05);
    EXPECT_NEAR (*stored.loopB, 6.6, 0.05);
    EXPECT_TRUE (stored.loopEnabled);

    // Space plays from the loop's start; what the computer plays goes round the loop.
    test::MonitorCapture monitor (server);
    ASSERT_TRUE (monitor.start());
    ASSERT_TRUE (app.xdotool ({ "windowfocus", app.window }));
    ASSERT_TRUE (app.xdotool ({ "key", "space" }));
    // Three rounds of the loop heard, however late a busy machine hands them over.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return monitor.loudFrames() >= (int64_t) (3.5 * test::MonitorCapture::sampleRate); }, 30000));
    monitor.stop();
    ASSERT_TRUE (app.xdotool ({ "key", "space" }));

    const auto heard = monitor.takeAudio();
    const auto* left = heard.getReadPointer (0);
    const int chunk = 2205; // 50 ms
    int loud = 0, looped = 0, elsewhere = 0;
    for (int start = 0; start + chunk <= heard.getNumSamples(); start += chunk)
    {
        if (test::rmsOf (left, start, chunk) < 0.05f)
            continue;
        ++loud;
        const auto hz = test::zeroCrossingFrequency (left, start, chunk, test::MonitorCapture::sampleRate);
        looped += std::abs (hz - 880.0) < 15.0 ? 1 : 0;
        elsewhere += std::abs (hz - 550.0) < 15.0 || std::abs (hz - 330.0) < 15.0 ? 1 : 0;
    }
    // At least two rounds of the 1.2-second loop, and nothing from outside it.
    EXPECT_GE (loud, 50) << "loud chunks";
    EXPECT_GE (looped, loud * 9 / 10) << loud << " loud chunks";
    EXPECT_EQ (elsewhere, 0);

    EXPECT_EQ (app.quit(), 0) << app.output;
    ASSERT_TRUE (storedTrack().has_value());
    EXPECT_NEAR (*storedTrack()->loopA, *stored.loopA, 1e-9);

    // Started again, the program shows the loop where it was left.
    Program again;
    ASSERT_TRUE (again.waitForWindow().isNotEmpty());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return again.showsWaveform(); }, 30000)) << "the track is loaded again";
    const auto shot = again.screenshot();
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (test::saveScreenshot (shot, "journey-after-restart"));
    const auto band = shot.getPixelAt (xForTime (6.0), canvasBottom - 3);
    EXPECT_LE (test::colourDistance (band, juce::Colour (0xff2e3f8e)), 8) << test::argb (band);
    const auto outside = shot.getPixelAt (xForTime (12.0), canvasBottom - 3);
    EXPECT_GT (test::colourDistance (outside, juce::Colour (0xff2e3f8e)), 40) << test::argb (outside);

    EXPECT_EQ (again.quit(), 0) << again.output;
    ASSERT_TRUE (storedTrack().has_value());
    EXPECT_TRUE (storedTrack()->loopEnabled);
    EXPECT_NEAR (*storedTrack()->loopB, *stored.loopB, 1e-9);
}

} // namespace
} // namespace quenwick

#endif
