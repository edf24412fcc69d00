/*
 * Reduces an audio file to a fixed number of minimum and maximum pairs, keeps them in a small
 * binary file, and finds the audible part of the track from them. loadOrComputePeaks tries the
 * stored file first; if that is rejected, computePeaks decodes the audio block by block, and only
 * a complete read goes on to writePeaksFile. The writer and readPeaksFile must agree on byte
 * layout. detectSilenceTrim works from the pairs alone and needs no audio. Nothing is shared
 * between calls except the file on disk.
 */
#include "library/WaveformPeaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "library/SafeFile.h"

namespace quenwick
{

namespace
{
    // Bounds the decoding memory: 262144 frames of 4-byte floats are 1 MiB per channel, however
    // long the audio is.
    constexpr int readBlockFrames = 262144;
    constexpr juce::uint32 peaksMagic = 0x5753504B; // "KPSW" as little-endian bytes
    // readPeaksFile rejects any other number, so changing this makes stored files be computed
    // again.
    constexpr juce::uint32 peaksVersion = 2;
    constexpr size_t peaksHeaderBytes = 12;
    constexpr size_t peaksFileBytes = peaksHeaderBytes + 2 * sizeof (float) * (size_t) waveformPeaksPointCount;

    int pointOf (juce::int64 frame, double samplesPerPoint)
    {
        // Rounding can lift the quotient of the last frames to the point count, one past the end,
        // hence the limit. With fewer frames than points some points are skipped: at 0.5 samples
        // per point, frame 3 goes to point 6 and no frame reaches point 5.
        return std::min ((int) ((double) frame / samplesPerPoint), waveformPeaksPointCount - 1);
    }

    // The first frame after `frame` that belongs to a later point than `point`. Found from the
    // exact per-frame rule so that runs agree with it wherever rounding falls.
    juce::int64 endOfPoint (int point, juce::int64 frame, juce::int64 length, double samplesPerPoint)
    {
        if (point >= waveformPeaksPointCount - 1)
            return length;

        // The product is only an estimate, which the two loops below correct against pointOf. At
        // 2.5 samples per point, point 1 ends at ceil(5.0) = 5: frame 4 gives 1.6, frame 5 gives
        // 2. The result is at least frame + 1, without which the caller's loop could stand still.
        auto end = std::max (frame + 1, (juce::int64) std::ceil ((double) (point + 1) * samplesPerPoint));

        while (end > frame + 1 && pointOf (end - 1, samplesPerPoint) > point)
            --end;

        while (end < length && pointOf (end, samplesPerPoint) <= point)
            ++end;

        return end;
    }

    float clampUnit (float mono)
    {
        // The comparison is false for NaN, so NaN becomes 1.0 here; std::min (mono, 1.0f) would
        // let it through. Results thus stay in the range readPeaksFile accepts.
        const float v = mono < 1.0f ? mono : 1.0f;
        return std::max (v, -1.0f);
    }

    // Folds frames [from, to) of the block into one point's minimum and maximum.
    void foldRun (const float* const* channels, int numChannels, int from, int to, float& lo, float& hi)
    {
        // lo and hi are extended, not reset, so a point whose frames straddle two blocks gathers
        // both parts.
        if (numChannels == 1)
        {
            const float* a = channels[0];
            for (int i = from; i < to; ++i)
            {
                const float v = clampUnit (a[i]);
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
        }
        else if (numChannels == 2)
        {
            const float* a = channels[0];
            const float* b = channels[1];
            for (int i = from; i < to; ++i)
            {
                const float v = clampUnit ((a[i] + b[i]) * 0.5f); // exact: halving is the division by 2
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
        }
        else
        {
            const float divisor = (float) numChannels;
            for (int i = from; i < to; ++i)
            {
                float sum = channels[0][i];
                for (int ch = 1; ch < numChannels; ++ch)
                    sum += channels[ch][i];

                const float v = clampUnit (sum / divisor);
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
        }
    }

    float readFloatLE (const char* bytes)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (bytes);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
}

std::optional<WaveformPeaks> computePeaks (const juce::File& media, const AudioReaderOpener& open, bool* complete)
{
    if (complete != nullptr)
        *complete = false;

    auto reader = open != nullptr ? open (media) : nullptr;
    if (reader == nullptr || reader->numChannels < 1)
        return std::nullopt;

    WaveformPeaks peaks;
    const auto length = reader->lengthInSamples;

    // Audio without frames counts as completely read and yields empty vectors, which
    // detectSilenceTrim answers with the whole track.
    if (length < 1)
    {
        if (complete != nullptr)
            *complete = true;
        return peaks;
    }

    const int numChannels = (int) reader->numChannels;
    juce::AudioBuffer<float> buffer;

    try
    {
        // Folding starts from zero, so each minimum is at most 0 and each maximum at least 0, and
        // points no frame reaches stay silent.
        peaks.mins.assign ((size_t) waveformPeaksPointCount, 0.0f);
        peaks.maxs.assign ((size_t) waveformPeaksPointCount, 0.0f);
        buffer.setSize (numChannels, (int) std::min<juce::int64> (length, readBlockFrames));
    }
    catch (const std::bad_alloc&)
    {
        // A header claiming absurdly many channels; there is nothing sensible to show.
        return std::nullopt;
    }

    const double samplesPerPoint = (double) length / waveformPeaksPointCount;
    bool readAll = true;

    for (juce::int64 p = 0; p < length;)
    {
        const int n = (int) std::min<juce::int64> (length - p, readBlockFrames);

        // A failed read keeps the points folded so far and leaves the rest at zero; the caller
        // learns of it only through complete.
        if (! reader->read (buffer.getArrayOfWritePointers(), numChannels, p, n))
        {
            readAll = false;
            break;
        }

        const auto* const* channels = buffer.getArrayOfReadPointers();

        for (int k = 0; k < n;)
        {
            const int point = pointOf (p + k, samplesPerPoint);
            // k and runEnd count from the block's start, while endOfPoint works in frames of the
            // whole file. At 1000 samples per point, the run of point 262 is cut at frame 262144
            // and resumes in the next block.
            const int runEnd = (int) (std::min (endOfPoint (point, p + k, length, samplesPerPoint), p + n) - p);
            foldRun (channels, numChannels, k, runEnd, peaks.mins[(size_t) point], peaks.maxs[(size_t) point]);
            k = runEnd;
        }

        p += n;
    }

    if (complete != nullptr)
        *complete = readAll;

    return peaks;
}

void writePeaksFile (const WaveformPeaks& peaks, const juce::File& target)
{
    if (peaks.mins.size() != peaks.maxs.size() || target == juce::File())
        return;

    juce::MemoryOutputStream bytes (peaksHeaderBytes + 2 * sizeof (float) * peaks.mins.size());
    // The stream writes little-endian, as the reader expects: magic, version, point count, then
    // all minimums followed by all maximums.
    bytes.writeInt ((int) peaksMagic);
    bytes.writeInt ((int) peaksVersion);
    bytes.writeInt ((int) peaks.mins.size());

    for (auto v : peaks.mins)
        bytes.writeFloat (v);
    for (auto v : peaks.maxs)
        bytes.writeFloat (v);

    // Failures are silent: the overview in memory stands, and the next selection computes it.
    if (createOwnFolder (target.getParentDirectory()))
        replaceFileWithData (target, bytes.getData(), bytes.getDataSize());
}

std::optional<WaveformPeaks> readPeaksFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return std::nullopt;

    // Checked before loading so that a stray large file is never read whole.
    if (file.getSize() != (juce::int64) peaksFileBytes)
        return std::nullopt;

    juce::MemoryBlock data;
    // The size is checked again because the file may change between the query and the load, and
    // the offsets below rely on it.
    if (! file.loadFileAsData (data) || data.getSize() != peaksFileBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data.getData());

    if (juce::ByteOrder::littleEndianInt (bytes) != peaksMagic
        || juce::ByteOrder::littleEndianInt (bytes + 4) != peaksVersion
        || juce::ByteOrder::littleEndianInt (bytes + 8) != (juce::uint32) waveformPeaksPointCount)
        return std::nullopt;

    WaveformPeaks peaks;
    peaks.mins.resize ((size_t) waveformPeaksPointCount);
    peaks.maxs.resize ((size_t) waveformPeaksPointCount);

    const auto* minBytes = bytes + peaksHeaderBytes;
    const auto* maxBytes = minBytes + sizeof (float) * (size_t) waveformPeaksPointCount;

    for (size_t i = 0; i < (size_t) waveformPeaksPointCount; ++i)
    {
        const float lo = readFloatLE (minBytes + 4 * i);
        const float hi = readFloatLE (maxBytes + 4 * i);

        // Damaged values (NaN, infinities, out of range) would reach the drawing and the silence
        // detection; treat the file as absent so that it is computed again.
        if (! (lo >= -1.0f && lo <= 1.0f && hi >= -1.0f && hi <= 1.0f))
            return std::nullopt;

        peaks.mins[i] = lo;
        peaks.maxs[i] = hi;
    }

    return peaks;
}

PeaksResult loadOrComputePeaks (const juce::File& media, const juce::File& peaksFile, const AudioReaderOpener& open)
{
    PeaksResult result;

    // The stored file is judged by its own contents, without opening the media, so the caller must
    // pair the two paths correctly.
    if (auto cached = readPeaksFile (peaksFile))
    {
        result.peaks = std::move (*cached);
        result.fromCache = true;
        result.ok = true;
        return result;
    }

    bool complete = false;
    if (auto computed = computePeaks (media, open, &complete))
    {
        // Writing comes before the move below, which takes the vectors away. A partial result is
        // still returned, but storing it would make it permanent.
        if (complete)
            writePeaksFile (*computed, peaksFile);

        result.peaks = std::move (*computed);
        result.ok = true;
    }

    return result;
}

AudibleRange detectSilenceTrim (const WaveformPeaks& peaks, double durationSeconds)
{
    const AudibleRange wholeTrack { 0.0, durationSeconds };
    const auto n = peaks.mins.size();

    if (n == 0 || durationSeconds <= 0.0 || peaks.maxs.size() != n)
        return wholeTrack;

    std::vector<float> env (n);
    float peak = 0.0f;

    for (size_t i = 0; i < n; ++i)
    {
        env[i] = std::max (std::abs (peaks.maxs[i]), std::abs (peaks.mins[i]));
        peak = std::max (peak, env[i]);
    }

    // Half a percent of the loudest point, but at least 0.001: a peak of 0.8 gives 0.004, a peak
    // of 0.1 gives 0.001.
    const float threshold = std::max (peak * 0.005f, 0.001f);

    if (peak <= 0.0f)
        return wholeTrack;

    // The start needs confirmation from its neighbours so that a lone click does not count.
    std::optional<size_t> start;

    for (size_t i = 0; i < n && ! start; ++i)
    {
        if (env[i] <= threshold)
            continue;

        int loudNeighbours = 0;
        for (size_t k = i + 1; k <= i + 6 && k < n; ++k)
            if (env[k] > threshold)
                ++loudNeighbours;

        // Two of the next six points must be loud too. The last three points are accepted
        // unconfirmed, having too few neighbours.
        if (loudNeighbours >= 2 || i + 3 >= n)
            start = i;
    }

    if (! start)
        return wholeTrack;

    const size_t j = *start;
    size_t e = j;

    // Searching from the back, one loud point is enough. If none follows the start, e stays at j.
    for (size_t i = n - 1; i > j; --i)
    {
        if (env[i] > threshold)
        {
            e = i;
            break;
        }
    }

    const double secondsPerPoint = durationSeconds / (double) n;
    // Quiet edges are padded, within the track. With 1000 points over 200 seconds, j = 10 and e =
    // 899 give 1.85 to 180.25; e + 1 includes the last loud point's own duration.
    const double startSeconds = std::max ((double) j * secondsPerPoint - 0.15, 0.0);
    const double endSeconds = std::min ((double) (e + 1) * secondsPerPoint + 0.25, durationSeconds);

    if (endSeconds - startSeconds < 0.5)
        return wholeTrack;

    return { startSeconds, endSeconds };
}

} // namespace quenwick
