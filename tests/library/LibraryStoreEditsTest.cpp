/*
 * Exercises the edits that LibraryStore offers for tracks, groups, licks and note groups. The
 * fixture fills a store in a temporary folder with a save delay of 0, so an edit that takes effect
 * writes library.json before the listener hears of it. Tests then compare the document with the
 * expected order of ids, and use the listener and the file to tell whether a save and one
 * notification took place. For that to work, resetObservation has to run after the last setup edit
 * and before the edit under test. The sorting and note group view tests at the end of their
 * sections use hand-built tracks and need no store.
 */
#include <gtest/gtest.h>

#include "library/LibraryStore.h"
#include "support/Collect.h"
#include "support/TempFolder.h"

namespace quenwick
{
using test::idsOf;

namespace
{

// Ids that sort in the reverse of their names' order, so that a result in document order
// can never come about by accident from a std::set's order.
juce::Uuid idNumber (int n)
{
    // idNumber (1) ends in 99 and idNumber (2) in 98, so T2 sorts before T1. The decimal digits
    // are read as hex, which keeps their order because the width is fixed. n has to stay below
    // 100: at 100 the text is all zeros, which reads as the null identifier.
    return uuidFromString (juce::String::formatted ("00000000-0000-0000-0000-%012d", 100 - n));
}

const juce::Uuid T1 = idNumber (1), T2 = idNumber (2), T3 = idNumber (3), T4 = idNumber (4);
const juce::Uuid L1 = idNumber (11), L2 = idNumber (12), L3 = idNumber (13), L4 = idNumber (14);
const juce::Uuid G1 = idNumber (21), G2 = idNumber (22), G3 = idNumber (23);
// No test puts this id into a document, so looking it up has to fail. It ends in 01 and sorts
// ahead of the other ids here.
const juce::Uuid missing = idNumber (99);

Track makeTrack (const juce::Uuid& id, const juce::String& title, const juce::String& soloist = {},
                 const juce::String& instrument = {}, double duration = 0.0)
{
    Track t;
    t.id = id;
    t.title = title;
    t.soloist = soloist;
    t.instrument = instrument;
    t.duration = duration;
    return t;
}

Lick makeLick (const juce::Uuid& id, double a)
{
    Lick l;
    l.id = id;
    l.a = a;
    l.b = a + 1.0;
    return l;
}

// Records each change message and whether the save had already happened by then (the store
// saves at once because its delay is 0).
struct RecordingListener : LibraryStore::Listener
{
    explicit RecordingListener (juce::File f) : libraryFile (std::move (f)) {}

    void libraryChanged() override
    {
        ++count;
        // resetObservation deleted the file beforehand, so finding it here means that the edit
        // under test has already written it.
        savedBeforeNotify = libraryFile.existsAsFile();
    }

    juce::File libraryFile;
    int count = 0;
    bool savedBeforeNotify = false;
};

// T1..T4 in that order; group G1 = {T1, T2}, G2 = {T3}; T1 carries licks L1..L4 (starts 5, 1,
// 3, 1) with note groups G1 = {L1, L2} and G2 = {L3}.
class LibraryStoreEdits : public ::testing::Test
{
protected:
    LibraryStoreEdits()
    {
        LibraryStore::Options options;
        options.root = temp.child ("lib");
        options.saveDelaySeconds = 0.0;
        store = std::make_unique<LibraryStore> (std::move (options));

        store->updateDocument ([] (LibraryDocument& d)
        {
            d.tracks = { makeTrack (T1, "One"), makeTrack (T2, "Two"), makeTrack (T3, "Three"), makeTrack (T4, "Four") };
            d.groups = { ItemGroup (G1, "G1", { T1, T2 }), ItemGroup (G2, "G2", { T3 }) };

            // A track inside the list is changed through edit, after the list itself has been
            // assigned.
            auto& t = d.tracks.edit (0);
            t.licks = { makeLick (L1, 5.0), makeLick (L2, 1.0), makeLick (L3, 3.0), makeLick (L4, 1.0) };
            // Note groups and track groups share the ids G1 and G2. An edit that searched the
            // wrong kind of list would find a match there and change it, which the tests would
            // notice.
            t.noteGroups = { ItemGroup (G1, "N1", { L1, L2 }), ItemGroup (G2, "N2", { L3 }) };
        });

        // The listener joins only after the document is filled, so the setup is not counted. The
        // reset that follows removes the file which the setup has already saved.
        store->addListener (&listener);
        resetObservation();
    }

    ~LibraryStoreEdits() override { store->removeListener (&listener); }

    // A file or a count left over from setup would make an edit that does nothing look saved and
    // notified, or make one notification look like two.
    void resetObservation()
    {
        libraryFile().deleteFile();
        listener.count = 0;
        listener.savedBeforeNotify = false;
    }

    juce::File libraryFile() const { return store->getRoot().getChildFile ("library.json"); }
    const LibraryDocument& doc() const { return store->getDocument(); }
    // The result of findTrack is used unchecked, so T1 has to be in the document. The track is
    // looked up again on each call, so tests need not hold a reference across an edit.
    const Track& track1() const { return *store->findTrack (T1); }

    // Tracks that are not named in the order are dropped, and unknown ids are skipped. Groups are
    // left as they are.
    void setTrackOrder (std::vector<juce::Uuid> order)
    {
        store->updateDocument ([&] (LibraryDocument& d)
        {
            // The new list is gathered apart and assigned at the end, because the loops are still
            // reading d.tracks.
            std::vector<Track> sorted;
            for (const auto& id : order)
                for (const auto& t : d.tracks)
                    if (t.id == id)
                        sorted.push_back (t);
            d.tracks = sorted;
        });
        resetObservation();
    }

    // Counts since the last resetObservation, so there must be exactly one edit in between. The
    // exact count also catches an edit that notifies twice.
    void expectSavedThenNotifiedOnce()
    {
        EXPECT_EQ (listener.count, 1);
        EXPECT_TRUE (listener.savedBeforeNotify);
        EXPECT_TRUE (libraryFile().existsAsFile());
    }

    // The order of these members matters. The listener takes its path from temp, so temp comes
    // first. The store is declared last and so is destroyed first, while the folder it writes into
    // still has its owner.
    test::TempFolder temp;
    RecordingListener listener { temp.child ("lib/library.json") };
    std::unique_ptr<LibraryStore> store;
};

struct EditCase
{
    // Passed to SCOPED_TRACE, so a failure tells which row of the table it belongs to.
    const char* name;
    std::function<void (LibraryStore&)> edit;
};

TEST_F (LibraryStoreEdits, EditsOfMissingRecordsHaveNoEffect)
{
    // Besides missing ids, the table holds an empty list of tracks and a group moved before
    // itself. For note edits it is the track that is missing, and the edit has to give up even
    // though the lick or note group named does exist in T1.
    const std::vector<EditCase> cases {
        { "updateTrack", [] (LibraryStore& s) { s.updateTrack (missing, [] (Track& t) { t.title = "x"; }); } },
        { "createGroup", [] (LibraryStore& s) { EXPECT_FALSE (s.createGroup ("G", { missing }).has_value()); } },
        { "createGroup empty", [] (LibraryStore& s) { EXPECT_FALSE (s.createGroup ("G", {}).has_value()); } },
        { "updateGroup", [] (LibraryStore& s) { s.updateGroup (missing, [] (ItemGroup& g) { g.name = "x"; }); } },
        { "moveGroup before itself", [] (LibraryStore& s) { s.moveGroup (G2, G2); } },
        { "moveGroup missing", [] (LibraryStore& s) { s.moveGroup (missing, G1); } },
        { "moveTracks empty", [] (LibraryStore& s) { s.moveTracks ({}, T1, G1); } },
        { "createNoteGroup no track", [] (LibraryStore& s) { EXPECT_FALSE (s.createNoteGroup ("N", { L1 }, missing).has_value()); } },
        { "createNoteGroup no lick", [] (LibraryStore& s) { EXPECT_FALSE (s.createNoteGroup ("N", { missing }, T1).has_value()); } },
        { "updateNoteGroup", [] (LibraryStore& s) { s.updateNoteGroup (G1, missing, [] (ItemGroup& g) { g.name = "x"; }); } },
        { "deleteNoteGroup", [] (LibraryStore& s) { s.deleteNoteGroup (G1, missing); } },
        { "ungroupLicks", [] (LibraryStore& s) { s.ungroupLicks ({ L1 }, missing); } },
        { "moveLicksToNoteGroup", [] (LibraryStore& s) { s.moveLicksToNoteGroup ({ L3 }, G1, missing); } },
        { "deleteLick", [] (LibraryStore& s) { s.deleteLick (L1, missing); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // doc() refers to the live document, so a real copy is needed to compare with after the
        // edit. There is no reset between cases: each relies on the ones before it having changed,
        // saved and notified nothing.
        const auto before = doc();
        c.edit (*store);
        EXPECT_EQ (doc(), before);
        EXPECT_EQ (listener.count, 0);
        EXPECT_FALSE (libraryFile().exists());
    }
}

TEST_F (LibraryStoreEdits, EditsThatAlwaysSaveAndNotify)
{
    // These edits save and notify even when they find nothing to change. An empty updateDocument
    // does so, and so does deleting an unknown group. For updateNoteGroup and deleteLick it is
    // enough that the track exists, whereas in the test above a missing track stops them.
    const std::vector<EditCase> cases {
        { "updateTrack", [] (LibraryStore& s) { s.updateTrack (T2, [] (Track& t) { t.title = "Deux"; }); } },
        { "updateDocument", [] (LibraryStore& s) { s.updateDocument ([] (LibraryDocument&) {}); } },
        { "sortTracks", [] (LibraryStore& s) { s.sortTracks (TrackSortKey::title); } },
        { "deleteGroup missing", [] (LibraryStore& s) { s.deleteGroup (missing); } },
        { "updateNoteGroup missing group", [] (LibraryStore& s) { s.updateNoteGroup (missing, T1, [] (ItemGroup& g) { g.name = "x"; }); } },
        { "deleteLick missing lick", [] (LibraryStore& s) { s.deleteLick (missing, T2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case writes the file and raises the count, so each needs a fresh start.
        resetObservation();
        c.edit (*store);
        expectSavedThenNotifiedOnce();
    }

    EXPECT_EQ (store->findTrack (T2)->title, "Deux");
}

// The layout as tracksInGroup and ungroupedTracks read it, one track at a time.
TrackLayout plainLayout (const LibraryStore& store)
{
    const auto& tracks = store.getDocument().tracks;
    const auto indexOf = [&] (const juce::Uuid& id)
    {
        // An id that is not found would come out as tracks.size(). The ids passed in here come
        // from the store's own views of the same list, so they are found.
        return (uint32_t) (std::find_if (tracks.begin(), tracks.end(), [&] (const Track& t) { return t.id == id; }) - tracks.begin());
    };

    TrackLayout layout;
    for (const auto& group : store.getDocument().groups)
    {
        // A group without tracks still gets an empty entry, which keeps members in step with the
        // document's groups, index for index.
        auto& members = layout.members.emplace_back();
        for (const auto& track : store.tracksInGroup (group))
            members.push_back (indexOf (track.id));
    }

    // Tracks outside the groups are turned into indices the same way, in the order in which
    // ungroupedTracks gives them.
    for (const auto& track : store.ungroupedTracks())
        layout.ungrouped.push_back (indexOf (track.id));

    return layout;
}

TEST_F (LibraryStoreEdits, TrackLayoutFollowsEveryEdit)
{
    const auto T5 = idNumber (5), renamed = idNumber (6);
    // Filled by the removeTracks case and handed back by the restoreRemovedTracks case, so those
    // two have to stay in that order. Likewise, the two id changes form a pair: the second gives
    // T3 its old id back for the cases that follow.
    RemovedTracks removed;

    // Each edit works on what the ones before it left; the layout is asked for before each, so
    // a layout kept from before the edit would show.
    const std::vector<EditCase> cases {
        { "a track in two groups", [&] (LibraryStore& s) { s.updateDocument ([&] (LibraryDocument& d)
          {
              // The tracks become T1, T5, T2, T3, T4. Everything from T2 on moves up by one, so
              // indices kept from before the insertion would point at the wrong tracks.
              d.tracks.insert (d.tracks.begin() + 1, makeTrack (T5, "Five"));
              // G1 now lists T1, T2, T5 while the tracks stand T1, T5, T2. Members are read in
              // track order, so the indices for G1 are 0, 1, 2.
              d.groups[0].trackIDs.push_back (T5);
              // T5 is now in both groups, so the layout has to list index 1 twice, once for each.
              d.groups[1].trackIDs.insert (d.groups[1].trackIDs.begin(), T5);
          }); } },
        { "a title", [] (LibraryStore& s) { s.updateTrack (T2, [] (Track& t) { t.title = "Deux"; }); } },
        { "an id through updateTrack", [&] (LibraryStore& s) { s.updateTrack (T3, [&] (Track& t) { t.id = renamed; }); } },
        { "an id through updateTrackUnsaved", [&] (LibraryStore& s) { s.updateTrackUnsaved (renamed, [] (Track& t) { t.id = T3; }); } },
        { "a position", [] (LibraryStore& s) { s.updateTrackUnsaved (T1, [] (Track& t) { t.lastPosition = 2.0; }); } },
        { "sortTracks", [] (LibraryStore& s) { s.sortTracks (TrackSortKey::title); } },
        { "createGroup", [] (LibraryStore& s) { s.createGroup ("New", { T4, T1 }); } },
        { "updateGroup", [] (LibraryStore& s) { s.updateGroup (G2, [] (ItemGroup& g) { g.collapsed = true; g.trackIDs.push_back (T2); }); } },
        { "moveGroup", [] (LibraryStore& s) { s.moveGroup (G2, std::nullopt); } },
        { "moveTracks", [&] (LibraryStore& s) { s.moveTracks ({ T3, T5 }, T2, std::nullopt); } },
        { "moveTracks into a group", [] (LibraryStore& s) { s.moveTracks ({ T2 }, std::nullopt, G2); } },
        { "removeTracksFromGroups", [] (LibraryStore& s) { s.removeTracksFromGroups ({ T1 }); } },
        { "a note", [] (LibraryStore& s) { s.deleteLick (L2, T1); } },
        { "removeTracks", [&] (LibraryStore& s) { removed = s.removeTracks ({ T2, T4 }); } },
        { "restoreRemovedTracks", [&] (LibraryStore& s) { s.restoreRemovedTracks (removed); } },
        { "deleteGroup", [] (LibraryStore& s) { s.deleteGroup (G2); } },
        { "every track gone", [] (LibraryStore& s) { s.updateDocument ([] (LibraryDocument& d) { d.tracks.clear(); }); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Stops at the first mismatch, because the cases build on one another and later ones would
        // fail for the same cause.
        ASSERT_EQ (store->trackLayout(), plainLayout (*store));
        c.edit (*store);
        EXPECT_EQ (store->trackLayout(), plainLayout (*store));
    }
}

TEST_F (LibraryStoreEdits, CreateGroupTakesDocumentOrderAndDropsEmptiedGroups)
{
    // G2 held only T3; G1 keeps T2.
    const auto created = store->createGroup ("New", { T3, T1, missing });

    ASSERT_TRUE (created.has_value());
    expectSavedThenNotifiedOnce();
    // The argument names T3 first, and T3 also sorts before T1 by id (97 against 99). The expected
    // order can therefore only come from the track list. The missing id is left out without
    // failing the call.
    EXPECT_EQ (created->trackIDs, (std::vector<juce::Uuid> { T1, T3 }));
    EXPECT_EQ (created->name, "New");
    EXPECT_EQ (created->colorLabel, 0);
    EXPECT_FALSE (created->collapsed);
    EXPECT_FALSE (created->id.isNull());

    ASSERT_EQ (doc().groups.size(), 2u);
    EXPECT_EQ (doc().groups[0].id, G1);
    EXPECT_EQ (doc().groups[0].trackIDs, (std::vector<juce::Uuid> { T2 }));
    // The returned group equals the stored one in full, so a caller can use its id and members
    // without looking it up.
    EXPECT_EQ (doc().groups[1], *created);
    EXPECT_EQ (store->findGroupOfTrack (T3)->id, created->id);
}

TEST_F (LibraryStoreEdits, MoveGroup)
{
    // before names the group that the moved one is to stand in front of, and an empty value means
    // the end of the list.
    struct Case { const char* name; juce::Uuid group; std::optional<juce::Uuid> before; std::vector<juce::Uuid> expected; };
    // For "first before last", taking G1 out of { G1, G2, G3 } leaves { G2, G3 }, and putting it
    // before G3 gives { G2, G1, G3 }. A position for G3 found before the removal would be 2 and
    // would put G1 at the end instead.
    const std::vector<Case> cases {
        { "last before first", G3, G1, { G3, G1, G2 } },
        { "first before last", G1, G3, { G2, G1, G3 } },
        { "unknown anchor goes last", G1, missing, { G2, G3, G1 } },
        { "no anchor goes last", G2, std::nullopt, { G1, G3, G2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store->updateDocument ([] (LibraryDocument& d)
        {
            // Each case starts from the same three groups, since the move before it has changed
            // their order.
            d.groups = { ItemGroup (G1, "a", { T1 }), ItemGroup (G2, "b", { T2 }), ItemGroup (G3, "c", { T3 }) };
        });
        resetObservation();

        store->moveGroup (c.group, c.before);

        EXPECT_EQ (idsOf (doc().groups), c.expected);
        expectSavedThenNotifiedOnce();
    }
}

TEST_F (LibraryStoreEdits, MoveTracksOrder)
{
    struct Case { const char* name; std::vector<juce::Uuid> ids; std::optional<juce::Uuid> anchor; std::vector<juce::Uuid> expected; };
    // An anchor that is itself being moved cannot mark the place, so the next track that stays
    // behind does. With { T2, T3 } anchored at T2 that is T4, and the order comes out unchanged,
    // yet the edit still saves and notifies. With { T1, T4 } anchored at T4 nothing stays behind
    // it, so the tracks go to the end.
    const std::vector<Case> cases {
        { "anchor moved passes to next staying", { T2, T3 }, T2, { T1, T2, T3, T4 } },
        { "anchor before", { T2, T3 }, T1, { T2, T3, T1, T4 } },
        { "no anchor goes last", { T2, T3 }, std::nullopt, { T1, T4, T2, T3 } },
        { "unknown anchor goes last", { T2, T3 }, missing, { T1, T4, T2, T3 } },
        { "moved anchor with nothing after goes last", { T1, T4 }, T4, { T2, T3, T1, T4 } },
        { "moved tracks keep document order", { T4, T2 }, T1, { T2, T4, T1, T3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Restores the tracks but not the groups. The moves below name no group and so take their
        // tracks out of the groups, which then shrink from case to case; only the track order is
        // checked here.
        setTrackOrder ({ T1, T2, T3, T4 });

        store->moveTracks (c.ids, c.anchor, std::nullopt);

        EXPECT_EQ (idsOf (doc().tracks), c.expected);
        expectSavedThenNotifiedOnce();
    }
}

TEST_F (LibraryStoreEdits, MoveTracksIntoGroupAppendsInListOrderAndErasesEmptiedGroup)
{
    // The group takes the tracks in the order of the argument, T4 before T3. That differs from the
    // track list, where moved tracks keep their document order. G2 loses its only track T3 and is
    // erased.
    store->moveTracks ({ T4, T3 }, std::nullopt, G1);

    ASSERT_EQ (doc().groups.size(), 1u);
    EXPECT_EQ (doc().groups[0].id, G1);
    EXPECT_EQ (doc().groups[0].trackIDs, (std::vector<juce::Uuid> { T1, T2, T4, T3 }));
    expectSavedThenNotifiedOnce();
}

TEST_F (LibraryStoreEdits, MoveTracksWithoutOrToUnknownGroupUngroups)
{
    for (const auto& target : { std::optional<juce::Uuid> {}, std::optional<juce::Uuid> { missing } })
    {
        SCOPED_TRACE (target.has_value() ? "unknown group" : "no group");
        // The first round takes T2 and T3 out and so erases G2. The groups are put back so that
        // the second round starts from the same state.
        store->updateDocument ([] (LibraryDocument& d)
        {
            d.groups = { ItemGroup (G1, "G1", { T1, T2 }), ItemGroup (G2, "G2", { T3 }) };
        });

        store->moveTracks ({ T2, T3 }, std::nullopt, target);

        EXPECT_EQ (store->findGroupOfTrack (T2), nullptr);
        EXPECT_EQ (store->findGroupOfTrack (T3), nullptr);
        EXPECT_EQ (store->findGroup (G2), nullptr);
        ASSERT_NE (store->findGroup (G1), nullptr);
        EXPECT_EQ (store->findGroup (G1)->trackIDs, (std::vector<juce::Uuid> { T1 }));
    }
}

TEST_F (LibraryStoreEdits, GroupLookupsFollowDocumentOrder)
{
    // The group stores T4 before T1, but reading it gives T1, T4, because the track list decides
    // the order. T2 is no longer listed by a group and so becomes ungrouped.
    store->updateGroup (G1, [] (ItemGroup& g) { g.trackIDs = { T4, T1 }; });

    EXPECT_EQ (idsOf (store->tracksInGroup (*store->findGroup (G1))), (std::vector<juce::Uuid> { T1, T4 }));
    EXPECT_EQ (idsOf (store->ungroupedTracks()), (std::vector<juce::Uuid> { T2 }));
    EXPECT_EQ (store->findGroupOfTrack (T4)->id, G1);
    EXPECT_EQ (store->findGroupOfTrack (T2), nullptr);
}

TEST_F (LibraryStoreEdits, DeleteGroupKeepsItsTracks)
{
    store->deleteGroup (G1);

    EXPECT_EQ (store->findGroup (G1), nullptr);
    EXPECT_EQ (doc().tracks.size(), 4u);
    // T1 and T2 come free and join T4, which had no group, in track order. T3 is absent because it
    // is still in G2.
    EXPECT_EQ (idsOf (store->ungroupedTracks()), (std::vector<juce::Uuid> { T1, T2, T4 }));
}

TEST (TrackSorting, CompareTracks)
{
    // aFirst and bFirst are the answers for the pair asked both ways round. Two times false means
    // a tie, which leaves the order to the sort; both true would contradict each other.
    struct Case { const char* name; TrackSortKey key; Track a; Track b; bool aFirst; bool bFirst; };
    // In "soloist tie by title" Bob and bob are equal without regard to case, so the titles decide
    // and A comes before b. A NaN duration needs its own rule, since a plain less-than is false
    // both ways and would make it tie with every length.
    const std::vector<Case> cases {
        { "title ignores case", TrackSortKey::title, makeTrack (T1, "apple"), makeTrack (T2, "Banana"), true, false },
        { "title equal", TrackSortKey::title, makeTrack (T1, "Same"), makeTrack (T2, "same"), false, false },
        { "soloist empty last", TrackSortKey::soloist, makeTrack (T1, "A", ""), makeTrack (T2, "B", "Zed"), false, true },
        { "soloist ignores case", TrackSortKey::soloist, makeTrack (T1, "Z", "bob"), makeTrack (T2, "A", "Carl"), true, false },
        { "soloist tie by title", TrackSortKey::soloist, makeTrack (T1, "b", "Bob"), makeTrack (T2, "A", "bob"), false, true },
        { "both soloists empty by title", TrackSortKey::soloist, makeTrack (T1, "a"), makeTrack (T2, "B"), true, false },
        { "instrument empty last", TrackSortKey::instrument, makeTrack (T1, "A", "", ""), makeTrack (T2, "B", "", "sax"), false, true },
        { "instrument decides", TrackSortKey::instrument, makeTrack (T1, "Z", "", "Bass"), makeTrack (T2, "A", "", "drums"), true, false },
        { "duration shorter first", TrackSortKey::duration, makeTrack (T1, "Z", "", "", 10.0), makeTrack (T2, "A", "", "", 20.0), true, false },
        { "duration tie by title", TrackSortKey::duration, makeTrack (T1, "Z", "", "", 10.0), makeTrack (T2, "A", "", "", 10.0), false, true },
        { "duration NaN last", TrackSortKey::duration, makeTrack (T1, "A", "", "", std::nan ("")), makeTrack (T2, "B", "", "", 1.0), false, true },
        { "unknown key keeps order", (TrackSortKey) 9, makeTrack (T1, "Z"), makeTrack (T2, "A"), false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (compareTracks (c.key, c.a, c.b), c.aFirst);
        EXPECT_EQ (compareTracks (c.key, c.b, c.a), c.bFirst);
    }
}

TEST (TrackSorting, KeyNames)
{
    EXPECT_EQ (trackSortKeyName (TrackSortKey::title), "Title");
    EXPECT_EQ (trackSortKeyName (TrackSortKey::soloist), "Soloist");
    EXPECT_EQ (trackSortKeyName (TrackSortKey::instrument), "Instrument");
    EXPECT_EQ (trackSortKeyName (TrackSortKey::duration), "Duration");
    // A value without an enumerator is named Title here, although compareTracks does not sort by
    // title for one but treats all tracks as equal.
    EXPECT_EQ (trackSortKeyName ((TrackSortKey) 7), "Title");
}

TEST_F (LibraryStoreEdits, SortBySoloistPutsEmptyLastAndIsStable)
{
    store->updateDocument ([] (LibraryDocument& d)
    {
        d.tracks = { makeTrack (T1, "b", ""), makeTrack (T2, "Zulu", "bob"), makeTrack (T3, "a", ""),
                     makeTrack (T4, "Alpha", "Bob") };
    });

    store->sortTracks (TrackSortKey::soloist);
    // Bob and bob tie, so Alpha (T4) precedes Zulu (T2). The two tracks without a soloist follow,
    // again by title: a (T3), then b (T1).
    EXPECT_EQ (idsOf (doc().tracks), (std::vector<juce::Uuid> { T4, T2, T3, T1 }));

    // Equal under an unknown key: nothing moves.
    store->sortTracks ((TrackSortKey) 9);
    EXPECT_EQ (idsOf (doc().tracks), (std::vector<juce::Uuid> { T4, T2, T3, T1 }));
}

TEST_F (LibraryStoreEdits, CreateNoteGroupTakesLickOrderAndDropsEmptiedGroups)
{
    // L3 was the only member of N2; N1 keeps L2.
    const auto created = store->createNoteGroup ("Riffs", { L3, L1, missing }, T1);

    ASSERT_TRUE (created.has_value());
    expectSavedThenNotifiedOnce();
    // Members stand in the order of the track's licks, not by start: L1 starts at 5 and L3 at 3.
    // The unknown id is left out.
    EXPECT_EQ (created->trackIDs, (std::vector<juce::Uuid> { L1, L3 }));
    EXPECT_EQ (created->name, "Riffs");
    // N2 lost its only lick and is gone, so the new group is second and not third.
    EXPECT_EQ (idsOf (track1().noteGroups), (std::vector<juce::Uuid> { G1, created->id }));
    EXPECT_EQ (track1().noteGroups[0].trackIDs, (std::vector<juce::Uuid> { L2 }));
    EXPECT_EQ (track1().noteGroups[1], *created);
}

TEST_F (LibraryStoreEdits, MoveLicksIntoTheirOwnGroupGoesToItsEndInSetOrder)
{
    // Adding L4 gives the group a member that stays put. Taking out L1 and L2 leaves { L4 }, and
    // the two are then appended in id order, where L2 (88) comes before L1 (89).
    store->updateNoteGroup (G1, T1, [] (ItemGroup& g) { g.trackIDs = { L1, L2, L4 }; });

    store->moveLicksToNoteGroup ({ L1, L2 }, G1, T1);

    // Sets iterate by id; these ids sort in reverse of their numbers.
    EXPECT_EQ (track1().noteGroups[0].trackIDs, (std::vector<juce::Uuid> { L4, L2, L1 }));
}

TEST_F (LibraryStoreEdits, MoveLicksKeepsRefilledTargetAndErasesEmptiedSource)
{
    // N2 = {L3} is emptied and refilled; N1 loses L1 and L2 and goes.
    store->moveLicksToNoteGroup ({ L3, L1, L2 }, G2, T1);

    // Emptied groups may be erased only after the target is filled again. N2 is empty for a
    // moment, and dropping it then would leave the licks without their target.
    ASSERT_EQ (track1().noteGroups.size(), 1u);
    EXPECT_EQ (track1().noteGroups[0].id, G2);
    EXPECT_EQ (track1().noteGroups[0].trackIDs, (std::vector<juce::Uuid> { L3, L2, L1 }));
    expectSavedThenNotifiedOnce();
}

TEST_F (LibraryStoreEdits, MoveLicksToUnknownGroupUngroupsThem)
{
    // An unknown target works like no target, as it does for tracks: L3 ends up in no group, and
    // N2 is erased because it is left empty.
    store->moveLicksToNoteGroup ({ L3 }, missing, T1);

    EXPECT_EQ (findNoteGroupOfLick (track1(), L3), nullptr);
    EXPECT_EQ (idsOf (track1().noteGroups), (std::vector<juce::Uuid> { G1 }));
}

TEST_F (LibraryStoreEdits, DeletingNotesAndNoteGroups)
{
    // The only lick of N2: the note group goes with it.
    store->deleteLick (L3, T1);
    EXPECT_EQ (idsOf (track1().licks), (std::vector<juce::Uuid> { L1, L2, L4 }));
    EXPECT_EQ (idsOf (track1().noteGroups), (std::vector<juce::Uuid> { G1 }));

    // A lick of a group with others: the group stays without it.
    store->deleteLick (L1, T1);
    EXPECT_EQ (track1().noteGroups[0].trackIDs, (std::vector<juce::Uuid> { L2 }));

    // Deleting the group leaves its licks, ungrouped.
    store->deleteNoteGroup (G1, T1);
    EXPECT_TRUE (track1().noteGroups.empty());
    EXPECT_EQ (idsOf (track1().licks), (std::vector<juce::Uuid> { L2, L4 }));
    // Ungrouped licks come back by start time. L2 and L4 both start at 1, so they keep their order
    // in the track.
    EXPECT_EQ (idsOf (ungroupedLicks (track1())), (std::vector<juce::Uuid> { L2, L4 }));
}

TEST_F (LibraryStoreEdits, UngroupLicksErasesEmptiedGroups)
{
    // L1 comes out of N1 and L3 out of N2, yet the whole call makes one save and one notification.
    store->ungroupLicks ({ L1, L3 }, T1);

    EXPECT_EQ (idsOf (track1().noteGroups), (std::vector<juce::Uuid> { G1 }));
    EXPECT_EQ (track1().noteGroups[0].trackIDs, (std::vector<juce::Uuid> { L2 }));
    expectSavedThenNotifiedOnce();
}

TEST (NoteGroupViews, OrderByStart)
{
    Track t = makeTrack (T1, "t");
    // Starts: L1 5, L2 1, L3 3, L4 1 (L2 and L4 tie and keep lick order).
    t.licks = { makeLick (L1, 5.0), makeLick (L2, 1.0), makeLick (L3, 3.0), makeLick (L4, 1.0) };
    t.noteGroups = { ItemGroup (G1, "empty", {}), ItemGroup (G2, "late", { L1, L3 }), ItemGroup (G3, "early", { L4, L2 }) };

    // The group lists L4 first, but both licks start at 1 and the tie is settled by the track's
    // lick order, so L2 leads.
    EXPECT_EQ (idsOf (licksInNoteGroup (t.noteGroups[2], t)), (std::vector<juce::Uuid> { L2, L4 }));
    EXPECT_EQ (idsOf (licksInNoteGroup (t.noteGroups[1], t)), (std::vector<juce::Uuid> { L3, L1 }));
    EXPECT_DOUBLE_EQ (noteGroupStart (t, t.noteGroups[1]), 3.0);
    // With no licks to take a start from, an empty group gets the largest double, which puts it
    // behind the groups that have licks.
    EXPECT_EQ (noteGroupStart (t, t.noteGroups[0]), std::numeric_limits<double>::max());
    // The starts are 1 for G3, 3 for G2 and the largest double for G1.
    EXPECT_EQ (idsOf (sortedNoteGroups (t)), (std::vector<juce::Uuid> { G3, G2, G1 }));
    EXPECT_TRUE (ungroupedLicks (t).empty());
    EXPECT_EQ (findNoteGroupOfLick (t, L4)->id, G3);
    EXPECT_EQ (findNoteGroupOfLick (t, missing), nullptr);

    // Removing the late group frees L1 and L3, which come back by start: L3 at 3, then L1 at 5.
    t.noteGroups.erase (t.noteGroups.begin() + 1);
    EXPECT_EQ (idsOf (ungroupedLicks (t)), (std::vector<juce::Uuid> { L3, L1 }));
}

} // namespace
} // namespace quenwick
