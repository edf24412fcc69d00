/*
 * Measures how strongly each note sounds in a stretch of audio and gives the result as heat per
 * MIDI note. The stretch is cut into windows, each window's spectrum is searched for five
 * harmonics of every note, and the scores are added up twice, plain and weighted by the equaliser.
 * A noise floor is then taken off, and what is left is scaled and thresholded into the map. Small
 * helpers rank, transpose and average such maps. PitchHeatReaders keeps one file open between
 * analyses, guarded by a mutex that is not held while a file is being analysed.
 */
#include "audio/PitchHeat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <juce_dsp/juce_dsp.h>

#include "audio/AudioFormats.h"

namespace quenwick
{
namespace
{

// From 55 Hz (note 33) to about 2093 Hz (note 96).
constexpr int lowestNote = 33, highestNote = 96;
// A note's slot is note - 24, so the range above uses slots 9 to 72 of 84 and the others stay 0. A
// wider range must still fit these slots.
constexpr int noteOffset = 24, accumulatorSize = 84;
constexpr double harmonicTolerance = 0.0293; // half a semitone is 0.0293 of the frequency
// One weight for each harmonic, the fundamental first. The loops below count to 5 to match.
const std::vector<double> harmonicWeights { 1.0, 0.55, 0.35, 0.22, 0.15 };

// The longest FFT that fits into the stretch: 3000 frames get 2048. The caller has turned away
// anything up to 1024 frames, so the fallback fits too.
int fftSizeFor (juce::int64 frames)
{
    for (int n : { 16384, 8192, 4096, 2048 })
        if (n <= frames)
            return n;

    return 1024;
}

// An inclusive range of FFT bins. The default is empty and stays so for harmonics at or above half
// the sample rate.
struct HarmonicBins
{
    int lo = 0, hi = -1; // empty when hi < lo
};

} // namespace

double percentile35OfPositive (std::vector<double> values)
{
    // Written as a negation so that NaN goes as well, which would break the sort's ordering.
    // Dropping zeros keeps the unused slots from pulling the floor down.
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return ! (v > 0.0); }), values.end());
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    // With 64 values this is index 2240 / 100 = 22, the 23rd smallest. The index stays below the
    // size, and a single value gives itself.
    return values[(values.size() * 35) / 100];
}

// The weighted sum of the harmonics, cut down when the fundamental is weaker than half the
// strongest overtone. This holds back a note an octave below the one that sounds, whose second
// harmonic lands on the real peak. Peaks of 0.1 and 0.4 sum to 0.1 + 0.22 = 0.32; d is 0.1 / 0.2 =
// 0.5, so 0.08 remains. Without overtones the sum is returned as it is, which also avoids dividing
// by 0.
double harmonicScore (const std::vector<double>& peaks, const std::vector<double>& weights)
{
    double sum = 0.0;
    const auto count = std::min (peaks.size(), weights.size());
    for (size_t i = 0; i < count; ++i)
        sum += peaks[i] * weights[i];

    double top = 0.0;
    for (size_t i = 1; i < peaks.size(); ++i)
        top = std::max (top, peaks[i]);

    if (! (top > 0.0) || peaks.empty())
        return sum;

    const double d = std::min (1.0, peaks[0] / (0.5 * top));
    return sum * d * d;
}

std::vector<std::pair<int, double>> topHeatNotes (const PitchHeatMap& map)
{
    std::vector<std::pair<int, double>> notes (map.heat.begin(), map.heat.end());
    // Stable, so notes of equal heat keep the order they have in the map.
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    if (notes.size() > 3)
        notes.resize (3);

    return notes;
}

PitchHeatMap transposeHeatMap (const PitchHeatMap& map, int semitones)
{
    if (semitones == 0)
        return map;

    // Only the note numbers move; heat and times stay. Nothing holds the shifted notes to the
    // range that was analysed.
    PitchHeatMap shifted;
    shifted.startSeconds = map.startSeconds;
    shifted.endSeconds = map.endSeconds;
    for (const auto& [note, heat] : map.heat)
        shifted.heat.emplace (note + semitones, heat);

    return shifted;
}

// A centre of gravity that may fall between notes. Notes below 40% of the hottest are left out and
// the rest count by the cube of their heat, so the strongest dominates. Heats of 1.0 at 60, 0.5 at
// 64 and 0.3 at 67 give (60 + 64 × 0.125) / 1.125, about 60.4. Nothing is returned when no heat is
// positive.
std::optional<double> heatCentreNote (const PitchHeatMap& map)
{
    double m = 0.0;
    for (const auto& entry : map.heat)
        m = std::max (m, entry.second);

    if (map.heat.empty() || ! (m > 0.0))
        return std::nullopt;

    double weighted = 0.0, total = 0.0;
    for (const auto& [note, heat] : map.heat)
    {
        if (heat >= 0.4 * m)
        {
            const double w = heat * heat * heat;
            weighted += note * w;
            total += w;
        }
    }

    if (! (total > 0.0))
        return std::nullopt;

    return weighted / total;
}

PitchHeatMap analyseLoopPitches (const juce::File& file, double startSeconds, double endSeconds,
                                 const std::vector<EqBand>& bands)
{
    if (auto reader = openAudioReader (file))
        return analyseLoopPitches (*reader, startSeconds, endSeconds, bands);

    // A file that can't be opened gives a map with its times set and no heat, the same as a
    // stretch too short to analyse.
    PitchHeatMap result;
    result.startSeconds = startSeconds;
    result.endSeconds = endSeconds;
    return result;
}

PitchHeatMap analyseLoopPitches (juce::AudioFormatReader& source, double startSeconds, double endSeconds,
                                 const std::vector<EqBand>& bands)
{
    PitchHeatMap result;
    result.startSeconds = startSeconds;
    result.endSeconds = endSeconds;

    if (! std::isfinite (startSeconds) || ! std::isfinite (endSeconds))
        return result;

    auto* reader = &source;
    if (! (reader->sampleRate > 0.0) || reader->numChannels < 1)
        return result;

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;

    // Clamped in double first: a cast of an out-of-range double is undefined.
    const auto toFrames = [] (double v) { return (juce::int64) std::clamp (v, -9.0e15, 9.0e15); };
    const auto first = std::max<juce::int64> (0, toFrames (rate * startSeconds));
    // A start past the file's end makes length - first negative, and the check below then returns
    // the empty map.
    const auto frames = std::min (length - first, toFrames ((endSeconds - startSeconds) * rate));
    if (frames <= 1024)
        return result;

    const int n = fftSizeFor (frames);
    const int half = n / 2;
    const double binWidth = rate / n;

    // JUCE takes the order of the FFT, not its size: 16384 is order 14.
    juce::dsp::FFT fft ((int) std::lround (std::log2 ((double) n)));

    std::vector<float> window ((size_t) n);
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));
            sum += window[(size_t) i];
        }
        // Makes the window's values add up to n, so that tapering doesn't lower the level of a
        // steady tone. A Hann window adds up to about n / 2, so the factor is close to 2.
        const auto scale = (float) (n / sum);
        for (auto& w : window)
            w *= scale;
    }

    // A linear gain for each bin, worked out once for all windows: -6 dB is about 0.5. Bins below
    // 20 Hz, and all bins when the bands are flat, keep 1.
    std::vector<float> eqWeight ((size_t) half, 1.0f);
    const bool eqActive = ! areBandsFlat (bands);
    if (eqActive)
    {
        for (int k = 0; k < half; ++k)
        {
            const double f = k * binWidth;
            if (f >= 20.0)
                eqWeight[(size_t) k] = (float) std::pow (10.0, eqResponseDb (bands, f, rate) / 20.0);
        }
    }

    // The bins every harmonic of every note searches do not change from window to window.
    std::array<std::array<HarmonicBins, 5>, accumulatorSize> searchBins {};
    for (int note = lowestNote; note <= highestNote; ++note)
    {
        const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (int h = 0; h < 5; ++h)
        {
            const double fh = (h + 1) * f0;
            if (fh >= rate / 2.0)
                continue;

            HarmonicBins bins;
            // Bin 0, the constant part, is kept out. At 44100 Hz with n = 16384 a bin is 2.69 Hz
            // wide, so the fundamental of note 69 is searched in bins 159 to 168. With a short FFT
            // the range of a low note shrinks to one bin, which neighbouring notes may share.
            bins.lo = std::max (1, (int) std::lround (fh * (1.0 - harmonicTolerance) / binWidth));
            bins.hi = std::min ((int) std::lround (fh * (1.0 + harmonicTolerance) / binWidth), half - 1);
            searchBins[(size_t) (note - noteOffset)][(size_t) h] = bins;
        }
    }

    std::array<double, accumulatorSize> rawSum {}, eqSum {};

    // Half a window at least, and more for long stretches, which keeps the count to about 400
    // windows: 10 million frames with n = 16384 give a hop of 24959, leaving gaps between windows.
    const juce::int64 hop = std::max<juce::int64> (half, (frames - n) / 400);
    juce::AudioBuffer<float> input (channels, n);
    // The transform works in place and needs room for n complex values, hence twice n floats.
    std::vector<float> mono ((size_t) n), fftData (2 * (size_t) n), magnitude ((size_t) half);
    std::vector<double> peaks (5), weighted (5);

    const auto readMono = [&] (juce::int64 position, int count, int offset)
    {
        if (! reader->read (input.getArrayOfWritePointers(), channels, position, count))
            return false;

        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                sum += input.getReadPointer (ch)[i];
            mono[(size_t) (offset + i)] = sum / (float) channels;
        }
        return true;
    };

    // Overlapping windows keep what they share instead of decoding it twice.
    bool haveWindow = false;
    for (juce::int64 position = first; position + n <= first + frames; position += hop)
    {
        if (haveWindow && hop < n)
        {
            // The tail of the last window moves to the front and only hop new frames are read
            // behind it. Copying forwards is right here because the destination lies before the
            // source.
            const int keep = n - (int) hop;
            std::copy (mono.begin() + (ptrdiff_t) hop, mono.end(), mono.begin());
            // A failed read ends the loop, not the analysis: the windows summed so far still
            // count.
            if (! readMono (position + keep, (int) hop, keep))
                break;
        }
        else if (! readMono (position, n, 0))
        {
            break;
        }
        haveWindow = true;

        std::fill (fftData.begin(), fftData.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            fftData[(size_t) i] = mono[(size_t) i] * window[(size_t) i];

        fft.performRealOnlyForwardTransform (fftData.data(), true);

        for (int k = 0; k < half; ++k)
        {
            const float re = fftData[2 * (size_t) k], im = fftData[2 * (size_t) k + 1];
            magnitude[(size_t) k] = std::sqrt (re * re + im * im);
        }

        for (int note = lowestNote; note <= highestNote; ++note)
        {
            const auto& noteBins = searchBins[(size_t) (note - noteOffset)];
            for (size_t h = 0; h < 5; ++h)
            {
                // The vectors are reused from note to note, so a harmonic without bins must be set
                // to 0 or it would keep the previous note's value.
                peaks[h] = weighted[h] = 0.0;
                const auto& bins = noteBins[h];
                if (bins.hi < bins.lo)
                    continue;

                int peakBin = bins.lo;
                for (int k = bins.lo + 1; k <= bins.hi; ++k)
                    if (magnitude[(size_t) k] > magnitude[(size_t) peakBin])
                        peakBin = k;

                peaks[h] = magnitude[(size_t) peakBin];
                // The weight is taken at the bin where the plain spectrum peaks, so both scores
                // speak of the same peak.
                weighted[h] = (double) (eqWeight[(size_t) peakBin] * magnitude[(size_t) peakBin]);
            }

            rawSum[(size_t) (note - noteOffset)] += harmonicScore (peaks, harmonicWeights);
            eqSum[(size_t) (note - noteOffset)] += harmonicScore (weighted, harmonicWeights);
        }
    }

    // The 35th percentile of the scores stands for the level that is there whatever is played, and
    // is taken off every slot. The sums are not divided by the number of windows, since the
    // scaling below cancels it.
    const double rawFloor = percentile35OfPositive ({ rawSum.begin(), rawSum.end() });
    const double eqFloor = percentile35OfPositive ({ eqSum.begin(), eqSum.end() });

    std::array<double, accumulatorSize> cleanEq {};
    double maxEq = 0.0, maxRaw = 0.0;
    for (size_t i = 0; i < (size_t) accumulatorSize; ++i)
    {
        cleanEq[i] = std::max (eqSum[i] - eqFloor, 0.0);
        maxEq = std::max (maxEq, cleanEq[i]);
        maxRaw = std::max (maxRaw, std::max (rawSum[i] - rawFloor, 0.0));
    }

    // The geometric mean of the two maxima lets the equaliser's overall gain show in the heat.
    // With flat bands they are equal and the hottest note gets 1; with maxEq 4 and maxRaw 16 the
    // norm is 8 and it gets 0.5^1.6, about 0.33. A boost can take it above 1.
    const double norm = maxEq > 0.0 ? std::sqrt (maxEq) * std::sqrt (maxRaw) : maxRaw;
    if (! (norm > 0.0))
        return result;

    for (size_t i = 0; i < (size_t) accumulatorSize; ++i)
    {
        // The power widens the distance between strong and weak notes. With the cut at 0.1, a note
        // needs about 24% of norm to be kept.
        const double h = std::pow (cleanEq[i] / norm, 1.6);
        if (h > 0.1)
            result.heat[(int) i + noteOffset] = h;
    }

    return result;
}

PitchHeatMap PitchHeatReaders::analyse (const juce::File& file, double startSeconds, double endSeconds,
                                        const std::vector<EqBand>& bands)
{
    const auto path = file.getFullPathName();
    // Taken before the file is opened and stored with the reader, so that a different stamp next
    // time has the file opened again.
    const auto stamp = fileStampOf (file);
    std::unique_ptr<juce::AudioFormatReader> reader, stale;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // The reader is moved out, so no two threads ever share one: a second call for the same
        // file meanwhile finds nothing kept and opens its own.
        if (keptPath == path && keptStamp == stamp && stamp.size >= 0)
            reader = std::move (kept);
        else
            stale = std::move (kept);
    }

    // Closed after the lock is released, so that other threads don't wait for it, and before the
    // new file is opened.
    stale.reset();

    if (reader == nullptr)
        reader = openAudioReader (file);

    if (reader == nullptr)
    {
        PitchHeatMap result;
        result.startSeconds = startSeconds;
        result.endSeconds = endSeconds;
        return result;
    }

    auto result = analyseLoopPitches (*reader, startSeconds, endSeconds, bands);

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Another call may have put its reader back first, or keepOnly may have named another file
        // meanwhile. In both cases this reader is closed on return.
        if (kept == nullptr && (! onlyPath.has_value() || *onlyPath == path))
        {
            kept = std::move (reader);
            keptPath = path;
            keptStamp = stamp;
        }
    }

    return result;
}

void PitchHeatReaders::keepOnly (const juce::String& path)
{
    // Declared before the guard and so destroyed after it: the reader is closed once the mutex is
    // free. One that is out for an analysis is not reached here, but onlyPath decides whether it
    // may come back.
    std::unique_ptr<juce::AudioFormatReader> closed;
    const std::lock_guard<std::mutex> guard (lock);
    onlyPath = path;
    if (path.isEmpty() || keptPath != path)
        closed = std::move (kept);
}

bool PitchHeatReaders::isKeeping (const juce::String& path) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // The path alone is not enough, as it stays set after the reader has been moved out. During an
    // analysis with the kept reader the answer is therefore false.
    return kept != nullptr && keptPath == path;
}

} // namespace quenwick
