#pragma once

#include <optional>
#include <utility>

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// Time against x over the canvas width for one view of the timeline. The span has a floor, so
// nothing divides by zero, and no x it gives is endless or NaN.
struct TimelineMapping
{
    static constexpr double minimumSpan = 0.001;
    static constexpr double farAway = 1.0e6; // pixels: off the canvas, yet finite

    // Seconds shown: the playable length, or the view length when that is shorter and above 0.
    static double visibleSpan (double playableStart, double playableEnd, double viewLength);

    TimelineMapping (double viewStart, double span, double duration, float width);

    float timeToX (double seconds) const;
    double xToTime (float x) const; // clamped to [0, duration]

    double viewStart;
    double span;
    double duration;
    float width;
};

// Where the things drawn on the timeline sit, and the zones that take the mouse.
namespace WaveformGeometry
{
    juce::Rectangle<float> markerFlagRect (float markerX);
    juce::Rectangle<float> markerRemoveBox (juce::Rectangle<float> flag);
    // The flag grown by 3 on every side, or the remove box (live whether drawn or not).
    bool hitsMarker (float markerX, juce::Point<float> point);
    bool hitsMarkerRemoveBox (float markerX, juce::Point<float> point);

    juce::Rectangle<float> noteChipRect (float noteStartX, float canvasHeight);
    bool hitsNoteChip (float noteStartX, float canvasHeight, juce::Point<float> point);

    juce::Rectangle<float> loopBadgeRect (float loopStartX);
    bool hitsLoopBadge (float loopStartX, juce::Point<float> point);
    // The badge is drawn only when it fits inside the loop.
    bool loopBadgeFits (float loopStartX, float loopEndX);

    // How far from a loop edge a press still takes it: more in the band of the handles.
    float grabDistance (float y);
}

// What a left press starts, and how each drag moves the loop.
namespace WaveformDrag
{
    enum Mode
    {
        none = 0,
        pendingSelection = 1,
        pendingSlide = 2,
        drawingSelection = 3,
        loopStartEdge = 4,
        loopEndEdge = 5,
        slidingLoop = 6,
        markerDrag = 7,
        loopBadge = 8
    };

    constexpr int clickTolerance = 4;   // pixels a pending drag may move and still be a click
    constexpr double minimumLoop = 0.05; // seconds an edge drag keeps between the edges

    struct Press
    {
        bool onLoopBadge = false;
        bool onMarkerFlag = false; // on a marker, outside its remove box
        std::optional<double> a, b; // the edges as drawn
        double time = 0.0;
        double grabTime = 0.0; // the grab distance in seconds
        bool alt = false;
    };

    Mode modeForPress (const Press& press);

    std::pair<double, double> dragStartEdge (double t, double b);
    std::pair<double, double> dragEndEdge (double a, double t);
    std::pair<double, double> slideLoop (double t, double grabOffset, double loopLength, double duration);
}

} // namespace quenwick
