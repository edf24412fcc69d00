// A musician's way through the sidebar of the real program, driven by the X server's own
// pointer and keys: search, pick a track, drag another into a group, quit, start again and
// find the order kept. Without a display this test skips; the test run starts it under Xvfb.

#include <algorithm>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/WindowState.h"
#include "app/X11Probe.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/MessageLoop.h"
#include "support/XWindows.h"
#include "ui/UiTestUtils.h"
#include "views/sidebar/SidebarTestLibrary.h"

namespace quenwick::test
{
namespace
{

#ifdef QUENWICK_APP_BINARY

CommandResult xdotool (juce::StringArray arguments)
{
    arguments.insert (0, "xdotool");
    return runCommand (arguments, 10000);
}

// The program, started with an argument list, and its main window.
class Program
{
public:
    Program()
    {
        started = process.start (juce::StringArray { QUENWICK_APP_BINARY }, 0);

        pumpMessagesUntil ([this] { window = test::windowNamed ("QuenWick"); return window.isNotEmpty() || ! process.isRunning(); }, 20000);

        const auto geometry = xdotool ({ "getwindowgeometry", window }).output;
        const auto position = geometry.fromFirstOccurrenceOf ("Position:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        origin = { position.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                   position.fromFirstOccurrenceOf (",", false, false).getIntValue() };
    }

    ~Program()
    {
        if (process.isRunning())
            process.kill();
    }

    // SIGTERM is the program's quit request: it saves and closes its window.
    bool quit()
    {
        const int pid = xdotool ({ "getwindowpid", window }).output.trim().getIntValue();
        if (pid <= 0 || ::kill ((pid_t) pid, SIGTERM) != 0)
            return false;
        return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    }

    // A point of the sidebar on the screen: the main component sits under the 24-pixel menu
    // bar, the sidebar 10 pixels into it.
    juce::Point<int> sidebarPoint (int x, int y) const { return origin + juce::Point<int> (10 + x, 24 + 10 + y); }
    // A point of the list: the viewport starts 44 pixels down, 1 in.
    juce::Point<int> listPoint (int x, int y) const { return sidebarPoint (1 + x, 44 + y); }

    void click (juce::Point<int> p) const
    {
        xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "sleep", "0.2", "click", "1" });
    }

    // Presses, moves in steps as a hand does, and releases.
    void drag (juce::Point<int> from, juce::Point<int> to) const
    {
        juce::StringArray steps { "mousemove", juce::String (from.x), juce::String (from.y), "sleep", "0.2", "mousedown", "1" };
        for (int i = 1; i <= 8; ++i)
        {
            const auto p = from + (to - from) * i / 8;
            steps.addArray ({ "sleep", "0.05", "mousemove", juce::String (p.x), juce::String (p.y) });
        }
        steps.addArray ({ "sleep", "0.2", "mouseup", "1" });
        xdotool (steps);
    }

    // What the list shows on the screen, as wide as its rows and as tall as thirteen of them.
    juce::Image listPicture (X11Probe& probe) const
    {
        return probe.capture ({ listPoint (0, 0), listPoint (listWidth, 13 * SidebarList::trackRowHeight) });
    }

    // Rows are told apart at this x, past their texts and before their durations and counts.
    static constexpr int listWidth = 250;
    static constexpr int plainX = 200;

    void shoot (const juce::String& name) const
    {
        const auto folder = screenshotFolder();
        folder.createDirectory();
        runCommand ({ "import", "-window", window, folder.getChildFile (name).getFullPathName() }, 20000);
    }

    bool started = false;
    juce::ChildProcess process;
    juce::String window;
    juce::Point<int> origin;
};

// The list shows a group's header at each of these tops and none between: every other row is
// a track's, whose colour is not a header's.
bool showsHeadersAt (const juce::Image& list, const std::vector<int>& tops)
{
    if (list.isNull() || tops.empty())
        return false;

    const auto header = list.getPixelAt (Program::plainX, tops.front() + 4);
    for (int y = 0; y + 4 < tops.back() + SidebarList::groupRowHeight; y += 6)
    {
        const bool inHeader = std::any_of (tops.begin(), tops.end(), [y] (int top)
        {
            return y >= top && y < top + SidebarList::groupRowHeight;
        });
        if ((list.getPixelAt (Program::plainX, y) == header) != inHeader)
            return false;
    }
    return true;
}

// The list shows that many track rows, each holding text, and nothing below them.
bool showsTrackRows (const juce::Image& list, int count)
{
    if (list.isNull())
        return false;

    const auto blank = [&list] (int top, int bottom)
    {
        const auto colour = list.getPixelAt (0, top);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < list.getWidth(); ++x)
                if (list.getPixelAt (x, y) != colour)
                    return false;
        return true;
    };

    const int rowHeight = SidebarList::trackRowHeight;
    for (int row = 0; row < count; ++row)
        if (blank (row * rowHeight + 4, (row + 1) * rowHeight - 4))
            return false;
    return blank (count * rowHeight + 2, list.getHeight());
}

TEST (SidebarJourneyOnScreen, SearchPickDragIntoAGroupAndFindTheOrderAfterARestart)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    TempFolder folder;
    const auto root = folder.child ("library");
    ScopedEnv rootEnv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8());
    TempFolder runtime;
    ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
    ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.path().getFullPathName().toRawUTF8());

    {
        auto store = openStore (root, 0.0);
        fillThirtyTracks (*store, true);
        store->save();
    }
    ASSERT_TRUE (writeWindowStateText (root.getChildFile ("window-state.txt"), "0 0 1180 760"));

    const auto saved = [&] { return documentOnDisk (root); };
    X11Probe probe;
    ASSERT_TRUE (probe.isOpen());

    // Rows at the start: Bebop Heads (0), its tracks 1-8 (24 to 312), Ballads collapsed (312),
    // Blues (336)...
    const int track = SidebarList::trackRowHeight, header = SidebarList::groupRowHeight;
    const std::vector<int> headersAtStart { 0, header + 8 * track, 2 * header + 8 * track };

    {
        Program program;
        ASSERT_TRUE (program.started);
        ASSERT_TRUE (program.window.isNotEmpty());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return showsHeadersAt (program.listPicture (probe), headersAtStart); }, 20000))
            << "the grouped list did not show";

        // Search: three tracks are left, "Blue Monk" the third.
        program.click (program.sidebarPoint (120, 22));
        xdotool ({ "type", "--delay", "60", "blue" });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return showsTrackRows (program.listPicture (probe), 3); }, 20000))
            << "the search did not leave three rows";
        program.shoot ("sidebar-journey-search.png");
        program.click (program.listPoint (80, 2 * track + track / 2));
        pumpMessagesUntil ([&]
        {
            const auto document = saved();
            return document.has_value() && document->selectedTrackID == std::optional<juce::Uuid> (idNumber (24));
        }, 20000);

        // The search emptied with Escape in its field.
        program.click (program.sidebarPoint (120, 22));
        xdotool ({ "key", "Escape" });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return showsHeadersAt (program.listPicture (probe), headersAtStart); }, 20000))
            << "the grouped list did not come back";

        // "Yardbird Suite" (7) is dragged from 240 to just under the Ballads header: with it
        // lifted the header's middle lies at 288 and the next one's at 312.
        const auto beforeDrag = saved();
        ASSERT_TRUE (beforeDrag.has_value());
        program.drag (program.listPoint (80, header + 6 * track + track / 2), program.listPoint (80, 300));
        xdotool ({ "mousemove", "700", "400" }); // off the list, whose rows show tips under a still pointer
        pumpMessagesUntil ([&]
        {
            const auto document = saved();
            return document.has_value() && document->groups != beforeDrag->groups;
        }, 20000);
        program.shoot ("sidebar-journey-dragged.png");
        ASSERT_TRUE (program.quit());
    }

    const auto afterFirstRun = saved();
    ASSERT_TRUE (afterFirstRun.has_value());
    EXPECT_EQ (afterFirstRun->selectedTrackID, std::optional<juce::Uuid> (idNumber (24)));
    EXPECT_EQ (membersOf (*afterFirstRun, 101), (std::vector<int> { 1, 2, 3, 4, 5, 6, 8 }));
    EXPECT_EQ (membersOf (*afterFirstRun, 102), (std::vector<int> { 9, 10, 11, 12, 13, 14, 15, 16, 7 }));
    // The row under the drop is a group's header, so the track goes to the library's end.
    EXPECT_EQ (trackOrder (*afterFirstRun),
               (std::vector<int> { 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                   26, 27, 28, 29, 30, 7 }));

    // A second start shows the same and changes nothing: Bebop Heads holds one track less.
    {
        Program again;
        ASSERT_TRUE (again.window.isNotEmpty());
        const std::vector<int> headersNow { 0, header + 7 * track, 2 * header + 7 * track };
        EXPECT_TRUE (pumpMessagesUntil ([&] { return showsHeadersAt (again.listPicture (probe), headersNow); }, 20000))
            << "the list did not show the groups as saved";
        again.shoot ("sidebar-journey-restarted.png");
        ASSERT_TRUE (again.quit());
    }

    const auto afterSecondRun = saved();
    ASSERT_TRUE (afterSecondRun.has_value());
    EXPECT_EQ (trackOrder (*afterSecondRun), trackOrder (*afterFirstRun));
    EXPECT_EQ (afterSecondRun->groups, afterFirstRun->groups);
}

#endif

} // namespace
} // namespace quenwick::test
