/*
 * Exercises the notes viewer of a PlayerModel, in which notes of other tracks can be played
 * without disturbing the player. Opening pauses playback, stores the player's settings in the
 * current track and keeps a snapshot of the player; closing puts that snapshot back. While it is
 * open, the viewer has a speed and a mono setting of its own, and playing, seeking and looping
 * leave the document as it was. The tests therefore compare the document, the model and in places
 * the engine around these two calls.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/ModelObservers.h"
#include "model/TestLibrary.h"
#include "support/PulseServer.h"

namespace quenwick::test
{

namespace
{
// Tracks 1 to 3 with audio, each with one note; track 1 has notes 11 and 12 and its loop on
// note 11, stored at 1.5 s and speed 0.75.
void addViewerLibrary (TestLibrary& lib)
{
    auto first = makeTrack (1, "First", { makeNote (11, "One", 1.0, 2.0), makeNote (12, "Two", 2.0, 3.0) });
    // A speed other than the viewer's first 1.0 makes it visible which of the two is in force.
    first.speed = 0.75;
    first.loopA = 1.0;
    first.loopB = 2.0;
    first.loopEnabled = true;
    // Inside the loop but not at its start, so going back to this position can be told from a jump
    // to the loop.
    first.lastPosition = 1.5;
    lib.add (first, true);
    lib.add (makeTrack (2, "Second", { makeNote (21, "Three", 0.5, 1.5) }), true);
    lib.add (makeTrack (3, "Third", { makeNote (31, "Four", 2.5, 3.5) }), true);
}

const Lick& onlyNote (const TestLibrary& lib, int track)
{
    // For tracks 2 and 3 the first note is the only one; track 1 has a second.
    return lib.track (track).licks.front();
}
} // namespace

TEST (NotesViewer, SpeedOfItsOwnAndBack)
{
    TestLibrary lib;
    addViewerLibrary (lib);
    auto& model = lib.open (1);
    ASSERT_EQ (model.getSpeed(), 0.75);
    // Made after open(), so changes reported while the track loads are not counted.
    ChangeCounter changes (model);

    // The viewer begins at normal speed, whatever the track's own is. One change is reported,
    // although the mode and the speed both switch.
    model.setNotesViewerOpen (true);
    EXPECT_TRUE (model.isNotesViewerOpen());
    EXPECT_EQ (model.getSpeed(), 1.0);
    // The engine is asked as well, because the model's value alone would not show that the sound
    // follows it.
    EXPECT_EQ (engineSpeed (model), 1.0);
    EXPECT_EQ (changes.take(), 1);

    // Both go to the viewer's own settings. Closing brings back 0.75 without mono, and the viewer
    // keeps 0.6 with mono for its next opening.
    model.setSpeed (0.6);
    model.setMonoSum (true);
    EXPECT_EQ (lib.track (1).speed, 0.75) << "nothing is stored while the viewer is open";
    EXPECT_FALSE (lib.track (1).monoSum);

    model.setNotesViewerOpen (false);
    EXPECT_FALSE (model.isNotesViewerOpen());
    EXPECT_EQ (model.getSpeed(), 0.75);
    EXPECT_EQ (engineSpeed (model), 0.75);
    EXPECT_FALSE (model.isMonoSum());
    EXPECT_EQ (model.getViewerSpeed(), 0.6);
    EXPECT_TRUE (model.isViewerMonoSum());

    model.setNotesViewerOpen (true);
    EXPECT_EQ (model.getSpeed(), 0.6) << "the next opening goes on with the viewer's speed";
    EXPECT_TRUE (model.isMonoSum());
    EXPECT_EQ (engineSpeed (model), 0.6);
}

TEST (NotesViewer, ClosingRestoresThePlayer)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TestLibrary lib;
    addViewerLibrary (lib);
    auto& model = lib.open (1);
    // Track 1 is current while 1 and 3 are selected with 3 as the anchor, so a closing that merely
    // selected the current track again would fail.
    model.selectTracks (idSet ({ 1, 3 }));
    PlayerModelTestAccess::trackAnchor (model) = idNumber (3);
    PlayerModelTestAccess::activeLickId (model) = idNumber (11);
    model.selectLicks (idSet ({ 11, 12 }));
    // The view is set directly, half a second in and two seconds long, which is not the full four
    // seconds of the track.
    PlayerModelTestAccess::storedViewStart (model) = 0.5;
    PlayerModelTestAccess::viewLength (model) = 2.0;

    model.setNotesViewerOpen (true);
    // Copied after the opening, because the opening itself stores the player's settings.
    const auto opened = lib.document();

    // Play notes of the two other tracks, and move and loop on them.
    model.playLickOfTrack (idNumber (2), onlyNote (lib, 2));
    ASSERT_TRUE (model.isPlaying());
    EXPECT_EQ (engineSpeed (model), 1.0) << "the viewer's speed";
    model.playLickOfTrack (idNumber (3), onlyNote (lib, 3));
    ASSERT_TRUE (model.isPlaying());

    // Runs the timer's work by hand, so that a position stored from there would show up in the
    // comparison below.
    for (int i = 0; i < 60; ++i)
        model.timerCallback();

    // Within note 31, which runs from 2.5 to 3.5 s. Outside the viewer a pause stores the
    // position; here it must not.
    model.seek (3.0);
    model.pause();
    EXPECT_EQ (lib.document(), opened) << "neither positions, loops nor the selected track are stored";

    model.setNotesViewerOpen (false);
    EXPECT_FALSE (model.isPlaying());
    EXPECT_FALSE (enginePlaying (model));
    // Track 1 comes back although track 3 was played last, and with it the position and loop it
    // had at the opening.
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (1));
    EXPECT_NEAR (model.getPlayhead(), 1.5, 1.0e-6);
    EXPECT_EQ (model.currentLoop().a, 1.0);
    EXPECT_EQ (model.currentLoop().b, 2.0);
    EXPECT_TRUE (model.currentLoop().enabled);
    EXPECT_EQ (model.getSelectedTracks(), idSet ({ 1, 3 }));
    EXPECT_EQ (model.getTrackAnchor(), idNumber (3));
    EXPECT_EQ (model.getActiveLickId(), idNumber (11));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 11, 12 }));
    EXPECT_EQ (model.currentView().storedStart(), 0.5);
    EXPECT_EQ (model.currentView().length(), 2.0);
    // The snapshot serves one closing: afterwards it is gone and the restoring has ended.
    EXPECT_FALSE (model.isRestoringViewerSnapshot());
    EXPECT_FALSE (model.getViewerSnapshot().has_value());
    EXPECT_EQ (lib.document(), opened) << "closing stores nothing either";
}

TEST (NotesViewer, OpeningPausesAndStoresThePlayerFirst)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TestLibrary lib;
    addViewerLibrary (lib);
    auto& model = lib.open (1);
    placeLoop (model, model.currentLoop().a, model.currentLoop().b, false);
    model.applyLoop();
    model.seek (0.25);
    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    // Waits for real playback to pass 0.4 s, so that the stored position can be told from the 0.25
    // s of the seek.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 0.4; }, 10000));
    PlayerModelTestAccess::channelBlend (model) = 0.5; // not stored yet

    model.setNotesViewerOpen (true);
    EXPECT_FALSE (model.isPlaying());
    EXPECT_GT (lib.track (1).lastPosition, 0.4) << "the pause stored where it was";
    EXPECT_EQ (lib.track (1).channelBlend, 0.5) << "the playback settings are stored";
    // The settings are stored before the speed switches, or the track would have received the
    // viewer's 1.0.
    EXPECT_EQ (lib.track (1).speed, 0.75);
}

TEST (NotesViewer, WithoutATrackToGoBackTo)
{
    struct Case
    {
        const char* what;
        // Passed to open() as it is; empty opens the library without a track.
        std::optional<int> current;
        bool deleteIt;
    };

    // Both end with nothing to return to: the first had no track, and the second loses track 1
    // while the snapshot still names it.
    const std::vector<Case> cases {
        { "no track when it opened", {}, false },
        { "the track was deleted meanwhile", 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        addViewerLibrary (lib);
        auto& model = lib.open (c.current);

        model.setNotesViewerOpen (true);
        // Gives the viewer a current track, a loop and an active note, which closing has to take
        // away again.
        model.playLickOfTrack (idNumber (2), onlyNote (lib, 2));
        // Mono and half speed belong to the viewer and must not pass to the empty player.
        model.setMonoSum (true);
        model.setSpeed (0.5);
        EXPECT_EQ (model.getCurrentTrackId(), idNumber (2));

        // Track 2 is current by now, so it is the track to go back to that vanishes, not the one
        // in use.
        if (c.deleteIt)
            lib.libraryStore().removeTracks ({ idNumber (1) });

        model.setNotesViewerOpen (false);
        EXPECT_FALSE (model.getCurrentTrackId().has_value());
        EXPECT_TRUE (model.getSelectedTracks().empty());
        // One check for three parts: a start, an end or an enabled loop would each make it fail.
        EXPECT_FALSE (model.currentLoop().a.has_value() || model.currentLoop().b.has_value() || model.currentLoop().enabled);
        EXPECT_FALSE (model.getActiveLickId().has_value());
        EXPECT_FALSE (model.getPeaks().has_value());
        EXPECT_EQ (model.getPyramid(), nullptr);
        EXPECT_EQ (model.getSpeed(), 1.0);
        EXPECT_EQ (engineSpeed (model), 1.0);
        EXPECT_FALSE (model.isMonoSum());
        EXPECT_FALSE (model.isPlaying());
    }
}

TEST (NotesViewer, OneSnapshotPerOpening)
{
    TestLibrary lib;
    addViewerLibrary (lib);
    auto& model = lib.open (1);

    model.setNotesViewerOpen (true);
    model.playLickOfTrack (idNumber (3), onlyNote (lib, 3));
    // Track 3 is current by now. A second snapshot would name it, and closing would then go back
    // to the wrong track.
    model.setNotesViewerOpen (true);
    EXPECT_EQ (model.getViewerSnapshot()->currentTrackId, idNumber (1)) << "the second call takes no snapshot";

    // Open in Player closes the viewer first, then plays the note in the player.
    model.openLickInPlayer (idNumber (2), onlyNote (lib, 2));
    EXPECT_FALSE (model.isNotesViewerOpen());
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (2));
    EXPECT_EQ (model.getActiveLickId(), idNumber (21));
    EXPECT_EQ (lib.document().selectedTrackID, idNumber (2)) << "stored again once the viewer is closed";

    // A repeated closing must not bring track 1 back over the track opened since.
    model.setNotesViewerOpen (false);
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (2)) << "already closed: nothing happens";
}

TEST (NotesViewer, ArrangeMode)
{
    TestLibrary lib;
    auto& model = lib.open();
    ChangeCounter changes (model);

    // The model is already in this mode, so setting it reports no change; a different mode reports
    // one.
    model.setArrangeMode (ArrangeMode::tags);
    EXPECT_EQ (changes.take(), 0);
    model.setArrangeMode (ArrangeMode::year);
    EXPECT_EQ (model.getArrangeMode(), ArrangeMode::year);
    EXPECT_EQ (changes.take(), 1);
}

} // namespace quenwick::test
