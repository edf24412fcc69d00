/*
 * Converts between seconds and x on the timeline, places the small controls drawn there, and
 * decides what a press grabs and how a drag moves the loop. The TimelineMapping constructor
 * replaces unusable inputs, and timeToX relies on that when it divides by the span. The hit tests
 * are built on the placing functions, so a changed rectangle moves its mouse zone too. The drag
 * functions work in seconds and keep no state.
 */
#include "views/waveform/WaveformGeometry.h"

#include <cmath>

namespace quenwick
{

double TimelineMapping::visibleSpan (double playableStart, double playableEnd, double viewLength)
{
    auto d = playableEnd - playableStart;
    if (! std::isfinite (d) || d < 0.0)
        d = 0.0;

    const auto span = viewLength > 0.0 && std::isfinite (viewLength) ? std::min (d, viewLength) : d;
    return std::max (span, minimumSpan);
}

// The finite test has to come before std::max, which would return a NaN given as its first
// argument.
TimelineMapping::TimelineMapping (double start, double visible, double length, float w)
    : viewStart (std::isfinite (start) ? start : 0.0),
      span (std::isfinite (visible) ? std::max (visible, minimumSpan) : minimumSpan),
      duration (std::isfinite (length) && length > 0.0 ? length : 0.0),
      width (std::isfinite (w) && w > 0.0f ? w : 0.0f)
{
}

float TimelineMapping::timeToX (double seconds) const
{
    const auto x = (seconds - viewStart) / span * (double) width;
    if (std::isnan (x))
        return (float) -farAway;
    return (float) juce::jlimit (-farAway, farAway, x);
}

double TimelineMapping::xToTime (float x) const
{
    // The inverse of timeToX, but clamped to the track and not to the view: with viewStart 10,
    // span 20 and width 800, x 200 gives 15 and x -80 gives 8.
    const auto t = viewStart + span * (double) x / std::max (1.0, (double) width);
    if (std::isnan (t))
        return 0.0;
    return juce::jlimit (0.0, duration, t);
}

//==============================================================================
namespace WaveformGeometry
{

juce::Rectangle<float> markerFlagRect (float markerX)
{
    return { markerX - 8.0f, 0.0f, 16.0f, 13.0f };
}

juce::Rectangle<float> markerRemoveBox (juce::Rectangle<float> flag)
{
    return { flag.getRight() + 1.0f, 1.0f, 12.0f, 12.0f };
}

static bool holds (juce::Rectangle<float> r, juce::Point<float> p)
{
    return r.contains (p);
}

bool hitsMarkerRemoveBox (float markerX, juce::Point<float> point)
{
    return holds (markerRemoveBox (markerFlagRect (markerX)), point);
}

bool hitsMarker (float markerX, juce::Point<float> point)
{
    // The grown flag overlaps the remove box: with markerX 100 it reaches 111 while the box starts
    // at 109, so a caller that tells them apart must ask hitsMarkerRemoveBox as well.
    return holds (markerFlagRect (markerX).expanded (3.0f), point) || hitsMarkerRemoveBox (markerX, point);
}

juce::Rectangle<float> noteChipRect (float noteStartX, float canvasHeight)
{
    return { noteStartX - 2.0f, canvasHeight - 14.0f, 12.0f, 12.0f };
}

bool hitsNoteChip (float noteStartX, float canvasHeight, juce::Point<float> point)
{
    return holds (noteChipRect (noteStartX, canvasHeight).expanded (3.0f), point);
}

juce::Rectangle<float> loopBadgeRect (float loopStartX)
{
    return { loopStartX + 10.0f, 3.0f, 15.0f, 15.0f };
}

bool hitsLoopBadge (float loopStartX, juce::Point<float> point)
{
    return holds (loopBadgeRect (loopStartX).expanded (3.0f), point);
}

bool loopBadgeFits (float loopStartX, float loopEndX)
{
    // These are the offset and width in loopBadgeRect and must change with them; a loop of exactly
    // 25 pixels still fits.
    return loopStartX + 10.0f + 15.0f <= loopEndX;
}

float grabDistance (float y)
{
    return y <= 18.0f ? 12.0f : 6.0f;
}

} // namespace WaveformGeometry

//==============================================================================
namespace WaveformDrag
{

Mode modeForPress (const Press& p)
{
    // The order settles overlaps: the badge and a marker win over the edges, and in a short loop
    // with both edges in reach the start wins. Alt leaves the edges active but turns a press
    // inside the loop into a new selection.
    if (p.onLoopBadge)
        return loopBadge;
    if (p.onMarkerFlag)
        return markerDrag;

    if (p.a.has_value() && p.b.has_value() && *p.a < *p.b)
    {
        if (std::abs (p.time - *p.a) < p.grabTime)
            return loopStartEdge;
        if (std::abs (p.time - *p.b) < p.grabTime)
            return loopEndEdge;
        if (*p.a < p.time && p.time < *p.b && ! p.alt)
            return pendingSlide;
    }
    return pendingSelection;
}

std::pair<double, double> dragStartEdge (double t, double b)
{
    return { std::min (b - minimumLoop, t), b };
}

std::pair<double, double> dragEndEdge (double a, double t)
{
    return { a, std::max (a + minimumLoop, t) };
}

std::pair<double, double> slideLoop (double t, double grabOffset, double loopLength, double duration)
{
    auto start = t - grabOffset;
    // In a track of 60 seconds with a loop of 8, a start of 57 is held at 52, so the end stays at
    // 60.
    start = start < 0.0 ? 0.0 : std::min (start, duration - loopLength);
    // A loop longer than the track cannot slide; it keeps its start at 0.
    start = std::max (0.0, start);
    return { start, start + loopLength };
}

} // namespace WaveformDrag

} // namespace quenwick
