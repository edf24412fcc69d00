// The main window on the screens laptops have (1366 x 768, 1280 x 720, 1280 x 800), under jwm
// (a task bar at the bottom), openbox (no panel) and no window manager at all. Each desktop is an
// X server of its own, started here; on it this test program runs again as a child, which opens
// the main window in its own process (so that it can see where each control lies) and checks it.

#include <csignal>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "app/X11Probe.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/player/CheatSheet.h"

namespace quenwick
{
namespace
{

using test::pumpMessagesFor;
using test::pumpMessagesUntil;

// Set for the child run: the window manager's name ("none" without one), and its process.
constexpr const char* childVariable = "QUENWICK_WORKAREA_CHILD";
constexpr const char* windowManagerVariable = "QUENWICK_WORKAREA_WM_PID";

// A window manager stopped (SIGSTOP) for as long as this lives: a desktop too busy to answer.
class StoppedWindowManager
{
public:
    explicit StoppedWindowManager (pid_t p) : pid (p) { ::kill (pid, SIGSTOP); }
    ~StoppedWindowManager() { ::kill (pid, SIGCONT); }

    StoppedWindowManager (const StoppedWindowManager&) = delete;
    StoppedWindowManager& operator= (const StoppedWindowManager&) = delete;

private:
    pid_t pid;
};

//==============================================================================
// The child: one desktop, the window opened, placed and reopened on it.

class PlacementOnDesktop
{
public:
    PlacementOnDesktop()
    {
        test::prepareWindows (lookAndFeel);
        wm = juce::String (std::getenv (childVariable));
        screen = probe.screenArea();
        test::writeLibrary (root(), "Take", { 20.0 }, [] (LibraryDocument& d)
        {
            d.eqPanelVisible = true;
            d.keyboardVisible = true;
            d.notesPanelVisible = true;
        });
    }

    ~PlacementOnDesktop()
    {
        window.reset();
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    bool hasWindowManager() const { return wm != "none"; }
    juce::String name() const { return juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight()) + "-" + wm; }
    juce::File root() const { return folder.child ("library"); }
    juce::File stateFile() const { return root().getChildFile ("window-state.txt"); }

    // The desktop's free part: the work area a window manager announces, else the screen.
    juce::Rectangle<int> desk() { return probe.workArea().value_or (screen); }

    unsigned long handle() const { return (unsigned long) (juce::pointer_sized_int) window->getPeer()->getNativeHandle(); }

    MainWindow& open()
    {
        window = std::make_unique<MainWindow>();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 10000));
        settle();
        return *window;
    }

    // Opened while the window manager cannot answer: the window is shown once the program has
    // given up waiting for the frame, and the window manager frames it only after that. Given a
    // frame, the program hears of it while the X server still has the window where it made it
    // (as when the window manager, let go, answers the request for the frame before it grants
    // the program's earlier moves).
    MainWindow& openWhileTheWindowManagerIsStopped (const std::optional<std::vector<long>>& frameTold = {})
    {
        {
            StoppedWindowManager stopped (windowManagerPid);
            window = std::make_unique<MainWindow>();
            EXPECT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 10000));
            EXPECT_FALSE (static_cast<bool> (window->getPeer()->getFrameSizeIfPresent())) << "framed by a stopped window manager";
            if (frameTold.has_value())
            {
                probe.tellFrame (handle(), *frameTold);
                EXPECT_TRUE (pumpMessagesUntil ([&] { return static_cast<bool> (window->getPeer()->getFrameSizeIfPresent()); }, 5000));
                pumpMessagesFor (100);
            }
        }

        settle();
        return *window;
    }

    // Until the X server, the window manager and the program agree where the window is, and it
    // has stopped moving. Without a window manager there is no frame, so no frame size to await.
    void settle()
    {
        juce::Rectangle<int> last;
        int still = 0;
        const bool settled = pumpMessagesUntil ([&]
        {
            const auto now = probe.windowArea (handle());
            const bool framed = ! hasWindowManager() || static_cast<bool> (window->getPeer()->getFrameSizeIfPresent());
            const bool agreed = now == window->getScreenBounds() && framed;
            still = agreed && now == last ? still + 1 : 0;
            last = now;
            return still >= 6;
        }, 10000);
        EXPECT_TRUE (settled) << probe.windowArea (handle()).toString() << " vs " << window->getScreenBounds().toString();
        pumpMessagesFor (100);
    }

    void close()
    {
        window.reset();
        pumpMessagesFor (50);
    }

    // The frame inside the free part of the desktop, and so every control the window holds.
    void expectEverythingOnTheDesk (const juce::String& when)
    {
        SCOPED_TRACE (name() + ", " + when);
        const auto free = desk();
        EXPECT_TRUE (free.contains (probe.frameArea (handle()))) << probe.frameArea (handle()).toString() << " in " << free.toString();
        EXPECT_EQ (probe.windowArea (handle()), window->getScreenBounds());

        auto& main = *window->getMainComponent();
        auto& panel = main.getWaveformPanel();
        std::vector<juce::Component*> controls { &main.getSidebar(), &panel, &main.getNotesPanel(), &panel.getControlBar() };
        const std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
                if (child->isVisible() && ! child->getBounds().isEmpty())
                {
                    controls.push_back (child);
                    collect (*child);
                }
        };
        collect (panel.getControlBar());
        for (auto* c : main.getSidebar().getChildren())
            if (c->isVisible() && ! c->getBounds().isEmpty())
                controls.push_back (c);

        for (auto* c : controls)
        {
            const auto area = c->getScreenBounds();
            EXPECT_TRUE (free.contains (area)) << c->getName() << " " << typeid (*c).name() << " at " << area.toString();
        }

        // The panels gave way to the screen, not the waveform: it is still there to read.
        EXPECT_GE (panel.getCanvas().getHeight(), 100);
        EXPECT_TRUE (panel.getControlBar().isShowing());
    }

    // F11 and back. The window covers the display exactly, frame and all, and still does once
    // the program has sat still and painted again (the framework then makes its picture of the
    // window anew, and asks for its bounds again); back, it is where and as it was.
    void expectFullScreenAndBack (const juce::String& from)
    {
        SCOPED_TRACE (name() + ", full screen from " + from);
        const auto before = probe.windowArea (handle());
        const auto frameBefore = probe.frameArea (handle());
        const bool maximisedBefore = probe.isMaximised (handle());
        const auto stateBefore = window->currentWindowState();
        auto& main = *window->getMainComponent();
        const juce::KeyPress f11 (juce::KeyPress::F11Key);

        ASSERT_TRUE (main.keyPressed (f11));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return probe.windowArea (handle()) == screen && window->getScreenBounds() == screen; }, 5000))
            << probe.windowArea (handle()).toString();
        EXPECT_TRUE (isFullScreen (*window));

        // The panels shown change the window's limits: a window shown full screen keeps its place.
        for (const bool shown : { false, true })
        {
            main.getModel().setKeyboardVisible (shown);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return main.getWaveformPanel().getKeyboard().isVisible() == shown; }, 5000));
            settle();
            EXPECT_EQ (probe.windowArea (handle()), screen) << (shown ? "keyboard shown" : "keyboard hidden");
        }

        // Still for longer than the framework keeps its picture of the window, then painted anew.
        pumpMessagesFor (3500);
        for (const bool dark : { true, false })
        {
            const auto shown = probe.capture (screen);
            main.getModel().setDarkMode (dark);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return ! test::samePixels (probe.capture (screen), shown); }, 5000));
            settle();
            EXPECT_EQ (probe.windowArea (handle()), screen) << (dark ? "dark" : "light");
            EXPECT_EQ (probe.frameArea (handle()), screen) << "the frame is gone";
            if (screen.getHeight() <= 768)
                saveScreenshot ("fullscreen-" + name() + "-" + from + (dark ? "-dark.png" : "-light.png"));
        }

        ASSERT_TRUE (main.keyPressed (f11));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return probe.windowArea (handle()) == before; }, 5000))
            << probe.windowArea (handle()).toString();
        settle();
        EXPECT_FALSE (isFullScreen (*window));
        EXPECT_EQ (probe.windowArea (handle()), before);
        EXPECT_EQ (probe.frameArea (handle()), frameBefore);
        EXPECT_EQ (probe.isMaximised (handle()), maximisedBefore);
        EXPECT_EQ (window->currentWindowState(), stateBefore);
    }

    // The cheat sheet, opened with its key, lies whole in the free part of the desktop: every
    // row and its footer shown, nothing over a title bar or a task bar.
    void expectCheatSheetOnTheDesk()
    {
        SCOPED_TRACE (name() + ", cheat sheet");
        auto& main = *window->getMainComponent();
        auto& panel = main.getWaveformPanel();
        for (const bool dark : { false, true })
        {
            main.getModel().setDarkMode (dark);
            ASSERT_TRUE (main.keyPressed (juce::KeyPress ('?', {}, '?')));
            ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr && panel.getCheatSheet()->isShowing(); }, 5000));
            auto* box = panel.getCheatSheet();
            const auto boxHandle = (unsigned long) (juce::pointer_sized_int) box->getPeer()->getNativeHandle();
            EXPECT_TRUE (pumpMessagesUntil ([&] { return probe.windowArea (boxHandle) == box->getScreenBounds(); }, 5000));

            const auto free = desk();
            EXPECT_TRUE (free.contains (probe.frameArea (boxHandle))) << probe.frameArea (boxHandle).toString() << " in " << free.toString();
            auto* sheet = dynamic_cast<CheatSheetView*> (box->getChildComponent (0));
            ASSERT_NE (sheet, nullptr);
            EXPECT_TRUE (box->getScreenBounds().contains (sheet->getScreenBounds())) << sheet->getScreenBounds().toString();
            const auto rowsPerBlock = ((int) sheet->getRows().size() + sheet->getNumBlocks() - 1) / sheet->getNumBlocks();
            EXPECT_GE (sheet->getHeight(), 16 * rowsPerBlock + 78) << "every row and the footer";
            // Painted: its left margin, top to bottom, shows its paper.
            const auto painted = [&]
            {
                const auto line = probe.capture (sheet->getScreenBounds().reduced (0, 4).withX (sheet->getScreenX() + 4).withWidth (1));
                for (int y = 0; y < line.getHeight(); ++y)
                    if (line.getPixelAt (0, y) != Palette::surface())
                        return false;
                return true;
            };
            EXPECT_TRUE (pumpMessagesUntil (painted, 5000));
            if (screen.getHeight() <= 768)
                saveScreenshot ("cheat-sheet-" + name() + (dark ? "-dark.png" : "-light.png"), probe.frameArea (boxHandle));

            ASSERT_TRUE (main.keyPressed (juce::KeyPress ('?', {}, '?')));
            EXPECT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() == nullptr; }, 5000));
        }
        main.getModel().setDarkMode (false);
    }

    // The framework brings a call-out to the front a tenth of a second after making it. When
    // that falls due after the sheet was closed (closed at once, or the message thread busy past
    // it, as on a slow machine), the sheet's window stays unmapped: it does not come back and take
    // the keys until it is deleted. The timer is called here, as the framework would, since when
    // its message comes against the close's cannot be arranged from outside.
    void expectAClosedCheatSheetStaysClosedWhenItsTimerFires()
    {
        SCOPED_TRACE (name() + ", cheat sheet closed before its timer");
        auto& main = *window->getMainComponent();
        auto& panel = main.getWaveformPanel();
        ASSERT_TRUE (main.keyPressed (juce::KeyPress ('?', {}, '?')));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.getCheatSheet() != nullptr && panel.getCheatSheet()->isShowing(); }, 5000));
        const juce::Component::SafePointer<juce::CallOutBox> box (panel.getCheatSheet());
        const auto boxHandle = (unsigned long) (juce::pointer_sized_int) box->getPeer()->getNativeHandle();
        probe.forgetEvents();

        box->setVisible (false);
        ((juce::Timer*) box.getComponent())->timerCallback();
        EXPECT_EQ (probe.timesMapped (boxHandle), 0) << "mapped again once closed";
        EXPECT_TRUE (pumpMessagesUntil ([&] { return box == nullptr && ! main.getModel().isCheatSheetVisible(); }, 5000));
    }

    void saveScreenshot (const juce::String& shotName)
    {
        saveScreenshot (shotName, probe.frameArea (handle()));
    }

    void saveScreenshot (const juce::String& shotName, juce::Rectangle<int> area)
    {
        const auto folderForShots = test::screenshotFolder();
        folderForShots.createDirectory();
        const auto file = folderForShots.getChildFile (shotName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (probe.capture (area), out);
    }

    test::X11Probe probe;
    juce::String wm;
    pid_t windowManagerPid = (pid_t) juce::String (std::getenv (windowManagerVariable)).getIntValue();
    juce::Rectangle<int> screen;
    test::TempFolder folder;
    test::ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    test::ScopedEnv rootEnv { "QUENWICK_LIBRARY_ROOT", folder.child ("library").getFullPathName().toRawUTF8() };
    std::unique_ptr<MainWindow> window;
};

TEST (WorkAreaChild, EveryControlIsOnTheDeskAndThePlaceSavedIsThePlaceRestored)
{
    if (std::getenv (childVariable) == nullptr || ! test::hasDisplay())
        GTEST_SKIP() << "started by WorkAreaOnScreen on a desktop of its own";

    PlacementOnDesktop d;
    ASSERT_TRUE (d.probe.isOpen());

    // A first start opens maximised, every panel shown.
    auto& w = d.open();
    if (d.hasWindowManager())
    {
        EXPECT_TRUE (pumpMessagesUntil ([&] { return d.probe.isMaximised (d.handle()); }, 5000));
    }
    d.settle();
    d.expectEverythingOnTheDesk ("maximised");
    d.expectFullScreenAndBack ("maximised");
    d.expectCheatSheetOnTheDesk();
    d.expectAClosedCheatSheetStaysClosedWhenItsTimerFires();
    if (d.screen.getHeight() == 720)
    {
        d.saveScreenshot ("workarea-" + d.name() + "-light.png");
        w.getMainComponent()->getModel().setDarkMode (true);
        pumpMessagesFor (300);
        d.saveScreenshot ("workarea-" + d.name() + "-dark.png");
        w.getMainComponent()->getModel().setDarkMode (false);
        pumpMessagesFor (100);
    }

    // Restored from maximised.
    if (d.hasWindowManager())
    {
        d.probe.setMaximised (d.handle(), false);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! d.probe.isMaximised (d.handle()); }, 5000));
    }
    else
    {
        w.setFullScreen (false);
    }
    d.settle();
    d.expectEverythingOnTheDesk ("restored");

    // Moved by the user (through the window manager, where there is one), then five restarts:
    // each opens where the last one was saved, and saves that same place again.
    const auto free = d.desk();
    const auto id = juce::String ((juce::int64) d.handle());
    ASSERT_EQ (test::runCommand ({ "xdotool", "windowsize", id, "1100", "630" }, 5000).exitCode, 0);
    d.settle();
    const auto room = free.getHeight() - d.probe.frameArea (d.handle()).getHeight();
    ASSERT_EQ (test::runCommand ({ "xdotool", "windowmove", id, juce::String (free.getX() + 64),
                                   juce::String (free.getY() + juce::jmin (57, room)) }, 5000).exitCode, 0);
    d.settle();
    ASSERT_TRUE (free.contains (d.probe.frameArea (d.handle()))) << d.probe.frameArea (d.handle()).toString();
    const auto placed = d.probe.windowArea (d.handle());
    d.close();
    auto saved = d.stateFile().loadFileAsString();
    ASSERT_EQ (saved, formatWindowState ({ false, placed }));

    std::optional<std::vector<long>> frame;
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE ("restart " + juce::String (run + 1));
        d.open();
        EXPECT_EQ (d.probe.windowArea (d.handle()), placed);
        d.expectEverythingOnTheDesk ("reopened");
        frame = d.probe.longsProperty (d.handle(), "_NET_FRAME_EXTENTS");

        if (run == 0)
            d.expectFullScreenAndBack ("windowed");
        d.close();
        EXPECT_EQ (d.stateFile().loadFileAsString(), saved);
    }

    // A desktop too busy to answer while the program opens: the window comes up and is saved
    // where it was saved, however late the window manager frames it.
    if (d.hasWindowManager())
    {
        ASSERT_GT (d.windowManagerPid, 0);
        ASSERT_TRUE (frame.has_value() && frame->size() == 4);
        for (int run = 0; run < 4; ++run)
        {
            SCOPED_TRACE ("restart with the window manager stopped " + juce::String (run + 1));
            d.openWhileTheWindowManagerIsStopped (run == 3 ? frame : std::nullopt);
            EXPECT_EQ (d.probe.windowArea (d.handle()), placed);
            d.expectEverythingOnTheDesk ("reopened late");
            d.close();
            EXPECT_EQ (d.stateFile().loadFileAsString(), saved);
        }
    }

    // Saved maximised: it opens maximised and fitting, and restores to the saved place, also when
    // the window manager was too busy to answer while the program opened.
    for (const bool stopped : { false, true })
    {
        if (stopped && ! d.hasWindowManager())
            break;
        SCOPED_TRACE (stopped ? "maximised, the window manager stopped" : "maximised");
        ASSERT_TRUE (writeWindowStateText (d.stateFile(), "fs " + saved));
        if (stopped)
            d.openWhileTheWindowManagerIsStopped();
        else
            d.open();
        if (d.hasWindowManager())
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return d.probe.isMaximised (d.handle()); }, 5000));
            d.settle();
            d.expectEverythingOnTheDesk ("maximised again");
            d.probe.setMaximised (d.handle(), false);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return d.probe.windowArea (d.handle()) == placed; }, 5000))
                << d.probe.windowArea (d.handle()).toString();
        }
        d.close();
    }
}

//==============================================================================
// The parent: a desktop per screen and window manager, the child run on each.

class WorkAreaOnScreen : public ::testing::Test
{
protected:
    // Ended by SIGTERM, so that it removes its lock file and socket: a killed server leaves both
    // in /tmp for every later server to step over.
    struct Server
    {
        explicit Server (const test::ChildProgram::Options& options) : program (options) {}
        ~Server()
        {
            program.signal (SIGTERM);
            if (! program.waitForExit (10000).has_value())
                program.signal (SIGKILL);
        }
        test::ChildProgram program;
    };

    // An X server of its own at that size. The server picks a free display number itself and
    // writes it, on a line of its own, once it accepts clients (-displayfd): numbers tried from
    // a list of our own ran out where servers killed earlier had left their lock files behind.
    // When none starts, what it said is in failure.
    std::unique_ptr<Server> startServer (int width, int height, juce::String& displayName, juce::String& failure)
    {
        auto server = std::make_unique<Server> (test::ChildProgram::Options {
            { "Xvfb", "-displayfd", "1", "-screen", "0", (juce::String (width) + "x" + juce::String (height) + "x24").toStdString(),
              "-nolisten", "tcp" }, {}, {} });
        const auto number = [&server]
        {
            const auto whole = server->program.output().upToLastOccurrenceOf ("\n", false, false);
            for (const auto& line : juce::StringArray::fromLines (whole))
                if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                    return line;
            return juce::String();
        };
        test::waitUntil ([&] { return number().isNotEmpty() || ! server->program.isRunning(); }, 10000);

        displayName = ":" + number();
        if (number().isEmpty() || ! server->program.isRunning() || ! test::X11Probe (displayName.toRawUTF8()).isOpen())
        {
            failure = server->program.output();
            return nullptr;
        }
        return server;
    }

    test::TempFolder runtime;
};

TEST_F (WorkAreaOnScreen, TheWindowFitsLaptopScreensUnderEveryWindowManager)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << "no display";
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);

    struct Desktop { int width, height; const char* wm; };
    for (const auto& desktop : { Desktop { 1366, 768, "jwm" }, Desktop { 1366, 768, "openbox" }, Desktop { 1280, 720, "jwm" },
                                 Desktop { 1280, 720, "openbox" }, Desktop { 1280, 720, "none" }, Desktop { 1280, 800, "jwm" },
                                 Desktop { 1280, 800, "openbox" } })
    {
        const auto label = juce::String (desktop.width) + "x" + juce::String (desktop.height) + " " + desktop.wm;
        SCOPED_TRACE (label);

        juce::String displayName, failure;
        const auto server = startServer (desktop.width, desktop.height, displayName, failure);
        ASSERT_NE (server, nullptr) << "no X server could be started: " << failure;
        const std::vector<std::pair<std::string, std::optional<std::string>>> environment {
            { "DISPLAY", displayName.toStdString() }, { childVariable, desktop.wm },
            { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() } };

        std::unique_ptr<test::ChildProgram> windowManager;
        if (juce::String (desktop.wm) != "none")
        {
            windowManager = std::make_unique<test::ChildProgram> (test::ChildProgram::Options { { desktop.wm }, {}, environment });
            test::X11Probe probe (displayName.toRawUTF8());
            ASSERT_TRUE (test::waitUntil ([&] { return probe.hasWindowManager() || ! windowManager->isRunning(); }, 10000)
                         && windowManager->isRunning())
                << desktop.wm << " did not start (scripts/install-deps.sh installs it): " << windowManager->output();
        }

        auto childEnvironment = environment;
        if (windowManager != nullptr)
            childEnvironment.push_back ({ windowManagerVariable, std::to_string (windowManager->processId()) });
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        test::ChildProgram child ({ { self, "--gtest_filter=WorkAreaChild.*" }, {}, childEnvironment });
        const auto code = child.waitForExit (240000);
        EXPECT_EQ (code, std::optional<int> (0)) << child.output();
        EXPECT_TRUE (child.output().contains ("[  PASSED  ] 1 test") && ! child.output().contains ("SKIPPED")) << child.output();
    }
}

} // namespace
} // namespace quenwick
