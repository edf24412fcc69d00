// The application's windows on a real X server: the main window in this process, and the real
// program started as a child process. Without a display these tests skip; the test run starts
// them under Xvfb.

#include <future>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "app/AboutWindow.h"
#include "app/ChildProgram.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "support/XWindows.h"
#include "ui/Fonts.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/player/CheatSheet.h"
#include "views/sheets/ImportSheet.h"

namespace quenwick
{
namespace
{

using juce::KeyPress;
using test::pumpMessagesFor;
using test::pumpMessagesUntil;

bool saveShot (const juce::Image& shot, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (shot, out);
}

// The bits of Xlib the tests need, loaded as the framework loads them.
struct Xlib
{
    Xlib()
    {
        handle = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr)
            return;
        openDisplay = (void* (*) (const char*)) dlsym (handle, "XOpenDisplay");
        closeDisplay = (int (*) (void*)) dlsym (handle, "XCloseDisplay");
        internAtom = (unsigned long (*) (void*, const char*, int)) dlsym (handle, "XInternAtom");
        sendEvent = (int (*) (void*, unsigned long, int, long, void*)) dlsym (handle, "XSendEvent");
        flush = (int (*) (void*)) dlsym (handle, "XFlush");
    }

    // A bare X server knows no window-manager atoms, and the framework then asks for no close
    // message; a desktop's window manager has made them long before a program starts. They are
    // made here on a connection kept open, so that the server keeps them.
    void makeWindowManagerAtoms()
    {
        if (openDisplay == nullptr)
            return;
        if (keptDisplay == nullptr)
            keptDisplay = openDisplay (nullptr);
        if (keptDisplay == nullptr)
            return;
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
            internAtom (keptDisplay, name, 0);
        flush (keptDisplay);
    }

    // What the close button of a window manager sends.
    bool sendDeleteWindow (unsigned long window) const
    {
        if (openDisplay == nullptr)
            return false;
        auto* display = openDisplay (nullptr);
        if (display == nullptr)
            return false;

        // XClientMessageEvent, as Xlib lays it out on 64-bit Linux.
        struct
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window;
            unsigned long messageType;
            int format;
            long data[5];
        } message {};
        message.type = 33; // ClientMessage
        message.display = display;
        message.window = window;
        message.messageType = internAtom (display, "WM_PROTOCOLS", 0);
        message.format = 32;
        message.data[0] = (long) internAtom (display, "WM_DELETE_WINDOW", 0);

        char event[192] {};
        std::memcpy (event, &message, sizeof (message));
        const bool sent = sendEvent (display, window, 0, 0, event) != 0;
        flush (display);
        closeDisplay (display);
        return sent;
    }

    void* handle = nullptr;
    void* keptDisplay = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    unsigned long (*internAtom) (void*, const char*, int) = nullptr;
    int (*sendEvent) (void*, unsigned long, int, long, void*) = nullptr;
    int (*flush) (void*) = nullptr;
};

Xlib& xlib()
{
    static Xlib instance;
    return instance;
}

juce::File screenshotFolder()
{
    if (const auto* dir = std::getenv ("QUENWICK_SCREENSHOT_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quenwick-screenshots");
}

using test::windowsNamed;

class AppOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        test::prepareWindows (lookAndFeel);
        rootEnv = std::make_unique<test::ScopedEnv> ("QUENWICK_LIBRARY_ROOT", root().getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        window.reset();
        closeAboutWindow();
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::File root() const { return folder.child ("library"); }
    juce::File stateFile() const { return root().getChildFile ("window-state.txt"); }

    void writeLibrary (std::initializer_list<double> seconds, const std::function<void (LibraryDocument&)>& change = {})
    {
        const auto written = test::writeLibrary (root(), "Take", seconds, change);
        tracks.insert (tracks.end(), written.begin(), written.end());
    }

    MainWindow& openWindow()
    {
        window = std::make_unique<MainWindow>();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
        pumpMessagesFor (100);
        return *window;
    }

    MainComponent& main() { return *window->getMainComponent(); }
    PlayerModel& model() { return main().getModel(); }

    test::TempFolder folder;
    test::ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    std::unique_ptr<test::ScopedEnv> rootEnv;
    std::vector<Track> tracks;
    std::unique_ptr<MainWindow> window;
};

TEST_F (AppOnScreen, FirstStartOpensMaximisedOverTheCentredBoundsAndSavesThem)
{
    auto& w = openWindow();
    EXPECT_EQ (w.getName(), "QuenWick");
    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_TRUE (w.juce::ResizableWindow::isFullScreen());
    EXPECT_EQ (w.getMenuBarNames(), (juce::StringArray { "View", "Help" }));
    EXPECT_EQ (w.getConstrainer()->getMinimumWidth(), 850);
    EXPECT_EQ (w.getConstrainer()->getMinimumHeight(), 520);
    EXPECT_EQ (w.getConstrainer()->getMaximumWidth(), 10000);

    const auto state = w.currentWindowState();
    ASSERT_TRUE (state.has_value());
    EXPECT_TRUE (state->maximised);
    EXPECT_EQ (state->bounds.getWidth(), 1180);
    EXPECT_EQ (state->bounds.getHeight(), 760);
    EXPECT_EQ (state->bounds.getCentre(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());

    window.reset();
    EXPECT_EQ (parseWindowState (stateFile().loadFileAsString()), state);
    EXPECT_FALSE (stateFile().loadFileAsString().contains ("frame"));
}

TEST_F (AppOnScreen, MenusOfferFullScreenAndAboutButNoUpdateCheck)
{
    auto& w = openWindow();

    const auto view = w.getMenuForIndex (0, "View");
    juce::PopupMenu::MenuItemIterator viewItems (view);
    ASSERT_TRUE (viewItems.next());
    EXPECT_EQ (viewItems.getItem().text, "Full Screen");
    EXPECT_EQ (viewItems.getItem().itemID, 3);
    EXPECT_EQ (viewItems.getItem().shortcutKeyDescription, "F11");
    EXPECT_FALSE (viewItems.getItem().isTicked);
    EXPECT_FALSE (viewItems.next());

    const auto help = w.getMenuForIndex (1, "Help");
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (help); it.next();)
        texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray { "About QuenWick" });

    // The update check's id does nothing in a build without an updater.
    w.menuItemSelected (MainWindow::checkForUpdatesItem, 1);
    EXPECT_EQ (getAboutWindow(), nullptr);

    // Opened once the menu's closing has been handled.
    w.menuItemSelected (MainWindow::aboutItem, 1);
    EXPECT_TRUE (pumpMessagesUntil ([] { return getAboutWindow() != nullptr; }, 5000));
}

TEST_F (AppOnScreen, RestoresTheSavedBoundsAndWritesThemBackUnchanged)
{
    for (const auto* text : { "10 20 900 700", "fs 40 30 1180 760" })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (writeWindowStateText (stateFile(), text));

        // Two starts in a row: the bounds do not creep.
        for (int run = 0; run < 2; ++run)
        {
            auto& w = openWindow();
            const auto expected = parseWindowState (text);
            EXPECT_EQ (w.juce::ResizableWindow::isFullScreen(), expected->maximised);
            if (! expected->maximised)
            {
                EXPECT_EQ (w.getBounds(), expected->bounds);
            }
            window.reset();
            EXPECT_EQ (stateFile().loadFileAsString(), text);
        }
    }

    // Refused states open maximised.
    for (const auto* text : { "fs", "10 20 900", "10 20 0 700", "    " })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (writeWindowStateText (stateFile(), text));
        auto& w = openWindow();
        EXPECT_TRUE (w.juce::ResizableWindow::isFullScreen());
        window.reset();
    }
}

TEST_F (AppOnScreen, SizeLimitsFollowThePanels)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "10 20 900 700"));
    writeLibrary ({ 10.0 }, [] (LibraryDocument& d) { d.eqPanelVisible = true; d.keyboardVisible = true; });
    auto& w = openWindow();
    EXPECT_EQ (w.getConstrainer()->getMinimumHeight(), 786);

    model().setEqPanelVisible (false);
    model().setKeyboardVisible (false);
    pumpMessagesFor (50);
    EXPECT_EQ (w.getConstrainer()->getMinimumHeight(), 520);

    // Showing the notes panel raises the minimum width, and the narrower window grows to it.
    EXPECT_EQ (w.getWidth(), 900);
    model().setNotesPanelVisible (true);
    pumpMessagesFor (50);
    EXPECT_EQ (w.getConstrainer()->getMinimumWidth(), 1080);
    EXPECT_GE (w.getWidth(), 1080);
    EXPECT_TRUE (main().getNotesPanel().isShowing());
}

TEST_F (AppOnScreen, FullScreenIsLeftBeforeTheWindowGoesAndIsNotSaved)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "10 20 900 700"));
    auto& w = openWindow();

    EXPECT_TRUE (main().keyPressed (KeyPress (KeyPress::F11Key)));
    EXPECT_TRUE (isFullScreen (w));
    EXPECT_TRUE (w.getMenuForIndex (0, "View").containsAnyActiveItems());

    // F11 still works while a prompt is pending; the player's keys do not.
    model().requestTrackInfoEdit (Track {});
    EXPECT_FALSE (main().keyPressed (KeyPress (KeyPress::rightKey)));
    EXPECT_TRUE (main().keyPressed (KeyPress (KeyPress::F11Key)));
    EXPECT_FALSE (isFullScreen (w));
    model().cancelTrackInfoPrompt();

    w.menuItemSelected (MainWindow::fullScreenItem, 0);
    EXPECT_TRUE (isFullScreen (w));
    EXPECT_FALSE (w.currentWindowState().has_value());

    window.reset();
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_EQ (stateFile().loadFileAsString(), "10 20 900 700");
}

TEST_F (AppOnScreen, CheatSheetOpensAtTheHelpButtonAndClosesEveryWay)
{
    writeLibrary ({ 10.0 });
    openWindow();
    auto& panel = main().getWaveformPanel();

    // "?" opens it next to the help button.
    EXPECT_TRUE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr && panel.getCheatSheet()->isShowing(); }, 5000));
    auto* box = panel.getCheatSheet();
    EXPECT_NE (dynamic_cast<CheatSheetView*> (box->getChildComponent (0)), nullptr);
    EXPECT_TRUE (box->getScreenBounds().expanded (40).intersects (panel.getHelpButton().getScreenBounds()));
    EXPECT_TRUE (panel.getHelpButton().isActive);

    // While it is open it has the keys: "?" closes it as it opened it.
    EXPECT_TRUE (box->keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() == nullptr; }, 5000));
    EXPECT_FALSE (model().isCheatSheetVisible());
    EXPECT_TRUE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr; }, 5000));

    // The help button closes it.
    panel.getHelpButton().onClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() == nullptr; }, 5000));
    pumpMessagesFor (50);
    EXPECT_FALSE (model().isCheatSheetVisible());
    EXPECT_FALSE (panel.getHelpButton().isActive);

    // A click outside it closes it and clears the flag.
    panel.getHelpButton().onClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr; }, 5000));
    // The framework reports a main window moved or restacked by its window manager as an input
    // attempt too: without a button down, that is no click, and the sheet stays.
    panel.getCheatSheet()->inputAttemptWhenModal();
    pumpMessagesFor (300);
    ASSERT_NE (panel.getCheatSheet(), nullptr);
    EXPECT_TRUE (model().isCheatSheetVisible());
    const auto modifiers = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    panel.getCheatSheet()->inputAttemptWhenModal();
    juce::ModifierKeys::currentModifiers = modifiers;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model().isCheatSheetVisible(); }, 5000));
    pumpMessagesFor (50);
    EXPECT_FALSE (panel.getHelpButton().isActive);
    EXPECT_EQ (panel.getCheatSheet(), nullptr);

    // F11, which the sheet lists, still works while it has the keys: full screen and back.
    for (const bool fullScreen : { true, false })
    {
        SCOPED_TRACE (fullScreen ? "F11 to full screen" : "F11 back");
        EXPECT_TRUE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr && panel.getCheatSheet()->isShowing(); }, 5000));
        EXPECT_TRUE (panel.getCheatSheet()->keyPressed (KeyPress (KeyPress::F11Key)));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return isFullScreen (*window) == fullScreen; }, 5000));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() == nullptr; }, 5000));
        EXPECT_FALSE (model().isCheatSheetVisible());
    }

    // Open when the window goes: the call-out goes with it, and touches no deleted model.
    EXPECT_TRUE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::altModifier, '?')));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr; }, 5000));
    juce::Component::SafePointer<juce::CallOutBox> open (panel.getCheatSheet());
    window.reset();
    EXPECT_EQ (open.getComponent(), nullptr);
    pumpMessagesFor (50);
}

TEST_F (AppOnScreen, OneAboutWindowAndItsLicenceDialogGoWithIt)
{
    showAboutWindow();
    auto* about = getAboutWindow();
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return about->isShowing(); }, 5000));
    EXPECT_EQ (about->getName(), "About QuenWick");
    EXPECT_EQ (about->getContentComponent()->getWidth(), 380);
    EXPECT_EQ (about->getContentComponent()->getHeight(), 34 * 10 + 257);
    EXPECT_FALSE (about->isResizable());

    showAboutWindow();
    EXPECT_EQ (getAboutWindow(), about);

    auto* view = dynamic_cast<AboutView*> (about->getContentComponent());
    ASSERT_NE (view, nullptr);
    view->rows[2]->onClick();
    auto* dialog = getLicenceDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return dialog->isShowing(); }, 5000));
    EXPECT_EQ (dialog->getName(), "TagLib");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    // The sheet keeps its size under the native title bar (it was stretched to 562 x 488).
    EXPECT_EQ (dialog->getContentComponent()->getWidth(), 560);
    EXPECT_EQ (dialog->getContentComponent()->getHeight(), 460);
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());

    // Escape closes it; so does "Done".
    static_cast<juce::Component*> (dialog)->keyPressed (KeyPress (KeyPress::escapeKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return getLicenceDialog() == nullptr; }, 5000));

    view->rows[0]->onClick();
    ASSERT_NE (getLicenceDialog(), nullptr);
    SmallButton* done = nullptr;
    for (auto* child : getLicenceDialog()->getContentComponent()->getChildren())
        if (auto* button = dynamic_cast<SmallButton*> (child); button != nullptr && button->text == "Done")
            done = button;
    ASSERT_NE (done, nullptr);
    auto* text = dynamic_cast<juce::TextEditor*> (getLicenceDialog()->getContentComponent()->getChildComponent (1));
    ASSERT_NE (text, nullptr);
    EXPECT_TRUE (text->isReadOnly());
    EXPECT_TRUE (text->getText().contains ("GNU GENERAL PUBLIC LICENSE"));
    done->onClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return getLicenceDialog() == nullptr; }, 5000));

    // Shutting down with the dialog open deletes both at once.
    view->rows[1]->onClick();
    ASSERT_NE (getLicenceDialog(), nullptr);
    closeAboutWindow();
    EXPECT_EQ (getLicenceDialog(), nullptr);
    EXPECT_EQ (getAboutWindow(), nullptr);
}

TEST_F (AppOnScreen, AClickOutsideTheFieldBeingTypedInGivesTheKeysBack)
{
    writeLibrary ({ 10.0 });
    openWindow();

    juce::TextEditor field;
    main().getSidebar().addAndMakeVisible (field);
    field.setBounds (14, 200, 200, 24);
    field.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return field.hasKeyboardFocus (false); }, 5000));

    // While typing, "?" is the field's.
    EXPECT_FALSE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
    EXPECT_FALSE (model().isCheatSheetVisible());

    // A click inside the field changes nothing; a click on the waveform ends the typing.
    auto& waveform = main().getWaveformPanel();
    main().mouseDown (test::mouseAt (field, { 5.0f, 5.0f }));
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    main().mouseDown (test::mouseAt (waveform, { 50.0f, 300.0f }));
    EXPECT_TRUE (main().hasKeyboardFocus (false));
    EXPECT_TRUE (main().keyPressed (KeyPress ('?', juce::ModifierKeys::shiftModifier, '?')));
    main().getSidebar().removeChildComponent (&field);
}

TEST_F (AppOnScreen, TypingGoesOnWhereItWasWhenMoreFilesJoinTheImportSheet)
{
    writeLibrary ({ 10.0 });
    openWindow();

    const auto itemCalled = [this] (const juce::String& title)
    {
        ImportItem item;
        item.id = juce::Uuid();
        item.sourceFile = root().getChildFile (title + ".wav");
        item.title = title;
        return item;
    };
    const auto sheet = [this] { return dynamic_cast<ImportSheet*> (main().getPromptOverlay().getSheet()); };

    PlayerModelTestAccess::importNamingPrompt (model()) = std::vector<ImportItem> { itemCalled ("one"), itemCalled ("two") };
    model().sendChangeMessage();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() != nullptr && sheet()->rows.size() == 2; }, 5000));

    auto& soloist = sheet()->rows[1]->soloistField.editor;
    soloist.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return soloist.hasKeyboardFocus (false); }, 5000));
    soloist.insertTextAtCaret ("Ja");

    PlayerModelTestAccess::importNamingPrompt (model())->push_back (itemCalled ("three"));
    model().sendChangeMessage();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sheet() != nullptr && sheet()->rows.size() == 3; }, 5000));

    // The next keys land after what was typed, in the same row and field, and nothing is
    // selected for them to replace.
    auto& again = sheet()->rows[1]->soloistField.editor;
    EXPECT_TRUE (again.hasKeyboardFocus (false));
    EXPECT_TRUE (again.getHighlightedRegion().isEmpty());
    again.insertTextAtCaret ("co");
    EXPECT_EQ (again.getText(), "Jaco");
    EXPECT_EQ (sheet()->rows[0]->titleField.editor.getText(), "one");

    sheet()->cancel();
}

TEST_F (AppOnScreen, UpAndDownFollowThePointersColumn)
{
    writeLibrary ({ 10.0, 10.0, 10.0 });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "0 0 1180 760"));
    openWindow();
    model().selectTrack (tracks[1].id, false);

    // The real pointer, moved by the X server: the framework learns of it from the events.
    const auto moveOver = [&] (juce::Component& c)
    {
        const auto target = c.getScreenBounds().getCentre();
        test::runCommand ({ "xdotool", "mousemove", juce::String (target.x), juce::String (target.y) }, 5000);
        return pumpMessagesUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != nullptr
                                               && main().regionOf (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
                                                      == main().regionOf (&c); }, 5000);
    };

    ASSERT_TRUE (moveOver (main().getSidebar()));
    EXPECT_EQ (main().regionUnderMouse(), MainComponent::Region::sidebar);
    EXPECT_TRUE (main().keyPressed (KeyPress (KeyPress::upKey)));
    EXPECT_EQ (model().getCurrentTrackId(), std::optional<juce::Uuid> (tracks[0].id));
    EXPECT_DOUBLE_EQ (model().getSpeed(), 1.0);

    ASSERT_TRUE (moveOver (main().getWaveformPanel()));
    EXPECT_TRUE (main().keyPressed (KeyPress (KeyPress::upKey)));
    EXPECT_DOUBLE_EQ (model().getSpeed(), 1.05);
    EXPECT_EQ (model().getCurrentTrackId(), std::optional<juce::Uuid> (tracks[0].id));

    // Opening the notes viewer gives the keys to the main component, so Escape closes it at once.
    model().setNotesViewerOpen (true);
    pumpMessagesFor (50);
    EXPECT_TRUE (main().hasKeyboardFocus (false));
    ASSERT_TRUE (moveOver (main().getNotesViewer()));
    EXPECT_EQ (main().regionUnderMouse(), MainComponent::Region::elsewhere);
    EXPECT_TRUE (main().keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_FALSE (model().isNotesViewerOpen());
}

TEST_F (AppOnScreen, ScreenshotsOfTheMainWindowInBothThemes)
{
    writeLibrary ({ 12.0, 30.0, 45.0 }, [] (LibraryDocument& d) { d.notesPanelVisible = true; });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "0 0 1180 760"));
    openWindow();

    const auto folderForShots = screenshotFolder();
    ASSERT_TRUE (folderForShots.createDirectory());

    for (const bool dark : { false, true })
    {
        model().setDarkMode (dark);
        pumpMessagesFor (100);
        const auto shot = window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (shot.getPixelAt (3, 40), juce::Colour (dark ? 0xff2e3841 : 0xffe7e4da));

        EXPECT_TRUE (saveShot (shot, folderForShots.getChildFile (dark ? "main-window-dark.png" : "main-window-light.png")));
    }
}

// While the library is still being read the window shows the panels as loading in the
// library's theme, and holds no store that could save or change the library; once read, it is
// the library as it was on disk, its panels, theme and selected track.
TEST_F (AppOnScreen, TheWindowShowsBeforeTheLibraryIsReadAndChangesNothingUntilThen)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "0 0 1180 760"));
    const auto folderForShots = screenshotFolder();
    ASSERT_TRUE (folderForShots.createDirectory());
    const auto libraryFile = root().getChildFile ("library.json");

    for (const bool dark : { false, true })
    {
        tracks.clear();
        ASSERT_TRUE (! libraryFile.exists() || libraryFile.deleteFile());
        writeLibrary ({ 12.0, 30.0 }, [dark] (LibraryDocument& d) { d.darkMode = dark; d.notesPanelVisible = true; });
        const auto textOnDisk = libraryFile.loadFileAsString();
        const auto backup = root().getChildFile ("library.json.bak");
        ASSERT_TRUE (! backup.exists() || backup.deleteFile());

        std::promise<void> read;
        window = std::make_unique<MainWindow> (read.get_future().share());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
        pumpMessagesFor (100);

        EXPECT_EQ (window->getMainComponent(), nullptr);
        EXPECT_FALSE (window->keyPressed (KeyPress (KeyPress::spaceKey)));
        const auto shot = window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (shot.getPixelAt (3, 40), juce::Colour (dark ? 0xff2e3841 : 0xffe7e4da));
        EXPECT_TRUE (saveShot (shot, folderForShots.getChildFile (dark ? "main-window-loading-dark.png" : "main-window-loading-light.png")));

        read.set_value();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->getMainComponent() != nullptr; }, 5000));
        pumpMessagesFor (100);
        ASSERT_EQ (model().getDocument().tracks.size(), 2u);
        EXPECT_EQ (model().getDocument().tracks[1].title, "Take 2");
        EXPECT_EQ (model().getCurrentTrackId(), std::optional<juce::Uuid> (tracks[0].id));
        EXPECT_EQ (model().isDarkMode(), dark);
        EXPECT_EQ (window->createComponentSnapshot (window->getLocalBounds()).getPixelAt (3, 40),
                   juce::Colour (dark ? 0xff2e3841 : 0xffe7e4da));
        EXPECT_TRUE (main().getNotesPanel().isShowing());
        EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1080);
        // Nothing was written while the library was read.
        EXPECT_FALSE (backup.exists());
        EXPECT_EQ (libraryFile.loadFileAsString(), textOnDisk);

        window.reset();
        pumpMessagesFor (50);
    }
}

//==============================================================================
// The real program.

#ifdef QUENWICK_APP_BINARY

class AppProcess
{
public:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    explicit AppProcess (const std::vector<std::string>& arguments = {}, const Environment& environment = {})
    {
        xlib().makeWindowManagerAtoms();
        std::vector<std::string> command { QUENWICK_APP_BINARY };
        command.insert (command.end(), arguments.begin(), arguments.end());
        program = std::make_unique<test::ChildProgram> (test::ChildProgram::Options { command, {}, environment });
        started = program->started();
        pid = (int) program->processId();
    }

    // Sends what a window manager's close button sends, and waits for the end. The framework
    // reads X events only when its connection has unread data, so an event that a round trip
    // (a pointer query of a timer, say) has already queued waits for the next one: the pointer
    // moves over the window meanwhile, as a user's would.
    int closeAndWaitForExit (const juce::String& window)
    {
        if (! xlib().sendDeleteWindow ((unsigned long) window.getLargeIntValue()))
            return -2;

        for (int i = 0; i < 60 && program->isRunning(); ++i)
        {
            program->waitForExit (500);
            test::runCommand ({ "xdotool", "mousemove", "--window", window, juce::String (100 + i % 2), "100" }, 5000);
            // A user whose click went unanswered clicks again.
            if (i % 8 == 7)
                xlib().sendDeleteWindow ((unsigned long) window.getLargeIntValue());
        }
        return waitForExit();
    }

    // The id of its main window once it shows.
    juce::String waitForWindow()
    {
        juce::StringArray ids;
        pumpMessagesUntil ([&] { ids = windowsNamed ("QuenWick"); return ! ids.isEmpty() || ! program->isRunning(); }, 20000);
        return ids.isEmpty() ? juce::String() : ids[0];
    }

    // Waits for the end; returns the exit code, or -1 when it did not end.
    int waitForExit()
    {
        const auto code = program->waitForExit (30000);
        output = program->output();
        return code.value_or (-1);
    }

    bool started = false;
    int pid = 0;
    std::unique_ptr<test::ChildProgram> program;
    juce::String output;
};

// Clicks the Add button of the import sheet in the program's window: the sheet is centred
// under the 24-pixel menu bar, Add sits 18 pixels in from its bottom-right corner. Clicks again
// until the library holds the title, since the sheet shows once the import scan is done.
void clickAddOnImportSheet (const juce::String& window, int rows, const juce::File& library, const juce::String& title)
{
    const auto geometry = test::runCommand ({ "xdotool", "getwindowgeometry", window }, 5000).output;
    const auto position = geometry.fromFirstOccurrenceOf ("Position:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
    const auto size = geometry.fromFirstOccurrenceOf ("Geometry:", false, false).trim();
    const int x = position.upToFirstOccurrenceOf (",", false, false).getIntValue();
    const int y = position.fromFirstOccurrenceOf (",", false, false).getIntValue();
    const int w = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const int h = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    ASSERT_GT (w, 0) << geometry;

    const int sheetHeight = juce::jlimit (120, 420, rows * 74) + 96;
    const int centreX = x + w / 2, centreY = y + 24 + (h - 24) / 2;
    pumpMessagesUntil ([&]
    {
        test::runCommand ({ "xdotool", "mousemove", juce::String (centreX + 250), juce::String (centreY + sheetHeight / 2 - 29),
                            "click", "1" }, 5000);
        pumpMessagesFor (300);
        return library.loadFileAsString().contains ("\"" + title + "\"");
    }, 20000);
}

TEST_F (AppOnScreen, TheProgramImportsTheFilesOfItsOwnCommandLine)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8());

    const auto first = folder.child ("in/First Take.wav");
    const auto second = folder.child ("in/With Space.flac");
    ASSERT_TRUE (first.getParentDirectory().createDirectory());
    for (const auto& f : { first, second })
        ASSERT_TRUE (test::writeAudioFixture (f, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    // Names that are no UTF-8 (a character written long, half a character) are skipped like
    // missing ones, and never reach a conversion that would read past them.
    const auto in = first.getParentDirectory().getFullPathName().toStdString();
    AppProcess app ({ first.getFullPathName().toStdString(), in + "/bad\xc0\xaf.wav", in + "/missing.wav", in + "/half\xe2\x82",
                      second.getFullPathName().toStdString() });
    const auto id = app.waitForWindow();
    ASSERT_TRUE (id.isNotEmpty());
    clickAddOnImportSheet (id, 2, root().getChildFile ("library.json"), "With Space");
    EXPECT_EQ (app.closeAndWaitForExit (id), 0) << app.output;

    auto store = test::openStore (root(), 0.0);
    ASSERT_EQ (store->getDocument().tracks.size(), 2u);
    EXPECT_EQ (store->getDocument().tracks[0].title, "First Take");
    EXPECT_EQ (store->getDocument().tracks[1].title, "With Space");
}

TEST_F (AppOnScreen, TheProgramOpensItsWindowAndQuitsCleanlyFromItsCloseButton)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8());

    AppProcess app;
    ASSERT_TRUE (app.started);
    const auto id = app.waitForWindow();
    ASSERT_TRUE (id.isNotEmpty()) << app.program->output();
    pumpMessagesFor (300);

    pumpMessagesFor (300);
    EXPECT_EQ (app.closeAndWaitForExit (id), 0) << app.output;
    EXPECT_TRUE (root().getChildFile ("library.json").existsAsFile());
    const auto state = parseWindowState (stateFile().loadFileAsString());
    ASSERT_TRUE (state.has_value()) << stateFile().loadFileAsString();
    EXPECT_TRUE (state->maximised);
    EXPECT_EQ (state->bounds.getWidth(), 1180);

    // SIGTERM is a quit request too: the restored bounds come back as they were.
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));
    AppProcess again;
    ASSERT_TRUE (again.waitForWindow().isNotEmpty());
    pumpMessagesFor (300);
    ASSERT_GT (again.pid, 0);
    ::kill ((pid_t) again.pid, SIGTERM);
    EXPECT_EQ (again.waitForExit(), 0) << again.output;
    EXPECT_EQ (stateFile().loadFileAsString(), "30 40 1000 700");
}

TEST_F (AppOnScreen, ASecondStartHandsItsFilesToTheFirstWindow)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8());

    const auto song = folder.child ("in/Handed Over.wav");
    ASSERT_TRUE (song.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeAudioFixture (song, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    AppProcess first;
    const auto id = first.waitForWindow();
    ASSERT_TRUE (id.isNotEmpty());

    // The file that exists arrives; the one that does not is named, with a failure.
    AppProcess second ({ song.getFullPathName().toStdString(), folder.child ("missing.wav").getFullPathName().toStdString() });
    EXPECT_EQ (second.waitForExit(), 1) << second.output;
    EXPECT_TRUE (second.output.contains ("missing.wav (no such file or folder)")) << second.output;
    pumpMessagesFor (500);
    EXPECT_EQ (windowsNamed ("QuenWick").size(), 1);

    // The first start shows its import sheet; Add there adds the file.
    clickAddOnImportSheet (id, 1, root().getChildFile ("library.json"), "Handed Over");

    EXPECT_EQ (first.closeAndWaitForExit (id), 0) << first.output;

    auto store = test::openStore (root(), 0.0);
    ASSERT_EQ (store->getDocument().tracks.size(), 1u);
    EXPECT_EQ (store->getDocument().tracks[0].title, "Handed Over");
}

// However a second start reaches the library (no runtime folder of its own, so the fallback
// one; a home reached through a link), it finds the program running on it and hands its file
// over: one window, and the import survives the quit. Two windows on one library lost it
// whenever the one that imported quit before the other.
TEST_F (AppOnScreen, EveryStartOnOneLibraryFindsTheProgramRunningOnIt)
{
    const auto song = folder.child ("in/Found Once.wav");
    ASSERT_TRUE (song.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeAudioFixture (song, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    const struct { const char* name; bool linkedHome; bool runtimeFolder; } cases[] {
        { "no runtime folder", false, false },
        { "a home through a link", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto home = folder.child (juce::String (c.name) + "/home");
        const auto linkedHome = folder.child (juce::String (c.name) + "/linked home");
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (home.createSymbolicLink (linkedHome, false));
        const auto library = home.getChildFile (".local/share/Quenwick/library.json");

        test::TempFolder runtime;
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
        const auto environment = [&] (const juce::File& homeFolder, bool withRuntime) -> AppProcess::Environment
        {
            return { { "HOME", homeFolder.getFullPathName().toStdString() },
                     { "QUENWICK_LIBRARY_ROOT", std::nullopt },
                     { "XDG_DATA_HOME", std::nullopt },
                     { "XDG_RUNTIME_DIR", withRuntime ? std::optional<std::string> (runtime.path().getFullPathName().toStdString())
                                                      : std::nullopt } };
        };

        AppProcess first ({}, environment (home, true));
        const auto id = first.waitForWindow();
        ASSERT_TRUE (id.isNotEmpty()) << first.program->output();

        AppProcess second ({ song.getFullPathName().toStdString() },
                           environment (c.linkedHome ? linkedHome : home, c.runtimeFolder));
        EXPECT_EQ (second.waitForExit(), 0) << second.output;
        EXPECT_EQ (windowsNamed ("QuenWick").size(), 1);

        clickAddOnImportSheet (id, 1, library, "Found Once");
        EXPECT_EQ (first.closeAndWaitForExit (id), 0) << first.output;

        auto store = test::openStore (library.getParentDirectory(), 0.0);
        ASSERT_EQ (store->getDocument().tracks.size(), 1u);
        EXPECT_EQ (store->getDocument().tracks[0].title, "Found Once");
    }
}

// The lock is taken in the library's folder, which taking it makes: an old library folder
// beside it is moved into place first, or it would be left behind for an empty library.
TEST_F (AppOnScreen, AnOldLibraryFolderIsMovedIntoPlaceBeforeTheLockIsTaken)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    const auto home = folder.child ("home");
    const auto share = home.getChildFile (".local/share");
    test::writeLibrary (share.getChildFile ("Brackmoor"), "Old Take", { 2.0 });

    AppProcess app ({}, { { "HOME", home.getFullPathName().toStdString() },
                          { "QUENWICK_LIBRARY_ROOT", std::nullopt },
                          { "XDG_DATA_HOME", std::nullopt },
                          { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() } });
    const auto id = app.waitForWindow();
    ASSERT_TRUE (id.isNotEmpty()) << app.program->output();
    EXPECT_EQ (app.closeAndWaitForExit (id), 0) << app.output;

    EXPECT_FALSE (share.getChildFile ("Brackmoor").exists());
    auto store = test::openStore (share.getChildFile ("Quenwick"), 0.0);
    ASSERT_EQ (store->getDocument().tracks.size(), 1u);
    EXPECT_EQ (store->getDocument().tracks[0].title, "Old Take 1");
}

// Two first starts at once on an old library folder, one naming the library through a link:
// the old folder is moved into place once, one start runs on it and the other hands over.
TEST_F (AppOnScreen, TwoFirstStartsAtOnceBothFindTheOldLibrary)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    const auto home = folder.child ("home");
    const auto share = home.getChildFile (".local/share");
    test::writeLibrary (share.getChildFile ("Brackmoor"), "Old Take", { 2.0 });
    ASSERT_TRUE (home.createSymbolicLink (folder.child ("linked home"), false));

    const auto environment = [&] (std::optional<std::string> root) -> AppProcess::Environment
    {
        return { { "HOME", home.getFullPathName().toStdString() },
                 { "QUENWICK_LIBRARY_ROOT", std::move (root) },
                 { "XDG_DATA_HOME", std::nullopt },
                 { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() } };
    };

    AppProcess byDefault ({}, environment (std::nullopt));
    AppProcess throughLink ({}, environment (folder.child ("linked home/.local/share/Quenwick").getFullPathName().toStdString()));

    juce::StringArray ids;
    test::pumpMessagesUntil ([&]
    {
        ids = windowsNamed ("QuenWick");
        return ! ids.isEmpty() && ! (byDefault.program->isRunning() && throughLink.program->isRunning());
    }, 30000);
    ASSERT_EQ (ids.size(), 1) << byDefault.program->output() << throughLink.program->output();

    auto& running = byDefault.program->isRunning() ? byDefault : throughLink;
    auto& handedOver = byDefault.program->isRunning() ? throughLink : byDefault;
    EXPECT_EQ (handedOver.waitForExit(), 0) << handedOver.output;
    EXPECT_EQ (running.closeAndWaitForExit (ids[0]), 0) << running.output;

    EXPECT_FALSE (share.getChildFile ("Brackmoor").exists());
    auto store = test::openStore (share.getChildFile ("Quenwick"), 0.0);
    ASSERT_EQ (store->getDocument().tracks.size(), 1u);
    EXPECT_EQ (store->getDocument().tracks[0].title, "Old Take 1");
}

// A run in which the user changed nothing leaves library.json as it found it: the same file
// (inode) and bytes, and the backup of the run before.
TEST_F (AppOnScreen, AQuitWithNothingChangedWritesNothing)
{
    test::TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8());

    writeLibrary ({ 3.0, 2.0 }, [] (LibraryDocument& d) { d.tracks.edit (0).lastPosition = 1.0; });
    const auto file = root().getChildFile ("library.json");
    const auto backup = root().getChildFile ("library.json.bak");
    ASSERT_TRUE (backup.replaceWithText ("the run before"));

    const auto inodeOf = [] (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : (ino_t) 0;
    };
    const auto inode = inodeOf (file);
    const auto bytes = file.loadFileAsString();

    AppProcess app;
    const auto id = app.waitForWindow();
    ASSERT_TRUE (id.isNotEmpty()) << app.program->output();
    pumpMessagesFor (1500);
    EXPECT_EQ (app.closeAndWaitForExit (id), 0) << app.output;

    EXPECT_EQ (inodeOf (file), inode);
    EXPECT_EQ (file.loadFileAsString(), bytes);
    EXPECT_EQ (backup.loadFileAsString(), "the run before");
}

#endif

} // namespace
} // namespace quenwick
