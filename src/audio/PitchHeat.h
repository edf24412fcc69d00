#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/EqBands.h"

namespace quenwick
{

// Strength per MIDI note of an analysed passage. Only notes above 0.1 are kept; the strongest
// note is 1.0 under a flat EQ and may exceed 1 where the EQ boosts it. Empty when nothing was
// found or the passage could not be analysed.
struct PitchHeatMap
{
    std::map<int, double> heat;
    double startSeconds = 0.0;
    double endSeconds = 0.0;

    bool operator== (const PitchHeatMap&) const = default;
};

// Scores notes 33..96 by their first five harmonics over at most about 400 windowed spectra of
// the passage, with the track's EQ applied to the spectrum. Blocking; any thread but the
// message and audio threads.
PitchHeatMap analyseLoopPitches (const juce::File& file, double startSeconds, double endSeconds,
                                 const std::vector<EqBand>& bands);

// The 35th percentile of the positive values (0 when there are none).
double percentile35OfPositive (std::vector<double> values);

// Weighted sum of harmonic peaks; a fundamental weaker than half the strongest overtone
// discounts the sum by the square of that ratio.
double harmonicScore (const std::vector<double>& peaks, const std::vector<double>& weights);

// At most three notes, hottest first; equal heats keep the lower note first.
std::vector<std::pair<int, double>> topHeatNotes (const PitchHeatMap& map);

PitchHeatMap transposeHeatMap (const PitchHeatMap& map, int semitones);

// Heat-cubed weighted mean note of the entries with at least 40 % of the hottest heat.
std::optional<double> heatCentreNote (const PitchHeatMap& map);

} // namespace quenwick
