#pragma once

#include <array>
#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "views/controls/ControlBarLayout.h"
#include "views/controls/ZoomSlider.h"

namespace quenwick
{

// The playback controls under the waveform: zoom, volume, transport, skips, speed, pitch, loop,
// mono, pan and the panel switches. It keeps no state of its own: every control calls the
// model, and refreshFromModel copies the model back into the controls. The compact bar (the
// notes viewer's) has only volume, transport, skips, speed and Mono.
class ControlBar : public juce::Component
{
public:
    ControlBar (PlayerModel& model, bool compact);
    ~ControlBar() override;

    // Copies the model's state into the controls; never changes the model.
    void refreshFromModel();

    static ControlBarLayoutMode layoutModeForWidth (int width);
    int heightForWidth (int width) const;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // The right-click menu: "Reset to Default" of speed, pitch, mono, pan and the loop switch.
    juce::PopupMenu buildResetMenu();

    TransportCircle& getPlayButton() { return playButton; }
    TransportCircle& getStopButton() { return stopButton; }

private:
    PlayerModel& model;

public:
    const bool compact;

    // The controls, in the order they are added.
    ZoomSlider zoomSlider;
    Glyph volumeLowGlyph;
    Glyph volumeHighGlyph;
    LineSlider volumeSlider { 0.0, 1.0 };
    TransportCircle playButton;
    TransportCircle stopButton;
    TransportCircle backButton;
    TransportCircle forwardButton;
    InkLabel speedReadout;
    std::array<std::unique_ptr<SmallButton>, 5> presetButtons;
    Glyph slowGlyph;
    Glyph fastGlyph;
    LineSlider speedSlider { 25.0, 200.0 };
    ReadoutBubble semitoneBubble;
    ReadoutBubble centsBubble;
    TransportCircle pitchReset;
    TransportCircle fineReset;
    InkLabel flatLabel;
    InkLabel sharpLabel;
    InkLabel fineLabel;
    LineSlider semitoneSlider { -12.0, 12.0 };
    LineSlider centsSlider { -100.0, 100.0 };
    PillButton loopPill { "Loop" };
    PillButton monoPill { "Mono" };
    InkLabel panLeftLabel;
    InkLabel panRightLabel;
    LineSlider panSlider { -1.0, 1.0 };
    juce::Component panGroup;
    TransportLetterCircle eqToggle { "EQ" };
    TransportCircle keyboardToggle;
    TransportCircle notesToggle;
    TransportCircle videoToggle;

    static constexpr std::array<int, 5> presetPercents { 50, 65, 75, 85, 100 };

private:
    // Everything of the model the bar shows; a refresh that finds it unchanged repaints nothing.
    struct Shown
    {
        double volume = 0.0, speed = 0.0, semitones = 0.0, cents = 0.0, blend = 0.0, zoom = 0.0;
        bool playing = false, dark = false, loopOn = false, loopSet = false, monoSum = false;
        int channels = 0;
        bool eqShown = false, keyboardShown = false, notesShown = false;
        bool hasVideo = false, videoFailed = false, videoShown = false;
        bool operator== (const Shown&) const = default;
    };
    Shown shownNow() const;
    std::optional<Shown> shown;

    ControlBarMeasures measures() const;
    void hideForCompactBar();

    JUCE_DECLARE_NON_COPYABLE (ControlBar)
};

} // namespace quenwick
