#include <gtest/gtest.h>

#include <algorithm>

#include "library/LibraryJson.h"

#include "support/PlayerModelTestAccess.h"
#include "model/TracksInOutRig.h"
#include "support/Collect.h"

namespace quenwick::test
{
namespace
{

template <typename Tracks>
std::vector<juce::String> titles (const Tracks& tracks)
{
    return collect (tracks, [] (const Track& t) { return t.title; });
}

struct DeleteRig : public TracksInOutRig
{
    void deleteTracks (const std::set<juce::Uuid>& ids)
    {
        m().requestTrackDelete (ids);
        m().commitTrackDelete();
    }

    void pushOtherEdits (int count)
    {
        for (int i = 0; i < count; ++i)
            m().pushUndo ("edit " + juce::String (i), [] {}, {});
    }

    juce::File writePeaks (const Track& track)
    {
        const auto file = peaksFileOf (store(), track);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("peaks");
        return file;
    }

    // Gives the track the media file of another, as two records of one file.
    void shareMedia (const Track& from, const Track& to)
    {
        media (to.fileName).deleteFile();
        store().updateTrack (to.id, [&from] (Track& t) { t.fileName = from.fileName; });
    }
};

} // namespace

TEST (DeleteTracks, DeletingTheCurrentTrackAndUndoing)
{
    DeleteRig rig;
    const auto a = rig.addTrack ("A");
    const auto b = rig.addTrack ("B");
    const auto c = rig.addTrack ("C");
    rig.m().selectTrack (b.id, false);
    rig.m().seek (1.0);
    rig.m().selectTracks ({ a.id, b.id });
    ASSERT_EQ (rig.m().getTrackAnchor(), b.id);

    // Unknown ids drop out; a request with none left opens nothing.
    rig.m().requestTrackDelete ({ juce::Uuid() });
    EXPECT_FALSE (rig.m().getDeleteTracksPrompt().has_value());
    rig.m().requestTrackDelete ({ b.id, juce::Uuid() });
    ASSERT_TRUE (rig.m().getDeleteTracksPrompt().has_value());
    EXPECT_EQ (*rig.m().getDeleteTracksPrompt(), (std::set<juce::Uuid> { b.id }));
    EXPECT_TRUE (rig.m().hasPendingPrompt());

    rig.m().commitTrackDelete();
    EXPECT_FALSE (rig.m().getDeleteTracksPrompt().has_value());
    EXPECT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "A", "C" }));
    EXPECT_FALSE (rig.m().getCurrentTrackId().has_value());
    EXPECT_FALSE (rig.m().isPlaying());
    EXPECT_EQ (rig.m().getPlayhead(), 0.0);
    EXPECT_EQ (rig.m().getSelectedTracks(), (std::set<juce::Uuid> { a.id }));
    EXPECT_FALSE (rig.m().getTrackAnchor().has_value());
    EXPECT_FALSE (storedDocument (rig.m()).selectedTrackID.has_value());
    ASSERT_FALSE (rig.m().getUndoList().empty());
    EXPECT_EQ (rig.m().getUndoList().back().description, "delete of \"B\"");
    EXPECT_TRUE (rig.media (b.fileName).existsAsFile()); // files wait while the deletion can be undone

    // Undo puts the record back in its place, but the player stays empty.
    rig.m().undo();
    EXPECT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "A", "B", "C" }));
    EXPECT_FALSE (rig.m().getCurrentTrackId().has_value());
    EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());

    // A commit without a request does nothing.
    const auto entries = rig.m().getUndoList().size();
    rig.m().commitTrackDelete();
    EXPECT_EQ (rig.tracks().size(), 3u);
    EXPECT_EQ (rig.m().getUndoList().size(), entries);
}

TEST (DeleteTracks, GroupsComeBackWithUndo)
{
    DeleteRig rig;
    const auto a = rig.addTrack ("A");
    const auto b = rig.addTrack ("B");
    const auto group = rig.store().createGroup ("Solos", { b.id });
    ASSERT_TRUE (group.has_value());
    rig.store().updateGroup (group->id, [] (ItemGroup& g) { g.colorLabel = 3; });
    const auto before = storedDocument (rig.m()).groups;

    rig.deleteTracks ({ b.id });
    EXPECT_TRUE (storedDocument (rig.m()).groups.empty());

    rig.m().undo();
    EXPECT_EQ (storedDocument (rig.m()).groups, before);
    EXPECT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "A", "B" }));
}

TEST (DeleteTracks, UndoDescriptions)
{
    struct Case { std::vector<juce::String> titles; std::vector<int> deleted; const char* description; };
    const Case cases[] = {
        { { "One", "Two", "Three", "Four" }, { 0, 2, 3 }, "delete of 3 tracks" },
        { { "One", "" }, { 1 }, "delete of \"\"" },
        { { "Say \"hi\"" }, { 0 }, "delete of \"Say \"hi\"\"" },
    };

    for (const auto& c : cases)
    {
        DeleteRig rig;
        std::vector<Track> added;
        for (const auto& title : c.titles)
        {
            added.push_back (rig.addTrack (title));
            rig.store().updateTrack (added.back().id, [&title] (Track& t) { t.title = title; }); // even when empty
        }

        std::set<juce::Uuid> ids;
        for (auto i : c.deleted)
            ids.insert (added[(size_t) i].id);

        rig.deleteTracks (ids);
        ASSERT_EQ (rig.m().getUndoList().size(), 1u);
        EXPECT_EQ (rig.m().getUndoList().back().description, juce::String (c.description));
        EXPECT_EQ (rig.tracks().size(), c.titles.size() - c.deleted.size());
    }
}

// The media copy goes to the trash only once the deletion has fallen out of the undo list.
TEST (DeleteTracks, FilesGoWhenTheDeletionCanNoLongerBeUndone)
{
    DeleteRig rig;
    const auto kept = rig.addTrack ("Kept");
    const auto gone = rig.addTrack ("Gone");
    const auto peaks = rig.writePeaks (gone);

    rig.deleteTracks ({ gone.id });
    rig.pushOtherEdits (24);
    rig.store().waitForSaves();
    EXPECT_TRUE (rig.media (gone.fileName).existsAsFile());
    EXPECT_TRUE (peaks.existsAsFile());

    rig.pushOtherEdits (1);
    rig.store().waitForSaves();
    EXPECT_FALSE (rig.media (gone.fileName).exists());
    EXPECT_TRUE (rig.trashed (gone.fileName).existsAsFile());
    EXPECT_FALSE (peaks.exists());
    EXPECT_TRUE (rig.media (kept.fileName).existsAsFile());

    // An undone deletion never touches its files.
    const auto other = rig.addTrack ("Other");
    rig.deleteTracks ({ other.id });
    rig.m().undo();
    rig.pushOtherEdits (30);
    rig.store().waitForSaves();
    EXPECT_TRUE (rig.media (other.fileName).existsAsFile());
}

// A deletion that never reached library.json is undone by the next start: its files must wait,
// also when the deletion falls out of the undo list before its save has ended.
TEST (DeleteTracks, FilesStayWhileTheDeletionIsNotSaved)
{
    DeleteRig rig;
    const auto gone = rig.addTrack ("Gone");
    const auto disk = rig.temp.child ("disk");
    ASSERT_TRUE (rig.unmountLibrary());

    rig.deleteTracks ({ gone.id });
    rig.pushOtherEdits (25);
    rig.store().waitForSaves();
    ASSERT_TRUE (lastSaveFailed (rig.store()));
    EXPECT_TRUE (rig.media (gone.fileName).existsAsFile());

    // The program ends before a save succeeds: the files stay, and the track is back next time.
    rig.model.reset();
    EXPECT_TRUE (rig.media (gone.fileName).existsAsFile());
    ASSERT_TRUE (disk.moveFileTo (rig.temp.child ("unmounted")));
    rig.open();
    EXPECT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "Gone" }));
    EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
}

// A deletion goes to library.json at once, while a save of the library is still being written,
// and an undo after it brings the track back on disk too, its files untouched.
TEST (DeleteTracks, DeleteAndUndoReachTheDiskDuringAWrite)
{
    DeleteRig rig;
    const auto gone = rig.addTrack ("Gone");
    const auto kept = rig.addTrack ("Kept");

    // Enough tracks that a write takes a while; they need no files.
    rig.store().updateDocument ([] (LibraryDocument& d)
    {
        for (int i = 0; i < 3000; ++i)
            d.tracks.push_back (Track ("none-" + juce::String (i) + ".wav", "Filler " + juce::String (i), "", "", std::nullopt, 60.0, juce::Uuid()));
    });
    const auto onDisk = [&rig] { return parseLibraryText (rig.temp.child ("library/library.json").loadFileAsString()); };
    const auto hasTrack = [] (const std::optional<LibraryDocument>& d, const juce::Uuid& id)
    {
        return d.has_value() && std::any_of (d->tracks.begin(), d->tracks.end(), [&id] (const Track& t) { return t.id == id; });
    };

    rig.store().saveInBackground();
    rig.deleteTracks ({ gone.id });
    rig.store().waitForSaves();
    EXPECT_FALSE (lastSaveFailed (rig.store()));
    EXPECT_FALSE (hasTrack (onDisk(), gone.id));
    EXPECT_TRUE (hasTrack (onDisk(), kept.id));

    rig.store().saveInBackground();
    rig.m().undo();
    rig.store().waitForSaves();
    EXPECT_TRUE (hasTrack (onDisk(), gone.id));

    rig.pushOtherEdits (30);
    rig.model.reset();
    EXPECT_TRUE (rig.media (gone.fileName).existsAsFile());
    rig.open();
    EXPECT_NE (rig.store().findTrack (gone.id), nullptr);
    EXPECT_EQ (rig.tracks().size(), 3002u);
}

// One media file under two records: it stays while any record that uses it may come back.
TEST (DeleteTracks, ASharedMediaFileStaysWhileATrackCanStillUseIt)
{
    {
        SCOPED_TRACE ("shared with a remaining track");
        DeleteRig rig;
        const auto first = rig.addTrack ("First");
        const auto second = rig.addTrack ("Second");
        rig.shareMedia (first, second);

        rig.deleteTracks ({ first.id });
        rig.pushOtherEdits (25);
        rig.store().waitForSaves();
        EXPECT_TRUE (rig.media (first.fileName).existsAsFile());
        EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
    }
    {
        SCOPED_TRACE ("shared with a track whose deletion can still be undone");
        DeleteRig rig;
        const auto first = rig.addTrack ("First");
        const auto second = rig.addTrack ("Second");
        rig.shareMedia (first, second);
        const auto firstPeaks = rig.writePeaks (first);

        rig.deleteTracks ({ first.id });
        rig.deleteTracks ({ second.id });
        rig.pushOtherEdits (24); // the first deletion falls out, the second is the oldest entry
        rig.store().waitForSaves();
        EXPECT_TRUE (rig.media (first.fileName).existsAsFile());
        EXPECT_FALSE (firstPeaks.exists()); // what was the first track's own goes

        for (int i = 0; i < 25; ++i)
            rig.m().undo();
        ASSERT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "Second" }));
        EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
    }
    {
        SCOPED_TRACE ("both deletions expire");
        DeleteRig rig;
        const auto first = rig.addTrack ("First");
        const auto second = rig.addTrack ("Second");
        rig.shareMedia (first, second);

        rig.deleteTracks ({ first.id });
        rig.deleteTracks ({ second.id });
        rig.pushOtherEdits (25);
        rig.store().waitForSaves();
        EXPECT_FALSE (rig.media (first.fileName).exists());
        EXPECT_TRUE (rig.trashed (first.fileName).existsAsFile());
    }
}

// Deletions still open when the model ends are final: their files leave Media then.
TEST (DeleteTracks, PendingDeletionsAreCarriedOutAtShutdown)
{
    DeleteRig rig;
    const auto gone = rig.addTrack ("Gone");
    const auto undone = rig.addTrack ("Undone");
    const auto sharing = rig.addTrack ("Sharing");
    const auto stays = rig.addTrack ("Stays");
    rig.shareMedia (stays, sharing);
    const auto peaks = rig.writePeaks (gone);

    rig.deleteTracks ({ gone.id });
    rig.deleteTracks ({ undone.id });
    rig.m().undo();
    rig.deleteTracks ({ sharing.id });

    rig.model.reset();
    EXPECT_FALSE (rig.media (gone.fileName).exists());
    EXPECT_TRUE (rig.trashed (gone.fileName).existsAsFile());
    EXPECT_FALSE (peaks.exists());
    EXPECT_TRUE (rig.media (undone.fileName).existsAsFile());
    EXPECT_TRUE (rig.media (stays.fileName).existsAsFile());

    // The library that is read next time agrees with what is on disk.
    rig.open();
    EXPECT_EQ (titles (rig.tracks()), (std::vector<juce::String> { "Undone", "Stays" }));
    EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
}

TEST (DeleteNotes, ANoteIsDeletedAfterConfirmationAndComesBackWithUndo)
{
    DeleteRig rig;
    const auto track = rig.addTrack ("Tune");
    Lick riff;
    riff.id = juce::Uuid();
    riff.name = "Riff";
    riff.a = 0.5;
    riff.b = 1.5;
    Lick other = riff;
    other.id = juce::Uuid();
    other.name = "Other";
    rig.store().updateTrack (track.id, [&] (Track& t) { t.licks = { riff, other }; });
    rig.m().selectTrack (track.id, false);
    PlayerModelTestAccess::activeLickId (rig.m()) = other.id;

    // Without a pending confirmation nothing happens.
    rig.m().commitNoteDelete();
    EXPECT_EQ (rig.tracks()[0].licks.size(), 2u);

    rig.m().requestNoteDelete (riff);
    ASSERT_TRUE (rig.m().getNoteDeletePrompt().has_value());
    EXPECT_EQ (*rig.m().getNoteDeletePrompt(), riff);
    EXPECT_TRUE (rig.m().hasPendingPrompt());

    rig.m().commitNoteDelete();
    EXPECT_FALSE (rig.m().getNoteDeletePrompt().has_value());
    EXPECT_FALSE (rig.m().getActiveLickId().has_value()); // whichever note it named
    ASSERT_EQ (rig.tracks()[0].licks.size(), 1u);
    EXPECT_EQ (rig.tracks()[0].licks[0].name, "Other");
    ASSERT_FALSE (rig.m().getUndoList().empty());
    EXPECT_EQ (rig.m().getUndoList().back().description, "deleted note \"Riff\"");

    rig.m().undo();
    EXPECT_EQ (rig.tracks()[0].licks.size(), 2u);
}

} // namespace quenwick::test
