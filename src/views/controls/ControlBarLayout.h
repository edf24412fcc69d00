#pragma once

#include <array>

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// How many rows the full control bar uses at a width.
enum ControlBarLayoutMode : int
{
    oneRow = 0,
    twoRows = 1,
    threeRows = 2
};

ControlBarLayoutMode controlBarLayoutMode (int width);

// The widths the layout takes from texts: the pills' ideal widths and the "Fine" label's.
struct ControlBarMeasures
{
    int loopPillWidth = 0;
    int monoPillWidth = 0;
    int fineTextWidth = 0;
};

// Where each control of the bar goes, in the bar's coordinates; the pan labels and slider in
// the pan group's. Controls the arrangement leaves out get empty rectangles.
struct ControlBarPlaces
{
    using Rect = juce::Rectangle<int>;

    Rect zoomSlider, volumeLow, volumeHigh, volume;
    Rect play, stop, back, forward;
    Rect speedReadout;
    std::array<Rect, 5> presets;
    Rect slowGlyph, fastGlyph, speedSlider;
    Rect semitoneBubble, pitchReset, flatLabel, sharpLabel, semitoneSlider;
    Rect centsBubble, fineReset, fineLabel, centsSlider;
    Rect loopPill, monoPill, panGroup;
    Rect panLeft, panRight, panSlider;
    Rect eqToggle, keyboardToggle, notesToggle, videoToggle;
};

ControlBarPlaces layOutControlBar (int width, int height, bool compact, const ControlBarMeasures& measures);

// A row of a fixed-width item at each end with the middle one between them, gaps on both
// sides; everything shrinks left to right when the row is too narrow.
struct EdgeRow
{
    juce::Rectangle<int> left, middle, right;
};

EdgeRow layOutEdgeRow (juce::Rectangle<int> area, int leftWidth, int gap, int rightWidth);

} // namespace quenwick
