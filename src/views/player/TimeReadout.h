#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"

namespace quenwick
{

// The header's playhead position over the track's length, e.g. "1:02.5 / 3:40". Opaque, and
// repainted by the playhead only when its text changes: ten times a second while playing.
class TimeReadout : public juce::Component,
                    public PlayerModel::Listener
{
public:
    explicit TimeReadout (PlayerModel& model);
    ~TimeReadout() override;

    void paint (juce::Graphics&) override;
    void positionChanged (double seconds) override;

private:
    PlayerModel* model;
    juce::String shownPosition;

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
