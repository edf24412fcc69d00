// The notes viewer over a real player model and library: 40 notes on 8 tracks, driven with the
// framework's mouse and key events, without a window.

#include <gtest/gtest.h>

#include "audio/AudioOutput.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"
#include "model/TestLibrary.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick::test
{
namespace
{

using juce::KeyPress;

// Track n (1..8) is "Take n" with notes n*10 + 0..4, each a second long from 1, 3, 5, 7, 9 s.
// Odd tracks are the soloist "Bird" of 1999; tags cycle through blues, bebop and none.
void addBoardLibrary (TestLibrary& lib, bool withAudio)
{
    // The index is the note id modulo 3, so 0 gives Blues, 1 gives Bebop and 2 gives no tag. Note
    // 21 is Blues, 34 is Bebop and 20 has none; the tooltip and search tests count on these.
    const char* const tagCycle[] = { "Blues", "Bebop", nullptr };
    for (int n = 1; n <= 8; ++n)
    {
        std::vector<Lick> notes;
        for (int i = 0; i < 5; ++i)
        {
            // The tens digit is the track and the last digit the note's place in it, so 32 is the
            // third note of "Take 3". The tests pick cards by this number and derive the expected
            // track from it.
            const int id = n * 10 + i;
            std::vector<juce::String> tags;
            if (const auto* tag = tagCycle[id % 3])
                tags.push_back (tag);
            // Note i runs from 1 + 2i to 2 + 2i seconds: i = 0 is 1 to 2 s and i = 4 is 9 to 10 s.
            // The gaps keep neighbouring notes from sharing a position.
            auto note = makeNote (id, "Lick " + juce::String (id), 1.0 + 2 * i, 2.0 + 2 * i, tags);
            // Ids 10 to 84 leave every remainder from 0 to 8, so all nine labels occur and the
            // colour arrangement has nine blocks to show.
            note.colorLabel = id % 9;
            notes.push_back (note);
        }

        auto track = makeTrack (n, "Take " + juce::String (n), notes, 12.0);
        // Even tracks keep their soloist and year unset, which is what fills the "No soloist" and
        // "Unknown year" blocks.
        if (n % 2 == 1)
        {
            track.soloist = "Bird";
            track.year = 1999;
        }
        lib.add (track, withAudio);
    }
}

class NotesViewerBoard : public ::testing::Test
{
protected:
    // The library is filled before the model opens it, and the viewer is made last because it
    // takes the model by reference. With no main window here to link the two, the model's open
    // flag and the component's visibility are both set by hand.
    void open (bool withAudio = false, std::optional<int> current = std::nullopt)
    {
        addBoardLibrary (lib, withAudio);
        model = &lib.open (current);
        viewer = std::make_unique<NotesViewer> (*model);
        viewer->setSize (1160, 740);
        model->setNotesViewerOpen (true);
        viewer->setVisible (true);
    }

    // The viewer refers to the model, so it goes first, while the library that provides the model
    // still stands. The pump then delivers messages still queued, and closing the shared audio
    // output keeps one test's device from reaching the next.
    void TearDown() override
    {
        viewer.reset();
        pumpMessagesFor (20);
        juce::SharedResourcePointer<AudioOutput>()->close();
    }

    // Runs the viewer's animation to its end, as its timer would.
    void settle()
    {
        // Gives up after 400 rounds of 5 ms, about 2 s, without failing. A playing note keeps the
        // timer running, so a caller that needs a board at rest has to check for it.
        for (int i = 0; i < 400 && viewer->isTimerRunning(); ++i)
            pumpMessagesFor (5);
    }

    // Searches the live board on each call and returns a reference into its card list, so the
    // result must not outlive a change of that list. Without a group the first card of the note is
    // taken. A miss records a failure but still returns the front card, which needs a board that
    // is not empty.
    const NoteCard& card (int noteId, const juce::String& group = {}) const
    {
        for (const auto& c : viewer->getBoard().cards)
            if (c.lick.id == idNumber (noteId) && (group.isEmpty() || c.groupKey == group))
                return c;
        ADD_FAILURE() << "no card of note " << noteId;
        return viewer->getBoard().cards.front();
    }

    // Points of a card at its place after the animation.
    juce::Rectangle<float> placed (const NoteCard& c) const
    {
        // Takes the card's target place but the current pan and zoom, so the result matches the
        // screen once both have settled. With targetX 100, zoom 0.5 and panX 30 the card starts at
        // x 80 and is 100 by 39 pixels.
        const auto& b = viewer->getBoard();
        return { c.targetX * b.zoom + b.panX, c.targetY * b.zoom + b.panY, 200 * b.zoom, 78 * b.zoom };
    }

    // Half across and a fifth down is (100, 15.6) in board units, well above the play button and
    // bar at height 58.
    juce::Point<float> namePoint (const NoteCard& c) const { return placed (c).getRelativePoint (0.5f, 0.2f); }
    juce::Point<float> playButtonPoint (const NoteCard& c) const
    {
        // The offsets 25 and 58 are board units from the card's corner, so they are scaled by the
        // zoom before being added to the screen position.
        const auto r = placed (c);
        return { r.getX() + 25 * viewer->getBoard().zoom, r.getY() + 58 * viewer->getBoard().zoom };
    }
    juce::Point<float> barPoint (const NoteCard& c, float fraction) const
    {
        // The bar spans 50 to 182 board units across. Fractions outside 0 to 1 are allowed and
        // give points beyond it: 1.6 lands at 261.2, right of the 200-unit card, and -2 at -214,
        // left of it. The scrub test uses both.
        const auto r = placed (c);
        const auto z = viewer->getBoard().zoom;
        return { r.getX() + (50 + 132 * fraction) * z, r.getY() + 58 * z };
    }

    juce::StringArray captions() const
    {
        // Captions keep the board's block order, so comparing them checks the sorting as well as
        // the names.
        juce::StringArray result;
        for (const auto& block : viewer->getBoard().blocks)
            result.add (block.caption);
        return result;
    }

    TestLibrary lib;
    ScopedTheme theme { false };
    // Not owned: it points at the model that the library opened, so it is valid no longer than
    // lib.
    PlayerModel* model = nullptr;
    std::unique_ptr<NotesViewer> viewer;
};

TEST_F (NotesViewerBoard, OpensFramedAndSwitchesEveryArrangement)
{
    open();
    settle();
    EXPECT_EQ (viewer->countsText(), juce::String::fromUTF8 ("40 notes \xc2\xb7 8 tracks"));
    // In the tag arrangement a note gets a card for each tag, so the count equals the number of
    // notes just because no note here has two.
    EXPECT_EQ (viewer->getBoard().cards.size(), 40u + 0u) << "Tags: one card per note, none has two tags";
    EXPECT_FALSE (viewer->isTimerRunning()) << "an idle board stops its timer";

    struct Case
    {
        ArrangeMode mode;
        juce::StringArray captions;
    };
    // The board opens arranged by tags, so that mode comes last. Placed first, its click would
    // choose the mode already set, send no change message and fail the wait below.
    const Case cases[] = {
        { ArrangeMode::soloist, { "Bird", "No soloist" } },
        { ArrangeMode::track, { "Take 1", "Take 2", "Take 3", "Take 4", "Take 5", "Take 6", "Take 7", "Take 8" } },
        { ArrangeMode::year, { "1999", "Unknown year" } },
        { ArrangeMode::name, { "L" } },
        { ArrangeMode::colour, { "Yellow", "Red", "Orange", "Gold", "Green", "Teal", "Blue", "Violet", "Brown" } },
        { ArrangeMode::tags, { "Bebop", "Blues", "Untagged" } },
    };

    ChangeCounter changes (*model);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (arrangeModeName ((int) c.mode).toStdString());
        viewer->getArrangeButton (c.mode).onClick();
        EXPECT_EQ (model->getArrangeMode(), c.mode);
        // The click changes the model at once, but the notice comes through the message loop.
        // Taking the count here also empties it for the check for no change at the end of the
        // round.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return changes.take() > 0; }, 2000));
        viewer->refresh();
        EXPECT_EQ (captions(), c.captions);
        EXPECT_EQ (viewer->getBoard().cards.size(), 40u);
        for (const auto& other : cases)
            EXPECT_EQ (viewer->getArrangeButton (other.mode).isActive, other.mode == c.mode);

        settle();
        const auto& b = viewer->getBoard();
        // Framing keeps to 0.5 to 1.25, a narrower range than the 0.5 to 4 that zooming by hand
        // reaches.
        EXPECT_GE (b.zoom, 0.5f);
        EXPECT_LE (b.zoom, 1.25f);
        // Compared exactly: the animation must end on the target itself, not merely near it.
        for (const auto& card : b.cards)
            EXPECT_EQ (juce::Point<float> (card.x, card.y), juce::Point<float> (card.targetX, card.targetY));

        // The mode already chosen: no change message, nothing rearranged.
        viewer->getArrangeButton (c.mode).onClick();
        // A message that should not come can be tested only by giving it time to arrive.
        pumpMessagesFor (30);
        EXPECT_EQ (changes.take(), 0);
    }
}

TEST_F (NotesViewerBoard, SearchDimsAndEscapeClearsBeforeItCloses)
{
    open();
    // The field is driven directly, since no window is there to give it the keyboard focus.
    auto& field = viewer->getSearchField();
    // The field tells of changes and keys through the message loop.
    const auto type = [&] (const juce::String& text)
    {
        field.setText (text, true);
        pumpMessagesFor (20);
    };
    const auto press = [&] (int code)
    {
        EXPECT_TRUE (field.keyPressed (KeyPress (code)));
        pumpMessagesFor (20);
    };
    // Text made of spaces alone counts as no search, so no card is dimmed.
    type ("  ");
    for (const auto& c : viewer->getBoard().cards)
        EXPECT_EQ (c.targetVisibility, 1.0f);

    // A tag, a track title, a soloist.
    type ("bebop");
    EXPECT_TRUE (viewer->getClearButton().isVisible());
    // Target values are read, so there is no need to wait for the fade. A match stays at 1 and the
    // rest go to 0.18. Lower-case "bebop" finds the tag "Bebop", and the empty check comes first
    // because an untagged note has no tags[0].
    for (const auto& c : viewer->getBoard().cards)
        EXPECT_EQ (c.targetVisibility, ! c.lick.tags.empty() && c.lick.tags[0] == "Bebop" ? 1.0f : 0.18f);

    // Matches the five cards of one track by title. Names such as "Lick 20" contain the digit but
    // not the whole phrase.
    type ("take 2");
    for (const auto& c : viewer->getBoard().cards)
        EXPECT_EQ (c.targetVisibility, c.trackTitle == "Take 2" ? 1.0f : 0.18f) << c.lick.name;

    type ("bird");
    for (const auto& c : viewer->getBoard().cards)
        EXPECT_EQ (c.targetVisibility, c.trackSoloist == "Bird" ? 1.0f : 0.18f) << c.lick.name;

    // Dimmed cards do not answer the pointer.
    settle();
    // The search for "bird" is still on, and note 20 lies on an even track without a soloist, so
    // its card is dimmed.
    const auto& dimmed = card (20);
    EXPECT_EQ (viewer->getCanvas().cardAt (namePoint (dimmed)), nullptr);

    // Escape acts in two stages: with text in the field it clears the search and leaves the viewer
    // open, and with the field empty it closes the viewer.
    press (KeyPress::escapeKey);
    EXPECT_EQ (field.getText(), "");
    EXPECT_FALSE (viewer->getClearButton().isVisible());
    EXPECT_TRUE (model->isNotesViewerOpen());
    for (const auto& c : viewer->getBoard().cards)
        EXPECT_EQ (c.targetVisibility, 1.0f);

    press (KeyPress::escapeKey);
    EXPECT_FALSE (model->isNotesViewerOpen());
}

TEST_F (NotesViewerBoard, ClicksPlayScrubAndOpenNotesAndClosingRestoresThePlayer)
{
    // The sound server must run before playback begins, because this test follows the engine's
    // real position and not just the model's state.
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    // The player had track 1 current at 80 % speed with mono on.
    addBoardLibrary (lib, true);
    // The edit has to fall between filling the library and opening the model, which is why open()
    // is not used here. Index 0 is "Take 1".
    lib.edit ([] (LibraryDocument& d)
    {
        d.tracks.edit (0).speed = 0.8;
        d.tracks.edit (0).monoSum = true;
    });
    model = &lib.open (1);
    ASSERT_EQ (model->getSpeed(), 0.8);
    viewer = std::make_unique<NotesViewer> (*model);
    viewer->setSize (1160, 740);
    model->setNotesViewerOpen (true);
    viewer->setVisible (true);
    settle();
    EXPECT_EQ (model->getSpeed(), 1.0) << "the viewer's own speed";

    auto& canvas = viewer->getCanvas();
    PointerDriver mouse (canvas);

    // A click on a card plays its note on its track, looped.
    const auto note = card (32).lick;
    // Note 32 lies on "Take 3" from 5 to 6 s. Its data was copied beforehand, so the comparisons
    // do not depend on the card list staying as it is.
    mouse.click (namePoint (card (32)));
    EXPECT_TRUE (model->isPlaying());
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (3));
    EXPECT_EQ (model->getActiveLickId(), idNumber (32));
    EXPECT_EQ (model->currentLoop().a, note.a);
    EXPECT_EQ (model->currentLoop().b, note.b);
    EXPECT_TRUE (model->currentLoop().enabled);
    // The model holds the loop as soon as the click returns, but the engine is asked about it once
    // the track has finished loading.
    ASSERT_TRUE (waitForTrackLoad (*model));
    EXPECT_TRUE (engineHasLoop (*model));
    EXPECT_TRUE (viewer->isTimerRunning()) << "the playing card's bar moves";
    // Passing 5.1 s proves that sound is moving. As the note loops, the position read afterwards
    // must still lie between 5 and 6 s.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return enginePosition (*model) > note.a + 0.1; }, 10000));
    EXPECT_GE (enginePosition (*model), note.a);
    EXPECT_LE (enginePosition (*model), note.b);

    // Its play button pauses it; a click elsewhere on a playing card starts it again.
    mouse.click (playButtonPoint (card (32)));
    EXPECT_FALSE (model->isPlaying());
    mouse.click (playButtonPoint (card (32)));
    EXPECT_TRUE (model->isPlaying());
    mouse.click (namePoint (card (32)));
    EXPECT_TRUE (model->isPlaying());
    // A click outside the button restarts the note from its beginning rather than resuming or
    // pausing it.
    EXPECT_NEAR (model->getPlayhead(), note.a, 0.05);

    // A 3-px jitter is still a click; more than 3 px pans and plays nothing.
    const auto panBefore = viewer->getBoard().panX;
    // Exactly 3 pixels is the largest movement that still plays: note 41 starts and the pan stays
    // as it was.
    mouse.press (namePoint (card (41)));
    mouse.dragTo (namePoint (card (41)) + juce::Point<float> (3.0f, 0.0f));
    mouse.release (namePoint (card (41)) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_EQ (model->getActiveLickId(), idNumber (41));
    EXPECT_EQ (viewer->getBoard().panX, panBefore);
    // The board follows the pointer pixel for pixel. The target pan moves with it; a target left
    // behind would make the animation pull the board back.
    mouse.drag (namePoint (card (52)), namePoint (card (52)) + juce::Point<float> (40.0f, 10.0f));
    EXPECT_EQ (model->getActiveLickId(), idNumber (41));
    EXPECT_FLOAT_EQ (viewer->getBoard().panX, panBefore + 40.0f);
    EXPECT_FLOAT_EQ (viewer->getBoard().targetPanX, viewer->getBoard().panX);

    // Scrubbing: the press starts the note at the pressed fraction and loads its track once;
    // the drag only seeks, held at the note's ends.
    const auto scrubbed = card (63).lick;
    // Note 63 runs from 7 to 8 s, so half of the bar is 7.5 s. The press alone switches to "Take
    // 6".
    mouse.press (barPoint (card (63), 0.5f));
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (6));
    EXPECT_EQ (model->getActiveLickId(), idNumber (63));
    EXPECT_NEAR (model->getPlayhead(), scrubbed.a + 0.5, 0.02);
    // Read after the press, so the load it caused is already counted and a further one during the
    // drag would show.
    const auto loads = model->getLoadGeneration();
    // The fraction 1.6 is held at the end, 8 s, and -2 further down at the start, 7 s.
    for (float f : { 0.7f, 1.6f })
        mouse.dragTo (barPoint (card (63), f));
    EXPECT_NEAR (model->getPlayhead(), scrubbed.b, 0.02);
    mouse.dragTo (barPoint (card (63), -2.0f));
    EXPECT_NEAR (model->getPlayhead(), scrubbed.a, 0.02);
    EXPECT_EQ (model->getLoadGeneration(), loads);
    mouse.release (barPoint (card (63), -2.0f));
    EXPECT_EQ (model->getActiveLickId(), idNumber (63)) << "releasing a scrub plays nothing else";

    // Keys: Space pauses and plays.
    EXPECT_TRUE (viewer->handleKey (KeyPress (KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (model->isPlaying());

    // The compact bar changes the viewer's speed and mono; the back button closes and the
    // player's own come back.
    auto& bar = viewer->getControlBar();
    ASSERT_TRUE (bar.compact);
    EXPECT_EQ (bar.getBounds().getHeight(), 46);
    // The first preset is half speed. It changes the viewer's speed, while the 0.8 of the player
    // is kept for closing.
    bar.presetButtons[0]->onClick();
    bar.monoPill.onClick();
    EXPECT_EQ (model->getSpeed(), 0.5);
    EXPECT_TRUE (model->isMonoSum());
    // The pill's lit state is read after a refresh, which brings the bar into line with the model.
    viewer->refresh();
    EXPECT_TRUE (bar.monoPill.isActive);

    viewer->getBackButton().onClick();
    EXPECT_FALSE (model->isNotesViewerOpen());
    // The engine is asked as well as the model, since the restored speed has to reach the sound
    // too. The current track also returns to 1, although notes of 3, 4 and 6 were played in
    // between.
    EXPECT_EQ (model->getSpeed(), 0.8);
    EXPECT_EQ (engineSpeed (*model), 0.8);
    EXPECT_TRUE (model->isMonoSum());
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (1));

    // A double-click opens the note in the player and closes the viewer.
    model->setNotesPanelVisible (false);
    model->setNotesViewerOpen (true);
    // setVisible does nothing when the state is unchanged. Hiding first makes the next call a real
    // change to visible.
    viewer->setVisible (false);
    viewer->setVisible (true);
    settle();
    // A real double-click begins with an ordinary click, so the note is already playing when the
    // second event opens it in the player.
    mouse.click (namePoint (card (74)));
    mouse.doubleClick (namePoint (card (74)));
    EXPECT_FALSE (model->isNotesViewerOpen());
    EXPECT_TRUE (model->isNotesPanelVisible());
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (7));
    EXPECT_EQ (model->getActiveLickId(), idNumber (74));
}

TEST_F (NotesViewerBoard, ScrubbingANoteRemovedMeanwhileLoadsItsTrackOnceAndSeeksNothing)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    open (true, 1);
    settle();
    // The card is still shown: the viewer has not been refreshed since.
    lib.libraryStore().updateDocument ([] (LibraryDocument& d) { auto& t = d.tracks.edit (4); t.licks.erase (t.licks.begin() + 2); });
    PointerDriver mouse (viewer->getCanvas());
    // Index 4 is "Take 5", and its third note, 52, has just been erased from the library while its
    // card stays on the board.
    const auto loadsBefore = model->getLoadGeneration();

    mouse.press (barPoint (card (52), 0.5f));
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (5));
    // Taken after the press, which still makes the track current and loads it. The drags that
    // follow must leave this number alone.
    const auto loads = model->getLoadGeneration();
    EXPECT_GT (loads, loadsBefore);
    const auto playhead = model->getPlayhead();
    for (float f : { 0.6f, 0.7f, 0.8f })
        mouse.dragTo (barPoint (card (52), f));
    mouse.release (barPoint (card (52), 0.8f));

    EXPECT_EQ (model->getLoadGeneration(), loads) << "the track is loaded once, on the press";
    // With the note gone there is nothing to loop or play: no note becomes active and the playhead
    // stays where the press left it.
    EXPECT_FALSE (model->getActiveLickId().has_value());
    EXPECT_EQ (model->getPlayhead(), playhead) << "no position of a note that is gone";
    EXPECT_FALSE (model->isPlaying());
}

TEST_F (NotesViewerBoard, WheelPinchKeysAndFrameZoomAboutTheirPoint)
{
    open();
    settle();
    auto& canvas = viewer->getCanvas();
    const auto& b = viewer->getBoard();
    PointerDriver mouse (canvas);
    // Inverts the board's mapping of screen = board * zoom + pan. The board is held by reference,
    // so the same call gives values before and after a step. With pan 100 and zoom 2, screen x 300
    // is board x 100; zooming to 4 about that point must move the pan to -100.
    const auto boardPoint = [&] (juce::Point<float> p) { return (p - juce::Point<float> (b.panX, b.panY)) / b.zoom; };
    // Keys carry no pointer position, so they zoom about the middle of the canvas.
    const juce::Point<float> centre ((float) (canvas.getWidth() / 2), (float) (canvas.getHeight() / 2));
    const juce::Point<float> p (300.0f, 180.0f);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::Point<float> about;
        float factor;
    };
    // The steps run in order on one board, so each starts from the zoom the previous one left. The
    // smooth wheel turns delta into pixels by 512 and counts 12 pixels as a step: -0.05 gives
    // -25.6 pixels, about -2.13 steps, a factor near 0.79.
    const Step steps[] = {
        // One notch of an X11 wheel, as the framework reports it: one 1.12x step.
        { "wheel", [&] { mouse.wheel (p, 0.0f, 50.0f / 256.0f); }, p, 1.12f },
        { "wheel back", [&] { mouse.wheel (p, 0.0f, -50.0f / 256.0f); }, p, 1.0f / 1.12f },
        { "smooth wheel with Ctrl", [&] { canvas.mouseWheelMove (pointerEvent (canvas, p, p, juce::ModifierKeys::ctrlModifier), [] { juce::MouseWheelDetails d {}; d.deltaY = -0.05f; d.isSmooth = true; return d; }()); }, p, std::pow (1.12f, -0.05f * 512.0f / 12.0f) },
        { "pinch", [&] { mouse.pinch (p, 1.3f); }, p, 1.3f },
        { "+", [&] { viewer->handleKey (KeyPress ('+', {}, '+')); }, centre, 1.25f },
        { "=", [&] { viewer->handleKey (KeyPress ('=', {}, '=')); }, centre, 1.25f },
        { "-", [&] { viewer->handleKey (KeyPress ('-', {}, '-')); }, centre, 0.8f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Both values are read before the step acts: the zoom to compute the expected result, and
        // the board point that must stay under the same screen point.
        const auto zoom = b.zoom;
        const auto under = boardPoint (step.about);
        step.act();
        EXPECT_NEAR (b.zoom, juce::jlimit (0.5f, 4.0f, zoom * step.factor), 1e-4);
        EXPECT_NEAR (boardPoint (step.about).x, under.x, 1e-2);
        EXPECT_NEAR (boardPoint (step.about).y, under.y, 1e-2);
        EXPECT_EQ (b.targetZoom, b.zoom) << "no animation pulls it back";
    }

    // Far more input than is needed, to show that the zoom stops exactly at its limits. From 4,
    // three pinches of 0.5 already reach 0.5 and the others change nothing.
    for (int i = 0; i < 30; ++i)
        mouse.wheel (p, 0.0f, 0.5f);
    EXPECT_EQ (b.zoom, 4.0f);
    for (int i = 0; i < 60; ++i)
        mouse.pinch (p, 0.5f);
    EXPECT_EQ (b.zoom, 0.5f);

    // A smooth wheel without Ctrl pans.
    const auto panX = b.panX, panY = b.panY;
    // A smooth delta is worth 512 pixels: 0.01 moves the board by 5.12 and -0.02 by -10.24.
    mouse.wheel (p, 0.01f, -0.02f, true);
    EXPECT_FLOAT_EQ (b.panX, panX + 5.12f);
    EXPECT_FLOAT_EQ (b.panY, panY - 10.24f);

    // F frames every note again, easing there.
    EXPECT_TRUE (viewer->handleKey (KeyPress ('f', {}, 'f')));
    // The key sets a target and leaves the current zoom where it was, at the lower limit, so the
    // two differ until the animation has run.
    EXPECT_GE (b.targetZoom, 0.5f);
    EXPECT_LE (b.targetZoom, 1.25f);
    EXPECT_NE (b.zoom, b.targetZoom);
    settle();
    EXPECT_EQ (b.zoom, b.targetZoom);

    // Every key is the viewer's; Ctrl+Z undoes.
    const auto holds20 = [&] { return std::any_of (lib.track (2).licks.begin(), lib.track (2).licks.end(),
                                                   [] (const Lick& l) { return l.id == idNumber (20); }); };
    // Note 20 is the first of "Take 2". Its track is made current before the deletion, which goes
    // through the model and can therefore be undone.
    model->ensureTrackSelected (idNumber (2));
    model->deleteNote (lib.track (2).licks[0]);
    ASSERT_FALSE (holds20());
    EXPECT_TRUE (viewer->handleKey (KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z')));
    EXPECT_TRUE (holds20());
    // A key without a meaning here is still reported as handled, so it is not passed on.
    EXPECT_TRUE (viewer->handleKey (KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (model->isNotesViewerOpen());
}

TEST_F (NotesViewerBoard, CardMenuAndTooltip)
{
    open (false, 1);
    settle();
    auto& canvas = viewer->getCanvas();
    PointerDriver mouse (canvas);

    // Note 21 runs from 3 to 4 s and is tagged Blues. Note 20 below has no tag, and its tooltip
    // drops that line instead of leaving it blank.
    mouse.move (namePoint (card (21)));
    EXPECT_EQ (canvas.getTooltip(), juce::String::fromUTF8 ("0:03.0 \xe2\x86\x92 0:04.0\nBlues\nClick to play, double-click to open"));
    EXPECT_EQ (canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    mouse.move (namePoint (card (20)));
    EXPECT_EQ (canvas.getTooltip(), juce::String::fromUTF8 ("0:01.0 \xe2\x86\x92 0:02.0\nClick to play, double-click to open"));
    mouse.move ({ 2.0f, 2.0f });
    EXPECT_EQ (canvas.getTooltip(), "");
    EXPECT_TRUE (canvas.hoveredKey.isEmpty());

    // Lists top-level entries by text, leaving out separators and entries drawn by a component of
    // their own.
    const auto entries = [&] (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator && it.getItem().customComponent == nullptr)
                texts.add (it.getItem().text);
        return texts;
    };
    // Calls the entry's action directly, so no menu has to be on screen. The action has finished
    // when this returns.
    const auto run = [&] (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem().action();
        ADD_FAILURE() << "no entry " << text;
    };

    const auto editNote = juce::String::fromUTF8 ("Edit Note\xe2\x80\xa6");
    const auto editInfo = juce::String::fromUTF8 ("Edit Track Info\xe2\x80\xa6");
    const auto menu = canvas.buildCardMenu (card (21));
    juce::StringArray expected { "Play", "Open in Player" };
    expected.addArray (juce::StringArray { editNote, editInfo, juce::String::fromUTF8 ("Save as New Track\xe2\x80\xa6"),
                                           juce::String::fromUTF8 ("Delete\xe2\x80\xa6") });
    EXPECT_EQ (entries (menu), expected);

    // Track 1 is current at this point, so the change to track 2 must come from the menu entry.
    run (menu, editNote);
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (2)) << "the note's track is made current first";
    ASSERT_TRUE (model->getNotePrompt().has_value());
    EXPECT_EQ (model->getNotePrompt()->lickId, idNumber (21));
    model->cancelNotePrompt();

    // The entry asks first: it raises a prompt for note 34 and deletes nothing by itself.
    run (canvas.buildCardMenu (card (34)), juce::String::fromUTF8 ("Delete\xe2\x80\xa6"));
    EXPECT_EQ (model->getCurrentTrackId(), idNumber (3));
    ASSERT_TRUE (model->getNoteDeletePrompt().has_value());
    EXPECT_EQ (model->getNoteDeletePrompt()->id, idNumber (34));
    model->cancelNoteDelete();

    // The track is removed while the menu is open: its info entry does nothing.
    const auto gone = canvas.buildCardMenu (card (81));
    // The last track is "Take 8", to which note 81 belongs. The menu built before is kept and used
    // after the removal.
    lib.libraryStore().updateDocument ([] (LibraryDocument& d) { d.tracks.pop_back(); });
    run (gone, editInfo);
    EXPECT_FALSE (model->getTrackInfoPrompt().has_value());
    // The same entry on a track that still exists does open the prompt, so the empty result above
    // comes from the missing track.
    run (canvas.buildCardMenu (card (71)), editInfo);
    ASSERT_TRUE (model->getTrackInfoPrompt().has_value());
    EXPECT_EQ (model->getTrackInfoPrompt()->title, "Take 7");
}

TEST_F (NotesViewerBoard, PicturesAreBuiltWithinTheBudgetAndReleasedFarFromTheView)
{
    open();
    settle();
    auto& canvas = viewer->getCanvas();
    auto& b = viewer->getBoard();
    // Counts the cards that hold a finished picture at this moment.
    const auto pictures = [&]
    {
        int n = 0;
        for (const auto& c : b.cards)
            n += c.image.isValid() ? 1 : 0;
        return n;
    };

    // Right after a zoom nothing is built; the timer builds them once the view is quiet.
    canvas.zoomAbout ({ 10.0f, 10.0f }, 0.999f);
    // Still zooming a second on: a loaded machine may paint later than the quiet time after it.
    b.lastViewChangeMs = juce::Time::getMillisecondCounterHiRes() + 1000.0;
    // No window has painted the canvas yet, so there are no pictures to start with. Painting
    // during a view change builds none, sets the deferred flag and leaves the timer to come back
    // for them.
    renderComponent (canvas);
    EXPECT_EQ (pictures(), 0);
    EXPECT_TRUE (b.cardImagesDeferred);
    EXPECT_TRUE (viewer->isTimerRunning());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! b.cardImagesDeferred; }, 10000));
    renderComponent (canvas);
    EXPECT_EQ (pictures(), 40);
    settle();
    EXPECT_FALSE (viewer->isTimerRunning());

    // A theme switch rebuilds every picture.
    {
        // Each picture remembers the theme it was painted in, and a paint under another theme
        // replaces it. The inner scope puts the light theme back.
        ScopedTheme dark (true);
        renderComponent (canvas);
        for (const auto& c : b.cards)
            EXPECT_TRUE (c.imageDarkMode);
    }

    // Panned far away: every picture goes.
    b.panX = b.targetPanX = -20000.0f;
    // Pan and target were moved together, so no animation brings the cards back into view before
    // this paint lets their pictures go.
    renderComponent (canvas);
    EXPECT_EQ (pictures(), 0);
}

} // namespace
} // namespace quenwick::test
