/*
 * Turns a decoded track into a 16-bit mono mix plus a stack of min/max levels, and keeps recently
 * used results for quick reuse. Each decoded block goes both to a SampleSink, which writes it to a
 * temporary file or to memory, and to level 0. When decoding ends, the sink hands its samples to
 * the pyramid, and the coarser levels are folded from level 0 without touching the samples again.
 * Drawing then picks a level by zoom, or the raw samples when zoomed in further than level 0. The
 * cache checks a file's path and stamp before it gives out a pyramid.
 */
#include "library/WaveformPyramid.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "library/PrivateTemp.h"

namespace quenwick
{

namespace
{
    // Also the distance between two cancellation checks while decoding, so a larger block makes a
    // cancelled build stop later.
    constexpr int readBlockFrames = 65536;
    constexpr int level0FramesPerBucket = 32;
    // A level with more buckets than this gets another above it: 1025 buckets lead to one of 513,
    // while 1024 end the stack.
    constexpr size_t maxBucketsOfLastLevel = 1024;

    // Full scale maps to 32767 on both sides, so -32768 never occurs. The cast truncates: 0.5
    // gives 16383.5 and is stored as 16383.
    int16_t toSample (float mono)
    {
        // A NaN fails this comparison and becomes 1, so the integer cast below never sees it;
        // std::min (mono, 1.0f) would let it through.
        float v = mono < 1.0f ? mono : 1.0f;
        v = std::max (v, -1.0f);
        return (int16_t) (int) (v * 32767.0f);
    }

    bool cancelled (const std::function<bool()>& shouldCancel)
    {
        return shouldCancel && shouldCancel();
    }

    // A nameless file: nothing is left behind, even by a crash. Where the file system cannot
    // make one, a named file removed at once.
    int openSpillFile (const juce::File& folder)
    {
        if (folder == juce::File())
            return -1;

        const auto path = folder.getFullPathName().toStdString();
        const int fd = ::open (path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Only these errors mean that nameless files are unsupported here. Any other failure is
        // returned as a negative descriptor, which makes the sink use memory.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;

        // mkostemp replaces the X's in place, so the same string then names the file to unlink.
        // The open descriptor keeps the data reachable after that.
        std::string pattern = path + "/waveform-XXXXXX";
        const int named = ::mkostemp (pattern.data(), O_CLOEXEC);
        if (named >= 0)
            ::unlink (pattern.c_str());
        return named;
    }

    // Where the samples go while they are decoded: the spill file, or memory once it fails.
    class SampleSink
    {
    public:
        explicit SampleSink (int fileDescriptor) : fd (fileDescriptor) {}
        ~SampleSink() { closeFile(); }

        SampleSink (const SampleSink&) = delete;
        SampleSink& operator= (const SampleSink&) = delete;

        // False when samples already written could not be had back.
        bool append (const int16_t* samples, size_t count)
        {
            if (fd >= 0)
            {
                // A failed write may have stored part of the block. As written only grows on
                // success, that part is not read back, and the whole block is appended to memory
                // below.
                if (writeAll (samples, count))
                {
                    written += count;
                    return true;
                }

                if (! moveToMemory())
                    return false;
            }

            memory.insert (memory.end(), samples, samples + count);
            return true;
        }

        // Meaningful only before finish, which gives the samples away.
        size_t size() const { return fd >= 0 ? written : memory.size(); }

        void reserveInMemory (size_t count)
        {
            if (fd < 0)
                memory.reserve (count);
        }

        bool finish (PyramidSamples& out)
        {
            if (fd >= 0)
            {
                // On success mapFile has closed the descriptor, so it is only forgotten here;
                // closing it again could hit an unrelated file that got the same number.
                if (out.mapFile (fd, written))
                {
                    fd = -1;
                    return true;
                }

                if (! moveToMemory())
                    return false;
            }

            out.assign (std::move (memory));
            return true;
        }

    private:
        // Setting fd to -1 is also what switches the sink to memory for later calls.
        void closeFile()
        {
            if (fd >= 0)
                ::close (fd);
            fd = -1;
        }

        // Moves all bytes with pread or pwrite, which may move fewer at a time.
        template <typename Byte, typename Transfer>
        bool transferAll (Transfer transfer, Byte* bytes, size_t left, off_t offset)
        {
            while (left > 0)
            {
                const auto n = transfer (fd, bytes, left, offset);
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero bytes moved counts as failure too: for a read it means the file ended
                // early, and going on would loop forever.
                if (n <= 0)
                    return false;

                bytes += n;
                left -= (size_t) n;
                offset += n;
            }

            return true;
        }

        // Writes at an explicit offset, so the place depends on written alone and not on the
        // descriptor's file position.
        bool writeAll (const int16_t* samples, size_t count)
        {
            return transferAll (::pwrite, reinterpret_cast<const char*> (samples), count * sizeof (int16_t),
                                (off_t) (written * sizeof (int16_t)));
        }

        // Reads back the samples counted in written and closes the file in either case. After a
        // false result memory is incomplete, so callers must give up.
        bool moveToMemory()
        {
            memory.resize (written);
            const bool read = transferAll (::pread, reinterpret_cast<char*> (memory.data()), written * sizeof (int16_t), 0);
            closeFile();
            return read;
        }

        // While this is 0 or more, the samples are in the file and memory is empty; afterwards
        // they are in memory and written no longer counts.
        int fd = -1;
        size_t written = 0;
        std::vector<int16_t> memory;
    };

    // Adds the buckets of samples that start on a bucket boundary.
    void appendLevel0Buckets (WaveformPyramid::Level& level, std::span<const int16_t> samples)
    {
        for (size_t from = 0; from < samples.size(); from += level0FramesPerBucket)
        {
            // The last bucket may be short: 70 samples give buckets of 32, 32 and 6. It is never
            // empty, so dereferencing the iterators below is valid.
            const size_t to = std::min (from + level0FramesPerBucket, samples.size());
            const auto [lo, hi] = std::minmax_element (samples.begin() + (std::ptrdiff_t) from, samples.begin() + (std::ptrdiff_t) to);
            level.mins.push_back (*lo);
            level.maxs.push_back (*hi);
        }
    }

    std::shared_ptr<WaveformPyramid> build (const juce::File& media, const AudioReaderOpener& open,
                                            const std::function<bool()>& shouldCancel, const juce::File& spillFolder)
    {
        auto reader = open != nullptr ? open (media) : nullptr;
        if (reader == nullptr || reader->numChannels < 1)
            return nullptr;

        const auto length = reader->lengthInSamples;
        if (length < 1)
            return nullptr;

        auto pyramid = std::make_shared<WaveformPyramid>();
        pyramid->sampleRate = reader->sampleRate;

        SampleSink sink (openSpillFile (spillFolder != juce::File() ? spillFolder : privateTempFolder()));
        WaveformPyramid::Level level0;
        level0.framesPerBucket = level0FramesPerBucket;

        // Throws for a length beyond what memory can hold (a damaged header can claim any).
        level0.mins.reserve ((size_t) ((length + level0FramesPerBucket - 1) / level0FramesPerBucket));
        level0.maxs.reserve (level0.mins.capacity());
        // Does nothing while a spill file is in use; if that file fails later, the vector grows as
        // needed.
        sink.reserveInMemory ((size_t) length);

        const int numChannels = (int) reader->numChannels;
        const int blockFrames = (int) std::min<juce::int64> (length, readBlockFrames);
        juce::AudioBuffer<float> buffer (numChannels, blockFrames);
        std::vector<int16_t> block ((size_t) blockFrames);
        const float divisor = (float) numChannels;

        // Blocks are whole buckets but the last, so the buckets come out as from all samples at once.
        static_assert (readBlockFrames % level0FramesPerBucket == 0);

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

                // The mix is the mean of the channels, so opposite signals cancel out: 0.5 and
                // -0.5 give 0.
                block[(size_t) k] = toSample (sum / divisor);
            }

            if (! sink.append (block.data(), (size_t) n))
                return nullptr;

            appendLevel0Buckets (level0, { block.data(), (size_t) n });
            p += n;
        }

        // The sink is empty when the very first read failed. Its size has to be asked before
        // finish empties it.
        if (sink.size() == 0 || ! sink.finish (pyramid->samples))
            return nullptr;

        reader.reset();
        buffer.setSize (0, 0);
        block = {};

        pyramid->levels.push_back (std::move (level0));

        // Ends because every step halves the bucket count, rounding up: 100000 frames give 3125
        // buckets, then 1563, then 782, which is the last level.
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

// Runs when the last PyramidSamples copy sharing the mapping lets go of it.
PyramidSamples::Mapping::~Mapping()
{
    ::munmap (const_cast<int16_t*> (data), count * sizeof (int16_t));
}

bool PyramidSamples::mapFile (int fd, size_t count)
{
    // mmap rejects a length of zero, so an empty file is refused up front.
    if (count == 0)
        return false;

    void* address = ::mmap (nullptr, count * sizeof (int16_t), PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return false;

    ::close (fd);
    // The mapping stays valid after its descriptor is closed; from here on the Mapping object
    // alone keeps the samples reachable.
    auto mapping = std::make_shared<Mapping>();
    mapping->data = static_cast<const int16_t*> (address);
    mapping->count = count;
    mapped = std::move (mapping);
    memory = {};
    return true;
}

std::vector<int16_t>& PyramidSamples::inMemory()
{
    if (mapped != nullptr)
    {
        // Copy first, then release: begin() and end() point into the mapping until it is reset.
        // Other copies of these samples keep the mapping and do not see later changes.
        memory.assign (begin(), end());
        mapped.reset();
    }

    return memory;
}

std::shared_ptr<WaveformPyramid> buildWaveformPyramid (const juce::File& media, const AudioReaderOpener& open,
                                                       std::function<bool()> shouldCancel, const juce::File& spillFolder)
{
    // Runs on a pool thread, where an escaping exception would end the program: a file too long
    // to hold gives no pyramid, and the canvas keeps drawing the overview.
    try
    {
        return build (media, open, shouldCancel, spillFolder);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    catch (const std::length_error&)
    {
        // reserve throws this instead of bad_alloc when the count exceeds what a vector can ever
        // hold.
        return nullptr;
    }
}

WaveformPyramid::Level buildPyramidLevel0 (std::span<const int16_t> samples)
{
    WaveformPyramid::Level level;
    level.framesPerBucket = level0FramesPerBucket;
    const size_t buckets = (samples.size() + level0FramesPerBucket - 1) / level0FramesPerBucket;
    level.mins.reserve (buckets);
    level.maxs.reserve (buckets);
    appendLevel0Buckets (level, samples);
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
        // With an odd count the last bucket is paired with itself: of 5 lower buckets, b = 2 gives
        // a = 4 and c = 4. With none, the loop does not run and the subtraction cannot wrap.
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
        // Levels run from fine to coarse, so the search can stop at the first one too coarse: 100
        // samples per pixel picks 64, and 20 picks none.
        if ((double) level.framesPerBucket > samplesPerPixel)
            break;

        found = &level;
    }

    return found;
}

std::pair<float, float> WaveformPyramid::getMinMax (int start, int end, double samplesPerPixel) const
{
    const auto total = (juce::int64) samples.size();
    // A negative start is moved to 0. A start at or past the end, or an empty pyramid, makes s
    // equal total.
    const auto s = juce::jlimit<juce::int64> (0, total, start);

    if (s == total)
        return { 0.0f, 0.0f };

    auto e = std::min<juce::int64> (end, total);
    if (e <= s)
        e = s + 1;

    int lo = std::numeric_limits<int16_t>::max();
    int hi = std::numeric_limits<int16_t>::min();
    const auto* raw = samples.data();

    if (const auto* level = findLevel (samplesPerPixel))
    {
        const auto f = (juce::int64) level->framesPerBucket;
        const auto first = s / f;
        // Rounds outward to whole buckets, so neighbouring samples can count too: samples 40 to
        // 100 at 64 frames per bucket read buckets 0 and 1, which is frames 0 to 127.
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
            lo = std::min<int> (lo, raw[i]);
            hi = std::max<int> (hi, raw[i]);
        }
    }

    // The divisor matches the factor in toSample, so full scale comes back as exactly -1 or 1.
    return { (float) lo / 32767.0f, (float) hi / 32767.0f };
}

size_t bytesOf (const WaveformPyramid& pyramid)
{
    auto bytes = pyramid.samples.memoryBytes();
    for (const auto& level : pyramid.levels)
        bytes += (level.mins.size() + level.maxs.size()) * sizeof (int16_t);
    return bytes;
}

std::shared_ptr<WaveformPyramid> WaveformPyramidCache::find (const juce::Uuid& trackId, const juce::File& media)
{
    const auto it = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.trackId == trackId; });
    if (it == entries.end())
        return nullptr;

    // Replaced or changed since: the pyramid would draw another sound.
    if (it->path != media.getFullPathName() || it->stamp != fileStampOf (media) || it->stamp.size < 0)
    {
        // A stamp with a negative size never matches, even when both stamps are equal. Erasing the
        // entry also stops it from counting towards the limits.
        entries.erase (it);
        return nullptr;
    }

    // Moves the hit to the front and keeps the order of the rest: A, B, C becomes C, A, B. The
    // list is thus ordered by last use, and eviction relies on that.
    std::rotate (entries.begin(), it, it + 1);
    return entries.front().pyramid;
}

void WaveformPyramidCache::add (const juce::Uuid& trackId, const juce::File& media, std::shared_ptr<WaveformPyramid> pyramid)
{
    // The stamp is taken now, so this overload suits a file that has not changed since it was
    // read.
    add (trackId, media, fileStampOf (media), std::move (pyramid));
}

void WaveformPyramidCache::add (const juce::Uuid& trackId, const juce::File& media, const FileStamp& stampBeforeReading,
                                std::shared_ptr<WaveformPyramid> pyramid)
{
    // A cancelled or failed build leaves any earlier entry of the track in place.
    if (pyramid == nullptr)
        return;

    std::erase_if (entries, [&] (const Entry& e) { return e.trackId == trackId; });
    entries.insert (entries.begin(), Entry { trackId, media.getFullPathName(), stampBeforeReading, std::move (pyramid) });

    size_t total = 0, mappedTotal = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        total += bytesOf (*entries[i].pyramid);
        mappedTotal += entries[i].pyramid->samples.mappedBytes();
        // Sums from the front and drops the first entry that exceeds either limit, with everything
        // behind it. With a limit of 512 MB, entries of 300, 150 and 100 reach 550 at the third,
        // so two stay.
        if (i > 0 && (total > byteLimit || mappedTotal > mappedByteLimit))
        {
            entries.resize (i);
            break;
        }
    }
}

} // namespace quenwick
