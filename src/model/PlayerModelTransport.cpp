/*
 * Runs playback, the silence trim and the A/B loop of the player model. Commands go to the engine
 * first, and the model then takes position and playing state back from it. While a file is still
 * loading, playing instead records the wish to start once it is open. Loop edges are set on a
 * LoopEdges copy, stored with setLoopEdges and passed on by applyLoop, which updates the engine,
 * saves and notifies. A dragged selection stays a preview until commitSelection makes it the loop.
 */
#include "audio/AudioEngine.h"
#include "audio/SystemAudioRecorder.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <cmath>

#include "base/ThreadCheck.h"

namespace quenwick
{

LoopEdges PlayerModel::currentLoop() const
{
    return { loopA, loopB, loopEnabled };
}

void PlayerModel::setLoopEdges (const LoopEdges& loop)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    loopA = loop.a;
    loopB = loop.b;
    loopEnabled = loop.enabled;
}

void PlayerModel::togglePlayback()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (isFileLoaded())
    {
        if (engine.isPlaying())
        {
            engine.pause();
            // Asked of the engine rather than assumed: the return to the play start below happens
            // only when it has really stopped.
            playing = engine.isPlaying();

            if (! playing && playStart.has_value())
                seek (currentLoop().returnTarget (*playStart));
        }
        else if (! recorder.isRecording()) // nothing of the library may play into a recording
        {
            // The notes viewer switches speed and mono in the model alone; the engine follows here.
            pushTrackSettingsToEngine();

            // Read before play() so that the play start is the position playback began from, and
            // stored only if the engine did start.
            const auto before = playhead;
            engine.play();
            playing = engine.isPlaying();

            if (playing)
                playStart = before;
        }

        // This comes after the return to the play start, so the saved position is the one the
        // playhead went back to.
        if (! playing)
            saveLastPosition (playhead);

        sendChangeMessage();
        return;
    }

    if (isLoadingTrack())
    {
        // Play pressed while the file opens starts it once it is open; pressed again, it does not.
        playing = ! playing && ! recorder.isRecording();
        sendChangeMessage();
        return;
    }

    if (recorder.isRecording())
        return;

    // The current track is taken if the library still has it, else the first visible one. With
    // neither, the key press does nothing.
    std::optional<juce::Uuid> toLoad;

    if (currentTrackId.has_value() && store->findTrack (*currentTrackId) != nullptr)
        toLoad = currentTrackId;
    else if (const auto tracks = visibleTrackRefs(); ! tracks.empty())
        toLoad = tracks.front()->id;

    if (toLoad.has_value())
        selectTrack (*toLoad, true);
}

// Unlike togglePlayback, this leaves the playhead where the engine stopped instead of returning to
// the play start. During loading it also withdraws a pending start, because playing is cleared.
void PlayerModel::pause()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    engine.pause();
    playing = false;

    if (isFileLoaded())
        setPlayheadAndNotify (engine.getPosition());

    saveLastPosition (playhead);
    sendChangeMessage();
}

void PlayerModel::pauseIfPlaying()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (playing)
        pause();
}

// Limits a time to the track and tells the caller whether the engine can take it. With a duration
// of 180, -3 becomes 0 and 200 becomes 180. An empty result means there is nothing to do in the
// engine: the time was not a number, no file is open, or the file is still loading and only the
// playhead was moved.
std::optional<double> PlayerModel::placeInTrack (double seconds)
{
    // The limits below would let NaN through, since its comparisons are false and std::min would
    // return it.
    if (std::isnan (seconds))
        return std::nullopt;

    const auto target = seconds < 0.0 ? 0.0 : std::min (seconds, duration());
    if (isLoadingTrack())
    {
        // Where the file will start once it is open.
        setPlayheadAndNotify (target);
        return std::nullopt;
    }

    if (! isFileLoaded())
        return std::nullopt;

    return target;
}

void PlayerModel::seek (double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto target = placeInTrack (seconds);
    if (! target.has_value())
        return;

    engine.seek (*target);
    // The playhead takes the position the engine reports, which need not equal the target.
    setPlayheadAndNotify (engine.getPosition());
    playing = engine.isPlaying();
    keepPlayheadVisible();
}

void PlayerModel::seekBy (double deltaSeconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // No limits are needed here: at 2.0, a step of -5.0 asks for -3.0, which placeInTrack turns
    // into 0.
    seek (playhead + deltaSeconds);
}

void PlayerModel::stopAndRewind()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (playing)
        pause();

    if (isFileLoaded())
        seek (loopEnabled && loopA.has_value() ? *loopA : 0.0);
}

void PlayerModel::returnToPlayStart()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (playStart.has_value())
        seek (currentLoop().returnTarget (*playStart));
}

void PlayerModel::setPlayStart (double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (const auto target = placeInTrack (seconds))
        playStart = *target;
}

// Goes back to the first playable moment instead of resting at the end, and saves that start as
// the last position. The position is saved even when no file is loaded.
void PlayerModel::stopAtEnd()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    playing = false;
    const auto start = playableStart();
    saveLastPosition (start);

    if (isFileLoaded())
    {
        engine.seek (start);
        setPlayheadAndNotify (start);
        keepPlayheadVisible();
    }

    sendChangeMessage();
}

//==============================================================================
double PlayerModel::playableStart() const
{
    // Trimming needs both the peaks and the track's own flag; without either, the track starts at
    // 0.
    if (peaks.has_value() && trimsStartSilence())
        return silenceTrim().startSeconds;

    return 0.0;
}

double PlayerModel::playableEnd() const
{
    if (peaks.has_value() && trimsEndSilence())
        return silenceTrim().endSeconds;

    return duration();
}

// Finds both ends of the audible part whatever the track's flags say; playableStart and
// playableEnd apply the flags. The result is cached because each currentView() may ask for it
// twice. The cache key is the address and number of the peak points and the duration, so the
// points themselves are not compared.
AudibleRange PlayerModel::silenceTrim() const
{
    const auto length = duration();

    if (! peaks.has_value())
        return { 0.0, length };

    const auto* storage = peaks->mins.data();
    const auto count = peaks->mins.size();

    if (! trimCache.valid || trimCache.peaksStorage != storage || trimCache.pointCount != count
        || trimCache.duration != length)
    {
        trimCache.peaksStorage = storage;
        trimCache.pointCount = count;
        trimCache.duration = length;
        trimCache.range = detectSilenceTrim (*peaks, length);
        trimCache.valid = true;
    }

    return trimCache.range;
}

bool PlayerModel::trimsStartSilence() const
{
    const auto* track = currentTrackId.has_value() ? store->findTrack (*currentTrackId) : nullptr;
    return track != nullptr && track->trimStartSilence;
}

bool PlayerModel::trimsEndSilence() const
{
    const auto* track = currentTrackId.has_value() ? store->findTrack (*currentTrackId) : nullptr;
    return track != nullptr && track->trimEndSilence;
}

//==============================================================================
void PlayerModel::setLoopStart()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto loop = currentLoop();
    loop.setStart (playhead);
    // Stored before the next call, which reads the loop from the members and not from this copy.
    setLoopEdges (loop);
    markLoopStartAsPlayStart();
    applyLoop();
}

void PlayerModel::setLoopEnd()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto loop = currentLoop();
    loop.setEnd (playhead);
    setLoopEdges (loop);
    markLoopStartAsPlayStart();
    applyLoop();
}

void PlayerModel::toggleLoop()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto loop = currentLoop();

    // A refused toggle ends here, with nothing stored, saved or announced.
    if (! loop.toggle())
        return;

    setLoopEdges (loop);
    applyLoop();
}

// Changes the model's members only. The caller has to follow with applyLoop, as commitSelection
// does, for the engine and the saved settings to agree.
void PlayerModel::enableLoopIfValid()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto loop = currentLoop();
    loop.enableIfUsable();
    setLoopEdges (loop);
}

// An active loop makes its A the place that pausing and returnToPlayStart go back to. An inactive
// one leaves the play start alone.
void PlayerModel::markLoopStartAsPlayStart()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (currentLoop().isActive())
        setPlayStart (*loopA);
}

void PlayerModel::jumpToLoopStart()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (loopA.has_value())
        seek (*loopA);
}

void PlayerModel::playFromLoopStart()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! loopA.has_value())
        return;

    // The seek comes before the toggle because togglePlayback records the playhead as the play
    // start. If playback is already running, the seek alone is enough, and a toggle would pause
    // it.
    seek (*loopA);

    if (! playing)
        togglePlayback();
}

void PlayerModel::nudgeNearestLoopEdge (double deltaSeconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto loop = currentLoop();
    // Kept because setLoopEdges overwrites loopA, and the test below needs the old value. If A
    // moves from 10.0 to 10.1, a play start at exactly 10.0 follows it, while one at 12.0 stays.
    const auto oldA = loopA;
    const auto nudged = loop.nudgeNearest (playhead, deltaSeconds, duration());

    if (nudged == LoopEdges::Nudged::nothing)
        return;

    setLoopEdges (loop);

    // The play-start mark on the old A moves with it.
    if (nudged == LoopEdges::Nudged::start && playStart == oldA && loopEnabled)
        setPlayStart (*loopA);

    applyLoop();
}

// The shared last step of a loop change; the members must hold the new edges before it is called.
// Without a loaded file the engine is skipped, but the settings are still saved and listeners
// told.
void PlayerModel::applyLoop()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    scheduleHeatAnalysis();

    if (isFileLoaded())
    {
        engine.setLoop (loopA, loopB, loopEnabled);
        // Read back in case setting the loop moved the engine's position; commitSelection tests
        // this fresh value.
        playhead = engine.getPosition();
    }

    notifyPositionChanged (playhead);
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

void PlayerModel::clearLoop()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    selectionPreviewA.reset();
    selectionPreviewB.reset();
    selectionDragActive = false;
    activeLickId.reset();
    loopA.reset();
    loopB.reset();
    loopEnabled = false;
    // Called with the edges already empty, so the engine and the saved settings lose the loop too.
    applyLoop();
    notifyTimelineChanged();
}

void PlayerModel::setSelectionPreview (double a, double b)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // An endless edge would become the loop and reach library.json as nothing.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return;

    // Only the first step of a drag sends a change message; later steps redraw just the timeline.
    if (! selectionDragActive)
    {
        selectionDragActive = true;
        sendChangeMessage();
    }

    // A drag may run backwards: from 8 to 5 it is stored as 5 and 8.
    selectionPreviewA = std::min (a, b);
    selectionPreviewB = std::max (a, b);
    notifyTimelineChanged();
}

// Turns the preview, if there is one, into the loop. With activate set, the loop is switched on if
// usable and the playhead jumps to A. Otherwise loopEnabled and the active lick stay as they were,
// and the playhead moves only if the loop is active and the edit calls for it.
void PlayerModel::commitSelection (bool activate)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto oldA = loopA;
    // Worked out before the edges change. B itself counts as outside.
    const auto wasInside = loopA.has_value() && loopB.has_value() && *loopA <= playhead && playhead < *loopB;

    if (selectionPreviewA.has_value() && selectionPreviewB.has_value())
    {
        loopA = selectionPreviewA;
        loopB = selectionPreviewB;
    }

    selectionPreviewA.reset();
    selectionPreviewB.reset();
    selectionDragActive = false;

    if (activate)
    {
        activeLickId.reset();
        enableLoopIfValid();
        markLoopStartAsPlayStart();
        applyLoop();

        if (loopEnabled && loopA.has_value())
            seek (*loopA);
    }
    else
    {
        applyLoop();

        if (currentLoop().isActive())
        {
            // A new start takes the playhead and play start with it. With the same start, only a
            // playhead that the edit left outside is fetched back: in a loop from 10 to 20 with
            // the playhead at 18, moving B to 15 seeks to 10, while moving it to 25 changes
            // nothing.
            if (oldA != loopA)
            {
                setPlayStart (*loopA);
                seek (*loopA);
            }
            else if (wasInside && (playhead < *loopA || playhead >= *loopB))
            {
                seek (*loopA);
            }
        }
    }

    notifyTimelineChanged();
}

} // namespace quenwick
