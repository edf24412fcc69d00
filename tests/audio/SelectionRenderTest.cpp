/*
 * Renders stretches of small source files, given as a start and an end in seconds, into new WAV
 * files and reads those back to compare rate, channels, length and samples. renderSelectionToTrack
 * returns an empty string on success and a message for the user on failure, so the tests compare
 * that string first and only then look at the destination. Sources and results live in a temporary
 * folder of each test, and the ramp source makes the expected value of a frame computable from its
 * number alone.
 */
#include <gtest/gtest.h>

#include "audio/MediaTestSupport.h"
#include "audio/AudioFormats.h"
#include "audio/SelectionRender.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

// A different, exactly representable value per channel and frame, so that any shift or channel
// swap shows. 24-bit output keeps it to within one step.
float rampSample (int ch, juce::int64 n)
{
    // Frame 10000 gives -500 / 1024 on the left and +250 / 1024 on the right. The ramp repeats
    // every 1000 frames, so a shift by a whole multiple of that would not show in the values.
    return (float) ((n % 1000) - 500) / 1024.0f * (ch == 0 ? 1.0f : -0.5f);
}

const juce::String tooShort = "The selection is too short to make a track from.";

} // namespace

TEST (SelectionRender, CopiesTheRangeAt24BitsWithSourceRateAndChannels)
{
    TempFolder temp;
    const auto source = writeFloatWav (temp.child ("source.wav"), 2, 100000, rampSample);
    ASSERT_TRUE (source.existsAsFile());

    struct Case
    {
        const char* what;
        double start, end;
        juce::int64 firstFrame, frames;
    };
    // Seconds times 44100 give the frames: 1.0 to 1.05 is 44100 to 46305, so 2205 frames, the
    // shortest length accepted. The source ends at frame 100000, which leaves 11800 frames from
    // 2.0 s on.
    const Case cases[] = {
        { "70000 frames, more than two blocks", 10000.0 / 44100.0, 80000.0 / 44100.0, 10000, 70000 },
        { "exactly 50 ms", 1.0, 1.05, 44100, 2205 },
        { "past the end is cut at the end", 2.0, 10.0, 88200, 100000 - 88200 },
        { "before 0 starts at 0", -3.0, 0.5, 0, 22050 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = temp.child ("out.wav");
        // The cases share one destination, so each one after the first also replaces the result
        // before it.
        ASSERT_EQ (renderSelectionToTrack (source, c.start, c.end, out), juce::String());

        const auto wav = readWholeFile (out);
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.sampleRate, 44100.0);
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.bitsPerSample, 24);
        ASSERT_EQ (wav.audio.getNumSamples(), c.frames);

        // A stride of 997 moves three places back in the 1000-frame ramp each time, so the checks
        // don't keep meeting the same value.
        for (int ch = 0; ch < 2; ++ch)
            for (juce::int64 i = 0; i < c.frames; i += 997)
                ASSERT_NEAR (wav.audio.getSample (ch, (int) i), rampSample (ch, c.firstFrame + i), 1.0e-6) << ch << " " << i;
        // The stride can miss the last frame: with 2205 frames it stops at 1994.
        EXPECT_NEAR (wav.audio.getSample (0, (int) c.frames - 1), rampSample (0, c.firstFrame + c.frames - 1), 1.0e-6);
    }
}

TEST (SelectionRender, MonoAndOtherRatesKeepTheirShape)
{
    TempFolder temp;
    FixtureAudio audio;
    audio.sampleRate = 22050.0;
    audio.channels = 1;
    audio.frames = 22050;
    audio.bitsPerSample = 16;
    audio.sample = sineWave (300.0, 22050.0, 0.5f);
    const auto source = temp.child ("mono.flac");
    ASSERT_TRUE (writeAudioFixture (source, audio));

    const auto out = temp.child ("out.wav");
    // Both ends fall on half a frame (5512.5 and 16537.5), so the length is 11025 whether both are
    // rounded up or down.
    ASSERT_EQ (renderSelectionToTrack (source, 0.25, 0.75, out), juce::String());
    const auto wav = readWholeFile (out);
    EXPECT_EQ (wav.sampleRate, 22050.0);
    EXPECT_EQ (wav.channels, 1);
    EXPECT_EQ (wav.audio.getNumSamples(), 11025);
}

TEST (SelectionRender, RefusesRangesShorterThan50Milliseconds)
{
    TempFolder temp;
    const auto source = writeFloatWav (temp.child ("source.wav"), 2, 44100, rampSample);
    const auto out = temp.child ("out.wav");

    struct Case { const char* what; double start, end; };
    // At 44100 Hz, 49 ms is about 2161 frames, below the 2205 of 50 ms. The source lasts one
    // second, so the range from 2.0 to 3.0 has nothing left once cut at its end.
    const Case cases[] = {
        { "49 ms", 0.2, 0.249 },
        { "end before start", 0.6, 0.3 },
        { "empty", 0.5, 0.5 },
        { "wholly past the end", 2.0, 3.0 },
        { "not a number", std::nan (""), 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (renderSelectionToTrack (source, c.start, c.end, out), tooShort);
        EXPECT_FALSE (out.exists());
    }
}

TEST (SelectionRender, ReplacesAnExistingDestination)
{
    TempFolder temp;
    const auto source = writeFloatWav (temp.child ("source.wav"), 2, 44100, rampSample);
    const auto out = temp.child ("out.wav");
    // The old content is 400000 bytes, far longer than the 26460 bytes of samples that replace it.
    ASSERT_TRUE (out.replaceWithText (juce::String::repeatedString ("old ", 100000)));

    ASSERT_EQ (renderSelectionToTrack (source, 0.0, 0.1, out), juce::String());
    EXPECT_EQ (readWholeFile (out).audio.getNumSamples(), 4410);
}

// Every failure leaves no destination file behind.
TEST (SelectionRender, FailuresLeaveNoFile)
{
    TempFolder temp;
    const auto source = writeFloatWav (temp.child ("source.wav"), 2, 441000, rampSample);

    {
        SCOPED_TRACE ("no reader");
        const auto out = temp.child ("a.wav");
        EXPECT_EQ (renderSelectionToTrack (temp.child ("missing.wav"), 0.0, 1.0, out), "Couldn't open the track's audio.");
        ASSERT_TRUE (temp.child ("junk.wav").replaceWithText ("not audio"));
        EXPECT_EQ (renderSelectionToTrack (temp.child ("junk.wav"), 0.0, 1.0, out), "Couldn't open the track's audio.");
        EXPECT_FALSE (out.exists());
    }
    {
        SCOPED_TRACE ("destination cannot be opened");
        EXPECT_EQ (renderSelectionToTrack (source, 0.0, 1.0, temp.child ("no/such/folder/a.wav")),
                   "Couldn't write the new track. The folder isn't there any more.");
    }
    {
        SCOPED_TRACE ("the read breaks off");
        const auto cut = temp.child ("cut.mp3");
        ASSERT_TRUE (writeToneMp3 (cut, 4.0));
        auto reader = openAudioReader (cut);
        ASSERT_NE (reader, nullptr);
        // The reader must be open before the file is cut, so that the failure comes in the middle
        // of the render and not on opening.
        ASSERT_TRUE (cutInPlace (cut, 0.5));
        const auto out = temp.child ("b.wav");
        EXPECT_EQ (renderSelectionToTrack (*reader, 0.0, 4.0, out), "Couldn't read the track's audio.");
        EXPECT_FALSE (out.exists());
    }
    {
        SCOPED_TRACE ("the disk fills up");
        const auto out = temp.child ("c.wav");
        juce::String result;
        {
            // Ten seconds of 24-bit stereo need 2646000 bytes, far over this limit. The inner
            // scope lifts the limit before the checks run.
            ScopedFileSizeLimit limit (200000);
            result = renderSelectionToTrack (source, 0.0, 10.0, out);
        }
        EXPECT_EQ (result, "Couldn't write the new track. The file is larger than the disk allows.");
        EXPECT_FALSE (out.exists());
    }
}

} // namespace quenwick::test
