/*
 * Makes a track current and brings in what it needs in stages. The stored settings are taken over
 * at once, the audio reader is opened in the background, and pool jobs then deliver the peaks and
 * the waveform pyramid. Results return to the message thread, where they are compared with the
 * current selection, so a late one for an earlier track changes nothing. The position of the old
 * track has to be saved before currentTrackId moves on, because saving writes to whichever track
 * that id names.
 */
#include "audio/AudioEngine.h"
#include "audio/SystemAudioRecorder.h"
#include "library/LibraryStore.h"
#include "library/WaveformPyramid.h"
#include "model/PlayerModel.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "audio/AudioFormats.h"
#include "base/ThreadCheck.h"

namespace quenwick
{

// Brings finished peaks from a pool thread to the message thread. JUCE counts references to a
// posted message and frees it after delivery, so the job that creates it with new does not delete
// it.
struct PeaksResultMessage : public juce::MessageManager::MessageBase
{
    // Turns null when the model is destroyed before delivery, and the callback then does nothing.
    juce::WeakReference<PlayerModel> model;
    // The value peaksGeneration had when the job was queued; a different value on arrival means a
    // newer job has taken over.
    int32_t generation = 0;
    juce::Uuid trackId;
    WaveformPeaks peaks;

    void messageCallback() override
    {
        if (auto* m = model.get())
            m->applyPeaksResult (*this);
    }
};

// The same handover for a built pyramid, with the file and stamp that the cache entry needs.
struct PyramidResultMessage : public juce::MessageManager::MessageBase
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    juce::Uuid trackId;
    juce::File media;
    // Taken before the build reads the file, so a change to the file during the build leaves this
    // stamp older than the file.
    FileStamp stampBeforeReading;
    std::shared_ptr<WaveformPyramid> pyramid;

    void messageCallback() override
    {
        if (auto* m = model.get())
            m->applyPyramidResult (*this);
    }
};

namespace
{

// Why a media file that is there cannot be opened, in the user's words; empty when it can be.
juce::String whyUnreadable (const juce::File& media)
{
    // Opened only to learn the error code. O_NONBLOCK keeps the call from waiting, for instance on
    // a pipe without a writer, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open (media.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd >= 0)
    {
        ::close (fd);
        return {};
    }

    // Copied before anything else runs, since later calls may overwrite errno.
    const auto error = errno;
    const auto name = media.getFileName();

    if (error == EACCES || error == EPERM)
        return "Quenwick isn't allowed to read " + name + ".";

    return "Couldn't read " + name + ". " + juce::String (std::strerror (error)) + ".";
}

} // namespace

//==============================================================================
void PlayerModel::saveLastPosition (std::optional<double> seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // While the notes viewer is open or its snapshot is being restored, the playhead does not
    // replace the position stored for the track.
    if (! currentTrackId.has_value() || notesViewerOpen || restoringViewerSnapshot)
        return;

    const auto position = seconds.value_or (playhead);

    // NaN differs from every number, so it would pass the comparison below and be stored.
    if (! std::isfinite (position))
        return;

    // While playing the position alone starts no save; it goes with the next one.
    if (const auto* track = store->findTrack (*currentTrackId); track != nullptr && track->lastPosition != position)
        store->updateTrackUnsaved (*currentTrackId, [position] (Track& t) { t.lastPosition = position; });

    // When stopped, the save goes out at once and takes along positions left unsaved during
    // playback.
    if (! playing)
    {
        lastPlayingSaveMs = 0.0; // the next playback's 30 s start when it does
        store->saveUnsavedChanges();
    }
}

// The counterpart of the assignments in selectTrack: a setting handled in only one of the two
// places would not survive a change of track.
void PlayerModel::saveTrackPlaybackSettings()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! currentTrackId.has_value() || notesViewerOpen || restoringViewerSnapshot)
        return;

    store->updateTrack (*currentTrackId, [this] (Track& t)
    {
        t.speed = speed;
        t.semitones = semitones;
        t.cents = cents;
        t.loopA = loopA;
        t.loopB = loopB;
        t.loopEnabled = loopEnabled;
        t.lastPosition = playhead;
        t.monoSum = monoSum;
        t.channelBlend = channelBlend;
    });
}

// Without a value for play, the new track goes on playing if the old one was. An unknown id leaves
// the selection as it is.
void PlayerModel::selectTrack (const juce::Uuid& trackId, std::optional<bool> play)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto* found = store->findTrack (trackId);

    if (found == nullptr)
        return;

    // A copy, because the saves below change the document that the pointer leads into.
    const Track track = *found;
    const auto shouldPlay = play.value_or (playing);
    const auto keptSpeed = speed;
    const auto keptMonoSum = monoSum;

    // Has to run while currentTrackId and playhead still belong to the old track.
    saveLastPosition();
    // During playback the call above only updates the position in memory, so it is written out
    // here.
    store->saveUnsavedChanges();

    currentTrackId = trackId;
    selectedTracks = { trackId };
    trackAnchor = trackId;
    activeLickId.reset();
    selectedLicks.clear();
    lickAnchor.reset();

    // The track the library opened with is selected again at every start: nothing to write.
    if (! notesViewerOpen && ! restoringViewerSnapshot && store->getDocument().selectedTrackID != trackId)
        store->updateDocument ([trackId] (LibraryDocument& d) { d.selectedTrackID = trackId; });

    speed = track.speed;
    semitones = track.semitones;
    cents = track.cents;
    loopA = track.loopA;
    loopB = track.loopB;
    loopEnabled = track.loopEnabled;
    monoSum = track.monoSum;
    channelBlend = track.channelBlend;

    // In the notes viewer, speed and mono carry over from track to track; the other settings come
    // from the new one.
    if (notesViewerOpen)
    {
        speed = keptSpeed;
        monoSum = keptMonoSum;
    }

    setPlayheadAndNotify (track.lastPosition);

    playStart.reset();
    videoFailed = false;
    peaks.reset();
    trimCache.valid = false;
    pyramid.reset();
    storedViewStart = 0.0;
    viewLength = 0.0;
    // A pyramid result still under way for the previous track no longer matches and is dropped on
    // arrival.
    ++loadGeneration;
    notifyTimelineChanged();

    // Meanwhile nothing of the previous track sounds, and play or pause sets what is wanted.
    engine.pause();
    engineTrackId.reset();
    // Until the file is open this holds only the wish to play. finishLoading reads it and then
    // replaces it with what the engine reports.
    playing = shouldPlay && ! recorder.isRecording();

    if (! store->isMediaFilePresent (track))
    {
        loadingTrackId.reset();
        // An opening begun for an earlier selection is of no use any more.
        engine.cancelOpening();
        finishLoading (false);
        return;
    }

    // A file may take a second to open: the window goes on meanwhile.
    loadingTrackId = trackId;
    engine.openInBackground (store->mediaFileFor (track), [this, trackId] (AudioEngine::Reader reader)
    {
        // After a quick change from one track to another, the first callback finds the second
        // track's id here and drops its reader.
        if (loadingTrackId != trackId || currentTrackId != trackId)
            return;

        loadingTrackId.reset();
        // Uses the playhead as it is now, not as it was when the opening began.
        finishLoading (engine.loadReader (std::move (reader), playhead));
    });
    sendChangeMessage();
}

// Ends a selection either way: on failure it stops and clears what was playing, on success it
// hands the settings to the engine and starts the waveform work.
void PlayerModel::finishLoading (bool loaded)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto* found = currentTrackId.has_value() ? store->findTrack (*currentTrackId) : nullptr;

    // The track may have been removed while its file was being opened.
    if (found == nullptr)
        loaded = false;

    if (! loaded)
    {
        if (found != nullptr)
        {
            // A file that is gone, or there but not to be read, is marked at once; the second says why.
            const bool present = store->isMediaFilePresent (*found);
            // Stays empty for a missing file, which is marked without a notice, and for one that
            // can be opened, which is not marked.
            const auto why = present ? whyUnreadable (store->mediaFileFor (*found)) : juce::String();

            if (! present || why.isNotEmpty())
                missingMedia.insert (found->id);

            if (why.isNotEmpty())
                showNotice (why);
        }

        // Whatever the engine still holds belongs to another track or to a file that is gone.
        engine.pause();
        engineTrackId.reset();
        playing = false;
        scheduleHeatAnalysis(); // clears the previous track's map; a missing file starts nothing
        sendChangeMessage();
        return;
    }

    const Track track = *found;
    const bool shouldPlay = playing;
    engineTrackId = track.id;

    // Settings, loop, EQ and volume go in before play, so the first sound already has them.
    pushTrackSettingsToEngine();
    engine.setLoop (loopA, loopB, loopEnabled);
    engine.setEqBands (track.bands);
    engine.setVolume (juce::jlimit (0.0, 1.0, volume));

    if (shouldPlay && ! recorder.isRecording())
        engine.play();

    // The engine may not have started, so its answer counts rather than the wish.
    playing = engine.isPlaying();

    if (playing)
        playStart = playhead;

    // A readable peaks file spares the job; otherwise the peaks arrive later through
    // applyPeaksResult.
    if (auto fromFile = readPeaksFile (store->peaksFileFor (track)))
        peaks = std::move (*fromFile);
    else
        startPeaksJob (track);

    if (track.trimStartSilence && ! shouldPlay)
    {
        const auto start = playableStart();

        // With a playable start of 1.8 s, a stored position of 0 moves to 1.8, while one of 12
        // stays.
        if (playhead < start)
        {
            engine.seek (start);
            setPlayheadAndNotify (start);
        }
    }

    startPyramidJob (track);
    scheduleHeatAnalysis();
    sendChangeMessage();
}

//==============================================================================
void PlayerModel::startPeaksJob (const Track& track)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto generation = ++peaksGeneration;
    const auto media = store->mediaFileFor (track).getFullPathName();
    const auto peaksFile = store->peaksFileFor (track).getFullPathName();

    // Runs on a pool thread, so it captures copies and never touches the model. The weak reference
    // is only passed on and is read on the message thread.
    pool.addJob ([model = juce::WeakReference<PlayerModel> (this), state = jobState, generation, media,
                  peaksFile, trackId = track.id]
    {
        if (! state->alive.load())
            return;

        auto result = loadOrComputePeaks (juce::File (media), juce::File (peaksFile), openAudioReader);

        if (! result.ok)
            return;

        auto* message = new PeaksResultMessage();
        message->model = model;
        message->generation = generation;
        message->trackId = trackId;
        message->peaks = std::move (result.peaks);
        message->post();
    });
}

void PlayerModel::applyPeaksResult (const PeaksResultMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // If job 5 was queued after job 4, the result of 4 is dropped even when both are for the same
    // track.
    if (peaksGeneration.load() != message.generation || currentTrackId != message.trackId)
        return;

    peaks = message.peaks;
    trimCache.valid = false;
    notifyTimelineChanged();
    sendChangeMessage();
}

void PlayerModel::startPyramidJob (const Track& track)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Raised even when the cache has the pyramid, so an older build cannot replace the cached one
    // afterwards.
    const auto generation = ++loadGeneration;
    pyramid.reset();
    const auto mediaFile = store->mediaFileFor (track);

    if (auto cached = pyramidCache.find (track.id, mediaFile))
    {
        pyramid = std::move (cached);
        notifyTimelineChanged();
        return;
    }

    const auto media = mediaFile.getFullPathName();

    pool.addJob ([model = juce::WeakReference<PlayerModel> (this), state = jobState, generation, media,
                  trackId = track.id]
    {
        if (! state->alive.load())
            return;

        const auto stampBeforeReading = fileStampOf (juce::File (media));
        // Returning true asks the build to stop, because the model is going away or a newer load
        // has begun.
        auto built = buildWaveformPyramid (juce::File (media), openAudioReader, [state, generation]
        {
            return ! state->alive.load() || state->loadGeneration.load() != generation;
        });

        if (built == nullptr)
            return;

        auto* message = new PyramidResultMessage();
        message->model = model;
        message->generation = generation;
        message->trackId = trackId;
        message->media = juce::File (media);
        message->stampBeforeReading = stampBeforeReading;
        message->pyramid = std::move (built);
        message->post();
    });
}

void PlayerModel::applyPyramidResult (const PyramidResultMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (loadGeneration.load() != message.generation || currentTrackId != message.trackId)
        return;

    pyramid = message.pyramid;

    // A track no longer in the library gets no cache entry.
    if (store->findTrack (message.trackId) != nullptr)
        pyramidCache.add (message.trackId, message.media, message.stampBeforeReading, pyramid);

    notifyTimelineChanged();
    sendChangeMessage();
}

// The engine's length counts once the file is loaded, the stored one until then. A stored length
// that is NaN, infinite or negative gives 0.
double PlayerModel::duration() const
{
    if (isFileLoaded())
        return engine.getDurationSeconds();

    if (const auto* track = currentTrackId.has_value() ? store->findTrack (*currentTrackId) : nullptr)
        return std::isfinite (track->duration) && track->duration > 0.0 ? track->duration : 0.0;

    return 0.0;
}

} // namespace quenwick
