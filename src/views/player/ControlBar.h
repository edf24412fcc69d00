#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The playback controls under the waveform. For now the transport alone: play or pause, and
// stop back to the loop start or the top.
class ControlBar : public juce::Component
{
public:
    ControlBar (PlayerModel& model, bool compact);
    ~ControlBar() override;

    // Copies the model's state into the controls; never changes the model.
    void refreshFromModel();

    // 0: one row (1044 px and wider), 1: two rows, 2: three rows (narrower than 540 px).
    static int layoutModeForWidth (int width);
    int heightForWidth (int width) const;

    void paint (juce::Graphics&) override {}
    void resized() override;

    TransportCircle& getPlayButton() { return playButton; }
    TransportCircle& getStopButton() { return stopButton; }

    const bool compact;

private:
    PlayerModel& model;
    TransportCircle playButton;
    TransportCircle stopButton;

    JUCE_DECLARE_NON_COPYABLE (ControlBar)
};

} // namespace quenwick
