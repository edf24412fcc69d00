#include <gtest/gtest.h>

#include <cmath>

#include "audio/AudioFormats.h"
#include "library/WaveformPyramid.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

using test::writeFloatWav;

float quiet (int, juce::int64 n) { return 0.1f * std::sin ((float) n * 0.01f); }

TEST (WaveformPyramid, LevelsHalveUntilAtMost1024Buckets)
{
    test::TempFolder folder;

    struct Case { juce::int64 frames; std::vector<size_t> buckets; };
    const Case cases[] = {
        { 10, { 1 } },
        { 32, { 1 } },
        { 33, { 2 } },
        { 32768, { 1024 } },
        { 32769, { 1025, 513 } },
        { 200000, { 6250, 3125, 1563, 782 } },
    };

    for (const auto& c : cases)
    {
        const auto pyramid = buildWaveformPyramid (writeFloatWav (folder, juce::String (c.frames) + ".wav", 2, c.frames, quiet), openAudioReader, {});
        ASSERT_NE (pyramid, nullptr) << c.frames;
        EXPECT_EQ (pyramid->samples.size(), (size_t) c.frames);
        EXPECT_EQ (pyramid->sampleRate, 44100.0);
        ASSERT_EQ (pyramid->levels.size(), c.buckets.size()) << c.frames;

        for (size_t k = 0; k < c.buckets.size(); ++k)
        {
            const auto& level = pyramid->levels[k];
            EXPECT_EQ (level.framesPerBucket, 32 << k) << c.frames;
            EXPECT_EQ (level.mins.size(), c.buckets[k]) << c.frames << " level " << k;
            EXPECT_EQ (level.maxs.size(), c.buckets[k]) << c.frames << " level " << k;
        }
    }
}

TEST (WaveformPyramid, BucketsSummariseTheSamplesTheyCover)
{
    // Odd bucket counts at every level, so the last, half-filled buckets are checked too.
    std::vector<int16_t> samples (32 * 2049 + 7);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int16_t) ((int) ((i * 7919) % 65535) - 32767);

    std::vector<WaveformPyramid::Level> levels { buildPyramidLevel0 (samples) };
    while (levels.back().mins.size() > 1)
        levels.push_back (buildNextPyramidLevel (levels.back()));

    for (const auto& level : levels)
    {
        const size_t f = (size_t) level.framesPerBucket;
        ASSERT_EQ (level.mins.size(), (samples.size() + f - 1) / f);

        for (size_t b = 0; b < level.mins.size(); ++b)
        {
            const auto from = samples.begin() + (std::ptrdiff_t) (b * f);
            const auto to = samples.begin() + (std::ptrdiff_t) std::min (samples.size(), (b + 1) * f);
            ASSERT_EQ (level.mins[b], *std::min_element (from, to)) << f << " " << b;
            ASSERT_EQ (level.maxs[b], *std::max_element (from, to)) << f << " " << b;
        }
    }
}

TEST (WaveformPyramid, SamplesAreTheClampedMonoMixTruncated)
{
    test::TempFolder folder;
    const float left[] = { 1.0f, -1.0f, 1.5f, -2.0f, 0.5f, -0.5f, 0.3f, 0.0f };
    const float right[] = { 1.0f, -1.0f, 1.5f, -2.0f, 0.5f, -0.5f, -0.3f, 0.0f };
    const int16_t expected[] = { 32767, -32767, 32767, -32767, 16383, -16383, 0, 0 };

    const auto file = writeFloatWav (folder, "levels.wav", 2, 8, [&] (int ch, juce::int64 n) { return ch == 0 ? left[n] : right[n]; });
    const auto pyramid = buildWaveformPyramid (file, openAudioReader, {});
    ASSERT_NE (pyramid, nullptr);
    ASSERT_EQ (pyramid->samples.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (pyramid->samples[i], expected[i]) << i;

    EXPECT_EQ (pyramid->getMinMax (0, 1, 1.0), std::make_pair (1.0f, 1.0f));
    EXPECT_EQ (pyramid->getMinMax (1, 2, 1.0), std::make_pair (-1.0f, -1.0f));
    EXPECT_EQ (pyramid->getMinMax (0, 8, 32.0), std::make_pair (-1.0f, 1.0f));
}

// A pyramid over a ramp whose value names its sample index, built without decoding.
WaveformPyramid rampPyramid (int count)
{
    WaveformPyramid pyramid;
    pyramid.sampleRate = 44100.0;
    for (int i = 0; i < count; ++i)
        pyramid.samples.push_back ((int16_t) i);
    pyramid.levels.push_back (buildPyramidLevel0 (pyramid.samples));
    while (pyramid.levels.back().mins.size() > 1024)
        pyramid.levels.push_back (buildNextPyramidLevel (pyramid.levels.back()));
    return pyramid;
}

TEST (WaveformPyramid, QueryPicksTheCoarsestLevelNoCoarserThanAPixel)
{
    const auto pyramid = rampPyramid (32767);
    ASSERT_EQ (pyramid.levels.size(), 1u);
    const auto value = [] (int i) { return (float) i / 32767.0f; };

    EXPECT_EQ (pyramid.findLevel (31.9), nullptr);
    EXPECT_EQ (pyramid.findLevel (32.0), &pyramid.levels[0]);
    EXPECT_EQ (pyramid.findLevel (1e9), &pyramid.levels.back());

    struct Case { int start; int end; double samplesPerPixel; int lo; int hi; };
    const Case cases[] = {
        { 40, 50, 31.9, 40, 49 },          // raw samples, exactly the range
        { 40, 50, 32.0, 32, 63 },          // level 0 bucket around it
        { 70, 75, 32.0, 64, 95 },
        { 40, 100, 32.0, 32, 127 },        // buckets 1..3
        { 32760, 40000, 32.0, 32736, 32766 }, // end past the last sample
        { 50, 50, 10.0, 50, 50 },          // an empty range looks at the sample at start
        { 50, 20, 10.0, 50, 50 },
        { -5, 3, 2.0, 0, 2 },              // start clamped to 0
    };

    for (const auto& c : cases)
    {
        const auto [lo, hi] = pyramid.getMinMax (c.start, c.end, c.samplesPerPixel);
        EXPECT_EQ (lo, value (c.lo)) << c.start << ".." << c.end << " at " << c.samplesPerPixel;
        EXPECT_EQ (hi, value (c.hi)) << c.start << ".." << c.end << " at " << c.samplesPerPixel;
    }

    EXPECT_EQ (pyramid.getMinMax (32767, 32800, 1.0), std::make_pair (0.0f, 0.0f));
    EXPECT_EQ (pyramid.getMinMax (99999, 100000, 64.0), std::make_pair (0.0f, 0.0f));
}

TEST (WaveformPyramid, QueryAt100SamplesPerPixelUsesThe64FrameLevel)
{
    auto pyramid = rampPyramid (200000);
    ASSERT_GE (pyramid.levels.size(), 3u);
    ASSERT_EQ (pyramid.findLevel (100.0)->framesPerBucket, 64);

    const auto [lo, hi] = pyramid.getMinMax (130, 140, 100.0);
    EXPECT_EQ (lo, 128.0f / 32767.0f);
    EXPECT_EQ (hi, 191.0f / 32767.0f);
}

TEST (WaveformPyramid, CancelTestIsAskedBeforeEveryReadAndLevel)
{
    test::TempFolder folder;
    // Reads of 65536, 65536 and 5 frames, then levels of 4097, 2049, 1025 and 513 buckets.
    const auto file = writeFloatWav (folder, "long.wav", 1, 131077, quiet);

    int calls = 0;
    ASSERT_NE (buildWaveformPyramid (file, openAudioReader, [&] { ++calls; return false; }), nullptr);
    EXPECT_EQ (calls, 3 + 3);

    for (int cancelAt = 1; cancelAt <= 6; ++cancelAt)
    {
        calls = 0;
        EXPECT_EQ (buildWaveformPyramid (file, openAudioReader, [&] { return ++calls == cancelAt; }), nullptr) << cancelAt;
        EXPECT_EQ (calls, cancelAt);
    }
}

TEST (WaveformPyramid, NothingToBuildGivesNull)
{
    test::TempFolder folder;
    const auto empty = writeFloatWav (folder, "empty.wav", 2, 0, {});
    const auto text = folder.child ("text.flac");
    ASSERT_TRUE (text.replaceWithText ("no audio here"));

    EXPECT_EQ (buildWaveformPyramid (empty, openAudioReader, {}), nullptr);
    EXPECT_EQ (buildWaveformPyramid (text, openAudioReader, {}), nullptr);
    EXPECT_EQ (buildWaveformPyramid (folder.child ("missing.wav"), openAudioReader, {}), nullptr);
}

TEST (WaveformPyramid, ReadFailureKeepsTheFramesReadSoFar)
{
    test::TempFolder folder;
    const auto whole = folder.child ("whole.mp3");
    const auto cut = folder.child ("cut.mp3");
    ASSERT_TRUE (test::writeToneMp3 (whole, 10.0));
    ASSERT_TRUE (whole.copyFileTo (cut));

    // Opened whole, the file then breaks off half way.
    const auto full = buildWaveformPyramid (whole, openAudioReader, {});
    const auto partial = buildWaveformPyramid (cut, [] (const juce::File& file)
    {
        auto reader = openAudioReader (file);
        test::cutInPlace (file, 0.5);
        return reader;
    }, {});
    ASSERT_NE (full, nullptr);
    ASSERT_NE (partial, nullptr);
    EXPECT_EQ (partial->samples.size() % 65536, 0u);
    EXPECT_GE (partial->samples.size(), 65536u);
    EXPECT_LT (partial->samples.size(), full->samples.size() / 2 + 1);
    EXPECT_TRUE (std::equal (partial->samples.begin(), partial->samples.end(), full->samples.begin()));
    EXPECT_EQ (partial->levels[0].mins.size(), (partial->samples.size() + 31) / 32);
}

// Sounds of 60 to 70 ms, as a desktop's sound theme has them: one Ogg Vorbis page each. Each
// gets its whole waveform: every frame that was encoded, with the samples the ffmpeg program
// decodes (which ends such a stream a first packet early).
TEST (WaveformPyramid, ShortOggSoundsGetTheirWholeWaveform)
{
    struct Sound { const char* name; int rate; int channels; const char* seconds; const char* quality; };
    const Sound sounds[] = { { "change", 44100, 2, "0.06", "10" }, { "information", 48000, 1, "0.07", "10" },
                             { "bell", 22050, 1, "0.07", "3" } };

    test::TempFolder folder;
    for (const auto& sound : sounds)
    {
        SCOPED_TRACE (sound.name);
        const auto source = folder.child (juce::String (sound.name) + ".wav");
        const auto file = folder.child (juce::String (sound.name) + ".ogg");
        ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "aevalsrc=0.5*sin(2*PI*660*t)*exp(-20*t):s=" + juce::String (sound.rate) + ":d=" + sound.seconds,
                                       "-ac", juce::String (sound.channels), source.getFullPathName() }).exitCode, 0);
        ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                       "-c:a", "libvorbis", "-q:a", sound.quality, file.getFullPathName() }).exitCode, 0);
        std::unique_ptr<juce::AudioFormatReader> encoded (getAudioFormatManager().createReaderFor (source));
        ASSERT_NE (encoded, nullptr);
        const auto decoded = test::decodedByFfmpeg (file);
        const auto decodedFrames = decoded.size() / (size_t) sound.channels;
        ASSERT_GT (decodedFrames, 0u);

        const auto pyramid = buildWaveformPyramid (file, openAudioReader, {});
        ASSERT_NE (pyramid, nullptr);
        EXPECT_EQ ((juce::int64) pyramid->samples.size(), encoded->lengthInSamples);
        ASSERT_GE (pyramid->samples.size(), decodedFrames);

        int worst = 0;
        for (size_t i = 0; i < decodedFrames; ++i)
        {
            float mono = 0.0f;
            for (int ch = 0; ch < sound.channels; ++ch)
                mono += (float) decoded[i * (size_t) sound.channels + (size_t) ch] / 32768.0f;
            worst = std::max (worst, std::abs (pyramid->samples[i] - (int) (mono / (float) sound.channels * 32767.0f)));
        }
        EXPECT_LE (worst, 2);
    }
}

// An RF64 WAV of a few bytes whose header claims 2^62 mono 8-bit frames.
juce::File writeHugeRf64 (const juce::File& file)
{
    juce::MemoryOutputStream out;
    const auto tag = [&] (const char* fourCC) { out.write (fourCC, 4); };
    tag ("RF64");
    out.writeInt (-1);
    tag ("WAVE");
    tag ("ds64");
    out.writeInt (28);
    out.writeInt64 (72);                       // RIFF size
    out.writeInt64 ((juce::int64) 1 << 62);    // data size
    out.writeInt64 ((juce::int64) 1 << 62);    // sample count
    out.writeInt (0);                          // table length
    tag ("fmt ");
    out.writeInt (16);
    out.writeShort (1);                        // PCM
    out.writeShort (1);                        // mono
    out.writeInt (44100);
    out.writeInt (44100);                      // bytes per second
    out.writeShort (1);                        // bytes per frame
    out.writeShort (8);                        // bits per sample
    tag ("data");
    out.writeInt (-1);
    for (int i = 0; i < 16; ++i)
        out.writeByte ((char) 0x80);

    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

TEST (WaveformPyramid, FileClaimingMoreThanItHoldsIsBuiltFromWhatItHolds)
{
    test::TempFolder folder;
    const auto file = writeHugeRf64 (folder.child ("huge.wav"));

    // The reader is held to the bytes there are: nothing is sized from the claim.
    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_LE (reader->lengthInSamples, file.getSize());

    std::shared_ptr<WaveformPyramid> pyramid;
    EXPECT_NO_THROW (pyramid = buildWaveformPyramid (file, openAudioReader, {}));
    ASSERT_NE (pyramid, nullptr);
    EXPECT_EQ ((juce::int64) pyramid->samples.size(), reader->lengthInSamples);
}

// A pyramid is found again for the same track and unchanged file; a file changed since, another
// track, or an entry pushed out by newer ones under the byte limit gives none.
TEST (WaveformPyramid, CacheKeepsRecentPyramidsOfUnchangedFiles)
{
    test::TempFolder folder;
    const auto a = writeFloatWav (folder, "a.wav", 1, 40000, quiet);
    const auto b = writeFloatWav (folder, "b.wav", 1, 40000, quiet);
    const auto c = writeFloatWav (folder, "c.wav", 1, 40000, quiet);
    const juce::Uuid idA, idB, idC;
    const auto pyramidA = buildWaveformPyramid (a, openAudioReader, {});
    const auto pyramidB = buildWaveformPyramid (b, openAudioReader, {});
    const auto pyramidC = buildWaveformPyramid (c, openAudioReader, {});
    ASSERT_NE (pyramidA, nullptr);

    // Room for two of them.
    WaveformPyramidCache cache (bytesOf (*pyramidA) * 2 + 16);
    cache.add (idA, a, pyramidA);
    cache.add (idB, b, pyramidB);
    EXPECT_EQ (cache.find (idA, a), pyramidA);
    EXPECT_EQ (cache.find (idB, b), pyramidB);
    EXPECT_EQ (cache.find (idC, c), nullptr);
    EXPECT_EQ (cache.find (idA, b), nullptr) << "another file under the same track";

    // A was dropped by the lookup of the wrong file; B is the oldest when C comes.
    cache.add (idA, a, pyramidA);
    cache.add (idC, c, pyramidC);
    EXPECT_EQ (cache.size(), 2u);
    EXPECT_EQ (cache.find (idB, b), nullptr);
    EXPECT_EQ (cache.find (idA, a), pyramidA);

    // The file changed on disk.
    writeFloatWav (folder, "a.wav", 1, 50000, quiet);
    EXPECT_EQ (cache.find (idA, a), nullptr);
    EXPECT_EQ (cache.find (idC, c), pyramidC);

    // The newest stays even when it alone is over the limit.
    WaveformPyramidCache tiny (1);
    tiny.add (idA, b, pyramidB);
    tiny.add (idC, c, pyramidC);
    EXPECT_EQ (tiny.size(), 1u);
    EXPECT_EQ (tiny.find (idC, c), pyramidC);
}

// The samples of a build go to a nameless file in the spill folder; a folder that cannot take
// one keeps them in memory. Either way the pyramid is the same, and no file is ever named.
TEST (WaveformPyramid, SamplesInAFileDrawAsSamplesInMemory)
{
    test::TempFolder folder;
    const auto spill = folder.child ("spill");
    ASSERT_TRUE (spill.createDirectory());
    // Several read blocks and a last block that ends inside a bucket.
    const auto file = writeFloatWav (folder, "mix.wav", 2, 3 * 65536 + 45, [] (int ch, juce::int64 n)
    {
        return (ch == 0 ? 0.7f : -0.4f) * std::sin ((float) n * (0.002f + 0.00000003f * (float) n));
    });

    const auto mapped = buildWaveformPyramid (file, openAudioReader, {}, spill);
    const auto inMemory = buildWaveformPyramid (file, openAudioReader, {}, folder.child ("no such folder"));
    ASSERT_NE (mapped, nullptr);
    ASSERT_NE (inMemory, nullptr);
    EXPECT_TRUE (mapped->samples.isMapped());
    EXPECT_FALSE (inMemory->samples.isMapped());
    EXPECT_EQ (spill.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ASSERT_EQ (mapped->samples.size(), (size_t) 3 * 65536 + 45);
    ASSERT_EQ (mapped->samples.size(), inMemory->samples.size());
    EXPECT_TRUE (std::equal (mapped->samples.begin(), mapped->samples.end(), inMemory->samples.begin()));

    // The levels as if built from all samples at once.
    const std::vector<int16_t> all (inMemory->samples.begin(), inMemory->samples.end());
    auto expected = buildPyramidLevel0 (all);
    ASSERT_EQ (mapped->levels.size(), inMemory->levels.size());
    for (size_t k = 0; k < mapped->levels.size(); ++k)
    {
        EXPECT_EQ (mapped->levels[k].mins, expected.mins) << k;
        EXPECT_EQ (mapped->levels[k].maxs, expected.maxs) << k;
        EXPECT_EQ (inMemory->levels[k].mins, expected.mins) << k;
        expected = buildNextPyramidLevel (expected);
    }

    for (const double spp : { 1.0, 31.0, 32.0, 100.0, 5000.0 })
        for (int start = 0; start < (int) all.size(); start += 7919)
            EXPECT_EQ (mapped->getMinMax (start, start + 300, spp), inMemory->getMinMax (start, start + 300, spp)) << start << " at " << spp;

    // What the cache counts is the memory held: the mapped samples are not in it.
    EXPECT_EQ (bytesOf (*inMemory) - bytesOf (*mapped), all.size() * sizeof (int16_t));
    EXPECT_EQ (mapped->samples.mappedBytes(), all.size() * sizeof (int16_t));

    // A change to mapped samples works on a copy in memory.
    WaveformPyramid copy = *mapped;
    copy.samples.push_back (12345);
    ASSERT_FALSE (copy.samples.isMapped());
    EXPECT_EQ (copy.samples.size(), all.size() + 1);
    EXPECT_TRUE (std::equal (all.begin(), all.end(), copy.samples.begin()));
    EXPECT_EQ (copy.samples[all.size()], 12345);
    EXPECT_TRUE (mapped->samples.isMapped());
}

// The temporary files' room on disk bounds the cache as the memory limit does.
TEST (WaveformPyramid, CacheLimitsTheMappedSamplesToo)
{
    test::TempFolder folder;
    const auto spill = folder.child ("spill");
    ASSERT_TRUE (spill.createDirectory());
    const auto a = writeFloatWav (folder, "a.wav", 1, 40000, quiet);
    const auto b = writeFloatWav (folder, "b.wav", 1, 40000, quiet);
    const juce::Uuid idA, idB;
    const auto pyramidA = buildWaveformPyramid (a, openAudioReader, {}, spill);
    const auto pyramidB = buildWaveformPyramid (b, openAudioReader, {}, spill);
    ASSERT_NE (pyramidA, nullptr);
    ASSERT_TRUE (pyramidA->samples.isMapped());

    WaveformPyramidCache roomForBoth ((size_t) 1 << 30, pyramidA->samples.mappedBytes() * 2);
    roomForBoth.add (idA, a, pyramidA);
    roomForBoth.add (idB, b, pyramidB);
    EXPECT_EQ (roomForBoth.size(), 2u);

    WaveformPyramidCache roomForOne ((size_t) 1 << 30, pyramidA->samples.mappedBytes() * 2 - 1);
    roomForOne.add (idA, a, pyramidA);
    roomForOne.add (idB, b, pyramidB);
    EXPECT_EQ (roomForOne.size(), 1u);
    EXPECT_EQ (roomForOne.find (idB, b), pyramidB);
}

} // namespace
} // namespace quenwick
