// The whole sidebar on a real model without a window: its layout, search, sorting, count and
// placeholder, and a musician's edits through its rows, checked in library.json.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "support/Strings.h"
#include "ui/Palette.h"
#include "views/sidebar/SidebarTestLibrary.h"

namespace quenwick::test
{
namespace
{

using juce::KeyPress;

TEST (Sidebar, LaysOutItsBlocksFromTheTopAndTheBottom)
{
    SidebarRig rig;
    auto& s = *rig.sidebar;

    EXPECT_EQ (s.getSearchField().getBounds(), juce::Rectangle<int> (32, 11, 217, 22));
    EXPECT_FALSE (s.getClearSearchButton().isVisible());
    EXPECT_EQ (s.getDropzone().getBounds(), juce::Rectangle<int> (11, 740 - 1 - 190 + 10, 238, 58));
    ASSERT_NE (s.getRecordRow(), nullptr);
    EXPECT_EQ (s.getRecordRow()->getBounds(), juce::Rectangle<int> (11, 627, 238, 40));
    EXPECT_EQ (s.getLinkFieldSlot(), juce::Rectangle<int> (11, 677, 238, 28));
    EXPECT_EQ (s.getSortButton().getBounds(), juce::Rectangle<int> (11, 715, 16, 16));
    EXPECT_EQ (s.getCountLabel().getBounds(), juce::Rectangle<int> (189, 715, 60, 16));
    EXPECT_EQ (s.getDropzone().getTooltip(), "Add audio files (Ctrl+O)");

    // The list fills the rest; its rows are taller than the view, so it leaves room for the
    // scroll bar.
    const int listHeight = 740 - 1 - 190 - 44 - 1;
    EXPECT_EQ (s.getViewport().getBounds(), juce::Rectangle<int> (1, 44, 258, listHeight));
    EXPECT_EQ (s.getList().getWidth(), 250);
    EXPECT_EQ (s.getList().getHeight(), s.getList().getContentHeight());
    EXPECT_EQ (rig.row (1).getWidth(), 250);

    // A notice takes 33 pixels from the list, and gives them back when it clears.
    rig.model->showNotice ("No playback device to record from.");
    rig.settle();
    EXPECT_EQ (s.getNoticeText(), "No playback device to record from.");
    EXPECT_EQ (s.getViewport().getHeight(), listHeight - 33);
    PlayerModelTestAccess::notice (*rig.model).reset();
    rig.settle();
    EXPECT_EQ (s.getViewport().getHeight(), listHeight);

    // Few rows: the full width, and the list as high as the view.
    rig.sidebar->getSearchField().setText ("blue", true);
    pumpMessagesFor (20);
    rig.settle();
    EXPECT_EQ (s.getList().getWidth(), 258);
    EXPECT_EQ (s.getList().getHeight(), listHeight);
    EXPECT_TRUE (s.getClearSearchButton().isVisible());
    EXPECT_EQ (s.getClearSearchButton().getBounds(), juce::Rectangle<int> (235, 11, 14, 22));
    EXPECT_EQ (s.getSearchField().getWidth(), 217 - 14);

    // Without the record row the block is 140 high; a sidebar too small for it cuts heights.
    Sidebar plain (*rig.model, false);
    plain.setSize (260, 740);
    EXPECT_EQ (plain.bottomBlockHeight(), 140);
    EXPECT_EQ (plain.getRecordRow(), nullptr);
    EXPECT_EQ (plain.getLinkFieldSlot(), juce::Rectangle<int> (11, 740 - 1 - 140 + 10 + 58 + 10, 238, 28));
    plain.setSize (8, 60);
    EXPECT_GE (plain.getViewport().getHeight(), 0);
    EXPECT_GE (plain.getDropzone().getWidth(), 0);
    EXPECT_TRUE (renderComponent (plain).isValid());

    // A component put into the link field's slot takes its place, and leaves with nullptr.
    juce::Component field;
    bool refreshed = false, themed = false;
    s.setLinkField (&field, [&] { refreshed = true; }, [&] { themed = true; });
    EXPECT_EQ (field.getParentComponent(), &s);
    EXPECT_EQ (field.getBounds(), s.getLinkFieldSlot());
    s.refresh();
    s.applyTheme();
    EXPECT_TRUE (refreshed && themed);
    s.setSize (300, 600);
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (11, 600 - 1 - 190 + 10 + 58 + 10 + 40 + 10, 278, 28));
    s.setLinkField (nullptr);
    EXPECT_EQ (field.getParentComponent(), nullptr);
}

TEST (Sidebar, SearchFieldKeysAndTheClearButton)
{
    SidebarRig rig;
    auto& s = *rig.sidebar;
    auto& field = s.getSearchField();
    auto& m = *rig.model;

    field.insertTextAtCaret ("bl");
    pumpMessagesFor (20);
    EXPECT_EQ (m.getSidebarSearchText(), "bl");
    field.insertTextAtCaret ("ue");
    pumpMessagesFor (20);
    EXPECT_EQ (m.getSidebarSearchText(), "blue") << "every keystroke reaches the model";
    rig.settle();
    EXPECT_EQ (rig.rows(), (std::vector<juce::String> { "T17", "T22", "T24" }));

    // Return keeps the text.
    EXPECT_TRUE (field.keyPressed (KeyPress (KeyPress::returnKey)));
    pumpMessagesFor (20);
    EXPECT_EQ (m.getSidebarSearchText(), "blue");

    // Escape empties it, and the model with it.
    EXPECT_TRUE (field.keyPressed (KeyPress (KeyPress::escapeKey)));
    pumpMessagesFor (20);
    EXPECT_EQ (field.getText(), "");
    EXPECT_EQ (m.getSidebarSearchText(), "");
    rig.settle();
    EXPECT_FALSE (s.getClearSearchButton().isVisible());
    EXPECT_EQ (rig.rows().size(), 33u);

    // The clear button.
    field.setText ("naima", true);
    pumpMessagesFor (20);
    rig.settle();
    EXPECT_TRUE (s.getClearSearchButton().isVisible());
    s.getClearSearchButton().onClick();
    pumpMessagesFor (20);
    EXPECT_EQ (m.getSidebarSearchText(), "");

    // The model's text reaches the field without echoing back.
    m.setSidebarSearchText ("Monk");
    rig.settle();
    EXPECT_EQ (field.getText(), "Monk");
    EXPECT_EQ (rig.rows(), (std::vector<juce::String> { "T24" }));
}

TEST (Sidebar, CountsTheWholeLibraryAndSaysWhenNothingShows)
{
    struct Case
    {
        int tracks;
        juce::String search;
        const char* count;
        const char* placeholder;
    };

    const std::vector<Case> cases {
        { 0, {}, "0 files", "Drop audio here\nor press Ctrl+O" },
        { 1, {}, "1 file", "" },
        { 2, {}, "2 files", "" },
        { 2, "zzz", "2 files", "Nothing matches\n\xe2\x80\x9czzz\xe2\x80\x9d" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        TestLibrary lib;
        for (int i = 1; i <= c.tracks; ++i)
            lib.add (makeTrack (i, "Track " + juce::String (i)));
        auto& model = lib.open();
        model.setSidebarSearchText (c.search);
        Sidebar sidebar (model, true);
        sidebar.setSize (260, 740);
        EXPECT_EQ (sidebar.getCountLabel().text, c.count);
        EXPECT_EQ (sidebar.getCountLabel().justification, juce::Justification::centredRight);

        // The placeholder is drawn in the middle of the list, where no row reaches.
        const auto image = renderComponent (sidebar);
        int inked = 0;
        for (int y = 44 + 200; y < 44 + 300; ++y)
            for (int x = 60; x < 200; ++x)
                inked += colourDistance (image.getPixelAt (x, y), Palette::windowBackground()) > 40 ? 1 : 0;
        EXPECT_EQ (sidebar.getList().getPlaceholder(), utf8 (c.placeholder));
        EXPECT_EQ (inked > 0, juce::String (c.placeholder).isNotEmpty());
    }
}

// A library that cannot be saved: the list tells what happened and what to do where an empty
// library would say "Drop audio here", and the add-files zone no longer invites a drop.
TEST (Sidebar, AnUnsavableLibraryIsToldInTheListAndTheZoneRefusesFiles)
{
    TempFolder folder;
    ASSERT_TRUE (folder.child ("library.json").replaceWithText ("{\"tracks\": ["));
    PlayerModel model (openStore (folder.path()));
    ASSERT_TRUE (model.getUnsavableLibraryText().isNotEmpty());

    Sidebar sidebar (model, true);
    sidebar.setSize (260, 740);
    EXPECT_EQ (sidebar.getList().getProblem(), model.getUnsavableLibraryText());
    EXPECT_EQ (sidebar.getList().getPlaceholder(), "");
    EXPECT_TRUE (sidebar.getDropzone().refused);
    EXPECT_NE (sidebar.getDropzone().getTooltip(), "Add audio files (Ctrl+O)");

    // Written from the top of the list, where an empty library's list is blank.
    const auto image = renderComponent (sidebar);
    int inked = 0;
    for (int y = 44 + 10; y < 44 + 150; ++y)
        for (int x = 10; x < 250; ++x)
            inked += colourDistance (image.getPixelAt (x, y), Palette::windowBackground()) > 40 ? 1 : 0;
    EXPECT_GT (inked, 500);
}

// Checks the library's order against a rule over neighbouring tracks.
void expectOrdered (const LibraryDocument& document, const std::function<bool (const Track&, const Track&)>& inOrder)
{
    for (size_t i = 1; i < document.tracks.size(); ++i)
        EXPECT_TRUE (inOrder (document.tracks[i - 1], document.tracks[i]))
            << document.tracks[i - 1].title << " before " << document.tracks[i].title;
}

int compareText (const juce::String& a, const juce::String& b)
{
    return a.toUpperCase().compare (b.toUpperCase());
}

TEST (Sidebar, SortsTheLibraryByEachKey)
{
    SidebarRig rig;
    auto& s = *rig.sidebar;
    const auto groupsBefore = rig.lib.document().groups;

    EXPECT_EQ (s.getSortButton().getTooltip(), utf8 ("Sort the library \xe2\x80\x94 rewrites the order, which you can then drag"));
    EXPECT_EQ (menuTexts (s.buildSortMenu()), (juce::StringArray { "Title", "Soloist", "Instrument", "Duration" }));

    const auto byTitle = [] (const Track& a, const Track& b) { return compareText (a.title, b.title) <= 0; };
    const auto byField = [] (juce::String Track::*field)
    {
        return [field] (const Track& a, const Track& b)
        {
            if ((a.*field).isEmpty() != (b.*field).isEmpty())
                return (b.*field).isEmpty();
            const auto c = compareText (a.*field, b.*field);
            return c < 0 || (c == 0 && compareText (a.title, b.title) <= 0);
        };
    };

    const std::vector<std::pair<const char*, std::function<bool (const Track&, const Track&)>>> keys {
        { "Title", byTitle },
        { "Soloist", byField (&Track::soloist) },
        { "Instrument", byField (&Track::instrument) },
        { "Duration", [] (const Track& a, const Track& b)
          { return a.duration < b.duration || (a.duration == b.duration && compareText (a.title, b.title) <= 0); } },
    };

    for (const auto& [key, inOrder] : keys)
    {
        SCOPED_TRACE (key);
        // The footer's button and the list's own menu sort alike.
        menuAction (std::string (key) == "Soloist" ? rig.list().buildListMenu() : s.buildSortMenu(), key)();
        const auto saved = rig.lib.savedDocument();
        ASSERT_TRUE (saved.has_value());
        expectOrdered (*saved, inOrder);
        EXPECT_EQ (saved->groups, groupsBefore) << "grouped tracks stay in their groups";

        // Inside a group the rows follow the new order.
        rig.settle();
        std::vector<juce::Uuid> bebopRows;
        for (const auto& row : rig.list().getRowModels())
            if (row.groupId == std::optional<juce::Uuid> (idNumber (101)))
                bebopRows.push_back (row.track.id);
        std::vector<juce::Uuid> bebopInLibrary;
        for (const auto& t : saved->tracks)
            if (std::find (groupsBefore[0].trackIDs.begin(), groupsBefore[0].trackIDs.end(), t.id) != groupsBefore[0].trackIDs.end())
                bebopInLibrary.push_back (t.id);
        EXPECT_EQ (bebopRows, bebopInLibrary);
    }
}

// A musician's session through the mouse: every change lands in library.json.
TEST (Sidebar, EditsThroughTheRowsReachLibraryJson)
{
    SidebarRig rig;
    auto& m = *rig.model;
    const auto saved = [&] { return *rig.lib.savedDocument(); };

    // Search, and drag a found track into a group from the flat list: it joins the group of
    // the track it is dropped under.
    rig.sidebar->getSearchField().setText ("so", true);
    pumpMessagesFor (20);
    rig.settle();
    const auto found = rig.rows();
    ASSERT_GE (found.size(), 3u);
    EXPECT_EQ (found[0], "T2") << "Confirmation: Sonny Rollins";
    rig.dragRow (30, rig.bottomOf (2));
    EXPECT_EQ (membersOf (saved(), 101), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 30 }));
    rig.sidebar->getSearchField().setText ({}, true);
    pumpMessagesFor (20);
    rig.settle();

    // Out again: under the last ungrouped track.
    rig.dragRow (30, rig.bottomOf (29) - 36.0f);
    EXPECT_EQ (membersOf (saved(), 101), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ (trackOrder (saved()).back(), 30);

    // A group to the top.
    rig.dragRow (103, 2.0f);
    EXPECT_EQ (saved().groups.front().id, idNumber (103));
    rig.settle();
    EXPECT_EQ (rig.rows().front(), "G103");

    // Collapsing with a click.
    rig.click (rig.row (102));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return m.findGroup (idNumber (102))->collapsed; }, 3000));
    EXPECT_TRUE (saved().groups[2].collapsed);
    rig.settle();
    const auto rows = rig.rows();
    EXPECT_EQ (std::count (rows.begin(), rows.end(), "T9/102"), 0);
    EXPECT_NE (std::count (rows.begin(), rows.end(), "G102"), 0);

    // Renaming through the group's menu (the prompt overlay would write the name and commit).
    menuAction (rig.row (101).buildContextMenu(), utf8 ("Rename Group\xe2\x80\xa6"))();
    ASSERT_TRUE (m.getGroupNamePrompt().has_value());
    EXPECT_EQ (m.getGroupNamePrompt()->name, "Bebop Heads");
    m.keepGroupNamePromptText ("  Bird Heads ");
    m.commitGroupNamePrompt();
    EXPECT_EQ (m.findGroup (idNumber (101))->name, "Bird Heads");
    EXPECT_EQ (saved().groups[1].name, "Bird Heads");
    rig.settle();
    EXPECT_EQ (dynamic_cast<GroupHeaderRow&> (rig.row (101)).group.name, "Bird Heads");

    // Deleting two selected tracks through the menu, then undoing it.
    m.selectTracks (idSet ({ 4, 5 }));
    menuAction (rig.row (5).buildContextMenu(), utf8 ("Delete 2 Tracks\xe2\x80\xa6"))();
    ASSERT_TRUE (m.getDeleteTracksPrompt().has_value());
    m.commitTrackDelete();
    EXPECT_EQ (saved().tracks.size(), 28u);
    EXPECT_EQ (membersOf (saved(), 101), (std::vector<int> { 1, 2, 3, 6, 7, 8 }));
    rig.settle();
    EXPECT_EQ (rig.sidebar->getCountLabel().text, "28 files");
    m.undo();
    EXPECT_EQ (saved().tracks.size(), 30u);
    EXPECT_EQ (membersOf (saved(), 101), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    rig.settle();
    EXPECT_EQ (rig.sidebar->getCountLabel().text, "30 files");
    EXPECT_NO_THROW (rig.row (4));
}

} // namespace
} // namespace quenwick::test
