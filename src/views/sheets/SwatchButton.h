#pragma once

#include "ui/FlatWidgets.h"

namespace quenwick
{

// A square colour-label choice; label 0 means no colour. Hovered, it grows one pixel on every
// side, beyond its bounds.
class SwatchButton : public FlatButtonBase
{
public:
    explicit SwatchButton (int label);
    ~SwatchButton() override;

    void setSelected (bool shouldBeSelected);
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int label;
    bool selected = false;
};

} // namespace quenwick
