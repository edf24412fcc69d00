// The sheets and the prompt overlay, built without a window against the real model.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/MessageLoop.h"
#include "ui/UiTestUtils.h"
#include "views/sheets/ConfirmPrompt.h"
#include "views/sheets/FileChooserBox.h"
#include "views/sheets/ImportSheet.h"
#include "views/sheets/InfoSheet.h"
#include "views/sheets/NamePrompt.h"
#include "views/sheets/NotePromptSheet.h"
#include "views/sheets/PromptOverlay.h"
#include "views/sheets/SwatchButton.h"

namespace quenwick
{
namespace
{

using juce::KeyPress;

// The smallest concrete sheet. It counts what the base reports through onSave and onCancel and
// keeps the area handed to layoutContent(), so the tests can check SheetBase without a real form.
// The overlay tests also use it as a sheet supplied from outside.
struct CountingSheet : public SheetBase
{
    CountingSheet() : SheetBase ("Title", 320)
    {
        onSave = [this] { ++saves; };
        onCancel = [this] { ++cancels; };
    }

    void layoutContent (juce::Rectangle<int> area) override { content = area; }
    // This height feeds sheetHeight(): the base adds 96 to it, which gives the 132 expected below.
    int contentHeight() const override { return 36; }

    juce::Rectangle<int> content;
    int saves = 0, cancels = 0;
};

TEST (Sheets, BaseLaysOutTitleContentAndButtons)
{
    CountingSheet sheet;
    sheet.setSize (320, sheet.sheetHeight());
    // 132 is 44 above the content, the content's 36, and 52 below it for the buttons and the
    // bottom margin. The side margins are 18, so the content is 320 - 36 = 284 wide and the Save
    // button ends at 302.
    EXPECT_EQ (sheet.sheetHeight(), 132);
    EXPECT_EQ (sheet.content, juce::Rectangle<int> (18, 44, 284, 36));
    EXPECT_EQ (sheet.saveButton.getRight(), 302);
    EXPECT_EQ (sheet.cancelButton.getRight(), sheet.saveButton.getX() - 8);
    EXPECT_EQ (sheet.saveButton.getBottom(), 132 - 18);
    EXPECT_TRUE (sheet.saveButton.isActive);

    // Narrower than the buttons, lower than the margins: nothing negative.
    sheet.setSize (60, 50);
    // With 18 off either side, a width of 60 leaves 24 for both buttons together, so Save may take
    // at most that and Cancel must stop at zero. The height of 50 is less than the 96 needed
    // around the content, so the content collapses to nothing.
    EXPECT_GE (sheet.cancelButton.getWidth(), 0);
    EXPECT_EQ (sheet.content.getHeight(), 0);
    EXPECT_LE (sheet.saveButton.getWidth(), 24);
}

TEST (Sheets, EscapeAndReturnWithoutModifiersCancelAndSave)
{
    CountingSheet sheet;
    // The return value says whether the key was used up. The three presses that return false must
    // also leave the counters alone, which the counts of one further down confirm.
    EXPECT_TRUE (sheet.keyPressed (KeyPress (KeyPress::returnKey)));
    EXPECT_TRUE (sheet.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_FALSE (sheet.keyPressed (KeyPress (KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (sheet.keyPressed (KeyPress (KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (sheet.keyPressed (KeyPress ('a')));
    EXPECT_EQ (sheet.saves, 1);
    EXPECT_EQ (sheet.cancels, 1);

    // A bound field's Return saves once.
    LabelledField field ("name");
    // The editor has the keyboard while someone types, so its own Return and Escape callbacks have
    // to be tied to the sheet. Each call must raise its counter by exactly one, from 1 to 2.
    bindSheetKeys (field.editor, sheet);
    field.editor.onReturnKey();
    field.editor.onEscapeKey();
    EXPECT_EQ (sheet.saves, 2);
    EXPECT_EQ (sheet.cancels, 2);

    // A sheet with no save callback still uses up Return, and must not call the empty function.
    sheet.onSave = nullptr;
    EXPECT_TRUE (sheet.keyPressed (KeyPress (KeyPress::returnKey)));
}

TEST (Sheets, NamePromptSavesTheTextAsTyped)
{
    juce::String saved;
    int cancels = 0;
    // The callbacks capture locals by reference, so saved and cancels have to outlive the prompt.
    // They do, as they are declared before it.
    NamePrompt prompt ("New Group", "Group 3", [&] (const juce::String& name) { saved = name; }, [&] { ++cancels; });
    EXPECT_EQ (prompt.sheetHeight(), 132);
    EXPECT_EQ (prompt.nameField.editor.getText(), "Group 3");
    // The spaces at both ends must reach the callback: the prompt does not trim, so any tidying of
    // names is left to whoever receives them.
    prompt.nameField.editor.setText ("  spaced  ", false);
    prompt.nameField.editor.onReturnKey();
    EXPECT_EQ (saved, "  spaced  ");
    prompt.cancelButton.onClick();
    EXPECT_EQ (cancels, 1);
}

TEST (Sheets, ConfirmPromptIsAsTallAsItsBody)
{
    ConfirmPrompt shortOne ("Delete this note?", "One line.", "Delete", {}, {});
    // The trailing line breaks count towards the height, so the body text must not be trimmed
    // before it is measured.
    ConfirmPrompt longer ("Delete this note?", "One line.\n\n", "Delete", {}, {});
    EXPECT_EQ (shortOne.saveButton.text, "Delete");
    EXPECT_EQ (shortOne.width, 360);
    EXPECT_GT (longer.contentHeight(), shortOne.contentHeight());
    // The body is measured at the width it is laid out in, 360 less the two margins of 18, which
    // is 324. The 4 extra pixels belong to the content height, so a change to either number has to
    // be made here too.
    EXPECT_EQ (shortOne.contentHeight(), measureTextHeight ("One line.", 324.0f) + 4);
}

// Gives each test a real model over a store in a temporary folder, with four tracks, and an
// overlay on that model. Tests set prompts through the model or its test access and then call
// refresh() themselves, which brings the overlay in line with the model.
class PromptOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto store = test::openStore (folder.path(), 0.0);
        // Titles count from 1 and the vector from 0, so tracks[1] is "Song 2". The tracks are
        // added before the store is moved into the model, because the local pointer is empty after
        // that.
        for (int i = 1; i <= 4; ++i)
            tracks.push_back (test::addTrack (*store, "Song " + juce::String (i), 5.0, test::toneOf (440.0), false));
        model = std::make_unique<PlayerModel> (std::move (store));
        overlay = std::make_unique<PromptOverlay> (*model);
        overlay->setSize (1180, 760);
    }

    // Makes an import item without writing an audio file. Each call draws a fresh id, so two items
    // count as different even with the same title.
    ImportItem item (const juce::String& title)
    {
        ImportItem i;
        i.id = juce::Uuid();
        i.sourceFile = folder.child (title + ".wav");
        i.title = title;
        i.durationSeconds = 61.0;
        return i;
    }

    // The order of these members matters: they are destroyed from the bottom up, so the overlay
    // goes before the model it refers to, and the folder goes last.
    test::TempFolder folder;
    std::vector<Track> tracks;
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<PromptOverlay> overlay;
};

TEST_F (PromptOverlayTest, ShowsTheMostUrgentPromptAndThenTheNext)
{
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (overlay->getSheet(), nullptr);

    // Two prompts are pending at once. Edit info outranks the group name although it was requested
    // second, so urgency decides and not the order of arrival.
    PlayerModelTestAccess::groupNamePrompt (*model) = GroupNamePrompt { std::nullopt, "Group 1" };
    model->requestTrackInfoEdit (tracks[1]);
    overlay->refresh();
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->kind, PromptKind::editInfo);
    auto* info = dynamic_cast<InfoSheet*> (overlay->getSheet());
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->title, "Edit info");
    EXPECT_EQ (info->songField.editor.getText(), "Song 2");
    // Centred at its own width and height.
    EXPECT_EQ (info->getBounds(), juce::Rectangle<int> ((1180 - 360) / 2, (760 - 321) / 2, 360, 321));

    // Another change leaves the sheet and what was typed alone.
    info->songField.editor.setText ("Typed", false);
    overlay->refresh();
    // The pointer is compared, not just the text: the same sheet object must still be there, as a
    // rebuilt one could lose the caret and the focus.
    EXPECT_EQ (overlay->getSheet(), info);

    // Saving writes the title to the store and ends the edit prompt in the model, so the next
    // refresh finds the group name prompt that was waiting. The info pointer must not be used
    // after that refresh, since the overlay has replaced the sheet.
    info->save();
    EXPECT_EQ (test::storedTrack (*model, tracks[1].id).title, "Typed");
    overlay->refresh();
    auto* name = dynamic_cast<NamePrompt*> (overlay->getSheet());
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->title, "New Group");

    name->cancelButton.onClick();
    EXPECT_FALSE (model->getGroupNamePrompt().has_value());
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
}

// A sheet of another room comes from the maker handed in; without one its prompt shows nothing.
TEST_F (PromptOverlayTest, ASheetOfAnotherRoomComesFromItsMaker)
{
    PlayerModelTestAccess::linkToolPrompt (*model) = LinkToolPrompt { "https://video.example.org/lesson", std::nullopt, false, 0 };
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_EQ (overlay->getSheet(), nullptr);

    int made = 0;
    // Registering a maker is enough for the prompt that is already pending: the next refresh calls
    // it. A further refresh with the same prompt must keep the sheet, so the count stays at one.
    overlay->setSheetMaker (PromptKind::linkTool, [&made] (PlayerModel&) { ++made; return std::make_unique<CountingSheet>(); });
    overlay->refresh();
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_NE (dynamic_cast<CountingSheet*> (overlay->getSheet()), nullptr);
    overlay->refresh();
    EXPECT_EQ (made, 1);

    PlayerModelTestAccess::linkToolPrompt (*model).reset();
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
}

TEST_F (PromptOverlayTest, DeleteConfirmationNamesAtMostThreeTracksInLibraryOrder)
{
    // The set sorts by id and forgets the order written here, so the body has to take its order
    // from the library. With four tracks, the first three are named and an ellipsis takes the
    // place of the fourth.
    PlayerModelTestAccess::deleteTracksPrompt (*model) = std::set<juce::Uuid> { tracks[3].id, tracks[0].id, tracks[2].id, tracks[1].id };
    overlay->refresh();
    auto* confirm = dynamic_cast<ConfirmPrompt*> (overlay->getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->saveButton.text, "Move Copy to Trash");
    EXPECT_EQ (confirm->body, juce::String::fromUTF8 ("Song 1, Song 2, Song 3\xe2\x80\xa6\n\nThis removes the track and moves "
                                                      "Quenwick's audio copy to the Trash. Files you originally dragged in are not touched."));

    PlayerModelTestAccess::deleteTracksPrompt (*model) = std::set<juce::Uuid> { tracks[0].id, tracks[1].id, tracks[2].id };
    // The prompt is of the same kind as before, so the sheet is dropped by hand to make the
    // refresh build a new body from the new ids. The old confirm pointer is dead from here until
    // it is fetched again. Exactly three tracks is the edge case: all are named and no ellipsis
    // follows.
    overlay->sheet.reset();
    overlay->refresh();
    confirm = dynamic_cast<ConfirmPrompt*> (overlay->getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_TRUE (confirm->body.startsWith ("Song 1, Song 2, Song 3\n\n"));

    // Tracks no longer in the library leave only the sentence.
    PlayerModelTestAccess::deleteTracksPrompt (*model) = std::set<juce::Uuid> { juce::Uuid() };
    overlay->sheet.reset();
    overlay->refresh();
    confirm = dynamic_cast<ConfirmPrompt*> (overlay->getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_TRUE (confirm->body.startsWith ("This removes the track"));

    // Escape takes the sheet's cancel path, which has to clear the prompt in the model too;
    // otherwise the next refresh would show the question again.
    confirm->keyPressed (KeyPress (KeyPress::escapeKey));
    EXPECT_FALSE (model->getDeleteTracksPrompt().has_value());
}

TEST_F (PromptOverlayTest, ImportSheetRowsAndItsRebuildOnNewFiles)
{
    PlayerModelTestAccess::importNamingPrompt (*model) = std::vector<ImportItem> { item ("one"), item ("two") };
    overlay->refresh();
    auto* sheet = dynamic_cast<ImportSheet*> (overlay->getSheet());
    ASSERT_NE (sheet, nullptr);
    // Two rows of 74 make 148, and the 96 is what the base adds around the content of a sheet.
    EXPECT_EQ (sheet->sheetHeight(), 148 + 96);
    ASSERT_EQ (sheet->rows.size(), 2u);
    EXPECT_EQ (sheet->rows[1]->titleField.editor.getText(), "two");

    // Typed names survive a refresh for the same files.
    sheet->rows[0]->titleField.editor.setText ("First", false);
    overlay->refresh();
    EXPECT_EQ (overlay->getSheet(), sheet);
    EXPECT_EQ (sheet->rows[0]->editedItem().title, "First");
    // The edited item keeps the id of the item it came from, which ties the typed names to the
    // right file.
    EXPECT_EQ (sheet->rows[0]->editedItem().id, (*model->getImportNamingPrompt())[0].id);

    // New files: a new sheet.
    PlayerModelTestAccess::importNamingPrompt (*model) = std::vector<ImportItem> { item ("a"), item ("b"), item ("c"), item ("d"), item ("e"),
                                                          item ("f"), item ("g") };
    overlay->refresh();
    sheet = dynamic_cast<ImportSheet*> (overlay->getSheet());
    ASSERT_NE (sheet, nullptr);
    // Seven rows need 7 x 74 = 518, more than the limit of 420, so the viewport stops at 420 while
    // the component inside it keeps the full 518.
    EXPECT_EQ (sheet->contentHeight(), 420);
    // The rows scroll and leave room for the scroll bar.
    EXPECT_EQ (sheet->content.getWidth(), sheet->viewport.getWidth() - 8);
    EXPECT_EQ (sheet->content.getHeight(), 7 * 74);

    const auto image = test::renderComponent (*sheet);
    EXPECT_TRUE (image.isValid());

    // A sheet taller than the window gets the window height less 40.
    overlay->setSize (800, 300);
    // At its own height the sheet would be 420 + 96 = 516. The window's 300 less 40 leaves 260,
    // and resizing the overlay must apply this to the sheet already showing, without a refresh.
    EXPECT_EQ (sheet->getHeight(), 260);

    sheet->cancel();
    EXPECT_FALSE (model->getImportNamingPrompt().has_value());
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
}

TEST_F (PromptOverlayTest, TypedTextSurvivesARebuildOfTheSheet)
{
    // More files join a pending import while the first one is being named.
    PlayerModelTestAccess::importNamingPrompt (*model) = std::vector<ImportItem> { item ("one") };
    overlay->refresh();
    auto* import = dynamic_cast<ImportSheet*> (overlay->getSheet());
    ASSERT_NE (import, nullptr);
    import->rows[0]->soloistField.editor.setText ("Typed soloist", false);
    // The list is extended in place, so the first item keeps its id. The sheet still has to be
    // rebuilt to gain a row, and the soloist typed in the first row must be carried over.
    PlayerModelTestAccess::importNamingPrompt (*model)->push_back (item ("two"));
    overlay->refresh();
    import = dynamic_cast<ImportSheet*> (overlay->getSheet());
    ASSERT_NE (import, nullptr);
    ASSERT_EQ (import->rows.size(), 2u);
    EXPECT_EQ (import->rows[0]->soloistField.editor.getText(), "Typed soloist");
    EXPECT_EQ (import->rows[1]->titleField.editor.getText(), "two");
    model->cancelImportNaming();

    // A more urgent prompt pushes a half-typed one aside; it comes back as it was left.
    model->requestTrackInfoEdit (tracks[2]);
    model->selectTracks ({ tracks[0].id });
    model->requestNewGroup (model->getSelectedTracks());
    PlayerModelTestAccess::notePrompt (*model) = NotePrompt { std::nullopt, "Note", "" };
    PlayerModelTestAccess::noteGroupNamePrompt (*model) = GroupNamePrompt { std::nullopt, "Note group" };

    // The field is a function, not a reference, because the sheet is destroyed and built again
    // within each case. Calling it looks up the editor of the sheet now showing; a stored
    // reference would dangle.
    struct Case { PromptKind kind; std::function<juce::TextEditor&()> field; };
    const Case cases[] = {
        { PromptKind::editInfo, [this]() -> juce::TextEditor& { return dynamic_cast<InfoSheet&> (*overlay->getSheet()).instrumentField.editor; } },
        { PromptKind::lickDetails, [this]() -> juce::TextEditor& { return dynamic_cast<NotePromptSheet&> (*overlay->getSheet()).tagsField.editor; } },
        { PromptKind::groupName, [this]() -> juce::TextEditor& { return dynamic_cast<NamePrompt&> (*overlay->getSheet()).nameField.editor; } },
        { PromptKind::lickGroupName, [this]() -> juce::TextEditor& { return dynamic_cast<NamePrompt&> (*overlay->getSheet()).nameField.editor; } },
    };
    // The cases stand in order of urgency, and all four prompts are already pending. Each round
    // types a text, lets an import prompt push the sheet aside, checks that the text comes back,
    // and saves. The save ends that prompt, which lets the next case come up.
    for (const auto& c : cases)
    {
        overlay->refresh();
        ASSERT_EQ (overlay->kind, c.kind);
        c.field().setText ("Typed " + juce::String ((int) c.kind), false);

        PlayerModelTestAccess::importNamingPrompt (*model) = std::vector<ImportItem> { item ("late") };
        overlay->refresh();
        ASSERT_EQ (overlay->kind, PromptKind::importNaming);
        model->cancelImportNaming();
        overlay->refresh();
        ASSERT_EQ (overlay->kind, c.kind);
        EXPECT_EQ (c.field().getText(), "Typed " + juce::String ((int) c.kind));

        overlay->getSheet()->saveButton.onClick();
    }
    // The number in each typed text is the value of its PromptKind: 2 for editInfo and 6 for
    // groupName. Renumbering the enum changes these expected strings.
    EXPECT_EQ (test::storedTrack (*model, tracks[2].id).instrument, "Typed 2");
    ASSERT_EQ (test::storedDocument (*model).groups.size(), 1u);
    EXPECT_EQ (test::storedDocument (*model).groups[0].name, "Typed 6");
}

TEST_F (PromptOverlayTest, ImportSheetHeightFollowsItsRows)
{
    // The height is 74 a row, held between 120 and 420. One row would need 74 and gets 120, five
    // get their 370, and six would need 444 and get 420.
    const std::pair<int, int> cases[] = { { 0, 120 }, { 1, 120 }, { 2, 148 }, { 3, 222 }, { 5, 370 }, { 6, 420 }, { 9, 420 } };
    for (const auto& [rows, height] : cases)
    {
        std::vector<ImportItem> items;
        for (int i = 0; i < rows; ++i)
            items.push_back (item ("f" + juce::String (i)));
        PlayerModelTestAccess::importNamingPrompt (*model) = items;
        ImportSheet sheet (*model);
        EXPECT_EQ (sheet.contentHeight(), height) << rows;
    }
    PlayerModelTestAccess::importNamingPrompt (*model).reset();
}

// What a component asks to have painted again, as the window would be told.
class RepaintLog : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    // A request to repaint the whole component is logged as a huge area, so that it covers any
    // rectangle a test asks about. Returning true lets JUCE carry the repaint on as usual.
    bool invalidateAll() override { areas.add ({ 0, 0, 100000, 100000 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
};

// Hovered, a swatch grows a pixel beyond its bounds on every side: that pixel is painted again
// too, as it grows and as it shrinks back.
TEST (Sheets, AHoveredSwatchRepaintsTheAreaItGrowsInto)
{
    juce::Component parent;
    SwatchButton swatch (3);
    parent.setSize (100, 60);
    parent.addAndMakeVisible (swatch);
    swatch.setBounds (20, 20, 18, 18);
    // A new juce::Component starts hidden, and repaints on a hidden component are dropped, so
    // without this the log would stay empty.
    parent.setVisible (true);

    // The parent takes ownership of the log, hence the plain new. It is installed after the
    // layout, so the repaints caused by placing the swatch are not in it.
    auto* log = new RepaintLog();
    parent.setCachedComponentImage (log);
    // The swatch's bounds of (20, 20, 18, 18) grown by one pixel on each side. JUCE clips a
    // component's own repaint to its bounds, so the outer pixel has to be requested through the
    // parent, which is where the log sits.
    const juce::Rectangle<int> grown (19, 19, 20, 20);

    swatch.mouseEnter (test::mouseAt (swatch, { 5.0f, 5.0f }));
    EXPECT_TRUE (swatch.isHovered);
    EXPECT_TRUE (log->areas.containsRectangle (grown)) << log->areas.getBounds().toString();

    // Without this, the areas logged on entering would satisfy the check for leaving.
    log->areas.clear();
    swatch.mouseExit (test::mouseAt (swatch, { 30.0f, 5.0f }));
    EXPECT_TRUE (log->areas.containsRectangle (grown)) << log->areas.getBounds().toString();
    // Deletes the log, so it must not be read after this.
    parent.setCachedComponentImage (nullptr);
}

// A title longer than its field shows its beginning; the end is what the field would scroll to.
TEST_F (PromptOverlayTest, ImportSheetFieldsShowTheStartOfALongTitle)
{
    auto long1 = item ("long");
    long1.title = "A very long recording title that goes on well past the end of its field - take 12 final";
    long1.soloist = "Somebody with a name much longer than the soloist field can show at once";
    PlayerModelTestAccess::importNamingPrompt (*model) = std::vector<ImportItem> { long1, long1 };
    ImportSheet sheet (*model);
    sheet.setSize (560, 400);
    for (const auto& row : sheet.rows)
        for (const auto* field : row->fields())
        {
            EXPECT_EQ (field->editor.getCaretPosition(), 0);
            // The caret at 0 does not prove that the view is scrolled to the start. The character
            // found two pixels from the left edge does: it has to be the first one of the text.
            EXPECT_EQ (field->editor.getTextIndexAt (2, field->editor.getHeight() / 2), 0) << field->editor.getText();
        }
    PlayerModelTestAccess::importNamingPrompt (*model).reset();
}

// The add-audio chooser is a prompt of the model: the overlay shows it over the window it lies
// in, once, and its answer (a cancel, or the files chosen) ends the prompt; files chosen are
// brought in.
TEST_F (PromptOverlayTest, TheAddAudioChooserCoversTheWindowAndAnswersTheModel)
{
    // The chooser is added to the overlay's parent, so the overlay needs one here. The window does
    // not own the overlay, which stays with the fixture.
    juce::Component window;
    window.setSize (1180, 760);
    window.addAndMakeVisible (*overlay);
    const auto take = test::writeFloatWav (folder.child ("Take.wav"), 1, (juce::int64) test::fixtureRate, test::toneOf (330.0));

    overlay->refresh();
    EXPECT_EQ (overlay->getFileChooser(), nullptr) << "shown unasked";

    model->chooseFilesToAdd();
    EXPECT_TRUE (model->isChoosingFilesToAdd());
    overlay->refresh();
    auto* box = overlay->getFileChooser();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isOpen());
    EXPECT_EQ (box->getParentComponent(), &window);
    EXPECT_EQ (box->getTitle(), "Add audio to the Quenwick library (files are copied in)");
    overlay->refresh();
    EXPECT_EQ (overlay->getFileChooser(), box) << "shown twice";

    box->cancel();
    EXPECT_FALSE (model->isChoosingFilesToAdd());
    overlay->refresh();
    // After a cancel the box may linger for a while, closed. It only has to be gone once the
    // message loop has run, which the next check waits for.
    EXPECT_TRUE (overlay->getFileChooser() == nullptr || ! overlay->getFileChooser()->isOpen()) << "shown again after a cancel";
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return overlay->getFileChooser() == nullptr; }, 5000)) << "the closed box stays";
    EXPECT_FALSE (model->isImportBusy());

    model->chooseFilesToAdd();
    overlay->refresh();
    box = overlay->getFileChooser();
    ASSERT_NE (box, nullptr);
    box->getNameField().setText (take.getFullPathName(), true);
    box->choose();
    // The answer ends the choosing prompt at once, but the files are brought in afterwards, so the
    // naming prompt has to be waited for with the message loop running.
    EXPECT_FALSE (model->isChoosingFilesToAdd());
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model->getImportNamingPrompt().has_value(); }, 10000));
    ASSERT_EQ (model->getImportNamingPrompt()->size(), 1u);
    EXPECT_EQ (model->getImportNamingPrompt()->front().sourceFile, take);
    model->cancelImportNaming();
}

} // namespace
} // namespace quenwick
