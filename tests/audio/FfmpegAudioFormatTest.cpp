#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "audio/AudioFormats.h"
#include "audio/FfmpegAudioFormat.h"
#include "EngineTestRig.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/PcmCodings.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

struct Encoded
{
    const char* name;
    juce::StringArray codecArguments;
    double rate;        // what the codec decodes at
    int frameSize;      // one codec frame, the duration's tolerance
    float seekTolerance; // 0: a seek gives the very samples of a straight decode
};

const Encoded encodings[] = {
    { "tone.mp3", { "-codec:a", "libmp3lame", "-b:a", "128k" }, 44100.0, 1152, 0.0f },
    // Noise substitution draws random noise, differently on every decode.
    { "tone.m4a", { "-codec:a", "aac", "-aac_pns", "0", "-b:a", "128k" }, 44100.0, 1024, 0.0f },
    { "tone.wma", { "-codec:a", "wmav2" }, 44100.0, 2048, 0.0f },
    // Opus decoders carry band energies from frame to frame: after a seek they converge on
    // the straight decode to the last bits of a float rather than match it bit for bit.
    { "tone.opus", { "-codec:a", "libopus" }, 48000.0, 960, 1.0e-6f },
    { "tone.webm", { "-codec:a", "libopus" }, 48000.0, 960, 1.0e-6f },
    { "tone.ogg", { "-codec:a", "libvorbis" }, 44100.0, 2048, 0.0f },
};

constexpr double sourceSeconds = 3.3;

// A 44.1 kHz stereo source with different tones per channel, encoded by the ffmpeg program.
juce::File encode (test::TempFolder& folder, const Encoded& e, double seconds = sourceSeconds)
{
    const auto source = folder.child (juce::String ("source-") + e.name + ".wav");
    test::FixtureAudio audio;
    audio.frames = (juce::int64) (seconds * 44100.0);
    audio.sample = [] (int ch, juce::int64 n) { return 0.4f * (float) std::sin ((ch == 0 ? 440.0 : 587.0) * 2.0 * juce::MathConstants<double>::pi * (double) n / 44100.0); };
    if (! test::writeAudioFixture (source, audio))
        return {};

    const auto target = folder.child (e.name);
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
    args.addArray (e.codecArguments);
    args.add (target.getFullPathName());
    return test::runCommand (args).exitCode == 0 ? target : juce::File();
}

juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int frames, bool* ok = nullptr)
{
    juce::AudioBuffer<float> out ((int) reader.numChannels, frames);
    const bool read = reader.read (out.getArrayOfWritePointers(), (int) reader.numChannels, start, frames);
    if (ok != nullptr)
        *ok = read;
    return out;
}

// The whole file read from start to end, in blocks of an odd size.
juce::AudioBuffer<float> straightDecode (juce::AudioFormatReader& reader)
{
    const auto length = reader.lengthInSamples;
    juce::AudioBuffer<float> all ((int) reader.numChannels, (int) length);
    for (juce::int64 p = 0; p < length; p += 1001)
    {
        const int n = (int) std::min<juce::int64> (1001, length - p);
        bool ok = false;
        const auto part = readRange (reader, p, n, &ok);
        EXPECT_TRUE (ok) << p;
        for (int ch = 0; ch < all.getNumChannels(); ++ch)
            all.copyFrom (ch, (int) p, part, ch, 0, n);
    }
    return all;
}

float largestDifference (const juce::AudioBuffer<float>& a, int aOffset, const juce::AudioBuffer<float>& b, int bOffset, int frames)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < frames; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, aOffset + i) - b.getSample (ch, bOffset + i)));
    return worst;
}

TEST (FfmpegAudioFormat, ReadsEachFormatAtItsLengthAndSeeksToTheFramesOfAStraightDecode)
{
    test::TempFolder folder;
    std::mt19937 random (20261212);

    for (const auto& e : encodings)
    {
        SCOPED_TRACE (e.name);
        const auto file = encode (folder, e);
        ASSERT_TRUE (file.existsAsFile());

        std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String ("FFmpeg audio file"));
        EXPECT_EQ (reader->sampleRate, e.rate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_NEAR ((double) reader->lengthInSamples, sourceSeconds * e.rate, e.frameSize);

        // The tones come out where they went in: no encoder delay in front of them.
        const auto start = readRange (*reader, 0, 4096);
        EXPECT_GT (start.getMagnitude (0, 0, 256), 0.05f);
        EXPECT_GT (start.getMagnitude (0, 2048, 2048), 0.3f);
        EXPECT_LT (start.getMagnitude (0, 2048, 2048), 0.5f);

        const auto length = reader->lengthInSamples;
        const auto straight = straightDecode (*reader);

        std::uniform_int_distribution<juce::int64> where (0, length - 1);
        std::uniform_int_distribution<int> howMany (1, 6000);
        for (int i = 0; i < 60; ++i)
        {
            const auto p = where (random);
            const int n = (int) std::min<juce::int64> (howMany (random), length - p);
            bool ok = false;
            const auto part = readRange (*reader, p, n, &ok);
            ASSERT_TRUE (ok) << p;
            EXPECT_LE (largestDifference (part, 0, straight, (int) p, n), e.seekTolerance) << "at " << p << " for " << n;
        }
    }
}

// A reader's first read far into a longer file, and reads that jump back and forth across it,
// give the samples of a straight decode.
TEST (FfmpegAudioFormat, LateReadsOfALongerFileGiveTheSamplesOfAStraightDecode)
{
    test::TempFolder folder;

    for (const auto& e : encodings)
    {
        if (juce::String (e.name) != "tone.mp3" && juce::String (e.name) != "tone.m4a")
            continue;

        SCOPED_TRACE (e.name);
        const auto file = encode (folder, e, 40.0);
        ASSERT_TRUE (file.existsAsFile());

        std::unique_ptr<juce::AudioFormatReader> straightReader (getAudioFormatManager().createReaderFor (file));
        ASSERT_NE (straightReader, nullptr);
        const auto length = straightReader->lengthInSamples;
        const auto straight = straightDecode (*straightReader);

        const juce::int64 late[] = { length - 4 * 44100, length - 1000, length - 44100 - 577 };
        for (const auto p : late)
        {
            std::unique_ptr<juce::AudioFormatReader> fresh (getAudioFormatManager().createReaderFor (file));
            ASSERT_NE (fresh, nullptr);
            const int n = (int) std::min<juce::int64> (8192, length - p);
            bool ok = false;
            const auto part = readRange (*fresh, p, n, &ok);
            ASSERT_TRUE (ok) << p;
            EXPECT_EQ (largestDifference (part, 0, straight, (int) p, n), 0.0f) << "first read at " << p;
        }

        std::unique_ptr<juce::AudioFormatReader> reused (getAudioFormatManager().createReaderFor (file));
        ASSERT_NE (reused, nullptr);
        const juce::int64 jumps[] = { length - 3 * 44100, 10 * 44100, length - 8192, 5, 30 * 44100 + 1, 30 * 44100 - 44100 };
        for (const auto p : jumps)
        {
            bool ok = false;
            const auto part = readRange (*reused, p, 8192, &ok);
            ASSERT_TRUE (ok) << p;
            EXPECT_EQ (largestDifference (part, 0, straight, (int) p, 8192), 0.0f) << "at " << p << " after other reads";
        }
    }
}

TEST (FfmpegAudioFormat, PlaybackAtSpeedOneGivesTheSamplesOfAStraightDecode)
{
    test::EngineRig rig;
    if (! rig.ready())
        FAIL() << rig.problem();

    for (const auto& e : { encodings[0], encodings[1], encodings[3] })
    {
        SCOPED_TRACE (e.name);
        const auto file = encode (rig.temp, e);
        ASSERT_TRUE (file.existsAsFile());

        std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        const auto straight = straightDecode (*reader);

        // From a second in, as a track resumed at its last position starts.
        const int from = (int) e.rate;
        const int frames = (int) (reader->lengthInSamples - from) - 100;
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        ASSERT_TRUE (test::EngineRig::startDirect (engine, 1.0));
        const auto played = test::EngineRig::renderBlocks (engine, frames);
        EXPECT_EQ (largestDifference (played, 0, straight, from, frames), 0.0f);
    }
}


// The largest difference, in 16-bit steps, between what the reader gave and what ffmpeg wrote
// for the same frames, the reader's floats converted as ffmpeg converts them.
int largestStepDifference (const juce::AudioBuffer<float>& ours, const std::vector<int16_t>& theirs, juce::int64 frames)
{
    const int channels = ours.getNumChannels();
    int worst = 0;
    for (int ch = 0; ch < channels; ++ch)
        for (juce::int64 i = 0; i < frames; ++i)
        {
            const auto step = (int) std::clamp<long> (std::lrint (ours.getSample (ch, (int) i) * 32768.0f), -32768, 32767);
            worst = std::max (worst, std::abs (step - (int) theirs[(size_t) (i * channels + ch)]));
        }
    return worst;
}

// The reader of a file gives every frame that the ffmpeg program decodes from it (`expected`),
// once, in order, and a read anywhere, as the first of a reader or after others, gives the
// samples of a read from the start. `framesKeptBeyond`: frames ffmpeg keeps at the end beyond
// the reader, and why.
// Reads at each target (a reader reused across them, and a fresh one at every freshEvery-th)
// give the samples of a straight decode.
void expectReadsAnywhereMatchTheStraightDecode (const juce::File& file, const juce::AudioBuffer<float>& straight, juce::int64 length,
                                                const std::vector<juce::int64>& targets, size_t freshEvery)
{
    std::unique_ptr<juce::AudioFormatReader> reused (getAudioFormatManager().createReaderFor (file));
    ASSERT_NE (reused, nullptr);

    for (size_t i = 0; i < targets.size(); ++i)
    {
        const auto p = targets[i];
        if (p < 0 || p >= length)
            continue;
        const int n = (int) std::min<juce::int64> (3000, length - p);

        bool ok = false;
        const auto later = readRange (*reused, p, n, &ok);
        EXPECT_TRUE (ok) << "at " << p;
        EXPECT_EQ (largestDifference (later, 0, straight, (int) p, n), 0.0f) << "at " << p << " after other reads";

        if (i % freshEvery == 0)
        {
            std::unique_ptr<juce::AudioFormatReader> fresh (getAudioFormatManager().createReaderFor (file));
            ASSERT_NE (fresh, nullptr);
            const auto first = readRange (*fresh, p, n, &ok);
            EXPECT_TRUE (ok) << "first read at " << p;
            EXPECT_EQ (largestDifference (first, 0, straight, (int) p, n), 0.0f) << "first read at " << p;
        }
    }
}

void expectEveryFrameAtItsPlace (const juce::File& file, const std::vector<int16_t>& expected, int framesKeptBeyond, const char* why)
{
    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
    ASSERT_NE (reader, nullptr) << "no reader; ffmpeg decodes " << expected.size() / 2 << " frames";
    const int channels = (int) reader->numChannels;
    ASSERT_EQ (channels, 2);
    const auto length = reader->lengthInSamples;
    const auto theirLength = (juce::int64) expected.size() / channels;

    EXPECT_GE (theirLength - length, 0) << why << " (ours " << length << ", ffmpeg's " << theirLength << ")";
    EXPECT_LE (theirLength - length, framesKeptBeyond) << why << " (ours " << length << ", ffmpeg's " << theirLength << ")";
    if (framesKeptBeyond > 0)
    {
        EXPECT_EQ (length, (juce::int64) std::llround (4.0 * reader->sampleRate)) << why;
    }

    const auto straight = straightDecode (*reader);
    EXPECT_LE (largestStepDifference (straight, expected, std::min (length, theirLength)), 1);

    // Spread over the file, on and beside the frame sizes of the codecs, and at its end.
    std::vector<juce::int64> targets { 0, 1, length / 3, length / 2 + 7, length - 8192, length - 1025, length - 1 };
    for (const juce::int64 frameSize : { 120, 128, 576, 960, 1024, 1152, 2048, 4096 })
        for (const juce::int64 k : { length / frameSize / 2, length / frameSize - 1 })
            for (const juce::int64 nudge : { -1, 0, 1 })
                targets.push_back (k * frameSize + nudge);
    std::mt19937 random (20261214);
    for (int i = 0; i < 12; ++i)
        targets.push_back (std::uniform_int_distribution<juce::int64> (0, length - 1) (random));
    std::shuffle (targets.begin(), targets.end(), random);
    expectReadsAnywhereMatchTheStraightDecode (file, straight, length, targets, 4);
}

struct TimelineCase
{
    const char* name;          // the extension picks the container
    juce::StringArray codec;   // the ffmpeg program's encoder arguments
    // Frames the ffmpeg program keeps at the end beyond the reader, and why (0: none).
    int framesKeptBeyond = 0;
    const char* why = "";
};

const TimelineCase timelineCases[] = {
    { "clicks.ogg", { "-c:a", "libvorbis" } },
    { "clicks-vorbis.webm", { "-c:a", "libvorbis" } },
    { "clicks.opus", { "-c:a", "libopus" } },
    // Frames of 2.5 ms, which the container's millisecond timestamps do not count.
    { "clicks-short-frames.webm", { "-c:a", "libopus", "-frame_duration", "2.5" } },
    { "clicks.mp3", { "-c:a", "libmp3lame" } },
    // Noise substitution draws different noise after a seek: off, so that seeks compare.
    { "clicks.aac", { "-c:a", "aac", "-aac_pns", "0" } },
    { "clicks.m4a", { "-c:a", "aac", "-aac_pns", "0" }, 1023,
      "the edit list ends the sound before the padding of the encoder's last frame, which ffmpeg keeps" },
    { "clicks.wma", { "-c:a", "wmav2" } },
    { "clicks.caf", { "-c:a", "alac" } },
    // Millisecond timestamps and no frame size stated: the frames are counted as they decode.
    { "clicks-flac.webm", { "-c:a", "flac", "-f", "matroska" } },
    // Two streams one after another; ffmpeg's decodes of each, end to end.
    { "clicks-chained.ogg", { "-c:a", "libvorbis" } },
};

void PrintTo (const TimelineCase& c, std::ostream* out)
{
    *out << c.name;
}

class FfmpegTimeline : public ::testing::TestWithParam<TimelineCase> {};

// A reader gives every frame the decoder produces, once, in order: its length and samples are
// what the ffmpeg program decodes, and a read anywhere, as the first of a reader or after
// others, gives the samples of a read from the start.
TEST_P (FfmpegTimeline, EveryFrameTheDecoderGivesIsAtItsPlace)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto source = folder.child ("clicks.wav");
    ASSERT_TRUE (test::writeClicksWav (source, 0.0, 4.0));

    const auto file = folder.child (c.name);
    std::vector<int16_t> expected;

    if (juce::String (c.name).contains ("chained"))
    {
        const auto later = folder.child ("clicks-later.wav");
        const auto first = folder.child ("link-1.ogg");
        const auto second = folder.child ("link-2.ogg");
        ASSERT_TRUE (test::writeClicksWav (later, 4.0, 2.5) && test::encodeWithFfmpeg (source, first, c.codec)
                     && test::encodeWithFfmpeg (later, second, c.codec));
        juce::MemoryBlock joined, more;
        ASSERT_TRUE (first.loadFileAsData (joined) && second.loadFileAsData (more));
        joined.append (more.getData(), more.getSize());
        ASSERT_TRUE (file.replaceWithData (joined.getData(), joined.getSize()));
        expected = test::decodedByFfmpeg (first);
        const auto rest = test::decodedByFfmpeg (second);
        ASSERT_FALSE (rest.empty());
        expected.insert (expected.end(), rest.begin(), rest.end());
    }
    else
    {
        ASSERT_TRUE (test::encodeWithFfmpeg (source, file, c.codec));
        expected = test::decodedByFfmpeg (file);
    }
    ASSERT_FALSE (expected.empty());

    expectEveryFrameAtItsPlace (file, expected, c.framesKeptBeyond, c.why);
}

INSTANTIATE_TEST_SUITE_P (FfmpegAudioFormat, FfmpegTimeline, ::testing::ValuesIn (timelineCases),
                          [] (const ::testing::TestParamInfo<TimelineCase>& info)
                          {
                              return juce::String (info.param.name).replaceCharacters ("-.", "__").toStdString();
                          });

// Files read as their bytes say, whatever their names say, in every coding ffmpeg plays.
struct ContentCase
{
    const char* name;         // its extension is what the name claims
    juce::StringArray codec;  // the ffmpeg program's arguments, a muxer among them where the name says otherwise
    // Bytes the ffmpeg program does not write, made from what it wrote.
    std::function<juce::MemoryBlock (juce::MemoryBlock)> rewrite = {};
    // Damage a short file shows only near its start, where the reader checks what it indexed.
    int seconds = 3;
};

// Sixteen bytes flipped half-way through a file, as a bad disk block or a broken download leaves them.
juce::MemoryBlock withMiddleFlipped (juce::MemoryBlock bytes)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (size_t i = bytes.getSize() / 2; i < std::min (bytes.getSize(), bytes.getSize() / 2 + 16); ++i)
        b[i] ^= 0x55;
    return bytes;
}

const ContentCase contentCases[] = {
    // Debian's drum kits ship AIFF files named .wav.
    { "aiff-named.wav", { "-c:a", "pcm_s16be", "-f", "aiff" } },
    { "wav-named.aiff", { "-c:a", "pcm_s24le", "-f", "wav" } },
    { "wav-named.mp3", { "-c:a", "pcm_s16le", "-f", "wav" } },
    { "flac-named.wav", { "-c:a", "flac", "-f", "flac" } },
    { "ogg-named.wav", { "-c:a", "libvorbis", "-f", "ogg" } },
    { "mp3-named.aiff", { "-c:a", "libmp3lame", "-f", "mp3" } },
    // The freedesktop sound theme's name for Ogg audio.
    { "vorbis.oga", { "-c:a", "libvorbis" } },
    { "data-size-0.wav", { "-c:a", "pcm_s16le" }, test::withDataSizeZero },
    { "alaw.wav", { "-c:a", "pcm_alaw" } },
    { "mulaw.wav", { "-c:a", "pcm_mulaw" } },
    { "alaw.aiff", { "-c:a", "pcm_alaw" } },
    { "mulaw.aiff", { "-c:a", "pcm_mulaw" } },
    { "raw.aiff", { "-c:a", "pcm_u8" } },
    { "in24.aiff", { "-c:a", "pcm_s24be" }, [] (juce::MemoryBlock b) { return test::aifcOf (b, "in24"); } },
    { "in32.aiff", { "-c:a", "pcm_s32be" }, [] (juce::MemoryBlock b) { return test::aifcOf (b, "in32"); } },
    // The sound chunk holds what plays, whatever the frame count beside the coding says.
    { "count-says-fewer.aiff", { "-c:a", "pcm_s16be" }, [] (juce::MemoryBlock b) { return test::withAiffFrameCount (b, 1000); } },
    { "twelve-bits.wav", { "-c:a", "pcm_s16le" }, test::withTwelveBits },
    { "bw64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" }, [] (juce::MemoryBlock b) { return test::withHeaderId (b, "BW64"); } },
    // Codings the WAV reader leaves to FFmpeg.
    { "ima-adpcm.wav", { "-c:a", "adpcm_ima_wav" } },
    { "ms-adpcm.wav", { "-c:a", "adpcm_ms" } },
    // Damaged in the middle: the pages after the damage keep their granule positions.
    { "damaged.ogg", { "-c:a", "libvorbis" }, withMiddleFlipped, 12 },
    { "damaged-flac.oga", { "-c:a", "flac", "-f", "ogg" }, withMiddleFlipped, 12 },
};

void PrintTo (const ContentCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadByContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P (ReadByContent, EveryFrameFfmpegDecodesIsAtItsPlace)
{
    const auto& c = GetParam();
    test::TempFolder folder;

    // Notes with sharp attacks, clicks of noise and silences, unlike on each channel.
    test::FixtureAudio audio;
    audio.frames = c.seconds * 44100 + 17;
    audio.bitsPerSample = 32;
    audio.sample = test::variedSound;
    const auto source = folder.child ("source.wav");
    ASSERT_TRUE (test::writeAudioFixture (source, audio));

    const auto file = folder.child (c.name);
    ASSERT_TRUE (test::encodeWithFfmpeg (source, file, c.codec));
    if (c.rewrite)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto rewritten = c.rewrite (bytes);
        ASSERT_FALSE (rewritten.isEmpty());
        ASSERT_TRUE (file.replaceWithData (rewritten.getData(), rewritten.getSize()));
    }

    const auto expected = test::decodedByFfmpeg (file);
    ASSERT_FALSE (expected.empty());
    expectEveryFrameAtItsPlace (file, expected, 0, "");

    // The probe and the engine's opening choose the same reader.
    const auto info = probeAudioFile (file);
    ASSERT_TRUE (info.has_value());
    EXPECT_DOUBLE_EQ (info->durationSeconds * 44100.0, (double) (expected.size() / 2));
    EXPECT_NE (openAudioReader (file), nullptr);
}

INSTANTIATE_TEST_SUITE_P (AudioFormats, ReadByContent, ::testing::ValuesIn (contentCases),
                          [] (const ::testing::TestParamInfo<ContentCase>& info)
                          {
                              return juce::String (info.param.name).replaceCharacters ("-.", "__").toStdString();
                          });



// A file read through a stream that counts the bytes asked of it: the work a reader does,
// whatever the machine's speed.
class CountingStream : public juce::InputStream
{
public:
    explicit CountingStream (const juce::File& file) : in (file) {}

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }

    int read (void* dest, int bytes) override
    {
        const int n = in.read (dest, bytes);
        *counted += std::max (0, n);
        return n;
    }

    std::shared_ptr<juce::int64> counted = std::make_shared<juce::int64> (0);

private:
    juce::FileInputStream in;
};

struct WorkCase
{
    const char* name;
    const char* source;        // what the ffmpeg program makes the sound from
    bool viaWma;               // encoded to WMA first
    juce::StringArray codec;
    bool framesOfFfmpeg;       // the reader gives as many frames as the ffmpeg program
};

// Opening a file reads it about once (twice for Ogg, whose pages are walked first), a read from
// start to end once more, and a read anywhere reads only the packets near it: the work is
// bounded by the file's size whatever its packets, and a seek by what lies near its target.
TEST (FfmpegAudioFormat, ReadingAFileCostsItsBytesAndASeekOnlyWhatLiesNearIt)
{
    const WorkCase cases[] = {
        // 40,000 packets of 2.5 ms: almost nothing in each.
        { "tiny-packets.webm", "anoisesrc=c=pink:r=48000:a=0.0005:d=100", false,
          { "-ac", "1", "-c:a", "libopus", "-frame_duration", "2.5", "-b:a", "6k" }, true },
        // Made from a WMA, whose millisecond timestamps leave the granule positions uneven: after
        // a seek the demuxer times the packets otherwise than on a straight read, and the last
        // granule position ends the sound a few frames before FFmpeg's own trimming does.
        { "from-wma.ogg", "aevalsrc=0.3*sin(2*PI*(220+50*sin(t))*t)+0.2*(random(0)*2-1):s=44100:d=60", true,
          { "-c:a", "libvorbis", "-q:a", "8" }, false },
    };

    // What FFmpeg reads ahead at once, a few times over: a seek reads at least that much.
    constexpr juce::int64 ioAllowance = 4 * 65536;

    test::TempFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto made = folder.child (juce::String (c.name) + ".wav");
        ASSERT_EQ (test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", c.source,
                                       made.getFullPathName() }).exitCode, 0);
        if (c.viaWma)
        {
            const auto wma = folder.child (juce::String (c.name) + ".wma");
            ASSERT_TRUE (test::encodeWithFfmpeg (made, wma, { "-ac", "2", "-c:a", "wmav2" }));
            made = wma;
        }
        const auto file = folder.child (c.name);
        ASSERT_TRUE (test::encodeWithFfmpeg (made, file, c.codec));
        const auto size = file.getSize();

        auto* stream = new CountingStream (file);
        const auto counted = stream->counted;
        FfmpegAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
        ASSERT_NE (reader, nullptr);
        const auto opened = *counted;
        EXPECT_LE (opened, size * 5 / 2 + ioAllowance);

        const auto length = reader->lengthInSamples;
        if (c.framesOfFfmpeg)
        {
            EXPECT_EQ (length, (juce::int64) test::decodedByFfmpeg (file).size() / reader->numChannels);
        }

        juce::AudioBuffer<float> block ((int) reader->numChannels, 65536);
        bool allRead = true;
        for (juce::int64 p = 0; p < length; p += block.getNumSamples())
            allRead = reader->read (&block, 0, (int) std::min<juce::int64> (block.getNumSamples(), length - p), p, true, true) && allRead;
        EXPECT_TRUE (allRead);
        const auto straight = *counted - opened;
        EXPECT_LE (straight, size + ioAllowance);

        // Back and forth over the second half, each read far from the one before.
        for (int i = 0; i < 10; ++i)
        {
            const auto p = length / 2 + (i % 2 == 0 ? i : 10 - i) * (length / 22);
            EXPECT_TRUE (reader->read (&block, 0, 4096, p, true, true)) << p;
        }
        EXPECT_LE (*counted - opened - straight, 10 * ioAllowance);
    }
}


// Files as their bytes say them: a FLAC frame damaged or cut off, a chained Ogg whose links
// change rate, an Opus stream of one packet. Each reads as the ffmpeg program decodes it, read
// straight, in the waveform pyramid's blocks of 65,536 frames, or from anywhere.
enum class BytesFixture { damagedFlacFrame, flacCutMidFrame, chainedRates, onePacketOpus };

struct BytesCase
{
    const char* name;
    BytesFixture fixture;
};

const BytesCase bytesCases[] = {
    { "damaged-frame.flac", BytesFixture::damagedFlacFrame },
    { "cut-mid-frame.flac", BytesFixture::flacCutMidFrame },
    { "chained-rates.ogg", BytesFixture::chainedRates },
    { "one-packet.opus", BytesFixture::onePacketOpus },
};

void PrintTo (const BytesCase& c, std::ostream* out)
{
    *out << c.name;
}

// Where each audio frame of a FLAC file starts, by its header's sync code and checksum.
std::vector<size_t> flacFrameStarts (const juce::MemoryBlock& file)
{
    const auto* b = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();
    size_t p = 4;
    for (bool last = false; ! last && p + 4 <= size;)
    {
        last = (b[p] & 0x80) != 0;
        p += 4 + (((size_t) b[p + 1] << 16) | ((size_t) b[p + 2] << 8) | b[p + 3]);
    }

    std::vector<size_t> starts;
    for (; p + 16 < size; ++p)
    {
        if (b[p] != 0xff || b[p + 1] != 0xf8)
            continue;
        size_t at = p + 4;
        for (int lead = 0; lead < 7 && (b[p + 4] & (0x80 >> lead)) != 0; ++lead)
            at += lead == 0 ? 0 : 1;
        ++at;
        const int blockCode = b[p + 2] >> 4;
        at += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
        juce::uint8 crc = 0;
        for (size_t i = p; i < at; ++i)
        {
            crc ^= b[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        if (crc == b[at])
            starts.push_back (p);
    }
    return starts;
}

juce::File ffmpegMade (test::TempFolder& folder, const juce::String& name, const juce::String& source, const juce::StringArray& codec)
{
    const auto target = folder.child (name);
    juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source };
    args.addArray (codec);
    args.add (target.getFullPathName());
    return test::runCommand (args).exitCode == 0 ? target : juce::File();
}

class FfmpegAsBytesSay : public ::testing::TestWithParam<BytesCase> {};

TEST_P (FfmpegAsBytesSay, LengthAndSamplesAreTheFfmpegProgramsReadStraightInBlocksOrFromAnywhere)
{
    const auto& c = GetParam();
    test::TempFolder folder;
    const auto file = folder.child (c.name);
    std::vector<int16_t> expected;
    // Frames of ours that hold silence where ffmpeg decodes what is left of a damaged frame.
    juce::Range<juce::int64> lost;
    // Frames ffmpeg gives beyond ours, and why.
    juce::int64 framesKeptBeyond = 0;
    const char* why = "";

    if (c.fixture == BytesFixture::damagedFlacFrame || c.fixture == BytesFixture::flacCutMidFrame)
    {
        const auto good = ffmpegMade (folder, "good.flac", "aevalsrc='0.3*sin(2*PI*(220+20*t)*t)':s=44100:d=10", { "-ac", "2", "-c:a", "flac" });
        juce::MemoryBlock bytes;
        ASSERT_TRUE (good.loadFileAsData (bytes));
        const auto starts = flacFrameStarts (bytes);
        ASSERT_GT (starts.size(), 60u);
        const auto blockSize = (juce::int64) ((static_cast<const juce::uint8*> (bytes.getData())[8 + 2] << 8) | static_cast<const juce::uint8*> (bytes.getData())[8 + 3]);

        if (c.fixture == BytesFixture::damagedFlacFrame)
        {
            // A byte in the middle of the data of a frame half-way through.
            const size_t frame = starts.size() / 2;
            static_cast<juce::uint8*> (bytes.getData())[(starts[frame] + starts[frame + 1]) / 2] ^= 0x55;
            lost = { (juce::int64) frame * blockSize, (juce::int64) (frame + 1) * blockSize };
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            // The damage shows in ffmpeg's decode only inside the frame.
            const auto intact = test::decodedByFfmpeg (good);
            expected = test::decodedByFfmpeg (file);
            ASSERT_EQ (intact.size(), expected.size());
            ASSERT_NE (intact, expected);
            for (size_t i = 0; i < expected.size(); ++i)
            {
                if (intact[i] != expected[i])
                {
                    ASSERT_TRUE (lost.contains ((juce::int64) i / 2)) << i / 2;
                }
            }
        }
        else
        {
            const size_t frame = 15;
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), (starts[frame] + starts[frame + 1]) / 2));
            expected = test::decodedByFfmpeg (file);
        }
    }
    else if (c.fixture == BytesFixture::chainedRates)
    {
        // Links at 44.1 and 48 kHz, one after the other, as a radio recording has them.
        const auto first = ffmpegMade (folder, "a.ogg", "sine=d=3", { "-c:a", "libvorbis" });
        const auto second = ffmpegMade (folder, "b.ogg", "sine=d=3:sample_rate=48000:frequency=660", { "-c:a", "libvorbis" });
        ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());
        juce::MemoryBlock joined, more;
        ASSERT_TRUE (first.loadFileAsData (joined) && second.loadFileAsData (more));
        joined.append (more.getData(), more.getSize());
        ASSERT_TRUE (file.replaceWithData (joined.getData(), joined.getSize()));

        // ffmpeg's decodes of each link, the second at the first's rate.
        expected = test::decodedByFfmpeg (first);
        const auto resampled = folder.child ("b-44100.wav");
        ASSERT_TRUE (test::encodeWithFfmpeg (second, resampled, { "-ar", "44100", "-c:a", "pcm_s16le" }));
        const auto rest = test::decodedByFfmpeg (resampled);
        ASSERT_FALSE (rest.empty());
        expected.insert (expected.end(), rest.begin(), rest.end());

        // The chained file, decoded whole, keeps the first packet of the second link too.
        const auto whole = test::decodedByFfmpeg (file);
        framesKeptBeyond = (juce::int64) whole.size() - (juce::int64) expected.size();
        why = "ffmpeg keeps what the first packet of a later link decodes to, 128 frames at 48 kHz";
        EXPECT_GT (framesKeptBeyond, 0);
        EXPECT_LE (framesKeptBeyond, 128 * 44100 / 48000 + 1) << why;
    }
    else
    {
        ASSERT_TRUE (ffmpegMade (folder, c.name, "sine=d=0.01:sample_rate=48000", { "-c:a", "libopus" }).existsAsFile());
        expected = test::decodedByFfmpeg (file);
    }
    ASSERT_FALSE (expected.empty());

    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    const int channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;
    const auto theirLength = (juce::int64) expected.size() / channels;
    EXPECT_EQ (length, theirLength);
    ASSERT_GT (length, 0);

    const auto straight = straightDecode (*reader);
    const auto compared = std::min (length, theirLength);
    if (lost.isEmpty())
    {
        EXPECT_LE (largestStepDifference (straight, expected, compared), 1);
    }
    else
    {
        EXPECT_LE (largestStepDifference (straight, expected, lost.getStart()), 1) << "before the damaged frame";
        EXPECT_EQ (straight.getMagnitude (0, (int) lost.getStart(), (int) lost.getLength()), 0.0f) << "the damaged frame";
        juce::AudioBuffer<float> after (channels, (int) (compared - lost.getEnd()));
        for (int ch = 0; ch < channels; ++ch)
            after.copyFrom (ch, 0, straight, ch, (int) lost.getEnd(), after.getNumSamples());
        const std::vector<int16_t> theirsAfter (expected.begin() + lost.getEnd() * channels, expected.end());
        EXPECT_LE (largestStepDifference (after, theirsAfter, after.getNumSamples()), 1) << "after the damaged frame";
    }

    // As the waveform pyramid reads it.
    {
        std::unique_ptr<juce::AudioFormatReader> fresh (getAudioFormatManager().createReaderFor (file));
        ASSERT_NE (fresh, nullptr);
        for (juce::int64 p = 0; p < length; p += 65536)
        {
            const int n = (int) std::min<juce::int64> (65536, length - p);
            bool ok = false;
            const auto part = readRange (*fresh, p, n, &ok);
            EXPECT_TRUE (ok) << "block at " << p;
            EXPECT_EQ (largestDifference (part, 0, straight, (int) p, n), 0.0f) << "block at " << p;
        }
    }

    std::vector<juce::int64> targets { 0, 1, length / 3, length / 2 + 7, length - 1025, length - 1, lost.getStart() - 1,
                                       lost.getStart(), lost.getStart() + 100, lost.getEnd() - 1, lost.getEnd(), lost.getEnd() + 1 };
    std::mt19937 random (20261214);
    for (int i = 0; i < 16; ++i)
        targets.push_back (std::uniform_int_distribution<juce::int64> (0, length - 1) (random));
    expectReadsAnywhereMatchTheStraightDecode (file, straight, length, targets, 1);
}

INSTANTIATE_TEST_SUITE_P (FfmpegAudioFormat, FfmpegAsBytesSay, ::testing::ValuesIn (bytesCases),
                          [] (const ::testing::TestParamInfo<BytesCase>& info)
                          {
                              return juce::String (info.param.name).replaceCharacters ("-.", "__").toStdString();
                          });

} // namespace
} // namespace quenwick
