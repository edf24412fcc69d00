/*
 * Draws small icons and readout boxes, and ties a slider to the model's zoom level in both
 * directions. A drag goes from the slider through onValueChange to setZoomLevel, and
 * timelineChanged copies the model's level back into the slider. The model is held as a plain
 * pointer and must outlive the ZoomSlider, whose destructor still calls it.
 */
#include "views/controls/ZoomSlider.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "views/controls/ControlBarLayout.h"

namespace quenwick
{

Glyph::Glyph (int iconToUse, float sizeToUse, float scale) : icon (iconToUse), size (sizeToUse), strokeScale (scale)
{
    setInterceptsMouseClicks (false, false);
}

Glyph::~Glyph() = default;

void Glyph::paint (juce::Graphics& g)
{
    const auto x = ((float) getWidth() - size) / 2.0f;
    const auto y = ((float) getHeight() - size) / 2.0f;
    drawIcon (g, icon, { x, y, size, size }, Palette::ink(), strokeScale);
}

//==============================================================================
ReadoutBubble::ReadoutBubble() = default;
ReadoutBubble::~ReadoutBubble() = default;

void ReadoutBubble::setText (const juce::String& newText)
{
    // Setting the same text again costs no repaint.
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void ReadoutBubble::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Palette::surface());
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (Palette::border());
    // The half-pixel inset keeps the 1 px outline inside the bounds; the jmax keeps its size from
    // going negative while the bubble is empty.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setColour (Palette::ink());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

void ReadoutBubble::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

//==============================================================================
ZoomSlider::ZoomSlider (PlayerModel& m)
    : model (&m),
      zoomOutGlyph (IconId::zoomOut, 9.0f, 0.8f),
      zoomInGlyph (IconId::zoomIn, 9.0f, 0.8f)
{
    addAndMakeVisible (zoomOutGlyph);
    addAndMakeVisible (zoomInGlyph);
    addAndMakeVisible (slider);
    slider.setTooltip ("Waveform zoom");
    slider.onValueChange = [this] (double v) { model->setZoomLevel (v); };
    model->addListener (this);
    // Takes the starting level from the model, since registering as a listener does not by itself
    // set the slider.
    timelineChanged();
}

ZoomSlider::~ZoomSlider()
{
    model->removeListener (this);
}

void ZoomSlider::resized()
{
    const auto row = layOutEdgeRow (getLocalBounds(), 9, 6, 9);
    zoomOutGlyph.setBounds (row.left);
    slider.setBounds (row.middle);
    zoomInGlyph.setBounds (row.right);
}

void ZoomSlider::timelineChanged()
{
    slider.setValue (model->zoomLevel(), false);
}

} // namespace quenwick
