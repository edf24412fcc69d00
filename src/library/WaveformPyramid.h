#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/AudioAccess.h"
#include "library/FileStamp.h"

namespace quenwick
{

// The raw samples of a pyramid: in memory, or in a nameless private file mapped read-only, whose
// pages the kernel can drop and read again instead of holding a long file's samples in memory.
// A change to mapped samples first copies them into memory.
class PyramidSamples
{
public:
    PyramidSamples() = default;

    size_t size() const { return mapped != nullptr ? mapped->count : memory.size(); }
    bool empty() const { return size() == 0; }
    const int16_t* data() const { return mapped != nullptr ? mapped->data : memory.data(); }
    const int16_t* begin() const { return data(); }
    const int16_t* end() const { return data() + size(); }
    int16_t operator[] (size_t i) const { return data()[i]; }
    operator std::span<const int16_t>() const { return { data(), size() }; }

    int16_t& operator[] (size_t i) { return inMemory()[i]; }
    void push_back (int16_t v) { inMemory().push_back (v); }
    void resize (size_t n) { inMemory().resize (n); }

    bool isMapped() const { return mapped != nullptr; }
    size_t memoryBytes() const { return memory.size() * sizeof (int16_t); }
    size_t mappedBytes() const { return mapped != nullptr ? mapped->count * sizeof (int16_t) : 0; }

    // Maps a file descriptor holding count samples and takes it over (closes it) when mapped;
    // false when it cannot be mapped, and the caller still owns the descriptor.
    bool mapFile (int fd, size_t count);
    void assign (std::vector<int16_t> samples) { memory = std::move (samples); mapped.reset(); }

private:
    struct Mapping
    {
        const int16_t* data = nullptr;
        size_t count = 0;
        ~Mapping();
    };

    std::vector<int16_t>& inMemory();

    std::vector<int16_t> memory;
    std::shared_ptr<const Mapping> mapped; // shared by copies: it is never written
};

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
    PyramidSamples samples; // mono mix clamped to -1..1, times 32767, truncated toward zero
    std::vector<Level> levels;    // level 0 first; the last is the first with at most 1024 buckets

    // Minimum and maximum in -1..1 of samples [start, end), at least the one at start; 0, 0 past
    // the end. Reads the coarsest level no coarser than a pixel, or the raw samples below 32.
    std::pair<float, float> getMinMax (int start, int end, double samplesPerPixel) const;

    // The last level whose buckets are at most samplesPerPixel frames; null when even level 0 is coarser.
    const Level* findLevel (double samplesPerPixel) const;
};

// Null when the file cannot be decoded, has no frames, the build was cancelled (the test is asked
// before every read and before every level above 0), or memory for it could not be had. A read
// failure part-way keeps the frames read so far. The samples go to a nameless file in
// spillFolder (the private temporary folder when null), or stay in memory when no file can be
// made or written there.
std::shared_ptr<WaveformPyramid> buildWaveformPyramid (const juce::File& media, const AudioReaderOpener& open,
                                                       std::function<bool()> shouldCancel,
                                                       const juce::File& spillFolder = {});

// The last pyramids built, so that selecting a track again soon decodes nothing. An entry counts
// only while its file has the size and modification time it had; the oldest go first once the
// pyramids together take more than the byte limit (the newest always stays).
class WaveformPyramidCache
{
public:
    explicit WaveformPyramidCache (size_t maxBytes = (size_t) 512 * 1024 * 1024,
                                   size_t maxMappedBytes = (size_t) 2048 * 1024 * 1024)
        : byteLimit (maxBytes), mappedByteLimit (maxMappedBytes) {}

    std::shared_ptr<WaveformPyramid> find (const juce::Uuid& trackId, const juce::File& media);
    void add (const juce::Uuid& trackId, const juce::File& media, std::shared_ptr<WaveformPyramid> pyramid);
    // With the stamp the file had before the pyramid was read from it, so that a file replaced
    // while it was read is never taken for the one the pyramid shows.
    void add (const juce::Uuid& trackId, const juce::File& media, const FileStamp& stampBeforeReading,
              std::shared_ptr<WaveformPyramid> pyramid);
    void clear() { entries.clear(); }
    size_t size() const { return entries.size(); }

private:
    struct Entry
    {
        juce::Uuid trackId;
        juce::String path;
        FileStamp stamp;
        std::shared_ptr<WaveformPyramid> pyramid;
    };

    size_t byteLimit;
    size_t mappedByteLimit; // the temporary files' room on disk
    std::vector<Entry> entries; // newest first
};

// The memory a pyramid holds: its levels and samples kept in memory. Mapped samples are not
// counted: their pages belong to a file, and the kernel drops them when memory is short.
size_t bytesOf (const WaveformPyramid& pyramid);

WaveformPyramid::Level buildPyramidLevel0 (std::span<const int16_t> samples);
WaveformPyramid::Level buildNextPyramidLevel (const WaveformPyramid::Level& lower);

} // namespace quenwick
