/*
 * Checks the transport of the player model: seeking, the loop between A and B, dragged selections,
 * the play-start mark, the end of playback and playing with no file loaded. Most tests start from
 * LoadedModel, a model with real audio loaded, and compare the model's own values with the engine
 * and with the stored track, which have to agree after a change. Playback is not run for real:
 * tests set the playing flag or call the engine's callback.
 */
#include <limits>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioEngine.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// A model with one loaded 10-second track, paused at 0.
struct LoadedModel
{
    // Waits for the waveform first, so that its arrival cannot fall into the middle of a test,
    // where changes are counted and peaks are set by hand.
    LoadedModel() { waitForWaveform (*model); }

    // Looks the track up again on each call, because the member track is a copy from before the
    // test's changes.
    const Track& stored() const { return storedTrack (*model, track.id); }

    // The order of these members matters: the track is added to lib, and the model is then opened
    // on that track. The pointer does not own the model.
    TestLibrary lib { 1.0 };
    Track track = lib.addTrack ("Ten", 10.0);
    PlayerModel* model = &lib.openOn (track);
};
} // namespace

TEST (Transport, SeekClampsToTheTrackAndIgnoresNonsense)
{
    LoadedModel m;
    auto& model = *m.model;
    ListenerLog log (model);

    // Targets outside the track land on its ends: -5 gives 0 and 99 gives 10, the length.
    const std::vector<std::pair<double, double>> cases { { -5.0, 0.0 }, { 4.5, 4.5 }, { 99.0, 10.0 } };

    for (const auto& [target, expected] : cases)
    {
        model.seek (target);
        EXPECT_NEAR (model.getPlayhead(), expected, 1.0e-6) << target;
        EXPECT_NEAR (enginePosition (model), expected, 1.0e-6) << target;
    }

    // Each seek reports one position, the clamped ones too.
    EXPECT_EQ (log.positions.size(), cases.size());

    // NaN fails every comparison, so clamping alone would not stop it. The playhead stays at 10,
    // where the last row left it.
    model.seek (std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR (model.getPlayhead(), 10.0, 1.0e-6);

    model.seek (3.0);
    model.seekBy (-1.5);
    EXPECT_NEAR (model.getPlayhead(), 1.5, 1.0e-6);
}

TEST (Transport, LoopEdgesAtThePlayhead)
{
    LoadedModel m;
    auto& model = *m.model;

    model.seek (2.0);
    model.setLoopStart();
    EXPECT_EQ (model.currentLoop().a, 2.0);
    EXPECT_FALSE (model.currentLoop().enabled) << "one edge only";

    model.seek (4.0);
    model.setLoopEnd();
    EXPECT_EQ (model.currentLoop().b, 4.0);
    EXPECT_TRUE (model.currentLoop().enabled) << "a valid loop switches itself on";
    // When the loop switches itself on, A also becomes the play-start mark.
    EXPECT_EQ (model.getPlayStart(), 2.0);
    EXPECT_TRUE (engineHasLoop (model));
    EXPECT_EQ (m.stored().loopA, 2.0);
    EXPECT_EQ (m.stored().loopB, 4.0);
    EXPECT_TRUE (m.stored().loopEnabled);

    // B at or before A clears A and switches the loop off.
    model.seek (1.0);
    model.setLoopEnd();
    EXPECT_FALSE (model.currentLoop().a.has_value());
    EXPECT_EQ (model.currentLoop().b, 1.0);
    EXPECT_FALSE (model.currentLoop().enabled);

    // A at or after B clears B.
    model.seek (1.0);
    // A and B are both 1.0 here: equal edges count as the wrong order, and the edge set last wins.
    model.setLoopStart();
    EXPECT_EQ (model.currentLoop().a, 1.0);
    EXPECT_FALSE (model.currentLoop().b.has_value());
    EXPECT_FALSE (m.stored().loopB.has_value());

    // A loop 0.04 s long can be set but not switched on.
    model.seek (1.04);
    // 1.04 minus 1.0 is under the shortest loop of 0.05 s. The edge is kept, but neither toggling
    // nor enableLoopIfValid switches the loop on.
    model.setLoopEnd();
    EXPECT_FALSE (model.currentLoop().enabled);
    model.toggleLoop();
    EXPECT_FALSE (model.currentLoop().enabled);
    model.enableLoopIfValid();
    EXPECT_FALSE (model.currentLoop().enabled);

    // Moving B to 1.5 makes the loop 0.5 s long, so it switches on without a toggle.
    model.seek (1.5);
    model.setLoopEnd();
    EXPECT_TRUE (model.currentLoop().enabled);
    model.toggleLoop();
    EXPECT_FALSE (model.currentLoop().enabled);
    EXPECT_FALSE (engineHasLoop (model) && m.stored().loopEnabled);
}

TEST (Transport, NudgingTheNearestLoopEdge)
{
    struct Case
    {
        const char* name;
        double a, b, playhead, delta;
        double expectedA, expectedB;
    };

    // The edge closer to the playhead moves, and A wins a tie. With the playhead at 3.9, B is 0.1
    // away and A 1.9, so B goes from 4.0 to 3.9. The limits are 0, the track's end and a gap of
    // 0.05 between the edges: nudging A from 2.0 by 0.1 would reach B at 2.1, so it stops at 2.05.
    const std::vector<Case> cases {
        { "equal distances move A", 2.0, 4.0, 3.0, 0.1, 2.1, 4.0 },
        { "nearer B moves B", 2.0, 4.0, 3.9, -0.1, 2.0, 3.9 },
        { "A stops at 0", 0.05, 4.0, 0.0, -0.1, 0.0, 4.0 },
        { "A stops 0.05 before B", 2.0, 2.1, 1.0, 0.1, 2.05, 2.1 },
        { "B stops 0.05 after A", 2.0, 2.1, 3.0, -0.1, 2.0, 2.05 },
        { "B stops at the end", 2.0, 9.95, 9.9, 0.1, 2.0, 10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadedModel m;
        auto& model = *m.model;
        placeLoop (model, c.a, c.b);
        model.seek (c.playhead);
        model.nudgeNearestLoopEdge (c.delta);
        EXPECT_NEAR (*model.currentLoop().a, c.expectedA, 1.0e-9);
        EXPECT_NEAR (*model.currentLoop().b, c.expectedB, 1.0e-6);
        EXPECT_EQ (m.stored().loopA, model.currentLoop().a);
        EXPECT_EQ (m.stored().loopB, model.currentLoop().b);
    }

    // The play-start mark follows A when it sat on it and the loop is on.
    LoadedModel m;
    auto& model = *m.model;
    placeLoop (model, 2.0, 4.0, true);
    model.setPlayStart (2.0);
    // Puts the playhead on A, so that A is the edge that moves and takes the mark from 2.0 to 2.1.
    model.seek (2.0);
    model.nudgeNearestLoopEdge (0.1);
    EXPECT_NEAR (*model.getPlayStart(), 2.1, 1.0e-9);

    // A step that is no number is ignored, and A keeps the 2.1 of the nudge before.
    model.nudgeNearestLoopEdge (std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR (*model.currentLoop().a, 2.1, 1.0e-9);
}

TEST (Transport, CommittingADraggedSelection)
{
    struct Case
    {
        const char* name;
        std::optional<double> oldA, oldB;
        bool loopOn;
        double playhead;
        double previewA, previewB;
        // True for a new selection, which asks for the loop to be on and lets go of the active
        // lick; false for moving an edge of the existing loop, which keeps both as they were.
        bool activate;
        bool expectOn;
        double expectedPlayhead;
        std::optional<double> expectedPlayStart;
    };

    // A new selection of 3 to 5 moves the playhead and the mark to 3. With the loop on, moving B
    // to 5 leaves a playhead at 3 alone but sends one at 5.5 back to A at 2. Moving A to 1 jumps
    // there even though 5.5 still lies inside the loop. A selection of 0.04 s keeps its edges but
    // stays off.
    const std::vector<Case> cases {
        { "a new selection plays from its start", {}, {}, false, 7.0, 3.0, 5.0, true, true, 3.0, 3.0 },
        { "a selection too short stays off", {}, {}, false, 7.0, 3.0, 3.04, true, false, 7.0, {} },
        { "moving the end keeps the playhead inside", 2.0, 6.0, true, 3.0, 2.0, 5.0, false, true, 3.0, {} },
        { "moving the end past the playhead returns to A", 2.0, 6.0, true, 5.5, 2.0, 5.0, false, true, 2.0, {} },
        { "moving the start jumps to it", 2.0, 6.0, true, 5.5, 1.0, 6.0, false, true, 1.0, 1.0 },
        { "with the loop off nothing moves", 2.0, 6.0, false, 5.5, 1.0, 6.0, false, false, 5.5, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadedModel m;
        auto& model = *m.model;
        placeLoop (model, c.oldA, c.oldB, c.loopOn);
        PlayerModelTestAccess::activeLickId (model) = juce::Uuid();
        model.seek (c.playhead);

        ChangeCounter changes (model);
        ListenerLog log (model);
        // Forgets what the preparations caused, so that the count below belongs to the drag.
        changes.take();

        model.setSelectionPreview (c.previewB, c.previewA); // either order
        model.setSelectionPreview (c.previewA, c.previewB);
        EXPECT_TRUE (model.isSelectionDragActive());
        EXPECT_EQ (model.getSelectionPreviewA(), c.previewA);
        EXPECT_EQ (model.getSelectionPreviewB(), c.previewB);
        // The timeline hears of both previews, while the general change message comes only when
        // the drag begins.
        EXPECT_EQ (log.timelineCalls, 2);
        EXPECT_EQ (changes.take(), 1) << "once per drag";

        model.commitSelection (c.activate);
        EXPECT_FALSE (model.isSelectionDragActive());
        EXPECT_FALSE (model.getSelectionPreviewA().has_value());
        EXPECT_EQ (model.currentLoop().a, c.previewA);
        EXPECT_EQ (model.currentLoop().b, c.previewB);
        EXPECT_EQ (model.currentLoop().enabled, c.expectOn);
        EXPECT_NEAR (model.getPlayhead(), c.expectedPlayhead, 1.0e-6);
        EXPECT_EQ (model.getActiveLickId().has_value(), ! c.activate);

        if (c.expectedPlayStart.has_value())
            EXPECT_EQ (model.getPlayStart(), c.expectedPlayStart);
        else
            EXPECT_FALSE (model.getPlayStart().has_value());

        EXPECT_EQ (m.stored().loopA, c.previewA);
    }
}

TEST (Transport, ADraggedSelectionWithAnEdgeThatIsNoNumberChangesNothing)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> cases { { 2.0, inf }, { -inf, 3.0 }, { -inf, inf }, { nan, 3.0 } };

    for (const auto& [a, b] : cases)
    {
        SCOPED_TRACE (juce::String (a) + " to " + juce::String (b));
        LoadedModel m;
        auto& model = *m.model;
        // An existing loop gives the test something to lose: it must survive both the refused
        // preview and the commit, in the model and in the stored track.
        placeLoop (model, 1.0, 2.0);
        model.applyLoop();

        model.setSelectionPreview (a, b);
        EXPECT_FALSE (model.getSelectionPreviewA().has_value() || model.getSelectionPreviewB().has_value());

        // With no preview to take over, the commit does nothing, even when asked to switch the
        // loop on.
        model.commitSelection (true);
        EXPECT_EQ (model.currentLoop().a, 1.0);
        EXPECT_EQ (model.currentLoop().b, 2.0);
        EXPECT_EQ (m.stored().loopB, 2.0);
    }
}

TEST (Transport, ClearingTheLoop)
{
    LoadedModel m;
    auto& model = *m.model;
    placeLoop (model, 1.0, 2.0, true);
    model.applyLoop();
    PlayerModelTestAccess::activeLickId (model) = juce::Uuid();
    model.setSelectionPreview (3.0, 4.0);
    // Attached after the preview is set, so that the single timeline call counted below is the one
    // from clearLoop.
    ListenerLog log (model);

    model.clearLoop();
    EXPECT_FALSE (model.currentLoop().a.has_value() || model.currentLoop().b.has_value() || model.currentLoop().enabled);
    EXPECT_FALSE (model.getActiveLickId().has_value());
    EXPECT_FALSE (model.isSelectionDragActive() || model.getSelectionPreviewA().has_value());
    EXPECT_FALSE (engineHasLoop (model));
    EXPECT_FALSE (m.stored().loopA.has_value());
    EXPECT_EQ (log.timelineCalls, 1);
}

TEST (Transport, EndOfPlaybackReturnsToThePlayableStart)
{
    LoadedModel m;
    auto& model = *m.model;
    model.seek (7.0);
    model.setPlayStart (6.0);
    PlayerModelTestAccess::playing (model) = true;
    ChangeCounter changes (model);
    changes.take();

    // Calls the engine's callback directly in place of playing the track to its end.
    model.getEngine().onPlaybackFinished();
    EXPECT_FALSE (model.isPlaying());
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 0.0);
    EXPECT_DOUBLE_EQ (enginePosition (model), 0.0);
    EXPECT_DOUBLE_EQ (m.stored().lastPosition, 0.0);
    EXPECT_EQ (model.getPlayStart(), 6.0) << "the mark is kept";
    EXPECT_EQ (changes.take(), 1);

    // With the leading silence trimmed and an overview loaded, the start is the sound's start.
    WaveformPeaks peaks;
    // The 4096 peaks span the 10 s, so 1024 silent ones cover the first 2.5 s. The exact start is
    // left to detectSilenceTrim, which the model has to agree with.
    peaks.mins.assign (4096, 0.0f);
    peaks.maxs.assign (4096, 0.0f);
    for (int i = 1024; i < 4096; ++i)
    {
        peaks.mins[(size_t) i] = -0.5f;
        peaks.maxs[(size_t) i] = 0.5f;
    }
    PlayerModelTestAccess::peaks (model) = peaks;
    model.setTrimStartSilence (true);
    const auto start = model.playableStart();
    EXPECT_NEAR (start, detectSilenceTrim (peaks, 10.0).startSeconds, 1.0e-9);
    // Stops the test if no silence was trimmed: with a start of 0 the checks below would say
    // nothing about trimming.
    ASSERT_GT (start, 1.0);

    model.seek (8.0);
    model.stopAtEnd();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), start);
    EXPECT_DOUBLE_EQ (m.stored().lastPosition, start);
}

TEST (Transport, PlayStartMarkAndRewind)
{
    LoadedModel m;
    auto& model = *m.model;

    model.setPlayStart (-2.0);
    EXPECT_EQ (model.getPlayStart(), 0.0);
    model.setPlayStart (50.0);
    EXPECT_EQ (model.getPlayStart(), 10.0);

    // Returning to the mark goes to A when the loop is on and the mark lies outside it.
    model.setPlayStart (1.0);
    // The mark at 1.0 lies outside 3 to 5, so with the loop on the playhead goes to 3.
    placeLoop (model, 3.0, 5.0, true);
    model.seek (4.0);
    model.returnToPlayStart();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 3.0);

    // Same edges with the loop off: now the mark itself is the target.
    placeLoop (model, model.currentLoop().a, model.currentLoop().b, false);
    model.returnToPlayStart();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 1.0);

    model.seek (6.0);
    // Rewinding passes over the mark at 1.0: it goes to 0 with the loop off and to A at 3 with it
    // on.
    model.stopAndRewind();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 0.0);
    placeLoop (model, model.currentLoop().a, model.currentLoop().b, true);
    model.stopAndRewind();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 3.0);

    model.seek (8.0);
    model.jumpToLoopStart();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 3.0);

    model.setPlayStart (7.0);
    model.markLoopStartAsPlayStart();
    EXPECT_EQ (model.getPlayStart(), 3.0);
}

TEST (Transport, PlayWithoutALoadedFileLoadsTheCurrentOrFirstShownTrack)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    addTrack (*store, "Alpha", 1.0);
    const auto beta = addTrack (*store, "Beta", 1.0);
    PlayerModel model (std::move (store));
    ASSERT_FALSE (model.getCurrentTrackId().has_value());

    // The search leaves only Beta in the list, so playing has to pick it although Alpha comes
    // first in the library.
    model.setSidebarSearchText ("bet");
    model.togglePlayback();
    // The track is current at once, while its audio arrives later, hence the wait that follows.
    EXPECT_EQ (model.getCurrentTrackId(), beta.id);
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_TRUE (model.isFileLoaded());

    TempFolder empty;
    PlayerModel nothing (openStore (empty.path()));
    nothing.togglePlayback();
    EXPECT_FALSE (nothing.getCurrentTrackId().has_value());
}

TEST (Transport, NoAudioOfAnotherTrackIsSoughtOrReported)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto a = addTrack (*store, "A", 4.0);
    const auto b = addTrack (*store, "B", 6.0, toneOf (440.0), false); // its file is missing
    editTrack (*store, b.id, [] (Track& t) { t.lastPosition = 1.5; });
    // With A stored as the selected track, the model loads A's audio when it is made, which the
    // wait below relies on.
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = a.id; });
    PlayerModel model (std::move (store));
    ASSERT_TRUE (waitForTrackLoad (model));

    model.seek (3.0);
    model.selectTrack (b.id, false);
    ASSERT_EQ (model.getCurrentTrackId(), b.id);
    EXPECT_TRUE (model.getEngine().isLoaded()) << "the engine may still hold A";
    EXPECT_FALSE (model.isFileLoaded());
    EXPECT_DOUBLE_EQ (model.duration(), 6.0) << "B's length, not A's audio";

    // B has no audio to seek in, so the playhead stays at B's stored 1.5.
    model.seek (0.5);
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 1.5);

    placeLoop (model, 2.0, 3.0);
    model.applyLoop();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 1.5) << "A's position is not taken for B";

    model.togglePlayback(); // tries B again, which still cannot load
    EXPECT_FALSE (model.isPlaying());
    EXPECT_FALSE (enginePlaying (model));

    // Pausing must not write the engine's position to B: A keeps the 3.0 it was sought to, and B
    // keeps 1.5.
    model.pause();
    const auto& storedA = storedTrack (model, a.id);
    const auto& storedB = storedTrack (model, b.id);
    EXPECT_DOUBLE_EQ (storedA.lastPosition, 3.0);
    EXPECT_FALSE (storedA.loopA.has_value());
    EXPECT_DOUBLE_EQ (storedB.lastPosition, 1.5);
    // The loop edges belong to the current track and are stored even without its audio.
    EXPECT_EQ (storedB.loopA, 2.0);
}

} // namespace quenwick::test
