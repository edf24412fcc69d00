// The canvas's pure rules: time against x, the zones that take the mouse, what a press starts
// and how a drag moves the loop, and the envelope built from the pyramid or the overview.

#include <cmath>

#include <gtest/gtest.h>

#include "views/waveform/WaveformEnvelope.h"
#include "views/waveform/WaveformGeometry.h"

namespace quenwick
{
namespace
{

TEST (WaveformGeometry, TimeMapsToXAndBackAtEveryZoom)
{
    struct Case
    {
        double start, span, duration;
        float width;
        double time;
        float x;
    };
    const Case cases[] = {
        { 0.0, 60.0, 60.0, 600.0f, 30.0, 300.0f },        // whole track
        { 0.0, 60.0, 60.0, 600.0f, 0.0, 0.0f },
        { 0.0, 60.0, 60.0, 600.0f, 60.0, 600.0f },
        { 10.0, 5.0, 60.0, 500.0f, 12.5, 250.0f },        // zoomed in
        { 10.0, 5.0, 60.0, 500.0f, 9.0, -100.0f },        // left of the view
        { 10.0, 5.0, 60.0, 500.0f, 16.0, 600.0f },        // right of it
        { 3599.0, 0.002, 3600.0, 1000.0f, 3599.001, 500.0f }, // closest zoom of an hour
        { 0.0, 3600.0, 3600.0, 1200.0f, 1800.0, 600.0f },
    };
    for (const auto& c : cases)
    {
        const TimelineMapping m (c.start, c.span, c.duration, c.width);
        SCOPED_TRACE (juce::String (c.start) + " +" + juce::String (c.span) + " t=" + juce::String (c.time));
        EXPECT_NEAR (m.timeToX (c.time), c.x, 0.01f);
        if (c.x >= 0.0f && c.x <= c.width)
        {
            EXPECT_NEAR (m.xToTime (c.x), c.time, c.span * 1e-6);
        }
    }
}

TEST (WaveformGeometry, NothingDrawnIsEndlessOrNaN)
{
    // A zero-length file, a file still loading, a view past the end, an empty canvas.
    const TimelineMapping degenerate[] = {
        { 0.0, 0.0, 0.0, 800.0f },
        { 0.0, std::nan (""), 0.0, 800.0f },
        { std::nan (""), 5.0, 10.0, 800.0f },
        { 100.0, 5.0, 10.0, 800.0f },
        { 0.0, 5.0, 10.0, 0.0f },
        { 0.0, std::numeric_limits<double>::infinity(), 10.0, 800.0f },
    };
    for (const auto& m : degenerate)
    {
        EXPECT_GE (m.span, TimelineMapping::minimumSpan);
        for (const auto t : { 0.0, 5.0, 1.0e300, -1.0e300, std::nan ("") })
            EXPECT_TRUE (std::isfinite (m.timeToX (t)));
        for (const auto x : { 0.0f, 400.0f, -5.0f, 1.0e9f })
        {
            const auto t = m.xToTime (x);
            EXPECT_TRUE (std::isfinite (t));
            EXPECT_GE (t, 0.0);
            EXPECT_LE (t, m.duration);
        }
    }

    // The span of the view: the playable length, or a shorter view length; never below 1 ms.
    EXPECT_DOUBLE_EQ (TimelineMapping::visibleSpan (0.0, 60.0, 0.0), 60.0);
    EXPECT_DOUBLE_EQ (TimelineMapping::visibleSpan (2.0, 60.0, 10.0), 10.0);
    EXPECT_DOUBLE_EQ (TimelineMapping::visibleSpan (2.0, 60.0, 100.0), 58.0);
    EXPECT_DOUBLE_EQ (TimelineMapping::visibleSpan (0.0, 0.0, 0.0), 0.001);
    EXPECT_DOUBLE_EQ (TimelineMapping::visibleSpan (5.0, 3.0, 0.0), 0.001);
}

TEST (WaveformGeometry, HitZonesOfMarkersChipsAndTheBadge)
{
    using namespace WaveformGeometry;
    EXPECT_EQ (markerFlagRect (100.0f), juce::Rectangle<float> (92.0f, 0.0f, 16.0f, 13.0f));
    EXPECT_EQ (markerRemoveBox (markerFlagRect (100.0f)), juce::Rectangle<float> (109.0f, 1.0f, 12.0f, 12.0f));
    EXPECT_EQ (noteChipRect (50.0f, 200.0f), juce::Rectangle<float> (48.0f, 186.0f, 12.0f, 12.0f));
    EXPECT_EQ (loopBadgeRect (40.0f), juce::Rectangle<float> (50.0f, 3.0f, 15.0f, 15.0f));

    struct Case
    {
        const char* what;
        juce::Point<float> point;
        bool marker, removeBox, chip, badge;
    };
    // A marker at x 100, a note starting at x 50 on a 200-pixel-high canvas, a loop from x 40.
    const Case cases[] = {
        { "flag centre", { 100.0f, 6.0f }, true, false, false, false },
        { "3 px left of the flag", { 89.5f, 6.0f }, true, false, false, false },
        { "4 px left of the flag", { 88.0f, 6.0f }, false, false, false, false },
        { "3 px above the flag", { 100.0f, -2.5f }, true, false, false, false },
        { "below the grown flag", { 100.0f, 16.5f }, false, false, false, false },
        { "remove box", { 115.0f, 7.0f }, true, true, false, false },
        { "right of the remove box", { 121.5f, 7.0f }, false, false, false, false },
        { "chip", { 54.0f, 192.0f }, false, false, true, false },
        { "3 px outside the chip", { 45.5f, 183.5f }, false, false, true, false },
        { "4 px outside the chip", { 44.0f, 192.0f }, false, false, false, false },
        { "badge", { 57.0f, 10.0f }, false, false, false, true },
        { "3 px above the badge", { 57.0f, 0.0f }, false, false, false, true },
        { "left of the grown badge", { 46.5f, 10.0f }, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (hitsMarker (100.0f, c.point), c.marker);
        EXPECT_EQ (hitsMarkerRemoveBox (100.0f, c.point), c.removeBox);
        EXPECT_EQ (hitsNoteChip (50.0f, 200.0f, c.point), c.chip);
        EXPECT_EQ (hitsLoopBadge (40.0f, c.point), c.badge);
    }

    // The badge needs 25 pixels of loop; the edges are grabbed from 12 pixels near the top.
    EXPECT_TRUE (loopBadgeFits (40.0f, 65.0f));
    EXPECT_FALSE (loopBadgeFits (40.0f, 64.0f));
    EXPECT_EQ (grabDistance (0.0f), 12.0f);
    EXPECT_EQ (grabDistance (18.0f), 12.0f);
    EXPECT_EQ (grabDistance (18.5f), 6.0f);
}

TEST (WaveformGeometry, WhatALeftPressStarts)
{
    using namespace WaveformDrag;
    struct Case
    {
        const char* what;
        Press press;
        Mode mode;
    };
    const auto press = [] (std::optional<double> a, std::optional<double> b, double t, bool alt = false)
    {
        Press p;
        p.a = a;
        p.b = b;
        p.time = t;
        p.grabTime = 0.1;
        p.alt = alt;
        return p;
    };
    auto onBadge = press (1.0, 3.0, 1.05);
    onBadge.onLoopBadge = true;
    auto onFlag = press (1.0, 3.0, 1.05);
    onFlag.onMarkerFlag = true;
    auto narrow = press (1.0, 1.05, 1.04);

    const Case cases[] = {
        { "no loop", press ({}, {}, 2.0), pendingSelection },
        { "only A", press (1.0, {}, 1.0), pendingSelection },
        { "badge wins over an edge", onBadge, loopBadge },
        { "flag wins over an edge", onFlag, markerDrag },
        { "near A", press (1.0, 3.0, 1.09), loopStartEdge },
        { "just outside A's reach", press (1.0, 3.0, 0.85), pendingSelection },
        { "near B", press (1.0, 3.0, 2.95), loopEndEdge },
        { "inside", press (1.0, 3.0, 2.0), pendingSlide },
        { "inside with Alt", press (1.0, 3.0, 2.0, true), pendingSelection },
        { "outside", press (1.0, 3.0, 4.0), pendingSelection },
        { "a loop narrower than the reach: A first", narrow, loopStartEdge },
        { "reversed edges are no loop", press (3.0, 1.0, 2.0), pendingSelection },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (modeForPress (c.press), c.mode);
    }
}

TEST (WaveformGeometry, EdgeDragsKeepTheLoopOpenAndSlidesStayOnTheTrack)
{
    using namespace WaveformDrag;
    using Pair = std::pair<double, double>;

    EXPECT_EQ (dragStartEdge (1.5, 3.0), Pair (1.5, 3.0));
    EXPECT_EQ (dragStartEdge (4.0, 3.0), Pair (2.95, 3.0));   // past B: stops before it
    EXPECT_EQ (dragEndEdge (1.0, 2.0), Pair (1.0, 2.0));
    EXPECT_EQ (dragEndEdge (1.0, 0.2), Pair (1.0, 1.05));     // past A

    // Grabbed 0.5 s into a 2-second loop of a 10-second track.
    EXPECT_EQ (slideLoop (4.0, 0.5, 2.0, 10.0), Pair (3.5, 5.5));
    EXPECT_EQ (slideLoop (0.2, 0.5, 2.0, 10.0), Pair (0.0, 2.0));
    EXPECT_EQ (slideLoop (9.9, 0.5, 2.0, 10.0), Pair (8.0, 10.0));
    EXPECT_EQ (slideLoop (5.0, 0.5, 12.0, 10.0), Pair (0.0, 12.0));
}

//==============================================================================
std::shared_ptr<WaveformPyramid> rampPyramid (int frames, double rate)
{
    auto pyramid = std::make_shared<WaveformPyramid>();
    pyramid->sampleRate = rate;
    for (int i = 0; i < frames; ++i)
        pyramid->samples.push_back ((int16_t) ((i % 2 == 0 ? 1 : -1) * (i * 32767 / frames)));
    pyramid->levels.push_back (buildPyramidLevel0 (pyramid->samples));
    while (pyramid->levels.back().mins.size() > 1024)
        pyramid->levels.push_back (buildNextPyramidLevel (pyramid->levels.back()));
    return pyramid;
}

bool pathIsFinite (const juce::Path& path)
{
    const auto b = path.getBounds();
    return std::isfinite (b.getX()) && std::isfinite (b.getY()) && std::isfinite (b.getRight()) && std::isfinite (b.getBottom());
}

// The band's highest top and lowest bottom.
std::pair<float, float> bandExtent (const WaveformEnvelope& e)
{
    return { *std::min_element (e.tops.begin(), e.tops.end()), *std::max_element (e.bottoms.begin(), e.bottoms.end()) };
}

bool bandIsFinite (const WaveformEnvelope& e)
{
    const auto finite = [] (float v) { return std::isfinite (v); };
    return std::all_of (e.tops.begin(), e.tops.end(), finite) && std::all_of (e.bottoms.begin(), e.bottoms.end(), finite);
}

TEST (WaveformGeometry, TheEnvelopeComesFromThePyramidThenTheOverview)
{
    const auto pyramid = rampPyramid (44100, 44100.0);
    WaveformPeaks peaks;
    peaks.mins.assign (4096, -0.5f);
    peaks.maxs.assign (4096, 0.25f);

    // The whole second over 400 pixels: a band, one column a pixel, the louder end to the right.
    const auto band = makeWaveformEnvelope ({ pyramid.get(), &peaks }, { 0.0, 1.0, 1.0, 400.0f }, 50.0f, 48.0f);
    ASSERT_TRUE (band.has_value());
    EXPECT_FALSE (band->isLine);
    ASSERT_EQ (band->tops.size(), 400u);
    EXPECT_NEAR (bandExtent (*band).first, 2.0f, 0.5f);
    EXPECT_NEAR (bandExtent (*band).second, 98.0f, 0.5f);
    EXPECT_LT (band->bottoms[0] - band->tops[0], 2.0f); // quiet at the start, loud at the end
    EXPECT_GT (band->bottoms[399] - band->tops[399], 90.0f);

    // 100 samples over 400 pixels: the curve through them, with dots 4 pixels apart.
    const auto curve = makeWaveformEnvelope ({ pyramid.get(), nullptr }, { 0.5, 100.0 / 44100.0, 1.0, 400.0f }, 50.0f, 48.0f);
    ASSERT_TRUE (curve.has_value());
    EXPECT_TRUE (curve->isLine);
    ASSERT_TRUE (curve->dotsPath.has_value());
    const auto r = std::min (1.5f + 0.12f * 4.0f, 3.5f);
    // The curve starts a sample before the view; its dot lies too far out to be drawn.
    EXPECT_NEAR (curve->linePath.getBounds().getX(), -4.0f, 0.05f);
    EXPECT_NEAR (curve->dotsPath->getBounds().getX(), -r, 0.05f);

    // 160 samples over 400 pixels: still a curve, no dots.
    const auto line = makeWaveformEnvelope ({ pyramid.get(), nullptr }, { 0.5, 160.0 / 44100.0, 1.0, 400.0f }, 50.0f, 48.0f);
    ASSERT_TRUE (line.has_value());
    EXPECT_TRUE (line->isLine);
    EXPECT_FALSE (line->dotsPath.has_value());

    // Without the pyramid the overview draws, its band always taking in the centre line.
    const auto overview = makeWaveformEnvelope ({ nullptr, &peaks }, { 0.0, 1.0, 1.0, 400.0f }, 50.0f, 40.0f);
    ASSERT_TRUE (overview.has_value());
    EXPECT_NEAR (bandExtent (*overview).first, 40.0f, 0.01f);
    EXPECT_NEAR (bandExtent (*overview).second, 70.0f, 0.01f);

    // Silence still shows as a line a pixel high through the centre.
    WaveformPeaks silence;
    silence.mins.assign (8, 0.0f);
    silence.maxs.assign (8, 0.0f);
    const auto flat = makeWaveformEnvelope ({ nullptr, &silence }, { 0.0, 1.0, 1.0, 10.0f }, 50.0f, 40.0f);
    ASSERT_TRUE (flat.has_value());
    EXPECT_EQ (bandExtent (*flat), std::pair (50.0f, 51.0f));

    // Nothing to draw from.
    WaveformPeaks tooShort;
    tooShort.mins.assign (3, 0.0f);
    tooShort.maxs.assign (3, 0.0f);
    EXPECT_FALSE (makeWaveformEnvelope ({ nullptr, &tooShort }, { 0.0, 1.0, 1.0, 400.0f }, 50.0f, 40.0f).has_value());
    EXPECT_FALSE (makeWaveformEnvelope ({ nullptr, &peaks }, { 0.0, 1.0, 0.0, 400.0f }, 50.0f, 40.0f).has_value());
    EXPECT_FALSE (makeWaveformEnvelope ({ pyramid.get(), &peaks }, { 0.0, 1.0, 1.0, 0.0f }, 50.0f, 40.0f).has_value());
}

TEST (WaveformGeometry, AViewBeyondTheDataReadsNothingPastItsEnd)
{
    // Under AddressSanitizer a read past either array fails the test.
    const auto pyramid = rampPyramid (1000, 1000.0);
    WaveformPeaks peaks;
    peaks.mins.assign (16, -0.5f);
    peaks.maxs.assign (16, 0.5f);

    const TimelineMapping views[] = {
        { 0.5, 10.0, 1.0, 300.0f },     // a view running past the end of the file
        { 50.0, 2.0, 1.0, 300.0f },     // a view wholly past it
        { -3.0, 2.0, 1.0, 300.0f },     // before the start
        { 0.999, 0.0002, 1.0, 300.0f }, // the curve at the very end
        { 1.0e12, 1.0e12, 1.0, 300.0f },
    };
    for (const auto& view : views)
    {
        SCOPED_TRACE (view.viewStart);
        for (const WaveformSource source : { WaveformSource { pyramid.get(), nullptr }, WaveformSource { nullptr, &peaks } })
        {
            const auto envelope = makeWaveformEnvelope (source, view, 50.0f, 40.0f);
            if (envelope.has_value())
            {
                EXPECT_TRUE (envelope->isLine ? pathIsFinite (envelope->linePath) : bandIsFinite (*envelope));
            }
        }
    }
}

} // namespace
} // namespace quenwick
