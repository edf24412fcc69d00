#pragma once

#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// A display, with the part that panels and docks leave free as its user area.
struct DisplayArea
{
    juce::Rectangle<int> total;
    juce::Rectangle<int> user;
};

// The part of the screen that panels and docks leave free (_NET_WORKAREA of the current desktop);
// nothing without a window manager that tells. Message thread.
std::optional<juce::Rectangle<int>> workArea();

// The displays, each with the part that panels and docks leave free as its user area.
std::vector<DisplayArea> currentDisplayAreas();

// The user area of the display that holds the rectangle's centre, else of the first display;
// empty without displays.
juce::Rectangle<int> userAreaAt (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays);

} // namespace quenwick
