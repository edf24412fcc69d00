#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"
#include "support/PulseServer.h"

// Playback through a private PulseAudio server with a null sink: the engine really plays, and
// the model's 16 ms timer and the engine's end-of-playback message arrive by themselves.
namespace quenwick::test
{

TEST (Playback, PlayPauseAndThePlayStartMark)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder folder;
    auto store = openStore (folder.path());
    const auto song = addTrack (*store, "Song", 8.0);
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = song.id; d.keyboardVisible = true; });
    auto& library = *store;
    PlayerModel model (std::move (store));
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_TRUE (model.getTone().isAttached()) << "a shown keyboard opens the device at start";

    model.seek (1.0);
    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    EXPECT_EQ (model.getPlayStart(), 1.0) << "where playback started";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 1.3; }, 10000)) << "the tick follows the engine";
    model.togglePlayback();
    EXPECT_FALSE (model.isPlaying());
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 1.0) << "Space returns to the mark";
    EXPECT_DOUBLE_EQ (storedTrack (model, song.id).lastPosition, 1.0);

    // With the loop on and the mark outside it, Space returns to A.
    placeLoop (model, 2.0, 3.0, true);
    model.applyLoop();
    model.seek (4.0);
    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    model.togglePlayback();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 2.0);

    // Pause stays where it is and stores that.
    placeLoop (model, model.currentLoop().a, model.currentLoop().b, false);
    model.applyLoop();
    model.seek (5.0);
    model.togglePlayback();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 5.2; }, 10000));
    model.pause();
    EXPECT_FALSE (model.isPlaying());
    EXPECT_GT (model.getPlayhead(), 5.2);
    EXPECT_DOUBLE_EQ (storedTrack (model, song.id).lastPosition, model.getPlayhead());
    EXPECT_DOUBLE_EQ (enginePosition (model), model.getPlayhead());

    // Every 60th tick while playing stores the position.
    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    editTrack (library, song.id, [] (Track& t) { t.lastPosition = 99.0; });
    PlayerModelTestAccess::tickCount (model) = 0;

    for (int i = 0; i < 59; ++i)
        model.timerCallback();

    EXPECT_DOUBLE_EQ (storedTrack (model, song.id).lastPosition, 99.0);
    model.timerCallback();
    EXPECT_DOUBLE_EQ (storedTrack (model, song.id).lastPosition, model.getPlayhead());
    model.pause();
}

// The 16 ms tick rests while nothing moves, so an idle program costs nothing: it runs while
// playing, and until a save or a job whose result is awaited is done.
TEST (Playback, TheTickRunsOnlyWhileSomethingMoves)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder folder;
    auto store = openStore (folder.path(), 0.2);
    const auto song = addTrack (*store, "Song", 4.0);
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = song.id; });
    auto& library = *store;
    PlayerModel model (std::move (store));

    // The track's overview jobs and the first save, then rest.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isTicking(); }, 10000));
    pumpMessagesFor (300);
    EXPECT_FALSE (model.isTicking());

    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 0.3; }, 10000)) << "the tick follows the engine";
    EXPECT_TRUE (model.isTicking());

    model.pause();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isTicking(); }, 5000));
    EXPECT_FALSE (library.isSavePending()) << "the position was stored before the tick rested";

    // A save that fails while all else rests is still told.
    const auto target = folder.child ("library.json");
    target.deleteFile();
    target.createDirectory();
    target.getChildFile ("keep").replaceWithText ("x");
    model.setVolume (0.5);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getNotice().has_value(); }, 5000));
    EXPECT_TRUE (library.didLastSaveFail());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isTicking(); }, 5000));
}

TEST (Playback, TheEndOfTheFileAndOfTheTrimmedRange)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder folder;
    auto store = openStore (folder.path());
    const auto shortOne = addTrack (*store, "Short", 0.6);
    editTrack (*store, shortOne.id, [] (Track& t) { t.lastPosition = 0.1; });
    const auto trailing = addTrack (*store, "Trailing", 4.0, toneBetween (0.0, 1.0));
    editTrack (*store, trailing.id, [] (Track& t) { t.trimEndSilence = true; });
    ASSERT_TRUE (loadOrComputePeaks (store->mediaFileFor (trailing), store->peaksFileFor (trailing), openAudioReader).ok);
    PlayerModel model (std::move (store));
    ListenerLog log (model);

    model.selectTrack (shortOne.id, true);
    ASSERT_TRUE (waitForTrackLoad (model));
    ASSERT_TRUE (model.isPlaying());
    EXPECT_EQ (model.getPlayStart(), 0.1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isPlaying(); }, 15000)) << "the end arrives by itself";
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 0.0);
    EXPECT_DOUBLE_EQ (storedTrack (model, shortOne.id).lastPosition, 0.0);

    // Trailing silence trimmed and the loop off: the tick stops at the sound's end.
    model.selectTrack (trailing.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    const auto end = model.playableEnd();
    ASSERT_LT (end, 1.5);
    log.positions.clear();
    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isPlaying(); }, 15000));
    EXPECT_DOUBLE_EQ (model.getPlayhead(), model.playableStart());
    ASSERT_GE (log.positions.size(), 2u);
    EXPECT_LT (*std::max_element (log.positions.begin(), log.positions.end()), end + 0.5);

    // With the loop on it plays on.
    placeLoop (model, 0.2, 0.8, true);
    model.applyLoop();
    model.seek (0.3);
    model.togglePlayback();
    pumpMessagesFor (1500);
    EXPECT_TRUE (model.isPlaying());
    model.pause();
}

TEST (Playback, NothingOldSoundsAfterTheTrackChangedOrWhileRecording)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder folder;
    auto store = openStore (folder.path());
    const auto a = addTrack (*store, "A", 6.0);
    const auto gone = addTrack (*store, "Gone", 6.0, toneOf (440.0), false);
    PlayerModel model (std::move (store));

    model.selectTrack (a.id, true);
    ASSERT_TRUE (waitForTrackLoad (model));
    ASSERT_TRUE (enginePlaying (model));

    model.selectTrack (gone.id, true);
    EXPECT_FALSE (enginePlaying (model));
    model.togglePlayback();
    EXPECT_FALSE (model.isPlaying());
    EXPECT_FALSE (enginePlaying (model)) << "A's audio must not play for the missing track";

    // A recording running: the library stays silent and so does the reference tone.
    ASSERT_EQ (model.startRecording(), juce::String());
    model.selectTrack (a.id, true);
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_FALSE (enginePlaying (model));
    model.togglePlayback();
    EXPECT_FALSE (enginePlaying (model));
    model.startTone (69);
    EXPECT_DOUBLE_EQ (model.getTone().getTargetLevel(), 0.0);
    model.cancelRecording();
    // The cancel goes back to the track shown before the recording: the missing one.
    EXPECT_EQ (model.getCurrentTrackId(), gone.id);
    model.selectTrack (a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));

    model.togglePlayback();
    EXPECT_TRUE (model.isPlaying()) << "after the recording playback works again";
    model.pause();
}

} // namespace quenwick::test
