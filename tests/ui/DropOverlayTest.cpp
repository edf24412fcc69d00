/*
 * Checks the drop overlay's place among its window's children, its title texts and its painted
 * pixels. Nothing goes on the desktop: the first test builds a small component tree, and the paint
 * tests call paint() directly on an image. Expected colours are blended from the palette under the
 * same ScopedTheme as the paint, so both sides follow one theme.
 */
#include <gtest/gtest.h>

#include "ui/DropOverlay.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::argb;
using test::colourDistance;
using test::renderImage;
using test::ScopedTheme;

// The overlay painted over an opaque black window.
juce::Image paintOverBlack (DropOverlay& overlay)
{
    // The overlay is translucent, so its pixels have a definite colour only over a known opaque
    // base. paint() is called directly and needs no parent.
    return renderImage (overlay.getWidth(), overlay.getHeight(), [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        overlay.paint (g);
    });
}

TEST (DropOverlay, ShowHideAndTitle)
{
    juce::Component window;
    window.setSize (400, 300);
    // getComponentAt finds nothing in a component whose visible flag is off, so the flag is set
    // even though this window never reaches the desktop.
    window.setVisible (true);
    juce::TextButton below ("below");
    window.addAndMakeVisible (below);
    below.setBounds (100, 100, 80, 30);

    DropOverlay overlay;
    window.addChildComponent (overlay);
    overlay.setBounds (window.getLocalBounds());
    EXPECT_FALSE (overlay.isVisible());

    // Added last, this child gives the order below 0, overlay 1, later 2. Finding the overlay at 2
    // after show() proves it was brought to the front.
    juce::Component later;
    window.addAndMakeVisible (later);
    EXPECT_EQ (window.getIndexOfChildComponent (&later), 2);

    overlay.show (3);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (window.getIndexOfChildComponent (&overlay), 2);
    EXPECT_FALSE (overlay.hasKeyboardFocus (true));

    // Clicks pass through to the window below.
    EXPECT_EQ (window.getComponentAt (120, 110), &below);
    EXPECT_EQ (window.getComponentAt (10, 10), &window);

    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());

    struct Case
    {
        int count;
        const char* title;
    };

    // Zero, one and negative counts share the general title; only counts from 2 up put the number
    // in it.
    const Case cases[] = { { 0, "Drop to add to your library" }, { 1, "Drop to add to your library" },
                           { 2, "Drop to add 2 files" },        { 3, "Drop to add 3 files" },
                           { 1200, "Drop to add 1200 files" },  { -4, "Drop to add to your library" } };

    for (const auto& c : cases)
        EXPECT_EQ (DropOverlay::titleFor (c.count), juce::String (c.title)) << c.count;
}

TEST (DropOverlay, PaintFollowsTheThemeAtEachPaint)
{
    // One overlay, made before either theme is set, serves both passes, so colours kept from
    // construction could not follow the change.
    DropOverlay overlay;
    overlay.setSize (400, 300);
    overlay.show (3);

    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);
        const auto image = paintOverBlack (overlay);

        // Alpha 224 lets about 12% of the black through: a background channel of 200 comes out
        // near 176. The area then lays hover at 60% over that result, so the order of the two
        // blends matters.
        const auto dim = juce::Colours::black.overlaidWith (Palette::windowBackground().withAlpha ((juce::uint8) 224));
        const auto area = dim.overlaidWith (Palette::hover().withAlpha ((juce::uint8) 153));

        // The dimming outside the drop area, the drop area inside it.
        EXPECT_LE (colourDistance (image.getPixelAt (5, 5), dim), 2) << dark << argb (image.getPixelAt (5, 5));
        EXPECT_LE (colourDistance (image.getPixelAt (60, 150), area), 2) << dark << argb (image.getPixelAt (60, 150));

        // The dashed border along the top edge (y 21 to 23): dashes of 8 with gaps of 6.
        int transitions = 0;
        bool previous = false;
        for (int x = 60; x < 340; ++x)
        {
            const auto p = image.getPixelAt (x, 21);
            const bool dash = colourDistance (p, Palette::mutedInk()) <= 8;
            // 280 columns at 14 a dash and gap make 20 periods, so about 40 changes. The first
            // column is skipped because it has no real predecessor.
            transitions += (x > 60 && dash != previous) ? 1 : 0;
            previous = dash;
        }
        EXPECT_GE (transitions, 30) << dark;
        EXPECT_LE (transitions, 42) << dark;

        // The add-files icon: the tray's floor runs across (182 + 18 x 20 / 24) at y0 + 30.
        const auto y0 = 20 + (260 - 90) / 2;
        // y0 is 20 + 85 = 105, so the row read is 135. At least half of the icon's 36 columns must
        // be inked.
        int inked = 0;
        for (int x = 182; x < 218; ++x)
            inked += colourDistance (image.getPixelAt (x, y0 + 30), Palette::ink()) <= 40 ? 1 : 0;
        EXPECT_GE (inked, 18) << dark;

        // Title and subtitle lines carry text, the space between is plain.
        int titleInk = 0, subtitleInk = 0, gap = 0;
        // Inside the dashed border, which runs down x 21 to 23 and 377 to 379.
        for (int x = 30; x < 370; ++x)
        {
            titleInk += colourDistance (image.getPixelAt (x, y0 + 59), area) > 40 ? 1 : 0;
            subtitleInk += colourDistance (image.getPixelAt (x, y0 + 78), area) > 20 ? 1 : 0;
            gap += colourDistance (image.getPixelAt (x, y0 + 44), area) > 2 ? 1 : 0;
        }
        EXPECT_GT (titleInk, 20) << dark;
        EXPECT_GT (subtitleInk, 10) << dark;
        EXPECT_EQ (gap, 0) << dark;
    }
}

TEST (DropOverlay, TinyWindowsAreStillDimmed)
{
    ScopedTheme theme (false);

    // The larger paint above sets the border about 20 in from each edge. The same margins leave
    // nothing of a side of 40 and less than nothing of 30, yet both corners must be dimmed. At 1
    // by 1 the two probes are the same pixel.
    for (auto [w, h] : { std::pair (30, 300), std::pair (300, 30), std::pair (10, 10), std::pair (40, 40), std::pair (1, 1) })
    {
        DropOverlay overlay;
        overlay.setSize (w, h);
        overlay.show (1);
        const auto image = paintOverBlack (overlay);
        const auto dim = juce::Colours::black.overlaidWith (Palette::windowBackground().withAlpha ((juce::uint8) 224));
        EXPECT_LE (colourDistance (image.getPixelAt (0, 0), dim), 2) << w << "x" << h;
        EXPECT_LE (colourDistance (image.getPixelAt (w - 1, h - 1), dim), 2) << w << "x" << h;
    }
}

} // namespace
} // namespace quenwick
