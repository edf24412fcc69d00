// The player column over a real model: where each part goes, what the header readouts say,
// when the video shows, and the banner of a real recording through the private sound server.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/MediaTestSupport.h"
#include "model/TestLibrary.h"
#include "model/TracksInOutRig.h"
#include "support/PulseServer.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/PlayerFixtures.h"
#include "views/fixtures/RepaintLog.h"
#include "views/player/RecordingBanner.h"
#include "views/player/WaveformPanel.h"

namespace quenwick
{
namespace
{

class WaveformPanelTest : public ::testing::Test
{
protected:
    PlayerModel& open (const std::function<void (Track&)>& edit = {})
    {
        auto& m = test::openTake (lib, edit);
        panel = std::make_unique<WaveformPanel> (m);
        return m;
    }

    test::ScopedTheme theme { false };
    test::TestLibrary lib;
    std::unique_ptr<WaveformPanel> panel;
};

TEST_F (WaveformPanelTest, TheColumnReadsHeaderCanvasEqKeyboardControlBar)
{
    auto& m = open();

    struct Case
    {
        int width;
        bool eq, keyboard;
        int barHeight;
    };
    // Bars of one, two and three rows by the inner width (1044 and 540 the steps).
    const Case cases[] = {
        { 1080, false, false, 46 },
        { 1079, false, false, 99 },
        { 660, false, false, 99 },
        { 660, true, false, 99 },
        { 660, false, true, 99 },
        { 660, true, true, 99 },
        { 575, true, true, 145 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.eq ? " eq" : "") + (c.keyboard ? " keyboard" : ""));
        m.setEqPanelVisible (c.eq);
        m.setKeyboardVisible (c.keyboard);
        panel->setSize (c.width, 740);
        panel->refresh();

        const auto inner = c.width - 36;
        EXPECT_EQ (panel->getControlBar().getBounds(), juce::Rectangle<int> (18, 722 - c.barHeight, inner, c.barHeight));

        auto bottom = 722 - c.barHeight - 11;
        if (c.keyboard)
        {
            EXPECT_EQ (panel->getKeyboard().getBounds(), juce::Rectangle<int> (18, bottom - 74, inner, 74));
            bottom -= 85;
        }
        if (c.eq)
        {
            EXPECT_EQ (panel->getEqPanel().getBounds(), juce::Rectangle<int> (18, bottom - 178, inner, 178));
            bottom -= 189;
        }
        EXPECT_EQ (panel->getCanvas().getBounds(), juce::Rectangle<int> (18, 50, inner, bottom - 50));
        EXPECT_EQ (panel->getEqPanel().isVisible(), c.eq);
        EXPECT_EQ (panel->getKeyboard().isVisible(), c.keyboard);
    }
    m.setKeyboardVisible (false);
}

TEST_F (WaveformPanelTest, TheLoopChipTakesItsSlotOnlyWhileShown)
{
    auto& m = open();
    panel->setSize (900, 740);
    panel->refresh();

    const auto& theme = panel->getThemeButton();
    auto& readout = panel->getTimeReadout();
    auto& chip = panel->getLoopChip();
    EXPECT_FALSE (chip.isVisible());
    EXPECT_EQ (readout.getBounds(), juce::Rectangle<int> (theme.getX() - 10 - 104, 22, 104, 13));

    // A selection being drawn shows the chip with the selection's times, before any loop exists.
    m.setSelectionPreview (2.0, 3.25);
    panel->refresh();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_EQ (chip.getBounds(), juce::Rectangle<int> (theme.getX() - 10 - 129, 19, 129, 19));
    EXPECT_EQ (readout.getRight(), chip.getX() - 10);
    EXPECT_EQ (chip.timesText(), juce::String (juce::CharPointer_UTF8 ("0:02.0 \xe2\x86\x92 0:03.2")));

    m.commitSelection (true);
    panel->refresh();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_TRUE (m.currentLoop().enabled);

    // Switched off, the chip stays with its times; cleared, it goes and the readout moves back.
    m.toggleLoop();
    panel->refresh();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_EQ (chip.timesText(), juce::String (juce::CharPointer_UTF8 ("0:02.0 \xe2\x86\x92 0:03.2")));
    m.clearLoop();
    panel->refresh();
    EXPECT_FALSE (chip.isVisible());
    EXPECT_EQ (readout.getRight(), theme.getX() - 10);

    // Only A: the chip shows, with the icon and no times.
    test::placeLoop (m, 1.0, m.currentLoop().b);
    panel->refresh();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_EQ (chip.timesText(), "");
    EXPECT_FALSE (test::inkBounds (test::renderComponent (chip)).isEmpty());
}

TEST_F (WaveformPanelTest, TheVideoShowsOnlyWhenNothingElseNeedsTheCanvas)
{
    auto& m = open ([] (Track& t) { t.videoFileName = "clip.mp4"; });
    // A real video: bytes that do not decode would have the overlay report a failure of its own,
    // at a moment the test does not choose, and hide itself after a case has been undone.
    const auto video = m.videoFileFor (*m.currentTrack());
    ASSERT_TRUE (test::writeVideoFixture (video, { 2.0, 80, 16, 25, "libx264", {}, false }));
    panel->setSize (900, 740);

    auto& overlay = panel->getVideoOverlay();
    EXPECT_EQ (overlay.getParentComponent(), &panel->getCanvas());

    struct Case
    {
        const char* what;
        std::function<void()> arrange, undo;
    };
    const Case cases[] = {
        { "video switched off", [&] { m.setVideoVisible (false); }, [&] { m.setVideoVisible (true); } },
        { "a prompt pending", [&] { PlayerModelTestAccess::notePrompt (m) = NotePrompt(); }, [&] { m.cancelNotePrompt(); } },
        { "the notes viewer open", [&] { PlayerModelTestAccess::notesViewerOpen (m) = true; }, [&] { PlayerModelTestAccess::notesViewerOpen (m) = false; } },
        { "the video failed", [&] { m.reportVideoFailure(); },
          [&] { m.selectTrack (*m.getCurrentTrackId(), false); ASSERT_TRUE (test::waitForTrackLoad (m)); } },
        { "its file gone", [&] { video.moveFileTo (video.withFileExtension ("gone")); },
          [&] { video.withFileExtension ("gone").moveFileTo (video); } },
    };

    m.setVideoVisible (true);
    panel->refresh();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getVideoPath(), video.getFullPathName());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        panel->refresh();
        EXPECT_FALSE (overlay.isVisible());
        c.undo();
        panel->refresh();
        EXPECT_TRUE (overlay.isVisible());
    }

    // The document's default frame: the bottom-right corner, a third of the canvas wide.
    const auto canvas = panel->getCanvas().getLocalBounds();
    EXPECT_EQ (overlay.getRight(), canvas.getRight());
    EXPECT_EQ (overlay.getBottom(), canvas.getBottom());
    EXPECT_EQ (overlay.getWidth(), juce::roundToInt (canvas.getWidth() * 0.34));
}

// The readout repaints only when the position's text changes, and then only where that text
// lies, never the track's length beside it; everything the change shows lies there.
TEST_F (WaveformPanelTest, TheReadoutRepaintsOnlyThePositionTextThatChanged)
{
    auto& m = open();
    TimeReadout readout (m);
    readout.setSize (104, 13);
    readout.setVisible (true);
    auto* log = new test::RepaintLog (readout);
    readout.setCachedComponentImage (log);

    const struct
    {
        double from, to;
        bool changes;
    } moves[] = {
        { 1.23, 1.27, false },
        { 0.0, 0.0999, false },
        { 1.23, 1.31, true },
        { 9.96, 10.01, true }, // "0:09.9" to "0:10.0"
        { 7.3, 2.1, true },
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (juce::String (move.from) + " to " + juce::String (move.to));
        m.setPlayheadAndNotify (move.from);
        const auto before = test::renderComponent (readout);
        log->take();

        m.setPlayheadAndNotify (move.to);
        const auto areas = log->take();
        EXPECT_EQ (! areas.empty(), move.changes);
        for (const auto& area : areas)
            EXPECT_LE (area.getRight(), readout.getWidth() / 2 + 1) << area.toString();

        const auto after = test::renderComponent (readout);
        juce::Point<int> outside;
        EXPECT_TRUE (test::changesLieWithin (before, after, areas, &outside)) << outside.toString();
        EXPECT_EQ (test::samePixels (before, after), ! move.changes);
        EXPECT_TRUE (log->take().empty());
    }
    readout.setCachedComponentImage (nullptr);
}

TEST_F (WaveformPanelTest, HeaderTextsAndTheThemeGlyph)
{
    auto& m = open ([] (Track& t)
    {
        t.soloist = "Wes";
        t.instrument = "Guitar";
        t.year = 1965;
    });
    panel->setSize (700, 740);
    EXPECT_EQ (panel->getTitle().text, "Take");
    EXPECT_EQ (panel->getSubtitle().text, juce::String (juce::CharPointer_UTF8 ("Wes \xc2\xb7 Guitar \xc2\xb7 1965")));

    // A title too long for the header is cut to the room left; the subtitle gets what remains.
    lib.libraryStore().updateTrack (*m.getCurrentTrackId(), [] (Track& t) { t.title = juce::String::repeatedString ("Very Long Title ", 20); });
    panel->refresh();
    EXPECT_EQ (panel->getTitle().getX(), 18);
    EXPECT_LE (panel->getTitle().getRight(), panel->getTimeReadout().getX());
    EXPECT_LE (panel->getSubtitle().getWidth(), 0);

    m.setDarkMode (true);
    panel->refresh();
    EXPECT_EQ (panel->getThemeButton().text, juce::String (juce::CharPointer_UTF8 ("\xe2\x98\xbc")));
    EXPECT_EQ (panel->getThemeButton().textAngleDegrees, 0.0f);
    m.setDarkMode (false);
}

//==============================================================================
TEST (WaveformPanelRecording, TheBannerFollowsARealRecordingAndItsButtonsEndIt)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    test::TracksInOutRig rig;
    test::ScopedTheme theme (false);
    const auto before = rig.addTrack ("Before", 3.0);
    rig.m().selectTrack (before.id, false);

    WaveformPanel panel (rig.m());
    panel.setSize (900, 740);
    auto& banner = panel.getRecordingBanner();
    EXPECT_FALSE (banner.isVisible());
    EXPECT_FALSE (banner.isTicking());

    // At 320 x 86 the two buttons sit side by side at y 52, centred as a group.
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (320, 86).withCentre (panel.getCanvas().getBounds().getCentre()));
    const auto group = banner.getStopButton().getBounds().getUnion (banner.getCancelButton().getBounds());
    EXPECT_EQ (banner.getStopButton().getY(), 52);
    EXPECT_EQ (banner.getCancelButton().getX(), banner.getStopButton().getRight() + 8);
    EXPECT_NEAR (group.getCentreX(), 160, 1);

    ASSERT_EQ (rig.m().startRecording(), juce::String());
    panel.refresh();
    EXPECT_TRUE (banner.isVisible());
    EXPECT_TRUE (banner.isTicking());
    EXPECT_EQ (banner.statusText(), juce::String (juce::CharPointer_UTF8 ("Waiting for audio\xe2\x80\xa6")));

    // What the computer plays arrives; the banner counts it and the canvas draws it live.
    const auto tone = rig.temp.child ("tone.wav");
    ASSERT_TRUE (test::writeAudioFixture (tone, { 44100.0, 2, 66150, 16, test::sineWave (440.0, 44100.0) }));
    ASSERT_EQ (test::runCommand ({ "paplay", "--server=" + server.serverString(), tone.getFullPathName() }, 20000).exitCode, 0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return rig.m().recordingSeconds() >= 1.0; }, 20000));
    EXPECT_TRUE (banner.statusText().startsWith ("Recording system audio  0:0"));
    const auto live = test::inkBounds (test::renderComponent (panel.getCanvas()));
    EXPECT_EQ (live.getRight(), panel.getCanvas().getWidth()); // the newest bar at the right edge
    EXPECT_GT (live.getHeight(), 50);
    // The banner stands above the live waveform, covering none of it.
    EXPECT_FALSE (banner.getBounds().intersects (panel.getCanvas().getBounds()))
        << banner.getBounds().toString() << " over " << panel.getCanvas().getBounds().toString();
    EXPECT_TRUE (panel.getLocalBounds().contains (banner.getBounds()));

    // Cancel ends it; the next refresh hides the banner and its timer stops.
    banner.getCancelButton().onClick();
    EXPECT_FALSE (rig.m().isRecording());
    panel.refresh();
    EXPECT_FALSE (banner.isVisible());
    EXPECT_FALSE (banner.isTicking());
}

} // namespace
} // namespace quenwick
