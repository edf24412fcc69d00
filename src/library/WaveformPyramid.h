#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/AudioAccess.h"

namespace quenwick
{

// A track's mono mix as 16-bit samples plus min/max levels of 32, 64, 128, ... frames per bucket,
// so that any zoom can be drawn without decoding. Built once on a pool thread, then only read.
struct WaveformPyramid
{
    struct Level
    {
        int framesPerBucket = 32;
        std::vector<int16_t> mins;
        std::vector<int16_t> maxs;
    };

    double sampleRate = 0.0;
    std::vector<int16_t> samples; // mono mix clamped to -1..1, times 32767, truncated toward zero
    std::vector<Level> levels;    // level 0 first; the last is the first with at most 1024 buckets

    // Minimum and maximum in -1..1 of samples [start, end), at least the one at start; 0, 0 past
    // the end. Reads the coarsest level no coarser than a pixel, or the raw samples below 32.
    std::pair<float, float> getMinMax (int start, int end, double samplesPerPixel) const;

    // The last level whose buckets are at most samplesPerPixel frames; null when even level 0 is coarser.
    const Level* findLevel (double samplesPerPixel) const;
};

// Null when the file cannot be decoded, has no frames, the build was cancelled (the test is asked
// before every read and before every level above 0), or memory for it could not be had. A read
// failure part-way keeps the frames read so far.
std::shared_ptr<WaveformPyramid> buildWaveformPyramid (const juce::File& media, const AudioReaderOpener& open,
                                                       std::function<bool()> shouldCancel);

// The last pyramids built, so that selecting a track again soon decodes nothing. An entry counts
// only while its file has the size and modification time it had; the oldest go first once the
// pyramids together take more than the byte limit (the newest always stays).
class WaveformPyramidCache
{
public:
    explicit WaveformPyramidCache (size_t maxBytes = (size_t) 512 * 1024 * 1024) : byteLimit (maxBytes) {}

    std::shared_ptr<WaveformPyramid> find (const juce::Uuid& trackId, const juce::File& media);
    void add (const juce::Uuid& trackId, const juce::File& media, std::shared_ptr<WaveformPyramid> pyramid);
    void clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

private:
    struct Stamp
    {
        juce::int64 size = -1, modifiedNs = 0, inode = 0;
        bool operator== (const Stamp&) const = default;
    };

    struct Entry
    {
        juce::Uuid trackId;
        juce::String path;
        Stamp stamp;
        std::shared_ptr<WaveformPyramid> pyramid;
    };

    static Stamp stampOf (const juce::File& media);

    size_t byteLimit;
    std::vector<Entry> entries; // newest first
};

size_t bytesOf (const WaveformPyramid& pyramid);

WaveformPyramid::Level buildPyramidLevel0 (const std::vector<int16_t>& samples);
WaveformPyramid::Level buildNextPyramidLevel (const WaveformPyramid::Level& lower);

} // namespace quenwick
