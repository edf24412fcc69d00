#pragma once

#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"

namespace quenwick
{

// One key of the strip, in content pixels (the strip scrolls over them).
struct KeyStripKey
{
    int midiNote = 0;
    bool isBlack = false;
    juce::Rectangle<float> bounds;
    juce::String label;
};

// C1 (MIDI 24) to B7 (107): the 49 white keys, then the 35 black ones. Built once.
const std::vector<KeyStripKey>& keyStripKeys();

inline constexpr double keyStripContentWidth = 49.0 * 26.0;

// The x of a pitch in content pixels: the middle of a C's white key for C, proportional between.
double noteToKeyX (double pitch);

// The opacity of a heat fill: never fully transparent, so a weak note still shows.
juce::uint8 heatAlpha (double heat);

// A pitch sounded while a key or chip is held: it starts at the level setting, a drag of 220
// pixels up or down spans the whole level, and it stops on release or when its holder goes.
class HeldTone
{
public:
    explicit HeldTone (PlayerModel& model);
    ~HeldTone();

    void start (int midiNote);
    void dragBy (int pixelsDown);
    void stop();

    bool isSounding() const { return sounding; }
    int note() const { return midiNote; }

private:
    PlayerModel* model;
    int midiNote = 0;
    bool sounding = false;
    double startLevel = 0.6;

    JUCE_DECLARE_NON_COPYABLE (HeldTone)
};

// The piano keys of the reference keyboard: seven octaves scrolled by wheel or drag, glowing
// with the heat map of the analysed passage; a held key sounds its pitch, louder as the
// pointer goes up.
class KeyStrip : public juce::Component,
                 public PlayerModel::Listener
{
public:
    explicit KeyStrip (PlayerModel& model);
    ~KeyStrip() override;

    // Black keys first (they lie on top), then white; left and top edges inclusive.
    std::optional<KeyStripKey> keyAt (juce::Point<float> point) const;

    // Stops a sounding key, as its release would.
    void releaseHeldKey();
    bool isSounding() const { return held.isSounding(); }
    int getHeldNote() const { return held.note(); }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timelineChanged() override;

private:
    void paintKey (juce::Graphics&, const KeyStripKey& key, double scroll) const;

    // What the model gave the keys when they were last painted whole: a timeline change that
    // changes none of it (the waveform's view following the playhead) repaints nothing.
    struct Shown
    {
        double scroll = 0.0;
        bool heatOn = false;
        std::optional<PitchHeatMap> heat;
    };
    Shown shownNow() const;

    PlayerModel* model;
    std::optional<Shown> shown;
    HeldTone held;
    double dragAnchor = 0.0;
    bool dragScrolling = false;
    bool centredOnce = false;
    bool panning = false;
    float lastPanX = 0.0f;
    bool leftPress = false;

    JUCE_DECLARE_NON_COPYABLE (KeyStrip)
};

} // namespace quenwick
