// The sidebar's list: which changes make rows anew, where a dragged row lands, and the
// clicks, double clicks and menus of its rows, on a real model without a window.

#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "support/PlayerModelTestAccess.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "views/sidebar/SidebarTestLibrary.h"

namespace quenwick::test
{
namespace
{

using Rows = std::vector<juce::String>;
using juce::ModifierKeys;

// A library of Take 1 to Take <count>, the first three in a group.
std::vector<juce::Uuid> fillTakes (TestLibrary& lib, int count)
{
    std::vector<juce::Uuid> ids ((size_t) count + 1);
    lib.edit ([&ids, count] (LibraryDocument& d)
    {
        for (int i = 1; i <= count; ++i)
        {
            auto track = makeTrack (1, "Take " + juce::String (i));
            track.id = ids[(size_t) i] = juce::Uuid();
            d.tracks.push_back (track);
        }
        d.groups = { ItemGroup (juce::Uuid(), "Firsts", { ids[1], ids[2], ids[3] }) };
    });
    return ids;
}

SidebarRowModel trackRowOf (const Track& track, std::optional<juce::Uuid> groupId = std::nullopt)
{
    SidebarRowModel row;
    row.kind = SidebarRowModel::Kind::track;
    row.track = TrackRowFields::of (track);
    row.groupId = groupId;
    return row;
}

TEST (SidebarList, RowsCompareByWhatTheyShow)
{
    auto base = makeTrack (1, "Donna Lee", { makeNote (5, "head", 1.0, 2.0) });
    base.soloist = "Charlie Parker";
    base.instrument = "Alto Sax";
    base.year = 1947;

    struct Case
    {
        const char* what;
        std::function<void (Track&, SidebarRowModel&)> change;
        bool rebuilds;
    };

    const std::vector<Case> cases {
        { "title", [] (Track& t, SidebarRowModel&) { t.title = "Donna"; }, true },
        { "soloist", [] (Track& t, SidebarRowModel&) { t.soloist = "Bird"; }, true },
        { "instrument", [] (Track& t, SidebarRowModel&) { t.instrument = "Tenor Sax"; }, true },
        { "year", [] (Track& t, SidebarRowModel&) { t.year = 1948; }, true },
        { "year removed", [] (Track& t, SidebarRowModel&) { t.year.reset(); }, true },
        { "colour label", [] (Track& t, SidebarRowModel&) { t.colorLabel = 3; }, true },
        { "duration", [] (Track& t, SidebarRowModel&) { t.duration = 5.0; }, true },
        { "a note more", [] (Track& t, SidebarRowModel&) { t.licks.push_back (makeNote (6, "b", 2.0, 3.0)); }, true },
        { "another id", [] (Track& t, SidebarRowModel&) { t.id = idNumber (2); }, true },
        { "listed under a group", [] (Track&, SidebarRowModel& r) { r.groupId = idNumber (101); }, true },
        { "a header instead", [] (Track&, SidebarRowModel& r) { r.kind = SidebarRowModel::Kind::groupHeader; }, true },
        { "last position", [] (Track& t, SidebarRowModel&) { t.lastPosition = 61.5; }, false },
        { "speed and pitch", [] (Track& t, SidebarRowModel&) { t.speed = 0.5; t.semitones = 2; }, false },
        { "loop", [] (Track& t, SidebarRowModel&) { t.loopA = 1.0; t.loopB = 2.0; t.loopEnabled = true; }, false },
        { "file name", [] (Track& t, SidebarRowModel&) { t.fileName = "other.wav"; }, false },
        { "a note renamed", [] (Track& t, SidebarRowModel&) { t.licks[0].name = "bridge"; }, false },
        { "markers", [] (Track& t, SidebarRowModel&) { t.markers.push_back ({ juce::Uuid(), 1, 2.0 }); }, false },
        { "free notes text", [] (Track& t, SidebarRowModel&) { t.notes = "practise slowly"; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = trackRowOf (base);
        auto track = base;
        auto after = before;
        c.change (track, after);
        after.track = TrackRowFields::of (track);
        EXPECT_EQ (before != after, c.rebuilds);
        if (after.kind == before.kind && after.groupId == before.groupId)
        {
            EXPECT_EQ (before.track.shows (track), ! c.rebuilds) << "the row compared with the document's track agrees";
        }
    }

    SidebarRowModel header;
    header.group = makeGroup (101, "Bebop", { 1, 2 });
    const std::vector<std::pair<const char*, std::function<void (ItemGroup&)>>> groupChanges {
        { "name", [] (ItemGroup& g) { g.name = "Bop"; } },
        { "colour", [] (ItemGroup& g) { g.colorLabel = 2; } },
        { "member order", [] (ItemGroup& g) { std::swap (g.trackIDs[0], g.trackIDs[1]); } },
        { "collapsed", [] (ItemGroup& g) { g.collapsed = true; } },
    };
    for (const auto& [what, change] : groupChanges)
    {
        SCOPED_TRACE (what);
        auto other = header;
        change (other.group);
        EXPECT_NE (header, other);
    }
}

// What a refresh makes anew: only the rows whose shown fields changed; the position a playing
// track stores every second makes nothing anew, so a hover and a press survive it.
TEST (SidebarList, ARefreshMakesAnewOnlyTheRowsThatChanged)
{
    SidebarRig rig;
    rig.sidebar->setSize (260, 1400); // every row near the view, so every row has its component
    auto& list = rig.list();
    const auto made = list.getRowsMade();
    auto* first = &rig.row (1);
    auto* second = &rig.row (2);

    first->mouseEnter (mouseAt (*first, { 5.0f, 5.0f }));
    first->mouseDown (mouseAt (*first, { 40.0f, 18.0f }));
    rig.lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.lastPosition = 12.0; });
    rig.lib.libraryStore().updateTrack (idNumber (2), [] (Track& t) { t.speed = 0.75; });
    rig.settle();
    EXPECT_EQ (list.getRowsMade(), made);
    EXPECT_EQ (&rig.row (1), first);
    EXPECT_TRUE (first->hovered);
    EXPECT_TRUE (first->press.pressed);
    first->mouseUp (mouseAt (*first, { 40.0f, 18.0f }));

    rig.lib.libraryStore().updateTrack (idNumber (2), [] (Track& t) { t.title = "Confirmation (take 2)"; });
    rig.settle();
    EXPECT_EQ (list.getRowsMade(), made + 1);
    EXPECT_EQ (&rig.row (1), first);
    EXPECT_NE (&rig.row (2), second);
    EXPECT_EQ (dynamic_cast<SidebarRow&> (rig.row (2)).track.title, "Confirmation (take 2)");

    // Collapsing a group takes its rows away and makes only its header anew.
    auto* blues = &rig.row (103);
    rig.model->toggleGroupCollapsed (idNumber (102));
    rig.settle();
    EXPECT_EQ (list.getRowsMade(), made + 2);
    EXPECT_EQ (&rig.row (103), blues);
    EXPECT_EQ (rig.row (103).getY(), 24 + 8 * 36 + 24);
    EXPECT_EQ (list.getContentHeight(), 3 * 24 + 22 * 36);
    EXPECT_EQ (list.getNumRows(), 25);
}

// The groups' rows are kept through a search; whatever changed the library meanwhile, its end
// shows the rows as listed now, each row from the track as it is now.
TEST (SidebarList, TheEndOfASearchShowsWhatChangedDuringIt)
{
    struct Case
    {
        const char* name;
        std::function<void (SidebarRig&)> change;
    };
    const Case cases[] = {
        { "nothing", {} },
        { "a title", [] (SidebarRig& rig) { rig.lib.libraryStore().updateTrack (idNumber (2), [] (Track& t) { t.title = "Renamed"; }); } },
        { "a title, untold", [] (SidebarRig& rig) { rig.lib.libraryStore().updateTrackUnsaved (idNumber (2), [] (Track& t) { t.title = "Renamed"; }); } },
        { "a group collapsed", [] (SidebarRig& rig) { rig.model->toggleGroupCollapsed (idNumber (101)); } },
        { "tracks sorted", [] (SidebarRig& rig) { rig.model->sortTracks (TrackSortKey::title); } },
        { "a track moved into a group", [] (SidebarRig& rig) { rig.model->moveTracks ({ idNumber (26) }, idNumber (1), idNumber (101)); } },
        { "a track gone", [] (SidebarRig& rig)
          {
              rig.lib.libraryStore().updateDocument ([] (LibraryDocument& d) { erase_if (d.tracks, [] (const Track& t) { return t.id == idNumber (3); }); });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SidebarRig rig;
        rig.sidebar->setSize (260, 1400); // every row near the view
        auto& list = rig.list();
        rig.model->setSidebarSearchText ("o");
        rig.settle();
        ASSERT_LT (list.getNumRows(), 30);

        if (c.change)
            c.change (rig);
        rig.settle();
        const auto made = list.getRowsMade();
        rig.model->setSidebarSearchText ({});
        rig.settle();
        // Nothing changed: the rows come back with the components they had.
        if (! c.change)
        {
            EXPECT_EQ (list.getRowsMade(), made);
        }

        std::vector<SidebarRowEntry> now;
        rig.model->listSidebarRows (now);
        EXPECT_EQ (list.getRowEntries(), now);
        EXPECT_EQ (list.getRowModels(), rig.model->buildSidebarRows());
        for (auto* child : list.getChildren())
        {
            if (auto* row = dynamic_cast<SidebarRow*> (child))
            {
                EXPECT_EQ (row->track.title, rig.model->findTrack (row->track.id)->title);
            }
        }
    }
}

// Only the rows near the view are the list's children; scrolling brings the others in.
TEST (SidebarList, OnlyTheRowsNearTheViewAreChildren)
{
    SidebarRig rig;
    rig.sidebar->setSize (260, 400);
    auto& list = rig.list();
    auto& viewport = rig.sidebar->getViewport();
    const int view = viewport.getMaximumVisibleHeight();
    ASSERT_EQ (view, 400 - 1 - 190 - 44 - 1);

    const auto children = [&]
    {
        std::vector<int> tops;
        for (auto* child : list.getChildren())
            tops.push_back (child->getY());
        std::sort (tops.begin(), tops.end());
        return tops;
    };
    const auto expectSpan = [&] (int from, int to)
    {
        const auto tops = children();
        ASSERT_FALSE (tops.empty());
        EXPECT_LE (tops.front(), juce::jmax (0, from));
        EXPECT_GE (tops.back() + 36, juce::jmin (list.getContentHeight(), to));
        EXPECT_LT ((int) tops.size(), list.getNumRows());
        for (auto top : tops)
            EXPECT_TRUE (top + 36 > from - 36 && top < to + 36) << top;
    };

    expectSpan (0, 2 * view);
    viewport.setViewPosition (0, 600);
    expectSpan (600 - view, 600 + 2 * view);
    EXPECT_EQ (list.findRow (idNumber (17))->getParentComponent(), &list);
    EXPECT_EQ (list.findRow (idNumber (1))->getParentComponent(), nullptr);

    // A row leaving the view forgets its hover.
    auto& seventeen = *list.findRow (idNumber (17));
    seventeen.mouseEnter (mouseAt (seventeen, { 5.0f, 5.0f }));
    viewport.setViewPosition (0, 0);
    EXPECT_EQ (seventeen.getParentComponent(), nullptr);
    EXPECT_FALSE (seventeen.hovered);

    // A pressed row stays a child wherever the list scrolls.
    auto& first = rig.row (1);
    first.mouseDown (mouseAt (first, { 40.0f, 18.0f }));
    viewport.setViewPosition (0, 700);
    EXPECT_EQ (first.getParentComponent(), &list);
    first.mouseUp (mouseAt (first, { 40.0f, 18.0f }));
    viewport.setViewPosition (0, 690);
    EXPECT_EQ (first.getParentComponent(), nullptr);
}

// A large library's list makes components only for the rows near the view, whatever is typed
// into the search and however far it is scrolled, and each shows the track of its row: also a
// track changed, or gone, since the rows were listed.
TEST (SidebarList, ALargeLibraryMakesComponentsOnlyNearTheView)
{
    constexpr int count = 3000;
    TestLibrary lib;
    const auto ids = fillTakes (lib, count);
    auto& model = lib.open();
    Sidebar sidebar (model, true);
    sidebar.setSize (260, 740);
    // A search typed before the pool's fold is taken in waits for it.
    ASSERT_TRUE (PlayerModelTestAccess::waitForPool (model, 30000));
    auto& list = sidebar.getList();
    auto& viewport = sidebar.getViewport();
    const auto nearTheView = 3 * (viewport.getMaximumVisibleHeight() / SidebarList::trackRowHeight + 2);

    const auto expectShown = [&]
    {
        EXPECT_EQ (list.getRowModels(), model.buildSidebarRows());
        EXPECT_LE (list.getRowsHeld(), 4 * nearTheView + 64);
        for (auto* child : list.getChildren())
        {
            if (auto* row = dynamic_cast<SidebarRow*> (child))
            {
                EXPECT_EQ (row->track.title, model.findTrack (row->track.id)->title);
            }
        }
    };

    EXPECT_EQ (list.getNumRows(), count + 1);
    expectShown();

    for (const char* typed : { "t", "ta", "take 1", "take 12", "take 1", "" , "take 2999" })
    {
        SCOPED_TRACE (typed);
        model.setSidebarSearchText (typed);
        sidebar.refresh();
        expectShown();
    }

    model.setSidebarSearchText ({});
    sidebar.refresh();
    for (int y = 0; y < list.getContentHeight(); y += 700)
        viewport.setViewPosition (0, y);
    expectShown();

    // Changed and gone since the rows were listed: shown as they are, or not at all.
    const auto at = [&] (int number) { return 24 + (number - 1) * SidebarList::trackRowHeight; };
    lib.libraryStore().updateTrackUnsaved (ids[1500], [] (Track& t) { t.title = "Renamed while playing"; });
    lib.libraryStore().updateDocument ([&ids] (LibraryDocument& d) { erase_if (d.tracks, [&ids] (const Track& t) { return t.id == ids[1510]; }); });
    viewport.setViewPosition (0, at (1495));
    EXPECT_EQ (dynamic_cast<SidebarRow*> (list.findRow (ids[1500]))->track.title, "Renamed while playing");
    EXPECT_EQ (list.findRow (ids[1510]), nullptr);
    sidebar.refresh();
    expectShown();
    EXPECT_EQ (list.getNumRows(), count);
}

// A key typed into the search of a large library before the pool has folded its texts leaves
// the list as it was, rather than fold them all on the message thread; the fold's end brings
// the rows the search finds.
TEST (SidebarList, ASearchTypedBeforeTheLibraryIsFoldedWaitsForTheFold)
{
    constexpr int count = 3000;
    TestLibrary lib;
    fillTakes (lib, count);
    auto& model = lib.open();
    Sidebar sidebar (model, true);
    sidebar.setSize (260, 740);
    auto& list = sidebar.getList();
    ASSERT_EQ (list.getNumRows(), count + 1);

    struct Refresher : juce::ChangeListener
    {
        explicit Refresher (Sidebar& s) : sidebar (s) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { sidebar.refresh(); }
        Sidebar& sidebar;
    } refresher (sidebar);
    model.addChangeListener (&refresher);

    // Nothing the pool posts is handled before these return.
    model.setSidebarSearchText ("take 12");
    sidebar.refresh();
    EXPECT_EQ (list.getNumRows(), count + 1) << "the library was folded on the message thread";

    // Take 12, 120 to 129 and 1200 to 1299.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return list.getNumRows() == 111; }, 30000));
    EXPECT_EQ (list.getRowModels(), model.buildSidebarRows());
    model.removeChangeListener (&refresher);
}

// Where a dragged row lands, with the library of 30 tracks: group 101 holds 1-8, 102 holds
// 9-16 and 103 holds 17-24; 25-30 are in no group. Rows are 36 high, headers 24, so the rows
// stand at G101 0, T1 24 ... T8 276, G102 312, T9 336 ... G103 624, T17 648 ... T25 936.
TEST (SidebarList, WhereADraggedRowLands)
{
    struct Case
    {
        const char* what;
        int dragged;
        float pointerY; // in the list, where the release happens
        std::vector<int> selection;
        std::vector<int> order;     // the library's track order afterwards (only the changed stretch is checked)
        std::vector<int> groupOrder;
        std::vector<int> members101, members102, members103;
    };

    const std::vector<int> all { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30 };
    const std::vector<int> g1 { 1, 2, 3, 4, 5, 6, 7, 8 }, g2 { 9, 10, 11, 12, 13, 14, 15, 16 },
                           g3 { 17, 18, 19, 20, 21, 22, 23, 24 };

    const std::vector<Case> cases {
        { "under a group header: into that group, before its first track", 25, 338.0f, {},
          { 1, 2, 3, 4, 5, 6, 7, 8, 25, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30 },
          { 101, 102, 103 }, g1, { 9, 10, 11, 12, 13, 14, 15, 16, 25 }, g3 },
        { "under the last track of a group: into that group", 27, 930.0f, {},
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27, 25, 26, 28, 29, 30 },
          { 101, 102, 103 }, g1, g2, { 17, 18, 19, 20, 21, 22, 23, 24, 27 } },
        { "under an ungrouped track: out of its group", 3, 955.0f, {},
          { 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 3, 27, 28, 29, 30 },
          { 101, 102, 103 }, { 1, 2, 4, 5, 6, 7, 8 }, g2, g3 },
        { "at the very top over a header: out of its group, to the end", 20, 2.0f, {},
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 20 },
          { 101, 102, 103 }, g1, g2, { 17, 18, 19, 21, 22, 23, 24 } },
        { "where it came from: it joins the group of the row above", 25, 942.0f, {},
          all, { 101, 102, 103 }, g1, g2, { 17, 18, 19, 20, 21, 22, 23, 24, 25 } },
        { "a selection that holds it moves whole, in library order", 26, 650.0f, { 26, 5, 2 },
          { 1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2, 5, 26, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30 },
          { 101, 102, 103 }, { 1, 3, 4, 6, 7, 8 }, g2, { 17, 18, 19, 20, 21, 22, 23, 24, 2, 5, 26 } },
        { "a selection without it stays", 26, 650.0f, { 5, 2 },
          { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 26, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30 },
          { 101, 102, 103 }, g1, g2, { 17, 18, 19, 20, 21, 22, 23, 24, 26 } },
        { "a group at the top: before the first group", 103, 2.0f, {}, all, { 103, 101, 102 }, g1, g2, g3 },
        { "a group with a track at the slot: to the end of the groups", 101, 700.0f, {}, all, { 102, 103, 101 }, g1, g2, g3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SidebarRig rig;
        std::set<juce::Uuid> selection;
        for (auto n : c.selection)
            selection.insert (idNumber (n));
        rig.model->selectTracks (selection);

        rig.dragRow (c.dragged, c.pointerY);
        EXPECT_FALSE (rig.list().getDrag().has_value());

        const auto saved = rig.lib.savedDocument();
        ASSERT_TRUE (saved.has_value());
        EXPECT_EQ (trackOrder (*saved), c.order);
        std::vector<int> groups;
        for (const auto& g : saved->groups)
            groups.push_back (numberOfId (g.id));
        EXPECT_EQ (groups, c.groupOrder);
        EXPECT_EQ (membersOf (*saved, 101), c.members101);
        EXPECT_EQ (membersOf (*saved, 102), c.members102);
        EXPECT_EQ (membersOf (*saved, 103), c.members103);

        // The list shows the new order at once, every row visible in its place.
        EXPECT_EQ (rig.list().getRowModels(), rig.model->buildSidebarRows());
        for (int i = 0; i < rig.list().getNumRows(); ++i)
            EXPECT_TRUE (rig.list().getRow (i)->isVisible());
    }
}

TEST (SidebarList, ADragLiftsItsRowsAndOpensAGapWhereTheyWouldLand)
{
    SidebarRig rig;
    auto& list = rig.list();
    auto& header = rig.row (102);

    // Less than 4 pixels is no drag.
    header.mouseDown (mouseAt (header, { 60.0f, 12.0f }));
    header.mouseDrag (mouseAt (header, { 62.0f, 14.5f }));
    EXPECT_FALSE (list.getDrag().has_value());

    header.mouseDrag (mouseAt (header, { 60.0f, 8.0f }));
    ASSERT_TRUE (list.getDrag().has_value());
    const auto& drag = *list.getDrag();
    EXPECT_EQ (drag.kind, SidebarList::DragKind::group);
    EXPECT_FLOAT_EQ (drag.pressY, 312.0f + 12.0f);
    EXPECT_EQ (drag.draggedIds, idSet ({ 102, 9, 10, 11, 12, 13, 14, 15, 16 }));
    EXPECT_FLOAT_EQ (drag.blockTop, 312.0f);
    EXPECT_FLOAT_EQ (drag.layout->blockHeight, 24.0f + 8 * 36.0f);
    EXPECT_EQ (drag.layout->aboveCount, 9);
    EXPECT_EQ (drag.slot, 9);
    EXPECT_FALSE (rig.row (9).isVisible());
    EXPECT_FALSE (header.isVisible());

    // The picture holds the whole group, its last row too: as tall as the gap it leaves.
    EXPECT_EQ (drag.image.getWidth(), list.getWidth());
    EXPECT_EQ (drag.image.getHeight(), 24 + 8 * 36);
    EXPECT_GT (drag.image.getPixelAt (list.getWidth() / 2, drag.image.getHeight() - 18).getAlpha(), 0);

    // Up over the last track of the first group: it moves down by the block, the gap opens
    // above it; the rows below the block close the hole.
    header.mouseDrag (mouseAt (header, { 60.0f, -20.0f }));
    EXPECT_EQ (list.getDrag()->slot, 8);
    EXPECT_EQ (rig.row (8).getY(), 276 + 312);
    EXPECT_EQ (rig.row (7).getY(), 240);
    EXPECT_EQ (rig.row (103).getY(), 624);
    EXPECT_FLOAT_EQ (list.getDrag()->offset, -32.0f);

    // A refresh meanwhile leaves the rows alone.
    const auto made = list.getRowsMade();
    rig.lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.title = "Changed"; });
    rig.settle();
    EXPECT_EQ (list.getRowsMade(), made);
    EXPECT_TRUE (list.getDrag().has_value());

    header.mouseUp (mouseAt (header, { 60.0f, -20.0f }));
    EXPECT_FALSE (list.getDrag().has_value());
    EXPECT_EQ (describeRows (list.getRowModels())[0], "G101");
    EXPECT_EQ (rig.model->getDocument().groups[2].id, idNumber (102)) << "a track at the slot: to the end";
    EXPECT_EQ (rig.row (7).getY(), 240);

    // A collapsed group lifts only its header.
    SidebarRig collapsed (true);
    auto& ballads = collapsed.row (102);
    ballads.mouseDown (mouseAt (ballads, { 60.0f, 12.0f }));
    ballads.mouseDrag (mouseAt (ballads, { 60.0f, 30.0f }));
    ASSERT_TRUE (collapsed.list().getDrag().has_value());
    EXPECT_EQ (collapsed.list().getDrag()->draggedIds, idSet ({ 102 }));
    EXPECT_EQ (collapsed.list().getDrag()->image.getHeight(), 24);

    // The list going away during a drag moves nothing.
    const auto before = collapsed.model->getDocument().groups;
    collapsed.sidebar.reset();
    EXPECT_EQ (collapsed.model->getDocument().groups, before);
}

TEST (SidebarList, ClicksSelectAndLoadTracks)
{
    SidebarRig rig;
    auto& m = *rig.model;
    const auto ctrl = ModifierKeys (ModifierKeys::leftButtonModifier | ModifierKeys::commandModifier);
    const auto shift = ModifierKeys (ModifierKeys::leftButtonModifier | ModifierKeys::shiftModifier);

    // Shift with no anchor and no current track is a plain click.
    m.unloadCurrentTrack();
    rig.click (rig.row (3), shift);
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 3 }));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (3)));
    EXPECT_FALSE (m.isPlaying());

    rig.click (rig.row (6), shift);
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 3, 4, 5, 6 }));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (3))) << "Shift loads nothing";

    rig.click (rig.row (4), ctrl);
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 3, 5, 6 }));
    rig.click (rig.row (26), ctrl);
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 3, 5, 6, 26 }));
    EXPECT_EQ (m.getTrackAnchor(), std::optional<juce::Uuid> (idNumber (26)));

    rig.click (rig.row (9));
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 9 }));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (9)));

    // Ctrl on the only selected track leaves nothing selected.
    rig.click (rig.row (9), ctrl);
    EXPECT_TRUE (m.getSelectedTracks().empty());

    // A drag of less than 4 pixels is a click.
    auto& five = rig.row (5);
    five.mouseDown (mouseAt (five, { 40.0f, 18.0f }));
    five.mouseDrag (mouseAt (five, { 42.0f, 20.5f }));
    five.mouseUp (mouseAt (five, { 42.0f, 20.5f }));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (5)));

    // The second click of a double click selects nothing more; the double click plays.
    auto& seven = rig.row (7);
    rig.click (seven, ModifierKeys::leftButtonModifier, 1);
    rig.click (seven, ModifierKeys::leftButtonModifier, 2);
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 7 }));
    seven.mouseDoubleClick (mouseAt (seven, { 40.0f, 18.0f }, ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (7)));
    EXPECT_TRUE (m.isPlaying() || m.isFileLoaded());
    m.pauseIfPlaying();

    // A double click with Ctrl plays nothing.
    rig.row (8).mouseDoubleClick (mouseAt (rig.row (8), { 40.0f, 18.0f }, ctrl, 2));
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (7)));

    // A left click below the last row clears the selection and keeps the track.
    m.selectTracks (idSet ({ 1, 2 }));
    auto& list = rig.list();
    list.mouseUp (mouseAt (list, { 50.0f, (float) list.getContentHeight() + 4.0f }));
    EXPECT_TRUE (m.getSelectedTracks().empty());
    EXPECT_EQ (m.getCurrentTrackId(), std::optional<juce::Uuid> (idNumber (7)));
    EXPECT_EQ (menuTexts (list.buildListMenu()), juce::StringArray { "Sort Library By" });
}

TEST (SidebarList, TrackAndGroupMenus)
{
    SidebarRig rig;
    auto& m = *rig.model;
    auto& row = dynamic_cast<SidebarRow&> (rig.row (3));
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto removeFrom = juce::String (juce::CharPointer_UTF8 ("Remove from \xe2\x80\x9c" "Bebop Heads\xe2\x80\x9d"));

    // Alone: one track; inside a selection of three: all three.
    EXPECT_EQ (menuTexts (row.buildContextMenu()),
               (juce::StringArray { "", "New Group from Selection", removeFrom, "Edit Info" + ellipsis, "Show in File Manager",
                                    "Delete" + ellipsis }));
    m.selectTracks (idSet ({ 3, 26, 27 }));
    const auto three = row.buildContextMenu();
    EXPECT_EQ (menuTexts (three),
               (juce::StringArray { "", "New Group from Selection (3)", removeFrom, "Edit Info" + ellipsis,
                                    "Show in File Manager", "Delete 3 Tracks" + ellipsis }));
    EXPECT_FALSE (menuTexts (rig.row (26) .buildContextMenu()).joinIntoString ("|").contains ("Remove from"));

    menuAction (three, removeFrom)();
    EXPECT_EQ (membersOf (m.getDocument(), 101), (std::vector<int> { 1, 2, 4, 5, 6, 7, 8 }));

    menuAction (three, "New Group from Selection (3)")();
    ASSERT_TRUE (m.getGroupNamePrompt().has_value());
    EXPECT_EQ (m.getGroupNamePrompt()->name, "Group 4");
    m.keepGroupNamePromptText ("Favourites");
    m.commitGroupNamePrompt();
    rig.settle();
    EXPECT_EQ (rig.rows().back(), "T30");
    EXPECT_EQ (m.getDocument().groups.back().name, "Favourites");
    EXPECT_EQ (m.getDocument().groups.back().trackIDs, idList ({ 3, 26, 27 }));

    // The swatch row colours every track acted on.
    const auto swatch = rig.row (26).buildContextMenu();
    juce::PopupMenu::MenuItemIterator first (swatch);
    ASSERT_TRUE (first.next());
    auto* swatches = dynamic_cast<Menus::SwatchRow*> (first.getItem().customComponent.get());
    ASSERT_NE (swatches, nullptr);
    EXPECT_EQ (swatches->currentLabel, 0) << "several tracks show no current label";
    swatches->onPick (4);
    for (auto n : { 3, 26, 27 })
        EXPECT_EQ (rig.lib.track (n).colorLabel, 4);

    // Group menu: rename, select its tracks, ungroup.
    auto& header = dynamic_cast<GroupHeaderRow&> (rig.row (103));
    EXPECT_EQ (header.getTooltip(), juce::String (juce::CharPointer_UTF8 ("8 tracks \xc2\xb7 double-click to rename")));
    const auto groupMenu = header.buildContextMenu();
    EXPECT_EQ (menuTexts (groupMenu), (juce::StringArray { "", "Rename Group" + ellipsis, "Select Tracks", "Ungroup" }));
    menuAction (groupMenu, "Select Tracks")();
    EXPECT_EQ (m.getSelectedTracks(), idSet ({ 17, 18, 19, 20, 21, 22, 23, 24 }));
    menuAction (groupMenu, "Ungroup")();
    EXPECT_EQ (m.findGroup (idNumber (103)), nullptr);
    EXPECT_NE (m.findTrack (idNumber (17)), nullptr);

    // An action of a menu whose model is gone does nothing.
    auto late = menuAction (rig.row (1).buildContextMenu(), "Delete" + ellipsis);
    rig.sidebar.reset();
    rig.lib.model.reset();
    late();
}

TEST (SidebarList, AGroupHeaderCollapsesAfterAClickAndRenamesOnADoubleClick)
{
    SidebarRig rig;
    auto& m = *rig.model;
    const auto collapsed = [&] { return m.findGroup (idNumber (101))->collapsed; };

    rig.click (rig.row (101));
    EXPECT_FALSE (collapsed()) << "not before 420 ms";
    ASSERT_TRUE (pumpMessagesUntil (collapsed, 3000));
    rig.settle();
    EXPECT_EQ (rig.rows()[1], "G102");

    // A double click renames and does not toggle.
    auto& header = rig.row (102);
    rig.click (header, ModifierKeys::leftButtonModifier, 1);
    rig.click (header, ModifierKeys::leftButtonModifier, 2);
    header.mouseDoubleClick (mouseAt (header, { 40.0f, 12.0f }, ModifierKeys::leftButtonModifier, 2));
    ASSERT_TRUE (m.getGroupNamePrompt().has_value());
    pumpMessagesFor (600);
    EXPECT_FALSE (m.findGroup (idNumber (102))->collapsed);

    // The rename is cancelled: the same header stays, and its next click toggles again.
    m.cancelGroupNamePrompt();
    rig.settle();
    ASSERT_EQ (&rig.row (102), &header);
    rig.click (header);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return m.findGroup (idNumber (102))->collapsed; }, 3000));

    // A header made anew within the delay drops the old one's toggle.
    rig.click (rig.row (103));
    m.setGroupColorLabel (5, idNumber (103));
    rig.settle();
    pumpMessagesFor (600);
    EXPECT_FALSE (m.findGroup (idNumber (103))->collapsed);

    // The model going first drops a pending toggle too.
    rig.click (rig.row (103));
    rig.sidebar.reset();
    rig.lib.model.reset();
    pumpMessagesFor (600);
}

TEST (SidebarList, RowsPaintTheirStates)
{
    ScopedTheme light (false);
    SidebarRig rig;
    auto& m = *rig.model;
    const auto fillOf = [&] (int number)
    {
        auto& r = rig.row (number);
        return renderComponent (r).getPixelAt (r.getWidth() - 4, 2);
    };

    m.selectTrack (idNumber (1), false);
    m.selectTracks (idSet ({ 1, 2 }));
    rig.row (4).mouseEnter (mouseAt (rig.row (4), { 5.0f, 5.0f }));

    EXPECT_EQ (fillOf (1), Palette::active());
    EXPECT_LE (colourDistance (fillOf (2), Palette::surface().overlaidWith (Palette::active().withAlpha ((juce::uint8) 0x73))), 1);
    EXPECT_EQ (fillOf (3), Palette::surface());
    EXPECT_EQ (fillOf (4), Palette::hover());
    EXPECT_EQ (fillOf (101), Palette::windowBackground());

    // The colour label's stripe along the left edge.
    auto& labelled = rig.row (2);
    EXPECT_EQ (renderComponent (labelled).getPixelAt (3, 20), *labelColour (rig.lib.track (2).colorLabel));

    struct Subtitle
    {
        juce::String soloist, instrument;
        std::optional<int> year;
        const char* expected;
    };
    for (const auto& c : std::vector<Subtitle> {
             { "Bird", "Alto Sax", 1947, "Bird \xc2\xb7 Alto Sax \xc2\xb7 1947" },
             { {}, {}, 1999, "1999" },
             { {}, "Piano", {}, "Piano" },
             { {}, {}, {}, "\xe2\x80\x94" },
         })
    {
        auto track = makeTrack (1, "x");
        track.soloist = c.soloist;
        track.instrument = c.instrument;
        track.year = c.year;
        EXPECT_EQ (SidebarRow (&m, &rig.list(), TrackRowFields::of (track), false).subtitle(), juce::String (juce::CharPointer_UTF8 (c.expected)));
    }

    ItemGroup single = makeGroup (120, "Solo", { 1, 999 });
    EXPECT_EQ (GroupHeaderRow (&m, &rig.list(), single, 1).getTooltip(),
               juce::String (juce::CharPointer_UTF8 ("1 track \xc2\xb7 double-click to rename")));
}

// A row keeps its picture for the list's repaints around it: whatever changes its look, told to
// it or not, its next paint is that of a row made anew.
TEST (SidebarList, ARowsKeptPictureFollowsItsLook)
{
    ScopedTheme light (false);
    SidebarRig rig;
    auto& m = *rig.model;

    struct Case
    {
        const char* name;
        int track;
        std::function<void (SidebarRow&)> change;
    };
    const std::vector<Case> cases {
        { "selected", 3, [&m] (SidebarRow&) { m.selectTracks (idSet ({ 3 })); } },
        { "current", 4, [&m] (SidebarRow&) { m.selectTrack (idNumber (4), false); } },
        { "hovered", 5, [] (SidebarRow& r) { r.hovered = true; } },
        { "narrower", 6, [] (SidebarRow& r) { r.setSize (r.getWidth() - 60, r.getHeight()); } },
        { "its file gone", 7, [&] (SidebarRow&)
          {
              ASSERT_TRUE (rig.lib.libraryStore().mediaFileFor (rig.lib.track (7)).deleteFile());
              m.findMissingMedia();
              pumpMessagesUntil ([&m] { return ! m.isCheckingMissingMedia(); }, 10000);
              ASSERT_EQ (m.getMissingMedia().count (idNumber (7)), 1u);
          } },
    };

    for (const auto& c : cases)
    {
        auto& row = dynamic_cast<SidebarRow&> (rig.row (c.track));
        const auto before = renderComponent (row);
        c.change (row);
        const auto after = renderComponent (row);

        SidebarRow fresh (&m, &rig.list(), row.track, row.inGroup);
        fresh.setSize (row.getWidth(), row.getHeight());
        fresh.hovered = row.hovered;
        EXPECT_FALSE (samePixels (before, after)) << c.name;
        EXPECT_TRUE (samePixels (after, renderComponent (fresh))) << c.name;
    }

    // A switch of theme redraws every row, though none is told.
    auto& row = dynamic_cast<SidebarRow&> (rig.row (8));
    const auto lightPicture = renderComponent (row);
    ScopedTheme dark (true);
    SidebarRow fresh (&m, &rig.list(), row.track, row.inGroup);
    fresh.setSize (row.getWidth(), row.getHeight());
    const auto darkPicture = renderComponent (row);
    EXPECT_FALSE (samePixels (lightPicture, darkPicture));
    EXPECT_TRUE (samePixels (darkPicture, renderComponent (fresh)));
}

} // namespace
} // namespace quenwick::test
