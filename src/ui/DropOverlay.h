#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The hint over the whole window while files are dragged over it. It never takes the mouse,
// so the drop and every click reach the window below.
class DropOverlay : public juce::Component
{
public:
    DropOverlay();

    // Shows the count of qualifying items and comes to the front without taking the focus.
    void show (int fileCount);
    void hide();

    void paint (juce::Graphics&) override;

    // "Drop to add 3 files", or the plain line for one item or none.
    static juce::String titleFor (int fileCount);

private:
    int fileCount = 0;
};

} // namespace quenwick
