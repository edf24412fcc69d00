// The player and library panels and the notes viewer, built without a window.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/notes/NotesPanel.h"
#include "views/player/WaveformPanel.h"
#include "views/sidebar/Sidebar.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick
{
namespace
{

// Builds the waveform panel, sidebar, notes panel and notes viewer on a real PlayerModel and
// checks their text, layout and state with no window on screen. Each test fills a library store in
// a temporary folder, hands it to the model, then constructs its view from that model. Changes
// reach a view by two routes: the test alters the model and calls refresh(), or it calls a
// button's onClick directly and reads the model back. The fixture's folder and theme outlive the
// model and views, which are locals of the test body.
class PanelsTest : public ::testing::Test
{
protected:
    // Runs fill while the store is still held here, then moves it into the model, so later reads
    // have to go through the model. Since fill finishes before the return, a lambda may capture
    // the test's locals by reference.
    std::unique_ptr<PlayerModel> makeModel (const std::function<void (LibraryStore&)>& fill)
    {
        auto store = test::openStore (folder.path(), 0.0);
        fill (*store);
        return std::make_unique<PlayerModel> (std::move (store));
    }

    test::TempFolder folder;
    // Starts each test in light mode and restores the previous flag afterwards, so a test that
    // switches the theme doesn't affect the next one.
    test::ScopedTheme theme { false };
};

TEST_F (PanelsTest, WaveformPanelHeaderShowsTheCurrentTrack)
{
    Track song;
    auto model = makeModel ([&] (LibraryStore& store)
    {
        song = test::addTrack (store, "Blue Train", 5.0);
        test::editTrack (store, song.id, [] (Track& t) { t.soloist = "John"; t.year = 1957; });
        const auto onlyYear = test::addTrack (store, "Other", 5.0);
        test::editTrack (store, onlyYear.id, [] (Track& t) { t.year = 1999; });
    });

    WaveformPanel panel (*model);
    panel.setSize (660, 740);
    EXPECT_EQ (panel.getTitle().text, "QuenWick");
    EXPECT_TRUE (panel.getTitle().isMuted);
    EXPECT_EQ (panel.getSubtitle().text, "");
    EXPECT_TRUE (panel.getSubtitle().getBounds().isEmpty());
    EXPECT_EQ (panel.getThemeButton().getTooltip(), "Switch to dark");
    EXPECT_EQ (panel.getThemeButton().textAngleDegrees, 20.0f);

    model->selectTrack (song.id, false);
    panel.refresh();
    EXPECT_EQ (panel.getTitle().text, "Blue Train");
    EXPECT_FALSE (panel.getTitle().isMuted);
    // The two bytes are the UTF-8 form of a middle dot, hence fromUTF8. The space after them also
    // ends the hex escape, which would otherwise swallow the digits of the year.
    EXPECT_EQ (panel.getSubtitle().text, juce::String::fromUTF8 ("John \xc2\xb7 1957"));
    EXPECT_EQ (panel.getSubtitle().getX(), panel.getTitle().getRight() + 10);
    EXPECT_EQ (panel.getHelpButton().getRight(), 660 - 18);

    const auto other = test::storedDocument (*model).tracks[1].id;
    model->selectTrack (other, false);
    panel.refresh();
    // With no soloist the year stands alone, without the dot.
    EXPECT_EQ (panel.getSubtitle().text, "1999");

    // The theme switch goes through the model.
    panel.getThemeButton().onClick();
    // The model and the global flag that ScopedTheme sets must agree after the click.
    EXPECT_TRUE (model->isDarkMode());
    EXPECT_TRUE (isDarkMode());
    panel.refresh();
    EXPECT_EQ (panel.getThemeButton().getTooltip(), "Switch to light");

    // The help button flips the flag; its look follows on refresh. Off screen no call-out opens.
    panel.getHelpButton().onClick();
    EXPECT_TRUE (model->isCheatSheetVisible());
    panel.refresh();
    EXPECT_TRUE (panel.getHelpButton().isActive);
    EXPECT_EQ (panel.getCheatSheet(), nullptr);
}

TEST_F (PanelsTest, SidebarShowsReadingAndTheNotice)
{
    auto model = makeModel ([] (LibraryStore& store)
    {
        test::addTrack (store, "One", 5.0, test::toneOf (440.0), false);
        test::addTrack (store, "Two", 5.0, test::toneOf (440.0), false);
    });

    Sidebar sidebar (*model, true);
    sidebar.setSize (260, 740);
    EXPECT_FALSE (sidebar.isReadingShown());
    EXPECT_EQ (sidebar.getRows().size(), 2u);
    EXPECT_EQ (sidebar.getNoticeText(), "");

    // Sets the busy flag directly, so the reading state can be shown without running an import.
    PlayerModelTestAccess::importBusy (*model) = true;
    model->showNotice (juce::String ("Couldn't read notes.txt."));
    sidebar.refresh();
    EXPECT_TRUE (sidebar.isReadingShown());
    EXPECT_EQ (sidebar.getNoticeText(), "Couldn't read notes.txt.");

    PlayerModelTestAccess::importBusy (*model) = false;
    PlayerModelTestAccess::notice (*model).reset();
    sidebar.refresh();
    EXPECT_FALSE (sidebar.isReadingShown());
    EXPECT_EQ (sidebar.getNoticeText(), "");
    EXPECT_TRUE (test::renderComponent (sidebar).isValid());
}

TEST_F (PanelsTest, NotesPanelPlacesItsViewerButtonAtTheBottom)
{
    auto model = makeModel ([] (LibraryStore&) {});
    NotesPanel panel (*model);

    // Each pair is the panel's bounds and the button expected in them. At 220 x 740 the top is 740
    // - 75 = 665 and the width 220 - 2 * 11 = 198. A height of 50 would give -25, so the top stops
    // at 1; a width of 10 would give -12, so the width stops at 0.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
        { { 0, 0, 220, 740 }, { 11, 665, 198, 40 } },
        { { 0, 0, 220, 50 }, { 11, 1, 198, 40 } },
        { { 0, 0, 10, 1 }, { 11, 1, 0, 0 } },
    };
    for (const auto& [bounds, button] : cases)
    {
        panel.setBounds (bounds);
        EXPECT_EQ (panel.getViewerButton().getBounds(), button) << bounds.toString();
    }

    panel.getViewerButton().onClick();
    EXPECT_TRUE (model->isNotesViewerOpen());
    model->setNotesViewerOpen (false);
}

TEST_F (PanelsTest, NotesViewerZoomsAboutAPointAndFramesItsCards)
{
    auto model = makeModel ([] (LibraryStore& store)
    {
        const auto track = test::addTrack (store, "One", 30.0, test::toneOf (440.0), false);
        test::editTrack (store, track.id, [] (Track& t)
        {
            for (int i = 0; i < 6; ++i)
            {
                Lick lick;
                lick.id = juce::Uuid();
                lick.name = "Lick " + juce::String (i);
                lick.a = i;
                lick.b = i + 1.0;
                t.licks.push_back (lick);
            }
        });
    });

    NotesViewer viewer (*model);
    viewer.setSize (1160, 740);
    auto& canvas = viewer.getCanvas();
    // A reference, so every check below sees the board as the preceding call left it.
    const auto& board = viewer.getBoard();

    // Nothing to frame while hidden: the cards are read when the viewer shows.
    viewer.frameAllNotes (false);
    EXPECT_EQ (board.zoom, 1.0f);

    viewer.setVisible (true);
    ASSERT_EQ (board.cards.size(), 6u);
    EXPECT_TRUE (viewer.isTimerRunning());
    // Framed: every card inside the canvas with its margin, zoom within 0.5..1.25.
    EXPECT_GE (board.zoom, 0.5f);
    EXPECT_LE (board.zoom, 1.25f);
    for (const auto& card : board.cards)
    {
        // Checks a copy placed at its target, so the result doesn't depend on where the card
        // currently is.
        auto placed = card;
        placed.x = card.targetX;
        placed.y = card.targetY;
        const auto onCanvas = canvas.cardRect (placed);
        EXPECT_GE (onCanvas.getX(), 29.0f);
        EXPECT_LE (onCanvas.getRight(), (float) canvas.getWidth() - 29.0f);
        EXPECT_GE (onCanvas.getY(), 29.0f);
        EXPECT_LE (onCanvas.getBottom(), (float) canvas.getHeight() - 29.0f);
    }

    // Undoes pan and zoom: with a pan of (100, 50) and a zoom of 2, canvas point (300, 200) is
    // board point (100, 75). It reads the board at each call, so the same canvas point can be
    // compared before and after zooming.
    const auto boardPoint = [&] (juce::Point<float> p) { return (p - juce::Point<float> (board.panX, board.panY)) / board.zoom; };
    const juce::Point<float> point (300.0f, 200.0f);
    const auto before = boardPoint (point);
    canvas.zoomAbout (point, 1.25f);
    EXPECT_NEAR (boardPoint (point).x, before.x, 1e-3);
    EXPECT_NEAR (boardPoint (point).y, before.y, 1e-3);
    // Twenty steps multiply the zoom by about 87, enough to reach the upper limit from any framed
    // zoom. The forty steps down likewise pass the lower limit, which takes ten from 4.0.
    for (int i = 0; i < 20; ++i)
        canvas.zoomAbout (point, 1.25f);
    EXPECT_EQ (board.zoom, 4.0f);
    for (int i = 0; i < 40; ++i)
        canvas.zoomAbout (point, 0.8f);
    EXPECT_EQ (board.zoom, 0.5f);

    // The default place of the back button, and the slot the main component gives it.
    EXPECT_EQ (viewer.getBackButton().getBounds(), juce::Rectangle<int> (1160 - 209, 740 - 75, 198, 40));
    // This is where the notes panel's button falls if that panel is 220 wide at the right edge:
    // 1160 - 220 + 11 = 951.
    viewer.setBackButtonBounds ({ 951, 665, 198, 40 });
    EXPECT_EQ (viewer.getBackButton().getBounds(), juce::Rectangle<int> (951, 665, 198, 40));

    viewer.setVisible (false);
    EXPECT_FALSE (viewer.isTimerRunning());
}

} // namespace
} // namespace quenwick
