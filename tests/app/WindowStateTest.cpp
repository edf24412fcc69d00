/*
 * Checks the saved window state as text, as a file and as geometry. One group of tests turns a
 * state into its single line, sends it through a file in a temporary folder and parses it back,
 * and also covers malformed text and paths that cannot be read or written. The other gives plain
 * rectangles, panel flags and frame sizes to the placement and size limit functions, so no window
 * is opened. Most tests loop over a table of cases, and the tests share no state.
 */
#include <gtest/gtest.h>

#include "app/WindowState.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

TEST (WindowState, ParsesTheOneLineFormatAndRefusesWhatTheWindowCannotUse)
{
    struct Case
    {
        const char* text;
        // Empty means the text is refused as a whole; no partly read state is handed back.
        std::optional<WindowState> expected;
    };

    // Negative positions are accepted, but a width or height of zero or less is refused, as is a
    // line with fewer than four numbers after the optional "fs". The overlong number stops at
    // 1000000000, which still fits an int.
    const Case cases[] = {
        { "10 20 900 700", WindowState { false, { 10, 20, 900, 700 } } },
        { "fs 10 20 900 700", WindowState { true, { 10, 20, 900, 700 } } },
        { "fs 40 30 1180 760", WindowState { true, { 40, 30, 1180, 760 } } },
        { "  \n-15\t-8 1000 800 \r\n", WindowState { false, { -15, -8, 1000, 800 } } },
        // What the framework's writer adds on this platform is left aside.
        { "fs 40 30 1180 760 frame 37 0 0 0", WindowState { true, { 40, 30, 1180, 760 } } },
        // Leading digits count; a token without digits reads as 0.
        { "12px 7.9 900x 700", WindowState { false, { 12, 7, 900, 700 } } },
        { "abc 20 900 700", WindowState { false, { 0, 20, 900, 700 } } },
        // A number too long for an int saturates instead of overflowing.
        { "99999999999999999999 0 900 700", WindowState { false, { 1000000000, 0, 900, 700 } } },
        { "fs", std::nullopt },
        { "10 20 900", std::nullopt },
        { "fs 10 20 900", std::nullopt },
        { "10 20 0 700", std::nullopt },
        { "10 20 900 -5", std::nullopt },
        { "   ", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseWindowState (c.text), c.expected);
    }
}

TEST (WindowState, WritesOneLineThatReadsBackTheSame)
{
    // The second state has a negative x, so the minus sign has to survive the round trip as well
    // as the "fs" prefix.
    const WindowState states[] = { { false, { 10, 20, 900, 700 } }, { true, { -1280, 0, 1180, 760 } } };
    EXPECT_EQ (formatWindowState (states[0]), "10 20 900 700");
    EXPECT_EQ (formatWindowState (states[1]), "fs -1280 0 1180 760");

    test::TempFolder folder;
    const auto file = windowStateFile (folder.path());
    EXPECT_EQ (file.getFileName(), "window-state.txt");

    // The second pass writes over the file left by the first, so replacing an existing state is
    // covered too.
    for (const auto& state : states)
    {
        ASSERT_TRUE (writeWindowStateText (file, formatWindowState (state)));
        // No line end, and nothing left beside the file.
        EXPECT_FALSE (file.loadFileAsString().containsAnyOf ("\r\n"));
        EXPECT_EQ (folder.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (parseWindowState (readWindowStateText (file)), state);
    }
}

TEST (WindowState, ReadsNothingFromAMissingFileOrAFolder)
{
    test::TempFolder folder;
    const auto file = windowStateFile (folder.path());
    // An absent file reads as empty text, which the parser refuses, so it ends up the same as
    // having no saved state.
    EXPECT_EQ (readWindowStateText (file), "");

    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (readWindowStateText (file), "");
    // A folder in the way is not replaced.
    EXPECT_FALSE (writeWindowStateText (file, "10 20 900 700"));
    EXPECT_TRUE (file.isDirectory());
}

TEST (WindowState, KeepsARectangleThatIsAlmostOffScreenWithinTheNearestDisplay)
{
    const std::vector<DisplayArea> displays {
        { { 0, 0, 1280, 800 }, { 0, 24, 1280, 776 } },
        { { 1280, 0, 1920, 1080 }, { 1280, 0, 1920, 1040 } },
    };

    struct Case
    {
        juce::Rectangle<int> in, out;
    };
    // Visibility is measured on the whole display, not its user area: at y -668 a height of 700
    // reaches down to 32, of which only 8 lie below the user area's top at 24. A rectangle that
    // passes is returned untouched, even at y 20. One that fails is moved into the user area: for
    // a height of 300 the lowest y is 24 + 776 - 300 = 500.
    const Case cases[] = {
        { { 10, 20, 900, 700 }, { 10, 20, 900, 700 } },
        // 32 x 32 visible is enough; 31 x 32 is not.
        { { -868, -668, 900, 700 }, { -868, -668, 900, 700 } },
        { { -869, -668, 900, 700 }, { 0, 24, 900, 700 } },
        // Far to the right: the second display, shrunk to its user area.
        { { 5000, 100, 3000, 2000 }, { 1280, 0, 1920, 1040 } },
        { { 100, 5000, 400, 300 }, { 100, 500, 400, 300 } },
        // Spread over both displays.
        { { 1000, 100, 800, 600 }, { 1000, 100, 800, 600 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.toString());
        EXPECT_EQ (keepOnScreen (c.in, displays), c.out);
    }

    // With no displays known there is nothing to fit to, so the rectangle comes back unchanged,
    // small as it is.
    EXPECT_EQ (keepOnScreen ({ 5000, 5000, 10, 10 }, {}), juce::Rectangle<int> (5000, 5000, 10, 10));
}

TEST (WindowState, SizeLimitsFollowThePanelsShown)
{
    struct Case
    {
        // Same order as the arguments of windowSizeLimits; all three are bool, so a swap would
        // still compile.
        bool notes, eq, keyboard;
        int minWidth, minHeight;
    };
    // The panels add up: notes widen the minimum by 230, the keyboard raises it by 85 and the
    // equaliser by 181, so all three give 520 + 85 + 181 = 786.
    const Case cases[] = {
        { false, false, false, 850, 520 },
        { true, false, false, 1080, 520 },
        { false, false, true, 850, 605 },
        { false, true, false, 850, 701 },
        { true, true, true, 1080, 786 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (windowSizeLimits (c.notes, c.eq, c.keyboard), (WindowSizeLimits { c.minWidth, c.minHeight, 10000, 10000 }));

    EXPECT_EQ (windowSizeLimitsWithoutContent(), (WindowSizeLimits { 560, 600, 10000, 10000 }));
}

// Where the panels' minimum does not fit the desk inside the frame, it is lowered: to what the
// waveform can give up, and never above what the desk holds.
TEST (WindowState, SizeLimitsAreLoweredToTheDesk)
{
    // Top, left, bottom, right: this frame takes 31 from the desk's height and 8 from its width.
    const juce::BorderSize<int> jwmFrame (27, 4, 4, 4);
    struct Case
    {
        const char* what;
        juce::Rectangle<int> desk;
        juce::BorderSize<int> frame;
        int minWidth, minHeight;
    };
    // Under jwm 695 - 31 leaves 664, less than 786, yet the minimum drops to 626 rather than to
    // 664. On the 600 high desk 569 is left, below 626, so the desk decides, and the width becomes
    // 1024 - 8 = 1016. An empty desk leaves the limits as they were.
    const Case cases[] = {
        { "a desk that holds it", { 0, 0, 1920, 1080 }, jwmFrame, 1080, 786 },
        { "1280 x 800 without a frame", { 0, 0, 1280, 800 }, {}, 1080, 786 },
        { "1280 x 720 under jwm", { 0, 0, 1280, 695 }, jwmFrame, 1080, 626 },
        { "1366 x 768 under openbox", { 0, 0, 1366, 768 }, juce::BorderSize<int> (19, 0, 0, 0), 1080, 626 },
        { "a desk lower than the waveform can give", { 0, 0, 1024, 600 }, jwmFrame, 1016, 569 },
        { "no desk known", {}, jwmFrame, 1080, 786 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitLimitsToDesk (windowSizeLimits (true, true, true), c.desk, c.frame),
                   (WindowSizeLimits { c.minWidth, c.minHeight, 10000, 10000 })) << c.what;
}

} // namespace
} // namespace quenwick
