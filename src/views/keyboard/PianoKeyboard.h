#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "views/keyboard/KeyStrip.h"

namespace quenwick
{

// "A4" for 69, "C♯3" for 49, "B♭1" for 34.
juce::String noteName (int midiNote);

// One of the strongest pitches of the passage; sounds it while held, louder as the pointer goes up.
class HeatNoteChip : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    HeatNoteChip (PlayerModel& model, int midiNote, double heat);
    ~HeatNoteChip() override;

    int idealWidth() const;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    void release();

    const int midiNote;
    const double heat;
    bool isHeld() const { return held.isSounding(); }

private:
    HeldTone held;

    JUCE_DECLARE_NON_COPYABLE (HeatNoteChip)
};

// The reference keyboard strip of the player column: the scrolling keys, and a column with the
// heat-map switch and the passage's strongest notes (or a line saying why there are none).
class PianoKeyboard : public juce::Component
{
public:
    explicit PianoKeyboard (PlayerModel& model);
    ~PianoKeyboard() override;

    void updateStatus();
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    const juce::String& getStatusText() const { return statusText; }
    TransportCircle& getHeatSwitch() { return heatSwitch; }
    KeyStrip& getKeyStrip() { return keyStrip; }
    const std::vector<std::unique_ptr<HeatNoteChip>>& getChips() const { return chips; }

private:
    PlayerModel& model;
    KeyStrip keyStrip;
    TransportCircle heatSwitch;
    std::vector<std::unique_ptr<HeatNoteChip>> chips;
    juce::String statusText;

    // What the keys, the switch and the chips last showed; an unchanged one repaints nothing.
    struct Shown
    {
        bool enabled = false, pending = false, dark = false;
        std::optional<PitchHeatMap> heat;
        bool operator== (const Shown&) const = default;
    };
    std::optional<Shown> shown;

    JUCE_DECLARE_NON_COPYABLE (PianoKeyboard)
};

} // namespace quenwick
