/*
 * Checks how the player model selects tracks and steps through them, and how it creates, renames,
 * empties, moves, colours and sorts groups and tracks. A test fills a TestLibrary, opens a model
 * on it, calls the model and compares its state and lib.document() with what is expected. Naming a
 * group takes a fixed order of calls: a request opens the prompt, keepGroupNamePromptText sets its
 * text, and commitGroupNamePrompt changes the document and closes the prompt.
 * PlayerModelTestAccess sets the anchor, the playing flag and the active lick by hand, so that a
 * test starts from a known state.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/ModelObservers.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// Tracks 1..6 in that order; group 11 = {2, 3}; group 12 = {5}, collapsed. The column shows
// 2, 3 under group 11, nothing under group 12, then 1, 4, 6.
void fillGroupedLibrary (TestLibrary& lib)
{
    // The search test relies on these titles: "track" has to match all six, whatever the case.
    for (int id = 1; id <= 6; ++id)
        lib.add (makeTrack (id, "Track " + juce::String (id)));

    lib.edit ([] (LibraryDocument& d)
    {
        // Track 5 has to stay the only member of group 12: the tests for new groups and for
        // removal count on that group vanishing once track 5 leaves it.
        d.groups = { makeGroup (11, "Horns", { 2, 3 }), makeGroup (12, "Hidden", { 5 }, true) };
    });
}
} // namespace

TEST (TrackSelection, ShiftAndCtrlClicks)
{
    enum class Click { shift, ctrl };

    struct Case
    {
        const char* what;
        std::optional<int> current, anchor;
        std::set<juce::Uuid> before;
        Click click;
        int clicked;
        std::set<juce::Uuid> selection;
        // Empty means that the model must report no anchor or no current track, not that the value
        // goes unchecked.
        std::optional<int> anchorAfter, currentAfter;
    };

    // Shift selects the stretch of the column between a start and the clicked row: from 2 to 4
    // that is 2, 3, 1, 4, because the group stands above track 1. The start is the anchor, or else
    // the current track. Anchor 5 is not shown, so that click counts as one without a start: it
    // selects 4 alone and makes it both anchor and current. Ctrl moves the anchor when it adds
    // track 6 but not when it removes track 4, and the current track stays.
    const std::vector<Case> cases {
        { "shift without anchor or current track", {}, {}, {}, Click::shift, 4, idSet ({ 4 }), 4, 4 },
        { "shift from the anchor over a group", 6, 2, idSet ({ 2 }), Click::shift, 4, idSet ({ 2, 3, 1, 4 }), 2, 6 },
        { "shift upwards", 6, 4, idSet ({ 4 }), Click::shift, 3, idSet ({ 3, 1, 4 }), 4, 6 },
        { "shift from the current track", 3, {}, {}, Click::shift, 1, idSet ({ 3, 1 }), {}, 3 },
        { "shift from an anchor in a collapsed group", 1, 5, idSet ({ 5 }), Click::shift, 4, idSet ({ 4 }), 4, 4 },
        { "ctrl on a selected track", 1, 1, idSet ({ 1, 4 }), Click::ctrl, 4, idSet ({ 1 }), 1, 1 },
        { "ctrl on another track", 1, 1, idSet ({ 1 }), Click::ctrl, 6, idSet ({ 1, 6 }), 6, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        fillGroupedLibrary (lib);
        auto& model = lib.open();

        if (c.current.has_value())
            model.selectTrack (idNumber (*c.current), false);

        // Cleared after the current track is chosen, so that the row alone decides the anchor,
        // whatever selectTrack left behind.
        PlayerModelTestAccess::trackAnchor (model).reset();
        if (c.anchor.has_value())
            PlayerModelTestAccess::trackAnchor (model) = idNumber (*c.anchor);
        // Comes last of the preparations, so that the selection before the click is exactly the
        // row's.
        model.selectTracks (c.before);

        if (c.click == Click::shift)
            model.extendTrackSelection (idNumber (c.clicked));
        else
            model.toggleTrackSelection (idNumber (c.clicked));

        EXPECT_EQ (model.getSelectedTracks(), c.selection);
        EXPECT_EQ (model.getTrackAnchor(), c.anchorAfter.has_value() ? std::optional (idNumber (*c.anchorAfter)) : std::nullopt);
        EXPECT_EQ (model.getCurrentTrackId(), c.currentAfter.has_value() ? std::optional (idNumber (*c.currentAfter)) : std::nullopt);
    }
}

TEST (TrackSelection, ShiftFollowsTheSearchResults)
{
    TestLibrary lib;
    fillGroupedLibrary (lib);
    // Track 1 is current and gives the range its start.
    auto& model = lib.open (1);
    model.setSidebarSearchText ("track");

    // Searching lists every track flat in library order, the collapsed group's too.
    model.extendTrackSelection (idNumber (5));
    // In the grouped column track 5 would not be shown; in the flat list the range runs from 1 to
    // 5 and leaves out only 6.
    EXPECT_EQ (model.getSelectedTracks(), idSet ({ 1, 2, 3, 4, 5 }));
}

TEST (TrackSelection, WhatRowMenusAndDragsActOn)
{
    TestLibrary lib;
    fillGroupedLibrary (lib);
    auto& model = lib.open();
    model.selectTracks (idSet ({ 6, 2, 4 }));

    // A row that is part of the selection stands for the whole selection; a row outside it, such
    // as track 1, stands for itself alone.
    EXPECT_EQ (model.trackSelectionIncluding (idNumber (4)), idSet ({ 2, 4, 6 }));
    EXPECT_EQ (model.trackSelectionIncluding (idNumber (1)), idSet ({ 1 }));
    EXPECT_EQ (model.selectedTracksInOrder (idNumber (6)), idList ({ 2, 4, 6 })) << "library order";
    EXPECT_EQ (model.selectedTracksInOrder (idNumber (3)), idList ({ 3 }));
}

TEST (TrackSelection, StepTrackFollowsLibraryOrderAndStartsAtZero)
{
    struct Case
    {
        const char* what;
        std::optional<int> current;
        juce::String search;
        int delta;
        std::optional<int> expected; // empty: nothing happens
    };

    // Only shown tracks can be reached, and the ends do not wrap: down from 3 and up from 1 do
    // nothing. Without a shown current track, down takes the first shown track and up the last.
    // Track 2 hidden by the search therefore leads to track 3, the one hit.
    const std::vector<Case> cases {
        { "down", 2, {}, 1, 3 },
        { "up", 2, {}, -1, 1 },
        { "down from the last", 3, {}, 1, {} },
        { "up from the first", 1, {}, -1, {} },
        { "up without a current track", {}, {}, -1, 3 },
        { "down without a current track", {}, {}, 1, 1 },
        { "current track hidden by the search", 2, "Track 3", 1, 3 },
        { "nothing shown", 2, "no such track", 1, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;

        for (int id = 1; id <= 3; ++id)
        {
            auto track = makeTrack (id, "Track " + juce::String (id), {}, 1.0);
            // A stored position other than 0 lets the playhead check below tell a fresh start from
            // a resumed one.
            track.lastPosition = 0.5;
            lib.add (track, true);
        }

        // Grouped in reverse: the column shows 3, 2, 1, but stepping goes by library order.
        lib.edit ([] (LibraryDocument& d) { d.groups = { makeGroup (11, "G", { 3, 2, 1 }) }; });
        auto& model = lib.open (c.current);
        model.setSidebarSearchText (c.search);
        // Read after the search text is set, so that the comparison covers the step alone.
        const auto before = model.getCurrentTrackId();

        model.stepTrack (c.delta);

        if (! c.expected.has_value())
        {
            EXPECT_EQ (model.getCurrentTrackId(), before);
            continue;
        }

        EXPECT_EQ (model.getCurrentTrackId(), idNumber (*c.expected));
        EXPECT_FALSE (model.isPlaying());
        EXPECT_EQ (model.getPlayhead(), 0.0) << "not the stored position";
    }
}

TEST (TrackSelection, PlayTrackLeavesAPlayingCurrentTrackAlone)
{
    TestLibrary lib;
    lib.add (makeTrack (1, "One"));
    lib.add (makeTrack (2, "Two"));
    auto& model = lib.open (1);
    model.seek (0.0);

    // Pretend the current track plays: a second double click must not reload it.
    PlayerModelTestAccess::playing (model) = true;
    // The active lick serves as a marker: switching to track 2 clears it below, so finding id 50
    // still there after the first call means that track 1 was not loaded again.
    PlayerModelTestAccess::activeLickId (model) = idNumber (50);
    model.playTrack (idNumber (1));
    EXPECT_EQ (model.getActiveLickId(), idNumber (50)) << "not reloaded";

    model.playTrack (idNumber (2));
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (2));
    EXPECT_FALSE (model.getActiveLickId().has_value());
}

TEST (TrackGroups, NewGroupPromptAndCommit)
{
    TestLibrary lib;
    fillGroupedLibrary (lib);
    auto& model = lib.open();
    ChangeCounter changes (model);

    model.requestNewGroup ({});
    EXPECT_FALSE (model.getGroupNamePrompt().has_value()) << "an empty set opens nothing";

    // Track 5 was the only member of group 12, which goes with it.
    PlayerModelTestAccess::playing (model) = true;
    model.selectTracks (idSet ({ 5, 4 }));
    model.requestNewGroup (model.getSelectedTracks());
    EXPECT_FALSE (model.isPlaying()) << "a request pauses";
    ASSERT_TRUE (model.getGroupNamePrompt().has_value());
    // A prompt without a group id creates a group; a rename prompt carries the id of its group.
    EXPECT_FALSE (model.getGroupNamePrompt()->groupId.has_value());
    EXPECT_EQ (model.getGroupNamePrompt()->name, "Group 3");
    EXPECT_TRUE (model.hasPendingPrompt());
    // Drops the changes counted so far, so that the last check sees only those of the commit.
    changes.take();

    model.keepGroupNamePromptText ("  Solos ");
    model.commitGroupNamePrompt();
    EXPECT_FALSE (model.getGroupNamePrompt().has_value());

    const auto& groups = lib.document().groups;
    // The new group takes the place of the dropped one, so the count stays at two, with the new
    // group after 11.
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].id, idNumber (11));
    EXPECT_EQ (groups[1].name, "Solos");
    EXPECT_EQ (groups[1].trackIDs, idList ({ 4, 5 })) << "library order";
    EXPECT_EQ (model.getSelectedTracks(), idSet ({ 4, 5 }));
    EXPECT_TRUE (model.getUndoList().empty()) << "a new group cannot be undone";
    EXPECT_GE (changes.take(), 1);

    // An empty name, or tracks that no longer exist, make nothing.
    const auto before = lib.document();
    model.requestNewGroup (idSet ({ 1 }));
    model.keepGroupNamePromptText ("   ");
    model.commitGroupNamePrompt();
    // No track has id 77. Wherever it is turned away, the document must stay equal and no prompt
    // may remain open.
    model.selectTracks (idSet ({ 77 }));
    model.requestNewGroup (model.getSelectedTracks());
    model.commitGroupNamePrompt();
    EXPECT_EQ (lib.document(), before);
    EXPECT_FALSE (model.hasPendingPrompt());

    model.commitGroupNamePrompt();
    EXPECT_EQ (lib.document(), before) << "nothing pending, nothing done";
}

TEST (TrackGroups, RenameUndoRoundTrip)
{
    TestLibrary lib;
    fillGroupedLibrary (lib);
    auto& model = lib.open();
    const auto before = lib.document();

    model.requestGroupRename (lib.document().groups[0]);
    ASSERT_TRUE (model.getGroupNamePrompt().has_value());
    EXPECT_EQ (model.getGroupNamePrompt()->groupId, idNumber (11));
    EXPECT_EQ (model.getGroupNamePrompt()->name, "Horns");

    model.keepGroupNamePromptText (" Brass ");
    model.commitGroupNamePrompt();
    EXPECT_EQ (lib.document().groups[0].name, "Brass");
    ASSERT_EQ (model.getUndoList().size(), 1u);
    // The entry names the group as it was before the rename.
    EXPECT_EQ (model.getUndoList()[0].description, "rename of group \"Horns\"");

    model.undo();
    EXPECT_EQ (lib.document(), before);

    // Renaming to its own name still records an entry, whose undo changes nothing.
    model.requestGroupRename (lib.document().groups[0]);
    model.commitGroupNamePrompt();
    // The first undo took its entry off the list, so this one is again alone.
    ASSERT_EQ (model.getUndoList().size(), 1u);
    model.undo();
    EXPECT_EQ (lib.document(), before);

    // The undo of a rename whose group is gone by then changes nothing.
    model.requestGroupRename (lib.document().groups[0]);
    model.keepGroupNamePromptText ("Brass");
    model.commitGroupNamePrompt();
    // Ungrouping adds no entry of its own, so the undo below meets the rename, whose group 11 can
    // no longer be found.
    model.deleteGroup (lib.document().groups[0]);
    const auto ungrouped = lib.document();
    model.undo();
    EXPECT_EQ (lib.document(), ungrouped);
    EXPECT_EQ (lib.document().tracks, before.tracks) << "ungrouping keeps the tracks";
}

TEST (TrackGroups, RemovingTracksFromGroupsDropsEmptiedGroups)
{
    struct Case
    {
        std::set<juce::Uuid> removed;
        std::vector<ItemGroup> groups;
    };

    // Removing 3, 5 and 1 leaves group 11 with track 2, drops group 12 with its last member, and
    // passes over track 1, which is in no group.
    const std::vector<Case> cases {
        { idSet ({ 2 }), { makeGroup (11, "Horns", { 3 }), makeGroup (12, "Hidden", { 5 }, true) } },
        { idSet ({ 2, 3 }), { makeGroup (12, "Hidden", { 5 }, true) } },
        { idSet ({ 3, 5, 1 }), { makeGroup (11, "Horns", { 2 }) } },
        { idSet ({ 77 }), { makeGroup (11, "Horns", { 2, 3 }), makeGroup (12, "Hidden", { 5 }, true) } },
    };

    for (const auto& c : cases)
    {
        TestLibrary lib;
        fillGroupedLibrary (lib);
        auto& model = lib.open();
        const auto tracks = lib.document().tracks;

        model.removeTracksFromGroups (c.removed);
        EXPECT_EQ (lib.document().groups, c.groups);
        EXPECT_EQ (lib.document().tracks, tracks);
        EXPECT_TRUE (model.getUndoList().empty());
    }
}

TEST (TrackGroups, MovesSkipIdsOfNoTrack)
{
    TestLibrary lib;
    fillGroupedLibrary (lib);
    auto& model = lib.open();

    // A stale id and a repeated one must not end up as members of the target group.
    model.moveTracks ({ idNumber (77), idNumber (6), idNumber (6) }, idNumber (2), idNumber (11));
    // Track 6 joins once, after the existing members, although it now stands before them in the
    // library.
    EXPECT_EQ (lib.document().groups[0].trackIDs, idList ({ 2, 3, 6 }));
    // The second argument is the track to insert before: 6 leaves the end and lands directly in
    // front of 2.
    EXPECT_EQ (idsOf (lib.document().tracks), idList ({ 1, 6, 2, 3, 4, 5 }));

    // Moving only unknown tracks does nothing, and so keeps the groups as they are.
    const auto before = lib.document();
    model.moveTracks ({ idNumber (77) }, {}, idNumber (12));
    EXPECT_EQ (lib.document(), before);

    model.moveGroup (idNumber (12), idNumber (11));
    EXPECT_EQ (idsOf (lib.document().groups), idList ({ 12, 11 }));
}

TEST (TrackGroups, ColoursCollapsingAndSorting)
{
    TestLibrary lib (0.0);
    fillGroupedLibrary (lib);
    lib.edit ([] (LibraryDocument& d)
    {
        // The edits go by index, not by id: edit (3) is track 4.
        d.tracks.edit (0).soloist = "Zoot";
        d.tracks.edit (1).soloist = "";
        d.tracks.edit (2).soloist = "art";
        d.tracks.edit (3).soloist = "Art";
        d.tracks.edit (4).soloist = "";
        d.tracks.edit (5).soloist = "Ben";
        d.tracks.edit (3).title = "A track";
    });
    auto& model = lib.open();
    ChangeCounter changes (model);

    model.setTracksColorLabel (3, idSet ({ 1, 4, 77 }));
    model.setGroupColorLabel (5, idNumber (11));
    model.toggleGroupCollapsed (idNumber (12));
    // One colour for each track in library order: 1 and 4 are coloured and the unknown 77 is
    // skipped. Tracks 2 and 3 stay at 0, as the colour of group 11 belongs to the group alone.
    EXPECT_EQ (collect (lib.document().tracks, [] (const Track& t) { return t.colorLabel; }),
               (std::vector<int> { 3, 0, 0, 3, 0, 0 }));
    EXPECT_EQ (lib.document().groups[0].colorLabel, 5);
    EXPECT_FALSE (lib.document().groups[1].collapsed);

    // Soloists ignoring case, equal ones by title, the empty ones last in their former order.
    model.sortTracks (TrackSortKey::soloist);
    // "art" and "Art" are equal, so the titles decide: "A track" (4) comes before "Track 3". Ben
    // (6) and Zoot (1) follow, then 2 and 5 without a soloist.
    EXPECT_EQ (idsOf (lib.document().tracks), idList ({ 4, 3, 6, 1, 2, 5 }));
    EXPECT_EQ (lib.document().groups[0].trackIDs, idList ({ 2, 3 })) << "groups keep their members";
    EXPECT_TRUE (model.getUndoList().empty());
    EXPECT_GE (changes.take(), 1);

    const auto saved = lib.savedDocument();
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (*saved, lib.document());
}

} // namespace quenwick::test
