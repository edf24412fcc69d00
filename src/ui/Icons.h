#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// The pictograms of the interface, drawn from paths on a 24 x 24 grid.
namespace IconId
{
    enum : int
    {
        play = 0, pause, stop, back, forward, reset, notes, keyboard, eye, eyeFilled,
        warning, search, zoomIn, zoomOut, clear, remove, addFiles, sort, chevronRight,
        chevronDown, newGroup, loop, volumeLow, volumeHigh, slow, fast, video, link
    };

    constexpr int count = 28;
}

struct IconPaths
{
    juce::Path fill;
    juce::Path stroke;
    float strokeWidth = 2.0f;
    bool roundCaps = true;
};

// Paints an icon scaled to fit and centred in the area; strokeScale thickens the strokes only.
// Unknown icons draw nothing.
void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour,
               float strokeScale = 1.0f);

// Built on first request and kept for the rest of the run. Message thread.
const IconPaths& iconPathsFor (int icon);
IconPaths buildIconPath (int icon);

// Angles in radians clockwise from 12 o'clock; the arc goes to the stroke path, its arrow
// head (pointing along the direction of travel) to the fill path.
void addArcArrow (juce::Path& stroke, juce::Path& fill, float cx, float cy, float radius,
                  float fromAngle, float toAngle, float headLength, float headHalfWidth);
void addCircle (juce::Path& path, float cx, float cy, float radius);

} // namespace quenwick
