#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// Where the main component puts its panels, in its own coordinates; the toggle slot is in the
// notes viewer's coordinates.
struct MainLayout
{
    juce::Rectangle<int> sidebar;
    juce::Rectangle<int> waveformPanel;
    juce::Rectangle<int> notesPanel; // empty while the panel is hidden
    juce::Rectangle<int> notesViewer;
    juce::Rectangle<int> overlays;
    juce::Rectangle<int> viewerToggleSlot;
};

MainLayout computeMainLayout (int width, int height, bool notesPanelVisible);

} // namespace quenwick
