/*
 * Checks the arithmetic of ViewRange on plain numbers, without a model. A view is built from the
 * first and last playable second, the duration, a stored start and a stored length, where a length
 * of 0 shows the whole range. The tests then zoom, scroll or page it and compare the resulting
 * start and span. The changing methods return whether they changed the view, so the tables list
 * that result beside the numbers, also for input that must be ignored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/ViewRange.h"

namespace quenwick
{
namespace
{

// NaN fails ordinary comparisons, so a clamp alone does not catch it. The tables therefore feed it
// in as a case of its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST (ViewRangeRules, WhatIsShownForAStoredWindow)
{
    struct Case
    {
        const char* what;
        double first, last, duration, stored, length;
        bool zoomed;
        double start, span;
    };

    // The start is held between first and last minus length: a stored 95 with length 10 would end
    // at 105, so it becomes 100 - 10 = 90. A reversed or NaN range gives a span of 0.
    const Case cases[] = {
        { "not zoomed", 0.0, 100.0, 100.0, 0.0, 0.0, false, 0.0, 100.0 },
        { "zoomed", 0.0, 100.0, 100.0, 20.0, 10.0, true, 20.0, 10.0 },
        { "start clamped to the end", 0.0, 100.0, 100.0, 95.0, 10.0, true, 90.0, 10.0 },
        { "start clamped to a trimmed start", 5.0, 100.0, 100.0, 0.0, 10.0, true, 5.0, 10.0 },
        { "longer than the range", 0.0, 100.0, 100.0, 20.0, 200.0, false, 0.0, 100.0 },
        { "within a millisecond of the whole", 0.0, 100.0, 100.0, 0.0, 99.9995, false, 0.0, 99.9995 },
        { "empty range", 0.0, 0.0, 0.0, 3.0, 1.0, false, 0.0, 0.0 },
        { "reversed range", 10.0, 5.0, 10.0, 3.0, 1.0, false, 10.0, 0.0 },
        { "range not a number", 0.0, nan, 10.0, 3.0, 1.0, false, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const ViewRange view (c.first, c.last, c.duration, c.stored, c.length);
        EXPECT_EQ (view.isZoomed(), c.zoomed) << c.what;
        EXPECT_DOUBLE_EQ (view.start(), c.start) << c.what;
        EXPECT_DOUBLE_EQ (view.visibleSpan(), c.span) << c.what;
    }
}

TEST (ViewRangeRules, ZoomByKeepsTheAnchoredTimeInPlace)
{
    struct Case
    {
        const char* what;
        double stored, length, amount, anchor;
        bool changed, zoomedAfter;
        double startAfter, spanAfter;
    };

    // The span is divided by 1 + amount, and the time under the anchor stays put. For "out from a
    // zoom" the anchored time is 40 + 0.5 * 10 = 45, the span 10 / 0.5 = 20, and the start 45 -
    // 0.5 * 20 = 35. An amount of -0.95 would give a span of 200, more than the range, so the view
    // resets.
    const Case cases[] = {
        { "in about the middle", 0.0, 0.0, 1.0, 0.5, true, true, 25.0, 50.0 },
        { "in about the left edge", 0.0, 0.0, 3.0, 0.0, true, true, 0.0, 25.0 },
        { "in about the right edge", 0.0, 0.0, 3.0, 1.0, true, true, 75.0, 25.0 },
        { "out from a zoom", 40.0, 10.0, -0.5, 0.5, true, true, 35.0, 20.0 },
        { "out to all at -1", 40.0, 10.0, -1.0, 0.5, true, false, 0.0, 100.0 },
        { "out past the whole", 40.0, 10.0, -0.95, 0.5, true, false, 0.0, 100.0 },
        { "in no closer than 2 ms", 0.0, 0.0, 1.0e9, 0.5, true, true, 49.999, 0.002 },
        { "amount not a number", 40.0, 10.0, nan, 0.5, false, true, 40.0, 10.0 },
        { "anchor endless", 40.0, 10.0, 1.0, inf, false, true, 40.0, 10.0 },
    };

    for (const auto& c : cases)
    {
        ViewRange view (0.0, 100.0, 100.0, c.stored, c.length);
        EXPECT_EQ (view.zoomBy (c.amount, c.anchor), c.changed) << c.what;
        EXPECT_EQ (view.isZoomed(), c.zoomedAfter) << c.what;
        EXPECT_NEAR (view.start(), c.startAfter, 1.0e-9) << c.what;
        EXPECT_NEAR (view.visibleSpan(), c.spanAfter, 1.0e-9) << c.what;
    }
}

TEST (ViewRangeRules, ZoomLevelIsLogarithmicAndItsSetterItsInverse)
{
    // The span for a level is 100 * (0.002 / 100) ^ level: level 0.1 shows about 33.9 s and level
    // 1 shows 2 ms. Level 0 is left out here because it resets the view.
    for (const auto level : { 0.1, 0.25, 0.5, 0.75, 1.0 })
    {
        ViewRange view (0.0, 100.0, 100.0, 0.0, 0.0);
        ASSERT_TRUE (view.setZoomLevel (level, 50.0));
        EXPECT_NEAR (view.zoomLevel(), level, 1.0e-9) << level;
        EXPECT_NEAR (view.start() + view.visibleSpan() * 0.5, 50.0, 1.0e-9) << level << ": centred";
    }

    ViewRange half (0.0, 100.0, 100.0, 0.0, 0.0);
    ASSERT_TRUE (half.setZoomLevel (0.5, 50.0));
    EXPECT_NEAR (half.visibleSpan(), std::sqrt (100.0 * 0.002), 1.0e-9) << "halfway between the whole and 2 ms";

    struct Case
    {
        const char* what;
        double level;
        bool changed;
        bool zoomedAfter;
    };

    const Case cases[] = {
        { "nearly 0 resets", 0.004, true, false },
        { "below 0 resets", -3.0, true, false },
        { "above 1 is 1", 7.0, true, true },
        { "not a number", nan, false, true },
    };

    for (const auto& c : cases)
    {
        // The view starts out zoomed, so a reset counts as a change and an ignored NaN leaves it
        // zoomed.
        ViewRange view (0.0, 100.0, 100.0, 10.0, 10.0);
        EXPECT_EQ (view.setZoomLevel (c.level, 50.0), c.changed) << c.what;
        EXPECT_EQ (view.isZoomed(), c.zoomedAfter) << c.what;
    }

    EXPECT_FALSE (ViewRange (0.0, 0.001, 0.001, 0.0, 0.0).setZoomLevel (0.5, 0.0)) << "a file shorter than the closest zoom";
}

TEST (ViewRangeRules, ScrollAndKeepVisibleStayInsideTheRange)
{
    struct Case
    {
        const char* what;
        double stored, length;
        double deltaPixels, width;
        bool changed;
        double startAfter;
    };

    // The view moves by -deltaPixels / width * span, so a positive delta goes back in time: 50
    // pixels of 100 over a span of 10 move the start from 20 to 15. A width of 0 must be refused
    // before that division.
    const Case cases[] = {
        { "a page right", 20.0, 10.0, -100.0, 100.0, true, 30.0 },
        { "half a page left", 20.0, 10.0, 50.0, 100.0, true, 15.0 },
        { "stops at the end", 85.0, 10.0, -1000.0, 100.0, true, 90.0 },
        { "stops at the start", 5.0, 10.0, 1000.0, 100.0, true, 0.0 },
        { "not zoomed", 0.0, 0.0, 10.0, 100.0, false, 0.0 },
        { "no width", 20.0, 10.0, 10.0, 0.0, false, 20.0 },
        { "endless delta", 20.0, 10.0, inf, 100.0, false, 20.0 },
    };

    for (const auto& c : cases)
    {
        ViewRange view (0.0, 100.0, 100.0, c.stored, c.length);
        EXPECT_EQ (view.scrollBy (c.deltaPixels, c.width), c.changed) << c.what;
        EXPECT_NEAR (view.start(), c.startAfter, 1.0e-9) << c.what;
    }

    // The calls below share one view, so each starts from where the last one left it.
    ViewRange view (0.0, 100.0, 100.0, 20.0, 10.0);
    EXPECT_FALSE (view.keepVisible (25.0)) << "shown";
    EXPECT_FALSE (view.keepVisible (30.0)) << "on the right edge";
    EXPECT_FALSE (view.keepVisible (nan));
    EXPECT_TRUE (view.keepVisible (50.0));
    EXPECT_NEAR (view.start(), 50.0 - 1.5, 1.0e-9) << "the playhead at 15 % of the span";
    // The view now covers 48.5 to 58.5. Paging to 99.9 would start it at 98.4, past the last
    // possible start of 100 - 10.
    EXPECT_TRUE (view.keepVisible (99.9));
    EXPECT_NEAR (view.start(), 90.0, 1.0e-9);
}

TEST (ViewRangeRules, ZoomToALoopPadsItAndTogglesBack)
{
    ViewRange view (0.0, 100.0, 100.0, 0.0, 0.0);
    // The padding is a quarter of the loop on both sides: 8 s gives 2 s, so 38 to 50.
    ASSERT_TRUE (view.toggleZoomTo (40.0, 48.0));
    EXPECT_NEAR (view.start(), 38.0, 1.0e-9);
    EXPECT_NEAR (view.visibleSpan(), 12.0, 1.0e-9);

    ASSERT_TRUE (view.toggleZoomTo (40.0, 48.0));
    EXPECT_FALSE (view.isZoomed()) << "a second press shows everything again";

    ViewRange nearStart (0.0, 100.0, 100.0, 0.0, 0.0);
    // Padded by 2 s this would run from -1 to 11; the part before 0 is cut off, not moved to the
    // other side, which leaves a span of 11.
    ASSERT_TRUE (nearStart.toggleZoomTo (1.0, 9.0));
    EXPECT_NEAR (nearStart.start(), 0.0, 1.0e-9) << "the padding stops at the start";
    EXPECT_NEAR (nearStart.visibleSpan(), 11.0, 1.0e-9);

    ViewRange noLoop (0.0, 100.0, 100.0, 30.0, 10.0);
    EXPECT_TRUE (noLoop.toggleZoomTo (0.0, 0.0));
    EXPECT_FALSE (noLoop.isZoomed()) << "without a loop it only shows everything";

    EXPECT_FALSE (ViewRange (0.0, 0.0, 0.0, 0.0, 0.0).toggleZoomTo (1.0, 2.0)) << "nothing to zoom into";
}

} // namespace
} // namespace quenwick
