/*
 * Drives the playback settings of a PlayerModel and checks each value where it has to arrive: in
 * the model's getters, in the engine and in the stored track. Most tests open a one-track library
 * through TrackModel, call a setter and read the track back from the store. Values outside the
 * range are limited, and a NaN leaves the value before it in place, so the order of rows in the
 * tables matters.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// The members are initialised in the order declared, and each needs the one before it: the library
// makes the track, then opens the model on it.
struct TrackModel
{
    // Looks the track up by id at each call, because the member track is a copy taken before the
    // model changed anything.
    const Track& stored() const { return storedTrack (*model, track.id); }

    TestLibrary lib { 1.0 };
    Track track = lib.addTrack ("Song", 4.0);
    PlayerModel* model = &lib.openOn (track);
};
} // namespace

TEST (PlaybackSettings, SpeedIsClampedStoredAndHandedToTheEngine)
{
    TrackModel t;
    auto& model = *t.model;

    // The last row expects 0.6 because the row before it set 0.6: NaN is ignored, not limited to
    // an end of 0.25 to 2.0.
    const std::vector<std::pair<double, double>> set { { 0.1, 0.25 }, { 3.0, 2.0 }, { 0.6, 0.6 }, { nan, 0.6 } };

    for (const auto& [value, expected] : set)
    {
        model.setSpeed (value);
        EXPECT_DOUBLE_EQ (model.getSpeed(), expected) << value;
        EXPECT_DOUBLE_EQ (engineSpeed (model), expected) << value;
        EXPECT_DOUBLE_EQ (t.stored().speed, expected) << value;
    }

    // A step lands on a multiple of 0.05: 0.73 up one gives 0.80, not 0.78. Steps that would pass
    // an end stop there, so 1.98 up one gives 2.0.
    const std::vector<std::tuple<double, int, double>> steps {
        { 0.73, 1, 0.80 }, { 0.25, -1, 0.25 }, { 1.0, -1, 0.95 }, { 1.98, 1, 2.0 }, { 0.5, 3, 0.65 },
    };

    for (const auto& [from, n, expected] : steps)
    {
        model.setSpeed (from);
        model.stepSpeed (n);
        EXPECT_NEAR (model.getSpeed(), expected, 1.0e-12) << from << " by " << n;
    }

    model.resetSpeed();
    EXPECT_DOUBLE_EQ (model.getSpeed(), 1.0);
}

TEST (PlaybackSettings, PitchIsClampedAndHandedToTheEngineInCents)
{
    TrackModel t;
    auto& model = *t.model;

    model.setSemitones (12);
    model.setCents (50);
    // 12 semitones are 1200 cents, plus 50. Further down, -300 cents is limited to -100, so the
    // engine gets 1200 - 100 = 1100.
    EXPECT_DOUBLE_EQ (enginePitchCents (model), 1250.0);

    model.setSemitones (13);
    EXPECT_EQ (model.getSemitones(), 12);
    model.setCents (-300);
    EXPECT_EQ (model.getCents(), -100);
    EXPECT_DOUBLE_EQ (enginePitchCents (model), 1100.0);
    EXPECT_EQ (t.stored().semitones, 12);
    EXPECT_EQ (t.stored().cents, -100);

    model.resetPitch();
    EXPECT_EQ (model.getSemitones(), 0);
    EXPECT_EQ (model.getCents(), 0);
    EXPECT_DOUBLE_EQ (enginePitchCents (model), 0.0);

    // A stored value beyond two octaves reaches the engine limited.
    TestLibrary lib;
    const auto song = lib.addTrack ("Song", 1.0);
    // Written into the document before the model exists, so the limit in setSemitones never sees
    // it. 40 semitones would be 4000 cents; the engine gets 2400.
    auto& opened = lib.openOn (song, [] (LibraryDocument& d) { d.tracks.edit (0).semitones = 40; d.tracks.edit (0).cents = 0; });
    EXPECT_DOUBLE_EQ (enginePitchCents (opened), 2400.0);
}

TEST (PlaybackSettings, PanSnapsToTheCentreAndMonoIsStored)
{
    TrackModel t;
    auto& model = *t.model;

    // The snap reaches 0.07 but no longer -0.08, which is kept as it is. NaN keeps the -1.0 of the
    // row before.
    const std::vector<std::pair<double, double>> cases {
        { 0.07, 0.0 }, { -0.08, -0.08 }, { 0.5, 0.5 }, { 1.5, 1.0 }, { -3.0, -1.0 }, { nan, -1.0 },
    };

    for (const auto& [value, expected] : cases)
    {
        model.setChannelBlend (value);
        EXPECT_DOUBLE_EQ (model.getChannelBlend(), expected) << value;
        EXPECT_DOUBLE_EQ (t.stored().channelBlend, expected) << value;
    }

    model.setMonoSum (true);
    EXPECT_TRUE (t.stored().monoSum);
}

TEST (PlaybackSettings, TrimmingTheLeadInMovesAPausedPlayheadToTheSound)
{
    TrackModel t;
    auto& model = *t.model;

    // 4096 peaks spread over the 4-second track, silent up to index 2048, so the sound begins near
    // 2048 / 4096 * 4 = 2 s. The seek to 0.5 s therefore lies in the silence that the trim cuts
    // off.
    WaveformPeaks peaks;
    peaks.mins.assign (4096, 0.0f);
    peaks.maxs.assign (4096, 0.0f);
    for (int i = 2048; i < 4096; ++i)
    {
        peaks.mins[(size_t) i] = -0.5f;
        peaks.maxs[(size_t) i] = 0.5f;
    }
    PlayerModelTestAccess::peaks (model) = peaks;
    ListenerLog log (model);

    model.seek (0.5);
    model.setTrimStartSilence (true);
    EXPECT_TRUE (t.stored().trimStartSilence);
    EXPECT_TRUE (model.trimsStartSilence());
    EXPECT_GT (model.playableStart(), 1.5);
    EXPECT_DOUBLE_EQ (model.getPlayhead(), model.playableStart());
    EXPECT_GE (log.timelineCalls, 1);

    model.setTrimEndSilence (true);
    EXPECT_TRUE (t.stored().trimEndSilence);
    EXPECT_DOUBLE_EQ (model.playableEnd(), detectSilenceTrim (peaks, model.duration()).endSeconds);

    // Without an overview the flags change nothing yet.
    PlayerModelTestAccess::peaks (model).reset();
    EXPECT_DOUBLE_EQ (model.playableStart(), 0.0);
    EXPECT_DOUBLE_EQ (model.playableEnd(), model.duration());
}

TEST (PlaybackSettings, EqBandsAreClampedAndStoredInTheTrack)
{
    TrackModel t;
    auto& model = *t.model;

    // Starts from one of the model's own bands so that its id is known; setEqBand finds the band
    // by id.
    auto band = model.currentEqBands()[2];
    band.gain = 30.0;
    band.frequency = 5.0;
    model.setEqBand (band);
    EXPECT_DOUBLE_EQ (t.stored().bands[2].gain, 18.0);
    EXPECT_DOUBLE_EQ (t.stored().bands[2].frequency, 20.0);
    EXPECT_EQ (model.currentEqBands(), t.stored().bands);

    band.gain = nan;
    model.setEqBand (band);
    EXPECT_DOUBLE_EQ (t.stored().bands[2].gain, 18.0) << "a band that is not a number is refused";

    // Id 99 matches no band, so its gain of -6 must not end up in any stored band, here checked on
    // the one edited above.
    auto unknown = band;
    unknown.id = 99;
    unknown.gain = -6.0;
    model.setEqBand (unknown);
    EXPECT_DOUBLE_EQ (t.stored().bands[2].gain, 18.0);

    model.resetEq();
    EXPECT_EQ (t.stored().bands, defaultEqBands());
}

TEST (PlaybackSettings, WithoutATrackOnlyTheMirrorsAndTheEngineChange)
{
    // Declared before the model, so the folder outlives the store that works in it.
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));

    model.setSpeed (1.5);
    model.setChannelBlend (0.4);
    EXPECT_DOUBLE_EQ (model.getSpeed(), 1.5);
    EXPECT_DOUBLE_EQ (engineSpeed (model), 1.5);

    model.setTrimStartSilence (true);
    model.resetEq();
    EXPECT_EQ (model.currentEqBands(), defaultEqBands());
    EXPECT_TRUE (storedDocument (model).tracks.empty());
}

TEST (PlaybackSettings, ResetToDefaultLeavesTheLoopEdgesAndTheEq)
{
    TrackModel t;
    auto& model = *t.model;
    auto band = model.currentEqBands()[0];
    band.gain = 6.0;
    model.setEqBand (band);
    model.setSpeed (0.5);
    model.setSemitones (3);
    model.setMonoSum (true);
    model.setChannelBlend (-0.5);
    // Gives the reset a loop to switch off; the edges 1.0 and 2.0 must still be there afterwards.
    placeLoop (model, 1.0, 2.0, true);
    model.applyLoop();

    model.resetPlaybackDefaults();
    EXPECT_DOUBLE_EQ (model.getSpeed(), 1.0);
    EXPECT_EQ (model.getSemitones(), 0);
    EXPECT_FALSE (model.isMonoSum());
    EXPECT_DOUBLE_EQ (model.getChannelBlend(), 0.0);
    EXPECT_FALSE (model.currentLoop().enabled);
    EXPECT_EQ (model.currentLoop().a, 1.0);
    EXPECT_EQ (model.currentLoop().b, 2.0);

    const auto& stored = t.stored();
    EXPECT_DOUBLE_EQ (stored.speed, 1.0);
    EXPECT_FALSE (stored.loopEnabled);
    EXPECT_DOUBLE_EQ (stored.bands[0].gain, 6.0);
    // Neither the setters above nor the reset may leave an undo step.
    EXPECT_TRUE (model.getUndoList().empty());
}

TEST (PlaybackSettings, PlayingUsesTheSettingsTheModelShows)
{
    // The notes viewer writes speed and mono into the model; whatever plays next must use them.
    TrackModel t;
    auto& model = *t.model;
    // Set behind the setters' back, so the engine hasn't heard of 0.6 yet; togglePlayback has to
    // hand it over.
    PlayerModelTestAccess::speed (model) = 0.6;
    PlayerModelTestAccess::monoSum (model) = true;

    model.togglePlayback();
    EXPECT_DOUBLE_EQ (engineSpeed (model), 0.6);
    model.pauseIfPlaying();
}

} // namespace quenwick::test
