/*
 * Recomputes the keyboard heat map for the current loop without holding up the message thread. A
 * request waits out a short delay, runs as a pool job on copied inputs, then returns to the
 * message thread to be stored and transposed. Every request takes a new generation number, and the
 * later stages drop work whose number is out of date.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <cmath>

#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
constexpr int heatDelayMs = 250;
} // namespace

void PlayerModel::scheduleHeatAnalysis()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Raised even when nothing will be analysed, so clearing the loop or hiding the keyboard also
    // outdates a job under way.
    const auto generation = ++heatGeneration;
    const auto track = currentTrack();

    if (heatmapEnabled && keyboardVisible && track.has_value() && store->isMediaFilePresent (*track)
        && loopA.has_value() && loopB.has_value() && *loopB - *loopA > minimumLoopLength)
    {
        HeatJob job;
        job.model = this;
        job.state = jobState;
        job.generation = generation;
        job.mediaPath = store->mediaFileFor (*track).getFullPathName();
        job.trackId = track->id;
        job.bands = track->bands;
        job.loopStart = *loopA;
        job.loopEnd = *loopB;
        job.readers = heatReaders;
        heatReaders->keepOnly (job.mediaPath);

        heatAnalysisPending = true;
        runAfterDelay (heatDelayMs, [job]
        {
            if (auto* model = job.model.get())
                model->startHeatAnalysisJob (job);
        });
        return;
    }

    // The old map goes at once here, while a pending request leaves it in place until its result
    // arrives.
    heatAnalysisPending = false;
    heatMap.reset();
    transposedHeat.reset();
    heatReaders->keepOnly ({});
    sendChangeMessage();
}

void PlayerModel::startHeatAnalysisJob (const HeatJob& job)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (heatGeneration.load() != job.generation)
        return;

    pool.addJob ([job] { runHeatAnalysisJob (job); });
}

void PlayerModel::runHeatAnalysisJob (const HeatJob& job)
{
    // On a pool thread the model may already be gone, so the shared job state is asked instead.
    if (! job.state->alive.load() || job.state->heatGeneration.load() != job.generation)
        return;

    HeatResult result;
    result.model = job.model;
    result.generation = job.generation;
    result.trackId = job.trackId;
    result.map = job.readers->analyse (juce::File (job.mediaPath), job.loopStart, job.loopEnd, job.bands);

    juce::MessageManager::callAsync ([result = std::move (result)]
    {
        if (auto* model = result.model.get())
            model->applyHeatAnalysisResult (result);
    });
}

void PlayerModel::applyHeatAnalysisResult (const HeatResult& result)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (heatGeneration.load() != result.generation || currentTrackId != result.trackId)
        return;

    heatAnalysisPending = false;
    heatMap = result.map;
    updateTransposedHeat();

    if (transposedHeat.has_value())
        if (const auto centre = heatCentreNote (*transposedHeat))
            centreKeyboardOn (*centre);
}

// Starts from the untransposed map, so repeated calls don't add up their shifts.
void PlayerModel::updateTransposedHeat()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (heatMap.has_value())
        transposedHeat = transposeHeatMap (*heatMap, heatTransposeSemitones());
    else
        transposedHeat.reset();

    sendChangeMessage();
}

int PlayerModel::heatTransposeSemitones() const
{
    // 2 semitones and 60 cents make 260 cents, or 2.6, which rounds to 3.
    const auto totalCents = (double) semitones * 100.0 + (double) cents;
    return (int) std::round (totalCents / 100.0);
}

} // namespace quenwick
