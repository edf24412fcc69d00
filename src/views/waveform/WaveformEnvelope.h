#pragma once

#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
#include "views/waveform/WaveformGeometry.h"

namespace quenwick
{

// The drawn shape of the waveform over one view: a min/max band of one column per pixel, or at
// close zoom the curve through the samples (with a dot per sample when they lie far apart).
struct WaveformEnvelope
{
    bool isLine = false;
    std::vector<float> tops, bottoms; // the band's top and bottom in each pixel column
    juce::Path linePath;
    std::optional<juce::Path> dotsPath;
};

// The sample curve as coverage over the rows [top, top + image height) of the canvas, to be drawn
// in any colour with one blit instead of stroking the curve again on every paint. The band needs
// none: its columns are filled straight from its tops and bottoms.
struct EnvelopeMask
{
    juce::Image image; // single channel; null when nothing is drawn
    int top = 0;
};

EnvelopeMask renderEnvelopeMask (const WaveformEnvelope& envelope, int width, int height);

// The mask in one colour, as a picture the renderer blits without building an edge table.
juce::Image tintEnvelopeMask (const EnvelopeMask& mask, juce::Colour colour);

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

// The band from each column's minimum and maximum; a column is at least a pixel high.
WaveformEnvelope buildWaveformEnvelope (const std::vector<float>& mins, const std::vector<float>& maxs, float centreY, float scale);

} // namespace quenwick
