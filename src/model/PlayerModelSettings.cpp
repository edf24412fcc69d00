/*
 * Changes the playback settings: speed, pitch, mono sum, channel blend, silence trimming and
 * equaliser. A setter first brings its value into range, then stores it and hands it to the
 * engine, so both hold the same value. Speed, pitch, mono and blend live in members and are saved
 * by saveTrackPlaybackSettings; trimming and the equaliser bands are written straight to the
 * current track and need one. The push methods only send what is already stored, without saving or
 * announcing it.
 */
#include "audio/AudioEngine.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <cmath>

#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
constexpr double minSpeed = 0.25, maxSpeed = 2.0;
constexpr int maxSemitones = 12, maxCents = 100;
// Blends closer to the centre than this become exactly 0, so the centre is easy to hit.
constexpr double panSnap = 0.08;

bool isFiniteBand (const EqBand& band)
{
    return std::isfinite (band.frequency) && std::isfinite (band.gain) && std::isfinite (band.q);
}
} // namespace

// Joins both parts into one value in cents: 3 semitones and -20 cents give 280.
void PlayerModel::pushPitchToEngine()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // In doubles: a stored document may hold any value; the engine clamps.
    engine.setPitchCents (semitones * 100.0 + cents);
}

void PlayerModel::pushTrackSettingsToEngine()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    engine.setSpeed (speed);
    pushPitchToEngine();
    engine.setMonoSum (monoSum);
    engine.setChannelBlend (channelBlend);
}

void PlayerModel::setSpeed (double factor)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (std::isnan (factor))
        return;

    // NaN is refused above because it passes through comparisons unnoticed. Infinities are caught
    // by the limits: 3.0 becomes 2.0 and 0.1 becomes 0.25.
    speed = factor < minSpeed ? minSpeed : std::min (factor, maxSpeed);
    engine.setSpeed (speed);
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

// From 1.07 one step up gives 1.10: 21.4 twentieths round to 21, plus 1 is 22. At the limits
// setSpeed holds the value.
void PlayerModel::stepSpeed (int steps)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // To the nearest 5 % first, then whole steps, counted in twentieths to stay exact.
    setSpeed ((std::round (speed * 20.0) + steps) / 20.0);
}

void PlayerModel::resetSpeed()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    setSpeed (1.0);
}

void PlayerModel::setSemitones (int value)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    semitones = juce::jlimit (-maxSemitones, maxSemitones, value);
    applyPitch();
}

void PlayerModel::setCents (int value)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    cents = juce::jlimit (-maxCents, maxCents, value);
    applyPitch();
}

void PlayerModel::resetPitch()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    semitones = 0;
    cents = 0;
    applyPitch();
}

// The common end of every pitch change. The members must be set first, as the engine, the
// transposed heat and the saved settings all follow from them.
void PlayerModel::applyPitch()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pushPitchToEngine();
    updateTransposedHeat();
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

void PlayerModel::setMonoSum (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    monoSum = on;
    engine.setMonoSum (on);
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

void PlayerModel::setChannelBlend (double blend)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (std::isnan (blend))
        return;

    auto b = juce::jlimit (-1.0, 1.0, blend);

    // 0.05 snaps to 0, while 0.08 itself stays.
    if (std::abs (b) < panSnap)
        b = 0.0;

    channelBlend = b;
    engine.setChannelBlend (b);
    saveTrackPlaybackSettings();
    sendChangeMessage();
}

void PlayerModel::setTrimStartSilence (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // This check also guards the use of currentTrackId below, which must hold an id.
    if (! currentTrack().has_value())
        return;

    store->updateTrack (*currentTrackId, [on] (Track& t) { t.trimStartSilence = on; });

    // Trimming can leave the playhead inside the silence now cut off, so it is moved to the new
    // start. The track is updated first because playableStart is asked afterwards; during playback
    // the playhead is left alone.
    if (on && ! playing && playableStart() > playhead)
        seek (playableStart());

    notifyTimelineChanged();
    sendChangeMessage();
}

void PlayerModel::setTrimEndSilence (bool on)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! currentTrack().has_value())
        return;

    store->updateTrack (*currentTrackId, [on] (Track& t) { t.trimEndSilence = on; });
    notifyTimelineChanged();
    sendChangeMessage();
}

std::vector<EqBand> PlayerModel::currentEqBands() const
{
    if (const auto track = currentTrack())
        return track->bands;

    return defaultEqBands();
}

void PlayerModel::setEqBand (const EqBand& band)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // One value that is not finite refuses the whole band, before it can reach the stored track or
    // the engine.
    if (! currentTrack().has_value() || ! isFiniteBand (band))
        return;

    auto bands = currentEqBands();

    // Bands are matched by id and replaced in place, so their order stays and an unknown id adds
    // no band.
    for (auto& existing : bands)
    {
        if (existing.id == band.id)
        {
            existing = clampBand (band);
            break;
        }
    }

    store->updateTrack (*currentTrackId, [bands] (Track& t) { t.bands = bands; });
    engine.setEqBands (bands);
    scheduleHeatAnalysis();
}

void PlayerModel::resetEq()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! currentTrack().has_value())
        return;

    store->updateTrack (*currentTrackId, [] (Track& t) { t.bands = defaultEqBands(); });
    engine.setEqBands (defaultEqBands());
    scheduleHeatAnalysis();
}

// Semitones and cents are cleared together so that applyPitch runs once. The equaliser and the
// trimming keep their settings.
void PlayerModel::resetPlaybackDefaults()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    setSpeed (1.0);
    semitones = 0;
    cents = 0;
    applyPitch();
    setMonoSum (false);
    setChannelBlend (0.0);

    // Only switches looping off, and only when there is a usable loop.
    if (loopEnabled && currentLoop().isUsable())
    {
        loopEnabled = false;
        applyLoop();
    }
}

} // namespace quenwick
