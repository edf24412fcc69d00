#pragma once

#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "ui/DesktopAreas.h"

namespace quenwick
{

// The main window's saved placement: its restored bounds, and whether it was maximised.
struct WindowState
{
    bool maximised = false;
    juce::Rectangle<int> bounds;

    bool operator== (const WindowState&) const = default;
};

// One line, no line end: "fs " when maximised, then "x y w h" of the restored bounds.
juce::String formatWindowState (const WindowState& state);

// Tokens at white space; an optional leading "fs"; four integers (an optional minus sign and the
// leading digits count, no digits read as 0). Refused with fewer than four numbers or a width or
// height below 1.
std::optional<WindowState> parseWindowState (const juce::String& text);

juce::File windowStateFile (const juce::File& libraryRoot);

// The file's text, trimmed; empty when it is missing, a folder or unreadable.
juce::String readWindowStateText (const juce::File& file);

// Replaces the file whole with the crash-safe steps of SafeFile: a kill or a full disk leaves
// the old text or the new one.
bool writeWindowStateText (const juce::File& file, const juce::String& text);

// A rectangle with less than 1024 square pixels on the displays is moved and shrunk into the
// user area of the display nearest to it; any other is returned as it is.
juce::Rectangle<int> keepOnScreen (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays);

// The window area moved and, where it must be, shrunk so that it and the frame around it lie in
// the user area of the display that holds its centre (else the first display).
juce::Rectangle<int> fitIntoUserArea (juce::Rectangle<int> bounds, const std::vector<DisplayArea>& displays,
                                      juce::BorderSize<int> frame);

// The main window's size limits follow the panels shown.
struct WindowSizeLimits
{
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;

    bool operator== (const WindowSizeLimits&) const = default;
};

WindowSizeLimits windowSizeLimits (bool notesPanelVisible, bool eqPanelVisible, bool keyboardVisible);
// While the window has no content yet.
WindowSizeLimits windowSizeLimitsWithoutContent();

// The smallest size lowered, where the desk is smaller, to what its free part holds of the
// window's own area inside the frame: the window then always fits, and the waveform gives up
// the height the panels below it need.
// What the waveform gives up at most of its height at the smallest window (it keeps about 130
// pixels of its 290).
constexpr int waveformHeightToGiveUp = 160;
WindowSizeLimits fitLimitsToDesk (WindowSizeLimits limits, juce::Rectangle<int> freeArea, juce::BorderSize<int> frame);

} // namespace quenwick
