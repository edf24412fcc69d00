#include <gtest/gtest.h>

#include "ui/Icons.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::inkBounds;
using test::renderImage;

juce::Image drawn (int icon, int w, int h, juce::Rectangle<float> area, float strokeScale = 1.0f)
{
    return renderImage (w, h, [&] (juce::Graphics& g) { drawIcon (g, icon, area, juce::Colours::black, strokeScale); });
}

TEST (Icons, EveryIconHasPathsInsideTheGridAndIsCached)
{
    // Which icons fill, which stroke, and their stroke widths.
    struct Case
    {
        int icon;
        bool fills, strokes;
        float width;
    };

    const Case cases[] = {
        { IconId::play, true, false, 2.0f },       { IconId::pause, true, false, 2.0f },
        { IconId::stop, true, false, 2.0f },       { IconId::back, true, true, 2.0f },
        { IconId::forward, true, true, 2.0f },     { IconId::reset, true, true, 2.4f },
        { IconId::notes, false, true, 1.8f },      { IconId::keyboard, true, true, 1.6f },
        { IconId::eye, false, true, 1.7f },        { IconId::eyeFilled, true, false, 2.0f },
        { IconId::warning, true, true, 1.8f },     { IconId::search, false, true, 2.0f },
        { IconId::zoomIn, false, true, 2.0f },     { IconId::zoomOut, false, true, 2.0f },
        { IconId::clear, false, true, 1.8f },      { IconId::remove, true, false, 2.0f },
        { IconId::addFiles, false, true, 1.8f },   { IconId::sort, false, true, 1.8f },
        { IconId::chevronRight, false, true, 2.2f }, { IconId::chevronDown, false, true, 2.2f },
        { IconId::newGroup, false, true, 1.8f },   { IconId::loop, true, true, 1.9f },
        { IconId::volumeLow, true, false, 2.0f },  { IconId::volumeHigh, true, true, 1.6f },
        { IconId::slow, true, false, 2.0f },       { IconId::fast, true, false, 2.0f },
        { IconId::video, false, true, 1.8f },      { IconId::link, false, true, 1.8f },
    };

    ASSERT_EQ (std::size (cases), (size_t) IconId::count);
    const juce::Rectangle<float> grid (0.0f, 0.0f, 24.0f, 24.0f);

    for (int i = 0; i < IconId::count; ++i)
    {
        const auto& c = cases[i];
        ASSERT_EQ (c.icon, i);
        const auto& paths = iconPathsFor (i);
        EXPECT_EQ (&paths, &iconPathsFor (i)) << i;
        EXPECT_EQ (! paths.fill.isEmpty(), c.fills) << i;
        EXPECT_EQ (! paths.stroke.isEmpty(), c.strokes) << i;
        EXPECT_FLOAT_EQ (paths.strokeWidth, c.width) << i;
        EXPECT_TRUE (paths.roundCaps) << i;
        EXPECT_TRUE (grid.contains (paths.fill.getBounds())) << i;
        EXPECT_TRUE (grid.contains (paths.stroke.getBounds())) << i;
        EXPECT_FALSE (inkBounds (drawn (i, 24, 24, grid)).isEmpty()) << i;
    }

    // Known geometry.
    EXPECT_EQ (iconPathsFor (IconId::play).fill.getBounds(), juce::Rectangle<float> (6.5f, 4.0f, 13.5f, 16.0f));
    EXPECT_EQ (iconPathsFor (IconId::stop).fill.getBounds(), juce::Rectangle<float> (5.0f, 5.0f, 14.0f, 14.0f));
    EXPECT_EQ (iconPathsFor (IconId::chevronDown).stroke.getBounds(), juce::Rectangle<float> (5.5f, 9.0f, 13.0f, 6.5f));
}

TEST (Icons, UnknownIconsDrawNothing)
{
    for (int icon : { IconId::count, -1, 1000 })
    {
        const auto& paths = iconPathsFor (icon);
        EXPECT_TRUE (paths.fill.isEmpty()) << icon;
        EXPECT_TRUE (paths.stroke.isEmpty()) << icon;
        EXPECT_TRUE (inkBounds (drawn (icon, 24, 24, { 0.0f, 0.0f, 24.0f, 24.0f })).isEmpty()) << icon;
    }

    // An empty or inverted area draws nothing either.
    EXPECT_TRUE (inkBounds (drawn (IconId::stop, 24, 24, { 4.0f, 4.0f, 0.0f, 10.0f })).isEmpty());
    EXPECT_TRUE (inkBounds (drawn (IconId::stop, 24, 24, { 4.0f, 4.0f, -10.0f, 10.0f })).isEmpty());
}

TEST (Icons, ScaledToFitAndCentred)
{
    // 48 x 24: the grid at scale 1, 12 pixels either side. stop spans 5..19 on the grid.
    EXPECT_EQ (inkBounds (drawn (IconId::stop, 48, 24, { 0.0f, 0.0f, 48.0f, 24.0f })), juce::Rectangle<int> (17, 5, 14, 14));
    // 24 x 48: centred vertically.
    EXPECT_EQ (inkBounds (drawn (IconId::stop, 24, 48, { 0.0f, 0.0f, 24.0f, 48.0f })), juce::Rectangle<int> (5, 17, 14, 14));
    // An offset area of 12 x 12: half scale.
    const auto half = inkBounds (drawn (IconId::stop, 40, 40, { 10.0f, 20.0f, 12.0f, 12.0f }));
    EXPECT_EQ (half.getX(), 12);
    EXPECT_EQ (half.getY(), 22);
    EXPECT_EQ (half.getRight(), 20);
    EXPECT_EQ (half.getBottom(), 30);

    // Strokes scale with the icon: a horizontal stroke of width 1.8 covers 1.8 rows at scale 1,
    // 0.9 at half scale and 3.6 at double scale (summed coverage of one column).
    auto columnCoverage = [] (const juce::Image& image, int x, int y0, int y1)
    {
        int sum = 0;
        for (int y = y0; y < y1; ++y)
            sum += image.getPixelAt (x, y).getAlpha();
        return sum / 255.0;
    };

    const auto full = drawn (IconId::newGroup, 24, 24, { 0.0f, 0.0f, 24.0f, 24.0f });
    const auto small = drawn (IconId::newGroup, 12, 12, { 0.0f, 0.0f, 12.0f, 12.0f });
    const auto large = drawn (IconId::newGroup, 48, 48, { 0.0f, 0.0f, 48.0f, 48.0f });
    EXPECT_NEAR (columnCoverage (full, 8, 3, 9), 1.8, 0.1);
    EXPECT_NEAR (columnCoverage (small, 4, 1, 5), 0.9, 0.1);
    EXPECT_NEAR (columnCoverage (large, 16, 6, 18), 3.6, 0.1);
}

TEST (Icons, StrokeScaleThickensStrokesOnly)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 48.0f, 48.0f);

    // Fills alone are untouched.
    for (int icon : { IconId::play, IconId::remove, IconId::eyeFilled, IconId::fast })
    {
        const auto normal = drawn (icon, 48, 48, area, 1.0f), thick = drawn (icon, 48, 48, area, 1.25f);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ (normal.getPixelAt (x, y), thick.getPixelAt (x, y)) << icon << " " << x << "," << y;
    }

    // A stroke of 1.8 grid units at scale 2 is 3.6 pixels, 4.5 with a scale of 1.25.
    const auto thick = drawn (IconId::newGroup, 48, 48, area, 1.25f);
    int sum = 0;
    for (int y = 4; y < 20; ++y)
        sum += thick.getPixelAt (16, y).getAlpha();
    EXPECT_NEAR (sum / 255.0, 4.5, 0.1);
}

TEST (Icons, HolesShowTheBackground)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 48.0f, 48.0f);

    // The pupil of eyeFilled.
    const auto eye = drawn (IconId::eyeFilled, 48, 48, area);
    EXPECT_EQ (eye.getPixelAt (24, 24).getAlpha(), 0);
    EXPECT_EQ (eye.getPixelAt (12, 24).getAlpha(), 255);

    // The cross of remove is cut out of the disc whole, its centre included.
    const auto remove = drawn (IconId::remove, 48, 48, area);
    for (auto [x, y] : { std::pair (24, 24), std::pair (20, 20), std::pair (28, 20), std::pair (20, 28), std::pair (28, 28),
                         std::pair (23, 24), std::pair (24, 23) })
        EXPECT_EQ (remove.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    for (auto [x, y] : { std::pair (24, 14), std::pair (14, 24), std::pair (34, 24), std::pair (24, 34), std::pair (10, 24) })
        EXPECT_EQ (remove.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // Round caps: the cut ends at the arm's end plus its half width.
    EXPECT_EQ (remove.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_EQ (remove.getPixelAt (33, 33).getAlpha(), 255);
}

TEST (Icons, ArcArrowHeadsPointAlongTheirTravel)
{
    // A quarter arc ending at 3 o'clock: clockwise travel points down there, anticlockwise up.
    juce::Path clockwiseStroke, clockwiseHead, anticlockwiseStroke, anticlockwiseHead;
    const auto halfPi = juce::MathConstants<float>::halfPi;
    addArcArrow (clockwiseStroke, clockwiseHead, 0.0f, 0.0f, 10.0f, 0.0f, halfPi, 4.0f, 3.0f);
    addArcArrow (anticlockwiseStroke, anticlockwiseHead, 0.0f, 0.0f, 10.0f, juce::MathConstants<float>::pi, halfPi, 4.0f, 3.0f);

    EXPECT_TRUE (clockwiseHead.contains (10.0f, 1.9f));     // the tip, below the end point
    EXPECT_FALSE (clockwiseHead.contains (12.5f, 1.9f));
    EXPECT_TRUE (clockwiseHead.contains (12.5f, -1.9f));    // the wide base, above it
    EXPECT_TRUE (anticlockwiseHead.contains (10.0f, -1.9f));
    EXPECT_TRUE (anticlockwiseHead.contains (12.5f, 1.9f));
    EXPECT_FALSE (anticlockwiseHead.contains (12.5f, -1.9f));

    EXPECT_NEAR (clockwiseStroke.getBounds().getRight(), 10.0f, 0.01f);
    EXPECT_NEAR (clockwiseStroke.getBounds().getY(), -10.0f, 0.01f);

    // back and forward are mirror images of each other; loop's two heads point opposite ways
    // (a half turn about the centre maps one onto the other).
    const auto backHead = iconPathsFor (IconId::back).fill.getBounds();
    const auto forwardHead = iconPathsFor (IconId::forward).fill.getBounds();
    EXPECT_NEAR (forwardHead.getX(), 24.0f - backHead.getRight(), 0.01f);
    EXPECT_NEAR (forwardHead.getY(), backHead.getY(), 0.01f);
    EXPECT_NEAR (forwardHead.getWidth(), backHead.getWidth(), 0.01f);

    auto loopHeads = iconPathsFor (IconId::loop).fill;
    const auto before = loopHeads.getBounds();
    loopHeads.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, 12.0f, 12.0f));
    const auto after = loopHeads.getBounds();
    EXPECT_NEAR (after.getX(), before.getX(), 0.01f);
    EXPECT_NEAR (after.getY(), before.getY(), 0.01f);
    EXPECT_NEAR (after.getWidth(), before.getWidth(), 0.01f);

    juce::Path circle;
    addCircle (circle, 5.0f, 6.0f, 2.0f);
    EXPECT_EQ (circle.getBounds(), juce::Rectangle<float> (3.0f, 4.0f, 4.0f, 4.0f));
}

} // namespace
} // namespace quenwick
