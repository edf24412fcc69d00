/*
 * Turns a track's samples, or a coarse overview of them, into shapes in canvas coordinates, and
 * the curve into a tinted bitmap. makeWaveformEnvelope picks one of three builders by the data at
 * hand and the zoom; the two that make a band collect a minimum and maximum per column and finish
 * in buildWaveformEnvelope. Only a curve gets a mask from renderEnvelopeMask, which
 * tintEnvelopeMask then colours. Nothing is kept between calls, so an envelope fits only the
 * mapping, centre and scale it was made with.
 */
#include "views/waveform/WaveformEnvelope.h"

#include <cmath>
#include <limits>

namespace quenwick
{
namespace
{

// A sample index as the pyramid takes it: inside [0, count], whatever the double was.
int sampleIndex (double position, size_t count)
{
    const auto limit = (double) std::min<size_t> (count, (size_t) std::numeric_limits<int>::max());
    // A NaN would pass through jlimit, since its comparisons are false for it, and casting it to
    // int is undefined.
    if (std::isnan (position))
        return 0;
    return (int) juce::jlimit (0.0, limit, position);
}

std::optional<WaveformEnvelope> bandFromPyramid (const WaveformPyramid& pyramid, int columns, double samplesPerPixel,
                                                 double startSample, float centreY, float scale)
{
    std::vector<float> mins ((size_t) columns), maxs ((size_t) columns);
    const auto count = pyramid.samples.size();

    for (int i = 0; i < columns; ++i)
    {
        // The start is rounded down and the end up, so no sample between two columns is missed: at
        // 2.5 samples per pixel from sample 0, column 0 asks for 0 to 3 and column 1 for 2 to 5.
        const auto from = sampleIndex (std::floor (i * samplesPerPixel + startSample), count);
        const auto to = sampleIndex (std::ceil ((i + 1) * samplesPerPixel + startSample), count);
        const auto [lo, hi] = pyramid.getMinMax (from, to, samplesPerPixel);
        mins[(size_t) i] = lo;
        maxs[(size_t) i] = hi;
    }

    return buildWaveformEnvelope (mins, maxs, centreY, scale);
}

std::optional<WaveformEnvelope> curveFromPyramid (const WaveformPyramid& pyramid, float width, double samplesPerPixel,
                                                  double startSample, float centreY, float scale)
{
    const auto count = (juce::int64) pyramid.samples.size();
    // One sample more is taken on each side, so the curve runs off the canvas edges rather than
    // starting inside: 100 pixels at 0.1 samples per pixel from sample 50.5 take samples 49 to 62.
    const auto first = (juce::int64) sampleIndex (std::floor (startSample) - 1.0, pyramid.samples.size());
    const auto last = std::min<juce::int64> (count - 1, sampleIndex (std::ceil ((double) width * samplesPerPixel + startSample) + 1.0,
                                                                    pyramid.samples.size()));

    if (first >= last)
        return std::nullopt;

    const auto pointAt = [&] (juce::int64 n)
    {
        return juce::Point<float> ((float) (((double) n - startSample) / samplesPerPixel),
                                   centreY - (float) pyramid.samples[(size_t) n] / 32767.0f * scale);
    };

    WaveformEnvelope envelope;
    envelope.isLine = true;

    auto previous = pointAt (first);
    envelope.linePath.startNewSubPath (previous);
    // Each sample is a control point and each piece ends halfway to the next sample, so
    // neighbouring pieces meet with the same slope. The piece after the loop runs straight to the
    // last sample.
    for (auto n = first + 1; n <= last; ++n)
    {
        const auto p = pointAt (n);
        envelope.linePath.quadraticTo (previous, (previous + p) * 0.5f);
        previous = p;
    }
    envelope.linePath.quadraticTo (previous, previous);

    const auto pixelsPerSample = 1.0 / samplesPerPixel;
    if (pixelsPerSample >= 3.0)
    {
        // The radius grows with the spacing, 1.86 at 3 pixels and 2.7 at 10, and stops at 3.5.
        const auto r = (float) std::min (1.5 + 0.12 * pixelsPerSample, 3.5);
        juce::Path dots;
        for (auto n = first; n <= last; ++n)
        {
            const auto p = pointAt (n);
            if (p.x >= -r && p.x <= width + r)
                dots.addEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
        }
        envelope.dotsPath = std::move (dots);
    }
    return envelope;
}

std::optional<WaveformEnvelope> bandFromOverview (const WaveformPeaks& peaks, const TimelineMapping& m, int columns,
                                                  float centreY, float scale)
{
    const auto n = (int) std::min (peaks.mins.size(), peaks.maxs.size());
    const auto indexAt = [&] (double t, int low, int high)
    {
        const auto position = t / m.duration * n;
        return std::isnan (position) ? low : (int) juce::jlimit ((double) low, (double) high, position);
    };

    std::vector<float> mins ((size_t) columns), maxs ((size_t) columns);
    for (int i = 0; i < columns; ++i)
    {
        const auto t0 = m.viewStart + m.span * i / m.width;
        const auto t1 = m.viewStart + m.span * (i + 1) / m.width;
        const auto j0 = indexAt (t0, 0, n - 1);
        // Each column reads at least one point, even when several share it: with 1024 points over
        // 8 seconds and 256 pixels per second, column 0 spans positions 0 to 0.5 and still reads
        // point 0. j0 stops at n - 1, so j1 cannot pass n.
        const auto j1 = std::max (j0 + 1, indexAt (t1, 0, n));

        // Starting from 0 keeps the centre line inside the column even where its points all lie on
        // one side.
        float lo = 0.0f, hi = 0.0f;
        for (int j = j0; j < j1; ++j)
        {
            lo = std::min (lo, peaks.mins[(size_t) j]);
            hi = std::max (hi, peaks.maxs[(size_t) j]);
        }
        mins[(size_t) i] = lo;
        maxs[(size_t) i] = hi;
    }

    return buildWaveformEnvelope (mins, maxs, centreY, scale);
}

} // namespace

WaveformEnvelope buildWaveformEnvelope (const std::vector<float>& mins, const std::vector<float>& maxs, float centreY, float scale)
{
    const auto columns = std::min (mins.size(), maxs.size());
    WaveformEnvelope envelope;
    envelope.tops.resize (columns);
    envelope.bottoms.resize (columns);

    for (size_t i = 0; i < columns; ++i)
    {
        envelope.tops[i] = centreY - maxs[i] * scale;
        // With centreY 50 and scale 40, a minimum of -0.5 and a maximum of 0.25 give 70 and 40;
        // silence gives 51 and 50, the extra pixel going downwards.
        envelope.bottoms[i] = std::max (envelope.tops[i] + 1.0f, centreY - mins[i] * scale);
    }
    return envelope;
}

EnvelopeMask renderEnvelopeMask (const WaveformEnvelope& envelope, int width, int height)
{
    EnvelopeMask mask;
    if (! envelope.isLine || width <= 0 || height <= 0)
        return mask;

    auto area = envelope.linePath.getBounds();
    if (envelope.dotsPath.has_value())
        area = area.getUnion (envelope.dotsPath->getBounds());
    // Only the rows the curve touches are allocated. The margin of 2 holds half the 1.4 stroke and
    // its soft edge, and gives a flat line, whose bounds have no height, some rows to be drawn in.
    const auto rows = area.expanded (2.0f).getSmallestIntegerContainer().getIntersection ({ 0, 0, width, height });
    if (rows.isEmpty())
        return mask;

    mask.top = rows.getY();
    mask.image = juce::Image (juce::Image::SingleChannel, width, rows.getHeight(), true);
    juce::Graphics g (mask.image);
    g.addTransform (juce::AffineTransform::translation (0.0f, (float) -mask.top));
    g.setColour (juce::Colours::white);
    g.strokePath (envelope.linePath, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (envelope.dotsPath.has_value())
        g.fillPath (*envelope.dotsPath);
    return mask;
}

juce::Image tintEnvelopeMask (const EnvelopeMask& mask, juce::Colour colour)
{
    if (! mask.image.isValid())
        return {};

    const auto width = mask.image.getWidth(), height = mask.image.getHeight();
    juce::Image tinted (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData from (mask.image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (tinted, juce::Image::BitmapData::writeOnly);

    const auto solid = colour.getPixelARGB();
    for (int y = 0; y < height; ++y)
    {
        const auto* in = from.getLinePointer (y);
        auto* out = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < width; ++x)
        {
            if (in[x] == 0)
                continue;
            auto pixel = solid;
            // The colour is premultiplied and multiplyAlpha scales all four channels, so the
            // result stays premultiplied, as ARGB images hold it. It works in place, hence the
            // copy.
            pixel.multiplyAlpha (in[x]);
            out[x] = pixel;
        }
    }
    return tinted;
}

std::optional<WaveformEnvelope> makeWaveformEnvelope (const WaveformSource& source, const TimelineMapping& m,
                                                      float centreY, float scale)
{
    const auto columns = (int) std::floor (m.width);
    if (columns <= 0)
        return std::nullopt;

    if (source.pyramid != nullptr && source.pyramid->samples.size() >= 2 && source.pyramid->sampleRate > 0.0)
    {
        const auto& pyramid = *source.pyramid;
        // Ten seconds at 44100 Hz over 1000 pixels are 441 samples per pixel and make a band; 0.01
        // seconds are 0.441 and make a curve.
        const auto samplesPerPixel = m.span * pyramid.sampleRate / m.width;
        const auto startSample = m.viewStart * pyramid.sampleRate;

        if (samplesPerPixel < 0.5)
            return curveFromPyramid (pyramid, m.width, samplesPerPixel, startSample, centreY, scale);

        return bandFromPyramid (pyramid, columns, samplesPerPixel, startSample, centreY, scale);
    }

    if (source.peaks != nullptr && std::min (source.peaks->mins.size(), source.peaks->maxs.size()) >= 4 && m.duration > 0.0)
        return bandFromOverview (*source.peaks, m, columns, centreY, scale);

    return std::nullopt;
}

} // namespace quenwick
