#include "model/PlayerModel.h"

#include <cmath>

#include "ui/DarkMode.h"

namespace quenwick
{

void PlayerModel::setVolume (double value)
{
    if (std::isnan (value))
        return;

    volume = value < 0.0 ? 0.0 : std::min (value, 1.0);
    engine.setVolume (volume);
    store->updateDocument ([v = volume] (LibraryDocument& d) { d.volume = v; });
}

void PlayerModel::setDarkMode (bool on)
{
    if (on == darkMode)
        return;

    darkMode = on;
    setDarkModeFlag (on);
    store->updateDocument ([on] (LibraryDocument& d) { d.darkMode = on; });
    sendChangeMessage();
}

void PlayerModel::setNotesPanelVisible (bool on)
{
    if (on == notesPanelVisible)
        return;

    notesPanelVisible = on;
    store->updateDocument ([on] (LibraryDocument& d) { d.notesPanelVisible = on; });
    sendChangeMessage();
}

void PlayerModel::setEqPanelVisible (bool on)
{
    if (on == eqPanelVisible)
        return;

    eqPanelVisible = on;
    store->updateDocument ([on] (LibraryDocument& d) { d.eqPanelVisible = on; });
    sendChangeMessage();
}

void PlayerModel::setKeyboardVisible (bool on)
{
    if (on == keyboardVisible)
        return;

    keyboardVisible = on;

    if (on)
        tone.attach();
    else
        tone.detach();

    store->updateDocument ([on] (LibraryDocument& d) { d.keyboardVisible = on; });
    scheduleHeatAnalysis();
    sendChangeMessage();
}

void PlayerModel::setHeatmapEnabled (bool on)
{
    if (on == heatmapEnabled)
        return;

    heatmapEnabled = on;
    store->updateDocument ([on] (LibraryDocument& d) { d.heatmapEnabled = on; });

    scheduleHeatAnalysis(); // when off, it clears the map and drops an analysis under way
    sendChangeMessage();
}

void PlayerModel::setVideoVisible (bool on)
{
    if (on == videoVisible)
        return;

    videoVisible = on;
    store->updateDocument ([on] (LibraryDocument& d) { d.videoVisible = on; });
    sendChangeMessage();
}

void PlayerModel::setVideoFrame (const VideoFrameRect& rect)
{
    if (! std::isfinite (rect.x) || ! std::isfinite (rect.y) || ! std::isfinite (rect.w))
        return;

    if (rect.x == videoFrame.x && rect.y == videoFrame.y && rect.w == videoFrame.w)
        return;

    videoFrame = rect;
    store->updateDocument ([rect] (LibraryDocument& d) { d.videoFrame = rect; });
}

void PlayerModel::setSidebarSearchText (const juce::String& text)
{
    if (text == sidebarSearchText)
        return;

    sidebarSearchText = text;
    sendChangeMessage();
}

void PlayerModel::setNotesSearchText (const juce::String& text)
{
    if (text == notesSearchText)
        return;

    notesSearchText = text;
    sendChangeMessage();
}

bool PlayerModel::currentVideoPresent() const
{
    const auto track = currentTrack();
    return track.has_value() && store->isVideoFilePresent (*track);
}

void PlayerModel::startTone (int midiNote)
{
    if (recorder.isRecording())
        return;

    tone.startTone (midiNote);
}

void PlayerModel::setToneLevel (double level)
{
    if (std::isnan (level))
        return;

    tone.setLevel (level);
}

} // namespace quenwick
