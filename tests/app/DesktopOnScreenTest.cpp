// The real program on a desktop: an X server with a window manager (jwm, started here) that
// puts a frame and a task bar around the window, as a user's desktop does. Driven through the X
// server as a user would: keys, clicks, the window manager's buttons.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "app/ChildProgram.h"
#include "app/MainWindow.h"
#include "app/NativeWindow.h"
#include "app/WindowState.h"
#include "app/X11Probe.h"
#include "library/LibraryJson.h"
#include "model/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "support/AudioFixtures.h"
#include "support/PulseServer.h"
#include "support/XWindows.h"
#include "ui/PixelContrast.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::X11Probe;
using Expect = X11Probe::Expect;
using test::samePixels;

juce::File screenshotFolder()
{
    if (const auto* dir = std::getenv ("QUENWICK_SCREENSHOT_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quenwick-screenshots");
}

void saveScreenshot (const juce::Image& picture, const juce::String& name)
{
    const auto folder = screenshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (picture, out);
}

using test::windowNamed;

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    return test::runCommand (command, 5000).exitCode == 0;
}

// A WAV header claiming the whole file as 16-bit stereo sound, the rest a hole: a file of that
// size that takes no room until it is copied.
bool writeSparseWav (const juce::File& file, juce::int64 size)
{
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (size - 8));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (44100);
    header.writeInt (44100 * 4);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt ((int) (juce::uint32) (size - 44));

    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.write (header.getData(), header.getDataSize()))
            return false;
    }
    return ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}

// A point of the main component on the screen: it sits under the window's 24-pixel menu bar.
juce::Point<int> mainPoint (juce::Rectangle<int> window, int x, int y)
{
    return { window.getX() + x, window.getY() + 24 + y };
}

class DesktopOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        ASSERT_TRUE (probe.isOpen());
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);

        useWindowManager ("jwm");
    }

    // Replaces the window manager running by another.
    void useWindowManager (const juce::String& name)
    {
        windowManager.reset();
        juce::String failure;
        windowManager = test::startWindowManager (probe, name, failure);
        ASSERT_NE (windowManager, nullptr) << failure;
    }

    void TearDown() override
    {
        programs.clear();
        windowManager.reset();
    }

    juce::File root() const { return folder.child ("library"); }
    juce::File stateFile() const { return root().getChildFile ("window-state.txt"); }

    LibraryDocument savedLibrary() const
    {
        return parseLibraryText (root().getChildFile ("library.json").loadFileAsString()).value_or (LibraryDocument());
    }

    // With privileges given, through setpriv with those options.
    test::ChildProgram& start (std::vector<std::string> arguments = {},
                               std::vector<std::pair<std::string, std::optional<std::string>>> environment = {},
                               std::vector<std::string> privileges = {})
    {
        arguments.insert (arguments.begin(), QUENWICK_APP_BINARY);
        if (! privileges.empty())
        {
            privileges.insert (privileges.begin(), "setpriv");
            privileges.push_back ("--");
            arguments.insert (arguments.begin(), privileges.begin(), privileges.end());
        }
        environment.push_back ({ "QUENWICK_LIBRARY_ROOT", root().getFullPathName().toStdString() });
        environment.push_back ({ "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() });
        programs.push_back (std::make_unique<test::ChildProgram> (test::ChildProgram::Options { arguments, folder.path(), environment }));
        return *programs.back();
    }

    // The program's main window once it shows, and has the keys.
    unsigned long waitForWindow (test::ChildProgram& program)
    {
        juce::String id;
        test::waitUntil ([&] { id = windowNamed ("QuenWick"); return id.isNotEmpty() || ! program.isRunning(); }, 20000);
        if (id.isEmpty())
            return 0;
        // The window manager focuses a new window; the keys go where the focus is. It has framed
        // the window and made it the active one, and the program has painted it.
        const auto window = (unsigned long) id.getLargeIntValue();
        test::waitUntil ([&] { return test::runCommand ({ "xdotool", "getwindowfocus" }, 5000).output.trim() == id; }, 5000);
        test::waitUntil ([&] { return probe.longsProperty (window, "_NET_FRAME_EXTENTS").has_value() && probe.activeWindow() == window; }, 5000);
        stillPicture (probe.windowArea (window));
        return window;
    }

    juce::Image stillPicture (juce::Rectangle<int> area) { return probe.stillPicture (area); }

    // The shade every sheet lays over the window, seen at a point of the main component near its
    // top left corner, which no sheet covers. Made while no sheet shows.
    struct Shade
    {
        Shade (X11Probe& p, unsigned long window)
            : probe (p), corner (mainPoint (p.windowArea (window), 3, 3)), bare (colour())
        {
        }

        juce::Colour colour() { return probe.capture ({ corner.x, corner.y, 1, 1 }).getPixelAt (0, 0); }
        bool shows() { return test::waitUntil ([&] { return colour() != bare; }, 5000); }
        bool goes() { return test::waitUntil ([&] { return colour() == bare; }, 5000); }

        X11Probe& probe;
        juce::Point<int> corner;
        juce::Colour bare;
    };

    int quit (test::ChildProgram& program, unsigned long window)
    {
        probe.sendDeleteWindow (window);
        return program.waitForExit (30000).value_or (-1);
    }

    // The cheat sheet's window as the screen shows it once painted over what was there.
    juce::Image shownSheet (const juce::Image& screenBefore)
    {
        juce::String sheet;
        test::waitUntil ([&] { sheet = windowNamed ("Keys"); return sheet.isNotEmpty(); }, 3000);
        if (sheet.isEmpty())
            return {};

        const auto area = probe.windowArea ((unsigned long) sheet.getLargeIntValue());
        const auto under = screenBefore.getClippedImage (area).createCopy();
        test::waitUntil ([&] { return ! samePixels (probe.capture (area), under); }, 3000);
        return stillPicture (area);
    }

    bool sheetOpens() { return probe.typeAndWait ("question", true, "Keys", Expect::windowShown, 3000).has_value(); }
    bool sheetCloses() { return probe.typeAndWait ("question", true, "Keys", Expect::windowGone, 3000).has_value(); }

    X11Probe probe;
    test::TempFolder folder;
    test::TempFolder runtime;
    std::unique_ptr<test::RunningWindowManager> windowManager;
    std::vector<std::unique_ptr<test::ChildProgram>> programs;
};

TEST_F (DesktopOnScreen, TheFirstWindowFitsTheDesktopAndAnswersKeysAndMenusAtOnce)
{
    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();

    // Named for title bars and task bars, with the program's mark as its icon.
    EXPECT_EQ (probe.utf8Property (window, "_NET_WM_NAME"), std::optional<juce::String> ("QuenWick"));
    const auto icons = probe.icons (window);
    std::vector<int> sizes;
    for (const auto& icon : icons)
        sizes.push_back (icon.getWidth());
    EXPECT_EQ (sizes, nativeWindow::iconSizes());
    for (const auto& icon : icons)
    {
        const auto mark = windowIconImage().rescaled (icon.getWidth(), icon.getHeight(), juce::Graphics::highResamplingQuality);
        double difference = 0.0;
        for (int y = 0; y < icon.getHeight(); ++y)
            for (int x = 0; x < icon.getWidth(); ++x)
                difference += std::abs ((int) icon.getPixelAt (x, y).getAlpha() - (int) mark.getPixelAt (x, y).getAlpha());
        EXPECT_LT (difference / (icon.getWidth() * icon.getHeight()), 2.0) << icon.getWidth();
    }

    // The window manager is told the window's own smallest size, not less a frame.
    EXPECT_EQ (probe.minimumSize (window), std::optional<juce::Point<int>> ({ 850, 520 }));

    // A first start opens maximised, inside what the task bar leaves of the screen.
    ASSERT_TRUE (test::waitUntil ([&] { return probe.isMaximised (window); }, 5000));
    const auto work = probe.workArea();
    ASSERT_TRUE (work.has_value());
    EXPECT_LT (work->getHeight(), 800); // jwm's task bar takes the bottom
    EXPECT_TRUE (work->contains (probe.frameArea (window))) << probe.frameArea (window).toString();
    saveScreenshot (probe.capture (probe.frameArea (window)), "desktop-main-window-light.png");

    // Keys work at once: "?" opens the cheat sheet and "?" closes it.
    const auto beforeSheet = probe.capture (probe.screenArea());
    ASSERT_TRUE (sheetOpens());
    const auto shot = shownSheet (beforeSheet);
    saveScreenshot (shot, "desktop-cheat-sheet-light.png");
    const auto sheetArea = shot.getBounds();
    // No black corners where a rounded box would leave its rectangle unpainted.
    for (const auto corner : { juce::Point<int> (0, 0), { sheetArea.getWidth() - 1, 0 }, { 0, sheetArea.getHeight() - 1 },
                               { sheetArea.getWidth() - 1, sheetArea.getHeight() - 1 } })
        EXPECT_GT (shot.getPixelAt (corner.x, corner.y).getBrightness(), 0.3f) << corner.toString();
    EXPECT_TRUE (sheetCloses());

    // One click on a menu title opens its menu, also after the program sat idle; and once the
    // menu is closed, the keys work.
    const auto area = probe.windowArea (window);
    const juce::Rectangle<int> menuArea (area.getX() + 4, area.getY() + 26, 160, 30);
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        SCOPED_TRACE (attempt);
        juce::Thread::sleep (4000);
        const auto closed = probe.capture (menuArea);
        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (area.getX() + 29), juce::String (area.getY() + 12), "click", "1" }));
        EXPECT_TRUE (test::waitUntil ([&] { return ! samePixels (probe.capture (menuArea), closed); }, 2000));
        ASSERT_TRUE (xdotool ({ "key", "Escape" }));
        EXPECT_TRUE (test::waitUntil ([&] { return samePixels (probe.capture (menuArea), closed); }, 2000));
    }
    const auto beforeAgain = probe.capture (probe.screenArea());
    EXPECT_TRUE (sheetOpens());
    EXPECT_TRUE (shownSheet (beforeAgain).isValid());
    EXPECT_TRUE (sheetCloses());

    // Restored from maximised, the window still fits: frame, title bar and all.
    probe.setMaximised (window, false);
    ASSERT_TRUE (test::waitUntil ([&] { return ! probe.isMaximised (window); }, 5000));
    EXPECT_TRUE (test::waitUntil ([&] { return probe.windowArea (window).getWidth() == 1180; }, 5000))
        << probe.windowArea (window).toString();
    stillPicture (probe.frameArea (window));
    EXPECT_TRUE (work->contains (probe.frameArea (window))) << probe.frameArea (window).toString();
    EXPECT_EQ (probe.windowArea (window).getWidth(), 1180);

    EXPECT_EQ (quit (app, window), 0) << app.output();
    const auto saved = parseWindowState (stateFile().loadFileAsString());
    ASSERT_TRUE (saved.has_value());
    EXPECT_FALSE (saved->maximised);
    EXPECT_TRUE (work->contains (saved->bounds));
}

TEST_F (DesktopOnScreen, ASavedMaximisedWindowComesBackTheSameEveryTime)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "fs 40 60 1000 600"));

    std::optional<juce::Rectangle<int>> first;
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (run);
        auto& app = start();
        const auto window = waitForWindow (app);
        ASSERT_NE (window, 0u) << app.output();
        // Maximised, and put where that takes it: its frame fills what the task bar leaves.
        ASSERT_TRUE (test::waitUntil ([&] { return probe.isMaximised (window) && probe.frameArea (window) == probe.workArea(); }, 5000))
            << probe.frameArea (window).toString();

        const auto area = probe.windowArea (window);
        EXPECT_EQ (area, first.value_or (area));
        first = area;

        // Restored, it is where it was saved.
        if (run == 2)
        {
            probe.setMaximised (window, false);
            EXPECT_TRUE (test::waitUntil ([&] { return probe.windowArea (window) == juce::Rectangle<int> (40, 60, 1000, 600); }, 5000))
                << probe.windowArea (window).toString();
            probe.setMaximised (window, true);
            ASSERT_TRUE (test::waitUntil ([&] { return probe.isMaximised (window); }, 5000));
        }

        EXPECT_EQ (quit (app, window), 0) << app.output();
        EXPECT_EQ (stateFile().loadFileAsString(), "fs 40 60 1000 600");
    }
}

// A track in the library, a sound server to play it on.
TEST_F (DesktopOnScreen, KeysWorkAfterEverySheetAndTheWindowKeepsItsLimits)
{
    test::PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    const auto tracks = test::writeLibrary (root(), "Take", { 30.0 }, [] (LibraryDocument& d) { d.darkMode = true; });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));

    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();

    // Where it was saved, to the pixel, frame and all.
    EXPECT_TRUE (test::waitUntil ([&] { return probe.windowArea (window) == juce::Rectangle<int> (30, 40, 1000, 700); }, 5000))
        << probe.windowArea (window).toString();
    saveScreenshot (probe.capture (probe.frameArea (window)), "desktop-main-window-dark.png");
    const auto beforeSheet = probe.capture (probe.screenArea());
    ASSERT_TRUE (sheetOpens());
    saveScreenshot (shownSheet (beforeSheet), "desktop-cheat-sheet-dark.png");
    ASSERT_TRUE (sheetCloses());

    // Made smaller from outside than it can be: it stays at its smallest, and is saved so.
    ASSERT_TRUE (xdotool ({ "windowsize", juce::String ((juce::int64) window), "500", "300" }));
    EXPECT_TRUE (test::waitUntil ([&] { return probe.windowArea (window).getWidth() == 850 && probe.windowArea (window).getHeight() == 520; }, 5000))
        << probe.windowArea (window).toString();

    const auto titleSaved = [this] (const juce::String& title)
    {
        return test::waitUntil ([&] { return ! savedLibrary().tracks.empty() && savedLibrary().tracks[0].title == title; }, 5000);
    };

    // The track-info sheet, saved: Ctrl+Z undoes the edit without a click first.
    Shade shade (probe, window);
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (shade.shows());
    ASSERT_TRUE (xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (xdotool ({ "type", "Renamed" }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (titleSaved ("Renamed"));
    ASSERT_TRUE (shade.goes());
    ASSERT_TRUE (xdotool ({ "key", "ctrl+z" }));
    EXPECT_TRUE (titleSaved (tracks[0].title));

    // Cancelled: Space plays without a click first, until the sound server has heard half a
    // second of the track.
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (shade.shows());
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (shade.goes());
    test::MonitorCapture heard (sound);
    heard.watchLevel (1.0e-3f);
    ASSERT_TRUE (heard.start());
    ASSERT_TRUE (xdotool ({ "key", "space" }));
    EXPECT_TRUE (test::waitUntil ([&] { return heard.loudFrames() > test::MonitorCapture::sampleRate / 2; }, 30000));
    heard.stop();

    EXPECT_EQ (quit (app, window), 0) << app.output();
    const auto saved = savedLibrary();
    ASSERT_EQ (saved.tracks.size(), 1u);
    EXPECT_EQ (saved.tracks[0].title, tracks[0].title);
    EXPECT_GT (saved.tracks[0].lastPosition, 0.3); // it played
    EXPECT_EQ (stateFile().loadFileAsString().fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false),
               "850 520");
}

TEST_F (DesktopOnScreen, ALargeImportNeitherFreezesTheWindowNorLeavesHalfACopy)
{
    const auto big = folder.child ("in/Long Session.wav");
    ASSERT_TRUE (big.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeSparseWav (big, (juce::int64) 2 << 30));
    const auto media = root().getChildFile ("Media");
    const auto mediaFiles = [&media] { return media.findChildFiles (juce::File::findFiles, false, "*"); };

    // Saves the import sheet once it shows (a Return before that would edit the selected track),
    // and waits until the copy has begun and the sheet (whose field had the keys) has gone. The
    // sheet is told by the shade it lays over the whole window: the "Reading…" label and the
    // selected track's waveform change the window earlier, and a slow machine reads the handed
    // file for longer than any fixed wait.
    const auto saveSheetAndWaitForTheCopy = [&] (unsigned long window, const juce::Image& before)
    {
        const auto area = probe.windowArea (window);
        const auto emptyListPoint = [] (const juce::Image& image)
        {
            return image.getPixelAt (image.getWidth() / 10, image.getHeight() * 11 / 20);
        };
        test::waitUntil ([&] { return emptyListPoint (probe.capture (area)) != emptyListPoint (before); }, 30000);
        stillPicture (area);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            xdotool ({ "key", "Return" });
            if (test::waitUntil ([&] { return media.findChildFiles (juce::File::findFiles, false, ".*.part").size() > 0; }, 5000))
                return test::waitUntil ([&] { return emptyListPoint (probe.capture (area)) == emptyListPoint (before); }, 5000);
        }
        return false;
    };

    // How long the cheat sheet takes to show, and goes again.
    const auto keyLatency = [&]() -> std::optional<double>
    {
        const auto before = probe.capture (probe.screenArea());
        const auto opened = probe.typeAndWait ("question", true, "Keys", Expect::windowShown, 5000);
        if (! opened.has_value())
            return std::nullopt;
        shownSheet (before);
        if (! sheetCloses())
            return std::nullopt;
        return opened;
    };

    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();

    // What this machine takes when nothing else goes on.
    std::vector<double> idle;
    for (int i = 0; i < 5; ++i)
    {
        const auto latency = keyLatency();
        ASSERT_TRUE (latency.has_value());
        idle.push_back (*latency);
    }

    // Hands the file over and saves its sheet.
    const auto importBigFile = [&]
    {
        // What the last import set going (its row, the check of the library's files) has
        // finished painting, so that the next change seen is the sheet.
        const auto before = stillPicture (probe.windowArea (window));
        auto& second = start ({ big.getFullPathName().toStdString() });
        return second.waitForExit (15000) == std::optional<int> (0) && saveSheetAndWaitForTheCopy (window, before);
    };
    ASSERT_TRUE (importBigFile());

    // While it copies, the window answers each key: a key is answered while the copy still runs.
    // How fast is a benchmark's question; the figure is printed beside the idle one.
    std::vector<double> latencies;
    int answeredDuringCopy = 0;
    while (! media.getChildFile ("Long Session.wav").existsAsFile() && latencies.size() < 200)
    {
        const auto latency = keyLatency();
        ASSERT_TRUE (latency.has_value());
        latencies.push_back (*latency);
        if (! media.getChildFile ("Long Session.wav").existsAsFile())
            ++answeredDuringCopy;
    }
    ASSERT_TRUE (test::waitUntil ([&] { return savedLibrary().tracks.size() == 1; }, 10000));
    EXPECT_GT (answeredDuringCopy, 0) << "no key was answered before the copy was over";
    const auto slowest = *std::max_element (latencies.begin(), latencies.end());
    const auto slowestIdle = *std::max_element (idle.begin(), idle.end());
    std::cout << "keys during the copy: " << latencies.size() << ", slowest " << slowest << " ms; idle " << slowestIdle << " ms" << std::endl;
    EXPECT_EQ (media.getChildFile ("Long Session.wav").getSize(), big.getSize());

    // Quitting in the middle of a copy leaves neither the copy nor a part of it.
    ASSERT_TRUE (importBigFile());
    EXPECT_EQ (quit (app, window), 0) << app.output();
    ASSERT_EQ (mediaFiles().size(), 1);
    EXPECT_EQ (mediaFiles()[0].getFileName(), "Long Session.wav");
    EXPECT_EQ (savedLibrary().tracks.size(), 1u);
}

// Where a menu opened by a click at that point shows an item: the rows above it, top down, are
// "s" for a swatch row (26 pixels), "-" for a separator (7) and "i" for an item (22).
juce::Point<int> menuItemPoint (juce::Point<int> click, const char* rowsAbove)
{
    int y = click.y + 4 + 11;
    for (const char* row = rowsAbove; *row != 0; ++row)
        y += *row == 's' ? 26 : *row == '-' ? 7 : 22;
    return { click.x + 40, y };
}

// Every sheet a menu opens has the keys as soon as it shows: typed text, Return and Escape
// reach it without a click into it first.
TEST_F (DesktopOnScreen, ASheetOpenedFromAMenuHasTheKeysAtOnce)
{
    test::PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    test::writeLibrary (root(), "Take", { 30.0, 30.0 }, [] (LibraryDocument& d)
    {
        d.notesPanelVisible = true;
        auto& first = d.tracks.edit (0);
        first.licks.push_back ({ juce::Uuid(), "Riff", 2.0, 6.0, 0, {} });
        first.loopA = 10.0;
        first.loopB = 14.0;
        first.loopEnabled = true;
    });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1100 700"));

    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();
    ASSERT_TRUE (test::waitUntil ([&] { return probe.windowArea (window) == juce::Rectangle<int> (30, 40, 1100, 700); }, 5000))
        << probe.windowArea (window).toString();
    const auto area = probe.windowArea (window);
    const auto at = [&] (int x, int y) { return mainPoint (area, x, y); };

    Shade shade (probe, window);
    const auto sheetShows = [&] { return shade.shows(); };
    const auto sheetGoes = [&] { return shade.goes(); };

    const auto click = [&] (juce::Point<int> p, const char* button)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", button });
    };
    // Right-clicks there, waits for the menu, points at the item until the menu shows it
    // highlighted, clicks it and waits for the sheet it opens. A menu takes no click in its first
    // quarter second (counted from before it shows): the first click comes after that, and
    // should it still be ignored, the item stays highlighted and is clicked again.
    const auto openFromMenu = [&] (juce::Point<int> where, const char* rowsAbove)
    {
        const auto item = menuItemPoint (where, rowsAbove);
        const juce::Rectangle<int> itemArea (item.x - 20, item.y - 8, 120, 16);
        const auto before = probe.capture (itemArea);
        if (! click (where, "3") || ! test::waitUntil ([&] { return ! samePixels (probe.capture (itemArea), before); }, 5000))
            return false;
        const auto takesClicksAt = juce::Time::getMillisecondCounterHiRes() + 300.0;
        const auto shown = probe.capture (itemArea);
        if (! xdotool ({ "mousemove", juce::String (item.x), juce::String (item.y) })
            || ! test::waitUntil ([&] { return ! samePixels (probe.capture (itemArea), shown); }, 5000))
            return false;
        const auto highlighted = probe.capture (itemArea);
        if (const auto early = takesClicksAt - juce::Time::getMillisecondCounterHiRes(); early > 0.0)
            juce::Thread::sleep ((int) std::ceil (early));
        return test::waitUntil ([&]
               {
                   xdotool ({ "click", "1" });
                   return test::waitUntil ([&] { return ! samePixels (probe.capture (itemArea), highlighted); }, 1000);
               }, 5000)
               && sheetShows();
    };
    const auto typeAndPress = [&] (const char* text, const char* key)
    {
        return xdotool ({ "type", "--delay", "20", text }) && xdotool ({ "key", key });
    };
    const auto saved = [&] (std::function<bool (const LibraryDocument&)> check)
    {
        return test::waitUntil ([&] { return check (savedLibrary()); }, 5000);
    };
    const auto hasNote = [] (const LibraryDocument& d, const juce::String& name)
    {
        return ! d.tracks.empty() && std::any_of (d.tracks[0].licks.begin(), d.tracks[0].licks.end(),
                                                  [&] (const Lick& l) { return l.name == name; });
    };

    const auto firstRow = at (100, 71), secondRow = at (100, 107), noteRow = at (950, 99), waveform = at (700, 126);
    const auto groupHeader = at (100, 66), viewerButton = at (980, 610), card = at (600, 301);

    // The track menu's Edit Info: Escape drops what was typed, Return saves it.
    ASSERT_TRUE (openFromMenu (firstRow, "s-i-"));
    ASSERT_TRUE (typeAndPress ("Discarded", "Escape"));
    ASSERT_TRUE (sheetGoes());
    ASSERT_TRUE (openFromMenu (firstRow, "s-i-"));
    ASSERT_TRUE (typeAndPress ("Renamed", "Return"));
    EXPECT_TRUE (saved ([] (const LibraryDocument& d) { return d.tracks[0].title == "Renamed"; }));
    ASSERT_TRUE (sheetGoes());

    // Delete, a sheet without a field: Escape keeps the track.
    ASSERT_TRUE (openFromMenu (secondRow, "s-i-ii-"));
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (sheetGoes());

    // New Group from the second track's menu, then Rename Group from the group's.
    ASSERT_TRUE (openFromMenu (secondRow, "s-"));
    ASSERT_TRUE (typeAndPress ("Solos", "Return"));
    EXPECT_TRUE (saved ([] (const LibraryDocument& d) { return d.groups.size() == 1 && d.groups[0].name == "Solos"; }));
    ASSERT_TRUE (sheetGoes());
    ASSERT_TRUE (openFromMenu (groupHeader, "s-"));
    ASSERT_TRUE (typeAndPress ("Takes", "Return"));
    EXPECT_TRUE (saved ([] (const LibraryDocument& d) { return d.groups.size() == 1 && d.groups[0].name == "Takes"; }));
    ASSERT_TRUE (sheetGoes());

    // The note row's Edit Note.
    ASSERT_TRUE (openFromMenu (noteRow, "s-i-ii"));
    ASSERT_TRUE (typeAndPress ("Lick", "Return"));
    EXPECT_TRUE (saved ([&] (const LibraryDocument& d) { return hasNote (d, "Lick"); }));
    ASSERT_TRUE (sheetGoes());

    // The notes board's card menu.
    const juce::Rectangle<int> board (card.x - 100, card.y - 20, 200, 40);
    const auto player = probe.capture (board);
    ASSERT_TRUE (click (viewerButton, "1"));
    ASSERT_TRUE (test::waitUntil ([&] { return ! samePixels (probe.capture (board), player); }, 5000));
    // The board eases its cards into place: the card is right-clicked once they stand still.
    auto lastBoard = probe.capture (board);
    auto stillSince = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (test::waitUntil ([&]
    {
        auto now = probe.capture (board);
        if (! samePixels (now, lastBoard))
        {
            lastBoard = std::move (now);
            stillSince = juce::Time::getMillisecondCounterHiRes();
        }
        return juce::Time::getMillisecondCounterHiRes() - stillSince >= 250.0;
    }, 10000));
    ASSERT_TRUE (openFromMenu (card, "s-ii-"));
    ASSERT_TRUE (typeAndPress ("Board", "Return"));
    EXPECT_TRUE (saved ([&] (const LibraryDocument& d) { return hasNote (d, "Board"); }));
    ASSERT_TRUE (sheetGoes());
    // Its back button lies where the viewer's button was.
    ASSERT_TRUE (click (viewerButton, "1"));
    ASSERT_TRUE (test::waitUntil ([&] { return samePixels (probe.capture (board), player); }, 5000));

    // The waveform's Add Note names the new note.
    ASSERT_TRUE (openFromMenu (waveform, ""));
    ASSERT_TRUE (typeAndPress ("Phrase", "Return"));
    EXPECT_TRUE (saved ([&] (const LibraryDocument& d) { return hasNote (d, "Phrase"); }));
    ASSERT_TRUE (sheetGoes());

    EXPECT_EQ (quit (app, window), 0) << app.output();
    const auto last = savedLibrary();
    EXPECT_EQ (last.tracks.size(), 2u);
}

// The click that closes the cheat sheet or a menu does nothing else where it lands: over the
// waveform it neither seeks nor clears the loop.
TEST_F (DesktopOnScreen, AClickThatClosesAPopupDoesNothingElse)
{
    test::PulseServer sound;
    ASSERT_TRUE (sound.isRunning()) << sound.error();
    test::writeLibrary (root(), "Take", { 30.0 }, [] (LibraryDocument& d)
    {
        d.tracks.edit (0).loopA = 10.0;
        d.tracks.edit (0).loopB = 14.0;
        d.tracks.edit (0).loopEnabled = true;
    });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));

    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();
    ASSERT_TRUE (test::waitUntil ([&] { return probe.windowArea (window) == juce::Rectangle<int> (30, 40, 1000, 700); }, 5000));
    const auto area = probe.windowArea (window);
    // Near the waveform's start, well before the loop.
    const auto waveform = mainPoint (area, 310, 300);
    const auto click = [&] (juce::Point<int> p, const char* button)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", button });
    };

    // The call-out takes no dismissing click in its first fifth of a second, so it is clicked
    // until it goes.
    ASSERT_TRUE (sheetOpens());
    ASSERT_TRUE (test::waitUntil ([&]
    {
        click (waveform, "1");
        return test::waitUntil ([] { return windowNamed ("Keys").isEmpty(); }, 2000);
    }, 10000));

    const auto row = mainPoint (area, 100, 71);
    const auto item = menuItemPoint (row, "s-i-");
    const juce::Rectangle<int> itemArea (item.x - 20, item.y - 8, 120, 16);
    const auto closed = probe.capture (itemArea);
    ASSERT_TRUE (click (row, "3"));
    ASSERT_TRUE (test::waitUntil ([&] { return ! samePixels (probe.capture (itemArea), closed); }, 5000));
    ASSERT_TRUE (click (waveform, "1"));
    EXPECT_TRUE (test::waitUntil ([&] { return samePixels (probe.capture (itemArea), closed); }, 5000));

    EXPECT_EQ (quit (app, window), 0) << app.output();
    const auto saved = savedLibrary();
    ASSERT_EQ (saved.tracks.size(), 1u);
    EXPECT_TRUE (saved.tracks[0].loopEnabled);
    EXPECT_EQ (saved.tracks[0].loopA, std::optional<double> (10.0));
    EXPECT_EQ (saved.tracks[0].loopB, std::optional<double> (14.0));
    EXPECT_EQ (saved.tracks[0].lastPosition, 0.0);
}

// The link field in the window: a click on its icon puts the caret in it (the window's click
// rule must not take the keys back), and the first right-click on it shows its menu.
TEST_F (DesktopOnScreen, TheLinkFieldTakesTheCaretFromItsIconAndShowsItsMenuAtOnce)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));
    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();
    ASSERT_TRUE (test::waitUntil ([&] { return probe.windowArea (window) == juce::Rectangle<int> (30, 40, 1000, 700); }, 5000));
    const auto area = probe.windowArea (window);
    const auto click = [&] (juce::Point<int> p, const char* button)
    {
        return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", button });
    };

    // The field sits at the sidebar's foot: its icon at x 40, its text from x 56.
    const auto icon = mainPoint (area, 40, 617), text = mainPoint (area, 140, 617);
    const juce::Rectangle<int> textArea (text.x - 80, text.y - 7, 180, 14);
    const auto placeholder = probe.capture (textArea);
    ASSERT_TRUE (click (icon, "1"));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "zzzz" }));
    EXPECT_TRUE (test::waitUntil ([&] { return ! samePixels (probe.capture (textArea), placeholder); }, 5000));
    saveScreenshot (probe.capture (area), "desktop-link-field-typed.png");
    // Escape empties the field and hands the keys back.
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (test::waitUntil ([&] { return samePixels (probe.capture (textArea), placeholder); }, 5000));

    // Above the field (whose outline changes as it takes the keys), where its menu opens.
    const juce::Rectangle<int> menuArea (text.x + 10, text.y - 140, 120, 110);
    const auto noMenu = probe.capture (menuArea);
    ASSERT_TRUE (click (text, "3"));
    EXPECT_TRUE (test::waitUntil ([&] { return ! samePixels (probe.capture (menuArea), noMenu); }, 5000));
    saveScreenshot (probe.capture (area), "desktop-link-field-menu.png");
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));

    EXPECT_EQ (quit (app, window), 0) << app.output();
}

// Started with a file, the program asks for its name with the keys in the Title field, as it
// does for a file handed to it while running.
TEST_F (DesktopOnScreen, TheNamingSheetAtStartHasTheKeysInItsTitleField)
{
    const auto song = folder.child ("in/Opening Song.wav");
    ASSERT_TRUE (song.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeAudioFixture (song, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    auto& app = start ({ song.getFullPathName().toStdString() });
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();

    // The sheet's shade over the window's corner.
    const auto corner = probe.windowArea (window).getTopLeft() + juce::Point<int> (3, 27);
    const auto shaded = [&] { return probe.capture ({ corner.x, corner.y, 1, 1 }).getPixelAt (0, 0).getBrightness() < 0.8f; };
    ASSERT_TRUE (test::waitUntil (shaded, 10000));

    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "Typed Title" }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    EXPECT_TRUE (test::waitUntil ([&] { return savedLibrary().tracks.size() == 1 && savedLibrary().tracks[0].title == "Typed Title"; }, 10000))
        << (savedLibrary().tracks.empty() ? juce::String ("no track") : savedLibrary().tracks[0].title);
    EXPECT_EQ (quit (app, window), 0) << app.output();
}

// SIGSTOP does to the running program what a program that hangs does.
TEST_F (DesktopOnScreen, AHandOffToAStoppedProgramArrivesWholeOrNotAtAll)
{
    const auto song = folder.child ("in/Handed Over.wav");
    ASSERT_TRUE (song.getParentDirectory().createDirectory());
    ASSERT_TRUE (test::writeAudioFixture (song, { 44100.0, 2, 44100, 16, test::sineWave (440.0, 44100.0) }));

    for (const bool resumedInTime : { false, true })
    {
        SCOPED_TRACE (resumedInTime ? "resumed while the second start waits" : "resumed after it gave up");
        auto& app = start();
        const auto window = waitForWindow (app);
        ASSERT_NE (window, 0u) << app.output();

        app.signal (SIGSTOP);
        auto& second = start ({ song.getFullPathName().toStdString() });
        if (resumedInTime)
        {
            juce::Thread::sleep (1000);
            app.signal (SIGCONT);
        }
        const auto code = second.waitForExit (30000);
        app.signal (SIGCONT);

        ASSERT_TRUE (code.has_value());
        if (resumedInTime)
        {
            EXPECT_EQ (*code, 0) << second.output();
        }
        else
        {
            EXPECT_EQ (*code, 1);
            EXPECT_TRUE (second.output().contains ("These files were not added")) << second.output();
            EXPECT_TRUE (second.output().contains (song.getFullPathName())) << second.output();
        }

        // What the second start said is what arrived: a sheet to save, or nothing.
        const auto tracksBefore = savedLibrary().tracks.size();
        test::waitUntil ([&]
        {
            xdotool ({ "key", "Return" });
            return savedLibrary().tracks.size() > tracksBefore;
        }, resumedInTime ? 15000 : 3000);
        EXPECT_EQ (savedLibrary().tracks.size(), tracksBefore + (resumedInTime ? 1u : 0u));
        EXPECT_EQ (quit (app, window), 0) << app.output();
    }
}

// The file chooser: readable, with the keys from the start. Open with nothing picked takes
// nothing (not the folder shown, with all that lies under it); a file's whole path and Return
// bring it in at once; a path that leads nowhere and a folder that cannot be read are named.
TEST_F (DesktopOnScreen, TheFileChooserIsReadableTakesTheKeysAndBringsInOggAndOpus)
{
    const auto home = folder.child ("home");
    const auto ballad = home.getChildFile ("Music/Album/Ballad.ogg");
    ASSERT_TRUE (test::writeAudioFixture (ballad, { 44100.0, 2, 44100 * 2, 16, test::sineWave (330.0, 44100.0) }));
    ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                   "-c:a", "libopus", home.getChildFile ("Music/Etude.opus").getFullPathName() }).exitCode, 0);
    ASSERT_TRUE (home.getChildFile ("Music/liner notes.txt").replaceWithText ("not audio"));
    const auto locked = home.getChildFile ("Music/Locked");
    ASSERT_TRUE (locked.createDirectory() && locked.getChildFile ("take.wav").replaceWithText ("x"));
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);

    // As a user: root reads any folder.
    const auto startAsAUser = [&]() -> test::ChildProgram&
    {
        std::vector<std::string> asUser;
        if (::geteuid() == 0)
            asUser = { "--bounding-set", "-dac_override,-dac_read_search", "--inh-caps", "-dac_override,-dac_read_search" };
        return start ({}, { { "HOME", home.getFullPathName().toStdString() } }, asUser);
    };
    auto* app = &startAsAUser();
    auto window = waitForWindow (*app);
    ASSERT_NE (window, 0u) << app->output();

    // Where the chooser's box lies in the window, as it lays itself out: its title, the first
    // rows of its list right of their icons, its Open button, the line left of its buttons where
    // it names a problem, the window's corner (dimmed while it shows, whatever track is shown)
    // and a spot inside the box, near its foot (dimmed only by a sheet over the window).
    const auto client = probe.windowArea (window);
    const auto card = juce::Rectangle<int> (client.getWidth(), client.getHeight())
                          .withSizeKeepingCentre (juce::jmin (640, client.getWidth() - 40), juce::jmin (480, client.getHeight() - 40))
                      + client.getPosition();
    const juce::Rectangle<int> title (card.getX() + 18, card.getY() + 18, card.getWidth() - 36, 20);
    const juce::Rectangle<int> list (card.getX() + 52, card.getY() + 84, 280, 40);
    const juce::Point<int> open (card.getRight() - 18 - 40, card.getBottom() - 18 - 13);
    const juce::Rectangle<int> problem (card.getX() + 18, card.getBottom() - 18 - 26, card.getWidth() - 36 - 80 - 8 - 80 - 12, 26);
    const auto outside = mainPoint (client, 3, 3);
    const juce::Point<int> inside (card.getX() + 60, card.getBottom() - 36);

    const auto pixel = [this] (juce::Point<int> p) { return probe.capture ({ p.x, p.y, 1, 1 }).getPixelAt (0, 0); };
    const auto shadeChanged = [&] (juce::Point<int> p, juce::Colour plain)
    {
        return std::abs (relativeLuminance (pixel (p)) - relativeLuminance (plain)) > 0.05;
    };

    // Opens the chooser with its key; the window as it was before.
    const auto openChooser = [&]
    {
        const auto before = probe.capture (card);
        const auto plainOutside = pixel (outside);
        EXPECT_TRUE (xdotool ({ "key", "ctrl+o" }));
        EXPECT_TRUE (test::waitUntil ([&] { return shadeChanged (outside, plainOutside); }, 5000)) << "no chooser";
        // Its list fills from a thread of its own.
        EXPECT_TRUE (test::waitUntil ([&] { return test::extremeContrast (probe.capture (list)) >= 4.5; }, 5000))
            << "the list's names: " << test::extremeContrast (probe.capture (list));
        return before;
    };

    // Typed into the chooser with one Return, then the naming sheet saved with Return.
    const auto importByTyping = [&] (const juce::String& typed, const juce::String& trackTitle)
    {
        const auto plainInside = pixel (inside);
        EXPECT_TRUE (xdotool ({ "type", "--delay", "20", typed }));
        EXPECT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (test::waitUntil ([&] { return shadeChanged (inside, plainInside); }, 10000)) << "no naming sheet";
        EXPECT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (test::waitUntil ([&]
        {
            const auto saved = savedLibrary();
            return std::any_of (saved.tracks.begin(), saved.tracks.end(), [&] (const Track& t) { return t.title == trackTitle; });
        }, 10000)) << trackTitle;
    };

    // Typed with Return: the box stays, and names what it could not open.
    const auto expectNamed = [&] (const juce::String& typed, const juce::String& shot)
    {
        const auto plainOutside = pixel (outside);
        EXPECT_LT (test::extremeContrast (probe.capture (problem)), 1.5) << "a problem named before any was typed";
        EXPECT_TRUE (xdotool ({ "type", "--delay", "20", typed }));
        EXPECT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (test::waitUntil ([&] { return test::extremeContrast (probe.capture (problem)) >= 4.5; }, 5000))
            << typed << ": " << test::extremeContrast (probe.capture (problem));
        EXPECT_EQ (pixel (outside), plainOutside) << "the box went";
        saveScreenshot (probe.capture (probe.frameArea (window)), shot);
        EXPECT_TRUE (xdotool ({ "key", "Escape" }));
        EXPECT_TRUE (test::waitUntil ([&] { return shadeChanged (outside, plainOutside); }, 5000)) << "still shown after Escape";
    };

    // In the light theme the title and the names are ink on the box's paper.
    const auto before = openChooser();
    const auto titleContrast = test::extremeContrast (probe.capture (title));
    EXPECT_GE (titleContrast, 4.5) << "the title";
    saveScreenshot (probe.capture (probe.frameArea (window)), "desktop-file-chooser-light.png");

    // Escape closes it and leaves the window as it was, its keys back: Ctrl+O opens it again.
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    EXPECT_TRUE (test::waitUntil ([&] { return samePixels (probe.capture (card), before); }, 5000)) << "still shown after Escape";

    // Open with nothing picked in the folder it starts in (the user's Music, which holds both
    // takes): nothing. Then a whole path and one Return bring in the Ogg file, and only that.
    openChooser();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (open.x), juce::String (open.y), "click", "1" }));
    importByTyping (ballad.getFullPathName(), "Ballad");
    EXPECT_EQ (savedLibrary().tracks.size(), 1u);

    // A name typed in the folder it starts in: the Opus file.
    openChooser();
    importByTyping ("Etude.opus", "Etude");

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const juce::String theme (dark ? "dark" : "light");
        if (dark)
        {
            EXPECT_EQ (quit (*app, window), 0) << app->output();
            auto library = savedLibrary();
            library.darkMode = true;
            ASSERT_TRUE (root().getChildFile ("library.json").replaceWithText (writeLibraryText (library)));
            app = &startAsAUser();
            window = waitForWindow (*app);
            ASSERT_NE (window, 0u) << app->output();
        }
        openChooser();
        expectNamed ("/no/such/folder/take.wav", "desktop-file-chooser-missing-" + theme + ".png");
        openChooser();
        expectNamed ("Locked", "desktop-file-chooser-unreadable-" + theme + ".png");
    }

    EXPECT_EQ (quit (*app, window), 0) << app->output();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
    const auto saved = savedLibrary();
    ASSERT_EQ (saved.tracks.size(), 2u);
    EXPECT_EQ (saved.tracks[0].fileName, "Ballad.ogg");
    EXPECT_NEAR (saved.tracks[0].duration, 2.0, 0.05);
    EXPECT_EQ (saved.tracks[1].fileName, "Etude.opus");
    EXPECT_NEAR (saved.tracks[1].duration, 3.0, 0.1);
    for (const auto& track : saved.tracks)
        EXPECT_TRUE (root().getChildFile ("Media").getChildFile (track.fileName).existsAsFile()) << track.fileName;
}

// A key typed while the program is busy making a window (its round trips to the X server read
// the key into Xlib's queue, where the framework does not look) is handled at once, not when
// the next event happens to arrive.
TEST_F (DesktopOnScreen, AKeyTypedWhileAWindowOpensIsNotLeftWaiting)
{
    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();

    for (int attempt = 0; attempt < 20; ++attempt)
    {
        SCOPED_TRACE (attempt);
        probe.forgetEvents();
        probe.type ("question", true);
        const auto sheet = probe.waitForNewWindow (3000);
        ASSERT_NE (sheet, 0u);
        // At once, while the sheet is still being put on the screen.
        probe.type ("question", true);
        ASSERT_TRUE (probe.waitUntilGone (sheet, 5000)) << "the closing key waited";
    }
    EXPECT_EQ (quit (app, window), 0) << app.output();
}

// Opened from the Help menu, the About window has the keys, also after a licence shown from it
// is closed: Alt+F4 closes it, not the program. A window opened as a menu closes lost the focus
// to the menu's window only some of the time, so it is opened ten times.
bool clickAt (juce::Point<int> p)
{
    return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
}

juce::String focusedWindow()
{
    return test::runCommand ({ "xdotool", "getwindowfocus" }, 5000).output.trim();
}

// Help > About, clicked: the About window's id once it shows, or empty.
juce::String openAboutFromHelpMenu (X11Probe& probe, unsigned long window)
{
    const auto area = probe.windowArea (window);
    const juce::Point<int> help (area.getX() + 91, area.getY() + 12);
    const juce::Point<int> aboutItem (help.x + 40, area.getY() + 37);
    const juce::Rectangle<int> itemArea (aboutItem.x - 20, aboutItem.y - 8, 120, 16);
    const auto closed = probe.capture (itemArea);
    if (! clickAt (help) || ! test::waitUntil ([&] { return ! samePixels (probe.capture (itemArea), closed); }, 5000))
        return {};
    // A menu takes no click in its first quarter of a second: clicked while it is open.
    juce::String about;
    test::waitUntil ([&]
    {
        if (! samePixels (probe.capture (itemArea), closed))
            clickAt (aboutItem);
        return test::waitUntil ([&] { about = windowNamed ("About QuenWick"); return about.isNotEmpty(); }, 1000);
    }, 8000);
    return about;
}

void expectTheAboutWindowHasTheKeys (X11Probe& probe, test::ChildProgram& app, unsigned long window)
{
    const auto click = clickAt;
    const auto focus = focusedWindow;
    const auto mainId = juce::String ((juce::int64) window);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1));
        const auto about = openAboutFromHelpMenu (probe, window);
        ASSERT_TRUE (about.isNotEmpty()) << "no About window";
        EXPECT_TRUE (test::waitUntil ([&] { return focus() == about; }, 5000)) << "the keys are in " << focus();

        if (round % 4 == 3)
        {
            // A library's row, where the program lays it out, then Escape.
            const AboutView layout;
            const auto& row = *layout.rows.front();
            // Clicked again while the About window, just shown, does not answer yet.
            const auto licenceHasTheKeys = [&] { return windowNamed (row.name).isNotEmpty() && focus() == windowNamed (row.name); };
            ASSERT_TRUE (test::waitUntil ([&]
            {
                click (probe.windowArea ((unsigned long) about.getLargeIntValue()).getPosition() + row.getBounds().getCentre());
                return test::waitUntil (licenceHasTheKeys, 3000);
            }, 12000)) << "no licence with the keys";
            ASSERT_TRUE (xdotool ({ "key", "Escape" }));
            EXPECT_TRUE (test::waitUntil ([&] { return windowNamed (row.name).isEmpty(); }, 5000));
            EXPECT_TRUE (test::waitUntil ([&] { return focus() == about; }, 5000)) << "after the licence the keys are in " << focus();
        }

        ASSERT_TRUE (xdotool ({ "key", "alt+F4" }));
        EXPECT_TRUE (test::waitUntil ([&] { return windowNamed ("About QuenWick").isEmpty() || ! app.isRunning(); }, 5000));
        ASSERT_TRUE (app.isRunning()) << "Alt+F4 closed the program";
        EXPECT_EQ (windowNamed ("QuenWick"), mainId);
        // The main window has the keys again before the next round.
        ASSERT_TRUE (test::waitUntil ([&] { return focus() == mainId; }, 5000));
    }
}

// Under jwm, then openbox, whose focus rules differ.
TEST_F (DesktopOnScreen, TheAboutWindowHasTheKeysAndAltF4ClosesIt)
{
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));
    for (const auto* wm : { "jwm", "openbox" })
    {
        SCOPED_TRACE (wm);
        if (juce::String (wm) != "jwm")
            useWindowManager (wm);
        auto& app = start();
        const auto window = waitForWindow (app);
        ASSERT_NE (window, 0u) << app.output();
        expectTheAboutWindowHasTheKeys (probe, app, window);
        EXPECT_EQ (quit (app, window), 0) << app.output();
    }
}

// Text typed into a sheet survives the About window opened from the Help menu over it: back by
// Alt+F4 in About or by the main window's title bar, the field typed into has the keys with its
// caret where it was, and what is typed next follows what was typed before.
TEST_F (DesktopOnScreen, TypingInASheetGoesOnAfterTheAboutWindowFromTheHelpMenu)
{
    const auto tracks = test::writeLibrary (root(), "Take", { 30.0 }, [] (LibraryDocument& d)
    {
        auto& first = d.tracks.edit (0);
        first.loopA = 10.0;
        first.loopB = 14.0;
        first.loopEnabled = true;
    });
    ASSERT_TRUE (writeWindowStateText (stateFile(), "30 40 1000 700"));

    auto& app = start();
    const auto window = waitForWindow (app);
    ASSERT_NE (window, 0u) << app.output();
    const auto mainId = juce::String ((juce::int64) window);
    Shade shade (probe, window);
    // Typed only once the window manager is done with what came before: a click on a title bar
    // starts a move, for which it holds the keyboard, and keys typed then never reach the
    // program. Empty when the main window has the keys, else what is in the way.
    const auto notInMain = [&]() -> juce::String
    {
        if (! test::waitUntil ([&] { return focusedWindow() == mainId; }, 5000))
            return "the keys are in " + focusedWindow();
        if (! probe.windowManagerAnswers (5000))
            return "the window manager does not answer";
        if (! test::waitUntil ([&] { return probe.keyboardIsFree(); }, 5000))
            return "another client holds the keyboard";
        return {};
    };

    enum class Back { altF4, titleBar };
    struct Case
    {
        const char* name;
        const char* opens;               // the key that opens the sheet
        int tabs;                        // Tab presses to the field typed into
        Back back;
        // The saved text of the field typed into; for a note, of the one this case added.
        std::function<juce::String (const LibraryDocument&, size_t notesBefore)> field;
    };
    // A read that finds no library (none written yet, or caught between two saves) holds no track.
    const auto title = [] (const LibraryDocument& d, size_t) { return d.tracks.empty() ? juce::String() : d.tracks[0].title; };
    const auto soloist = [] (const LibraryDocument& d, size_t) { return d.tracks.empty() ? juce::String() : d.tracks[0].soloist; };
    const auto newNote = [] (const LibraryDocument& d, size_t before)
    {
        return ! d.tracks.empty() && d.tracks[0].licks.size() > before ? d.tracks[0].licks.back().name : juce::String();
    };
    const Case cases[] = {
        { "Edit Info, Song, Alt+F4", "Return", 0, Back::altF4, title },
        { "Edit Info, Song, title bar", "Return", 0, Back::titleBar, title },
        { "Edit Info, Soloist, Alt+F4", "Return", 1, Back::altF4, soloist },
        { "Edit Info, Soloist, title bar", "Return", 1, Back::titleBar, soloist },
        { "Add Note, Alt+F4", "n", 0, Back::altF4, newNote },
        { "Add Note, title bar", "n", 0, Back::titleBar, newNote },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto notesBefore = savedLibrary().tracks[0].licks.size();
        ASSERT_EQ (notInMain(), "");
        ASSERT_TRUE (xdotool ({ "key", c.opens }));
        ASSERT_TRUE (shade.shows());
        for (int i = 0; i < c.tabs; ++i)
            ASSERT_TRUE (xdotool ({ "key", "Tab" }));
        // The field's text is selected when it takes the keys: typing replaces it.
        ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "Abc" }));

        const auto about = openAboutFromHelpMenu (probe, window);
        ASSERT_TRUE (about.isNotEmpty()) << "no About window";
        ASSERT_TRUE (test::waitUntil ([&] { return focusedWindow() == about; }, 5000)) << "the keys are in " << focusedWindow();

        if (c.back == Back::altF4)
        {
            ASSERT_TRUE (xdotool ({ "key", "alt+F4" }));
            ASSERT_TRUE (test::waitUntil ([&] { return windowNamed ("About QuenWick").isEmpty(); }, 5000));
        }
        else
        {
            // Held until the window manager has taken the press, as a hand holds it: let go
            // before that, a loaded jwm missed the release and kept the keyboard for its move
            // until the next key came, which it took too.
            const auto frame = probe.frameArea (window);
            ASSERT_TRUE (xdotool ({ "mousemove", juce::String (frame.getCentreX()), juce::String (frame.getY() + 10), "mousedown", "1" }));
            const bool taken = test::waitUntil ([&] { return focusedWindow() == mainId; }, 5000) && probe.windowManagerAnswers (5000);
            ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
            ASSERT_TRUE (taken) << "the keys are in " << focusedWindow();
        }
        ASSERT_EQ (notInMain(), "");

        ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "def" }));
        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (test::waitUntil ([&] { return c.field (savedLibrary(), notesBefore) == "Abcdef"; }, 5000))
            << "saved: " << c.field (savedLibrary(), notesBefore) << "; the keys are in " << focusedWindow();
        ASSERT_TRUE (shade.goes());

        // The About window left open is closed, and an info edit undone: the next case starts
        // from the track as it was.
        if (const auto aboutLeft = windowNamed ("About QuenWick"); aboutLeft.isNotEmpty())
        {
            ASSERT_TRUE (xdotool ({ "windowactivate", "--sync", aboutLeft }));
            ASSERT_TRUE (test::waitUntil ([&] { return focusedWindow() == aboutLeft; }, 5000));
            ASSERT_TRUE (xdotool ({ "key", "alt+F4" }));
            ASSERT_TRUE (test::waitUntil ([&] { return windowNamed ("About QuenWick").isEmpty(); }, 5000));
        }
        ASSERT_EQ (notInMain(), "");
        if (juce::String (c.opens) == "Return")
        {
            ASSERT_TRUE (xdotool ({ "key", "ctrl+z" }));
            ASSERT_TRUE (test::waitUntil ([&] { return c.field (savedLibrary(), 0) != "Abcdef"; }, 5000));
        }
    }

    EXPECT_EQ (quit (app, window), 0) << app.output();
    const auto saved = savedLibrary();
    ASSERT_EQ (saved.tracks.size(), 1u);
    EXPECT_EQ (saved.tracks[0].title, tracks[0].title);
    EXPECT_EQ (saved.tracks[0].licks.size(), 2u);
}

} // namespace
} // namespace quenwick
