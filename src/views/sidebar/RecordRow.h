#pragma once

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The sidebar's button that records what the computer plays into the library: idle a red dot
// and "Record system audio"; while recording the time, "Stop & Save" and a level bar.
class RecordRow : public FlatButtonBase,
                  private juce::Timer
{
public:
    explicit RecordRow (PlayerModel* model);
    ~RecordRow() override;

    void toggleRecording();
    // Keeps the timer running exactly while the recorder records, whoever started it.
    void refresh();

    juce::PopupMenu buildContextMenu() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isTicking() const { return isTimerRunning(); }

    static constexpr juce::uint32 recordingRed = 0xffc8402f;
    static constexpr int tickMs = 100;

private:
    void timerCallback() override;

    PlayerModel* model;
    bool recordingShown = false;
};

// "m:ss  —  Stop & Save" of a recording this many seconds long.
juce::String recordingLineText (double seconds);

} // namespace quenwick
