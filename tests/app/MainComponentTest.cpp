// The main component built without a window, driven through its key handler, its change
// callback and its drop target, against the real player model on a temporary library.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "app/MainComponent.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/sheets/ConfirmPrompt.h"
#include "views/sheets/ImportSheet.h"

namespace quenwick
{
namespace
{

using juce::KeyPress;
using juce::ModifierKeys;

using test::alt;
using test::ctrl;
using test::key;
using test::shift;

// The character is passed on unchanged whatever the modifiers, so this suits plain and Shift
// presses. Under Ctrl a letter arrives as a control character, and those presses are written out
// with key instead.
KeyPress character (juce::juce_wchar c, int mods = 0)
{
    return KeyPress ((int) c, ModifierKeys (mods), c);
}

// Gives each test its own library folder and at most one main component. The order matters:
// writeLibrary first, then open, which reads the library, then keys or model calls, and settle
// before looking at what the panels show.
class MainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before open builds the component, since the library root is taken from the
        // environment. It stays set until the fixture is destroyed, after main has gone.
        rootEnv = std::make_unique<test::ScopedEnv> ("QUENWICK_LIBRARY_ROOT", folder.path().getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        // The component and its model go first, the pump then runs what they left in the message
        // queue, and only then is the output closed. The temporary pointer reaches the one
        // AudioOutput shared by the process, or makes one for this statement if nobody holds it.
        main.reset();
        test::pumpMessagesFor (20);
        juce::SharedResourcePointer<AudioOutput>()->close();
    }

    // A library of tracks of the given lengths, the first one current.
    void writeLibrary (std::initializer_list<double> seconds, const std::function<void (LibraryDocument&)>& change = {})
    {
        // Titles are numbered from the prefix, so the first track is "Track 1". The tracks are
        // kept in the order written, and tests take their ids from tracks[0] and tracks[1].
        const auto written = test::writeLibrary (folder.path(), "Track", seconds, change);
        tracks.insert (tracks.end(), written.begin(), written.end());
    }

    // Builds the component on the library as it is on disk now, so later changes to the files are
    // not part of the test. The short pump does not promise that the audio file is loaded; a test
    // that depends on it has to wait for isFileLoaded.
    MainComponent& open()
    {
        main = std::make_unique<MainComponent>();
        test::pumpMessagesFor (20);
        return *main;
    }

    // Delivers the model's change message, as the message loop does.
    void settle()
    {
        // The model's own state changes at once, but the panels follow only when this message
        // arrives. Tests therefore read the model straight after a key and call this before
        // reading a component.
        test::pumpMessagesFor (30);
    }

    // Needs open to have been called, as main is null until then.
    PlayerModel& model() { return main->getModel(); }

    // Members are destroyed in reverse order, so the folder outlives everything that may still
    // refer to files in it.
    test::TempFolder folder;
    // The theme is asked for through free functions such as isDarkMode, not through the component,
    // so it is fixed here before a test starts instead of being left as the previous one set it.
    test::ScopedTheme theme { false };
    std::unique_ptr<test::ScopedEnv> rootEnv;
    std::vector<Track> tracks;
    std::unique_ptr<MainComponent> main;
};

TEST_F (MainComponentTest, BuildsItsPanelsInOrderAndLaysThemOut)
{
    // The flag is stored with the library, so the notes panel is there from the first layout,
    // without a change message.
    writeLibrary ({ 10.0 }, [] (LibraryDocument& d) { d.notesPanelVisible = true; });
    auto& m = open();

    EXPECT_EQ (m.getBounds(), juce::Rectangle<int> (0, 0, 1180, 760));
    EXPECT_TRUE (m.getWantsKeyboardFocus());

    // Child order is also the drawing order, the last one in front. The viewer thus covers the
    // panels, and the two overlays cover the viewer.
    const juce::Component* expectedOrder[] = { &m.getSidebar(), &m.getWaveformPanel(), &m.getNotesPanel(),
                                               &m.getNotesViewer(), &m.getPromptOverlay(), &m.getDropOverlay() };
    // Fatal, because the loop below relies on there being a child at each of the six positions.
    ASSERT_EQ (m.getNumChildComponents(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (m.getChildComponent (i), expectedOrder[i]) << i;

    EXPECT_TRUE (m.getSidebar().isVisible());
    EXPECT_TRUE (m.getNotesPanel().isVisible());
    EXPECT_FALSE (m.getNotesViewer().isVisible());
    EXPECT_FALSE (m.getPromptOverlay().isVisible());
    EXPECT_FALSE (m.getDropOverlay().isVisible());

    // The window keeps a margin of 10 on each side, which leaves 760 - 20 = 740 for the height of
    // a column.
    EXPECT_EQ (m.getSidebar().getBounds(), juce::Rectangle<int> (10, 10, 260, 740));
    // The link field fills the sidebar's slot for it.
    EXPECT_EQ (m.getLinkField().getParentComponent(), &m.getSidebar());
    EXPECT_TRUE (m.getLinkField().isVisible());
    // Without this the comparison of bounds below would also pass for two empty rectangles.
    EXPECT_FALSE (m.getSidebar().getLinkFieldSlot().isEmpty());
    EXPECT_EQ (m.getLinkField().getBounds(), m.getSidebar().getLinkFieldSlot());
    EXPECT_EQ (m.getNotesPanel().getBounds(), juce::Rectangle<int> (950, 10, 220, 740));
    // The waveform gets what the columns leave: the sidebar ends at 270 and the notes panel begins
    // at 950, so with gaps of 10 it runs from 280 to 940, which is 660 wide.
    EXPECT_EQ (m.getWaveformPanel().getBounds(), juce::Rectangle<int> (280, 10, 660, 740));
    EXPECT_EQ (m.getNotesViewer().getBounds(), juce::Rectangle<int> (10, 10, 1160, 740));
    EXPECT_EQ (m.getPromptOverlay().getBounds(), juce::Rectangle<int> (0, 0, 1180, 760));
    // Bounds are relative to the parent, and the viewer and the notes panel start at different
    // places, so the two buttons can only be compared in screen coordinates.
    EXPECT_EQ (m.getNotesViewer().getBackButton().getBounds(), juce::Rectangle<int> (951, 665, 198, 40));
    // The viewer's own button sits where the notes panel shows its button.
    EXPECT_EQ (m.getNotesViewer().getBackButton().getScreenBounds(), m.getNotesPanel().getViewerButton().getScreenBounds());

    // The panels were filled from the model.
    EXPECT_EQ (m.getWaveformPanel().getTitle().text, "Track 1");
    EXPECT_EQ (m.getSidebar().getRows().size(), 1u);
}

TEST_F (MainComponentTest, FollowsTheModelsPanelFlagsAndTheme)
{
    writeLibrary ({ 10.0 });
    auto& m = open();
    EXPECT_FALSE (m.getNotesPanel().isVisible());
    // With the notes panel hidden the waveform takes over its width and the gap: 660 + 220 + 10 =
    // 890.
    EXPECT_EQ (m.getWaveformPanel().getBounds(), juce::Rectangle<int> (280, 10, 890, 740));

    model().setNotesPanelVisible (true);
    model().setDarkMode (true);
    settle();
    EXPECT_TRUE (m.getNotesPanel().isVisible());
    EXPECT_EQ (m.getWaveformPanel().getBounds(), juce::Rectangle<int> (280, 10, 660, 740));
    EXPECT_TRUE (isDarkMode());
    const auto image = test::renderComponent (m);
    // The point (2, 2) lies in the margin of 10 around the panels, so it shows the component's own
    // background.
    EXPECT_EQ (image.getPixelAt (2, 2), Palette::windowBackground());
    // The palette answers for whichever theme is current, so the check above would hold in either;
    // the literal colour pins the dark one.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff2e3841));

    model().setNotesViewerOpen (true);
    settle();
    EXPECT_TRUE (m.getNotesViewer().isVisible());
    // The viewer above the panels, the prompt overlay above the viewer.
    EXPECT_GT (m.getIndexOfChildComponent (&m.getNotesViewer()), m.getIndexOfChildComponent (&m.getNotesPanel()));
    EXPECT_GT (m.getIndexOfChildComponent (&m.getPromptOverlay()), m.getIndexOfChildComponent (&m.getNotesViewer()));

    // Escape closes the viewer at once; other keys belong to the viewer and do nothing.
    EXPECT_TRUE (m.keyPressed (character ('l')));
    // The viewer reports the key as handled, so it travels no further, yet the loop is left alone.
    EXPECT_FALSE (model().currentLoop().enabled);
    EXPECT_TRUE (m.keyPressed (key (KeyPress::escapeKey, 0, 0x1b)));
    // The model's flag drops during the key press itself. The component is hidden only by the
    // change message, hence the settle before its visibility is checked.
    EXPECT_FALSE (model().isNotesViewerOpen());
    settle();
    EXPECT_FALSE (m.getNotesViewer().isVisible());
}

// One long run in which each step starts from the state the one before left behind: playhead,
// speed, pitch and loop points carry over. Inserting or moving a step changes the numbers expected
// after it.
TEST_F (MainComponentTest, PlayerKeysDriveTheModel)
{
    writeLibrary ({ 30.0, 20.0 });
    auto& m = open();
    // The file opens in the background.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model().isFileLoaded(); }, 10000));
    ASSERT_EQ (model().getPlayhead(), 0.0);

    // Seeking.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::rightKey)));
    // Plain arrows move by 5 s and Shift by 1 s, so the playhead goes 0, 5, 4.
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 5.0);
    EXPECT_TRUE (m.keyPressed (key (KeyPress::leftKey, shift)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 4.0);
    // False tells JUCE to offer the key to the parent component, so an unmatched combination must
    // both return false and leave the playhead where it was.
    EXPECT_FALSE (m.keyPressed (key (KeyPress::leftKey, ctrl | shift)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 4.0);
    EXPECT_TRUE (m.keyPressed (key (KeyPress::endKey)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), model().playableEnd());
    EXPECT_TRUE (m.keyPressed (key (KeyPress::homeKey)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 0.0);

    // Speed and pitch; without a pointer over a column, Up and Down are the speed.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::upKey)));
    EXPECT_DOUBLE_EQ (model().getSpeed(), 1.05);
    EXPECT_TRUE (m.keyPressed (key (KeyPress::downKey)));
    EXPECT_TRUE (m.keyPressed (key (KeyPress::downKey)));
    // Each press moves the speed by 0.05, so one Up and two Down give 1.05, 1.00 and 0.95.
    EXPECT_DOUBLE_EQ (model().getSpeed(), 0.95);
    EXPECT_TRUE (m.keyPressed (character ('0')));
    EXPECT_DOUBLE_EQ (model().getSpeed(), 1.0);
    EXPECT_TRUE (m.keyPressed (key (KeyPress::upKey, ctrl)));
    EXPECT_TRUE (m.keyPressed (key (KeyPress::upKey, alt)));
    EXPECT_TRUE (m.keyPressed (key (KeyPress::upKey, alt)));
    // Semitones and cents are counted separately: one Ctrl+Up and two Alt+Up give 1 and 2. Ctrl+0
    // below clears both.
    EXPECT_EQ (model().getSemitones(), 1);
    EXPECT_EQ (model().getCents(), 2);
    // X11 delivers Ctrl+0 with the character itself.
    EXPECT_TRUE (m.keyPressed (key ('0', ctrl, '0')));
    EXPECT_EQ (model().getSemitones(), 0);
    EXPECT_EQ (model().getCents(), 0);

    // Loop points: "]" 0.03 s after "[" sets B but leaves the loop off.
    model().seek (10.0);
    EXPECT_TRUE (m.keyPressed (character ('[')));
    model().seek (10.03);
    EXPECT_TRUE (m.keyPressed (character (']')));
    EXPECT_EQ (model().currentLoop().a, std::optional<double> (10.0));
    // Fatal, since the next line dereferences the optional.
    ASSERT_TRUE (model().currentLoop().b.has_value());
    EXPECT_NEAR (*model().currentLoop().b, 10.03, 1e-9);
    EXPECT_FALSE (model().currentLoop().enabled);
    model().seek (14.0);
    EXPECT_TRUE (m.keyPressed (character (']')));
    // The second "]" replaces B with 14, and a loop from 10 to 14 is long enough to be switched on
    // by the same key.
    EXPECT_TRUE (model().currentLoop().enabled);
    // Alt+Left nudges the loop edge nearest the playhead.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::leftKey, alt)));
    // The playhead is at 14, 0 s from B and 4 s from A, so B moves, by 0.1 to 13.9.
    EXPECT_NEAR (*model().currentLoop().b, 13.9, 1e-9);
    // "[" at or after B clears B and switches the loop off.
    model().seek (15.0);
    // 15 lies past B at 13.9, so A becomes 15 and B is dropped, as a loop cannot end before it
    // starts.
    EXPECT_TRUE (m.keyPressed (character ('[')));
    EXPECT_FALSE (model().currentLoop().b.has_value());
    EXPECT_FALSE (model().currentLoop().enabled);

    // Ctrl+L as X11 delivers it: the key code and a control character.
    model().seek (12.0);
    // 'L' is 0x4c, and 0x4c - 0x40 gives the control character 0x0c. The jump goes to the A of 15
    // set above, so a start point is enough; neither B nor a running loop is needed.
    EXPECT_TRUE (m.keyPressed (key ('l', ctrl, 0x0c)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 15.0);

    // The video switch flips the stored flag.
    EXPECT_TRUE (m.keyPressed (character ('v')));
    EXPECT_TRUE (model().isVideoVisible());
    EXPECT_TRUE (m.keyPressed (character ('v')));
    EXPECT_FALSE (model().isVideoVisible());

    // Keys that match no row are not handled.
    EXPECT_FALSE (m.keyPressed (character ('x')));
    // Escape has a meaning only while the notes viewer or a sheet is open; with neither it is left
    // to others.
    EXPECT_FALSE (m.keyPressed (key (KeyPress::escapeKey, 0, 0x1b)));
}

TEST_F (MainComponentTest, MarkerKeys)
{
    writeLibrary ({ 30.0 });
    auto& m = open();

    // "1" with no marker of that number is handled and moves nothing.
    model().seek (7.0);
    // The key belongs to the player whether or not the marker exists, so it counts as handled.
    EXPECT_TRUE (m.keyPressed (character ('1')));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 7.0);

    for (const double t : { 1.0, 3.0 })
    {
        model().seek (t);
        EXPECT_TRUE (m.keyPressed (character ('m')));
    }
    ASSERT_EQ (model().currentMarkers().size(), 2u);

    EXPECT_TRUE (m.keyPressed (character ('2')));
    // The digit counts markers from 1, so "2" goes to the second one, at 3 s.
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 3.0);

    // Equally near: the earlier marker in stored order goes.
    model().seek (2.0);
    // From 2 s the markers at 1 and 3 are both 1 s away, and the one at 1 is removed.
    EXPECT_TRUE (m.keyPressed (character ('M', shift)));
    ASSERT_EQ (model().currentMarkers().size(), 1u);
    EXPECT_DOUBLE_EQ (model().currentMarkers().front().time, 3.0);

    // Caps lock: a capital M without Shift does nothing.
    EXPECT_FALSE (m.keyPressed (character ('M')));
    EXPECT_EQ (model().currentMarkers().size(), 1u);

    // The remaining marker is still 1 s from the playhead and goes all the same: being nearest is
    // enough, it need not be at the playhead.
    EXPECT_TRUE (m.keyPressed (character ('M', shift)));
    EXPECT_TRUE (model().currentMarkers().empty());
    // With no marker left the key is still handled and changes nothing.
    EXPECT_TRUE (m.keyPressed (character ('M', shift)));
}

TEST_F (MainComponentTest, PromptKeysOpenTheSheetsAndSilenceThePlayerKeys)
{
    writeLibrary ({ 30.0, 20.0 });
    auto& m = open();

    // Return asks for the current track's info; the sheet then takes the keys.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::returnKey, 0, '\r')));
    ASSERT_TRUE (model().getTrackInfoPrompt().has_value());
    EXPECT_EQ (model().getTrackInfoPrompt()->title, "Track 1");
    settle();
    EXPECT_TRUE (m.getPromptOverlay().isVisible());
    // An open sheet makes the component decline the keys, with false, where the viewer swallows
    // them with true. The unchanged playhead shows that the seek did not happen either.
    EXPECT_FALSE (m.keyPressed (key (KeyPress::rightKey)));
    EXPECT_DOUBLE_EQ (model().getPlayhead(), 0.0);
    EXPECT_FALSE (m.keyPressed (character ('?', shift)));
    EXPECT_FALSE (model().isCheatSheetVisible());

    // Escape on the sheet cancels it.
    ASSERT_NE (m.getPromptOverlay().getSheet(), nullptr);
    // There is no window here to give the sheet keyboard focus, so the key is handed to it
    // directly.
    EXPECT_TRUE (m.getPromptOverlay().getSheet()->keyPressed (key (KeyPress::escapeKey, 0, 0x1b)));
    EXPECT_FALSE (model().getTrackInfoPrompt().has_value());
    settle();
    EXPECT_FALSE (m.getPromptOverlay().isVisible());

    // Backspace without a selection asks to delete the current track.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::backspaceKey, 0, 8)));
    ASSERT_TRUE (model().getDeleteTracksPrompt().has_value());
    // With nothing selected the set holds just the current track, which is the first one written.
    EXPECT_EQ (*model().getDeleteTracksPrompt(), std::set<juce::Uuid> { tracks[0].id });
    settle();
    auto* confirm = dynamic_cast<ConfirmPrompt*> (m.getPromptOverlay().getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->title, "Delete from library and disk?");
    EXPECT_TRUE (confirm->body.startsWith ("Track 1\n\nThis removes the track"));
    // Calls the button's handler in place of a mouse click. The prompt is withdrawn from the model
    // at once, and the settle that follows lets the overlay drop the sheet, so confirm must not be
    // used after it.
    confirm->cancelButton.onClick();
    EXPECT_FALSE (model().getDeleteTracksPrompt().has_value());
    settle();

    // G needs a selection; with one it asks for the group's name.
    model().clearTrackSelection();
    EXPECT_FALSE (m.keyPressed (character ('g')));
    model().selectTracks ({ tracks[0].id, tracks[1].id });
    EXPECT_TRUE (m.keyPressed (character ('g')));
    EXPECT_TRUE (model().getGroupNamePrompt().has_value());
    // Cancelled before the next key, because an open prompt would keep it from the player.
    model().cancelGroupNamePrompt();

    // Backspace with a selection asks for the selection; the active note does not count while
    // the notes panel is hidden.
    EXPECT_TRUE (m.keyPressed (key (KeyPress::deleteKey)));
    // The whole selection is asked for, not only the current track.
    EXPECT_EQ (*model().getDeleteTracksPrompt(), (std::set<juce::Uuid> { tracks[0].id, tracks[1].id }));
    model().cancelTrackDelete();

    // "n" needs a usable loop.
    EXPECT_FALSE (m.keyPressed (character ('n')));
    // A loop from 2 to 4 s gives the new note its range; before it existed "n" was not handled.
    model().seek (2.0);
    model().setLoopStart();
    model().seek (4.0);
    model().setLoopEnd();
    EXPECT_TRUE (m.keyPressed (character ('n')));
    EXPECT_TRUE (model().getNotePrompt().has_value());
}

TEST_F (MainComponentTest, BackspaceAsksForTheActiveNoteWhileTheNotesPanelShows)
{
    Lick lick;
    lick.id = juce::Uuid();
    lick.name = "Bridge";
    lick.a = 2.0;
    lick.b = 4.0;

    writeLibrary ({ 30.0 }, [] (LibraryDocument& d) { d.notesPanelVisible = true; });
    {
        // Adds the note through a separate store and saves it. The block ends the store's life
        // before open reads the library, so the two never work on it together.
        auto store = test::openStore (folder.path(), 0.0);
        store->updateTrack (tracks[0].id, [&] (Track& t) { t.licks.push_back (lick); });
        store->save();
    }
    auto& m = open();
    // Makes the note active directly in the model, without going through the notes panel.
    PlayerModelTestAccess::activeLickId (model()) = lick.id;

    EXPECT_TRUE (m.keyPressed (key (KeyPress::backspaceKey, 0, 8)));
    ASSERT_TRUE (model().getNoteDeletePrompt().has_value());
    EXPECT_EQ (model().getNoteDeletePrompt()->id, lick.id);
    // Backspace can mean the note or the current track; the active note comes first, and only one
    // prompt may be raised.
    EXPECT_FALSE (model().getDeleteTracksPrompt().has_value());
    settle();
    auto* confirm = dynamic_cast<ConfirmPrompt*> (m.getPromptOverlay().getSheet());
    ASSERT_NE (confirm, nullptr);
    EXPECT_EQ (confirm->title, "Delete this note?");
    EXPECT_TRUE (confirm->body.contains ("Bridge"));
}

// In an empty library there is no current track, so Backspace and Return have nothing to act on:
// both must return false and leave no prompt behind.
TEST_F (MainComponentTest, NothingToDeleteIsNotHandled)
{
    writeLibrary ({});
    auto& m = open();
    EXPECT_FALSE (m.keyPressed (key (KeyPress::backspaceKey, 0, 8)));
    EXPECT_FALSE (m.keyPressed (key (KeyPress::returnKey, 0, '\r')));
    EXPECT_FALSE (model().hasPendingPrompt());
}

TEST_F (MainComponentTest, TheQuestionMarkFlipsTheCheatSheetFlag)
{
    writeLibrary ({ 10.0 });
    auto& m = open();
    EXPECT_TRUE (m.keyPressed (character ('?', shift)));
    EXPECT_TRUE (model().isCheatSheetVisible());
    settle();
    EXPECT_TRUE (m.getWaveformPanel().getHelpButton().isActive);
    // The character decides here, not the modifiers, so Ctrl+Shift+? switches the sheet off again
    // just as Shift+? switched it on.
    EXPECT_TRUE (m.keyPressed (key ('?', ctrl | shift, '?')));
    EXPECT_FALSE (model().isCheatSheetVisible());
    settle();
    EXPECT_FALSE (m.getWaveformPanel().getHelpButton().isActive);
}

// regionOf turns the component under the pointer into the region that playerKeyFor uses to choose
// between speed, tracks and notes for Up and Down.
TEST_F (MainComponentTest, RegionsFollowTheColumns)
{
    writeLibrary ({ 10.0 });
    auto& m = open();
    using Region = MainComponent::Region;

    // These stand for content inside the columns. As locals they are destroyed at the end of the
    // test, before TearDown takes the panels away, and leave their parents on their own.
    juce::Component inSidebar, inNotes;
    m.getSidebar().addAndMakeVisible (inSidebar);
    m.getNotesPanel().addAndMakeVisible (inNotes);

    // Null means that the pointer is over no component of the window.
    EXPECT_EQ (m.regionOf (nullptr), Region::elsewhere);
    EXPECT_EQ (m.regionOf (&m.getSidebar()), Region::sidebar);
    // A component deep in a column counts as that column, so the search has to climb through the
    // parents.
    EXPECT_EQ (m.regionOf (&inSidebar), Region::sidebar);
    EXPECT_EQ (m.regionOf (&m.getWaveformPanel()), Region::elsewhere);
    EXPECT_EQ (m.regionOf (&m.getNotesViewer()), Region::elsewhere);
    // Over the hidden notes panel's place is elsewhere.
    EXPECT_EQ (m.regionOf (&inNotes), Region::elsewhere);

    model().setNotesPanelVisible (true);
    // The answer depends on whether the panel is visible, and that changes only with the message.
    settle();
    EXPECT_EQ (m.regionOf (&inNotes), Region::notesPanel);
    EXPECT_EQ (m.regionOf (&m.getNotesPanel()), Region::notesPanel);
}

// Follows one drop from the drag through the background reading and the naming sheet to the stored
// track. Reading and copying both run in the background, so the test waits on the model's state
// for each and not for a fixed time.
TEST_F (MainComponentTest, DroppedFilesGoToTheImportAndItsSheet)
{
    writeLibrary ({});
    auto& m = open();

    const auto song = folder.child ("in/song.wav");
    ASSERT_TRUE (song.getParentDirectory().createDirectory());
    // 44100 * 2 frames at 44100 Hz make two seconds of stereo sound.
    ASSERT_TRUE (test::writeAudioFixture (song, { 44100.0, 2, 44100 * 2, 16, test::sineWave (440.0, 44100.0) }));
    const auto text = folder.child ("in/readme.txt");
    ASSERT_TRUE (text.replaceWithText ("hello"));

    EXPECT_TRUE (MainComponent::qualifiesForImport (song.getFullPathName()));
    EXPECT_TRUE (MainComponent::qualifiesForImport (song.getParentDirectory().getFullPathName()));
    // The path does not exist, so the name alone decides here, and capitals in the extension make
    // no difference.
    EXPECT_TRUE (MainComponent::qualifiesForImport ("/not/there/clip.MOV"));
    EXPECT_TRUE (MainComponent::qualifiesForImport ("/not/there/take.AIFF"));
    EXPECT_FALSE (MainComponent::qualifiesForImport (text.getFullPathName()));
    EXPECT_FALSE (MainComponent::qualifiesForImport (""));

    const juce::StringArray onlyText { text.getFullPathName() };
    EXPECT_FALSE (m.isInterestedInFileDrag (onlyText));

    const juce::StringArray mixed { song.getFullPathName(), text.getFullPathName() };
    // One usable file is enough to accept the drag. The text file comes along and is reported
    // later.
    ASSERT_TRUE (m.isInterestedInFileDrag (mixed));
    m.fileDragEnter (mixed, 10, 10);
    EXPECT_TRUE (m.getDropOverlay().isVisible());
    m.fileDragExit (mixed);
    EXPECT_FALSE (m.getDropOverlay().isVisible());

    m.fileDragEnter (mixed, 10, 10);
    m.filesDropped (mixed, 10, 10);
    EXPECT_FALSE (m.getDropOverlay().isVisible());
    EXPECT_TRUE (model().isImportBusy());
    // Refreshed by hand, because pumping messages could let the reading finish before its display
    // has been looked at.
    m.getSidebar().refresh();
    EXPECT_TRUE (m.getSidebar().isReadingShown());

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model().getImportNamingPrompt().has_value(); }, 10000));
    settle();
    EXPECT_FALSE (m.getSidebar().isReadingShown());
    // The text file was reported, the song offered for naming.
    EXPECT_TRUE (m.getSidebar().getNoticeText().contains ("readme.txt")) << m.getSidebar().getNoticeText();
    // The sheet belongs to the overlay, so the pointer is good only until the settle after Add.
    auto* sheet = dynamic_cast<ImportSheet*> (m.getPromptOverlay().getSheet());
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->title, "Name these files");
    EXPECT_EQ (sheet->saveButton.text, "Add");
    ASSERT_EQ (sheet->rows.size(), 1u);
    EXPECT_EQ (sheet->sheetHeight(), 120 + 96);

    sheet->rows[0]->titleField.editor.setText ("My Song", false);
    sheet->rows[0]->soloistField.editor.setText ("Someone", false);
    // A double click on Add, before the change message takes the sheet away, adds once.
    sheet->saveButton.onClick();
    sheet->saveButton.onClick();
    settle();
    EXPECT_FALSE (m.getPromptOverlay().isVisible());
    // The copy into the library runs on the pool, and a busy machine may not have finished it yet.
    const auto& document = test::storedDocument (model());
    // The result of the wait is not checked here; if it times out, the fatal size check below
    // fails instead.
    test::pumpMessagesUntil ([&] { return ! model().isImportBusy(); }, 10000);
    settle();
    // One track and not two: the second click added nothing.
    ASSERT_EQ (document.tracks.size(), 1u);
    EXPECT_EQ (document.tracks[0].title, "My Song");
    EXPECT_EQ (document.tracks[0].soloist, "Someone");
    EXPECT_EQ (m.getSidebar().getRows().size(), 1u);
}

TEST_F (MainComponentTest, DroppedOggAndOpusFilesAreImportedLikeAnyOther)
{
    writeLibrary ({});
    auto& m = open();

    const auto ogg = folder.child ("in/Ballad.ogg");
    const auto opus = folder.child ("in/Etude.opus");
    ASSERT_TRUE (test::writeAudioFixture (ogg, { 44100.0, 2, 44100 * 2, 16, test::sineWave (330.0, 44100.0) }));
    // The Opus file is made by the ffmpeg program, so this test needs it installed with the
    // libopus encoder. The tone lasts 3 s, which tells it apart from the 2 s Ogg file.
    ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=3", "-c:a", "libopus", opus.getFullPathName() }).exitCode, 0);

    // Each file is offered alone, since in a pair one accepted file would hide that the other was
    // refused.
    for (const auto& file : { ogg, opus })
        EXPECT_TRUE (m.isInterestedInFileDrag ({ file.getFullPathName() })) << file.getFileName();

    const juce::StringArray both { ogg.getFullPathName(), opus.getFullPathName() };
    m.fileDragEnter (both, 10, 10);
    m.filesDropped (both, 10, 10);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model().getImportNamingPrompt().has_value(); }, 10000));
    settle();
    // A skipped file would be reported in a notice, so its absence means that both were read.
    EXPECT_FALSE (model().getNotice().has_value()) << model().getNotice().value_or ("");

    auto* sheet = dynamic_cast<ImportSheet*> (m.getPromptOverlay().getSheet());
    ASSERT_NE (sheet, nullptr);
    ASSERT_EQ (sheet->rows.size(), 2u);
    // The names are left as the sheet suggests them, so the titles checked below come from the
    // file names.
    sheet->saveButton.onClick();
    settle();

    const auto& document = test::storedDocument (model());
    // Waits for both conditions, so that the two tracks are in the document before they are
    // indexed.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! model().isImportBusy() && document.tracks.size() == 2; }, 10000));
    EXPECT_EQ (document.tracks[0].title, "Ballad");
    EXPECT_NEAR (document.tracks[0].duration, 2.0, 0.05);
    // The stored copy keeps the extension of its source.
    EXPECT_TRUE (document.tracks[0].fileName.endsWith (".ogg")) << document.tracks[0].fileName;
    EXPECT_EQ (document.tracks[1].title, "Etude");
    EXPECT_NEAR (document.tracks[1].duration, 3.0, 0.1);
    EXPECT_TRUE (document.tracks[1].fileName.endsWith (".opus")) << document.tracks[1].fileName;
}

// Plays for real, so it needs a sound server: without one the playhead would have nothing to move
// it.
TEST_F (MainComponentTest, SpacePlaysAndPausesThroughTheSoundServer)
{
    // Started before the component is built, so that it is there when playback asks for an output.
    // As a local it also ends before TearDown, by which time playback has been stopped.
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    writeLibrary ({ 10.0 });
    auto& m = open();

    EXPECT_TRUE (m.keyPressed (key (KeyPress::spaceKey, 0, ' ')));
    EXPECT_TRUE (model().isPlaying());
    // isPlaying only shows the intention; a playhead that passes 0.2 s shows that sound is really
    // being consumed.
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return model().getPlayhead() > 0.2; }, 10000));
    // Space with a modifier is not the player's.
    EXPECT_FALSE (m.keyPressed (key (KeyPress::spaceKey, shift, ' ')));
    EXPECT_TRUE (m.keyPressed (key (KeyPress::spaceKey, 0, ' ')));
    EXPECT_FALSE (model().isPlaying());

    // In the notes viewer Space plays even with a modifier held.
    model().setNotesViewerOpen (true);
    settle();
    EXPECT_TRUE (m.keyPressed (key (KeyPress::spaceKey, alt, ' ')));
    EXPECT_TRUE (model().isPlaying());
    // The viewer runs its timer while the sound plays, which keeps its display moving.
    EXPECT_TRUE (m.getNotesViewer().isTimerRunning());
    EXPECT_TRUE (m.keyPressed (key (KeyPress::spaceKey, 0, ' ')));
    EXPECT_FALSE (model().isPlaying());

    // A confirmation shown over the viewer takes the keys: Space neither plays nor reaches it.
    Lick lick;
    lick.id = juce::Uuid();
    lick.name = "Riff";
    // The note is not in the library; the prompt is raised from the object passed in.
    model().requestNoteDelete (lick);
    settle();
    // Only the effects are checked, not the return value: playback stays off, and the prompt is
    // still pending, so Space did not press one of its buttons.
    m.keyPressed (key (KeyPress::spaceKey, 0, ' '));
    EXPECT_FALSE (model().isPlaying());
    EXPECT_TRUE (model().getNoteDeletePrompt().has_value());
    model().cancelNoteDelete();
    model().setNotesViewerOpen (false);
}

} // namespace
} // namespace quenwick
