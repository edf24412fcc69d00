#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The reference keyboard strip of the player column. For now its right column alone: the
// heat-map switch and the line that says what the heat map shows.
class PianoKeyboard : public juce::Component
{
public:
    explicit PianoKeyboard (PlayerModel& model);
    ~PianoKeyboard() override;

    void updateStatus();
    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::String& getStatusText() const { return statusText; }
    TransportCircle& getHeatSwitch() { return heatSwitch; }

private:
    PlayerModel& model;
    TransportCircle heatSwitch;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE (PianoKeyboard)
};

} // namespace quenwick
