/*
 * Paints one button in two guises, chosen by backToPlayer, which alters the fill, outline, icon
 * and label together. The flag is a plain field read at paint time, so whoever changes it on a
 * visible button must also cause a repaint.
 */
#include "views/notes/NotesViewerButton.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

NotesViewerButton::NotesViewerButton() = default;
NotesViewerButton::~NotesViewerButton() = default;

void NotesViewerButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // The flag outranks hovering, so a back button looks the same under the pointer.
    g.setColour (backToPlayer ? Palette::active() : isHovered ? Palette::hover() : Palette::surface());
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);

    const auto outline = backToPlayer ? (isDarkMode() ? juce::Colour (0xff4a6fa5) : juce::Colour (0xff2e3f8e)) : Palette::border();
    g.setColour (outline);
    // Inset by half a pixel so that the one-pixel stroke lies wholly inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 8.0f, 1.0f);

    // With 12 pixels of margin on each side, the icon slot is served first, then the gap, then the
    // label. A width of 200 puts the label at 42 with 146 pixels; a width of 50 leaves it none.
    const int contentWidth = juce::jmax (getWidth() - 24, 0);
    const int slot = juce::jmin (20, contentWidth);
    const int gap = juce::jmin (10, contentWidth - slot);
    const int labelX = 12 + slot + gap;

    if (backToPlayer)
    {
        const float ix = (float) (slot - 16) / 2.0f + 12.0f, iy = (h - 12.0f) / 2.0f;
        juce::Path arrow;
        arrow.startNewSubPath (ix + 16.0f, iy + 6.0f);
        arrow.lineTo (ix + 1.0f, iy + 6.0f);
        // A second sub-path draws the head, meeting the shaft at its left tip.
        arrow.startNewSubPath (ix + 6.0f, iy);
        arrow.lineTo (ix + 1.0f, iy + 6.0f);
        arrow.lineTo (ix + 6.0f, iy + 12.0f);
        g.setColour (Palette::ink());
        g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        const float ix = (float) (slot - 18) / 2.0f + 12.0f, iy = (h - 16.0f) / 2.0f;
        const juce::Point<float> p1 (ix + 9.0f, iy + 3.0f), p2 (ix + 3.0f, iy + 13.0f), p3 (ix + 15.0f, iy + 12.0f);
        g.setColour (Palette::mutedInk());
        g.drawLine ({ p2, p1 }, 1.2f);
        g.drawLine ({ p1, p3 }, 1.2f);
        g.drawLine ({ p2, p3 }, 1.2f);
        // Drawn after the lines so that the filled circles cover their ends.
        for (auto p : { p2, p1, p3 })
        {
            const auto node = juce::Rectangle<float> (6.0f, 6.0f).withCentre (p);
            g.setColour (Palette::noLabel());
            g.fillEllipse (node);
            g.setColour (Palette::ink());
            g.drawEllipse (node, 1.0f);
        }
    }

    g.setColour (Palette::ink());
    g.setFont (getUiFont (12.0f, FontStyle::medium));
    g.drawText (backToPlayer ? "Back to player" : "Notes viewer",
                juce::Rectangle<int> (labelX, 0, juce::jmax (0, 12 + contentWidth - labelX), getHeight()),
                juce::Justification::centredLeft, true);
}

} // namespace quenwick
