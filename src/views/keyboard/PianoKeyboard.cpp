/*
 * Puts the key strip, the heat map switch and a row of note chips together and decides when they
 * change. updateStatus() compares the model's heat state and the theme with what it last applied,
 * then sets the switch, rebuilds the chips if the top notes differ, picks a status line for when
 * there are none, and lays out and repaints. A click on the switch only changes the model; its
 * look follows at the next updateStatus(). Each chip owns a HeldTone, so its tone ends on release,
 * when the keyboard is hidden or when the chip is destroyed.
 */
#include "views/keyboard/PianoKeyboard.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/PitchHeat.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

juce::String noteName (int midiNote)
{
    static const std::array<const char*, 12> names { "C", "C\xe2\x99\xaf", "D", "E\xe2\x99\xad", "E", "F", "F\xe2\x99\xaf",
                                                     "G", "A\xe2\x99\xad", "A", "B\xe2\x99\xad", "B" };
    // The second remainder keeps the index within 0 to 11 for a negative note too: -1 gives 11.
    // Note 61 gives index 1 and octave 61 / 12 - 1 = 4.
    const auto pitchClass = ((midiNote % 12) + 12) % 12;
    return juce::String (juce::CharPointer_UTF8 (names[(size_t) pitchClass])) + juce::String (midiNote / 12 - 1);
}

//==============================================================================
HeatNoteChip::HeatNoteChip (PlayerModel& m, int note, double strength) : midiNote (note), heat (strength), held (m)
{
    setTooltip ("Hold to hear this pitch");
}

HeatNoteChip::~HeatNoteChip() = default;

int HeatNoteChip::idealWidth() const
{
    // Measured in the font that paint() uses, with 5 pixels to spare on each side of the centred
    // name.
    return (int) std::ceil (getUiFont (10.0f, FontStyle::bold).getStringWidthFloat (noteName (midiNote))) + 10;
}

void HeatNoteChip::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto dark = isDarkMode();

    const auto pressed = held.isSounding();
    g.setColour (pressed ? Palette::strongFill() : Palette::heat().withAlpha (heatAlpha (heat)));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colour (dark ? 0x994a5867u : 0x99c2bfb2u));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);

    g.setColour (pressed ? juce::Colour (dark ? 0xff1e252cu : 0xfff4f2ebu) : Palette::ink());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (noteName (midiNote), getLocalBounds(), juce::Justification::centred, false);
}

void HeatNoteChip::mouseDown (const juce::MouseEvent& e)
{
    // A right press starts nothing, so the drag and release that follow it find no tone and do
    // nothing.
    if (e.mods.isRightButtonDown())
        return;

    held.start (midiNote);
    repaint();
}

void HeatNoteChip::mouseDrag (const juce::MouseEvent& e)
{
    held.dragBy (e.getDistanceFromDragStartY());
}

void HeatNoteChip::mouseUp (const juce::MouseEvent&)
{
    release();
}

void HeatNoteChip::release()
{
    if (! held.isSounding())
        return;

    held.stop();
    repaint();
}

//==============================================================================
PianoKeyboard::PianoKeyboard (PlayerModel& m) : model (m), keyStrip (m), heatSwitch (IconId::eyeFilled, 26, 11.0f)
{
    addAndMakeVisible (keyStrip);
    addAndMakeVisible (heatSwitch);
    heatSwitch.setTooltip ("Visualiser: pitch heat map of the selected passage");
    heatSwitch.onClick = [this] { model.setHeatmapEnabled (! model.isHeatmapEnabled()); };
    updateStatus();
}

PianoKeyboard::~PianoKeyboard() = default;

void PianoKeyboard::updateStatus()
{
    // The theme is part of the test because customFill stores a colour taken from the palette
    // here, unlike the colours looked up in paint().
    if (Shown now { model.isHeatmapEnabled(), model.isHeatAnalysisPending(), isDarkMode(), model.getTransposedHeat() }; shown != now)
        shown = std::move (now);
    else
        return;

    heatSwitch.icon = model.isHeatmapEnabled() ? (int) IconId::eyeFilled : (int) IconId::eye;
    if (model.isHeatmapEnabled())
        heatSwitch.customFill = Palette::active();
    else
        heatSwitch.customFill.reset();
    heatSwitch.repaint();

    std::vector<std::pair<int, double>> top;
    if (model.isHeatmapEnabled() && model.getTransposedHeat().has_value())
        top = topHeatNotes (*model.getTransposedHeat());

    // The same notes keep their chips, so a chip held through an unrelated change keeps sounding.
    const auto same = top.size() == chips.size()
                      && std::equal (top.begin(), top.end(), chips.begin(),
                                     [] (const auto& entry, const auto& chip)
                                     { return entry.first == chip->midiNote && entry.second == chip->heat; });
    if (! same)
    {
        // A change in heat alone also lands here, and clearing a held chip ends its tone through
        // HeldTone's destructor.
        chips.clear();
        for (const auto& [note, heat] : top)
        {
            chips.push_back (std::make_unique<HeatNoteChip> (model, note, heat));
            addAndMakeVisible (*chips.back());
        }
    }

    statusText = {};
    if (model.isHeatmapEnabled() && top.empty())
    {
        // A pending analysis is named even if there is a heat map without clear notes.
        if (model.isHeatAnalysisPending())
            statusText = juce::String (juce::CharPointer_UTF8 ("Analysing loop\xe2\x80\xa6"));
        else if (model.getTransposedHeat().has_value())
            statusText = "No clear notes found";
        else
            statusText = "Select a passage";
    }

    // Called by hand: JUCE lays out on a change of size, and new chips start without bounds.
    resized();
    keyStrip.repaint();
    repaint();
}

void PianoKeyboard::visibilityChanged()
{
    // Hidden while a key or chip is held: the release will not come here.
    if (isVisible())
        return;

    keyStrip.releaseHeldKey();
    for (auto& chip : chips)
        chip->release();
}

void PianoKeyboard::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = std::min (w, 150);
    const auto x0 = w - c;

    keyStrip.setBounds (0, 0, x0 - std::min (x0, 10), h);
    heatSwitch.setBounds (x0, 0, std::min (c, 26), std::min (h, 26));

    const auto top = std::min (h, 26);
    const auto y = top + std::min (h - top, 4);
    const auto chipHeight = std::min (h - y, 17);
    auto x = x0;
    auto space = c;
    for (auto& chip : chips)
    {
        // Chips take what is left of the column: with 150 pixels and chips of 40, three fit with
        // gaps of 5, the fourth gets 15 and further ones 0, which hides them.
        const auto width = std::max (0, std::min (space, chip->idealWidth()));
        chip->setBounds (x, y, width, chipHeight);
        space -= width;
        const auto gap = std::min (space, 5);
        space -= gap;
        x += width + gap;
    }
}

void PianoKeyboard::paint (juce::Graphics& g)
{
    if (statusText.isEmpty())
        return;

    const auto w = getWidth(), h = getHeight();
    const auto c = std::min (w, 150);
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f, FontStyle::regular));
    // The same row the chips use, 30 down and 17 high; the two don't collide, as statusText is set
    // only when there are no chips.
    g.drawText (statusText, w - c, std::min (h, 30), c, std::max (0, std::min (h - 30, 17)), juce::Justification::centredLeft, true);
}

} // namespace quenwick
