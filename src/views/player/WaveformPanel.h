#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "views/controls/ControlBar.h"
#include "views/eq/EQPanel.h"
#include "views/keyboard/PianoKeyboard.h"
#include "views/player/TimeReadout.h"
#include "views/video/VideoOverlay.h"
#include "views/waveform/WaveformCanvas.h"

namespace quenwick
{

// The player column: the header with the track's title, the time readouts, the theme switch and
// the cheat-sheet toggle; the waveform; the EQ and the keyboard when shown; the control bar.
// It shows the recording banner over the waveform while a recording runs, and the video.
class WaveformPanel : public juce::Component
{
public:
    class RecordingBanner;

    explicit WaveformPanel (PlayerModel& model);
    ~WaveformPanel() override;

    // Brings everything up to date with the model, the cheat sheet's call-out included.
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    SmallButton& getHelpButton() { return helpButton; }
    SmallButton& getThemeButton() { return themeButton; }
    const InkLabel& getTitle() const { return title; }
    const InkLabel& getSubtitle() const { return subtitle; }
    juce::CallOutBox* getCheatSheet() const { return cheatSheet.getComponent(); }
    TimeReadout& getTimeReadout() { return timeReadout; }
    LoopTimecodeChip& getLoopChip() { return loopChip; }
    WaveformCanvas& getCanvas() { return canvas; }
    ControlBar& getControlBar() { return controlBar; }
    EQPanel& getEqPanel() { return *eqPanel; }
    PianoKeyboard& getKeyboard() { return *keyboard; }
    RecordingBanner& getRecordingBanner() { return *recordingBanner; }
    VideoOverlay& getVideoOverlay() { return *videoOverlay; }

private:
    juce::String currentVideoPath() const;
    // Where each child lies, nothing for a hidden one.
    std::vector<juce::Rectangle<int>> childPlaces() const;

    struct ReadoutsShown
    {
        double duration = -1.0;
        std::optional<double> loopA, loopB;
        bool loopOn = false;
        std::optional<double> previewA, previewB;
        bool operator== (const ReadoutsShown&) const = default;
    };
    bool shouldShowVideo (const juce::String& path) const;

    PlayerModel& model;
    InkLabel title { "QuenWick", 13.0f, 2 };
    InkLabel subtitle { {}, 10.0f, 0 };
    TimeReadout timeReadout;
    LoopTimecodeChip loopChip;
    SmallButton themeButton { {} };
    SmallButton helpButton { "?" };
    WaveformCanvas canvas;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<PianoKeyboard> keyboard;
    ControlBar controlBar;
    juce::Component::SafePointer<juce::CallOutBox> cheatSheet;
    std::unique_ptr<RecordingBanner> recordingBanner;
    bool recordingShown = false;
    std::optional<bool> themeShown;
    ReadoutsShown readoutsShown;
    std::unique_ptr<VideoOverlay> videoOverlay;
};

} // namespace quenwick
