#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The equaliser strip of the player column: the current track's bands, kept per track. For now
// its right column alone: the title, the reset button and what the bands are.
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (PlayerModel& model);
    ~EQPanel() override;

    void refresh();
    void paint (juce::Graphics&) override;
    void resized() override;

    // "No track", "Drag a handle" or "Per track · kept until reset".
    juce::String statusText() const;
    TransportCircle& getResetButton() { return resetButton; }

private:
    PlayerModel& model;
    TransportCircle resetButton;

    JUCE_DECLARE_NON_COPYABLE (EQPanel)
};

} // namespace quenwick
