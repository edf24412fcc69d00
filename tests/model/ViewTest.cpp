/*
 * Checks how PlayerModel shows a part of its track: zooming to the loop, about an anchor or by
 * slider level, scrolling, and following the playhead. Most zoom tests open a 100-second track and
 * plant a stored start and length directly through PlayerModelTestAccess, then read the view back
 * through the model. ListenerLog counts the timeline notices, which must come only when the view
 * really moves. The last test covers the separate scroll of the key strip, which needs no track.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// A current 100-second track without audio: the view works on the record's length.
struct HundredSeconds
{
    // Must stay declared before model, whose initialiser uses it: members are initialised in the
    // order of their declaration.
    TestLibrary lib { 1.0 };
    PlayerModel* model = &lib.openOn (lib.addTrack ("Long", 100.0, toneOf (440.0), false));
};
} // namespace

TEST (ViewRange, ZoomToTheLoopAndBack)
{
    HundredSeconds h;
    auto& model = *h.model;
    ListenerLog log (model);
    ASSERT_DOUBLE_EQ (model.duration(), 100.0);

    // The margin is a quarter of the loop on both sides, so 4 s gives 1 s and the view runs from 9
    // to 15.
    placeLoop (model, 10.0, 14.0);
    model.toggleZoomToLoop();
    EXPECT_TRUE (model.isZoomed());
    EXPECT_DOUBLE_EQ (model.viewStart(), 9.0);
    EXPECT_DOUBLE_EQ (model.visibleSpan(), 6.0);

    model.toggleZoomToLoop();
    EXPECT_FALSE (model.isZoomed());
    EXPECT_DOUBLE_EQ (model.viewStart(), 0.0);
    EXPECT_DOUBLE_EQ (model.visibleSpan(), 100.0);
    // One notice for each of the two toggles; placing the loop adds none.
    EXPECT_EQ (log.timelineCalls, 2);

    // An edge at the very start: the margin does not reach before the playable start.
    placeLoop (model, 0.0, 4.0);
    model.toggleZoomToLoop();
    EXPECT_DOUBLE_EQ (model.viewStart(), 0.0);
    EXPECT_DOUBLE_EQ (model.visibleSpan(), 5.0);

    // Without a loop of 0.05 s it only resets.
    placeLoop (model, model.currentLoop().a, 0.04);
    // The first call leaves the zoom of the loop before. The second starts from the whole view and
    // must not zoom in on the 0.04 s loop.
    model.toggleZoomToLoop();
    model.toggleZoomToLoop();
    EXPECT_FALSE (model.isZoomed());
}

TEST (ViewRange, AViewWithinAMillisecondOfTheWholeIsNotZoomed)
{
    HundredSeconds h;
    auto& model = *h.model;
    // These writes go straight to the stored values, and no call corrects them afterwards. The
    // view is therefore worked out when it is read: the stored 30 is ignored while the length
    // counts as the whole, and applies again once the length is 50.
    PlayerModelTestAccess::storedViewStart (model) = 30.0;
    PlayerModelTestAccess::viewLength (model) = 99.9995;
    EXPECT_FALSE (model.isZoomed());
    EXPECT_DOUBLE_EQ (model.viewStart(), 0.0);
    EXPECT_DOUBLE_EQ (model.zoomLevel(), 0.0);

    PlayerModelTestAccess::viewLength (model) = 50.0;
    EXPECT_TRUE (model.isZoomed());
    EXPECT_DOUBLE_EQ (model.viewStart(), 30.0);
    // A start of 70 with a span of 50 would end at 120, so 100 - 50 is reported instead.
    PlayerModelTestAccess::storedViewStart (model) = 70.0;
    EXPECT_DOUBLE_EQ (model.viewStart(), 50.0) << "kept inside the playable range";
}

TEST (ViewRange, ZoomingAboutAnAnchor)
{
    struct Case
    {
        const char* name;
        double startBefore, spanBefore;
        double amount, anchor;
        bool zoomedAfter;
        double startAfter, spanAfter;
    };

    // The new span is the old one divided by 1 + amount: 40 / 1.25 = 32 for the first case, and 90
    // / 0.8 = 112.5 for the third, which is more than the track. At -1 the divisor would be 0 and
    // below that negative, so both show everything.
    const std::vector<Case> cases {
        { "in by a quarter keeps the left edge", 20.0, 40.0, 0.25, 0.0, true, 20.0, 32.0 },
        { "in about the middle", 20.0, 40.0, 1.0, 0.5, true, 30.0, 20.0 },
        { "out past 99.9 % shows everything", 20.0, 90.0, -0.2, 0.5, false, 0.0, 100.0 },
        { "never below 2 ms", 20.0, 40.0, 1.0e9, 0.0, true, 20.0, 0.002 },
        { "out at the end stays inside", 80.0, 20.0, -0.5, 1.0, true, 60.0, 40.0 },
        { "an amount of -1 shows everything", 20.0, 40.0, -1.0, 0.5, false, 0.0, 100.0 },
        { "an amount below -1 shows everything", 20.0, 40.0, -3.0, 0.5, false, 0.0, 100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each case, so that no zoom carries over from the one before.
        HundredSeconds h;
        auto& model = *h.model;
        PlayerModelTestAccess::storedViewStart (model) = c.startBefore;
        PlayerModelTestAccess::viewLength (model) = c.spanBefore;

        model.zoomBy (c.amount, c.anchor);
        EXPECT_EQ (model.isZoomed(), c.zoomedAfter);
        EXPECT_NEAR (model.viewStart(), c.startAfter, 1.0e-9);
        EXPECT_NEAR (model.visibleSpan(), c.spanAfter, 1.0e-9);
    }

    HundredSeconds h;
    auto& model = *h.model;
    PlayerModelTestAccess::storedViewStart (model) = 20.0;
    PlayerModelTestAccess::viewLength (model) = 40.0;
    model.zoomBy (nan, 0.5);
    model.zoomBy (0.5, nan);
    EXPECT_DOUBLE_EQ (model.visibleSpan(), 40.0);

    // Keys zoom about the playhead when it is in view.
    model.setPlayheadAndNotify (30.0);
    // The playhead at 30 sits a quarter of the way into the view from 20 to 60, and must still do
    // so when the span has shrunk to about 28.57, which puts the start near 22.86.
    model.zoomAtPlayhead (1);
    EXPECT_NEAR (model.visibleSpan(), 40.0 / 1.4, 1.0e-9);
    EXPECT_NEAR (model.viewStart() + model.visibleSpan() * 0.25, 30.0, 1.0e-9);
}

TEST (ViewRange, ScrollingStaysInsideThePlayableRange)
{
    HundredSeconds h;
    auto& model = *h.model;
    model.scrollViewBy (100.0, 500.0);
    EXPECT_DOUBLE_EQ (model.viewStart(), 0.0) << "the whole view does not scroll";

    PlayerModelTestAccess::storedViewStart (model) = 40.0;
    PlayerModelTestAccess::viewLength (model) = 10.0;

    // The rows run in order on one view, each from the start the row before left. The first moves
    // by 250 / 500 * 10 = 5 to 45, the second back by 10 to 35. The last three are ignored, so
    // they keep the 90 of the fourth.
    const std::vector<std::tuple<double, double, double>> cases {
        { -250.0, 500.0, 45.0 }, { 500.0, 500.0, 35.0 }, { 100000.0, 500.0, 0.0 }, { -100000.0, 500.0, 90.0 },
        { 50.0, 0.0, 90.0 }, { nan, 500.0, 90.0 }, { 50.0, nan, 90.0 },
    };

    for (const auto& [dx, width, expected] : cases)
    {
        model.scrollViewBy (dx, width);
        EXPECT_DOUBLE_EQ (model.viewStart(), expected) << dx << " over " << width;
    }
}

TEST (ViewRange, TheZoomSliderAndItsLevel)
{
    HundredSeconds h;
    auto& model = *h.model;
    model.setPlayheadAndNotify (99.9999);

    // Centred on 99.9999, a 2 ms view would end at 100.0009, so the start moves back to 99.998.
    model.setZoomLevel (1.0);
    EXPECT_DOUBLE_EQ (model.visibleSpan(), 0.002);
    EXPECT_DOUBLE_EQ (model.viewStart(), 100.0 - 0.002) << "moved inside the range";
    EXPECT_NEAR (model.zoomLevel(), 1.0, 1.0e-9);

    model.setPlayheadAndNotify (50.0);
    model.setZoomLevel (0.5);
    EXPECT_NEAR (model.zoomLevel(), 0.5, 1.0e-9);
    EXPECT_NEAR (model.viewStart() + model.visibleSpan() * 0.5, 50.0, 1.0e-9) << "centred on the playhead";

    model.setZoomLevel (nan);
    EXPECT_NEAR (model.zoomLevel(), 0.5, 1.0e-9);

    model.setZoomLevel (0.004);
    EXPECT_FALSE (model.isZoomed());
    EXPECT_DOUBLE_EQ (model.zoomLevel(), 0.0);
}

TEST (ViewRange, PagesToThePlayheadWhenItLeavesTheView)
{
    HundredSeconds h;
    auto& model = *h.model;
    PlayerModelTestAccess::storedViewStart (model) = 0.0;
    PlayerModelTestAccess::viewLength (model) = 10.0;
    ListenerLog log (model);

    model.setPlayheadAndNotify (5.0);
    model.keepPlayheadVisible();
    EXPECT_DOUBLE_EQ (model.viewStart(), 0.0);
    EXPECT_EQ (log.timelineCalls, 0);

    // 12 lies outside the view from 0 to 10, so the view jumps to 12 - 0.15 * 10 = 10.5. For 99.5
    // the same sum gives 98, which is held at 90.
    model.setPlayheadAndNotify (12.0);
    model.keepPlayheadVisible();
    EXPECT_DOUBLE_EQ (model.viewStart(), 10.5) << "the playhead at 15 % of the span";
    EXPECT_EQ (log.timelineCalls, 1);

    model.setPlayheadAndNotify (99.5);
    model.keepPlayheadVisible();
    EXPECT_DOUBLE_EQ (model.viewStart(), 90.0);
}

TEST (ViewRange, TheKeyStripScroll)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    ListenerLog log (model);

    // The furthest scroll is the first value less the second: 1274 - 400 = 874.
    model.setKeyboardGeometry ({ 1274.0, 400.0 });
    EXPECT_DOUBLE_EQ (model.getKeyboardMaxScroll(), 874.0);
    EXPECT_EQ (log.timelineCalls, 0) << "the scroll did not move";

    model.setKeyboardScroll (2000.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 874.0);
    model.scrollKeyboardBy (100.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 774.0) << "a positive delta goes towards lower notes";
    model.setKeyboardScroll (-5.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 0.0);
    model.setKeyboardScroll (nan);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 0.0);
    // Three calls moved the scroll, to 874, 774 and 0; the NaN changed nothing and sent no notice.
    EXPECT_EQ (log.timelineCalls, 3);

    model.centreKeyboardOn (60.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 0.0) << "no mapping installed yet";

    // Twelve notes take 168, so one takes 14, counted from note 21. Note 60 then lies at 39 * 14 =
    // 546, and taking off half of the visible 400 gives a scroll of 346.
    model.setKeyboardGeometry ({ 1274.0, 400.0, 21.0, 0.0, 12.0 * 14.0 });
    model.centreKeyboardOn (60.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 39.0 * 14.0 - 200.0);

    // The strip is now narrower than the visible 400. The limit is 0, not -100, and the scroll of
    // 346 is pulled back to it.
    model.setKeyboardGeometry ({ 300.0, 400.0, 21.0, 0.0, 12.0 * 14.0 });
    EXPECT_DOUBLE_EQ (model.getKeyboardMaxScroll(), 0.0);
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 0.0);
}

} // namespace quenwick::test
