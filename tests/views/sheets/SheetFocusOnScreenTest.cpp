// A sheet open in the real program on an X server with a window manager (jwm): another
// program's window clicked keeps the focus (the program does not take it back), and the main
// window's title bar clicked gives the sheet's field the keys again.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "app/X11Probe.h"
#include "model/LibraryFixtures.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/XWindows.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

#ifdef QUENWICK_APP_BINARY

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "/usr/bin/xdotool" };
    command.addArray (arguments);
    return test::runCommand (command, 5000).exitCode == 0;
}

bool clickAt (juce::Point<int> p)
{
    return xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" });
}

unsigned long focusedWindow()
{
    return (unsigned long) test::runCommand ({ "/usr/bin/xdotool", "getwindowfocus" }, 5000).output.trim().getLargeIntValue();
}

// A shown top-level window of exactly that name, once there is one, or 0.
unsigned long windowNamed (const juce::String& name, int limitMs)
{
    unsigned long id = 0;
    test::waitUntil ([&] { id = (unsigned long) test::windowNamed (name).getLargeIntValue(); return id != 0; }, limitMs);
    return id;
}

class SheetFocusOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        ASSERT_TRUE (probe.isOpen());
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700);
        windowManager = std::make_unique<test::ChildProgram> (test::ChildProgram::Options { { "jwm" }, {}, {} });
        ASSERT_TRUE (test::waitUntil ([this] { return probe.hasWindowManager() || ! windowManager->isRunning(); }, 10000)
                     && windowManager->isRunning())
            << windowManager->output();

        test::writeLibrary (root(), "Take", { 20.0 });
        app = std::make_unique<test::ChildProgram> (test::ChildProgram::Options {
            { QUENWICK_APP_BINARY }, folder.path(),
            { { "QUENWICK_LIBRARY_ROOT", root().getFullPathName().toStdString() },
              { "XDG_RUNTIME_DIR", runtime.path().getFullPathName().toStdString() } } });
        main = windowNamed ("QuenWick", 20000);
        ASSERT_NE (main, 0u) << app->output();
        ASSERT_TRUE (clickTitleBar (main));
    }

    void TearDown() override
    {
        if (app != nullptr && main != 0)
        {
            probe.sendDeleteWindow (main);
            EXPECT_EQ (app->waitForExit (30000), std::optional<int> (0)) << app->output();
        }
        app.reset();
        windowManager.reset();
    }

    juce::File root() const { return folder.child ("library"); }

    // A click on the window's title bar, which its window manager answers with the focus. The
    // click waits until the window manager has placed the window and framed it.
    bool clickTitleBar (unsigned long window)
    {
        juce::Rectangle<int> frame;
        int still = 0;
        if (! test::waitUntil ([&]
              {
                  const auto now = probe.frameArea (window);
                  still = now == frame && now.getY() < probe.windowArea (window).getY() ? still + 1 : 0;
                  frame = now;
                  return still >= 3;
              }, 5000))
            return false;
        // On the title: the middle of a wide bar, clear of the buttons at either end of a narrow one.
        return clickAt ({ frame.getX() + (frame.getWidth() > 400 ? frame.getWidth() / 2 : 40), (frame.getY() + probe.windowArea (window).getY()) / 2 })
               && test::waitUntil ([&] { return focusedWindow() == window; }, 5000);
    }

    // A point of the main component on the screen: it sits under the window's 24-pixel menu bar.
    juce::Point<int> mainPoint (int x, int y) { return probe.windowArea (main).getPosition() + juce::Point<int> (x, 24 + y); }

    // The shade that a sheet lays over the window, seen in a corner no sheet covers.
    juce::Colour cornerColour()
    {
        const auto corner = mainPoint (3, 3);
        return probe.capture ({ corner.x, corner.y, 1, 1 }).getPixelAt (0, 0);
    }

    test::X11Probe probe;
    test::TempFolder folder;
    test::TempFolder runtime;
    std::unique_ptr<test::ChildProgram> windowManager;
    std::unique_ptr<test::ChildProgram> app;
    unsigned long main = 0;
};

TEST_F (SheetFocusOnScreen, AnotherProgramKeepsTheFocusAndTheFieldGetsItBack)
{
    // Return opens Edit Info; it does nothing until the track the program reopens is loaded,
    // and is pressed again then.
    const auto bare = cornerColour();
    ASSERT_TRUE (test::waitUntil ([&]
    {
        return xdotool ({ "key", "Return" }) && test::waitUntil ([&] { return cornerColour() != bare; }, 2000);
    }, 10000));

    // The Song field's outline, darker while it has the focus: the sheet (360 x 321) is in the
    // middle of the window under its menu bar, the field's editor 58 pixels down and 18 in.
    const auto edge = probe.windowArea (main).withTrimmedTop (24).withSizeKeepingCentre (360, 321).getPosition()
                      + juce::Point<int> (18 + 200, 58);
    const auto outline = [&]
    {
        const auto column = probe.capture ({ edge.x, edge.y - 3, 1, 7 });
        juce::String pixels;
        for (int y = 0; y < column.getHeight(); ++y)
            pixels << column.getPixelAt (0, y).toDisplayString (false);
        return pixels;
    };
    const auto focused = outline();

    test::ChildProgram elsewhere ({ { "xmessage", "-geometry", "+900+200", "-title", "Elsewhere", "Another program" }, {}, {} });
    const auto other = windowNamed ("Elsewhere", 10000);
    ASSERT_NE (other, 0u);
    ASSERT_TRUE (clickTitleBar (other)) << "the program took the focus back at once";
    ASSERT_TRUE (test::waitUntil ([&] { return outline() != focused; }, 5000)) << "the field shows it lost the focus";
    EXPECT_FALSE (test::waitUntil ([&] { return focusedWindow() != other; }, 1500)) << "the program took the focus back";

    ASSERT_TRUE (clickTitleBar (main));
    EXPECT_TRUE (test::waitUntil ([&] { return outline() == focused; }, 5000)) << "the field has the keys again";
}

#endif

} // namespace
} // namespace quenwick
