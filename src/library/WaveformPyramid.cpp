#include "library/WaveformPyramid.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

namespace quenwick
{

namespace
{
    constexpr int readBlockFrames = 65536;
    constexpr int level0FramesPerBucket = 32;
    constexpr size_t maxBucketsOfLastLevel = 1024;

    int16_t toSample (float mono)
    {
        float v = mono < 1.0f ? mono : 1.0f;
        v = std::max (v, -1.0f);
        return (int16_t) (int) (v * 32767.0f);
    }

    bool cancelled (const std::function<bool()>& shouldCancel)
    {
        return shouldCancel && shouldCancel();
    }

    std::shared_ptr<WaveformPyramid> build (const juce::File& media, const AudioReaderOpener& open,
                                            const std::function<bool()>& shouldCancel)
    {
        auto reader = open != nullptr ? open (media) : nullptr;
        if (reader == nullptr || reader->numChannels < 1)
            return nullptr;

        const auto length = reader->lengthInSamples;
        if (length < 1)
            return nullptr;

        auto pyramid = std::make_shared<WaveformPyramid>();
        pyramid->sampleRate = reader->sampleRate;

        // Throws for a length beyond what memory can hold (a damaged header can claim any).
        pyramid->samples.reserve ((size_t) length);

        const int numChannels = (int) reader->numChannels;
        juce::AudioBuffer<float> buffer (numChannels, (int) std::min<juce::int64> (length, readBlockFrames));
        const float divisor = (float) numChannels;

        for (juce::int64 p = 0; p < length;)
        {
            if (cancelled (shouldCancel))
                return nullptr;

            const int n = (int) std::min<juce::int64> (length - p, readBlockFrames);
            if (! reader->read (buffer.getArrayOfWritePointers(), numChannels, p, n))
                break;

            const auto* const* channels = buffer.getArrayOfReadPointers();
            for (int k = 0; k < n; ++k)
            {
                float sum = channels[0][k];
                for (int ch = 1; ch < numChannels; ++ch)
                    sum += channels[ch][k];

                pyramid->samples.push_back (toSample (sum / divisor));
            }

            p += n;
        }

        if (pyramid->samples.empty())
            return nullptr;

        reader.reset();
        buffer.setSize (0, 0);

        pyramid->levels.push_back (buildPyramidLevel0 (pyramid->samples));

        while (pyramid->levels.back().mins.size() > maxBucketsOfLastLevel)
        {
            if (cancelled (shouldCancel))
                return nullptr;

            auto next = buildNextPyramidLevel (pyramid->levels.back());
            pyramid->levels.push_back (std::move (next));
        }

        return pyramid;
    }
}

std::shared_ptr<WaveformPyramid> buildWaveformPyramid (const juce::File& media, const AudioReaderOpener& open,
                                                       std::function<bool()> shouldCancel)
{
    // Runs on a pool thread, where an escaping exception would end the program: a file too long
    // to hold gives no pyramid, and the canvas keeps drawing the overview.
    try
    {
        return build (media, open, shouldCancel);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    catch (const std::length_error&)
    {
        return nullptr;
    }
}

WaveformPyramid::Level buildPyramidLevel0 (const std::vector<int16_t>& samples)
{
    WaveformPyramid::Level level;
    level.framesPerBucket = level0FramesPerBucket;

    const size_t buckets = (samples.size() + level0FramesPerBucket - 1) / level0FramesPerBucket;
    level.mins.resize (buckets);
    level.maxs.resize (buckets);

    for (size_t b = 0; b < buckets; ++b)
    {
        const size_t from = b * level0FramesPerBucket;
        const size_t to = std::min (from + level0FramesPerBucket, samples.size());

        int16_t lo = std::numeric_limits<int16_t>::max();
        int16_t hi = std::numeric_limits<int16_t>::min();

        for (size_t i = from; i < to; ++i)
        {
            lo = std::min (lo, samples[i]);
            hi = std::max (hi, samples[i]);
        }

        level.mins[b] = lo;
        level.maxs[b] = hi;
    }

    return level;
}

WaveformPyramid::Level buildNextPyramidLevel (const WaveformPyramid::Level& lower)
{
    WaveformPyramid::Level level;
    level.framesPerBucket = lower.framesPerBucket * 2;

    const size_t lowerBuckets = lower.mins.size();
    const size_t buckets = (lowerBuckets + 1) / 2;
    level.mins.resize (buckets);
    level.maxs.resize (buckets);

    for (size_t b = 0; b < buckets; ++b)
    {
        const size_t a = 2 * b;
        const size_t c = std::min (a + 1, lowerBuckets - 1);
        level.mins[b] = std::min (lower.mins[a], lower.mins[c]);
        level.maxs[b] = std::max (lower.maxs[a], lower.maxs[c]);
    }

    return level;
}

const WaveformPyramid::Level* WaveformPyramid::findLevel (double samplesPerPixel) const
{
    const Level* found = nullptr;

    for (const auto& level : levels)
    {
        if ((double) level.framesPerBucket > samplesPerPixel)
            break;

        found = &level;
    }

    return found;
}

std::pair<float, float> WaveformPyramid::getMinMax (int start, int end, double samplesPerPixel) const
{
    const auto total = (juce::int64) samples.size();
    const auto s = juce::jlimit<juce::int64> (0, total, start);

    if (s == total)
        return { 0.0f, 0.0f };

    auto e = std::min<juce::int64> (end, total);
    if (e <= s)
        e = s + 1;

    int lo = std::numeric_limits<int16_t>::max();
    int hi = std::numeric_limits<int16_t>::min();

    if (const auto* level = findLevel (samplesPerPixel))
    {
        const auto f = (juce::int64) level->framesPerBucket;
        const auto first = s / f;
        const auto last = std::min<juce::int64> ((e + f - 1) / f, (juce::int64) level->mins.size());

        for (auto b = first; b < last; ++b)
        {
            lo = std::min<int> (lo, level->mins[(size_t) b]);
            hi = std::max<int> (hi, level->maxs[(size_t) b]);
        }
    }
    else
    {
        for (auto i = s; i < e; ++i)
        {
            lo = std::min<int> (lo, samples[(size_t) i]);
            hi = std::max<int> (hi, samples[(size_t) i]);
        }
    }

    return { (float) lo / 32767.0f, (float) hi / 32767.0f };
}

size_t bytesOf (const WaveformPyramid& pyramid)
{
    auto bytes = pyramid.samples.size() * sizeof (int16_t);
    for (const auto& level : pyramid.levels)
        bytes += (level.mins.size() + level.maxs.size()) * sizeof (int16_t);
    return bytes;
}

// Nanoseconds and the inode: a file replaced within the same second by one of the same size is
// still told apart.
WaveformPyramidCache::Stamp WaveformPyramidCache::stampOf (const juce::File& media)
{
    struct stat st;
    if (::stat (media.getFullPathName().toRawUTF8(), &st) != 0)
        return {};

    return { (juce::int64) st.st_size, (juce::int64) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
             (juce::int64) st.st_ino };
}

std::shared_ptr<WaveformPyramid> WaveformPyramidCache::find (const juce::Uuid& trackId, const juce::File& media)
{
    const auto it = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.trackId == trackId; });
    if (it == entries.end())
        return nullptr;

    // Replaced or changed since: the pyramid would draw another sound.
    if (it->path != media.getFullPathName() || it->stamp != stampOf (media) || it->stamp.size < 0)
    {
        entries.erase (it);
        return nullptr;
    }

    std::rotate (entries.begin(), it, it + 1);
    return entries.front().pyramid;
}

void WaveformPyramidCache::add (const juce::Uuid& trackId, const juce::File& media, std::shared_ptr<WaveformPyramid> pyramid)
{
    if (pyramid == nullptr)
        return;

    std::erase_if (entries, [&] (const Entry& e) { return e.trackId == trackId; });
    entries.insert (entries.begin(), Entry { trackId, media.getFullPathName(), stampOf (media), std::move (pyramid) });

    size_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        total += bytesOf (*entries[i].pyramid);
        if (i > 0 && total > byteLimit)
        {
            entries.resize (i);
            break;
        }
    }
}

} // namespace quenwick
