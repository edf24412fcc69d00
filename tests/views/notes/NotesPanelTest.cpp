// The notes panel with its rows, driven with mouse and key events over a real model; what
// library.json holds after each edit.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "ui/Fonts.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "views/notes/NoteGroupHeaderRow.h"
#include "views/notes/NoteRow.h"
#include "views/notes/NotesPanel.h"
#include "views/notes/NotesViewsDriving.h"
#include "views/sheets/ConfirmPrompt.h"
#include "views/sheets/NamePrompt.h"
#include "views/sheets/PromptOverlay.h"

namespace quenwick::test
{
namespace
{

using juce::KeyPress;
using juce::ModifierKeys;

const ModifierKeys leftButton (ModifierKeys::leftButtonModifier);
const ModifierKeys rightButton (ModifierKeys::rightButtonModifier);

// "G<name>" for a group header, "N<name>" for a note, "/g" when it is listed under a group.
std::vector<juce::String> notesPanelRows (const NotesPanel& panel)
{
    // Reads the row components rather than the model, so the result is what the panel lists, in
    // its order, including which headers a search or a collapsed group leaves.
    std::vector<juce::String> rows;
    for (const auto& c : panel.rowComponents)
    {
        if (auto* note = dynamic_cast<NoteRow*> (c.get()))
            rows.push_back ("N" + note->lick.name + (note->inGroup ? "/g" : ""));
        else if (auto* header = dynamic_cast<NoteGroupHeaderRow*> (c.get()))
            rows.push_back ("G" + header->group.name);
    }
    return rows;
}

// Lists the top level only: a submenu such as "Add to Group" is one line and its entries do not
// appear. An item with a custom component is written as "[swatches]" whatever its text.
std::vector<juce::String> menuLines (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.push_back (item.isSeparator ? juce::String ("--")
                         : item.customComponent != nullptr ? juce::String ("[swatches]")
                         : item.text + (item.isEnabled ? "" : " (off)"));
    }
    return texts;
}

// Goes into submenus too, so "Solos" is found under "Add to Group", and the first item with the
// text wins. The reference points into the menu, which must stay alive while it is used; a
// temporary lasts until the end of its statement.
const juce::PopupMenu::Item& menuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem();
    // There is no item to return a reference to, so it throws, and GoogleTest reports the
    // exception as a failure of the running test.
    throw std::runtime_error (("no menu item " + text).toStdString());
}

// The row belongs to the menu, so the menu has to outlive the reference. Tests call its onPick
// directly instead of showing the menu and clicking a swatch.
Menus::SwatchRow& swatchRowOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* row = dynamic_cast<Menus::SwatchRow*> (it.getItem().customComponent.get()))
            return *row;
    throw std::runtime_error ("no swatch row");
}

// A panel and a prompt overlay on one model, with no window or main component around them. After
// changing the model a test calls deliverChanges, or refresh on the part it looks at.
class NotesColumn : public ::testing::Test
{
protected:
    // Track 1 "Blue in Green" (12 s of audio): Intro (riff), Head A (head, swing) and Head B
    // (head) in the group Heads, Solo (solo), Outro. Track 2 holds one note tagged riff, track 3
    // none. Track 1 is current.
    PlayerModel& open()
    {
        // The saved order is by start time, so licks[0] is Intro and licks[3] is Solo in the tests
        // below. The panel lists grouped notes before loose ones, which puts Head A and Head B
        // above Intro.
        auto first = makeTrack (1, "Blue in Green",
                                { makeNote (11, "Intro", 0.5, 1.5, { "riff" }), makeNote (12, "Head A", 2.0, 4.0, { "head", "swing" }),
                                  makeNote (13, "Head B", 4.0, 6.0, { "head" }), makeNote (14, "Solo", 6.0, 9.0, { "solo" }),
                                  makeNote (15, "Outro", 9.0, 10.0) },
                                12.0);
        first.noteGroups = { makeGroup (21, "Heads", { 12, 13 }) };
        lib.add (first, true); // a loaded file keeps the note a click loops (playing needs a device)

        lib.add (makeTrack (2, "Other", { makeNote (31, "Lick", 0.0, 1.0, { "riff" }) }));
        lib.add (makeTrack (3, "Empty"));

        auto& model = lib.open (1);
        // Built once track 1 is current, and given a size, so the rows are there and laid out
        // without a first refresh. Several tests read them straight after open.
        panel = std::make_unique<NotesPanel> (model);
        panel->setSize (220, 640);
        overlay = std::make_unique<PromptOverlay> (model);
        overlay->setSize (1180, 760);
        return model;
    }

    // What the main component does on every change message.
    void deliverChanges()
    {
        // Messages sent by the model are run first, then both views read the settled state. The
        // refresh may replace the row components, so references from row or header taken earlier
        // can be dangling afterwards.
        pumpMessagesFor (30);
        panel->refresh();
        overlay->refresh();
    }

    // Searches afresh on each call because refreshes replace rows. A note that is filtered out or
    // in a collapsed group has no row, and asking for it throws, which fails the test.
    NoteRow& row (const juce::String& name)
    {
        for (auto& c : panel->rowComponents)
            if (auto* note = dynamic_cast<NoteRow*> (c.get()); note != nullptr && note->lick.name == name)
                return *note;
        throw std::runtime_error (("no row " + name).toStdString());
    }

    // A search with text in it lists notes without their headers, so this throws then even if the
    // group exists.
    NoteGroupHeaderRow& header (const juce::String& name)
    {
        for (auto& c : panel->rowComponents)
            if (auto* h = dynamic_cast<NoteGroupHeaderRow*> (c.get()); h != nullptr && h->group.name == name)
                return *h;
        throw std::runtime_error (("no header " + name).toStdString());
    }

    // The qualification is needed: inside the class the plain name finds this member, which takes
    // one argument, and hides the free function.
    Track savedTrack (int id) const { return test::savedTrack (lib, id); }

    ScopedTheme theme { false };
    TestLibrary lib;
    // Declared after lib, so that the panel and the overlay are destroyed before the library that
    // supplied their model.
    std::unique_ptr<NotesPanel> panel;
    std::unique_ptr<PromptOverlay> overlay;
};

TEST_F (NotesColumn, RowsCountAndEmptyTextForASearch)
{
    auto& model = open();
    const auto nothingMatches = [] (const char* q) { return juce::String::fromUTF8 ("Nothing matches\n\xe2\x80\x9c") + q + juce::String::fromUTF8 ("\xe2\x80\x9d"); };

    struct Case
    {
        const char* search;
        std::vector<juce::String> rows;
        const char* count;
        juce::String empty;
        // Also decides the expected width of the field, which gives up 14 pixels to the button:
        // 163 instead of 177.
        bool clearButton;
    };
    // Blanks around the query are dropped and case is ignored, so " SOLO " finds Solo, while the
    // blank inside "z z" stays. A query of blanks lists everything with its headers, yet still
    // shows the clear button because the field is not empty. "#ri" reaches Intro through its tag
    // riff, and "swing" finds Head A by a tag without the sign. Matching rows lose their group
    // mark, and the count becomes matches out of all notes.
    const std::vector<Case> cases {
        { "", { "GHeads", "NHead A/g", "NHead B/g", "NIntro", "NSolo", "NOutro" }, "5", {}, false },
        { "   ", { "GHeads", "NHead A/g", "NHead B/g", "NIntro", "NSolo", "NOutro" }, "5", {}, true },
        { "head", { "NHead A", "NHead B" }, "2 / 5", {}, true },
        { " SOLO ", { "NSolo" }, "1 / 5", {}, true },
        { "#ri", { "NIntro" }, "1 / 5", {}, true },
        { "swing", { "NHead A" }, "1 / 5", {}, true },
        { "zzz", {}, "0 / 5", nothingMatches ("zzz"), true },
        { "  z z ", {}, "0 / 5", nothingMatches ("z z"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.search);
        model.setNotesSearchText (c.search);
        panel->refresh();
        EXPECT_EQ (notesPanelRows (*panel), c.rows);
        EXPECT_EQ (panel->countText(), c.count);
        EXPECT_EQ (panel->emptyText(), c.empty);
        EXPECT_EQ (panel->clearSearchButton.isVisible(), c.clearButton);
        // The field keeps the text as typed, with its blanks. Only the matching and the empty text
        // use the trimmed form.
        EXPECT_EQ (panel->searchField.getText(), c.search);
        EXPECT_EQ (panel->searchField.getWidth(), c.clearButton ? 220 - 57 : 220 - 43);
    }

    // Five notes on track 1 and one on track 2; track 3 has none and is not counted. The last
    // search of the table is still set, so the totals ignore it.
    EXPECT_EQ (panel->libraryTotalsText(), "6 notes across 2 tracks");
}

TEST_F (NotesColumn, EmptyTextsAndTotals)
{
    auto& model = open();
    model.unloadCurrentTrack();
    panel->refresh();
    EXPECT_TRUE (panel->rowComponents.empty());
    EXPECT_EQ (panel->countText(), "0");
    EXPECT_EQ (panel->emptyText(), juce::String::fromUTF8 ("Select a passage on the\nwaveform, right-click \xe2\x86\x92\nAdd Note"));
    EXPECT_EQ (panel->libraryTotalsText(), "6 notes across 2 tracks") << "the whole library still counts";

    lib.libraryStore().updateDocument ([] (LibraryDocument& d)
    {
        // Index 0 is track 1 and index 1 is track 2, in the order open added them. Track 2 already
        // has just one note, so one note on one track remains.
        d.tracks.edit (0).licks.clear();
        d.tracks.edit (1).licks.resize (1);
    });
    // Read without a refresh in between, so the text has to come from the library as it stands
    // now. One takes the singular for both words, and zero below takes the plural.
    EXPECT_EQ (panel->libraryTotalsText(), "1 note across 1 track");
    lib.libraryStore().updateDocument ([] (LibraryDocument& d) { d.tracks.clear(); });
    EXPECT_EQ (panel->libraryTotalsText(), "0 notes across 0 tracks");
}

TEST_F (NotesColumn, LayoutOfTheBandsAndTheList)
{
    open();
    // 32 plus 177 ends at 209, which leaves 11 pixels to the right edge, the same margin the
    // viewer button has.
    EXPECT_EQ (panel->searchField.getBounds(), juce::Rectangle<int> (32, 40, 220 - 43, 22));
    EXPECT_EQ (panel->viewerButton.getBounds(), juce::Rectangle<int> (11, 640 - 75, 198, 40));
    // The list starts at 71 and is 484 high, so it ends at 555, ten pixels above the viewer button
    // at 565.
    EXPECT_EQ (panel->viewport.getBounds(), juce::Rectangle<int> (1, 71, 218, 640 - 156));
    // One header of 22 and five notes of 38 make 212, well under the 484 of the viewport.
    EXPECT_EQ (panel->list.contentHeight, 22 + 5 * 38);
    EXPECT_EQ (panel->list.getWidth(), 218) << "no scroll bar needed";
    // Index 0 is the header of Heads, so index 1 is Head A, directly under it.
    EXPECT_EQ (panel->rowComponents[1]->getBounds(), juce::Rectangle<int> (0, 22, 218, 38));

    panel->setSize (220, 300);
    // The viewport is now 300 - 156 = 144 high, less than the 212 of content, and the scroll bar
    // takes 8 of the 218 pixels.
    EXPECT_EQ (panel->list.getWidth(), 210) << "room for the scroll bar";
    EXPECT_EQ (panel->rowComponents[1]->getWidth(), 210);

    // Squeezed: nothing negative, the list's top moves up to its bottom.
    panel->setSize (30, 100);
    // Plain subtraction would give a height of 100 - 156 = -56 here, and 30 - 43 = -13 for the
    // search field's width.
    EXPECT_GE (panel->viewport.getHeight(), 0);
    EXPECT_GE (panel->searchField.getWidth(), 0);
    EXPECT_TRUE (renderComponent (*panel).isValid());
}

TEST_F (NotesColumn, SearchFieldKeys)
{
    auto& model = open();
    auto& field = panel->searchField;

    field.insertTextAtCaret ("hea");
    deliverChanges();
    EXPECT_EQ (model.getNotesSearchText(), "hea");
    EXPECT_EQ (notesPanelRows (*panel), (std::vector<juce::String> { "NHead A", "NHead B" }));

    // True means the field used the key itself, so it does not travel on to a parent component.
    EXPECT_TRUE (field.keyPressed (KeyPress (KeyPress::returnKey)));
    deliverChanges();
    EXPECT_EQ (model.getNotesSearchText(), "hea") << "Return keeps the text";

    EXPECT_TRUE (field.keyPressed (KeyPress (KeyPress::escapeKey)));
    deliverChanges();
    EXPECT_EQ (field.getText(), "");
    EXPECT_EQ (model.getNotesSearchText(), "");
    // One header and five notes: the full list is back.
    EXPECT_EQ (notesPanelRows (*panel).size(), 6u);

    field.insertTextAtCaret ("solo");
    deliverChanges();
    EXPECT_TRUE (panel->clearSearchButton.isVisible());
    click (panel->clearSearchButton);
    // Checked before any message is delivered: the click empties the model's text at once. The
    // button's visibility is checked after the refresh, which is what sets it.
    EXPECT_EQ (model.getNotesSearchText(), "");
    deliverChanges();
    EXPECT_FALSE (panel->clearSearchButton.isVisible());

    // The model's text reaches the field when the user is not typing there.
    model.setNotesSearchText ("outro");
    deliverChanges();
    EXPECT_EQ (field.getText(), "outro");
}

TEST_F (NotesColumn, ClickingNotesLoopsAndSelectsThem)
{
    auto& model = open();
    // A plain click does three things at once: it makes the note active, puts the loop on its
    // range and selects it. It also becomes the point from which Shift extends.
    click (row ("Solo"));
    EXPECT_EQ (model.getActiveLickId(), idNumber (14));
    EXPECT_EQ (model.currentLoop().a, 6.0);
    EXPECT_EQ (model.currentLoop().b, 9.0);
    EXPECT_TRUE (model.currentLoop().enabled);
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 14 }));
    EXPECT_EQ (savedTrack (1).loopA, 6.0) << "the loop goes into library.json";

    deliverChanges();
    EXPECT_TRUE (row ("Solo").isActive());
    EXPECT_FALSE (row ("Intro").isActive());

    // Shift extends over the listed order; Ctrl toggles without looping.
    click (row ("Head A"), leftButton.withFlags (ModifierKeys::shiftModifier));
    // The listed order is Head A, Head B, Intro, Solo, Outro. From Solo up to Head A that takes in
    // Intro, which by time would lie before Head A and outside the range.
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 12, 13, 11, 14 }));
    click (row ("Intro"), leftButton.withFlags (ModifierKeys::ctrlModifier));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 12, 13, 14 }));
    click (row ("Outro"), leftButton.withFlags (ModifierKeys::ctrlModifier));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 12, 13, 14, 15 }));
    // A Ctrl click moves the anchor as well, so a following Shift click would extend from Outro
    // and no longer from Solo.
    EXPECT_EQ (model.getLickAnchor(), idNumber (15));
    EXPECT_EQ (model.getActiveLickId(), idNumber (14)) << "nothing looped";

    // A plain click inside a larger selection selects that note alone.
    click (row ("Head B"));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 }));
    EXPECT_EQ (model.getActiveLickId(), idNumber (13));

    // The release of a right click (whose press opens the menu) and a drag neither select nor loop.
    auto& intro = row ("Intro");
    intro.mouseUp (mouseAt (intro, { 5.0f, 5.0f }, rightButton));
    intro.mouseDown (mouseAt (intro, { 5.0f, 5.0f }));
    // Built by hand because the last argument marks the event as dragged. The pointer went from x
    // 5 to x 60, still inside the row, so it is the drag and not the place of release that counts.
    juce::MouseEvent dragged (juce::Desktop::getInstance().getMainMouseSource(), { 60.0f, 5.0f }, leftButton, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, &intro, &intro, juce::Time::getCurrentTime(), { 5.0f, 5.0f },
                              juce::Time::getCurrentTime(), 1, true);
    intro.mouseUp (dragged);
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 }));

    // Clicks on the list below the last row clear the selection, but not a right click.
    deliverChanges();
    auto& list = panel->list;
    // The content is 212 high, so this is y 217, five pixels under the last row. The point at y 30
    // used below falls on Head A, which covers 22 to 60.
    const juce::Point<float> below (20.0f, (float) list.contentHeight + 5.0f);
    list.mouseUp (mouseAt (list, below, rightButton));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 }));
    list.mouseUp (mouseAt (list, { 20.0f, 30.0f }));
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 })) << "a click on a row's place is not below the rows";
    list.mouseUp (mouseAt (list, below));
    EXPECT_TRUE (model.getSelectedLicks().empty());
    // Clearing the selection leaves the looped note active; the two are separate states.
    EXPECT_EQ (model.getActiveLickId(), idNumber (13));
}

TEST_F (NotesColumn, ARefreshThatChangesNothingKeepsTheRows)
{
    auto& model = open();
    // Kept only to compare addresses. After the rebuild at the end the row it points to may be
    // gone, so it must not be dereferenced.
    const auto* first = panel->rowComponents[1].get();
    row ("Intro").mouseEnter (mouseAt (row ("Intro"), { 5.0f, 5.0f }));

    // Moving the playhead sends changes often during playback. Rebuilding for them would lose the
    // hover state and replace a row in the middle of a click.
    model.seek (3.0);
    model.sendChangeMessage();
    deliverChanges();
    EXPECT_EQ (panel->rowComponents[1].get(), first);
    EXPECT_TRUE (row ("Intro").hovered);

    // Sets the id without touching the loop or the selection, so the rebuild can be put down to
    // the active note alone.
    PlayerModelTestAccess::activeLickId (model) = idNumber (11);
    deliverChanges();
    EXPECT_NE (panel->rowComponents[1].get(), first) << "a new active note rebuilds";
}

TEST_F (NotesColumn, TheDeleteIconShowsWhileThePointerIsOverTheRowOrTheIcon)
{
    open();
    auto& intro = row ("Intro");
    EXPECT_FALSE (intro.deleteButton.isVisible());
    intro.mouseEnter (mouseAt (intro, { 5.0f, 5.0f }));
    EXPECT_TRUE (intro.deleteButton.isVisible());
    // The icon covers x 199 to 213 and y 12 to 26, centred in the row's height of 38.
    EXPECT_EQ (intro.deleteButton.getBounds(), juce::Rectangle<int> (218 - 19, 12, 14, 14));

    // As the framework tells it: the icon's events reach the row, which listens to them.
    const auto toIcon = [&] (auto handler, juce::Point<float> p)
    {
        // The point is in the icon's coordinates, and the row receives this same event, so the row
        // has to convert it. The handlers are virtual, so calling through a pointer to the
        // Component method still runs the overrides.
        const auto e = mouseAt (intro.deleteButton, p);
        (intro.deleteButton.*handler) (e);
        (intro.*handler) (e);
    };

    // Onto the icon: the row is left for the icon, still under the pointer.
    intro.mouseExit (mouseAt (intro, { 205.0f, 19.0f }));
    // The row was left at 205, 19, a point within the icon's bounds. Dropping the hover state
    // there would hide the icon just as the pointer reaches it.
    toIcon (&juce::Component::mouseEnter, { 7.0f, 7.0f });
    EXPECT_TRUE (intro.deleteButton.isVisible());
    EXPECT_TRUE (intro.hovered);

    // Off the icon and out of the row.
    toIcon (&juce::Component::mouseExit, { 7.0f, 40.0f });
    // 40 down from the icon's top is 52 in the row, past its height of 38, so this exit leaves the
    // row as well.
    EXPECT_FALSE (intro.deleteButton.isVisible());
    EXPECT_FALSE (intro.hovered);
}

// A menu or sheet opening over the row makes the framework tell the row it was left, at the
// point where the pointer still is; the pointer is then elsewhere when the sheet closes.
TEST_F (NotesColumn, ARowLeftForAMenuDropsItsDeleteIcon)
{
    open();
    auto& intro = row ("Intro");
    intro.mouseEnter (mouseAt (intro, { 5.0f, 5.0f }));
    ASSERT_TRUE (intro.deleteButton.isVisible());

    // The point 5, 5 is still inside the row but not over the icon. A test against the row's
    // bounds would keep the icon showing under the menu or sheet.
    intro.mouseExit (mouseAt (intro, { 5.0f, 5.0f }));
    EXPECT_FALSE (intro.hovered);
    EXPECT_FALSE (intro.deleteButton.isVisible());
}

TEST_F (NotesColumn, DeletingANoteAndUndoingIt)
{
    auto& model = open();
    auto& outro = row ("Outro");
    outro.mouseEnter (mouseAt (outro, { 5.0f, 5.0f }));
    EXPECT_EQ (outro.deleteButton.getTooltip(), "Delete this note");
    click (outro.deleteButton);
    // The click only puts up the prompt; the note stays until the sheet is confirmed.
    ASSERT_TRUE (model.getNoteDeletePrompt().has_value());

    deliverChanges();
    auto* confirm = dynamic_cast<ConfirmPrompt*> (overlay->getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->title, "Delete this note?");
    EXPECT_EQ (confirm->saveButton.text, "Delete");
    EXPECT_EQ (confirm->body, juce::String::fromUTF8 ("\xe2\x80\x9cOutro\xe2\x80\x9d will be removed from this track.\n\n"
                                                      "The audio is untouched, and Ctrl+Z brings the note back."));

    EXPECT_TRUE (confirm->keyPressed (KeyPress (KeyPress::returnKey)));
    // The deletion is on disk as soon as Return is handled, before messages run. Only the views
    // wait for the refresh.
    EXPECT_EQ (savedTrack (1).licks.size(), 4u);
    deliverChanges();
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (notesPanelRows (*panel).back(), "NSolo");

    model.undo();
    ASSERT_EQ (savedTrack (1).licks.size(), 5u);
    // The note comes back at its old place at the end of the list, not merely somewhere in the
    // track.
    EXPECT_EQ (savedTrack (1).licks.back().name, "Outro");
    deliverChanges();
    EXPECT_EQ (notesPanelRows (*panel).back(), "NOutro");
}

TEST_F (NotesColumn, GroupingNotesFromTheMenuAndTheGroupHeader)
{
    auto& model = open();
    // Selects Intro alone and loops 0.5 to 1.5. The Ctrl click then adds Solo without moving the
    // loop, so the loop differs from Solo's range.
    click (row ("Intro"));
    click (row ("Solo"), leftButton.withFlags (ModifierKeys::ctrlModifier));

    // The loop is Intro's: it can go into Solo.
    auto menu = row ("Solo").buildContextMenu();
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    EXPECT_EQ (menuLines (menu), (std::vector<juce::String> {
                                     "[swatches]", "--", "New Group from Selection (2)", "Add to Group", "--", "Loop",
                                     "Update Note to This Loop", "Edit Note" + ellipsis, "Edit Track Info" + ellipsis,
                                     "Save as New Track" + ellipsis, "--", "Delete" }));

    // On its own range, or without the track's file, those two are off.
    placeLoop (model, 6.0, 9.0);
    // The file is removed after the first menu was built. That menu is kept and used below, while
    // the second one is built from the new state.
    ASSERT_TRUE (mediaFileOf (model, lib.track (1)).deleteFile());
    const auto off = menuLines (row ("Solo").buildContextMenu());
    EXPECT_EQ (off[6], "Update Note to This Loop (off)");
    EXPECT_EQ (off[9], "Save as New Track" + ellipsis + " (off)");

    // A colour picked in the menu recolours the whole selection.
    swatchRowOf (menu).onPick (5);
    // Indexes follow the saved order: 0 is Intro, 3 is Solo, and 4 is Outro, which was not
    // selected and keeps label 0.
    EXPECT_EQ (savedTrack (1).licks[0].colorLabel, 5);
    EXPECT_EQ (savedTrack (1).licks[3].colorLabel, 5);
    EXPECT_EQ (savedTrack (1).licks[4].colorLabel, 0);

    menuItem (menu, "New Group from Selection (2)").action();
    deliverChanges();
    auto* name = dynamic_cast<NamePrompt*> (overlay->getSheet());
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->title, "New Note Group");
    // Selecting the text first makes the insertion replace whatever name the prompt offers.
    name->nameField.editor.selectAll();
    name->nameField.editor.insertTextAtCaret ("Solos");
    EXPECT_TRUE (name->nameField.editor.keyPressed (KeyPress (KeyPress::returnKey)));
    deliverChanges();

    ASSERT_EQ (savedTrack (1).noteGroups.size(), 2u);
    EXPECT_EQ (savedTrack (1).noteGroups[1].name, "Solos");
    EXPECT_EQ (savedTrack (1).noteGroups[1].trackIDs, idList ({ 11, 14 }));
    // Solos is saved second but listed first; its earliest note starts at 0.5, that of Heads at
    // 2.0. Outro is in no group and comes last.
    EXPECT_EQ (notesPanelRows (*panel), (std::vector<juce::String> { "GSolos", "NIntro/g", "NSolo/g", "GHeads", "NHead A/g",
                                                                    "NHead B/g", "NOutro" }));

    // A single click collapses the group a moment later; its count stays.
    click (header ("Solos"));
    // The collapse waits because a second click would turn this into a rename.
    EXPECT_FALSE (savedTrack (1).noteGroups[1].collapsed) << "not at once";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return lib.track (1).noteGroups[1].collapsed; }, 3000));
    EXPECT_TRUE (savedTrack (1).noteGroups[1].collapsed);
    deliverChanges();
    EXPECT_EQ (notesPanelRows (*panel), (std::vector<juce::String> { "GSolos", "GHeads", "NHead A/g", "NHead B/g", "NOutro" }));
    // The count is of notes, not of rows, so the two hidden in the collapsed group are still in
    // it.
    EXPECT_EQ (panel->countText(), "5");

    // "Select Notes" selects notes the list does not show.
    menuItem (header ("Solos").buildContextMenu(), "Select Notes").action();
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 11, 14 }));

    // Outside the only other group: "Add to Group" offers it; inside: "Remove from".
    auto headMenu = row ("Head A").buildContextMenu();
    // Head A lies outside the selection of Intro and Solo, so the menu is for that note alone: the
    // line has no number, and the action below moves only note 12.
    EXPECT_EQ (menuLines (headMenu)[2], "New Group from Selection");
    EXPECT_EQ (menuLines (headMenu)[3], "Add to Group");
    EXPECT_EQ (menuLines (headMenu)[4], juce::String::fromUTF8 ("Remove from \xe2\x80\x9cHeads\xe2\x80\x9d"));
    menuItem (headMenu, "Solos").action();
    // A note is in one group at a time, so adding Head A to Solos takes it out of Heads. It goes
    // to the end of the new group's list, after 14, although it starts before Solo.
    EXPECT_EQ (savedTrack (1).noteGroups[0].trackIDs, idList ({ 13 }));
    EXPECT_EQ (savedTrack (1).noteGroups[1].trackIDs, idList ({ 11, 14, 12 }));

    deliverChanges();
    menuItem (row ("Head B").buildContextMenu(), juce::String::fromUTF8 ("Remove from \xe2\x80\x9cHeads\xe2\x80\x9d")).action();
    // Head B was the last note in Heads. With that group gone, Solos moves to index 0, which the
    // checks below rely on.
    ASSERT_EQ (savedTrack (1).noteGroups.size(), 1u) << "a group left empty goes";

    // Ungroup from the header's menu keeps the notes.
    deliverChanges();
    auto headerMenu = header ("Solos").buildContextMenu();
    EXPECT_EQ (menuLines (headerMenu), (std::vector<juce::String> { "[swatches]", "--", juce::String::fromUTF8 ("Rename Group\xe2\x80\xa6"),
                                                                     "Select Notes", "--", "Ungroup" }));
    swatchRowOf (headerMenu).onPick (2);
    EXPECT_EQ (savedTrack (1).noteGroups[0].colorLabel, 2);
    menuItem (headerMenu, "Ungroup").action();
    EXPECT_TRUE (savedTrack (1).noteGroups.empty());
    // Ungrouping removes the group record only; all five notes are still in the track.
    EXPECT_EQ (savedTrack (1).licks.size(), 5u);
    EXPECT_TRUE (model.getUndoList().empty()) << "grouping has no undo";
}

TEST_F (NotesColumn, ADoubleClickRenamesTheGroupAndDoesNotCollapseIt)
{
    auto& model = open();
    auto& heads = header ("Heads");
    const auto centre = heads.getLocalBounds().getCentre().toFloat();

    // JUCE sends the double click after the second release. By then the first release has already
    // started the wait for the collapse, which the double click has to call off.
    heads.mouseDown (mouseAt (heads, centre, leftButton, 1));
    heads.mouseUp (mouseAt (heads, centre, leftButton, 1));
    heads.mouseDown (mouseAt (heads, centre, leftButton, 2));
    heads.mouseUp (mouseAt (heads, centre, leftButton, 2));
    heads.mouseDoubleClick (mouseAt (heads, centre, leftButton, 2));
    ASSERT_TRUE (model.getNoteGroupNamePrompt().has_value());
    EXPECT_EQ (model.getNoteGroupNamePrompt()->name, "Heads");

    // Lets any wait run out. A collapse still pending from the first click would show up here.
    pumpMessagesFor (600);
    EXPECT_FALSE (lib.track (1).noteGroups[0].collapsed);

    // After a cancelled rename the same header toggles again on a single click.
    overlay->refresh();
    // Only the overlay was refreshed, so the panel has not replaced its rows and the reference to
    // the header is still good for the click below.
    ASSERT_NE (dynamic_cast<NamePrompt*> (overlay->getSheet()), nullptr);
    EXPECT_EQ (overlay->getSheet()->title, "Rename Note Group");
    overlay->getSheet()->keyPressed (KeyPress (KeyPress::escapeKey));
    EXPECT_FALSE (model.getNoteGroupNamePrompt().has_value());
    click (heads);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return lib.track (1).noteGroups[0].collapsed; }, 3000));

    // A header deleted before its wait is over drops its toggle.
    deliverChanges();
    // The group is collapsed by now, so a toggle that went through would open it. Deleting the
    // panel deletes the header while it waits, and the group has to stay collapsed.
    click (header ("Heads"));
    panel.reset();
    pumpMessagesFor (600);
    EXPECT_TRUE (lib.track (1).noteGroups[0].collapsed);
}

TEST_F (NotesColumn, TheActiveNoteScrollsIntoViewOnce)
{
    auto& model = open();
    // The viewport is 240 - 156 = 84 pixels high, and two rows take 76.
    panel->setSize (220, 240); // room for two rows
    auto track = lib.track (1);
    // The last of the 15 runs from 10.9 to 10.98, inside the 12 seconds of the track. Ids 40 to 54
    // do not meet those already used.
    for (int i = 0; i < 15; ++i)
        track.licks.push_back (makeNote (40 + i, "More " + juce::String (i), 9.5 + 0.1 * i, 9.58 + 0.1 * i));
    lib.libraryStore().updateTrack (track.id, [&] (Track& t) { t = track; });
    deliverChanges();
    // No note is active yet, so the longer list by itself does not scroll.
    EXPECT_EQ (panel->viewport.getViewPositionY(), 0);

    // The last note is far below the two visible rows, so making it active has to move the view.
    model.loopNote (lib.track (1).licks.back());
    deliverChanges();
    const auto& active = row ("More 14");
    EXPECT_GT (panel->viewport.getViewPositionY(), 0);
    EXPECT_TRUE (panel->viewport.getViewArea().contains (active.getBounds().getCentre()));

    // The user scrolls away: later refreshes leave it there.
    panel->viewport.setViewPosition (0, 0);
    model.sendChangeMessage();
    deliverChanges();
    // Searching and clearing changes the listed rows twice, but the active note is the same one
    // and has had its scroll.
    model.setNotesSearchText ("More");
    deliverChanges();
    model.setNotesSearchText ({});
    deliverChanges();
    EXPECT_EQ (panel->viewport.getViewPositionY(), 0);
}

TEST_F (NotesColumn, TheUpdateButtonFollowsTheLoop)
{
    auto& model = open();
    model.loopNote (lib.track (1).licks[3]); // Solo, 6 to 9
    deliverChanges();
    auto& solo = row ("Solo");
    EXPECT_FALSE (solo.updateButton.isVisible());

    // An empty second value is a loop whose end has not been set. The message of a failing case
    // prints -1 for it.
    struct Case { std::optional<double> a, b; bool shown; };
    // The button needs a loop with both ends that differs from Solo's 6 to 9, and 6.0 to 6.04 is
    // too short to be offered. The last case is left in place on purpose: the click below writes
    // its 5.0 to 9.0 into the note.
    const Case cases[] = {
        { 6.0, 9.5, true }, { 6.0, 9.0, false }, { 6.0, 6.04, false }, { 6.0, std::nullopt, false }, { 5.0, 9.0, true },
    };
    for (const auto& c : cases)
    {
        placeLoop (model, c.a, c.b);
        // The active note does not change in this loop, so the refresh keeps the rows and the
        // reference to Solo stays good.
        panel->refresh();
        EXPECT_EQ (solo.updateButton.isVisible(), c.shown) << c.a.value_or (-1) << " " << c.b.value_or (-1);
    }
    EXPECT_FALSE (row ("Intro").updateButton.isVisible()) << "only on the active note";
    // The button ends at 194, five pixels before the delete icon at 199, so both fit when the row
    // is hovered.
    EXPECT_EQ (solo.updateButton.getRight(), 218 - 24);

    click (solo.updateButton);
    EXPECT_EQ (savedTrack (1).licks[3].a, 5.0);
    EXPECT_EQ (savedTrack (1).licks[3].b, 9.0);
    // Updating a note can be undone, unlike grouping: the start goes back from 5.0 to 6.0.
    model.undo();
    EXPECT_EQ (savedTrack (1).licks[3].a, 6.0);
}

TEST_F (NotesColumn, NoteRowPainting)
{
    auto& model = open();
    auto& outro = row ("Outro");
    // Within rounding of the blend.
    const auto near = [&outro] (int x, int y, juce::Colour expected)
    {
        // Renders the row anew for each check, so a change in the model shows without a refresh.
        // The tolerance of 2 takes up rounding when translucent colours are blended.
        const auto actual = renderComponent (outro).getPixelAt (x, y);
        EXPECT_LE (colourDistance (actual, expected), 2) << argb (actual) << " " << argb (expected);
    };

    // These points are chosen to miss the text: one near the top edge, and one on the last of the
    // 38 pixel lines, where the divider is drawn.
    near (150, 3, Palette::surface());
    near (100, 37, Palette::surface().overlaidWith (Palette::border().withAlpha ((juce::uint8) 0x73)));

    // The loop on its range makes it look active, though another note is the active one; label 0
    // fills from the no-label colour.
    PlayerModelTestAccess::activeLickId (model) = idNumber (11);
    placeLoop (model, 9.0, 10.0, true);
    EXPECT_TRUE (outro.isActive());
    near (150, 3, Palette::surface().overlaidWith (Palette::noLabel().withAlpha ((juce::uint8) 0x80)));
    near (1, 19, juce::Colour (0xff2e3f8e));

    // The ends stay the same but the loop is switched off, and the active id is cleared. Otherwise
    // Outro would still count as active, and this check is for a row that is only selected.
    placeLoop (model, model.currentLoop().a, model.currentLoop().b, false);
    PlayerModelTestAccess::activeLickId (model).reset();
    model.selectLicks (idSet ({ 15 }));
    near (150, 3, Palette::surface().overlaidWith (Palette::active().withAlpha ((juce::uint8) 0x73)));

    // Tags are drawn while a whole chip and its gap fit.
    const std::vector<juce::String> tags { "one", "two", "three", "four", "five" };
    // From no room at all to a width of 400, so the list of chips is cut at different places,
    // including before the first.
    for (int avail : { 0, 20, 60, 120, 400 })
    {
        const auto chips = NoteRow::tagChipBounds (tags, 100, avail);
        float used = 0.0f;
        for (const auto& chip : chips)
            used += 5.0f + chip.getWidth();
        EXPECT_LE (used, (float) avail) << avail;
        if (chips.size() < tags.size())
        {
            // A chip is its text width rounded up plus 8, and the gap adds 5. The first tag left
            // out must need more than what remains, or the row stopped too early.
            const auto next = getUiFont (9.0f, FontStyle::medium).getStringWidthFloat (tags[chips.size()]);
            EXPECT_GT (std::ceil (next) + 8.0f + 5.0f, (float) avail - used) << avail;
        }
    }
    EXPECT_TRUE (NoteRow::tagChipBounds (tags, 0, 0).empty());
}

TEST_F (NotesColumn, GroupHeaderPainting)
{
    auto& model = open();
    auto& heads = header ("Heads");
    // The left edge carries the group's colour. Without a label it shows the plain background.
    EXPECT_EQ (renderComponent (heads).getPixelAt (2, 10), Palette::windowBackground());

    // The label comes first and the group's id second.
    model.setNoteGroupColorLabel (4, idNumber (21));
    deliverChanges();
    // Looks the header up again instead of using the earlier reference, since the refresh may have
    // replaced the rows.
    EXPECT_EQ (renderComponent (header ("Heads")).getPixelAt (2, 10), juce::Colour (0xff59a14f));
    header ("Heads").mouseEnter (mouseAt (header ("Heads"), { 50.0f, 5.0f }));
    EXPECT_EQ (renderComponent (header ("Heads")).getPixelAt (100, 10), Palette::hover());
}

TEST_F (NotesColumn, TheViewerButtonOpensTheViewer)
{
    auto& model = open();
    auto& button = panel->viewerButton;
    EXPECT_FALSE (button.backToPlayer);
    EXPECT_EQ (button.getTooltip(), "Every note in the library, arranged by tag, soloist, track, name or colour");
    // Taken three pixels from the top, clear of the text, so it shows the fill alone.
    EXPECT_EQ (renderComponent (button).getPixelAt (100, 3), Palette::surface());
    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    EXPECT_EQ (renderComponent (button).getPixelAt (100, 3), Palette::hover());

    // The viewer's own face stays filled whatever the pointer does; a tiny button still paints.
    NotesViewerButton back;
    back.backToPlayer = true;
    back.setSize (200, 40);
    EXPECT_EQ (renderComponent (back).getPixelAt (100, 3), Palette::active());
    back.mouseEnter (mouseAt (back, { 5.0f, 5.0f }));
    EXPECT_EQ (renderComponent (back).getPixelAt (100, 3), Palette::active());
    // Ten pixels is narrower than what the button draws, so the space left for its text must not
    // upset the painting.
    back.setSize (10, 40);
    EXPECT_TRUE (renderComponent (back).isValid());

    click (button);
    EXPECT_TRUE (model.isNotesViewerOpen());
    model.setNotesViewerOpen (false);
}

} // namespace
} // namespace quenwick::test
