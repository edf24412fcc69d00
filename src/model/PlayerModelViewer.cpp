/*
 * Switches the player into and out of the notes viewer, which has its own speed and mono setting.
 * Opening pauses, saves and takes a snapshot of track, selection and view; closing keeps the
 * viewer's settings for next time and puts the snapshot back. Both ways end by pushing speed and
 * mono to the engine and sending a change message.
 */
#include "audio/AudioEngine.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"
#include "model/ModelLookup.h"

namespace quenwick
{

namespace
{
void pushSpeedAndMono (AudioEngine& engine, double speed, bool monoSum)
{
    engine.setSpeed (speed);
    engine.setMonoSum (monoSum);
    engine.updateChannelMatrix();
}
} // namespace

void PlayerModel::setNotesViewerOpen (bool open)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (notesViewerOpen == open)
        return;

    if (open)
    {
        // Pausing and saving come before the viewer's speed and mono replace the player's, so the
        // player's own state is what gets saved.
        pauseIfPlaying();
        saveTrackPlaybackSettings();

        viewerSnapshot = NotesViewerSnapshot { currentTrackId, selectedTracks, trackAnchor, activeLickId,
                                               selectedLicks, storedViewStart, viewLength };
        notesViewerOpen = true;

        speed = viewerSpeed;
        monoSum = viewerMonoSum;
        pushSpeedAndMono (engine, speed, monoSum);

        sendChangeMessage();
        return;
    }

    if (playing)
    {
        // The engine is paused directly because pause() would also save the position and send a
        // change message in the middle of closing.
        engine.pause();
        playing = false;
    }

    // Kept before the code below can replace both values.
    viewerSpeed = speed;
    viewerMonoSum = monoSum;

    notesViewerOpen = false;
    // Without a snapshot the default one names no track, which leads to the unloading branch.
    const auto snapshot = viewerSnapshot.value_or (NotesViewerSnapshot {});
    viewerSnapshot.reset();

    restoringViewerSnapshot = true;

    if (snapshot.currentTrackId.has_value() && store->findTrack (*snapshot.currentTrackId) != nullptr)
    {
        // The track is selected first, so that the selection and view restored below have the last
        // word.
        selectTrack (*snapshot.currentTrackId, false);

        // Records deleted while the viewer was open are left out of what comes back.
        const auto track = currentTrack();
        // False for every id when there is no current track, so no lick is restored then.
        const auto lickExists = [&] (const juce::Uuid& id)
        {
            return track.has_value() && lookup::findLick (*track, id) != nullptr;
        };

        selectedTracks.clear();
        for (const auto& id : snapshot.selectedTracks)
            if (store->findTrack (id) != nullptr)
                selectedTracks.insert (id);

        trackAnchor = snapshot.trackAnchor;

        activeLickId.reset();
        if (snapshot.activeLickId.has_value() && lickExists (*snapshot.activeLickId))
            activeLickId = snapshot.activeLickId;

        selectedLicks.clear();
        for (const auto& id : snapshot.selectedLicks)
            if (lickExists (id))
                selectedLicks.insert (id);

        storedViewStart = snapshot.viewStart;
        viewLength = snapshot.viewLength;
        notifyTimelineChanged();
    }
    else
    {
        unloadCurrentTrack(); // engine paused, no track, loop, waveform or heat map
        selectedTracks.clear();
        activeLickId.reset();
        selectedLicks.clear();
        lickAnchor.reset();
        speed = 1.0;
        monoSum = false;
    }

    // The player's own settings reach the engine also when the track could not be loaded.
    pushSpeedAndMono (engine, speed, monoSum);

    restoringViewerSnapshot = false;
    sendChangeMessage();
}

void PlayerModel::setArrangeMode (ArrangeMode mode)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (arrangeMode == mode)
        return;

    arrangeMode = mode;
    sendChangeMessage();
}

} // namespace quenwick
