/*
 * These tests drive a PlayerModel over a library in a temporary folder and check what it restores,
 * tells, refuses and leaves behind. Most seed a store first and then move it into the model,
 * because the constructor already acts on the stored selection and settings. Work on the pool
 * reports back through messages, so tests wait or pump messages before they look at its results.
 * The 16 ms tick is often called by hand through timerCallback(), which makes its effect checkable
 * at a known point. PlayerModelTestAccess reaches state that has no public setter.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/MediaTestSupport.h"
#include "audio/TonePlayer.h"
#include "base/DarkMode.h"
#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"
#include "model/PoolLatch.h"

namespace quenwick::test
{

// Gives the stored track and the document values that differ from one another, then checks that a
// newly built model shows them and that the engine received position, speed, pitch and loop too. A
// model that updated its own fields but not the engine would fail here.
TEST (PlayerModel, ReselectsTheStoredTrackPausedWithItsSettings)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    addTrack (*store, "A", 2.0);
    const auto b = addTrack (*store, "B", 3.0);
    // The edit goes to B, the second track, so a model that simply took the first one would be
    // noticed.
    editTrack (*store, b.id, [] (Track& t)
    {
        t.lastPosition = 1.25;
        t.speed = 0.75;
        t.semitones = 2;
        t.cents = -30;
        t.loopA = 0.5;
        t.loopB = 1.5;
        t.loopEnabled = true;
        t.monoSum = true;
        t.channelBlend = 0.5;
    });
    store->updateDocument ([&] (LibraryDocument& d)
    {
        d.selectedTrackID = b.id;
        d.darkMode = true;
        d.heatmapEnabled = false;
        d.notesPanelVisible = true;
        d.eqPanelVisible = true;
        d.videoVisible = true;
        d.volume = 0.4;
        d.videoFrame = { 0.25, 0.5, 0.4 };
    });

    PlayerModel model (std::move (store));
    // The file is loaded in the background, so the engine's position and the duration mean nothing
    // before this returns.
    ASSERT_TRUE (waitForTrackLoad (model));

    EXPECT_EQ (model.getCurrentTrackId(), b.id);
    EXPECT_EQ (model.getSelectedTracks(), std::set<juce::Uuid> { b.id });
    EXPECT_TRUE (model.isFileLoaded());
    EXPECT_FALSE (model.isPlaying());
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 1.25);
    EXPECT_DOUBLE_EQ (enginePosition (model), 1.25);
    EXPECT_NEAR (model.duration(), 3.0, 1.0e-6);

    EXPECT_DOUBLE_EQ (model.getSpeed(), 0.75);
    EXPECT_DOUBLE_EQ (engineSpeed (model), 0.75);
    // Semitones and cents reach the engine as one sum in cents: 2 * 100 - 30 = 170.
    EXPECT_DOUBLE_EQ (enginePitchCents (model), 170.0);
    EXPECT_EQ (model.currentLoop().a, 0.5);
    EXPECT_EQ (model.currentLoop().b, 1.5);
    EXPECT_TRUE (model.currentLoop().enabled);
    EXPECT_TRUE (engineHasLoop (model));
    EXPECT_TRUE (model.isMonoSum());
    EXPECT_DOUBLE_EQ (model.getChannelBlend(), 0.5);

    EXPECT_TRUE (model.isDarkMode());
    // The free function reads a flag outside the model, which the model must have set from the
    // document.
    EXPECT_TRUE (isDarkMode());
    EXPECT_FALSE (model.isHeatmapEnabled());
    EXPECT_TRUE (model.isNotesPanelVisible());
    EXPECT_TRUE (model.isEqPanelVisible());
    EXPECT_TRUE (model.isVideoVisible());
    EXPECT_FALSE (model.isKeyboardVisible());
    EXPECT_FALSE (model.getTone().isEnabled());
    EXPECT_DOUBLE_EQ (model.getVolume(), 0.4);
    EXPECT_EQ (model.getVideoFrame(), (VideoFrameRect { 0.25, 0.5, 0.4 }));
    EXPECT_TRUE (checkedMissingMedia (model).empty());

    // That flag outlives the model, so it is put back for the tests that run after this one in the
    // same process.
    setDarkModeFlag (false);
}

// Selecting again the track the library was left on changes nothing, so a start writes nothing:
// a large library would otherwise be written whole at every start.
TEST (PlayerModel, ReselectingTheStoredTrackAtTheStartWritesNothing)
{
    TempFolder folder;
    auto store = openStore (folder.path(), 0.0);
    const auto a = addTrack (*store, "A", 2.0);
    const auto b = addTrack (*store, "B", 3.0);
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = b.id; });
    const auto file = folder.child ("library.json");
    // Seeding the store may have written the file. With it gone, a file found later can only come
    // from a save made after this point.
    ASSERT_TRUE (file.deleteFile());

    // The model takes over the store. The object itself does not move, so a reference taken
    // beforehand still reaches it.
    auto& library = *store;

    PlayerModel model (std::move (store));
    // Without this wait, a save still on its way would be missed and the test would pass wrongly.
    library.waitForSaves();

    EXPECT_EQ (model.getCurrentTrackId(), b.id);
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (library.hasUnsavedChanges());

    // Choosing another track is stored as before.
    model.selectTrack (a.id, false);
    // The counterpart of the check above: it shows that a save does reach this path, so the
    // missing file was no accident of the setup.
    library.waitForSaves();
    EXPECT_TRUE (file.existsAsFile());
}

// Covers two different losses. An id that names no track leaves the model without a current track,
// while a known track whose audio is missing is still selected, with its position and recorded
// length.
TEST (PlayerModel, StartsWithoutATrackWhenTheStoredOneIsGoneOrMissing)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto a = addTrack (*store, "A", 2.0);
    // A default-constructed Uuid is a new random one, so it matches no track in the library.
    const auto gone = juce::Uuid();
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = gone; });

    PlayerModel model (std::move (store));
    EXPECT_FALSE (model.getCurrentTrackId().has_value());
    EXPECT_FALSE (model.isFileLoaded());
    EXPECT_FALSE (model.currentTrack().has_value());
    // The unknown id stays in the document: starting the model does not clear the stored
    // selection.
    EXPECT_EQ (storedDocument (model).selectedTrackID, gone);

    // A stored track whose media file is missing stays current, with nothing loaded.
    TempFolder other;
    auto store2 = openStore (other.path());
    // The last argument leaves the media file out, so there is a record of 2 seconds with no audio
    // behind it.
    const auto m = addTrack (*store2, "M", 2.0, toneOf (440.0), false);
    editTrack (*store2, m.id, [] (Track& t) { t.lastPosition = 0.7; });
    store2->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = m.id; });

    PlayerModel missing (std::move (store2));
    EXPECT_EQ (missing.getCurrentTrackId(), m.id);
    EXPECT_FALSE (missing.isFileLoaded());
    EXPECT_EQ (checkedMissingMedia (missing), std::set<juce::Uuid> { m.id });
    // The position comes from the record, as no engine file could supply it.
    EXPECT_DOUBLE_EQ (missing.getPlayhead(), 0.7);
    EXPECT_DOUBLE_EQ (missing.duration(), 2.0); // the record's, without audio
    juce::ignoreUnused (a);
}

// The variable has to be set before createLibraryStore() looks for its root. Opening the store
// also creates the two subfolders, which the test does not make itself.
TEST (PlayerModel, BuildsItsOwnStoreAtTheRootTheEnvironmentNames)
{
    TempFolder folder;
    ScopedEnv env ("QUENWICK_LIBRARY_ROOT", folder.path().getFullPathName().toRawUTF8());

    const auto store = PlayerModel::createLibraryStore();
    EXPECT_EQ (store->getRoot(), folder.path());
    EXPECT_TRUE (folder.child ("Media").isDirectory());
    EXPECT_TRUE (folder.child ("Waveforms").isDirectory());
}

// A track counts as present only if a regular file lies at its media path. The test also holds the
// model to sending a change message when the set of missing tracks differs, and not after each
// check.
TEST (PlayerModel, FindMissingMediaCountsFoldersAndEmptyNamesAsMissing)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto present = addTrack (*store, "Present", 1.0);
    const auto folderNamed = addTrack (*store, "Folder", 1.0, toneOf (440.0), false);
    // Something does exist at this path, but a directory cannot be played, so a plain test for
    // existence would give the wrong answer.
    store->mediaFileFor (folderNamed).createDirectory();
    const auto unnamed = addTrack (*store, "Unnamed", 1.0, toneOf (440.0), false);
    editTrack (*store, unnamed.id, [] (Track& t) { t.fileName = {}; });

    PlayerModel model (std::move (store));
    ChangeCounter changes (model);
    EXPECT_EQ (checkedMissingMedia (model), (std::set<juce::Uuid> { folderNamed.id, unnamed.id }));
    // take() hands out the count so far and starts it again at zero, which drops the messages from
    // the start and the first check.
    changes.take();

    model.findMissingMedia();
    EXPECT_TRUE (model.isCheckingMissingMedia()) << "the files are checked on the pool";
    checkedMissingMedia (model);
    EXPECT_EQ (changes.take(), 0) << "an unchanged set sends nothing";

    // Now the set really grows, from two tracks to three, and exactly one message must follow.
    mediaFileOf (model, present).deleteFile();
    model.findMissingMedia();
    EXPECT_EQ (checkedMissingMedia (model), (std::set<juce::Uuid> { present.id, folderNamed.id, unnamed.id }));
    EXPECT_EQ (changes.take(), 1);
}

// A prompt member left out of hasPendingPrompt() would let the program act as if no question were
// open. Each round sets a single member, so the failing one is named. A new kind of prompt needs a
// row here and a line that clears it in the loop.
TEST (PlayerModel, PendingPromptCoversEveryPromptMember)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    EXPECT_FALSE (model.hasPendingPrompt());

    // The values are empty on purpose: a prompt is pending because its optional is engaged, even
    // if the list or set inside holds nothing.
    const std::vector<std::pair<const char*, std::function<void (PlayerModel&)>>> prompts {
        { "note", [] (PlayerModel& m) { PlayerModelTestAccess::notePrompt (m) = NotePrompt {}; } },
        { "group name", [] (PlayerModel& m) { PlayerModelTestAccess::groupNamePrompt (m) = GroupNamePrompt {}; } },
        { "note group name", [] (PlayerModel& m) { PlayerModelTestAccess::noteGroupNamePrompt (m) = GroupNamePrompt {}; } },
        { "track info", [] (PlayerModel& m) { PlayerModelTestAccess::trackInfoPrompt (m) = TrackInfoPrompt {}; } },
        { "import naming", [] (PlayerModel& m) { PlayerModelTestAccess::importNamingPrompt (m) = std::vector<ImportItem> {}; } },
        { "delete tracks", [] (PlayerModel& m) { PlayerModelTestAccess::deleteTracksPrompt (m) = std::set<juce::Uuid> {}; } },
        { "delete note", [] (PlayerModel& m) { PlayerModelTestAccess::noteDeletePrompt (m) = Lick {}; } },
        { "link tool", [] (PlayerModel& m) { PlayerModelTestAccess::linkToolPrompt (m) = LinkToolPrompt {}; } },
    };

    for (const auto& [name, engage] : prompts)
    {
        engage (model);
        EXPECT_TRUE (model.hasPendingPrompt()) << name;

        // The whole row is cancelled in each round, so cancelling a prompt that is not open must
        // do no harm. Two members are reset directly instead of through a cancel method.
        model.cancelNotePrompt();
        model.cancelGroupNamePrompt();
        model.cancelNoteGroupNamePrompt();
        model.cancelTrackInfoPrompt();
        PlayerModelTestAccess::importNamingPrompt (model).reset();
        model.cancelTrackDelete();
        model.cancelNoteDelete();
        PlayerModelTestAccess::linkToolPrompt (model).reset();
        EXPECT_FALSE (model.hasPendingPrompt());
    }
}

// Both formats cut off instead of rounding, count minutes past 59 without hours, and show zero for
// negative, infinite and NaN input.
TEST (PlayerModel, TimeTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // 59.95 stays at 0:59.9 and does not round up to 1:00.0. Values such as 8.2 catch lost tenths:
    // 8.2 - 8 is slightly below 0.2 in binary, so taking the remainder, multiplying by ten and
    // truncating would show 0:08.1. The last row shows a ceiling: 16666666666 * 60 + 40 is 1.0e12
    // seconds, so 1.0e300 is clamped before it is split into minutes.
    const std::vector<std::pair<double, const char*>> tenths {
        { -1.0, "0:00.0" }, { nan, "0:00.0" }, { inf, "0:00.0" }, { 0.0, "0:00.0" },
        { 5.29, "0:05.2" }, { 60.0, "1:00.0" }, { 3725.46, "62:05.4" },
        { 8.2, "0:08.2" }, { 0.3, "0:00.3" }, { 0.7, "0:00.7" }, { 59.95, "0:59.9" }, { 1.0e300, "16666666666:40.0" },
    };

    for (const auto& [seconds, text] : tenths)
        EXPECT_EQ (formatTimeTenths (seconds), text) << seconds;

    // Whole seconds are cut off as well: 59.99 is still 0:59, and 3725.46 is 62 * 60 + 5, shown as
    // 62:05.
    const std::vector<std::pair<double, const char*>> minSec {
        { -1.0, "0:00" }, { nan, "0:00" }, { inf, "0:00" }, { 59.99, "0:59" }, { 60.0, "1:00" },
        { 65.7, "1:05" }, { 3725.46, "62:05" }, { 8.2, "0:08" },
    };

    for (const auto& [seconds, text] : minSec)
        EXPECT_EQ (formatTimeMinSec (seconds), text) << seconds;
}

// A library.json that cannot be read makes a session in which nothing can be saved. The user is
// told so for as long as it lasts, with where the damaged file was kept and how to start
// afresh, and every way of adding a track is refused with the reason: a track shown, marked
// and deleted would all be lost at the quit, its Media copy left behind.
TEST (PlayerModel, AnUnreadableLibraryIsToldForAsLongAsItLastsAndRefusesWhatWouldBeLost)
{
    struct Case { const char* name; const char* text; };
    // Both files exist but hold no complete document. An empty file counts as damaged too, not as
    // a new library.
    const Case cases[] = {
        { "cut short", "{\"tracks\": [{\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", \"fileName\": \"a.wav\"" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        ASSERT_TRUE (folder.child ("library.json").replaceWithText (c.text));
        // This is a proper recording, so a refused import can only be the library's doing.
        const auto take = writeFloatWav (folder, "take.wav", 1, 4410, toneOf (440.0));

        auto store = openStore (folder.path(), 0.0);
        auto& library = *store;
        PlayerModel model (std::move (store));
        ASSERT_TRUE (library.isReadOnly());
        ASSERT_NE (library.getUnreadableCopy(), juce::File());

        // Not a notice that goes: a text of its own, naming the copy, the folder and the way out.
        const auto text = model.getUnsavableLibraryText();
        EXPECT_FALSE (model.getNotice().has_value());
        EXPECT_TRUE (text.contains (library.getUnreadableCopy().getFileName())) << text;
        EXPECT_TRUE (text.contains (folder.path().getFullPathName())) << text;
        EXPECT_TRUE (text.contains ("move library.json")) << text;
        EXPECT_FALSE (text.contains ("until Quenwick restarts")) << text;

        // Looks for the reason within the notice, so the rest of the wording may change freely.
        const auto refusedWithReason = [&model]
        {
            return model.getNotice().has_value() && model.getNotice()->contains ("couldn't be read");
        };

        model.importFiles ({ take.getFullPathName() }, {}, {});
        EXPECT_TRUE (refusedWithReason());
        EXPECT_FALSE (model.isImportBusy());

        // The previous refusal is wiped before each next attempt, otherwise the old notice would
        // satisfy the check.
        model.showNotice ({});
        model.chooseFilesToAdd();
        EXPECT_TRUE (refusedWithReason());
        // The refusal has to come before the file chooser opens, not after the user has picked
        // something.
        EXPECT_FALSE (model.isChoosingFilesToAdd());

        model.showNotice ({});
        // Recording reports its refusal through the returned text, where an empty string means
        // that it started.
        EXPECT_TRUE (model.startRecording().contains ("couldn't be read"));
        EXPECT_FALSE (model.isRecording());

        model.showNotice ({});
        model.importLink ("http://127.0.0.1:9/take.wav");
        EXPECT_TRUE (refusedWithReason());
        EXPECT_FALSE (model.isLinkImportBusy());

        EXPECT_TRUE (model.getDocument().tracks.empty());
        // Nothing may have been copied in before the refusal, since no saved record would ever
        // refer to it.
        EXPECT_TRUE (folder.child ("Media").findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        // The notices shown in between have not displaced or altered the lasting text.
        EXPECT_EQ (model.getUnsavableLibraryText(), text);
    }

    // A library that can be saved has nothing to tell.
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    EXPECT_TRUE (model.getUnsavableLibraryText().isEmpty());
}

// A full disk is named as the cause (a file size limit makes writes fail as a full disk does).
TEST (PlayerModel, AFailedSaveNamesTheFullDisk)
{
    TempFolder folder;
    auto store = openStore (folder.path(), 0.0);
    auto& library = *store;
    PlayerModel model (std::move (store));

    {
        // The limit holds just for this block, so that the later steps run without it.
        const ScopedFileSizeLimit limit (16);
        model.setVolume (0.5);
    }

    ASSERT_TRUE (lastSaveFailed (library));
    // The failure is only recorded by the store. The tick picks it up and turns it into a notice,
    // and no messages are pumped here that would run it.
    model.timerCallback();
    EXPECT_EQ (model.getNotice(), juce::String ("Couldn't save the library. The file is larger than the disk allows. Recent changes may be lost."));
}

// Walks through a failure that is told, a second one that stays silent, a good save that ends the
// run, and a third failure that is told again.
TEST (PlayerModel, TellsTheUserOnceOfEachRunOfFailedSaves)
{
    TempFolder folder;
    auto store = openStore (folder.path(), 0.0);

    // A folder with something in it where library.json belongs, once the library was read
    // (found at start, it makes the library unreadable): nothing can replace it.
    const auto blocker = folder.child ("library.json");
    blocker.createDirectory();
    blocker.getChildFile ("keep").replaceWithText ("x");

    auto& library = *store;

    PlayerModel model (std::move (store));
    EXPECT_FALSE (model.getNotice().has_value());

    model.setVolume (0.5); // saves at once
    ASSERT_TRUE (lastSaveFailed (library));
    model.timerCallback();
    ASSERT_TRUE (model.getNotice().has_value());
    const auto failureText = *model.getNotice();
    EXPECT_EQ (failureText, "Couldn't save the library. A folder is in the way of the file. Recent changes may be lost.");

    // With the first notice out of the way, a repeated one would show.
    PlayerModelTestAccess::notice (model).reset();
    model.setVolume (0.6);
    model.timerCallback();
    EXPECT_FALSE (model.getNotice().has_value()) << "one notice for a run of failures";

    // With the folder gone the next save succeeds, which must both stay silent and arm the notice
    // again.
    blocker.deleteRecursively();
    model.setVolume (0.7);
    ASSERT_FALSE (lastSaveFailed (library));
    model.timerCallback();
    EXPECT_FALSE (model.getNotice().has_value());

    // The good save left a regular file at this path, which has to go before a folder can take its
    // place.
    blocker.deleteFile();
    blocker.createDirectory();
    blocker.getChildFile ("keep").replaceWithText ("x");
    model.setVolume (0.8);
    model.timerCallback();
    EXPECT_EQ (model.getNotice(), failureText) << "a new failure after a good save is told again";
}

// The model keeps its own playing flag, and the tick brings it in line with the engine.
TEST (PlayerModel, TickFollowsAnEngineThatStoppedByItself)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    ChangeCounter changes (model);
    changes.take();

    // Only the flag is set. No file is loaded and the engine was not started, which looks to the
    // tick like playback that ended without the model being asked.
    PlayerModelTestAccess::playing (model) = true;
    model.timerCallback();
    EXPECT_FALSE (model.isPlaying());
    EXPECT_EQ (changes.take(), 1);

    model.timerCallback();
    EXPECT_EQ (changes.take(), 0) << "the tick sends a change message only when playing changes";
}

TEST (PlayerModel, ListenersAreCalledSynchronouslyUntilRemoved)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    // Held by pointer so that it can be destroyed, and thereby unregistered, while the model lives
    // on.
    auto log = std::make_unique<ListenerLog> (model);

    // No messages are pumped before the checks, so a notification sent through the message queue
    // would not have arrived yet.
    model.setPlayheadAndNotify (3.5);
    model.notifyTimelineChanged();
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 3.5);
    EXPECT_EQ (log->positions, std::vector<double> { 3.5 });
    EXPECT_EQ (log->timelineCalls, 1);

    log.reset();
    // A listener still registered here would be called through a dangling pointer.
    model.notifyPositionChanged (1.0); // nobody left to call
}

TEST (PlayerModel, DestructionStopsJobsAndDropsTheirResults)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    // A longer track than elsewhere gives its jobs more work, so they are more likely to be
    // unfinished when the model goes.
    const auto a = addTrack (*store, "A", 20.0);
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = a.id; });

    // Declared outside the block, so that a late call would still write to a living variable and
    // be seen by the check.
    bool expired = false;

    {
        // The peaks and pyramid jobs of the stored track are queued or running when it goes.
        auto model = std::make_unique<PlayerModel> (std::move (store));
        // Destroying the model with an undo still on offer must not run this last callback.
        model->pushUndo ("delete of \"A\"", [] {}, [&expired] { expired = true; });
    }

    // Whatever they post after the model went is dropped through the weak reference.
    pumpMessagesFor (300);
    EXPECT_FALSE (expired);
}

// Holds the pool's threads so that the track's jobs are certainly still queued when the model is
// destroyed, where the test before leaves that to timing.
TEST (PlayerModel, DestructionWithHeldPoolThreadsRemovesQueuedJobs)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto a = addTrack (*store, "A", 2.0);
    // The path is asked for now, because the store passes into the model next.
    const auto peaksFile = store->peaksFileFor (a);

    auto model = std::make_unique<PlayerModel> (std::move (store));
    // The latch has to be in place before the track is selected, or the jobs could start at once.
    PoolLatch latch (PlayerModelTestAccess::pool (*model));
    model->selectTrack (a.id, false);
    ASSERT_TRUE (waitForTrackLoad (*model));
    EXPECT_EQ (PlayerModelTestAccess::pool (*model).getNumJobs(), 4); // two latches, the peaks job and the pyramid job

    // Destruction must ask running jobs to exit. The latch is released only at the end of the
    // test, so waiting for its jobs without that request would hang.
    model.reset(); // the latches give way to the exit request; the queued jobs never run
    pumpMessagesFor (100);
    // The missing file is the proof: the peaks job would have written it had it run.
    EXPECT_FALSE (peaksFile.exists());
}

} // namespace quenwick::test
