// Where the control bar puts its controls: one, two or three rows by width, and the compact
// row of the notes viewer, as tables of rectangles worked out from the layout rules.

#include <gtest/gtest.h>

#include "views/controls/ControlBarLayout.h"

namespace quenwick
{
namespace
{

using R = juce::Rectangle<int>;

// Pills 48 wide, "Fine" 26: what the UI font gives, fixed here so the tables stand alone.
const ControlBarMeasures measures { 48, 48, 26 };

// One line of a table: a rectangle of the layout, where it should be, and a name for the failure
// message.
struct Expected
{
    const char* name;
    // A pointer to member, so one table can name any single rectangle in ControlBarPlaces. The
    // presets are an array and need their own loop.
    R ControlBarPlaces::*place;
    R where;
};

// Checks only the places listed, and carries on after a mismatch so that all wrong rectangles show
// in one run.
void expectPlaces (const ControlBarPlaces& p, std::initializer_list<Expected> table)
{
    for (const auto& e : table)
        EXPECT_EQ (p.*(e.place), e.where) << e.name;
}

TEST (ControlBarLayout, TheRowsChangeAt1044And540)
{
    // Both limits belong to the wider layout: 1044 is still one row and 1043 is two, 540 is two
    // and 539 three. Width 0 falls into three rows too.
    const std::pair<int, ControlBarLayoutMode> cases[] = {
        { 1400, oneRow }, { 1044, oneRow }, { 1043, twoRows }, { 540, twoRows }, { 539, threeRows }, { 0, threeRows },
    };
    for (const auto& [width, mode] : cases)
        EXPECT_EQ (controlBarLayoutMode (width), mode) << width;
}

TEST (ControlBarLayout, OneRowAt1044)
{
    // The narrowest one-row width. Blocks centre in the height of 46: (46 - 38) / 2 = 4 for play,
    // (46 - 30) / 2 = 8 for the smaller buttons. The four toggles take 4 * 30 + 3 * 16 = 168, so
    // they start at 1044 - 168 = 876.
    const auto p = layOutControlBar (1044, 46, false, measures);
    // The pan labels and slider are relative to the pan group, not the bar: 8 + 5 + 74 + 5 + 8
    // fills its 100. The semitone and cents blocks are 68 wide here, so the resets touch their
    // bubbles: 584 + 54 = 638.
    expectPlaces (p, {
        { "zoom", &ControlBarPlaces::zoomSlider, { 0, 2, 158, 16 } },
        { "volume low", &ControlBarPlaces::volumeLow, { 0, 27, 9, 16 } },
        { "volume", &ControlBarPlaces::volume, { 15, 27, 128, 16 } },
        { "volume high", &ControlBarPlaces::volumeHigh, { 149, 27, 9, 16 } },
        { "play", &ControlBarPlaces::play, { 174, 4, 38, 38 } },
        { "stop", &ControlBarPlaces::stop, { 220, 4, 38, 38 } },
        { "back", &ControlBarPlaces::back, { 274, 8, 30, 30 } },
        { "forward", &ControlBarPlaces::forward, { 310, 8, 30, 30 } },
        { "speed readout", &ControlBarPlaces::speedReadout, { 356, 2, 38, 22 } },
        { "slow", &ControlBarPlaces::slowGlyph, { 356, 27, 10, 16 } },
        { "speed slider", &ControlBarPlaces::speedSlider, { 372, 27, 176, 16 } },
        { "fast", &ControlBarPlaces::fastGlyph, { 554, 27, 10, 16 } },
        { "semitone bubble", &ControlBarPlaces::semitoneBubble, { 584, 2, 54, 22 } },
        { "pitch reset", &ControlBarPlaces::pitchReset, { 638, 3, 20, 20 } },
        { "flat", &ControlBarPlaces::flatLabel, { 584, 27, 10, 16 } },
        { "semitone slider", &ControlBarPlaces::semitoneSlider, { 600, 27, 36, 16 } },
        { "sharp", &ControlBarPlaces::sharpLabel, { 642, 27, 10, 16 } },
        { "cents bubble", &ControlBarPlaces::centsBubble, { 672, 2, 54, 22 } },
        { "fine reset", &ControlBarPlaces::fineReset, { 726, 3, 20, 20 } },
        { "fine label", &ControlBarPlaces::fineLabel, { 672, 27, 28, 16 } },
        { "cents slider", &ControlBarPlaces::centsSlider, { 706, 27, 34, 16 } },
        { "loop", &ControlBarPlaces::loopPill, { 756, 0, 48, 24 } },
        { "mono", &ControlBarPlaces::monoPill, { 810, 0, 48, 24 } },
        { "pan group", &ControlBarPlaces::panGroup, { 756, 30, 100, 16 } },
        { "pan L", &ControlBarPlaces::panLeft, { 0, 0, 8, 16 } },
        { "pan slider", &ControlBarPlaces::panSlider, { 13, 0, 74, 16 } },
        { "pan R", &ControlBarPlaces::panRight, { 92, 0, 8, 16 } },
        { "EQ", &ControlBarPlaces::eqToggle, { 876, 8, 30, 30 } },
        { "keyboard", &ControlBarPlaces::keyboardToggle, { 922, 8, 30, 30 } },
        { "notes", &ControlBarPlaces::notesToggle, { 968, 8, 30, 30 } },
        { "video", &ControlBarPlaces::videoToggle, { 1014, 8, 30, 30 } },
    });

    // Each preset is 30 wide with 4 between. The first starts 4 after the speed readout (394) and
    // the last ends at 564, level with the right edge of the fast glyph.
    const R presets[] = { { 398, 2, 30, 22 }, { 432, 2, 30, 22 }, { 466, 2, 30, 22 }, { 500, 2, 30, 22 }, { 534, 2, 30, 22 } };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (p.presets[i], presets[i]) << "preset " << i;
}

TEST (ControlBarLayout, TwoRowsAt900CentreTheTransportBetweenZoomAndToggles)
{
    // The transport is 166 wide and the space between zoom (158) and toggles (732) is 574, so play
    // starts at 158 + (574 - 166) / 2 = 362. The second row begins at 53 and, being 46 high, ends
    // at 99.
    const auto p = layOutControlBar (900, 99, false, measures);
    // Two gaps of 20 leave 740 of the 780. A third, cut to whole pixels, is 246, so the semitone
    // block starts at 266; the other two get 247 each. With that room the resets stand 5 clear of
    // their bubbles: 320 + 5 = 325.
    expectPlaces (p, {
        { "zoom", &ControlBarPlaces::zoomSlider, { 0, 0, 158, 16 } },
        { "volume", &ControlBarPlaces::volume, { 15, 25, 128, 16 } },
        { "play", &ControlBarPlaces::play, { 362, 1, 38, 38 } },
        { "stop", &ControlBarPlaces::stop, { 408, 1, 38, 38 } },
        { "back", &ControlBarPlaces::back, { 462, 5, 30, 30 } },
        { "forward", &ControlBarPlaces::forward, { 498, 5, 30, 30 } },
        { "EQ", &ControlBarPlaces::eqToggle, { 732, 5, 30, 30 } },
        { "video", &ControlBarPlaces::videoToggle, { 870, 5, 30, 30 } },
        // Row two: a pitch group of 780 gives the speed group a third of it.
        { "speed readout", &ControlBarPlaces::speedReadout, { 0, 55, 38, 22 } },
        { "speed slider", &ControlBarPlaces::speedSlider, { 16, 80, 214, 16 } },
        { "fast", &ControlBarPlaces::fastGlyph, { 236, 80, 10, 16 } },
        { "semitone bubble", &ControlBarPlaces::semitoneBubble, { 266, 55, 54, 22 } },
        { "pitch reset", &ControlBarPlaces::pitchReset, { 325, 56, 20, 20 } },
        { "semitone slider", &ControlBarPlaces::semitoneSlider, { 282, 80, 215, 16 } },
        { "sharp", &ControlBarPlaces::sharpLabel, { 503, 80, 10, 16 } },
        { "fine label", &ControlBarPlaces::fineLabel, { 533, 80, 28, 16 } },
        { "cents slider", &ControlBarPlaces::centsSlider, { 567, 80, 213, 16 } },
        { "loop", &ControlBarPlaces::loopPill, { 796, 53, 48, 24 } },
        { "mono", &ControlBarPlaces::monoPill, { 850, 53, 48, 24 } },
        { "pan group", &ControlBarPlaces::panGroup, { 796, 83, 100, 16 } },
    });
}

TEST (ControlBarLayout, ThreeRowsAt500PutZoomAndLoopLast)
{
    // The pitch group has the full 500. A third of the 460 left after its gaps is below the speed
    // group's minimum of 208, so the minimum holds and the other two share 252, 126 each:
    // semitones from 228 and cents from 374.
    const auto p = layOutControlBar (500, 145, false, measures);
    // The last row begins at 99 and ends at 145. The gap between stop and back is 12 here instead
    // of the 16 of the wider layouts.
    expectPlaces (p, {
        { "play", &ControlBarPlaces::play, { 0, 0, 38, 38 } },
        { "stop", &ControlBarPlaces::stop, { 46, 0, 38, 38 } },
        { "back", &ControlBarPlaces::back, { 96, 4, 30, 30 } },
        { "forward", &ControlBarPlaces::forward, { 132, 4, 30, 30 } },
        { "EQ", &ControlBarPlaces::eqToggle, { 332, 4, 30, 30 } },
        { "video", &ControlBarPlaces::videoToggle, { 470, 4, 30, 30 } },
        { "speed readout", &ControlBarPlaces::speedReadout, { 0, 48, 38, 22 } },
        { "semitone bubble", &ControlBarPlaces::semitoneBubble, { 228, 48, 54, 22 } },
        { "pitch reset", &ControlBarPlaces::pitchReset, { 287, 49, 20, 20 } },
        { "semitone slider", &ControlBarPlaces::semitoneSlider, { 244, 73, 94, 16 } },
        { "cents bubble", &ControlBarPlaces::centsBubble, { 374, 48, 54, 22 } },
        { "fine reset", &ControlBarPlaces::fineReset, { 433, 49, 20, 20 } },
        { "cents slider", &ControlBarPlaces::centsSlider, { 408, 73, 92, 16 } },
        { "zoom", &ControlBarPlaces::zoomSlider, { 0, 101, 158, 16 } },
        { "volume", &ControlBarPlaces::volume, { 15, 126, 128, 16 } },
        { "loop", &ControlBarPlaces::loopPill, { 396, 99, 48, 24 } },
        { "mono", &ControlBarPlaces::monoPill, { 450, 99, 48, 24 } },
        { "pan group", &ControlBarPlaces::panGroup, { 396, 129, 100, 16 } },
    });
}

TEST (ControlBarLayout, ANarrowPitchGroupPullsTheResetsOverTheirBubbles)
{
    // At 300 the pitch group keeps its 208 of speed; each block gets 26 after two 20 px gaps.
    const auto p = layOutControlBar (300, 145, false, measures);
    // The bubbles shrink from 54 to the block's 26, but the resets keep their 20. The first bubble
    // ends at 254 and its reset starts at 244, so they overlap by 10.
    expectPlaces (p, {
        { "semitone bubble", &ControlBarPlaces::semitoneBubble, { 228, 48, 26, 22 } },
        { "pitch reset", &ControlBarPlaces::pitchReset, { 244, 49, 20, 20 } },
        { "cents bubble", &ControlBarPlaces::centsBubble, { 274, 48, 26, 22 } },
        { "fine reset", &ControlBarPlaces::fineReset, { 290, 49, 20, 20 } },
    });
}

TEST (ControlBarLayout, TheCompactRowIsCentred)
{
    // Natural width 48 + 652 = 700, centred in 900.
    const auto p = layOutControlBar (900, 46, true, measures);
    // The 652 is volume 158, gap 24, transport 166, gap 32, speed 240 and gap 32; the mono pill's
    // 48 comes last. (900 - 700) / 2 puts the left edge at 100, and the pill ends at 800.
    expectPlaces (p, {
        { "volume low", &ControlBarPlaces::volumeLow, { 100, 15, 9, 16 } },
        { "volume", &ControlBarPlaces::volume, { 115, 15, 128, 16 } },
        { "volume high", &ControlBarPlaces::volumeHigh, { 249, 15, 9, 16 } },
        { "play", &ControlBarPlaces::play, { 282, 4, 38, 38 } },
        { "stop", &ControlBarPlaces::stop, { 328, 4, 38, 38 } },
        { "back", &ControlBarPlaces::back, { 382, 8, 30, 30 } },
        { "forward", &ControlBarPlaces::forward, { 418, 8, 30, 30 } },
        { "speed readout", &ControlBarPlaces::speedReadout, { 480, 2, 38, 22 } },
        { "speed slider", &ControlBarPlaces::speedSlider, { 496, 27, 208, 16 } },
        { "fast", &ControlBarPlaces::fastGlyph, { 710, 27, 10, 16 } },
        { "mono", &ControlBarPlaces::monoPill, { 752, 11, 48, 24 } },
        // What the compact bar leaves out has no place at all.
        { "zoom", &ControlBarPlaces::zoomSlider, {} },
        { "loop", &ControlBarPlaces::loopPill, {} },
        { "EQ", &ControlBarPlaces::eqToggle, {} },
        { "semitone slider", &ControlBarPlaces::semitoneSlider, {} },
    });

    // Narrower than the volume group: it moves left by half the shortfall, still centred.
    const auto narrow = layOutControlBar (120, 46, true, measures);
    // The volume group is 158 wide, 38 more than the bar, so half of that hangs out at the left. A
    // negative x is expected here, not clamped to 0.
    EXPECT_EQ (narrow.volumeLow.getX(), -19);
    // 79 is half of the volume group's 158, so this is the group's middle, which falls on the
    // middle of the 120.
    EXPECT_EQ (narrow.volumeLow.getX() + 79, 60);
}

TEST (ControlBarLayout, EdgeRowsShrinkFromTheRight)
{
    struct Case
    {
        int width;
        R left, middle, right;
    };
    // The middle gets what is left after both ends and two gaps: 158 - 9 - 9 - 12 = 128, and
    // exactly 0 at 30. Below that the right end gives way first, then the left: at 12 the left
    // keeps its 9 and the others collapse at x 12, and at 5 the left is cut to 5. No width goes
    // negative, and the height stays 16.
    const Case cases[] = {
        { 158, { 0, 0, 9, 16 }, { 15, 0, 128, 16 }, { 149, 0, 9, 16 } },
        { 30, { 0, 0, 9, 16 }, { 15, 0, 0, 16 }, { 21, 0, 9, 16 } },
        { 12, { 0, 0, 9, 16 }, { 12, 0, 0, 16 }, { 12, 0, 0, 16 } },
        { 5, { 0, 0, 5, 16 }, { 5, 0, 0, 16 }, { 5, 0, 0, 16 } },
        { 0, { 0, 0, 0, 16 }, { 0, 0, 0, 16 }, { 0, 0, 0, 16 } },
    };
    for (const auto& c : cases)
    {
        // Left width 9, gap 6, right width 9: the sizes of the volume row, so the first case gives
        // the same offsets, 0, 15 and 149, as the one-row table.
        const auto row = layOutEdgeRow ({ 0, 0, c.width, 16 }, 9, 6, 9);
        EXPECT_EQ (row.left, c.left) << c.width;
        EXPECT_EQ (row.middle, c.middle) << c.width;
        EXPECT_EQ (row.right, c.right) << c.width;
    }
}

} // namespace
} // namespace quenwick
