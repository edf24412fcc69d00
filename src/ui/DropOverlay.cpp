/*
 * Tints the whole component and draws a dashed card with an icon, a title and a hint line on it.
 * The count passed to show() is kept until the next paint, where titleFor() turns it into the
 * title. The component starts hidden and transparent to the mouse, and only show() and hide()
 * change whether it is seen.
 */
#include "ui/DropOverlay.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

DropOverlay::DropOverlay()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void DropOverlay::show (int count)
{
    fileCount = count;
    setVisible (true);
    toFront (false);
    repaint();
}

void DropOverlay::hide()
{
    setVisible (false);
}

juce::String DropOverlay::titleFor (int count)
{
    return count > 1 ? "Drop to add " + juce::String (count) + " files" : juce::String ("Drop to add to your library");
}

void DropOverlay::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (Palette::windowBackground().withAlpha ((juce::uint8) 224));

    // Floored at 0, so a component under 40 pixels wide or high gets an empty card, not a negative
    // size.
    const auto fw = juce::jmax (w - 40.0f, 0.0f), fh = juce::jmax (h - 40.0f, 0.0f);
    g.setColour (Palette::hover().withAlpha ((juce::uint8) 153));
    g.fillRoundedRectangle (20.0f, 20.0f, fw, fh, 14.0f);

    juce::Path outline, dashed;
    // One pixel inside the card, so that the 2-pixel stroke, centred on this path, ends at the
    // card's edge.
    outline.addRoundedRectangle (21.0f, 21.0f, juce::jmax (fw - 2.0f, 0.0f), juce::jmax (fh - 2.0f, 0.0f), 14.0f);
    const float dashes[] = { 8.0f, 6.0f };
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (Palette::mutedInk());
    g.fillPath (dashed);

    // Centres a 90-pixel block in the card: at a height of 290, fh is 250 and y0 is 100.
    const auto y0 = 20.0f + (fh - 90.0f) / 2.0f;
    drawIcon (g, IconId::addFiles, { 20.0f + (fw - 36.0f) / 2.0f, y0, 36.0f, 36.0f }, Palette::ink(), 1.4f);

    g.setColour (Palette::ink());
    g.setFont (getUiFont (16.0f, FontStyle::medium));
    g.drawText (titleFor (fileCount), juce::Rectangle<float> (20.0f, y0 + 48.0f, fw, 22.0f), juce::Justification::centred, false);

    // The card over the shaded window.
    const auto ground = Palette::windowBackground().overlaidWith (Palette::hover().withAlpha ((juce::uint8) 153));
    g.setColour (legibleTextColour (Palette::mutedInk(), ground, 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f, FontStyle::regular));
    g.drawText ("Audio files and folders", juce::Rectangle<float> (20.0f, y0 + 70.0f, fw, 16.0f), juce::Justification::centred, true);
}

} // namespace quenwick
