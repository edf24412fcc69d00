/*
 * Draws the EQ title and a status line, and keeps the reset button in step with the current bands.
 * The button's state and the text both rest on comparing those bands with the default ones, so
 * refresh has to run after the bands or the track change.
 */
#include "views/player/EQPanel.h"

#include "library/EqBands.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

EQPanel::EQPanel (PlayerModel& m) : model (m), resetButton (IconId::reset, 24, 13.0f)
{
    resetButton.setTooltip ("Reset this track's EQ to flat");
    resetButton.onClick = [this] { model.resetEq(); };
    addAndMakeVisible (resetButton);
    refresh();
}

EQPanel::~EQPanel() = default;

void EQPanel::refresh()
{
    const auto flat = eqBandsEqual (model.currentEqBands(), defaultEqBands());
    resetButton.setAlpha (flat ? 0.4f : 1.0f);
    resetButton.setEnabled (! flat);
    repaint();
}

juce::String EQPanel::statusText() const
{
    if (! model.currentTrackId.has_value())
        return "No track";
    if (eqBandsEqual (model.currentEqBands(), defaultEqBands()))
        return "Drag a handle";
    return juce::String (juce::CharPointer_UTF8 ("Per track \xc2\xb7 kept until reset"));
}

void EQPanel::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The column is at most 150 px wide, against the right edge. paint works it out the same way,
    // so the two must change together.
    const auto c = std::min (w, 150);
    resetButton.setBounds (w - std::min (c, 24), 0, std::min (c, 24), std::min (h, 24));
}

void EQPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto c = std::min (w, 150);
    const auto x0 = w - c;

    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText ("EQ", x0, 0, std::min (c, 30), std::min (h, 24), juce::Justification::centredLeft, false);

    const auto top = std::min (h, 24);
    // The gap gives way before the title row does: a height of 100 puts the text at 30, a height
    // of 26 at 26 with no room left for it.
    const auto y = top + std::min (h - top, 6);
    g.setFont (getUiFont (9.0f, FontStyle::regular));
    g.drawText (statusText(), x0, y, c, std::min (h - y, 12), juce::Justification::centredLeft, true);
}

} // namespace quenwick
