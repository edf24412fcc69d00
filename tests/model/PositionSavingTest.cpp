/*
 * Plays a track through a real PlayerModel and watches library.json to tell when the library is
 * written. The store is moved into the model, so each test first keeps a reference to it for
 * editing and flushing later. Deleting the file and waiting for it to return shows a write; its
 * staying away shows there was none. The second test relies on the model's destruction to write
 * what is still waiting.
 */
#include <gtest/gtest.h>

#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"
#include "support/PulseServer.h"

// The playhead of a playing track is kept in the document but written only with a real save:
// rewriting a large library every second stalls the window and wears the disk.
namespace quenwick::test
{

TEST (PositionSaving, PlayingRewritesNothingUntilPauseOrARealEdit)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder folder;
    auto store = openStore (folder.path(), 0.1);
    const auto song = addTrack (*store, "Song", 20.0);
    for (int i = 0; i < 300; ++i)
        addTrack (*store, "Other " + juce::String (i), 1.0, toneOf (440.0), false);
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = song.id; });
    auto& library = *store;
    PlayerModel model (std::move (store));
    waitForWaveform (model);

    const auto file = folder.child ("library.json");
    // Writes from the setup have to land first: one arriving after the deletion would bring the
    // file back and fail the check that playing alone writes nothing.
    library.finishSaves();
    ASSERT_TRUE (file.deleteFile());

    model.togglePlayback();
    ASSERT_TRUE (model.isPlaying());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 3.2; }, 15000));
    EXPECT_FALSE (file.exists()) << "the playhead alone rewrote library.json";
    EXPECT_GT (storedTrack (model, song.id).lastPosition, 1.0) << "the document keeps the position";

    // A real edit while playing takes the position with it.
    library.updateDocument ([] (LibraryDocument& d) { d.volume = 0.3; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return file.existsAsFile(); }, 5000));
    library.waitForSaves();
    ASSERT_TRUE (documentOnDisk (folder.path()).has_value());
    EXPECT_GT (documentOnDisk (folder.path())->tracks.at (0).lastPosition, 1.0);

    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPlayhead() > 5.5; }, 15000));
    EXPECT_FALSE (file.exists());

    model.pause();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return file.existsAsFile(); }, 5000)) << "pausing writes the position";
    library.waitForSaves();
    // No tolerance: the position on disk must be exactly where the paused playhead stands.
    EXPECT_DOUBLE_EQ (documentOnDisk (folder.path())->tracks.at (0).lastPosition, model.getPlayhead());
}

TEST (PositionSaving, ASavePendingAtQuitIsOnDiskOnceTheModelIsGone)
{
    TempFolder folder;
    {
        auto store = openStore (folder.path(), 3600.0);
        const auto song = addTrack (*store, "Song", 2.0);
        store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = song.id; });
        auto& library = *store;
        PlayerModel model (std::move (store));
        waitForWaveform (model);
        library.finishSaves();

        library.updateTrack (song.id, [] (Track& t) { t.title = "Renamed"; });
        EXPECT_NE (documentOnDisk (folder.path())->tracks.at (0).title, "Renamed");
    }

    // Read only after the block has destroyed the model. With 3600.0 given to the store, against
    // 0.1 in the test above, nothing else would have written the rename this soon.
    const auto onDisk = documentOnDisk (folder.path());
    ASSERT_TRUE (onDisk.has_value());
    EXPECT_EQ (onDisk->tracks.at (0).title, "Renamed");
}

} // namespace quenwick::test
