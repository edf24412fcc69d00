// The notes panel and the sheets in the real main window on an X server: screenshots in both
// themes, and what needs real keyboard focus. Without a display these tests skip; the test run
// starts them under Xvfb.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "model/RecordBuilders.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "ui/Fonts.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/notes/NoteRow.h"
#include "views/sheets/InfoSheet.h"
#include "views/sheets/NotePromptSheet.h"

namespace quenwick::test
{
namespace
{

// Three note groups and twenty notes in "Blue in Green"; "Autumn Leaves" has none.
void fillLibrary (LibraryDocument& d)
{
    // Runs index for index with the tags table below, 20 entries each. The loop over 0 to 19 pairs
    // them, so an entry added to one needs a partner in the other and a new loop bound.
    const char* names[] = { "Pickup", "Head A", "Head A'", "Bridge", "Head A''", "Chorus 1", "Chorus 2", "Chorus 3",
                            "Trade 1", "Trade 2", "Trade 3", "Trade 4", "Shout", "Outro vamp", "Ending",
                            "Turnaround", "Blues scale run", "Enclosure", "Bebop line", "Quote" };
    // "chromatic" stands on Chorus 3 alone, so typing "chro" in the tags field leaves a single
    // suggestion in the pointer test. An empty list, as on "Ending", gives a row without tags.
    const std::vector<juce::String> tags[] = { { "pickup" }, { "head", "melody" }, { "head" }, { "bridge", "ii-V" }, { "head" },
                                               { "solo", "blues" }, { "solo" }, { "solo", "bebop", "chromatic" }, { "trading" },
                                               { "trading" }, { "trading", "drums" }, { "trading" }, { "shout" }, { "vamp" },
                                               {}, { "ii-V", "turnaround" }, { "blues" }, { "enclosure", "bebop" },
                                               { "bebop" }, { "quote" } };

    auto& track = d.tracks.edit (0);
    track.title = "Blue in Green";
    track.soloist = "Bill Evans";
    track.instrument = "Piano";
    track.year = 1959;
    for (int i = 0; i < 20; ++i)
    {
        // Notes are 1.5 seconds long with half a second between them. The last one runs from 38.5
        // to 40.0, which stays inside the 45 seconds of audio that SetUp writes for this track.
        auto note = makeNote (100 + i, names[i], 2.0 * i + 0.5, 2.0 * i + 2.0, tags[i]);
        // Twenty notes over nine labels show each label from 0 to 8 at least twice, with label 0
        // on Pickup, Trade 2 and Enclosure.
        note.colorLabel = i % 9;
        track.licks.push_back (note);
    }
    // Id 103 is the Bridge, left out on purpose of the run, so this group's notes are not
    // consecutive in the track.
    auto heads = makeGroup (200, "Heads", { 101, 102, 104 });
    heads.colorLabel = 6;
    // 105 to 107 are the three choruses, 116 to 118 the blues run, the enclosure and the bebop
    // line. This group keeps its default label, while the other two get one.
    auto solos = makeGroup (201, "Solos", { 105, 106, 107, 116, 117, 118 });
    auto trades = makeGroup (202, "Trading fours", { 108, 109, 110, 111 });
    trades.colorLabel = 4;
    track.noteGroups = { heads, solos, trades };
    d.tracks.edit (1).title = "Autumn Leaves";
    // The panel has to be open when the window comes up, since the first test asserts that it is
    // showing and never opens it.
    d.notesPanelVisible = true;
}

class NotesOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but GoogleTest still calls TearDown,
        // which therefore has to cope with a null window.
        if (! hasDisplay())
            GTEST_SKIP() << "no display";

        prepareWindows (lookAndFeel);
        const auto root = folder.child ("library");
        // The variable, the library and the window state must be in place before MainWindow is
        // built: its constructor takes no arguments, so nothing can be handed to it there.
        rootEnv = std::make_unique<ScopedEnv> ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8());
        tracks = writeLibrary (root, "Take", { 45.0, 20.0 }, fillLibrary);
        ASSERT_TRUE (writeWindowStateText (root.getChildFile ("window-state.txt"), "0 0 1180 760"));

        window = std::make_unique<MainWindow>();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
        pumpMessagesFor (100);
    }

    void TearDown() override
    {
        // The window goes first, while the look and feel and the library folder still exist, and
        // the messages it leaves behind are run before the audio output is closed.
        window.reset();
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        // The look and feel is a member of the fixture and dies soon after this, so JUCE must not
        // keep it as the default.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    MainComponent& main() { return *window->getMainComponent(); }
    PlayerModel& model() { return main().getModel(); }

    // Lets the change messages through, then writes the window (and, when asked, a part of it).
    void shoot (const juce::String& name, std::optional<juce::Rectangle<int>> part = std::nullopt)
    {
        pumpMessagesFor (150);
        const auto folderForShots = screenshotFolder();
        // A failed ASSERT in here returns from shoot only. The failure is recorded, but the
        // calling test carries on with its next step.
        ASSERT_TRUE (folderForShots.createDirectory());

        // The snapshot is taken at scale 1, so a rectangle in the window's coordinates, as
        // panelArea and sheetArea return, can be used directly as pixels.
        auto shot = window->createComponentSnapshot (window->getLocalBounds());
        if (part.has_value())
            shot = shot.getClippedImage (*part);

        const auto file = folderForShots.getChildFile (name + (isDarkMode() ? "-dark.png" : "-light.png"));
        // FileOutputStream opens an existing file at its end, so a picture left by an earlier run
        // would otherwise have the new one appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    juce::Rectangle<int> panelArea()
    {
        return window->getLocalArea (&main().getNotesPanel(), main().getNotesPanel().getLocalBounds());
    }

    // Needs an open sheet, which both callers have checked. The 30 pixels around it keep some of
    // the surroundings in the picture.
    juce::Rectangle<int> sheetArea()
    {
        auto* sheet = main().getPromptOverlay().getSheet();
        return window->getLocalArea (sheet, sheet->getLocalBounds()).expanded (30);
    }

    // Members are destroyed from the bottom up: the window before the environment variable and the
    // look and feel, and the temporary folder last.
    TempFolder folder;
    ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    std::unique_ptr<ScopedEnv> rootEnv;
    std::vector<Track> tracks;
    std::unique_ptr<MainWindow> window;
};

// Returns null when no row has the name. The pointer holds only until the panel rebuilds its rows,
// which a new active note causes, so look a row up again after such a change.
NoteRow* noteRowNamed (NotesPanel& panel, const juce::String& name)
{
    for (auto& c : panel.rowComponents)
        if (auto* row = dynamic_cast<NoteRow*> (c.get()); row != nullptr && row->lick.name == name)
            return row;
    return nullptr;
}

TEST_F (NotesOnScreen, ScreenshotsOfTheNotesPanel)
{
    auto& panel = main().getNotesPanel();
    ASSERT_TRUE (panel.isShowing());

    // Each pass selects the first track and empties the search itself, because the pass before
    // ends on the track without notes.
    for (const bool dark : { false, true })
    {
        model().setDarkMode (dark);
        model().selectTrack (tracks[0].id, false);
        model().setNotesSearchText ({});
        pumpMessagesFor (100);
        ASSERT_EQ (panel.countText(), "20");

        // One note looped (its loop moved since), two selected, one under the pointer.
        auto* chorus = noteRowNamed (panel, "Chorus 2");
        ASSERT_NE (chorus, nullptr);
        model().loopNote (chorus->lick);
        model().pause();
        pumpMessagesFor (100);
        // 106 is Chorus 2 and 109 is Trade 2. Writing through the test access bypasses the model's
        // own methods, so the change message is sent by hand below.
        PlayerModelTestAccess::selectedLicks (model()) = { idNumber (106), idNumber (109) };
        // Chorus 2 runs from 12.5 to 14.0, so the loop now ends at 14.5. A loop that differs from
        // the active note's range brings up that row's update button.
        placeLoop (model(), model().currentLoop().a, *model().currentLoop().b + 0.5);
        model().sendChangeMessage();
        pumpMessagesFor (100);
        auto* hovered = noteRowNamed (panel, "Head A'");
        ASSERT_NE (hovered, nullptr);
        hovered->mouseEnter (mouseAt (*hovered, { 5.0f, 5.0f }));
        shoot ("notes-panel-window");
        shoot ("notes-panel", panelArea());

        // Three notes carry the tag: Chorus 3, Enclosure and Bebop line. The count is read after
        // the shot because shoot lets the change through first.
        model().setNotesSearchText ("bebop");
        shoot ("notes-panel-search", panelArea());
        EXPECT_EQ (panel.countText(), "3 / 20");

        model().setNotesSearchText ("waltz");
        shoot ("notes-panel-nothing-matches", panelArea());

        model().setNotesSearchText ({});
        model().selectTrack (tracks[1].id, false);
        shoot ("notes-panel-no-notes", panelArea());
        EXPECT_EQ (panel.countText(), "0");
    }
}

TEST_F (NotesOnScreen, ScreenshotsOfTheInfoAndNoteSheets)
{
    model().selectTrack (tracks[0].id, false);
    pumpMessagesFor (100);

    for (const bool dark : { false, true })
    {
        model().setDarkMode (dark);
        model().requestTrackInfoEdit (*model().currentTrack());
        pumpMessagesFor (100);
        auto* info = dynamic_cast<InfoSheet*> (main().getPromptOverlay().getSheet());
        ASSERT_NE (info, nullptr);
        info->swatches[4]->mouseEnter (mouseAt (*info->swatches[4], { 3.0f, 3.0f }));
        shoot ("info-sheet", sheetArea());
        // The sheet has to be gone before the note prompt is asked for, as the overlay is queried
        // for its current sheet again below.
        info->cancel();
        pumpMessagesFor (100);

        placeLoop (model(), 3.0, 5.5);
        model().requestNewNote();
        pumpMessagesFor (100);
        auto* note = dynamic_cast<NotePromptSheet*> (main().getPromptOverlay().getSheet());
        ASSERT_NE (note, nullptr);
        // Nothing follows the last comma, so no letters narrow the suggestions. The library has 16
        // different tags, enough for more than ten chips.
        note->tagsField.editor.setText ("blues, ", true);
        pumpMessagesFor (100);
        EXPECT_GT (note->suggestions.size(), 10u);
        shoot ("note-sheet", sheetArea());
        note->cancel();
        pumpMessagesFor (100);
    }
}

TEST_F (NotesOnScreen, AChipClickedWithTheRealPointerLeavesTheKeysInTheTagsField)
{
    // The window has the keys, as it has when the user works in it.
    main().grabKeyboardFocus();
    // The X server grants focus some time after it is asked for, hence the wait. Passing true also
    // accepts focus on a child component.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main().hasKeyboardFocus (true); }, 5000));

    model().selectTrack (tracks[0].id, false);
    placeLoop (model(), 3.0, 5.5);
    model().requestNewNote();
    const auto sheetShown = [&] { return dynamic_cast<NotePromptSheet*> (main().getPromptOverlay().getSheet()); };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheetShown() != nullptr; }, 5000));
    auto* sheet = sheetShown();
    EXPECT_TRUE (sheet->nameField.editor.hasKeyboardFocus (false)) << "the name field takes the keys first";
    // The whole name is highlighted, so the first key typed replaces it.
    EXPECT_EQ (sheet->nameField.editor.getHighlightedRegion().getLength(), sheet->nameField.editor.getText().length());

    auto& tags = sheet->tagsField.editor;
    tags.grabKeyboardFocus();
    tags.insertTextAtCaret ("bebop, chro");
    // Only the entry after the last comma counts for the suggestions: "chro" leaves "chromatic",
    // although "bebop" stands before it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet->suggestions.size() == 1; }, 5000));

    const auto target = sheet->suggestions[0]->getScreenBounds().getCentre();
    // The click goes through the X server so that JUCE handles focus as it does for a user.
    // Calling the chip's mouse methods directly would skip that handling and prove nothing about
    // it.
    runCommand ({ "xdotool", "mousemove", juce::String (target.x), juce::String (target.y), "click", "1" }, 5000);
    // The chip replaces the unfinished "chro" and adds a comma and a space, leaving the entry
    // before it alone.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tags.getText() == "bebop, chromatic, "; }, 5000));
    EXPECT_TRUE (tags.hasKeyboardFocus (false));

    // Typing goes on at the end of the list.
    tags.insertTextAtCaret ("x");
    EXPECT_EQ (tags.getText(), "bebop, chromatic, x");
    sheet->cancel();
}

} // namespace
} // namespace quenwick::test
