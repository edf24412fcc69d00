// The player column in the real main window under Xvfb, saved as screenshots in both themes:
// a loop with notes, markers and the playhead; zoomed in; a video; a running recording.

#include <gtest/gtest.h>

#include "app/X11Probe.h"
#include "audio/MediaTestSupport.h"
#include "model/ModelQueries.h"
#include "model/RecordBuilders.h"
#include "support/PulseServer.h"
#include "views/fixtures/PlayerWindow.h"
#include "views/player/RecordingBanner.h"

namespace quenwick
{
namespace
{

// Every region the window repaints, as its peer asks for it: in window coordinates.
class RepaintRecorder : public QuenwickLookAndFeel
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& clip) override
    {
        for (const auto& r : clip)
            regions.push_back (r - origin);
        return QuenwickLookAndFeel::createGraphicsContext (image, origin, clip);
    }

    // Waits until the window has repainted and a moment more has passed without another.
    std::vector<juce::Rectangle<int>> collect (int quietMs = 120)
    {
        test::pumpMessagesUntil ([&] { return ! regions.empty(); }, 500);
        for (size_t seen = regions.size();;)
        {
            test::pumpMessagesFor (quietMs);
            if (regions.size() == seen)
                break;
            seen = regions.size();
        }
        return std::exchange (regions, {});
    }

    std::vector<juce::Rectangle<int>> regions;
};

class PlayerColumnOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
    }

    // "Blues in G": 45 s of plucked notes with a loop, three notes and three markers.
    Track writeLibrary (const std::function<void (LibraryStore&)>& more = {})
    {
        auto store = test::openStore (player.root(), 0.0);
        auto track = test::addTrack (*store, "Blues in G", 45.0, test::pluckedMusic());
        store->updateTrack (track.id, [] (Track& t)
        {
            t.soloist = "Grant Green";
            t.instrument = "Guitar";
            t.year = 1961;
            t.loopA = 12.0;
            t.loopB = 18.0;
            t.loopEnabled = true;
            t.licks = { test::makeNote (1, "Pickup", 5.0, 9.5), test::makeNote (2, "Main riff", 12.0, 18.0),
                        test::makeNote (3, "Turnaround", 30.0, 36.0) };
            t.licks[0].colorLabel = 3;
            t.licks[1].colorLabel = 6;
            t.markers = { { test::idNumber (20), 1, 3.0 }, { test::idNumber (21), 2, 22.0 }, { test::idNumber (22), 3, 40.0 } };
        });
        if (more)
            more (*store);
        store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = track.id; });
        store->save();
        return track;
    }

    // Shoots the column in light, then dark, after the arrangement; each gets its own name.
    void shootBothThemes (const juce::String& name, const std::function<void()>& check = {})
    {
        for (const bool dark : { false, true })
        {
            player.model().setDarkMode (dark);
            const auto image = player.shootPanel();
            EXPECT_TRUE (test::saveScreenshot (image, "player-" + name + (dark ? "-dark" : "-light")));
            if (check)
                check();
        }
        player.model().setDarkMode (false);
    }

    test::PlayerWindow player;
};

TEST_F (PlayerColumnOnScreen, ALoopWithNotesMarkersAndThePlayheadThenZoomedIn)
{
    writeLibrary();
    player.open();
    ASSERT_TRUE (player.waitForWaveform());
    auto& model = player.model();
    model.seek (15.2);
    model.setPlayStart (13.0);

    shootBothThemes ("loop-notes-markers", [&]
    {
        EXPECT_TRUE (player.panel().getLoopChip().isVisible());
        EXPECT_EQ (player.panel().getTitle().text, "Blues in G");
    });

    // Zoomed to the loop, then close enough to see each sample.
    model.toggleZoomToLoop();
    shootBothThemes ("zoomed-to-loop");
    model.resetView();
    model.zoomBy (12000.0, 0.5);
    model.seek (model.viewStart() + model.visibleSpan() * 0.4);
    shootBothThemes ("zoomed-to-samples");

    // The EQ and keyboard in their places under the waveform.
    model.resetView();
    model.setEqPanelVisible (true);
    model.setKeyboardVisible (true);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! model.isHeatAnalysisPending(); }, 20000));
    shootBothThemes ("with-eq-and-keyboard");
    model.setEqPanelVisible (false);
    model.setKeyboardVisible (false);
}

// While the playhead moves, the window repaints the two columns it leaves and the two it enters
// when it has moved by a pixel, and the readout's position only when its text changes; the opaque
// canvas keeps the panel behind it out of it. What the screen shows afterwards is what a whole new
// paint shows.
TEST_F (PlayerColumnOnScreen, AMovingPlayheadRepaintsOnlyWhatItLeavesAndEnters)
{
    writeLibrary();
    player.open();
    ASSERT_TRUE (player.waitForWaveform());
    auto& model = player.model();
    auto& window = *player.window;
    auto& canvas = player.panel().getCanvas();
    auto& readout = player.panel().getTimeReadout();
    EXPECT_TRUE (canvas.isOpaque());
    EXPECT_TRUE (readout.isOpaque());

    RepaintRecorder recorder;
    window.setLookAndFeel (&recorder);
    model.seek (20.0);
    model.setPlayStart (20.3);
    recorder.collect (300);

    const auto canvasArea = window.getLocalArea (&canvas, canvas.getLocalBounds());
    const auto readoutArea = window.getLocalArea (&readout, readout.getLocalBounds());
    // The playhead's columns, and the play-start mark's (9 at most) when it shows or hides.
    const auto columns = 2 + 2 + 9 + 9;
    const auto column = [&] (const juce::Rectangle<int>& r) { return canvasArea.contains (r) && r.getWidth() <= columns; };
    const auto positionText = readoutArea.withWidth (readoutArea.getWidth() / 2 + 1);

    // About half a pixel a step at this width, across the play-start mark.
    const auto step = 0.5 * model.visibleSpan() / canvas.getWidth();
    int canvasRepaints = 0, readoutRepaints = 0;
    for (int i = 1; i <= 40; ++i)
    {
        SCOPED_TRACE (i);
        const auto before = formatTimeTenths (model.getPlayhead());
        model.setPlayheadAndNotify (20.0 + i * step);
        const auto regions = recorder.collect();

        int area = 0;
        bool readoutPainted = false;
        for (const auto& r : regions)
        {
            readoutPainted = readoutPainted || r.intersects (readoutArea);
            area += r.intersects (canvasArea) ? r.getWidth() * r.getHeight() : 0;
            EXPECT_TRUE (column (r) || positionText.contains (r)) << r.toString() << " of the canvas at " << canvasArea.toString();
        }
        EXPECT_LE (area, columns * canvasArea.getHeight());
        EXPECT_EQ (readoutPainted, formatTimeTenths (model.getPlayhead()) != before);
        canvasRepaints += area > 0 ? 1 : 0;
        readoutRepaints += readoutPainted ? 1 : 0;
    }
    // Half a pixel a step: the playhead's pixel changes every other step.
    EXPECT_GE (canvasRepaints, 15) << "the playhead moved on screen";
    EXPECT_LE (canvasRepaints, 24) << "the playhead repainted while it stayed on its pixel";
    EXPECT_GE (readoutRepaints, 2);

    test::X11Probe probe;
    ASSERT_TRUE (probe.isOpen());
    const auto shown = probe.capture (canvas.getScreenBounds());
    const auto painted = canvas.createComponentSnapshot (canvas.getLocalBounds());
    ASSERT_EQ (shown.getBounds(), painted.getBounds());
    int differing = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            differing += test::colourDistance (shown.getPixelAt (x, y), painted.getPixelAt (x, y)) > 3 ? 1 : 0;
    EXPECT_EQ (differing, 0) << "pixels on screen that a whole paint draws otherwise";

    window.setLookAndFeel (nullptr);
    recorder.collect();
}

TEST_F (PlayerColumnOnScreen, AVideoTrackWithItsOverlay)
{
    writeLibrary ([] (LibraryStore& store)
    {
        const auto clip = test::addTrack (store, "Live at the Club", 6.0, test::pluckedMusic());
        const auto video = store.getRoot().getChildFile ("Media/Live at the Club.mp4");
        const auto made = test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc=size=320x180:rate=25:duration=6", "-c:v", "libx264", "-preset", "veryfast",
                                              "-pix_fmt", "yuv420p", video.getFullPathName() }, 120000);
        EXPECT_EQ (made.exitCode, 0) << made.output;
        store.updateTrack (clip.id, [] (Track& t) { t.videoFileName = "Live at the Club.mp4"; });
        store.updateDocument ([] (LibraryDocument& d) { d.videoVisible = true; });
    });
    player.open();
    auto& model = player.model();
    const auto clipId = test::storedDocument (model).tracks[1].id;
    model.selectTrack (clipId, false);
    ASSERT_TRUE (player.waitForWaveform());

    auto& overlay = player.panel().getVideoOverlay();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return overlay.isLoaded(); }, 10000));
    model.seek (2.0);
    EXPECT_TRUE (overlay.isShowing());
    EXPECT_DOUBLE_EQ (overlay.getAspect(), 16.0 / 9.0);

    shootBothThemes ("video", [&]
    {
        const auto canvas = player.panel().getCanvas().getBounds();
        EXPECT_EQ (overlay.getRight(), canvas.getWidth());
        EXPECT_EQ (overlay.getBottom(), canvas.getHeight());
    });

    // Moved to the top-left by its title bar, it stays there for the next start.
    overlay.setTopLeftPosition (0, 0);
    overlay.storeFrame();
    EXPECT_EQ (model.getVideoFrame().x, 0.0);
    shootBothThemes ("video-top-left");
}

TEST_F (PlayerColumnOnScreen, ARunningRecordingWithItsBanner)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    test::ScopedEnv tmp ("TMPDIR", player.folder.child ("tmp").getFullPathName().toRawUTF8());
    ASSERT_TRUE (player.folder.child ("tmp").createDirectory());

    writeLibrary();
    player.open();
    ASSERT_TRUE (player.waitForWaveform());
    auto& model = player.model();

    ASSERT_EQ (model.startRecording(), juce::String());
    test::pumpMessagesFor (200);
    auto& banner = player.panel().getRecordingBanner();
    EXPECT_TRUE (banner.isShowing());
    shootBothThemes ("recording-waiting");

    const auto tone = player.folder.child ("music.wav");
    ASSERT_TRUE (test::writeAudioFixture (tone, { 44100.0, 2, 44100 * 3, 16, test::pluckedMusic (44100.0) }));
    ASSERT_EQ (test::runCommand ({ "paplay", "--server=" + server.serverString(), tone.getFullPathName() }, 20000).exitCode, 0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model.recordingSeconds() >= 2.0; }, 20000));
    shootBothThemes ("recording", [&] { EXPECT_TRUE (banner.statusText().startsWith ("Recording system audio")); });

    model.cancelRecording();
    test::pumpMessagesFor (100);
    EXPECT_FALSE (banner.isVisible());
    player.window.reset(); // before the sound server goes
}

} // namespace
} // namespace quenwick
