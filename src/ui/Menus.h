#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick::Menus
{

// A menu row of nine colour swatches: no label, then labels 1 to 8. Releasing on a swatch
// closes the menu with the row's item (result 1) and calls onPick; picking the current label
// passes 0 (clear). The row does not trigger on a plain click of its own.
class SwatchRow : public juce::PopupMenu::CustomComponent
{
public:
    SwatchRow (int currentLabel, std::optional<juce::Colour> defaultColour, std::function<void (int)> onPick);
    ~SwatchRow() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    // The swatch under a point of the row, or -1.
    int swatchAt (juce::Point<int> position) const;

    const int currentLabel;
    const std::optional<juce::Colour> defaultColour;
    const std::function<void (int)> onPick;
    int hoverIndex = -1;
};

// Appends the swatch row as item 1; a menu with a swatch row uses result 1 for nothing else.
void addSwatchRow (juce::PopupMenu& menu, int currentLabel, std::optional<juce::Colour> defaultColour,
                   std::function<void (int)> onPick);

// Options that open a menu at the mouse pointer (a 1 x 1 target area there).
juce::PopupMenu::Options menuOptionsAtMouse();

} // namespace quenwick::Menus
