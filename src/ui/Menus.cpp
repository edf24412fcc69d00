/*
 * Provides a colour swatch row for popup menus and the options to open a menu at the pointer.
 * Painting, hovering and clicking share one geometry, nine cells 22 wide starting at x 10. A
 * release goes through swatchAt, closes the menu and then reports the choice.
 */
#include "ui/Menus.h"

#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick::Menus
{

// The false turns off the menu's own triggering, so a release beside the swatches leaves the menu
// open and mouseUp alone decides.
SwatchRow::SwatchRow (int label, std::optional<juce::Colour> defaultSwatchColour, std::function<void (int)> pick)
    : juce::PopupMenu::CustomComponent (false),
      currentLabel (label),
      defaultColour (defaultSwatchColour),
      onPick (std::move (pick))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SwatchRow::~SwatchRow() = default;

int SwatchRow::swatchAt (juce::Point<int> position) const
{
    // Integer division truncates towards zero, so a little left of the first swatch still
    // counts as the first.
    const auto index = (position.x - 10) / 22;

    // Nine cells end at 10 + 9 * 22 = 208, so x 207 is still swatch 8 and x 208 gives index 9, a
    // miss.
    if (index < 0 || index > 8 || position.y < 0 || position.y > getHeight())
        return -1;

    return index;
}

void SwatchRow::mouseMove (const juce::MouseEvent& e)
{
    const auto index = swatchAt (e.getPosition());

    if (index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void SwatchRow::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void SwatchRow::mouseUp (const juce::MouseEvent& e)
{
    const auto index = swatchAt (e.getPosition());

    if (index < 0)
        return;

    const auto picked = index == currentLabel ? 0 : index;
    // Held locally: closing the menu may destroy this row.
    const auto callback = onPick;

    triggerMenuItem();

    if (callback)
        callback (picked);
}

void SwatchRow::paint (juce::Graphics& g)
{
    for (int i = 0; i <= 8; ++i)
        g.drawImageAt (makeSwatchImage (i, i == currentLabel, defaultColour), 12 + 22 * i, 4);

    if (hoverIndex >= 0)
    {
        g.setColour (Palette::ink().withAlpha ((juce::uint8) 0x59));
        g.drawRoundedRectangle (22.0f * (float) hoverIndex + 10.5f, 2.5f, 21.0f, 21.0f, 4.0f, 1.0f);
    }
}

void SwatchRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The nine cells plus a margin of 10 on both sides: 198 + 20.
    idealWidth = 218;
    idealHeight = 26;
}

void addSwatchRow (juce::PopupMenu& menu, int currentLabel, std::optional<juce::Colour> defaultColour,
                   std::function<void (int)> onPick)
{
    menu.addCustomItem (1, std::make_unique<SwatchRow> (currentLabel, defaultColour, std::move (onPick)), nullptr, {});
}

juce::PopupMenu::Options menuOptionsAtMouse()
{
    auto position = juce::Desktop::getInstance().getMainMouseSource().getRawScreenPosition();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();

    // Target areas are in scaled coordinates, the raw position is not: at scale 1.5 a raw x of 300
    // becomes 200.
    if (scale != 1.0f)
        position /= scale;

    return juce::PopupMenu::Options().withTargetScreenArea ({ juce::roundToInt (position.x), juce::roundToInt (position.y), 1, 1 });
}

} // namespace quenwick::Menus
