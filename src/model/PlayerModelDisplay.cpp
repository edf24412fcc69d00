/*
 * Applies display, volume and tone settings on the message thread. A typical setter compares the
 * new value with the model's copy and returns if they match; otherwise it stores it, writes it to
 * the library document if the setting is kept there, and announces the change. Search texts, the
 * cheat sheet, the hovered band and the video failure stay in the model alone. Two flags record
 * what kind of change was announced, so that a listener can tell a sidebar search from other
 * changes.
 */
#include "audio/AudioEngine.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <cmath>

#include "base/DarkMode.h"
#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
// A flag kept both in the model and in the document; false when it already had that value.
bool storeFlag (LibraryStore& store, bool& member, bool on, bool LibraryDocument::*field)
{
    // A repeated value writes nothing, and the false result lets the caller skip its own follow-up
    // work and message.
    if (on == member)
        return false;

    member = on;
    store.updateDocument ([on, field] (LibraryDocument& d) { d.*field = on; });
    return true;
}
} // namespace

void PlayerModel::setVolume (double value)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // NaN fails both comparisons of the clamp below, so it would come through unchanged and reach
    // the engine and the document.
    if (std::isnan (value))
        return;

    // 1.7 becomes 1.0 and -0.2 becomes 0.0; infinities land on the ends too.
    volume = value < 0.0 ? 0.0 : std::min (value, 1.0);
    engine.setVolume (volume);
    store->updateDocument ([v = volume] (LibraryDocument& d) { d.volume = v; });
}

void PlayerModel::setDarkMode (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! storeFlag (*store, darkMode, on, &LibraryDocument::darkMode))
        return;

    // Set before the message goes out, so that a listener reading the flag in its callback finds
    // the new mode.
    setDarkModeFlag (on);
    sendChangeMessage();
}

void PlayerModel::setNotesPanelVisible (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (storeFlag (*store, notesPanelVisible, on, &LibraryDocument::notesPanelVisible))
        sendChangeMessage();
}

void PlayerModel::setEqPanelVisible (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (storeFlag (*store, eqPanelVisible, on, &LibraryDocument::eqPanelVisible))
        sendChangeMessage();
}

void PlayerModel::setKeyboardVisible (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! storeFlag (*store, keyboardVisible, on, &LibraryDocument::keyboardVisible))
        return;

    // The early return above keeps a repeated value from attaching or detaching twice in a row.
    if (on)
        tone.attach();
    else
        tone.detach();

    scheduleHeatAnalysis();
    sendChangeMessage();
}

void PlayerModel::setHeatmapEnabled (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! storeFlag (*store, heatmapEnabled, on, &LibraryDocument::heatmapEnabled))
        return;

    scheduleHeatAnalysis(); // when off, it clears the map and drops an analysis under way
    sendChangeMessage();
}

void PlayerModel::setVideoVisible (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (storeFlag (*store, videoVisible, on, &LibraryDocument::videoVisible))
        sendChangeMessage();
}

void PlayerModel::setVideoFrame (const VideoFrameRect& rect)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // NaN never equals itself, so it would pass the comparison below as a change on each call.
    if (! std::isfinite (rect.x) || ! std::isfinite (rect.y) || ! std::isfinite (rect.w))
        return;

    if (rect.x == videoFrame.x && rect.y == videoFrame.y && rect.w == videoFrame.w)
        return;

    videoFrame = rect;
    store->updateDocument ([rect] (LibraryDocument& d) { d.videoFrame = rect; });
}

void PlayerModel::setSidebarSearchText (const juce::String& text)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (text == sidebarSearchText)
        return;

    sidebarSearchText = text;
    sidebarSearchChanged = true;
    // Calls the base directly: the model's own sendChangeMessage would mark the change as more
    // than a search.
    juce::ChangeBroadcaster::sendChangeMessage();
}

void PlayerModel::sendChangeMessage()
{
    // Hides the base method, which isn't virtual, so a call made through a ChangeBroadcaster
    // reference would leave this flag unset.
    changedBeyondSidebarSearch = true;
    juce::ChangeBroadcaster::sendChangeMessage();
}

bool PlayerModel::takeWhetherOnlySidebarSearchChanged()
{
    // JUCE can merge several messages into one callback, so the flags add up until read. A search
    // followed by a panel toggle before the callback gives false. Reading clears both, so a second
    // call for the same message gives false as well.
    const bool only = sidebarSearchChanged && ! changedBeyondSidebarSearch;
    sidebarSearchChanged = changedBeyondSidebarSearch = false;
    return only;
}

void PlayerModel::setNotesSearchText (const juce::String& text)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (text == notesSearchText)
        return;

    notesSearchText = text;
    sendChangeMessage();
}

void PlayerModel::reportVideoFailure()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    videoFailed = true;
    sendChangeMessage();
}

void PlayerModel::setCheatSheetVisible (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (on == cheatSheetVisible)
        return;

    cheatSheetVisible = on;
    sendChangeMessage();
}

void PlayerModel::setHoveredEqBand (std::optional<int32_t> bandId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Two empty optionals compare equal, so leaving when no band was hovered sends nothing.
    if (bandId == hoveredEqBand)
        return;

    hoveredEqBand = bandId;
    sendChangeMessage();
}

bool PlayerModel::currentVideoPresent() const
{
    const auto track = currentTrack();
    return track.has_value() && store->isVideoFilePresent (*track);
}

void PlayerModel::startTone (int midiNote)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // During a recording the request is dropped, not kept for later.
    if (recorder.isRecording())
        return;

    tone.startTone (midiNote);
}

void PlayerModel::setToneLevel (double level)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (std::isnan (level))
        return;

    tone.setLevel (level);
}

void PlayerModel::stopTone()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    tone.stopTone();
}

double PlayerModel::toneLevel() const
{
    return tone.getLevel();
}

} // namespace quenwick
