/*
 * Draws a colour label as a rounded square, with an outline that shows selection and a one-pixel
 * growth on hover. As the growth lies outside the bounds, painting is unclipped and the hover
 * handlers repaint through the parent.
 */
#include "views/sheets/SwatchButton.h"

#include "ui/Palette.h"

namespace quenwick
{

SwatchButton::SwatchButton (int labelToShow) : label (labelToShow)
{
    // Without this the paint would be clipped to the bounds and the hover pixel lost.
    setPaintingIsUnclipped (true);
}

SwatchButton::~SwatchButton() = default;

void SwatchButton::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

// Its own repaint covers only its bounds, which would cut off the pixel it grows by.
static void repaintGrownArea (SwatchButton& swatch)
{
    // A swatch 20 wide at x 10 has the parent repaint from 9 to 31. Without a parent there is
    // nothing to do.
    if (auto* parent = swatch.getParentComponent())
        parent->repaint (swatch.getBoundsInParent().expanded (1));
}

void SwatchButton::mouseEnter (const juce::MouseEvent& e)
{
    FlatButtonBase::mouseEnter (e);
    repaintGrownArea (*this);
}

void SwatchButton::mouseExit (const juce::MouseEvent& e)
{
    FlatButtonBase::mouseExit (e);
    repaintGrownArea (*this);
}

void SwatchButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    auto r = isHovered ? juce::Rectangle<float> (-1.0f, -1.0f, w + 2.0f, h + 2.0f) : juce::Rectangle<float> (0.0f, 0.0f, w, h);

    const auto colour = labelColour (label);
    g.setColour (colour.has_value() ? *colour : Palette::surface());
    g.fillRoundedRectangle (r, 4.0f);

    // A label without a colour gets a diagonal stroke, so it does not look like a blank swatch.
    if (! colour.has_value())
    {
        g.setColour (Palette::mutedInk());
        g.drawLine (r.getX() + 4.0f, r.getBottom() - 4.0f, r.getRight() - 4.0f, r.getY() + 4.0f, 1.0f);
    }

    // Inset by half the stroke, so the outline stays inside the swatch.
    const float thickness = selected ? 2.0f : 1.0f;
    g.setColour (selected ? Palette::ink() : Palette::border());
    g.drawRoundedRectangle (r.reduced (thickness / 2.0f), 4.0f, thickness);
}

} // namespace quenwick
