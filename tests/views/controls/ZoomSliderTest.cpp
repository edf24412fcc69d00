// The zoom slider over a real model: its logarithmic scale both ways, the view it centres on the
// playhead, and the bubble and glyph beside it.

#include <cmath>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"
#include "views/controls/ZoomSlider.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerFixtures.h"

namespace quenwick
{
namespace
{

class ZoomSliderTest : public ::testing::Test
{
protected:
    PlayerModel& open (double seconds)
    {
        auto& m = test::openTake (lib, [seconds] (Track& t) { t.duration = seconds; });
        slider = std::make_unique<ZoomSlider> (m);
        slider->setSize (158, 16);
        return m;
    }

    test::TestLibrary lib;
    std::unique_ptr<ZoomSlider> slider;
};

TEST_F (ZoomSliderTest, EachStepMultipliesTheSpanByTheSameFactorAndTheSliderReadsItBack)
{
    auto& m = open (120.0);
    m.seek (60.0);
    const auto full = m.playableEnd() - m.playableStart();
    ASSERT_NEAR (full, 120.0, 1.0e-3);

    struct Case
    {
        double value, span;
    };
    const Case cases[] = {
        { 1.0, 0.002 },
        { 0.5, std::sqrt (full * 0.002) },         // the geometric mean of the whole and 2 ms
        { 0.25, full * std::pow (0.002 / full, 0.25) },
        { 0.006, full * std::pow (0.002 / full, 0.006) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        slider->getSlider().setValue (c.value);
        EXPECT_NEAR (m.currentView().length(), c.span, c.span * 1.0e-9);
        EXPECT_NEAR (m.viewStart(), 60.0 - c.span / 2.0, 1.0e-9) << "centred on the playhead";

        // Moved back to 0 and set from the model, the slider finds the same value again.
        slider->getSlider().setValue (0.0);
        EXPECT_EQ (m.currentView().length(), 0.0);
        m.setZoomLevel (c.value);
        EXPECT_NEAR (slider->getSlider().value, c.value, 1.0e-9);
    }

    // At 0.005 and below, and so at a value just off the end, the whole track.
    slider->getSlider().setValue (0.004);
    EXPECT_EQ (m.currentView().length(), 0.0);
    EXPECT_FALSE (m.isZoomed());
}

TEST_F (ZoomSliderTest, TheViewStaysInsideThePlayableRange)
{
    auto& m = open (120.0);
    const auto full = m.playableEnd();

    // A span of 10 s about a playhead at 1 s starts at the playable start, not at -4 s.
    m.seek (1.0);
    const auto tenSeconds = std::log (full / 10.0) / std::log (full / 0.002);
    slider->getSlider().setValue (tenSeconds);
    EXPECT_NEAR (m.currentView().length(), 10.0, 1.0e-9);
    EXPECT_EQ (m.viewStart(), 0.0);

    m.seek (119.9995);
    slider->getSlider().setValue (1.0);
    EXPECT_NEAR (m.viewStart(), full - 0.002, 1.0e-9);
}

TEST_F (ZoomSliderTest, ItFollowsZoomMadeElsewhere)
{
    auto& m = open (120.0);
    test::ListenerLog log (m);

    // Zoomed by keys or wheel to a thousandth of the track.
    m.zoomBy (999.0, 0.5);
    ASSERT_NEAR (m.currentView().length(), 0.12, 1.0e-6);
    EXPECT_NEAR (slider->getSlider().value, std::log (1000.0) / std::log (60000.0), 1.0e-4);
    EXPECT_NEAR (slider->getSlider().value, 0.628, 0.001);

    m.resetView();
    EXPECT_EQ (slider->getSlider().value, 0.0);
    EXPECT_GE (log.timelineCalls, 2);
}

TEST_F (ZoomSliderTest, ATrackTooShortOrNoneChangesNothing)
{
    auto& tiny = open (0.0015);
    test::ListenerLog log (tiny);
    slider->getSlider().setValue (0.7);
    EXPECT_EQ (PlayerModelTestAccess::viewLength (tiny), 0.0);
    EXPECT_EQ (log.timelineCalls, 0) << "no notification either";
}

TEST_F (ZoomSliderTest, ANotLoadedModelChangesNothing)
{
    PlayerModel m (std::move (lib.store));
    ZoomSlider bare (m);
    bare.setSize (158, 16);
    test::ListenerLog log (m);
    test::PointerDriver (bare.getSlider()).drag ({ 10.0f, 8.0f }, { 120.0f, 8.0f });
    EXPECT_GT (bare.getSlider().value, 0.0) << "the slider itself moved";
    EXPECT_EQ (m.currentView().length(), 0.0);
    EXPECT_EQ (log.timelineCalls, 0);
}

TEST (ReadoutBubble, ADoubleClickRunsItsActionWhenItHasOne)
{
    ReadoutBubble bubble;
    bubble.setSize (54, 22);
    test::PointerDriver (bubble).doubleClick ({ 20.0f, 10.0f }); // nothing set: nothing happens

    int clicks = 0;
    bubble.onDoubleClick = [&] { ++clicks; };
    test::PointerDriver (bubble).doubleClick ({ 20.0f, 10.0f });
    EXPECT_EQ (clicks, 1);

    // Glyphs are for looking only: clicks go to what lies beneath.
    Glyph glyph (0, 9.0f, 0.8f);
    bool self = true, children = true;
    glyph.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
}

} // namespace
} // namespace quenwick
