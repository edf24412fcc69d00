/*
 * Passes clicks on the two transport buttons to the model and copies the playing state back into
 * the play button's icon. A click does not touch the icon itself: it follows at the next
 * refreshFromModel, which the constructor calls once for the first state.
 */
#include "views/player/ControlBar.h"

#include "ui/Icons.h"

namespace quenwick
{

ControlBar::ControlBar (PlayerModel& m, bool isCompact)
    : compact (isCompact), model (m), playButton (IconId::play, 38, 14.0f), stopButton (IconId::stop, 38, 12.0f)
{
    stopButton.setTooltip ("Pause and return to loop start / top");
    playButton.onClick = [this] { model.togglePlayback(); };
    stopButton.onClick = [this] { model.stopAndRewind(); };
    addAndMakeVisible (playButton);
    addAndMakeVisible (stopButton);
    refreshFromModel();
}

ControlBar::~ControlBar() = default;

int ControlBar::layoutModeForWidth (int width)
{
    if (width >= 1044)
        return 0;
    // Both limits belong to the wider mode: 1044 gives 0 and 1043 gives 1, 540 gives 1 and 539
    // gives 2.
    return width < 540 ? 2 : 1;
}

int ControlBar::heightForWidth (int width) const
{
    if (compact)
        return 46;

    switch (layoutModeForWidth (width))
    {
        case 0:  return 46;
        case 1:  return 99;
        default: return 145;
    }
}

void ControlBar::refreshFromModel()
{
    const auto icon = model.playing ? (int) IconId::pause : (int) IconId::play;
    // Compared first, so a refresh that changes nothing asks for no repaint.
    if (playButton.icon != icon)
    {
        playButton.icon = icon;
        playButton.repaint();
    }
}

void ControlBar::resized()
{
    // The transport in the middle of the first row.
    const auto row = getLocalBounds().removeFromTop (46);
    const auto centre = row.getCentre();
    // The centres lie 42 px apart, which leaves 4 px between the 38 px circles.
    playButton.setBounds (juce::Rectangle<int> (38, 38).withCentre (centre.translated (-21, 0)));
    stopButton.setBounds (juce::Rectangle<int> (38, 38).withCentre (centre.translated (21, 0)));
}

} // namespace quenwick
