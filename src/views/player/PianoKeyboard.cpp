/*
 * Shows whether the heat map is on and, while it has nothing to show, why. The switch only changes
 * the model; its icon, its fill and the status text follow when updateStatus runs. paint draws the
 * stored text and does not read the model.
 */
#include "views/player/PianoKeyboard.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

PianoKeyboard::PianoKeyboard (PlayerModel& m) : model (m), heatSwitch (IconId::eyeFilled, 26, 11.0f)
{
    heatSwitch.setTooltip ("Visualiser: pitch heat map of the selected passage");
    heatSwitch.onClick = [this] { model.setHeatmapEnabled (! model.heatmapEnabled); };
    addAndMakeVisible (heatSwitch);
    updateStatus();
}

PianoKeyboard::~PianoKeyboard() = default;

void PianoKeyboard::updateStatus()
{
    heatSwitch.icon = model.heatmapEnabled ? (int) IconId::eyeFilled : (int) IconId::eye;
    if (model.heatmapEnabled)
        heatSwitch.customFill = Palette::active();
    else
        heatSwitch.customFill.reset();
    heatSwitch.repaint();

    statusText = {};
    // There is text only while the heat map is on without any heat. A loop start is then enough to
    // report an analysis; without one there is no passage to analyse.
    if (model.heatmapEnabled && (! model.transposedHeat.has_value() || model.transposedHeat->heat.empty()))
        statusText = model.loopA.has_value() ? juce::String (juce::CharPointer_UTF8 ("Analysing loop\xe2\x80\xa6"))
                                             : juce::String ("Select a passage");

    resized();
    repaint();
}

void PianoKeyboard::resized()
{
    const auto c = std::min (getWidth(), 150);
    const auto x0 = getWidth() - c;
    heatSwitch.setBounds (x0, (getHeight() - std::min (getHeight(), 26)) / 2, std::min (c, 26), std::min (getHeight(), 26));
}

void PianoKeyboard::paint (juce::Graphics& g)
{
    if (statusText.isEmpty())
        return;

    const auto c = std::min (getWidth(), 150);
    // The text begins 8 px after the switch: in a strip 400 px wide at 250 + 26 + 8 = 284, which
    // leaves it 116 px.
    const auto x = getWidth() - c + std::min (c, 26) + 8;
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (9.0f, FontStyle::regular));
    g.drawText (statusText, x, 0, std::max (0, getWidth() - x), getHeight(), juce::Justification::centredLeft, true);
}

} // namespace quenwick
