#pragma once

#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/AudioAccess.h"

namespace quenwick
{

// Points in every computed overview and in every .peaks file the reader accepts.
inline constexpr int waveformPeaksPointCount = 4096;

// A track's coarse overview: per point the smallest and largest value of its mono mix, in -1..1.
// A point's minimum is never above 0 and its maximum never below 0; a point no frame reached is 0/0.
struct WaveformPeaks
{
    std::vector<float> mins;
    std::vector<float> maxs;

    bool operator== (const WaveformPeaks&) const = default;
};

struct PeaksResult
{
    WaveformPeaks peaks;
    bool fromCache = false; // read from the .peaks file rather than computed
    bool ok = false;        // false when there is no overview at all
};

struct AudibleRange
{
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

// Decodes the whole file into 4096 points (two empty arrays for a file without frames); nothing
// when no reader can be made for it. When a read fails part-way the points read so far are
// returned and *complete (when given) is set to false, otherwise to true: such an overview is
// good for display but must not be cached, or the next selection would never try again.
std::optional<WaveformPeaks> computePeaks (const juce::File& media, const AudioReaderOpener& open, bool* complete = nullptr);

// Writes the "KPSW" version-2 file with the crash-safe steps of SafeFile.
// Failures are silent; nothing is written when mins and maxs differ in size.
void writePeaksFile (const WaveformPeaks& peaks, const juce::File& target);

// Nothing unless the file is exactly a valid 4096-point version-2 file with values in -1..1.
std::optional<WaveformPeaks> readPeaksFile (const juce::File& file);

// The cached overview when the .peaks file is valid, else a computed one; only a complete
// computation is written to the .peaks file.
PeaksResult loadOrComputePeaks (const juce::File& media, const juce::File& peaksFile, const AudioReaderOpener& open);

// Where the sound starts and ends, ignoring a lone click before it; the whole track when unsure.
AudibleRange detectSilenceTrim (const WaveformPeaks& peaks, double durationSeconds);

} // namespace quenwick
