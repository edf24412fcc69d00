/*
 * Lays the EQ graph beside a text column at most 150 pixels wide and keeps both in step with the
 * model. refresh() takes a snapshot of the bands, hovered band, track and theme, and only when it
 * differs from the last one updates the reset button and repaints. paint() then reads the model
 * afresh, not the snapshot, and shows either two lines on the focused band or one status line. A
 * click on the reset button goes to the model, and the panel follows at the next refresh().
 */
#include "views/eq/EQPanel.h"

#include <cmath>

#include "library/EqBands.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

EQPanel::EQPanel (PlayerModel& m) : model (m), graph (m), resetButton (IconId::reset, 24, 13.0f)
{
    addAndMakeVisible (graph);
    addAndMakeVisible (resetButton);
    resetButton.setTooltip ("Reset this track's EQ to flat");
    resetButton.onClick = [this] { model.resetEq(); };
    refresh();
}

EQPanel::~EQPanel() = default;

void EQPanel::refresh()
{
    // The theme counts too, since the colours are looked up while painting. On the first call,
    // from the constructor, shown is empty, so the button gets its state whatever the model holds.
    Shown now { model.currentEqBands(), model.getHoveredEqBand(), model.getCurrentTrackId(), isDarkMode() };
    if (shown.has_value() && eqBandsEqual (shown->bands, now.bands) && shown->hovered == now.hovered && shown->track == now.track
        && shown->dark == now.dark)
        return;
    shown = std::move (now);

    const auto flat = eqBandsEqual (model.currentEqBands(), defaultEqBands());
    resetButton.setAlpha (flat ? 0.4f : 1.0f);
    resetButton.setEnabled (! flat);
    graph.repaint();
    repaint();
}

std::optional<EqBand> EQPanel::focusedBand() const
{
    if (! model.getHoveredEqBand().has_value())
        return std::nullopt;
    return findBand (model.currentEqBands(), *model.getHoveredEqBand());
}

juce::String EQPanel::statusText() const
{
    // Asked before the flat test, so a missing track wins over bands that equal the defaults.
    if (! model.getCurrentTrackId().has_value())
        return "No track";
    if (eqBandsEqual (model.currentEqBands(), defaultEqBands()))
        return "Drag a handle";
    return juce::String (juce::CharPointer_UTF8 ("Per track \xc2\xb7 kept until reset"));
}

juce::String EQPanel::focusedBandText() const
{
    const auto band = focusedBand();
    if (! band.has_value())
        return {};

    // A tenth of a dB, halves away from zero, with a true minus sign.
    const auto tenths = std::lround (std::abs (band->gain) * 10.0);
    // The minus is dropped when the rounded value is zero: a gain of -0.04 gives 0 tenths and
    // reads +0.0, while -3.26 gives 33 tenths and reads as minus 3.3.
    const auto sign = band->gain < 0.0 && tenths != 0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) : juce::String ("+");
    return formatFrequency (band->frequency, false) + "  " + sign + juce::String (tenths / 10) + "." + juce::String (tenths % 10)
           + " dB";
}

juce::String EQPanel::focusedBandDetail() const
{
    const auto band = focusedBand();
    if (! band.has_value())
        return {};

    switch (band->kind)
    {
        case EqBandKind::lowShelf:  return "Low shelf";
        case EqBandKind::highShelf: return "High shelf";
        case EqBandKind::peak:
        default:
            return "Q " + juce::String (band->q, 2) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 scroll to widen"));
    }
}

void EQPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = std::min (w, 150);
    // The gap gives way before the column does: a width of 400 leaves 240 for the graph and 10 of
    // gap, 155 leaves 0 and 5, so the graph's width can't go negative.
    graph.setBounds (0, 0, w - c - std::min (w - c, 10), h);
    resetButton.setBounds (w - std::min (c, 24), 0, std::min (c, 24), std::min (h, 24));
}

void EQPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto c = std::min (w, 150);
    const auto x0 = w - c;

    // On the player's surface.
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::bold));
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText ("EQ", x0, 0, std::min (c, 30), std::min (h, 24), juce::Justification::centredLeft, false);

    const auto top = std::min (h, 24);
    const auto y = top + std::min (h - top, 6);
    const auto r = h - y;

    if (const auto band = focusedBand())
    {
        const auto t = std::min (r, 14);
        g.setColour (eqBandColour (band->id));
        // The 9-pixel dot is centred in the text row: a full row of 14 puts it 2.5 down.
        g.fillEllipse ((float) x0, (float) y + (float) (t - 9) / 2.0f, 9.0f, 9.0f);
        g.setColour (Palette::ink());
        g.drawText (focusedBandText(), x0 + 14, y, c - 14, t, juce::Justification::centredLeft, true);

        const auto y2 = y + t + std::min (r - t, 2);
        g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 9.0f, FontStyle::regular));
        g.setFont (getUiFont (9.0f, FontStyle::regular));
        g.drawText (focusedBandDetail(), x0, y2, c, std::min (h - y2, 12), juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 9.0f, FontStyle::regular));
    g.setFont (getUiFont (9.0f, FontStyle::regular));
    g.drawText (statusText(), x0, y, c, std::min (r, 12), juce::Justification::centredLeft, true);
}

} // namespace quenwick
