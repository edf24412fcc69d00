#pragma once

#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
#include "views/player/WaveformGeometry.h"

namespace quenwick
{

// The drawn shape of the waveform over one view: a min/max band, or at close zoom the curve
// through the samples (with a dot per sample when they lie far apart).
struct WaveformEnvelope
{
    bool isLine = false;
    juce::Path fillPath;
    juce::Path linePath;
    std::optional<juce::Path> dotsPath;
};

// What the envelope is drawn from: the pyramid when it holds at least 2 samples, else the
// overview when it holds at least 4 points and the duration is known. Either may be missing.
struct WaveformSource
{
    const WaveformPyramid* pyramid = nullptr;
    const WaveformPeaks* peaks = nullptr;
};

// Nothing when there is no usable source or no width. Indices into the pyramid and the overview
// are clamped, so a view past the end of the file, or a file still loading, reads nothing beyond.
std::optional<WaveformEnvelope> makeWaveformEnvelope (const WaveformSource& source, const TimelineMapping& mapping,
                                                      float centreY, float scale);

// The closed band through the tops left to right and the bottoms back, a column per pixel.
juce::Path buildWaveformEnvelope (const std::vector<float>& mins, const std::vector<float>& maxs, float centreY, float scale);

} // namespace quenwick
