#pragma once

#include <functional>

#include "views/player/WaveformPanel.h"

namespace quenwick
{

// The card over the canvas while a system-audio recording runs: whether sound has arrived, the
// time recorded, and "Stop & Save" and "Cancel". Its timer runs only while it is shown.
class WaveformPanel::RecordingBanner : public juce::Component,
                                       private juce::Timer
{
public:
    explicit RecordingBanner (PlayerModel& model);
    ~RecordingBanner() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The first line: "Waiting for audio…", or "Recording system audio  m:ss".
    juce::String statusText() const;
    bool isTicking() const { return isTimerRunning(); }

    std::function<void()> tick;
    SmallButton& getStopButton() { return stopButton; }
    SmallButton& getCancelButton() { return cancelButton; }

    static constexpr int tickMs = 125;

private:
    void timerCallback() override;

    PlayerModel* model;
    SmallButton stopButton { "Stop & Save" };
    SmallButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE (RecordingBanner)
};

} // namespace quenwick
