// The waveform canvas driven with the framework's mouse events over a real player model and a
// library of generated audio; what the model and library.json hold afterwards.

#include <gtest/gtest.h>

#include "model/TestLibrary.h"
#include "support/PlayerModelTestAccess.h"
#include "support/PulseServer.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerFixtures.h"
#include "views/fixtures/RepaintLog.h"
#include "views/waveform/WaveformCanvas.h"

namespace quenwick
{
namespace
{

using test::makeNote;
using Point = juce::Point<float>;

// A 10-second track on a 1000-pixel canvas: 100 pixels a second while the whole track shows.
class WaveformCanvasTest : public ::testing::Test
{
protected:
    PlayerModel& open (const std::function<void (Track&)>& edit = {})
    {
        auto& m = test::openTake (lib, edit);
        canvas = std::make_unique<WaveformCanvas> (m);
        canvas->setSize (1000, 300);
        pointer = std::make_unique<test::PointerDriver> (*canvas);
        return m;
    }

    void setLoop (double a, double b, bool on)
    {
        auto& m = *lib.model;
        test::placeLoop (m, a, b, on);
        m.applyLoop();
    }

    const Track& saved() const
    {
        savedCopy = lib.savedDocument()->tracks.front();
        return savedCopy;
    }

    test::ScopedTheme theme { false };
    test::TestLibrary lib;
    std::unique_ptr<WaveformCanvas> canvas;
    std::unique_ptr<test::PointerDriver> pointer;
    mutable Track savedCopy;
};

TEST_F (WaveformCanvasTest, AClickSeeksAndLeavesAnEnabledLoopOnlyFromOutside)
{
    auto& m = open();
    EXPECT_NEAR (canvas->xToTime (250.0f), 2.5, 1e-9);
    EXPECT_NEAR (canvas->timeToX (7.5), 750.0f, 1e-3);

    pointer->click ({ 300.0f, 150.0f });
    EXPECT_NEAR (m.getPlayhead(), 3.0, 0.01);
    EXPECT_FALSE (m.currentLoop().a.has_value());

    // Movement within 4 pixels is still a click, however far the pointer went up or down.
    pointer->press ({ 500.0f, 100.0f });
    pointer->dragTo ({ 503.0f, 290.0f });
    pointer->release ({ 503.0f, 290.0f });
    EXPECT_NEAR (m.getPlayhead(), 5.03, 0.01);
    EXPECT_FALSE (m.isSelectionDragActive());
    EXPECT_FALSE (m.currentLoop().a.has_value());

    struct Case
    {
        const char* what;
        bool loopOn;
        float x;
        bool loopKept;
    };
    const Case cases[] = {
        { "inside an enabled loop", true, 350.0f, true },
        { "outside an enabled loop", true, 800.0f, false },
        { "outside a loop that is off", false, 800.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setLoop (2.0, 4.0, c.loopOn);
        pointer->click ({ c.x, 150.0f });
        EXPECT_NEAR (m.getPlayhead(), c.x / 100.0, 0.01);
        EXPECT_EQ (m.currentLoop().a.has_value(), c.loopKept);
        EXPECT_EQ (saved().loopA.has_value(), c.loopKept);
    }
}

TEST_F (WaveformCanvasTest, ADragDrawsASelectionThatBecomesTheLoop)
{
    auto& m = open();
    m.seek (7.0);

    pointer->press ({ 200.0f, 150.0f });
    pointer->dragTo ({ 204.0f, 150.0f });
    EXPECT_EQ (canvas->getDragMode(), WaveformDrag::pendingSelection);
    EXPECT_FALSE (m.getSelectionPreviewA().has_value());

    pointer->dragTo ({ 450.0f, 150.0f });
    EXPECT_EQ (canvas->getDragMode(), WaveformDrag::drawingSelection);
    EXPECT_TRUE (m.isSelectionDragActive());
    EXPECT_NEAR (*m.getSelectionPreviewA(), 2.0, 1e-6);
    EXPECT_NEAR (*m.getSelectionPreviewB(), 4.5, 1e-6);
    EXPECT_FALSE (m.currentLoop().a.has_value()); // nothing committed while dragging

    // Dragged back past the press, the selection turns round.
    pointer->dragTo ({ 100.0f, 150.0f });
    EXPECT_NEAR (*m.getSelectionPreviewA(), 1.0, 1e-6);
    EXPECT_NEAR (*m.getSelectionPreviewB(), 2.0, 1e-6);

    pointer->release ({ 100.0f, 150.0f });
    EXPECT_EQ (canvas->getDragMode(), WaveformDrag::none);
    EXPECT_FALSE (m.getSelectionPreviewA().has_value());
    EXPECT_FALSE (m.isSelectionDragActive());
    EXPECT_NEAR (*m.currentLoop().a, 1.0, 1e-6);
    EXPECT_NEAR (*m.currentLoop().b, 2.0, 1e-6);
    EXPECT_TRUE (m.currentLoop().enabled);
    EXPECT_NEAR (m.getPlayhead(), 1.0, 0.01);
    EXPECT_TRUE (test::engineHasLoop (m));

    const auto& track = saved();
    EXPECT_NEAR (*track.loopA, 1.0, 1e-6);
    EXPECT_NEAR (*track.loopB, 2.0, 1e-6);
    EXPECT_TRUE (track.loopEnabled);
}

TEST_F (WaveformCanvasTest, EdgesDraggedPastEachOtherStopAFiftiethApart)
{
    auto& m = open();

    struct Case
    {
        const char* what;
        Point from, to;
        WaveformDrag::Mode mode;
        double a, b;
    };
    const Case cases[] = {
        { "start edge past the end", { 203.0f, 150.0f }, { 700.0f, 150.0f }, WaveformDrag::loopStartEdge, 3.95, 4.0 },
        { "end edge past the start", { 396.0f, 150.0f }, { 50.0f, 150.0f }, WaveformDrag::loopEndEdge, 2.0, 2.05 },
        { "start edge within reach near the top", { 190.0f, 10.0f }, { 150.0f, 10.0f }, WaveformDrag::loopStartEdge, 1.5, 4.0 },
        { "the same distance lower slides the loop", { 211.0f, 150.0f }, { 511.0f, 150.0f }, WaveformDrag::pendingSlide, 5.0, 7.0 },
        { "slid off the end stops there", { 300.0f, 150.0f }, { 990.0f, 150.0f }, WaveformDrag::pendingSlide, 8.0, 10.0 },
        { "slid off the start stops at 0", { 300.0f, 150.0f }, { 10.0f, 150.0f }, WaveformDrag::pendingSlide, 0.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setLoop (2.0, 4.0, true);
        pointer->press (c.from);
        EXPECT_EQ (canvas->getDragMode(), c.mode);
        for (int i = 1; i <= 6; ++i)
            pointer->dragTo (c.from + (c.to - c.from) * ((float) i / 6.0f));
        pointer->release (c.to);

        EXPECT_NEAR (*m.currentLoop().a, c.a, 1e-6);
        EXPECT_NEAR (*m.currentLoop().b, c.b, 1e-6);
        EXPECT_TRUE (m.currentLoop().enabled);
        EXPECT_NEAR (*saved().loopA, c.a, 1e-6);
        EXPECT_NEAR (*saved().loopB, c.b, 1e-6);
    }

    // Alt over the loop draws a new selection instead of sliding.
    setLoop (2.0, 4.0, true);
    pointer->press ({ 300.0f, 150.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (canvas->getDragMode(), WaveformDrag::pendingSelection);
    pointer->dragTo ({ 600.0f, 150.0f });
    pointer->release ({ 600.0f, 150.0f });
    EXPECT_NEAR (*m.currentLoop().a, 3.0, 1e-6);
    EXPECT_NEAR (*m.currentLoop().b, 6.0, 1e-6);
}

TEST_F (WaveformCanvasTest, MarkersAreDraggedAndRemovedByTheirBox)
{
    auto& m = open ([] (Track& t)
    {
        t.markers.push_back ({ test::idNumber (50), 1, 5.0 });
        t.markers.push_back ({ test::idNumber (51), 2, 8.0 });
    });

    // Hovering the flag shows its remove box; the canvas asks to be repainted for it.
    pointer->move ({ 500.0f, 6.0f });
    EXPECT_EQ (canvas->getHoveredMarkerId(), std::optional<juce::Uuid> (test::idNumber (50)));
    EXPECT_EQ (canvas->getCursorKind(), WaveformCanvas::pointingCursor);

    pointer->press ({ 500.0f, 6.0f });
    EXPECT_EQ (canvas->getDragMode(), WaveformDrag::markerDrag);
    pointer->dragTo ({ 501.0f, 6.0f }); // no threshold for markers
    ASSERT_TRUE (m.getMarkerDragPreview().has_value());
    EXPECT_NEAR (m.getMarkerDragPreview()->time, 5.01, 1e-6);
    pointer->dragTo ({ 720.0f, 80.0f });
    EXPECT_NEAR (canvas->markerFlagRect (m.currentMarkers()[0]).getCentreX(), 720.0f, 0.01f);
    EXPECT_NEAR (m.currentMarkers()[0].time, 5.0, 1e-9); // stored only on release
    pointer->release ({ 720.0f, 80.0f });

    EXPECT_FALSE (m.getMarkerDragPreview().has_value());
    EXPECT_NEAR (m.currentMarkers()[0].time, 7.2, 1e-6);
    EXPECT_NEAR (saved().markers[0].time, 7.2, 1e-6);
    EXPECT_NEAR (m.getPlayhead(), 0.0, 1e-9); // a marker drag is no seek

    // Dragged beyond the end it stays on the track.
    pointer->drag ({ 800.0f, 6.0f }, { 1200.0f, 6.0f });
    EXPECT_NEAR (m.currentMarkers()[1].time, 10.0, 1e-6);

    // A click in the remove box removes that marker and nothing else happens.
    pointer->move ({ 720.0f, 6.0f });
    pointer->click ({ 735.0f, 7.0f });
    ASSERT_EQ (m.currentMarkers().size(), 1u);
    EXPECT_EQ (m.currentMarkers()[0].number, 2);
    EXPECT_FALSE (canvas->getHoveredMarkerId().has_value());
    EXPECT_EQ (saved().markers.size(), 1u);
    EXPECT_NEAR (m.getPlayhead(), 0.0, 1e-9);
}

TEST_F (WaveformCanvasTest, WheelPinchAndMiddleButtonZoomAndScroll)
{
    auto& m = open();

    // A notch away from the user zooms in about the pointer: the time under it stays put.
    pointer->wheel ({ 250.0f, 150.0f }, 0.0f, 0.5f);
    EXPECT_TRUE (m.isZoomed());
    EXPECT_NEAR (canvas->visibleSpanSeconds(), 10.0 / 1.5, 1e-6);
    EXPECT_NEAR (canvas->xToTime (250.0f), 2.5, 1e-6);

    // A pinch doubles the zoom about the pointer.
    const auto before = canvas->xToTime (600.0f);
    pointer->pinch ({ 600.0f, 150.0f }, 2.0f);
    EXPECT_NEAR (canvas->visibleSpanSeconds(), 10.0 / 3.0, 1e-6);
    EXPECT_NEAR (canvas->xToTime (600.0f), before, 1e-6);

    // A sideways wheel scrolls; the middle button drags the view along.
    const auto start = m.viewStart();
    pointer->wheel ({ 500.0f, 150.0f }, -0.5f, 0.1f);
    EXPECT_NEAR (m.viewStart(), start + canvas->visibleSpanSeconds() * 128.0 / 1000.0, 1e-6);
    const auto afterWheel = m.viewStart();
    pointer->drag ({ 500.0f, 150.0f }, { 400.0f, 150.0f }, 4, juce::ModifierKeys::middleButtonModifier);
    EXPECT_NEAR (m.viewStart(), afterWheel + canvas->visibleSpanSeconds() * 0.1, 1e-6);
    EXPECT_FALSE (m.currentLoop().a.has_value()); // panning draws no selection
    EXPECT_EQ (canvas->getCursorKind(), WaveformCanvas::normalCursor);

    // Zooming out all the way shows the whole track again.
    pointer->wheel ({ 500.0f, 150.0f }, 0.0f, -1.0f);
    pointer->wheel ({ 500.0f, 150.0f }, 0.0f, -1.0f);
    EXPECT_FALSE (m.isZoomed());
    EXPECT_NEAR (canvas->visibleSpanSeconds(), 10.0, 1e-9);

    // A smooth wheel zooms gently: 0.006 x 512 x delta.
    pointer->wheel ({ 0.0f, 150.0f }, 0.0f, 0.1f, true);
    EXPECT_NEAR (canvas->visibleSpanSeconds(), 10.0 / (1.0 + 0.006 * 512.0 * 0.1), 1e-6);

    // A double-click zooms to the loop with a quarter of it on each side, and back.
    setLoop (4.0, 6.0, true);
    m.resetView();
    pointer->doubleClick ({ 100.0f, 150.0f });
    EXPECT_NEAR (m.viewStart(), 3.5, 1e-6);
    EXPECT_NEAR (canvas->visibleSpanSeconds(), 3.0, 1e-6);
    pointer->doubleClick ({ 100.0f, 150.0f });
    EXPECT_FALSE (m.isZoomed());
}

TEST_F (WaveformCanvasTest, ANoteChipLoopsItsNoteAndTheCursorTellsWhatAPressWouldDo)
{
    auto& m = open ([] (Track& t) { t.licks.push_back (makeNote (60, "Riff", 6.0, 7.5)); });

    // The chip at the foot of the note's start.
    pointer->move ({ 602.0f, 292.0f });
    EXPECT_EQ (canvas->getHoveredNoteId(), std::optional<juce::Uuid> (test::idNumber (60)));
    pointer->click ({ 602.0f, 292.0f });
    EXPECT_EQ (m.getActiveLickId(), std::optional<juce::Uuid> (test::idNumber (60)));
    EXPECT_NEAR (*m.currentLoop().a, 6.0, 1e-9);
    EXPECT_NEAR (*m.currentLoop().b, 7.5, 1e-9);
    EXPECT_TRUE (m.currentLoop().enabled);
    EXPECT_TRUE (m.isNotesPanelVisible());
    if (m.isPlaying())
        m.pause();

    // Over the loop: the edges resize (from farther away near the top), the inside slides.
    struct Case
    {
        Point at;
        WaveformCanvas::CursorKind cursor;
    };
    const Case cases[] = {
        { { 660.0f, 150.0f }, WaveformCanvas::draggingCursor },
        { { 604.0f, 150.0f }, WaveformCanvas::resizeCursor },
        { { 590.0f, 150.0f }, WaveformCanvas::normalCursor },
        { { 590.0f, 16.0f }, WaveformCanvas::resizeCursor },
        { { 744.0f, 150.0f }, WaveformCanvas::resizeCursor },
        { { 617.0f, 10.0f }, WaveformCanvas::pointingCursor }, // the badge
        { { 300.0f, 150.0f }, WaveformCanvas::normalCursor },
    };
    for (const auto& c : cases)
    {
        pointer->move (c.at);
        EXPECT_EQ (canvas->getCursorKind(), c.cursor) << c.at.toString();
    }

    canvas->mouseExit (test::pointerEvent (*canvas, {}, {}, {}));
    EXPECT_FALSE (canvas->getHoveredNoteId().has_value());
}

TEST_F (WaveformCanvasTest, TheLoopBadgePlaysFromTheLoopStartAndStopsBackThere)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    auto& m = open();
    setLoop (4.0, 6.0, true);
    m.seek (1.0);
    const Point badge { 417.0f, 10.0f };

    const auto clickedAt = juce::Time::getMillisecondCounterHiRes();
    pointer->click (badge);
    ASSERT_TRUE (m.isPlaying());
    // The sound server plays on while a loaded machine holds this thread: from the loop start,
    // at most as far as the time since the click.
    const auto since = (juce::Time::getMillisecondCounterHiRes() - clickedAt) / 1000.0;
    EXPECT_GT (m.getPlayhead(), 4.0 - 0.001);
    EXPECT_LT (m.getPlayhead(), 4.0 + since + 0.2) << since << " s since the click";
    EXPECT_NEAR (*m.currentLoop().a, 4.0, 1e-9); // a badge press is no edge press

    m.seek (5.0);
    pointer->click (badge);
    EXPECT_FALSE (m.isPlaying());
    EXPECT_NEAR (m.getPlayhead(), 4.0, 1e-6);

    // Without the loop on there is no badge: the same click is a seek, and nothing plays.
    setLoop (4.0, 6.0, false);
    pointer->click (badge);
    EXPECT_FALSE (m.isPlaying());
    EXPECT_NEAR (m.getPlayhead(), canvas->xToTime (badge.x), 1e-6);
}

//==============================================================================
juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    return texts;
}

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// Enabled, ticked; the action runs when the item is enabled.
std::pair<bool, bool> stateOf (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    EXPECT_NE (item, nullptr) << text;
    return item != nullptr ? std::pair (item->isEnabled, item->isTicked) : std::pair (false, false);
}

void run (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->isEnabled) << text;
    ASSERT_NE (item->itemID, 0) << text; // the framework triggers no item with id 0
    item->action();
}

TEST_F (WaveformCanvasTest, TheContextMenuOffersWhatTheTrackHas)
{
    const auto addNote = juce::String (juce::CharPointer_UTF8 ("Add Note\xe2\x80\xa6"));
    const auto saveSelection = juce::String (juce::CharPointer_UTF8 ("Save Selection as New Track\xe2\x80\xa6"));

    // Without a track: no notes submenu, and only what needs no track is there to use.
    {
        test::TestLibrary empty;
        auto& m = empty.open();
        WaveformCanvas bare (m);
        const auto menu = bare.buildContextMenu();
        EXPECT_EQ (itemTexts (menu), (juce::StringArray { addNote, saveSelection, "Clear Selection", "-", "Add Marker at Playhead",
                                                          "Clear Markers", "-", "Clear Notes", "Clear All", "-", "Zoom to Fit", "-",
                                                          "Ignore Silence at Start", "Ignore Silence at End" }));
        for (const auto* text : { "Add Marker at Playhead", "Clear Notes", "Clear All", "Ignore Silence at Start", "Zoom to Fit" })
            EXPECT_EQ (stateOf (menu, text), std::pair (false, false)) << text;
        EXPECT_EQ (stateOf (menu, addNote), std::pair (false, false));
    }

    auto& m = open ([] (Track& t)
    {
        t.licks.push_back (makeNote (60, "Riff", 6.0, 7.5));
        t.licks.push_back (makeNote (61, "Turn", 8.0, 9.0));
    });

    // A loop end alone clears; a loop under 0.05 s makes no note.
    test::placeLoop (m, 2.0, m.currentLoop().b);
    auto menu = canvas->buildContextMenu();
    EXPECT_EQ (stateOf (menu, "Clear Selection"), std::pair (true, false));
    EXPECT_EQ (stateOf (menu, addNote).first, false);
    EXPECT_EQ (stateOf (menu, "Clear All").first, true);
    test::placeLoop (m, m.currentLoop().a, 2.04);
    EXPECT_EQ (stateOf (canvas->buildContextMenu(), addNote).first, false);
    setLoop (2.0, 3.0, true);
    menu = canvas->buildContextMenu();
    EXPECT_EQ (stateOf (menu, addNote).first, true);
    EXPECT_EQ (stateOf (menu, saveSelection).first, true);
    EXPECT_EQ (stateOf (menu, "Clear Markers").first, false);
    EXPECT_EQ (itemTexts (menu)[3], "Notes");

    // The note's own submenu acts on the copy taken when the menu was built.
    run (menu, "Delete");
    ASSERT_EQ (saved().licks.size(), 1u);
    EXPECT_EQ (saved().licks[0].name, "Turn");

    // The silence switches tick, are stored, and the playable range follows.
    run (canvas->buildContextMenu(), "Ignore Silence at End");
    EXPECT_TRUE (saved().trimEndSilence);
    EXPECT_EQ (stateOf (canvas->buildContextMenu(), "Ignore Silence at End"), std::pair (true, true));
    run (canvas->buildContextMenu(), "Ignore Silence at End");
    EXPECT_FALSE (saved().trimEndSilence);

    // Zoom to Fit, once zoomed.
    m.zoomBy (1.0, 0.5);
    run (canvas->buildContextMenu(), "Zoom to Fit");
    EXPECT_FALSE (m.isZoomed());

    // Clear All leaves no note, no marker and no loop.
    m.addMarkerAtPlayhead();
    run (canvas->buildContextMenu(), "Clear All");
    EXPECT_TRUE (saved().licks.empty());
    EXPECT_TRUE (saved().markers.empty());
    EXPECT_FALSE (m.currentLoop().a.has_value());
    EXPECT_FALSE (saved().loopA.has_value());

    // An action of a menu that outlived its canvas does nothing.
    m.addMarkerAtPlayhead();
    const auto late = canvas->buildContextMenu();
    canvas.reset();
    run (late, "Clear Markers");
    EXPECT_EQ (saved().markers.size(), 1u);
}

//==============================================================================
juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// The bounds of everything drawn over the canvas's own fill, or empty.
juce::Rectangle<int> drawnBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != Palette::surface())
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

TEST_F (WaveformCanvasTest, PaintsTheLoopThePlayheadAndTheWaveformOnce)
{
    auto& m = open ([] (Track& t) { t.markers.push_back ({ test::idNumber (50), 1, 8.0 }); });
    setLoop (2.0, 4.0, true);
    m.seek (6.0);

    for (const bool dark : { false, true })
    {
        test::ScopedTheme scoped (dark);
        const auto image = test::renderComponent (*canvas);

        // The loop band fills the whole height where the waveform leaves room.
        EXPECT_EQ (pixelAt (image, 300, 296), juce::Colour (dark ? 0xff4a6fa5 : 0xff2e3f8e));
        // The playhead, 1.5 pixels wide about x 600: three quarters of the pixels on either side.
        const auto playhead = Palette::surface().interpolatedWith (juce::Colour (dark ? 0xfff9ae58 : 0xff64a8de), 0.75f);
        for (const auto x : { 599, 600 })
            EXPECT_LE (test::colourDistance (pixelAt (image, x, 296), playhead), 3) << x;
        // Inside the loop the waveform is drawn in its highlight.
        EXPECT_EQ (pixelAt (image, 300, 150), juce::Colour (dark ? 0xffd6e6ff : 0xffa9bdf2));
        EXPECT_EQ (pixelAt (image, 700, 150), juce::Colour (dark ? 0xff9fb0c0 : 0xff4a4e57));
        // The marker's flag.
        EXPECT_EQ (pixelAt (image, 795, 3), Palette::active());
        // Where nothing is drawn, the canvas is the panel's surface: it is opaque.
        EXPECT_TRUE (canvas->isOpaque());
        EXPECT_EQ (pixelAt (image, 900, 296), Palette::surface());
    }

    // Playhead movement repaints without drawing the waveform, or building its shape, again.
    test::renderComponent (*canvas);
    const auto builds = canvas->getEnvelopeBuilds();
    const auto layers = canvas->getLayerBuilds();
    for (double t = 6.0; t < 7.0; t += 0.1)
    {
        m.seek (t);
        test::renderComponent (*canvas);
    }
    EXPECT_EQ (canvas->getEnvelopeBuilds(), builds);
    EXPECT_EQ (canvas->getLayerBuilds(), layers);

    m.zoomBy (1.0, 0.5);
    test::renderComponent (*canvas);
    EXPECT_EQ (canvas->getEnvelopeBuilds(), builds + 1);
    EXPECT_EQ (canvas->getLayerBuilds(), layers + 1);
}

// A playhead that moved by less than a pixel repaints nothing; one that moved by a pixel or more
// repaints the two columns it leaves and the two it enters, and everything the move changed in
// the picture lies in them.
TEST_F (WaveformCanvasTest, APlayheadRepaintsOnlyTheColumnsItLeavesAndEnters)
{
    auto& m = open ([] (Track& t) { t.markers.push_back ({ test::idNumber (50), 1, 6.5 }); });
    setLoop (2.0, 7.0, true);
    m.setPlayStart (3.0);
    canvas->setVisible (true);
    auto* log = new test::RepaintLog (*canvas);
    canvas->setCachedComponentImage (log);

    const auto columns = [] (int x) { return juce::Rectangle<int> (x - 1, 0, 2, 300); };
    const struct
    {
        double from, to;
        std::vector<juce::Rectangle<int>> repainted;
    } moves[] = {
        { 6.0, 6.004, {} },                              // x 600 to 600.4
        { 6.0, 5.996, {} },                              // to 599.6
        { 6.004, 6.006, { columns (600), columns (601) } }, // 600.4 to 600.6: the nearest pixel changes
        { 6.0, 6.01, { columns (600), columns (601) } },
        { 6.0, 5.99, { columns (600), columns (599) } },
        { 6.0, 9.0, { columns (600), columns (900) } },
        { 0.001, 0.0, {} },                              // at the left edge
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (juce::String (move.from) + " to " + juce::String (move.to));
        m.setPlayheadAndNotify (move.from);
        const auto before = test::renderComponent (*canvas);
        log->take();

        m.setPlayheadAndNotify (move.to);
        EXPECT_EQ (log->take(), move.repainted);

        const auto after = test::renderComponent (*canvas);
        juce::Point<int> outside;
        EXPECT_TRUE (test::changesLieWithin (before, after, move.repainted, &outside)) << outside.toString();
        EXPECT_TRUE (log->take().empty()) << "a paint that found the playhead where the screen shows it";
    }
    canvas->setCachedComponentImage (nullptr);
}

// The picture kept under the playhead is made again for every change of what it shows: after
// each edit the canvas paints what a canvas new to the model paints.
TEST_F (WaveformCanvasTest, TheKeptPictureFollowsEveryEditOfWhatItShows)
{
    auto& m = open ([] (Track& t)
    {
        t.licks.push_back (makeNote (40, "Head", 1.0, 3.0));
        t.markers.push_back ({ test::idNumber (50), 1, 8.0 });
    });
    const auto& id = *m.getCurrentTrackId();
    const auto onNoteChip = [] (const WaveformCanvas& c) { return Point (c.timeToX (1.0) + 3.0f, (float) c.getHeight() - 8.0f); };
    const auto editTrack = [&] (const std::function<void (Track&)>& change) { lib.libraryStore().updateTrack (id, change); };

    const struct
    {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        { "a note added", [&] { editTrack ([] (Track& t) { t.licks.push_back (makeNote (41, "Bridge", 5.0, 6.5)); }); } },
        { "a note renamed", [&] { editTrack ([] (Track& t) { t.licks[0].name = "Intro"; }); } },
        { "a note coloured", [&] { editTrack ([] (Track& t) { t.licks[0].colorLabel = 4; }); } },
        { "a note moved", [&] { editTrack ([] (Track& t) { t.licks[0].b = 3.5; }); } },
        { "a marker moved", [&] { editTrack ([] (Track& t) { t.markers[0].time = 8.5; }); } },
        { "a marker renumbered", [&] { editTrack ([] (Track& t) { t.markers[0].number = 7; }); } },
        { "a marker dragged", [&] { m.setMarkerDragPreview (test::idNumber (50), 9.0); } },
        { "a loop set", [&] { setLoop (2.0, 4.0, true); } },
        { "the loop switched off", [&] { setLoop (2.0, 4.0, false); } },
        { "a selection dragged", [&] { m.setSelectionPreview (6.0, 7.0); } },
        { "playing", [&] { PlayerModelTestAccess::playing (m) = true; } },
        { "the theme switched while playing", [&] { setDarkModeFlag (true); } },
        { "zoomed in", [&] { m.zoomBy (1.0, 0.5); } },
        { "resized", [&] { canvas->setSize (800, 240); } },
        { "the note hovered", [&] { pointer->move (onNoteChip (*canvas)); } },
    };

    test::renderComponent (*canvas);
    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.what);
        e.edit();
        const auto kept = test::renderComponent (*canvas);
        WaveformCanvas fresh (m);
        fresh.setSize (canvas->getWidth(), canvas->getHeight());
        if (canvas->getHoveredNoteId().has_value())
            test::PointerDriver (fresh).move (onNoteChip (fresh));
        const auto painted = test::renderComponent (fresh);
        ASSERT_EQ (kept.getBounds(), painted.getBounds());
        int differing = 0;
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
                differing += kept.getPixelAt (x, y) != painted.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
    setDarkModeFlag (false);
}

// A note's name reads over the loop and its own fill, in every colour and both themes: the
// contrast between its strongest ink and what lies behind is measured on the painted pixels,
// the canvas laid over the panel it sits on.
TEST_F (WaveformCanvasTest, NoteNamesReadOverTheLoopInEveryColourAndTheme)
{
    open ([] (Track& t)
    {
        for (int label = 0; label <= 8; ++label)
        {
            auto note = makeNote (10 + label, "Riff", 0.5 + label * 1.05, 1.45 + label * 1.05);
            note.colorLabel = label;
            t.licks.push_back (note);
        }
    });

    for (const bool loopOn : { true, false })
    {
        setLoop (0.0, 10.0, loopOn);
        for (const bool dark : { false, true })
        {
            test::ScopedTheme scoped (dark);
            const auto image = test::renderComponent (*canvas);
            const auto shown = [&] (int x, int y) { return Palette::surface().overlaidWith (image.getPixelAt (x, y)); };

            for (int label = 0; label <= 8; ++label)
            {
                SCOPED_TRACE (juce::String (loopOn ? "loop on, " : "loop off, ") + (dark ? "dark, " : "light, ") + "label "
                              + juce::String (label));
                const int xa = (int) canvas->timeToX (0.5 + label * 1.05);
                const auto behind = shown (xa + 80, 7);
                double strongest = 1.0;
                for (int y = 0; y < 14; ++y)
                    for (int x = xa + 3; x < xa + 40; ++x)
                        strongest = std::max (strongest, contrastRatio (shown (x, y), behind));
                EXPECT_GE (strongest, 4.5);
            }
        }
    }
}

TEST_F (WaveformCanvasTest, WithoutATrackOnlyTheCentreLineShows)
{
    auto& m = lib.open();
    WaveformCanvas bare (m);
    bare.setSize (400, 100);
    const auto image = test::renderComponent (bare);
    EXPECT_EQ (drawnBounds (image), juce::Rectangle<int> (0, 50, 400, 1));

    // Nothing to select: a drag leaves no loop behind.
    test::PointerDriver (bare).drag ({ 50.0f, 50.0f }, { 300.0f, 50.0f });
    EXPECT_FALSE (m.isSelectionDragActive());
    EXPECT_FALSE (m.currentLoop().a.has_value());

    // Too low for a waveform: nothing at all.
    bare.setSize (400, 4);
    EXPECT_TRUE (drawnBounds (test::renderComponent (bare)).isEmpty());
}

} // namespace
} // namespace quenwick
