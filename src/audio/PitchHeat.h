#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/EqBands.h"
#include "library/FileStamp.h"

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

// The same over a reader already open, which is left wherever the analysis last read.
PitchHeatMap analyseLoopPitches (juce::AudioFormatReader& reader, double startSeconds, double endSeconds,
                                 const std::vector<EqBand>& bands);

// Keeps the reader of the last analysed file open for the next analysis of the same unchanged
// file: opening a compressed file reads all of it once. An analysis takes the reader while it
// runs, so two at once never share one (the second opens its own). Any thread.
class PitchHeatReaders
{
public:
    PitchHeatMap analyse (const juce::File& file, double startSeconds, double endSeconds,
                          const std::vector<EqBand>& bands);

    // From now on keeps only a reader of the file at path (none for an empty path), and closes
    // one of another file; an analysis running meanwhile closes its reader when it ends.
    void keepOnly (const juce::String& path);

    // Whether a reader of the file at path is kept open now.
    bool isKeeping (const juce::String& path) const;

private:
    mutable std::mutex lock; // held only to swap the kept reader, never while reading
    std::optional<juce::String> onlyPath; // any file until keepOnly is called
    juce::String keptPath;
    FileStamp keptStamp;
    std::unique_ptr<juce::AudioFormatReader> kept;
};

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
