/*
 * Turns a width, a height and measured text widths into a rectangle for each control, without
 * touching a component. layOutControlBar picks the compact or the full arrangement; the full one
 * divides the bar into blocks by controlBarLayoutMode and hands each to a helper that fills its
 * part of the shared ControlBarPlaces. Most horizontal splits go through take, which draws on a
 * running remainder, so the order of the calls decides what keeps its width when space runs out.
 * The inside of the pan group comes last, because it is derived from the group's own rectangle.
 */
#include "views/controls/ControlBarLayout.h"

#include <algorithm>

namespace quenwick
{
namespace
{

using Rect = juce::Rectangle<int>;

// How far a group moves left when its slot s is narrower than its natural width n: half the
// shortfall, so that it stays centred on the slot.
int centring (int s, int n)
{
    // Never positive, so a wide slot does not push the group right: s = 40, n = 84 gives -22, s =
    // 100 gives 0.
    return std::min (0, s - n) / 2;
}

// Takes up to n from what is left and returns what it took.
int take (int& rest, int n)
{
    // The outer max covers a remainder that is already negative: nothing is taken and rest stays
    // as it was. With rest = 10, asking for 30 returns 10 and leaves 0.
    const auto taken = std::max (0, std::min (rest, n));
    rest -= taken;
    return taken;
}

// Two 16 px rows 9 px apart make the 41. The volume row uses the same 9, 6, 9 split as
// ZoomSlider::resized, which keeps the two tracks aligned; change both together.
void layOutZoomAndVolume (ControlBarPlaces& p, Rect area)
{
    const auto t = area.getY() + (area.getHeight() - 41) / 2;
    p.zoomSlider = { area.getX(), t, area.getWidth(), 16 };
    const auto row = layOutEdgeRow ({ area.getX(), t + 25, area.getWidth(), 16 }, 9, 6, 9);
    p.volumeLow = row.left;
    p.volume = row.middle;
    p.volumeHigh = row.right;
}

// The circles keep their size, 38 + 8 + 38 = 84; in a narrower area the pair spills over evenly on
// both sides.
void layOutTransport (ControlBarPlaces& p, Rect area)
{
    const auto x = area.getX() + (area.getWidth() - 84) / 2;
    const auto y = area.getY() + (area.getHeight() - 38) / 2;
    p.play = { x, y, 38, 38 };
    p.stop = { x + 46, y, 38, 38 };
}

void layOutSkips (ControlBarPlaces& p, Rect area)
{
    const auto x = area.getX() + (area.getWidth() - 66) / 2;
    const auto y = area.getY() + (area.getHeight() - 30) / 2;
    p.back = { x, y, 30, 30 };
    p.forward = { x + 36, y, 30, 30 };
}

void layOutToggles (ControlBarPlaces& p, Rect area)
{
    const auto x = area.getX() + (area.getWidth() - 168) / 2;
    const auto y = area.getY() + (area.getHeight() - 30) / 2;
    p.eqToggle = { x, y, 30, 30 };
    p.keyboardToggle = { x + 46, y, 30, 30 };
    p.notesToggle = { x + 92, y, 30, 30 };
    p.videoToggle = { x + 138, y, 30, 30 };
}

// The Loop pill takes its ideal width first and Mono gets what is left, so a long Loop text
// shortens Mono. The pan group below stays 100 px wide whatever the area.
void layOutLoopMonoPan (ControlBarPlaces& p, Rect area, const ControlBarMeasures& m)
{
    const auto x = area.getX();
    const auto t = area.getY() + (area.getHeight() - 46) / 2;
    auto rest = area.getWidth();
    const auto loopWidth = take (rest, m.loopPillWidth);
    p.loopPill = { x, t, loopWidth, 24 };
    const auto gap = take (rest, 6);
    p.monoPill = { x + loopWidth + gap, t, take (rest, m.monoPillWidth), 24 };
    p.panGroup = { x, t + 30, 100, 16 };
}

// Works in the group's own coordinates, hence the zero origin: 100 px leave 100 - 2 * (8 + 5) = 74
// for the slider. The compact bar does not set panGroup, so all three come out empty there.
void layOutPanGroup (ControlBarPlaces& p)
{
    const auto row = layOutEdgeRow (p.panGroup.withZeroOrigin(), 8, 5, 8);
    p.panLeft = row.left;
    p.panSlider = row.middle;
    p.panRight = row.right;
}

// The readout and five presets need 38 + 5 * (4 + 30) = 208, the minimum that layOutPitchAndFine
// asks for. In a narrower area the rightmost presets shrink to nothing first.
void layOutSpeed (ControlBarPlaces& p, Rect area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto rowHeight = std::max (0, std::min (h, 22));
    auto rest = w;
    const auto readoutWidth = take (rest, 38);
    p.speedReadout = { x, y, readoutWidth, rowHeight };

    auto used = readoutWidth;
    for (auto& preset : p.presets)
    {
        used += take (rest, 4);
        const auto width = take (rest, 30);
        preset = { x + used, y, width, rowHeight };
        used += width;
    }

    const auto y2 = y + 22 + std::max (0, std::min (h - 22, 3));
    const auto row = layOutEdgeRow ({ x, y2, w, std::max (0, std::min (h - y2 + y, 16)) }, 10, 6, 10);
    p.slowGlyph = row.left;
    p.speedSlider = row.middle;
    p.fastGlyph = row.right;
}

// A bubble with its reset button after it; a narrow block pulls the button back over the bubble.
void layOutBubbleAndReset (Rect& bubble, Rect& reset, int x, int t, int width)
{
    const auto bubbleWidth = std::min (width, 54);
    bubble = { x, t, bubbleWidth, 22 };
    auto rest = width - bubbleWidth;
    const auto gap = take (rest, 5);
    // With width = 60 the bubble takes 54 and the gap 5, leaving 1 for a 20 px button: centring
    // gives -9 and the button starts at x + 50, 4 px over the bubble.
    reset = { x + bubbleWidth + gap + centring (rest, 20), t + 1, 20, 20 };
}

void layOutPitchAndFine (ControlBarPlaces& p, Rect area, const ControlBarMeasures& m)
{
    const auto x = area.getX(), w = area.getWidth();
    const auto t = area.getY() + (area.getHeight() - 41) / 2;

    // An equal third of what two 20 px gaps leave, but at least 208: w = 800 gives 253, w = 500
    // gives 153 and is raised.
    auto speedWidth = (w - 40) / 3;
    if (speedWidth <= 208)
        speedWidth = 208;

    auto rest = w;
    const auto speed = take (rest, speedWidth);
    layOutSpeed (p, { x, t, speed, 41 });

    const auto x2 = x + speed + take (rest, 20);
    const auto semitoneWidth = take (rest, std::max (0, (w - speedWidth - 40) / 2));
    const auto x3 = x2 + semitoneWidth + take (rest, 20);
    // The fine block takes the remainder, including the pixel lost in halving: at w = 800 the
    // blocks are 253, 253 and 254 wide.
    const auto fineWidth = rest;

    layOutBubbleAndReset (p.semitoneBubble, p.pitchReset, x2, t, semitoneWidth);
    const auto signs = layOutEdgeRow ({ x2, t + 25, semitoneWidth, 16 }, 10, 6, 10);
    p.flatLabel = signs.left;
    p.semitoneSlider = signs.middle;
    p.sharpLabel = signs.right;

    layOutBubbleAndReset (p.centsBubble, p.fineReset, x3, t, fineWidth);
    auto fineRest = fineWidth;
    const auto labelWidth = take (fineRest, m.fineTextWidth + 2);
    p.fineLabel = { x3, t + 25, labelWidth, 16 };
    const auto gap = take (fineRest, 6);
    p.centsSlider = { x3 + labelWidth + gap, t + 25, fineRest, 16 };
}

void layOutFullBar (ControlBarPlaces& p, int W, int H, const ControlBarMeasures& m)
{
    const auto m1 = std::max (0, std::min (W, 158));
    const auto e = m1 + std::max (0, std::min (W - m1, 16));
    const auto f = W - e;

    switch (controlBarLayoutMode (W))
    {
        case oneRow:
        {
            layOutZoomAndVolume (p, { 0, 0, m1, H });
            auto rest = f;
            auto x = e;
            const auto transport = take (rest, 84);
            layOutTransport (p, { x, 0, transport, H });
            x += transport + take (rest, 16);
            const auto skips = take (rest, 66);
            layOutSkips (p, { x, 0, skips, H });
            const auto pitchX = x + skips + take (rest, 16);
            const auto toggles = take (rest, 168);
            layOutToggles (p, { W - toggles, 0, toggles, H });
            const auto gapBeforeToggles = take (rest, 16);
            const auto loop = take (rest, 104);
            layOutLoopMonoPan (p, { W - toggles - gapBeforeToggles - loop, 0, loop, H }, m);
            take (rest, 16);
            layOutPitchAndFine (p, { pitchX, 0, rest, H }, m);
            break;
        }

        case twoRows:
        {
            const auto r1 = std::min (H, 41);
            layOutZoomAndVolume (p, { 0, 0, m1, r1 });
            auto rest = f;
            const auto toggles = take (rest, 168);
            layOutToggles (p, { W - toggles, 0, toggles, r1 });
            // Spare width once transport and skips (84 + 16 + 66 = 166) stand between the volume
            // and the toggles; half of it goes on each side. At W = 540 it is 16, so x = 182.
            const auto f2 = f - toggles - take (rest, 16) - 166;
            const auto x = e + f2 / 2;
            layOutTransport (p, { x, 0, 84, r1 });
            layOutSkips (p, { x + 100, 0, 66, r1 });

            const auto y2 = r1 + std::max (0, std::min (H - r1, 12));
            const auto h2 = std::max (0, std::min (H - y2, 46));
            auto rowRest = W;
            const auto loop = take (rowRest, 104);
            layOutLoopMonoPan (p, { W - loop, y2, loop, h2 }, m);
            const auto gap = take (rowRest, 16);
            layOutPitchAndFine (p, { 0, y2, W - loop - gap, h2 }, m);
            break;
        }

        case threeRows:
        default:
        {
            const auto r1 = std::min (H, 38);
            auto rest = W;
            const auto transport = take (rest, 84);
            layOutTransport (p, { 0, 0, transport, r1 });
            const auto skipsX = transport + take (rest, 12);
            layOutSkips (p, { skipsX, 0, take (rest, 66), r1 });
            const auto toggles = take (rest, 168);
            layOutToggles (p, { W - toggles, 0, toggles, r1 });

            const auto y2 = r1 + std::max (0, std::min (H - r1, 10));
            // The lower rows draw on one height budget from the top down, so a bar that is too
            // short cuts the last row's area first. In full the rows need 38 + 10 + 41 + 10 + 46 =
            // 145.
            auto heightRest = H - y2;
            const auto h2 = take (heightRest, 41);
            layOutPitchAndFine (p, { 0, y2, W, h2 }, m);
            const auto y3 = y2 + h2 + take (heightRest, 10);
            const auto h3 = take (heightRest, 46);
            layOutZoomAndVolume (p, { 0, y3, m1, h3 });
            const auto loop = std::max (0, std::min (W - m1, 104));
            layOutLoopMonoPan (p, { W - loop, y3, loop, h3 }, m);
            break;
        }
    }
}

void layOutCompactBar (ControlBarPlaces& p, int W, int H, const ControlBarMeasures& m)
{
    // 652 is the sum of everything but Mono: 158 + 24 + 84 + 16 + 66 + 32 + 240 + 32.
    const auto natural = m.monoPillWidth + 652;
    const auto d = std::max (0, std::min (W, natural));
    const auto left = (W - d) / 2;

    const auto e = left + centring (d, 158);
    const auto y = (H - 16) / 2;
    p.volumeLow = { e, y, 9, 16 };
    p.volume = { e + 15, y, 128, 16 };
    p.volumeHigh = { e + 149, y, 9, 16 };

    auto rest = d;
    auto x = left + take (rest, 158);
    x += take (rest, 24);
    layOutTransport (p, { x + centring (rest, 84), (H - 38) / 2, 84, 38 });
    x += take (rest, 84);

    x += take (rest, 16);
    layOutSkips (p, { x + centring (rest, 66), (H - 30) / 2, 66, 30 });
    x += take (rest, 66);

    x += take (rest, 32);
    // Blocks before Mono keep their size and shift instead. With W = 600 and a Mono width of 60,
    // 220 of the 240 remain at x = 380, so this block starts at 370 and Mono ends up with width 0.
    layOutSpeed (p, { x + centring (rest, 240), (H - 41) / 2, 240, 41 });
    x += take (rest, 240);

    x += take (rest, 32);
    p.monoPill = { x, (H - 24) / 2, std::max (0, std::min (m.monoPillWidth, rest)), 24 };
}

} // namespace

ControlBarLayoutMode controlBarLayoutMode (int width)
{
    if (width >= 1044)
        return oneRow;
    return width < 540 ? threeRows : twoRows;
}

EdgeRow layOutEdgeRow (juce::Rectangle<int> area, int leftWidth, int gap, int rightWidth)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    auto rest = w;
    const auto a = take (rest, leftWidth);
    const auto g = take (rest, gap);
    const auto b = take (rest, rightWidth);
    // This gap only narrows the middle, as the right item is placed from the right edge. With w =
    // 158 and 9, 6, 9 the middle is 128 wide at x + 15.
    take (rest, gap);
    return { { x, y, a, h }, { x + a + g, y, rest, h }, { x + w - b, y, b, h } };
}

ControlBarPlaces layOutControlBar (int width, int height, bool compact, const ControlBarMeasures& measures)
{
    ControlBarPlaces places;
    if (compact)
        layOutCompactBar (places, width, height, measures);
    else
        layOutFullBar (places, width, height, measures);
    layOutPanGroup (places);
    return places;
}

} // namespace quenwick
