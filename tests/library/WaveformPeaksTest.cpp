/*
 * Checks the waveform overview from audio to disk and back: computePeaks folds a file into 4096
 * minimum and maximum points, writePeaksFile and readPeaksFile store and validate them, and
 * loadOrComputePeaks joins the two as a cache. Generated WAV files with known samples let points
 * be compared exactly, and referencePeaks gives a slow second answer for longer ones. Later tests
 * damage the stored file or break off the reading, to see that only a valid, complete overview is
 * taken from the cache. The last test works on hand-made points alone and checks where
 * detectSilenceTrim places the start and end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "audio/AudioFormats.h"
#include "audio/MediaTestSupport.h"
#include "library/WaveformPeaks.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

using SampleFn = std::function<float (int, juce::int64)>;

using test::writeFloatWav;

// The per-frame rule, frame by frame, to hold the folding loop against.
WaveformPeaks referencePeaks (int channels, juce::int64 frames, const SampleFn& fn)
{
    // Both arrays start at zero, so a minimum is never above zero, a maximum never below it, and a
    // point that receives no frame stays at zero in both.
    WaveformPeaks peaks { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
    const double samplesPerPoint = (double) frames / 4096.0;
    for (juce::int64 f = 0; f < frames; ++f)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += fn (ch, f);
        // Channels are averaged before the peak is taken, so the points describe the mono mix and
        // not the loudest channel.
        float v = sum / (float) channels;
        // The comparison is written so that a NaN fails it and becomes 1; a plain std::min could
        // let the NaN through, depending on argument order.
        v = std::max (v < 1.0f ? v : 1.0f, -1.0f);
        // With 2 frames a point spans 2/4096 of a frame, so frame 1 lands in point 2048. The cap
        // keeps a quotient that rounds up to 4096 inside the arrays.
        const auto point = (size_t) std::min ((int) ((double) f / samplesPerPoint), 4095);
        peaks.mins[point] = std::min (peaks.mins[point], v);
        peaks.maxs[point] = std::max (peaks.maxs[point], v);
    }
    return peaks;
}

// Rising by frame, so a point's maximum names the last frame that reached it.
float ramp (juce::int64 n) { return (float) (n + 1) / 65536.0f; }

// Uses lengths where the frame that belongs to each point can be worked out by hand.
TEST (WaveformPeaks, FramesLandInTheirPoints)
{
    test::TempFolder folder;

    {
        // One frame for each point. The ramp values are multiples of 1/65536, which a float holds
        // exactly, so the comparison needs no tolerance.
        const auto peaks = computePeaks (writeFloatWav (folder, "exact.wav", 1, 4096, [] (int, juce::int64 n) { return ramp (n); }), openAudioReader);
        ASSERT_TRUE (peaks.has_value());
        ASSERT_EQ (peaks->maxs.size(), 4096u);
        for (size_t i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (peaks->maxs[i], ramp ((juce::int64) i)) << i;
            ASSERT_EQ (peaks->mins[i], 0.0f) << i;
        }
    }

    {
        // The two frames land at the start and the middle, and the points between them stay at
        // zero instead of being filled from a neighbour.
        const auto peaks = computePeaks (writeFloatWav (folder, "two.wav", 1, 2, [] (int, juce::int64 n) { return n == 0 ? -0.25f : 0.75f; }), openAudioReader);
        ASSERT_TRUE (peaks.has_value());
        for (size_t i = 0; i < 4096; ++i)
        {
            const float expectedMin = i == 0 ? -0.25f : 0.0f;
            const float expectedMax = i == 2048 ? 0.75f : 0.0f;
            ASSERT_EQ (peaks->mins[i], expectedMin) << i;
            ASSERT_EQ (peaks->maxs[i], expectedMax) << i;
        }
    }

    {
        // Fewer frames than points: the last point receives none.
        const auto peaks = computePeaks (writeFloatWav (folder, "short.wav", 1, 4095, [] (int, juce::int64 n) { return ramp (n); }), openAudioReader);
        ASSERT_TRUE (peaks.has_value());
        // The last frame, 4094, gives 4094 * 4096 / 4095, about 4094.9998, which is cut down to
        // point 4094.
        EXPECT_EQ (peaks->maxs[4094], ramp (4094));
        EXPECT_EQ (peaks->maxs[4095], 0.0f);
    }
}

TEST (WaveformPeaks, FoldingMatchesTheFrameRuleAcrossReadBlocks)
{
    test::TempFolder folder;

    // Lengths that leave points of uneven size and runs that straddle the 262144-frame reads.
    struct Case { int channels; juce::int64 frames; };
    // 262145 leaves a single frame for the second read, 530001 needs two full reads and 5713
    // frames more, and 4097 has just one frame more than there are points.
    const Case cases[] = { { 1, 1000003 }, { 2, 262145 }, { 3, 530001 }, { 2, 4097 } };

    for (const auto& c : cases)
    {
        const SampleFn fn = [] (int ch, juce::int64 n)
        {
            // The channels differ in level, so a skipped or doubled channel changes the mix, and
            // the fast sine makes neighbouring frames differ, so a frame put in the wrong point is
            // likely to show.
            const auto x = (double) n;
            return (float) ((0.3 + 0.2 * ch) * std::sin (x * 0.0137) * std::cos (x * 0.000091) + 0.4 * std::sin (x * 1.9));
        };

        const auto file = writeFloatWav (folder, "fold" + juce::String (c.frames) + ".wav", c.channels, c.frames, fn);
        bool complete = false;
        const auto peaks = computePeaks (file, openAudioReader, &complete);
        ASSERT_TRUE (peaks.has_value());
        EXPECT_TRUE (complete);

        const auto expected = referencePeaks (c.channels, c.frames, fn);
        // The comparison is exact, so a faster folding loop must keep the same float rounding as
        // referencePeaks, including the order in which channels are summed.
        EXPECT_TRUE (*peaks == expected) << c.channels << " channels, " << c.frames << " frames";
    }
}

// Opposite channels must cancel to exactly zero, which shows that mixing comes before peak
// finding; peaks taken per channel would reach 0.6.
TEST (WaveformPeaks, MonoMixCancelsOppositeChannelsAndClamps)
{
    test::TempFolder folder;

    const auto opposite = computePeaks (writeFloatWav (folder, "opposite.wav", 2, 20000,
                                                       [] (int ch, juce::int64 n) { return (ch == 0 ? 0.6f : -0.6f) * std::sin ((float) n * 0.05f); }), openAudioReader);
    ASSERT_TRUE (opposite.has_value());
    for (size_t i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (opposite->mins[i], 0.0f) << i;
        ASSERT_EQ (opposite->maxs[i], 0.0f) << i;
    }

    // 8192 frames put one even and one odd frame in each point, so every point meets both limits:
    // 1.5 is clamped to 1 and -3 to -1.
    const auto loud = computePeaks (writeFloatWav (folder, "loud.wav", 1, 8192,
                                                   [] (int, juce::int64 n) { return n % 2 == 0 ? 1.5f : -3.0f; }), openAudioReader);
    ASSERT_TRUE (loud.has_value());
    for (size_t i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (loud->maxs[i], 1.0f) << i;
        ASSERT_EQ (loud->mins[i], -1.0f) << i;
    }
}

// The file is a 12-byte header, then 4096 minimum floats from offset 12, then 4096 maximum floats
// from 12 + 16384 = 16396, which ends at 32780 bytes.
TEST (WaveformPeaks, FileHasTheDocumentedLayout)
{
    test::TempFolder folder;
    WaveformPeaks peaks { std::vector<float> (4096), std::vector<float> (4096) };
    for (size_t i = 0; i < 4096; ++i)
    {
        // Each point gets its own value, and the two arrays use different scales, so swapped
        // arrays or a shifted offset would be noticed.
        peaks.mins[i] = -(float) i / 4096.0f;
        peaks.maxs[i] = (float) i / 8192.0f;
    }

    const auto file = folder.child ("Waveforms/abc.peaks");
    writePeaksFile (peaks, file);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), 32780u);

    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_EQ (std::memcmp (b, "KPSW", 4), 0);
    // Both words are stored low byte first: version 2, then the count 4096, which is 0x1000 and so
    // begins 00 10.
    const unsigned char versionAndCount[] = { 2, 0, 0, 0, 0x00, 0x10, 0, 0 };
    EXPECT_EQ (std::memcmp (b + 4, versionAndCount, 8), 0);

    // Builds the word from single bytes, so the check does not depend on the byte order of the
    // machine running it; memcpy then reinterprets the bits without breaking aliasing rules.
    const auto floatAt = [b] (size_t offset)
    {
        const juce::uint32 bits = (juce::uint32) b[offset] | ((juce::uint32) b[offset + 1] << 8)
                                | ((juce::uint32) b[offset + 2] << 16) | ((juce::uint32) b[offset + 3] << 24);
        float f;
        std::memcpy (&f, &bits, 4);
        return f;
    };
    EXPECT_EQ (floatAt (12 + 4 * 1000), peaks.mins[1000]);
    EXPECT_EQ (floatAt (16396), peaks.maxs[0]);
    EXPECT_EQ (floatAt (16396 + 4 * 4095), peaks.maxs[4095]);

    const auto back = readPeaksFile (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_TRUE (*back == peaks);

    // No temporary files are left beside it.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A full disk keeps the overview there was; a link at the overview's name is replaced, never
// written through.
TEST (WaveformPeaks, WritingKeepsTheOldFileOnAFullDiskAndReplacesALink)
{
    test::TempFolder folder;
    const WaveformPeaks first { std::vector<float> (4096, -0.25f), std::vector<float> (4096, 0.25f) };
    const WaveformPeaks second { std::vector<float> (4096, -0.75f), std::vector<float> (4096, 0.75f) };
    const auto file = folder.child ("Waveforms/abc.peaks");
    writePeaksFile (first, file);

    {
        // 4096 bytes is well below the 32780 an overview needs, so this write cannot finish.
        const test::ScopedFileSizeLimit limit (4096);
        writePeaksFile (second, file);
    }

    ASSERT_TRUE (readPeaksFile (file).has_value());
    EXPECT_TRUE (*readPeaksFile (file) == first);
    // The failed attempt must not leave a partial file beside the old overview either.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    const auto elsewhere = folder.child ("elsewhere.bin");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep me"));
    // The overview has to go first, because the link is created without permission to overwrite.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (elsewhere.createSymbolicLink (file, false));
    writePeaksFile (second, file);

    // The name now holds a regular file with the second overview, while the link's former target
    // keeps its text.
    EXPECT_FALSE (file.isSymbolicLink());
    ASSERT_TRUE (readPeaksFile (file).has_value());
    EXPECT_TRUE (*readPeaksFile (file) == second);
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep me");
}

// Each case changes one thing in a valid file. readPeaksFile must refuse the result, and
// loadOrComputePeaks must then fall back to the audio and repair the cache.
TEST (WaveformPeaks, ReaderRefusesAnythingButAValidFile)
{
    test::TempFolder folder;
    WaveformPeaks valid { std::vector<float> (4096, -0.5f), std::vector<float> (4096, 0.5f) };
    const auto good = folder.child ("good.peaks");
    writePeaksFile (valid, good);
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));

    // Writes low byte first, matching the stored layout, so a case can name the value it wants at
    // an offset.
    const auto setWord = [] (juce::MemoryBlock& m, size_t offset, juce::uint32 value)
    {
        for (int k = 0; k < 4; ++k)
            m[(int) offset + k] = (char) ((value >> (8 * k)) & 0xff);
    };

    struct Case { const char* name; std::function<void (juce::MemoryBlock&)> damage; };
    // The size cases break the exact length and the others keep it, so each header or value check
    // has to catch its own case. The magic case holds the right four letters in reverse order, and
    // the value cases touch a single float, one of them the very last in the file.
    const Case cases[] = {
        { "one byte more", [] (juce::MemoryBlock& m) { m.append ("x", 1); } },
        { "one byte less", [] (juce::MemoryBlock& m) { m.setSize (m.getSize() - 1); } },
        { "header only", [] (juce::MemoryBlock& m) { m.setSize (12); } },
        { "empty", [] (juce::MemoryBlock& m) { m.setSize (0); } },
        { "version 1", [&] (juce::MemoryBlock& m) { setWord (m, 4, 1); } },
        { "wrong magic", [&] (juce::MemoryBlock& m) { setWord (m, 0, 0x4B505357); } },
        { "count 4095", [&] (juce::MemoryBlock& m) { setWord (m, 8, 4095); } },
        { "NaN minimum", [&] (juce::MemoryBlock& m) { setWord (m, 12 + 4 * 7, 0x7FC00000); } },
        { "infinite maximum", [&] (juce::MemoryBlock& m) { setWord (m, 16396 + 4 * 4095, 0x7F800000); } },
        { "maximum of 2", [&] (juce::MemoryBlock& m) { setWord (m, 16396, 0x40000000); } },
    };

    const auto media = writeFloatWav (folder, "media.wav", 1, 10000, [] (int, juce::int64 n) { return 0.25f * std::sin ((float) n); });

    for (const auto& c : cases)
    {
        // A fresh copy keeps the damage of one case from reaching the next.
        auto bytes = goodBytes;
        c.damage (bytes);
        const auto file = folder.child ("damaged.peaks");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_FALSE (readPeaksFile (file).has_value()) << c.name;

        // The damaged file is recomputed and replaced by a valid one.
        const auto result = loadOrComputePeaks (media, file, openAudioReader);
        EXPECT_TRUE (result.ok) << c.name;
        EXPECT_FALSE (result.fromCache) << c.name;
        const auto rewritten = readPeaksFile (file);
        ASSERT_TRUE (rewritten.has_value()) << c.name;
        EXPECT_TRUE (*rewritten == result.peaks) << c.name;
    }

    // An invalid File, a missing file and a folder all count as having no overview.
    EXPECT_FALSE (readPeaksFile (juce::File()).has_value());
    EXPECT_FALSE (readPeaksFile (folder.child ("missing.getPeaks()")).has_value());
    EXPECT_FALSE (readPeaksFile (folder.path()).has_value());
}

// The fixed seed makes each run produce the same bytes, so a failing round can be repeated.
TEST (WaveformPeaks, ReaderSurvivesArbitraryBytes)
{
    test::TempFolder folder;
    const auto file = folder.child ("noise.peaks");
    std::mt19937 random (1234);

    for (int round = 0; round < 300; ++round)
    {
        // Two rounds in three have the exact file size, so that the size check alone does not turn
        // them away.
        juce::MemoryBlock bytes (round % 3 == 0 ? (size_t) (random() % 40000) : 32780u);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[(int) i] = (char) random();
        // Even rounds get a valid header where it fits, which takes full-size files past the
        // header checks and on to the random floats.
        if (round % 2 == 0 && bytes.getSize() >= 12)
        {
            const unsigned char header[] = { 'K', 'P', 'S', 'W', 2, 0, 0, 0, 0x00, 0x10, 0, 0 };
            bytes.copyFrom (header, 0, sizeof (header));
        }
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // Refusing the bytes is a good outcome too; an overview that is accepted must have full
        // arrays and values within -1 to 1.
        if (const auto peaks = readPeaksFile (file))
        {
            ASSERT_EQ (peaks->mins.size(), 4096u);
            for (size_t i = 0; i < 4096; ++i)
            {
                ASSERT_TRUE (peaks->mins[i] >= -1.0f && peaks->mins[i] <= 1.0f);
                ASSERT_TRUE (peaks->maxs[i] >= -1.0f && peaks->maxs[i] <= 1.0f);
            }
        }
    }
}

TEST (WaveformPeaks, LoadOrComputeCachesACompleteOverview)
{
    test::TempFolder folder;
    const auto media = folder.child ("song.flac");
    test::FixtureAudio audio;
    // About 73 frames fall into each point while one cycle of the tone takes 44.1, so each point
    // sees a whole cycle and reaches close to 0.8 both ways.
    audio.frames = 300000;
    audio.sample = test::sineWave (1000.0, 44100.0, 0.8f);
    ASSERT_TRUE (test::writeAudioFixture (media, audio));
    const auto peaksFile = folder.child ("Waveforms/song.peaks");

    const auto first = loadOrComputePeaks (media, peaksFile, openAudioReader);
    ASSERT_TRUE (first.ok);
    EXPECT_FALSE (first.fromCache);
    EXPECT_EQ (first.peaks.mins.size(), 4096u);
    EXPECT_GT (first.peaks.maxs[100], 0.7f);
    EXPECT_LT (first.peaks.mins[100], -0.7f);
    EXPECT_EQ (peaksFile.getSize(), 32780);

    // The same call now finds the stored file, and its points must equal the computed ones
    // exactly, since floats are stored bit for bit.
    const auto second = loadOrComputePeaks (media, peaksFile, openAudioReader);
    ASSERT_TRUE (second.ok);
    EXPECT_TRUE (second.fromCache);
    EXPECT_TRUE (second.peaks == first.peaks);

    // Nothing readable and nothing cached: no overview, and no file made.
    const auto text = folder.child ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto nothing = loadOrComputePeaks (text, folder.child ("Waveforms/notes.peaks"), openAudioReader);
    EXPECT_FALSE (nothing.ok);
    EXPECT_FALSE (computePeaks (text, openAudioReader).has_value());
    EXPECT_FALSE (folder.child ("Waveforms/notes.peaks").exists());
}

// An audio file without frames is a success with empty arrays, and what gets stored is the 12-byte
// header alone. The reader refuses such a file, so the second round computes again.
TEST (WaveformPeaks, FileWithoutFramesIsRecomputedEverySelection)
{
    test::TempFolder folder;
    // The empty sample function is acceptable only because there are no frames to ask it for;
    // calling it would throw.
    const auto media = writeFloatWav (folder, "empty.wav", 2, 0, {});
    const auto peaksFile = folder.child ("empty.peaks");

    for (int selection = 0; selection < 2; ++selection)
    {
        const auto result = loadOrComputePeaks (media, peaksFile, openAudioReader);
        EXPECT_TRUE (result.ok);
        EXPECT_FALSE (result.fromCache);
        EXPECT_TRUE (result.peaks.mins.empty());
        EXPECT_TRUE (result.peaks.maxs.empty());
        EXPECT_EQ (peaksFile.getSize(), 12);
    }
}

// A read failure still gives a usable overview, but it is reported as incomplete and not stored,
// so a later selection can try again.
TEST (WaveformPeaks, OverviewCutShortByAReadFailureIsNotCached)
{
    test::TempFolder folder;
    const auto whole = folder.child ("whole.mp3");
    const auto cut = folder.child ("cut.mp3");
    ASSERT_TRUE (test::writeToneMp3 (whole, 20.0));

    // Each reading opens the file whole, which then breaks off half way.
    const AudioReaderOpener openThenCut = [&] (const juce::File& file)
    {
        whole.copyFileTo (file);
        auto reader = openAudioReader (file);
        test::cutInPlace (file, 0.5);
        return reader;
    };

    // Starts as true, so the false expected below can only come from computePeaks.
    bool complete = true;
    const auto partial = computePeaks (cut, openThenCut, &complete);
    ASSERT_TRUE (partial.has_value());
    EXPECT_FALSE (complete);
    ASSERT_EQ (partial->maxs.size(), 4096u);
    // The points are laid out over the full length, so the cut falls near point 2048: 500 lies
    // well before it and 4000 well after.
    EXPECT_GT (partial->maxs[500], 0.6f);   // read before the failure
    EXPECT_EQ (partial->maxs[4000], 0.0f);  // never reached
    EXPECT_EQ (partial->mins[4000], 0.0f);

    const auto peaksFile = folder.child ("cut.peaks");
    // The second round would come from the cache if the first had stored its partial result.
    for (int selection = 0; selection < 2; ++selection)
    {
        const auto result = loadOrComputePeaks (cut, peaksFile, openThenCut);
        EXPECT_TRUE (result.ok);
        EXPECT_FALSE (result.fromCache);
        EXPECT_TRUE (result.peaks == *partial);
        EXPECT_FALSE (peaksFile.exists());
    }

    complete = false;
    ASSERT_TRUE (computePeaks (whole, openAudioReader, &complete).has_value());
    EXPECT_TRUE (complete);
}

// The expected times follow from the point length. At 409.6 seconds a point lasts 0.1: sound from
// point 100 to 3000 starts at 10.0 - 0.15 = 9.85 and ends at 300.1 + 0.25 = 300.35, counting the
// last point in full. Where no usable range is found, the whole duration comes back.
TEST (WaveformPeaks, SilenceTrim)
{
    const auto shape = [] (std::initializer_list<std::pair<int, float>> loudPoints)
    {
        WaveformPeaks peaks { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
        for (auto [point, level] : loudPoints)
        {
            peaks.maxs[(size_t) point] = level;
            peaks.mins[(size_t) point] = -level;
        }
        return peaks;
    };
    // Only the minimums are set, so these cases also show that a loud negative side alone counts
    // as sound.
    const auto span = [] (int from, int to, float level)
    {
        WaveformPeaks peaks { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
        for (int i = from; i <= to; ++i)
            peaks.mins[(size_t) i] = -level;
        return peaks;
    };

    struct Case { const char* name; WaveformPeaks peaks; double duration; double start; double end; };
    // Point 4094 is among the last three and may start the sound alone; 4092 is not and is treated
    // as a click. In the short range, points of 0.01 seconds give 19.85 to 20.28, only 0.43
    // seconds, so nothing is trimmed.
    const Case cases[] = {
        { "sound from point 100 to 3000", span (100, 3000, 0.5f), 409.6, 9.85, 300.35 },
        { "a click before the sound is ignored", [&] { auto p = span (100, 3000, 0.5f); p.maxs[10] = 0.9f; return p; }(), 409.6, 9.85, 300.35 },
        { "lone click and nothing after", shape ({ { 5, 0.9f } }), 409.6, 0.0, 409.6 },
        { "two clicks seven points apart", shape ({ { 5, 0.9f }, { 12, 0.9f } }), 409.6, 0.0, 409.6 },
        { "three close points start the sound", shape ({ { 200, 0.5f }, { 203, 0.5f }, { 206, 0.5f } }), 409.6, 19.85, 20.95 },
        { "a lone point among the last three", shape ({ { 4094, 0.5f } }), 4096.0, 4093.85, 4095.25 },
        { "a lone point just before them", shape ({ { 4092, 0.5f } }), 4096.0, 0.0, 4096.0 },
        { "range under half a second", shape ({ { 2000, 0.5f }, { 2001, 0.5f }, { 2002, 0.5f } }), 40.96, 0.0, 40.96 },
        { "quiet points under the threshold", [&] { auto p = span (100, 3000, 0.5f); p.maxs[3500] = 0.0025f; return p; }(), 409.6, 9.85, 300.35 },
        { "all silent", shape ({}), 100.0, 0.0, 100.0 },
        { "no points", WaveformPeaks {}, 12.0, 0.0, 12.0 },
        { "arrays of different sizes", [&] { auto p = span (100, 3000, 0.5f); p.maxs.pop_back(); return p; }(), 409.6, 0.0, 409.6 },
        { "no duration", span (100, 3000, 0.5f), 0.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto range = detectSilenceTrim (c.peaks, c.duration);
        // The tolerance absorbs rounding in the point-to-seconds arithmetic and is far smaller
        // than one point.
        EXPECT_NEAR (range.startSeconds, c.start, 1e-9) << c.name;
        EXPECT_NEAR (range.endSeconds, c.end, 1e-9) << c.name;
    }
}

} // namespace
} // namespace quenwick
