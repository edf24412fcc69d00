#include "model/PlayerModel.h"

#include <cmath>

namespace quenwick
{

namespace
{
// Where a pause or a return to the play-start mark lands: the mark, or loop start A when the
// loop is on and the mark lies outside it.
double returnTarget (double mark, const std::optional<double>& a, const std::optional<double>& b, bool loopOn)
{
    if (loopOn && a.has_value() && b.has_value() && *a < *b && (mark < *a || mark >= *b))
        return *a;

    return mark;
}
} // namespace

void PlayerModel::togglePlayback()
{
    if (isFileLoaded())
    {
        if (engine.isPlaying())
        {
            engine.pause();
            playing = engine.isPlaying();

            if (! playing && playStart.has_value())
                seek (returnTarget (*playStart, loopA, loopB, loopEnabled));
        }
        else if (! recorder.isRecording()) // nothing of the library may play into a recording
        {
            // The notes viewer switches speed and mono in the model alone; the engine follows here.
            engine.setSpeed (speed);
            engine.setPitchCents ((double) juce::jlimit ((juce::int64) -2400, (juce::int64) 2400,
                                                         (juce::int64) semitones * 100 + cents));
            engine.setMonoSum (monoSum);
            engine.setChannelBlend (channelBlend);

            const auto before = playhead;
            engine.play();
            playing = engine.isPlaying();

            if (playing)
                playStart = before;
        }

        if (! playing)
            saveLastPosition (playhead);

        sendChangeMessage();
        return;
    }

    if (recorder.isRecording())
        return;

    std::optional<juce::Uuid> toLoad;

    if (currentTrackId.has_value() && store->findTrack (*currentTrackId) != nullptr)
        toLoad = currentTrackId;
    else if (const auto tracks = visibleTracks(); ! tracks.empty())
        toLoad = tracks.front().id;

    if (toLoad.has_value())
        selectTrack (*toLoad, true);
}

void PlayerModel::pause()
{
    engine.pause();
    playing = false;

    if (isFileLoaded())
        setPlayheadAndNotify (engine.getPosition());

    saveLastPosition (playhead);
    sendChangeMessage();
}

void PlayerModel::pauseIfPlaying()
{
    if (playing)
        pause();
}

void PlayerModel::seek (double seconds)
{
    if (! isFileLoaded() || std::isnan (seconds))
        return;

    const auto target = seconds < 0.0 ? 0.0 : std::min (seconds, duration());
    engine.seek (target);
    setPlayheadAndNotify (engine.getPosition());
    playing = engine.isPlaying();
    keepPlayheadVisible();
}

void PlayerModel::seekBy (double deltaSeconds)
{
    seek (playhead + deltaSeconds);
}

void PlayerModel::stopAndRewind()
{
    if (playing)
        pause();

    if (isFileLoaded())
        seek (loopEnabled && loopA.has_value() ? *loopA : 0.0);
}

void PlayerModel::returnToPlayStart()
{
    if (playStart.has_value())
        seek (returnTarget (*playStart, loopA, loopB, loopEnabled));
}

void PlayerModel::setPlayStart (double seconds)
{
    if (! isFileLoaded() || std::isnan (seconds))
        return;

    playStart = seconds < 0.0 ? 0.0 : std::min (seconds, duration());
}

void PlayerModel::stopAtEnd()
{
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
    loopA = playhead;

    if (loopB.has_value() && *loopA >= *loopB)
    {
        loopB.reset();
        loopEnabled = false;
    }

    if (loopB.has_value() && *loopB - *loopA >= minimumLoopLength)
        loopEnabled = true;

    if (loopEnabled && loopA.has_value() && loopB.has_value())
        setPlayStart (*loopA);

    applyLoop();
}

void PlayerModel::setLoopEnd()
{
    loopB = playhead;

    if (loopA.has_value())
    {
        if (*loopA >= *loopB)
        {
            loopA.reset();
            loopEnabled = false;
        }
        else if (*loopB - *loopA >= minimumLoopLength)
        {
            loopEnabled = true;
        }
    }

    if (loopEnabled && loopA.has_value() && loopB.has_value())
        setPlayStart (*loopA);

    applyLoop();
}

void PlayerModel::toggleLoop()
{
    if (! (loopA.has_value() && loopB.has_value() && *loopB - *loopA >= minimumLoopLength))
        return;

    loopEnabled = ! loopEnabled;
    applyLoop();
}

void PlayerModel::enableLoopIfValid()
{
    if (loopA.has_value() && loopB.has_value() && *loopB - *loopA >= minimumLoopLength)
        loopEnabled = true;
}

void PlayerModel::markLoopStartAsPlayStart()
{
    if (loopEnabled && loopA.has_value() && loopB.has_value())
        setPlayStart (*loopA);
}

void PlayerModel::jumpToLoopStart()
{
    if (loopA.has_value())
        seek (*loopA);
}

void PlayerModel::playFromLoopStart()
{
    if (! loopA.has_value())
        return;

    seek (*loopA);

    if (! playing)
        togglePlayback();
}

void PlayerModel::nudgeNearestLoopEdge (double deltaSeconds)
{
    if (! loopA.has_value() || ! loopB.has_value() || ! std::isfinite (deltaSeconds))
        return;

    const auto a = *loopA;
    const auto b = *loopB;

    if (std::abs (playhead - b) >= std::abs (playhead - a))
    {
        // Never below 0, even for a loop that ends within 0.05 s of the start.
        const auto newA = std::max (0.0, std::min (a + deltaSeconds, b - minimumLoopLength));
        loopA = newA;

        if (playStart.has_value() && *playStart == a && loopEnabled)
            setPlayStart (newA);
    }
    else
    {
        const auto newB = b + deltaSeconds;
        loopB = a + minimumLoopLength > newB ? a + minimumLoopLength : std::min (newB, duration());
    }

    applyLoop();
}

void PlayerModel::applyLoop()
{
    scheduleHeatAnalysis();

    if (isFileLoaded())
    {
        engine.setLoop (loopA, loopB, loopEnabled);
        playhead = engine.getPosition();
    }

    notifyPositionChanged (playhead);
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

void PlayerModel::clearLoop()
{
    selectionPreviewA.reset();
    selectionPreviewB.reset();
    selectionDragActive = false;
    activeLickId.reset();
    loopA.reset();
    loopB.reset();
    loopEnabled = false;
    applyLoop();
    notifyTimelineChanged();
}

void PlayerModel::setSelectionPreview (double a, double b)
{
    // An endless edge would become the loop and reach library.json as nothing.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return;

    if (! selectionDragActive)
    {
        selectionDragActive = true;
        sendChangeMessage();
    }

    selectionPreviewA = std::min (a, b);
    selectionPreviewB = std::max (a, b);
    notifyTimelineChanged();
}

void PlayerModel::commitSelection (bool activate)
{
    const auto oldA = loopA;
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

        if (loopA.has_value() && loopB.has_value() && *loopB - *loopA >= minimumLoopLength)
            loopEnabled = true;

        if (loopEnabled && loopA.has_value() && loopB.has_value())
            setPlayStart (*loopA);

        applyLoop();

        if (loopEnabled && loopA.has_value())
            seek (*loopA);
    }
    else
    {
        applyLoop();

        if (loopEnabled && loopA.has_value() && loopB.has_value())
        {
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
