/*
 * Checks that library.json holds the document as it stood when a save was asked for. Each test
 * fills a store in a temporary folder with a delay of 60 seconds, so background saves come from
 * the explicit calls to saveInBackground and not from the countdown. The first test makes one
 * change after another and saves each. The other two take the expected text from writeLibraryText,
 * ask for a save, edit the document while the write is on its way, and compare the file once
 * waitForSaves returns. That order matters, because the expected text has to be taken before the
 * edits.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

// Fills the nested lists as well as the plain fields, so that edits to licks, markers and note
// groups have something to work on and the files hold every kind of record.
Track takeNamed (const juce::String& title, int notes = 1)
{
    Track t (title + ".wav", title, "Sonny Rollins", "Tenor Sax", 1957, 120.0, juce::Uuid());
    for (int n = 0; n < notes; ++n)
        t.licks.push_back ({ juce::Uuid(), "Head " + juce::String (n), 1.0 + n, 3.0 + n, 2, { "bebop" } });
    t.markers.push_back ({ juce::Uuid(), 1, 10.0 });
    // front() needs a lick to exist, so notes has to be at least 1. Only the first lick joins the
    // group; the others stay ungrouped.
    t.noteGroups.push_back ({ juce::Uuid(), "Phrases", { t.licks.front().id } });
    return t;
}

// The file holds the expected document field for field (read back) and byte for byte.
void expectFileHolds (const juce::File& file, const LibraryDocument& expected)
{
    // Both texts come from the same writer, so a field that it left out would go unnoticed here.
    // Reading the file back and comparing it with the records covers that.
    const auto text = file.loadFileAsString();
    EXPECT_EQ (text, writeLibraryText (expected));

    const auto read = parseLibraryText (text);
    // The result is dereferenced below, and the equal track counts make it valid to index both
    // lists together, so these two checks end the function when they fail.
    ASSERT_TRUE (read.has_value());
    ASSERT_EQ (read->tracks.size(), expected.tracks.size());
    for (size_t i = 0; i < expected.tracks.size(); ++i)
        EXPECT_TRUE (read->tracks[i] == expected.tracks[i]) << "track " << i << ": " << expected.tracks[i].title;
    EXPECT_EQ (read->groups, expected.groups);
    EXPECT_EQ (read->selectedTrackID, expected.selectedTrackID);
    EXPECT_EQ (read->volume, expected.volume);
    EXPECT_EQ (read->darkMode, expected.darkMode);
    EXPECT_EQ (read->videoFrame, expected.videoFrame);
}

// Each save shares the tracks that did not change with the saves before it. Whatever changed,
// in a track, in the list of tracks, in the groups or elsewhere in the document, the file must
// hold exactly the document as it was when the save was asked for.
TEST (LibraryStoreSnapshot, EverySaveWritesTheDocumentAsItIsWhateverChangedSinceTheLast)
{
    test::TempFolder folder;
    LibraryStore store (LibraryStore::Options { folder.path(), 60.0, {} }); // no countdown fires here
    const auto file = folder.child ("library.json");

    store.updateDocument ([] (LibraryDocument& d)
    {
        for (const auto* title : { "One", "Two", "Three", "Four", "Five" })
            d.tracks.push_back (takeNamed (title));
        // The group holds tracks One and Three, so both grouped and ungrouped tracks are present
        // from the start.
        d.groups.push_back ({ juce::Uuid(), "Set", { d.tracks[0].id, d.tracks[2].id } });
    });

    // Looks up the position when a step runs and returns the id by value. Steps therefore name
    // whatever track stands there by then: once the middle track is deleted, index 3 means the
    // former fifth track.
    const auto idAt = [&] (size_t i) { return store.getDocument().tracks.at (i).id; };
    const auto editTrack = [&] (size_t i, std::function<void (Track&)> change) { store.updateTrack (idAt (i), change); };

    // The steps run in this order on one store, and many depend on the positions and groups that
    // earlier ones left. The first two change nothing and must still leave a correct file. The
    // position set through updateTrackUnsaved asks for no save itself but has to be in the next
    // one.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "the first save", [] {} },
        { "nothing changed", [] {} },
        { "a title replaced", [&] { editTrack (1, [] (Track& t) { t.title = "Second"; }); } },
        { "a title grown in place", [&] { editTrack (1, [] (Track& t) { t.title += " (live)"; }); } },
        { "notes grown in place", [&] { editTrack (3, [] (Track& t) { t.notes += "bridge in 3/4"; }); } },
        { "a position kept unsaved", [&] { store.updateTrackUnsaved (idAt (0), [] (Track& t) { t.lastPosition = 12.5; }); } },
        { "a position set to minus zero", [&] { editTrack (0, [] (Track& t) { t.lastPosition = -0.0; }); } },
        { "a loop set", [&] { editTrack (2, [] (Track& t) { t.loopA = 4.0; t.loopB = 8.0; t.loopEnabled = true; }); } },
        { "a loop start cleared", [&] { editTrack (2, [] (Track& t) { t.loopA.reset(); }); } },
        { "a note renamed", [&] { editTrack (4, [] (Track& t) { t.licks[0].name = "Coda"; }); } },
        { "a note deleted", [&] { store.deleteLick (store.getDocument().tracks[4].licks[0].id, idAt (4)); } },
        { "a marker added", [&] { editTrack (4, [] (Track& t) { t.markers.push_back ({ juce::Uuid(), 2, 30.0 }); }); } },
        { "a band moved", [&] { editTrack (0, [] (Track& t) { t.bands[1].gain = -6.0; }); } },
        { "a note group added", [&] { editTrack (3, [] (Track& t) { t.noteGroups.push_back ({ juce::Uuid(), "Licks", {} }); }); } },
        { "the speed and the blend", [&] { editTrack (2, [] (Track& t) { t.speed = 0.75; t.channelBlend = -0.5; t.monoSum = true; }); } },
        { "a track deleted from the middle", [&] { store.removeTracks ({ idAt (2) }); } },
        { "a group made", [&] { store.createGroup ("Ballads", { idAt (1), idAt (3) }); } },
        { "a group renamed and collapsed", [&] { store.updateGroup (store.getDocument().groups.back().id, [] (ItemGroup& g)
            {
                g.name = "Slow";
                g.collapsed = true;
            }); } },
        { "tracks moved into a group", [&] { store.moveTracks ({ idAt (0) }, idAt (3), store.getDocument().groups.back().id); } },
        { "a group moved", [&] { store.moveGroup (store.getDocument().groups.back().id, store.getDocument().groups.front().id); } },
        { "the library sorted", [&] { store.sortTracks (TrackSortKey::title); } },
        { "a group deleted", [&] { store.deleteGroup (store.getDocument().groups.front().id); } },
        { "a track put in front", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.insert (d.tracks.begin(), takeNamed ("Zero")); }); } },
        { "tracks added at the end", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.push_back (takeNamed ("Six")); d.tracks.push_back (takeNamed ("Seven")); }); } },
        { "the rest of the document", [&] { store.updateDocument ([] (LibraryDocument& d)
            {
                d.volume = 0.3;
                d.darkMode = ! d.darkMode;
                d.selectedTrackID = d.tracks[1].id;
                d.videoFrame.w = 0.5;
            }); } },
        { "the last tracks removed", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.erase (d.tracks.begin() + 2, d.tracks.end()); }); } },
        { "every track removed", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.clear(); d.groups.clear(); }); } },
        { "tracks again", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.push_back (takeNamed ("Again")); }); } },
    };

    for (const auto& [what, change] : steps)
    {
        SCOPED_TRACE (what);
        change();
        // saveInBackground can return before the file is written, so the file may be read only
        // after waitForSaves.
        store.saveInBackground();
        store.waitForSaves();
        // A failed save would make the comparison below fail for a misleading reason, so the test
        // stops here.
        ASSERT_FALSE (store.didLastSaveFail());
        expectFileHolds (file, store.getDocument());
    }
}

// A save hands the writer a copy that shares every track with the document. Tracks changed
// while the writer is still at work (the last ones, which it writes last) must not reach the
// file: it holds the library as it was when the save was asked for, and the next save holds
// the changes.
TEST (LibraryStoreSnapshot, ChangesMadeWhileAWriteRunsWaitForTheNextSave)
{
    test::TempFolder folder;
    LibraryStore store (LibraryStore::Options { folder.path(), 60.0, {} });
    const auto file = folder.child ("library.json");

    store.updateDocument ([] (LibraryDocument& d)
    {
        // The size is what makes the overlap likely: 3000 tracks with 10 licks each keep the
        // writer busy while the edits below run.
        for (int i = 0; i < 3000; ++i)
            d.tracks.push_back (takeNamed ("Take " + juce::String (i), 10));
        // Group g holds track g * 100 + 99, from 99 up to 1999. The edits at the end of the list
        // therefore do not reach grouped tracks.
        for (int g = 0; g < 20; ++g)
            d.groups.push_back ({ juce::Uuid(), "Set " + juce::String (g), { d.tracks[(size_t) (g * 100 + 99)].id } });
    });

    const auto changeTheEnd = [&store] (int round)
    {
        const auto& tracks = store.getDocument().tracks;
        // The ids are copied first, so the edits do not run while the loop is still walking the
        // store's own list.
        std::vector<juce::Uuid> last;
        // The subtraction is unsigned, so at least 40 tracks are needed. Five rounds remove 3
        // each, which leaves 2985 of the 3000.
        for (size_t i = tracks.size() - 40; i < tracks.size(); ++i)
            last.push_back (tracks[i].id);

        for (const auto& id : last)
            store.updateTrack (id, [round] (Track& t)
            {
                // Appends to the title in place instead of replacing it, so text shared with the
                // writer's copy would be altered under it.
                t.title << " changed " << round;
                // Index 9 is the last of the ten licks that takeNamed made, which carries the
                // change down into nested records and their tags.
                t.licks[9].name = "Coda " + juce::String (round);
                t.licks[9].tags.push_back ("late");
                t.markers.clear();
                t.lastPosition += 1.0;
            });

        store.updateGroup (store.getDocument().groups.back().id, [round] (ItemGroup& g) { g.name << " " << round; });
        store.updateDocument ([] (LibraryDocument& d)
        {
            // Three of the 40 tracks just changed go again. In the next round the last 40 are the
            // 37 that remain and 3 untouched ones, so most titles gather several endings.
            d.tracks.erase (d.tracks.end() - 3, d.tracks.end());
            d.volume *= 0.9;
        });
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // Taken as text before the save and the edits, so it cannot follow later changes to the
        // document. From the second round on it contains the edits of the round before.
        const auto asked = writeLibraryText (store.getDocument());
        store.saveInBackground();
        changeTheEnd (round);
        EXPECT_TRUE (store.isSavePending()) << "the changes came while the save was on its way";
        store.waitForSaves();
        ASSERT_FALSE (store.didLastSaveFail());
        // Compares inside EXPECT_TRUE because EXPECT_EQ would print both of these very long texts
        // on a failure.
        EXPECT_TRUE (file.loadFileAsString() == asked) << "a change made after the save reached the file";
    }

    // Two saves on their way at once: the file ends with the second.
    store.saveInBackground();
    changeTheEnd (3);
    // Holds the changes of round 3 but not those of round 4. The file can match it only if the
    // second save is written after the first and is not touched by the later edits.
    const auto second = writeLibraryText (store.getDocument());
    store.saveInBackground();
    changeTheEnd (4);
    store.waitForSaves();
    EXPECT_TRUE (file.loadFileAsString() == second);

    // The changes of round 4 have not been written so far; this save brings the file level with
    // the document.
    store.saveInBackground();
    store.waitForSaves();
    expectFileHolds (file, store.getDocument());
}

// Each edit a user makes, made while a write of a library of many chunks runs: the file holds the
// library as it was when the save was asked for, and the next save holds the edit.
TEST (LibraryStoreSnapshot, EachKindOfEditWhileAWriteRunsReachesOnlyTheNextSave)
{
    test::TempFolder folder;
    LibraryStore store (LibraryStore::Options { folder.path(), 60.0, {} });
    const auto file = folder.child ("library.json");

    store.updateDocument ([] (LibraryDocument& d)
    {
        // Three licks for each track, so that licks 1 and 2 exist for the note group edit below.
        for (int i = 0; i < 2500; ++i)
            d.tracks.push_back (takeNamed ("Take " + juce::String (i), 3));
        // The grouped tracks are 7, 257, 507 and so on up to 2257, which stays inside the 2500.
        for (int g = 0; g < 10; ++g)
            d.groups.push_back ({ juce::Uuid(), "Set " + juce::String (g), { d.tracks[(size_t) (g * 250 + 7)].id } });
    });

    const auto idAt = [&store] (size_t i) { return store.getDocument().tracks.at (i).id; };
    // savesAtOnce marks the edits that write the library themselves, without a call to
    // saveInBackground. It decides which text the file has to hold after the first wait.
    struct Edit
    {
        const char* what;
        std::function<void()> edit;
        bool savesAtOnce = false;
    };
    // The edits reach the start, the middle and the end of the list, from index 0 to 2499, so some
    // touch tracks the writer comes to early and others tracks it comes to late. They add up on
    // one store, and indices mean the positions at the time each one runs.
    const std::vector<Edit> edits {
        { "the speed", [&] { store.updateTrack (idAt (1800), [] (Track& t) { t.speed = 1.05; }); } },
        { "a note added", [&] { store.updateTrack (idAt (300), [] (Track& t) { t.licks.push_back ({ juce::Uuid(), "New", 5.0, 6.0, 1, {} }); }); } },
        { "a track renamed", [&] { store.updateTrack (idAt (2499), [] (Track& t) { t.title = "Renamed"; }); } },
        { "a marker added", [&] { store.updateTrack (idAt (0), [] (Track& t) { t.markers.push_back ({ juce::Uuid(), 2, 30.0 }); }); } },
        { "a note group made", [&] { const auto& licks = store.findTrack (idAt (1000))->licks;
                                     // Licks 1 and 2 are in no note group yet, because takeNamed
                                     // groups only the first. The edit adds a group without
                                     // changing the existing one.
                                     store.createNoteGroup ("Pair", { licks[1].id, licks[2].id }, idAt (1000)); } },
        { "a track group made", [&] { store.createGroup ("New", { idAt (5), idAt (2400) }); } },
        { "a track moved into a group", [&] { store.moveTracks ({ idAt (2000) }, idAt (260), store.getDocument().groups[3].id); } },
        { "tracks moved to the end", [&] { store.moveTracks ({ idAt (3), idAt (1300) }, std::nullopt, std::nullopt); } },
        { "a group renamed", [&] { store.updateGroup (store.getDocument().groups[2].id, [] (ItemGroup& g) { g.name = "Renamed"; }); } },
        { "a track deleted", [&] { store.removeTracks ({ idAt (1234) }); }, true },
        { "a file imported", [&] { CopiedImportItem copied;
                                   copied.item.sourceFile = juce::File ("/imported/Take.mp3");
                                   copied.mediaFileName = "Take.mp3";
                                   store.addImportedTracks ({ copied }, nullptr); }, true },
    };

    for (const auto& [what, edit, savesAtOnce] : edits)
    {
        SCOPED_TRACE (what);
        // Also contains the edits of the earlier cases, since the store is not rebuilt in between.
        const auto asked = writeLibraryText (store.getDocument());
        store.saveInBackground();
        edit();
        const auto edited = writeLibraryText (store.getDocument());
        // An edit that left the text unchanged would let the comparisons below pass without
        // showing anything.
        ASSERT_NE (edited, asked);
        store.waitForSaves();
        ASSERT_FALSE (store.didLastSaveFail());

        // A deletion or an import saves at once: its save follows the one asked for before it.
        EXPECT_TRUE (file.loadFileAsString() == (savesAtOnce ? edited : asked)) << "a write holds what it was not given";

        // Nothing has changed since edited was taken, so this save must produce exactly that text.
        // For a deletion or an import it writes the same contents again.
        store.saveInBackground();
        store.waitForSaves();
        EXPECT_TRUE (file.loadFileAsString() == edited) << "the edit is not in the next save";
    }
}

} // namespace
} // namespace quenwick
