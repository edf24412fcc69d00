#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"

namespace quenwick
{

// The header's playhead position over the track's length, e.g. "1:02.5 / 3:40". Opaque. The
// playhead repaints it only when the position's text changes, ten times a second while playing,
// and then only where that text lies, before and after.
class TimeReadout : public juce::Component,
                    public PlayerModel::Listener
{
public:
    explicit TimeReadout (PlayerModel& model);
    ~TimeReadout() override;

    void paint (juce::Graphics&) override;
    void positionChanged (double seconds) override;

    // Where the position's text is drawn, with a pixel to spare on either side.
    juce::Rectangle<int> positionTextArea (const juce::String& text) const;

private:
    // Repaints the position's text where it changed since the screen was last told.
    void followPosition();

    PlayerModel* model;
    // What the screen shows, or will once the repaint asked for is done.
    juce::int64 shownTenths = -1;
    juce::Rectangle<int> shownArea;

    JUCE_DECLARE_NON_COPYABLE (TimeReadout)
};

// The header's chip with the loop's times, filled while the loop is on; it shows the selection
// being dragged before it becomes the loop.
class LoopTimecodeChip : public juce::Component,
                         public PlayerModel::Listener
{
public:
    explicit LoopTimecodeChip (PlayerModel& model);
    ~LoopTimecodeChip() override;

    void paint (juce::Graphics&) override;
    void timelineChanged() override;

    // "m:ss.t → m:ss.t" of the edges as drawn, or empty while one is missing.
    juce::String timesText() const;

private:
    PlayerModel* model;

    JUCE_DECLARE_NON_COPYABLE (LoopTimecodeChip)
};

} // namespace quenwick
