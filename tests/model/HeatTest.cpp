/*
 * Checks the pitch heat map: the strength of each note in the current loop, analysed on the
 * model's thread pool after a delay and shown on the keyboard. A request passes through a delayed
 * call, then a pool job, then a result applied to the model, and the tests stop it at each stage.
 * A result counts only while its track is current and the map may be shown. Transposing shifts a
 * finished map without a new analysis. PoolLatch holds the pool so that queued jobs can be
 * counted, or overtaken by a change, before they run.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/PoolLatch.h"
#include "model/TestLibrary.h"
#include "support/MessageLoop.h"

namespace quenwick::test
{

namespace
{
// A current track of a steady A4 (MIDI 69) with the keyboard shown and a loop over it.
struct HeatModel
{
    HeatModel() { placeLoop (*model, 0.5, 1.5); }

    // The members below initialise in this order and depend on it: the tracks must be in the
    // library before openOn() opens it on a4, and the constructor body places the loop last.
    TestLibrary lib { 1.0 };
    Track a4 = lib.addTrack ("A4", 2.0, toneOf (440.0, 0.6f));
    Track other = lib.addTrack ("Other", 2.0, toneOf (440.0, 0.6f));
    Track missing = lib.addTrack ("Missing", 2.0, toneOf (440.0), false);
    PlayerModel* model = &lib.openOn (a4, [] (LibraryDocument& d) { d.keyboardVisible = true; });

    // Any map satisfies this, including one from an earlier loop, so it cannot tell that a second
    // analysis has finished.
    bool waitForHeat() { return pumpMessagesUntil ([this] { return model->getHeatMap().has_value(); }, 10000); }

    // Until every call the model put off has run: an analysis scheduled before now has then
    // been started or dropped, however late its delay came on a busy machine.
    bool waitForDelayedCalls() { return pumpMessagesUntil ([this] { return ! model->hasDelayedCalls(); }, 10000); }

    bool waitForPool() { return PlayerModelTestAccess::waitForPool (*model); }

    // Until the work of opening the track (its peaks and its waveform) is done.
    bool waitUntilIdle()
    {
        // Both conditions are needed: the pool can be empty merely because a delayed call has yet
        // to queue its job.
        return pumpMessagesUntil ([this] { return ! model->hasDelayedCalls() && PlayerModelTestAccess::pool (*model).getNumJobs() == 0; }, 10000);
    }
};

// Returns -1 when the map has no note with a strength above zero. On a tie the note met first
// wins, since the comparison is strict.
int strongestNote (const PitchHeatMap& map)
{
    int best = -1;
    double strength = 0.0;

    for (const auto& [note, s] : map.heat)
        if (s > strength)
            std::tie (best, strength) = std::tie (note, s);

    return best;
}
} // namespace

TEST (PitchHeat, TheLoopIsAnalysedAfterTheDelayAndFollowsTheTransposition)
{
    HeatModel h;
    auto& model = *h.model;

    model.applyLoop();
    ASSERT_TRUE (h.waitForHeat());
    EXPECT_EQ (strongestNote (*model.getHeatMap()), 69);
    ASSERT_TRUE (model.getTransposedHeat().has_value());
    EXPECT_EQ (*model.getTransposedHeat(), *model.getHeatMap());

    // A copy, so that the comparison after the shifts is against the map as first analysed.
    const auto analysed = *model.getHeatMap();
    const auto generation = model.getHeatGeneration();

    // Semitones, cents and the expected note, starting from 69. Cents round to the nearest
    // semitone with halves going away from zero: 49 stays on 69, 50 gives 70 and -50 gives 68.
    const std::vector<std::tuple<int, int, int>> shifts { { 7, 0, 76 }, { 0, 49, 69 }, { 0, 50, 70 }, { 0, -50, 68 }, { -12, 0, 57 } };

    for (const auto& [semis, cents, expected] : shifts)
    {
        // Both values are set in every round, so no shift carries over from the row before.
        model.setSemitones (semis);
        model.setCents (cents);
        EXPECT_EQ (strongestNote (*model.getTransposedHeat()), expected) << semis << " semitones " << cents << " cents";
    }

    EXPECT_EQ (*model.getHeatMap(), analysed) << "transposing does not analyse again";
    EXPECT_EQ (model.getHeatGeneration(), generation);
}

TEST (PitchHeat, NothingIsAnalysedWhenTheMapCannotBeShown)
{
    struct Case
    {
        const char* name;
        std::function<void (HeatModel&)> arrange;
    };

    // Each row leaves one reason not to analyse. The 0.05 s loop starts at 0.0 so that its length
    // is exact, which shows that a loop must be longer than that. Unloading clears the loop, so
    // the "no track" row places it again.
    const std::vector<Case> cases {
        { "keyboard hidden", [] (HeatModel& h) { h.model->setKeyboardVisible (false); } },
        { "heat map off", [] (HeatModel& h) { h.model->setHeatmapEnabled (false); } },
        { "loop of exactly 0.05 s", [] (HeatModel& h) { placeLoop (*h.model, 0.0, 0.05); } },
        { "no loop end", [] (HeatModel& h) { placeLoop (*h.model, h.model->currentLoop().a, std::nullopt); } },
        { "no track", [] (HeatModel& h) { h.model->unloadCurrentTrack(); placeLoop (*h.model, 0.5, 1.5); } },
        { "media file missing",
          [] (HeatModel& h)
          {
              h.model->selectTrack (h.missing.id, false);
              // Opening the track queues work of its own, which must be finished before the test
              // expects an empty pool.
              ASSERT_TRUE (h.waitUntilIdle());
              placeLoop (*h.model, 0.5, 1.5);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeatModel h;
        auto& model = *h.model;
        ASSERT_TRUE (h.waitUntilIdle());
        // A planted map makes the clearing visible; without it the checks below would pass on a
        // model that never had one.
        PlayerModelTestAccess::heatMap (model) = PitchHeatMap { { { 60, 1.0 } }, 0.0, 1.0 };
        PlayerModelTestAccess::transposedHeat (model) = model.getHeatMap();
        c.arrange (h);

        model.scheduleHeatAnalysis();
        // No message is pumped after the call, so the old map must be gone by the time it returns
        // rather than when a job ends.
        EXPECT_FALSE (model.getHeatMap().has_value());
        EXPECT_FALSE (model.getTransposedHeat().has_value());
        ASSERT_TRUE (h.waitForDelayedCalls());
        // Nothing was even queued, as opposed to queued and then discarded.
        EXPECT_EQ (PlayerModelTestAccess::pool (model).getNumJobs(), 0);
        ASSERT_TRUE (h.waitForPool());
        EXPECT_FALSE (model.getHeatMap().has_value());
    }
}

TEST (PitchHeat, ARunOfChangesStartsOneAnalysis)
{
    HeatModel h;
    auto& model = *h.model;
    PoolLatch latch (PlayerModelTestAccess::pool (model));
    // Read after the latch is in place, so that whatever the latch itself put in the pool is not
    // taken for an analysis.
    const auto before = PlayerModelTestAccess::pool (model).getNumJobs();

    for (int i = 0; i < 10; ++i)
    {
        // The end runs from 1.0 to 1.0 + 9 * 0.05 = 1.45, the value that identifies the last loop
        // below.
        placeLoop (model, model.currentLoop().a, 1.0 + i * 0.05); // a loop edge being dragged
        model.applyLoop();
    }

    ASSERT_TRUE (h.waitForDelayedCalls());
    EXPECT_EQ (PlayerModelTestAccess::pool (model).getNumJobs(), before + 1);

    latch.release();
    ASSERT_TRUE (h.waitForHeat());
    EXPECT_DOUBLE_EQ (model.getHeatMap()->endSeconds, 1.45) << "the last loop was analysed";
}

TEST (PitchHeat, ShowingTheKeyboardStartsAnAnalysisAndHidingItClears)
{
    HeatModel h;
    auto& model = *h.model;
    model.setKeyboardVisible (false);
    model.applyLoop();
    ASSERT_TRUE (h.waitForDelayedCalls());
    ASSERT_TRUE (h.waitForPool());
    EXPECT_FALSE (model.getHeatMap().has_value());

    // No applyLoop() here: showing the keyboard must start the analysis by itself.
    model.setKeyboardVisible (true);
    ASSERT_TRUE (h.waitForHeat());

    model.setKeyboardVisible (false);
    EXPECT_FALSE (model.getHeatMap().has_value());
    EXPECT_FALSE (model.getTransposedHeat().has_value());

    // Turning the map off while an analysis waits keeps it off.
    PoolLatch latch (PlayerModelTestAccess::pool (model));
    const auto before = PlayerModelTestAccess::pool (model).getNumJobs();
    model.setKeyboardVisible (true);
    ASSERT_TRUE (h.waitForDelayedCalls());
    ASSERT_EQ (PlayerModelTestAccess::pool (model).getNumJobs(), before + 1) << "the analysis waits behind the latch";
    // The job is already queued at this point, so cancelling the delay would not be enough; its
    // outcome must not be shown either.
    model.setHeatmapEnabled (false);
    latch.release();
    ASSERT_TRUE (h.waitForPool());
    EXPECT_FALSE (model.getHeatMap().has_value());
}

TEST (PitchHeat, AResultForATrackNoLongerCurrentIsDropped)
{
    HeatModel h;
    auto& model = *h.model;
    PoolLatch latch (PlayerModelTestAccess::pool (model));

    const auto before = PlayerModelTestAccess::pool (model).getNumJobs();
    model.applyLoop();
    ASSERT_TRUE (h.waitForDelayedCalls());
    ASSERT_EQ (PlayerModelTestAccess::pool (model).getNumJobs(), before + 1) << "queued behind the latches";

    // Must come before the release, so that the job is still waiting when its track stops being
    // current.
    model.selectTrack (h.other.id, false); // no loop stored for it
    latch.release();
    ASSERT_TRUE (h.waitForPool());
    EXPECT_FALSE (model.getHeatMap().has_value());

    // Also when it arrives under the current generation.
    PlayerModel::HeatResult stale;
    stale.model = &model;
    // With the current generation the result does not look outdated, which leaves the track id as
    // the only ground for dropping it.
    stale.generation = model.getHeatGeneration();
    stale.trackId = h.a4.id;
    stale.map = PitchHeatMap { { { 69, 1.0 } }, 0.5, 1.5 };
    model.applyHeatAnalysisResult (stale);
    EXPECT_FALSE (model.getHeatMap().has_value());
}

// The reader of an analysis stays open for the next loop of the same track, and is closed once
// another track or no analysis is wanted.
TEST (PitchHeat, TheTracksReaderIsKeptUntilTheTrackChanges)
{
    HeatModel h;
    auto& model = *h.model;
    const auto path = model.mediaFileFor (h.a4).getFullPathName();

    model.applyLoop();
    ASSERT_TRUE (h.waitForHeat());
    EXPECT_TRUE (model.getHeatReaders().isKeeping (path));

    placeLoop (model, 0.25, model.currentLoop().b);
    model.applyLoop();
    // Waits on the pending flag because waitForHeat() could return on the first loop's map.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isHeatAnalysisPending(); }, 10000));
    EXPECT_EQ (strongestNote (*model.getHeatMap()), 69);
    EXPECT_TRUE (model.getHeatReaders().isKeeping (path));

    model.selectTrack (h.other.id, false); // no loop stored for it
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_FALSE (model.getHeatReaders().isKeeping (path));
}

TEST (PitchHeat, TheKeyStripCentresOnTheStrongNotes)
{
    HeatModel h;
    auto& model = *h.model;
    // The last value is the width of an octave, 12 semitones of 20 each; 400 is the visible width,
    // half of which appears as the 200 below.
    model.setKeyboardGeometry ({ 2560.0, 400.0, 0.0, 0.0, 12.0 * 20.0 });

    PlayerModel::HeatResult result;
    // Generation and track both match the model's, so the result is accepted without an analysis
    // having run.
    result.generation = model.getHeatGeneration();
    result.trackId = h.a4.id;
    result.map = PitchHeatMap { { { 48, 0.3 }, { 60, 1.0 }, { 72, 0.5 } }, 0.5, 1.5 };
    model.applyHeatAnalysisResult (result);

    // Notes are weighted by the cube of their strength, 0.5 giving 0.125, and the weak note 48 at
    // 0.3 is left out. That makes 69 / 1.125 = 61.33, so the scroll is about 1026.7.
    const auto centre = (60.0 * 1.0 + 72.0 * 0.125) / 1.125;
    EXPECT_NEAR (model.getKeyboardScroll(), centre * 20.0 - 200.0, 1.0e-9);

    // An empty analysis is kept but does not scroll.
    model.setKeyboardScroll (0.0);
    result.map = {};
    model.applyHeatAnalysisResult (result);
    // A map can therefore be present and hold no notes; has_value() alone does not mean there is
    // something to draw.
    EXPECT_TRUE (model.getHeatMap().has_value());
    EXPECT_DOUBLE_EQ (model.getKeyboardScroll(), 0.0);
}

TEST (PitchHeat, StatesWithoutATrackShowNoMap)
{
    HeatModel h;
    auto& model = *h.model;
    model.applyLoop();
    ASSERT_TRUE (h.waitForHeat());

    // Selecting a track whose file is missing must not leave the previous track's map.
    model.selectTrack (h.missing.id, false);
    // Checked without pumping messages: selecting the track clears the map itself, not some later
    // load result.
    EXPECT_FALSE (model.getHeatMap().has_value());
    EXPECT_FALSE (model.getTransposedHeat().has_value());

    model.selectTrack (h.a4.id, false);
    placeLoop (model, 0.5, 1.5);
    model.applyLoop();
    ASSERT_TRUE (h.waitForHeat());

    model.unloadCurrentTrack(); // as deleting the current track or starting a recording does
    EXPECT_FALSE (model.getHeatMap().has_value());
    EXPECT_FALSE (model.getTransposedHeat().has_value());
    EXPECT_FALSE (model.getCurrentTrackId().has_value());
    // Unloading also resets the playhead and the loop, so a loop has to be placed again before
    // anything can be analysed.
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 0.0);
    EXPECT_FALSE (model.currentLoop().a.has_value());
}

} // namespace quenwick::test
