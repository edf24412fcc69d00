#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// A passive icon; the mouse goes through it to whatever lies below.
class Glyph : public juce::Component
{
public:
    Glyph (int icon, float size, float strokeScale);
    ~Glyph() override;
    void paint (juce::Graphics&) override;

    int icon;
    float size;
    float strokeScale;
};

// A short value in a rounded box (the transposition, the fine tuning).
class ReadoutBubble : public juce::Component
{
public:
    ReadoutBubble();
    ~ReadoutBubble() override;

    void setText (const juce::String& newText);
    const juce::String& getText() const { return text; }

    void paint (juce::Graphics&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::function<void()> onDoubleClick;

private:
    juce::String text;
};

// How much of the track the waveform shows, from all of it (0) to 2 ms (1), on a logarithmic
// scale; it follows zoom changes made anywhere.
class ZoomSlider : public juce::Component,
                   public PlayerModel::Listener
{
public:
    explicit ZoomSlider (PlayerModel& model);
    ~ZoomSlider() override;

    void resized() override;
    void timelineChanged() override;

    LineSlider& getSlider() { return slider; }

private:
    PlayerModel* model;
    Glyph zoomOutGlyph;
    Glyph zoomInGlyph;
    LineSlider slider { 0.0, 1.0 };

    JUCE_DECLARE_NON_COPYABLE (ZoomSlider)
};

} // namespace quenwick
