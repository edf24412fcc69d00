/*
 * Writes small video files, extracts their sound to WAV and compares the result with the tones
 * that went in. extractVideoAudio returns an empty string on success and a message for the user on
 * failure, and it sets the output path only on success. The tests cover the choice of files by
 * extension, the format and exact length of the WAV, the naming of repeated extractions and the
 * clean-up after failures.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/MediaTestSupport.h"
#include "audio/VideoAudio.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{

// Only the last extension of the file name counts, in either case: a dot in a folder name, a video
// name used as a folder and a bare "mp4" without a dot don't make a video.
TEST (VideoAudio, VideoFilesAreKnownByExtension)
{
    struct Case { const char* path; bool video; };
    const Case cases[] = {
        { "/clips/Solo.MP4", true }, { "/clips/a.mov", true }, { "/clips/b.M4V", true }, { "/clips/c.wmv", true },
        { "/clips/solo.mkv", false }, { "/clips/solo.mp3", false }, { "/clips.old/solo", false },
        { "/clips/take.mp4/notes", false }, { "/clips/mp4", false }, { "solo.mp4", true }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isVideoFile (c.path), c.video) << c.path;
}

TEST (VideoAudio, FirstSoundStreamBecomesA24BitWav)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        VideoFixture video;
        int channels;
        double rate;
    };
    // Left at its defaults, which must give 48 kHz stereo, as the first case expects.
    VideoFixture mp4;
    VideoFixture mov;
    mov.videoCodec = "mpeg4";
    mov.soundCodec = "pcm_s16le";
    mov.soundRate = 44100;
    mov.soundChannels = 1;
    const Case cases[] = { { "Clip.MP4", mp4, 2, 48000.0 }, { "take.mov", mov, 1, 44100.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto video = temp.child (c.name);
        ASSERT_TRUE (writeVideoFixture (video, c.video));

        // The first case finds no such folder, so the extraction has to create it; the second
        // finds it already there.
        const auto folder = temp.child ("not yet there");
        juce::String outPath;
        ASSERT_EQ (extractVideoAudio (video.getFullPathName(), folder, outPath), juce::String());
        EXPECT_EQ (juce::File (outPath), folder.getChildFile (video.getFileNameWithoutExtension() + ".wav"));

        const auto wav = readWholeFile (juce::File (outPath));
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.channels, c.channels);
        EXPECT_EQ (wav.sampleRate, c.rate);
        EXPECT_EQ (wav.bitsPerSample, 24);

        // The encoder's delay and padding are gone: exactly the tone, from its first sample.
        const int frames = wav.audio.getNumSamples();
        EXPECT_EQ (frames, (int) (c.rate * c.video.seconds));
        const float* left = wav.audio.getReadPointer (0);
        // Compares the phase, which pitch and loudness alone would not show: ten samples of
        // leftover delay at 48 kHz would shift the sine by up to 0.28, far beyond the 0.03 allowed
        // for lossy coding. The last point does the same near the end.
        for (int n : { 300, 1000, 5000, frames - 500 })
            EXPECT_NEAR (left[n], 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * n / c.rate), 0.03) << n;
        // The window ends at frame 41000, so the fixture must last at least 0.93 s at 44100 Hz.
        EXPECT_NEAR (zeroCrossingFrequency (left, 1000, 40000, c.rate), 440.0, 0.5);
        EXPECT_NEAR (rmsOf (left, 1000, 40000), 0.5f / std::sqrt (2.0f), 0.01f);
        if (c.channels == 2)
        {
            // The right channel carries another pitch at half the amplitude, so swapped or mixed
            // channels are noticed.
            const float* right = wav.audio.getReadPointer (1);
            EXPECT_NEAR (zeroCrossingFrequency (right, 1000, 40000, c.rate), 660.0, 0.5);
            EXPECT_NEAR (rmsOf (right, 1000, 40000), 0.25f / std::sqrt (2.0f), 0.01f);
        }
    }
}

TEST (VideoAudio, ASecondExtractionGetsANewName)
{
    TempFolder temp;
    const auto video = temp.child ("solo.mp4");
    VideoFixture fixture;
    fixture.seconds = 0.5;
    ASSERT_TRUE (writeVideoFixture (video, fixture));

    juce::String first, second;
    ASSERT_EQ (extractVideoAudio (video.getFullPathName(), temp.path(), first), juce::String());
    // Kept to show that the second extraction leaves the first WAV alone.
    const auto firstModified = juce::File (first).getLastModificationTime();
    ASSERT_EQ (extractVideoAudio (video.getFullPathName(), temp.path(), second), juce::String());

    EXPECT_EQ (juce::File (first).getFileName(), "solo.wav");
    EXPECT_EQ (juce::File (second).getFileName(), "solo2.wav");
    EXPECT_EQ (juce::File (first).getLastModificationTime(), firstModified);
    // 0.5 s at 48000 Hz.
    EXPECT_EQ (readWholeFile (juce::File (first)).audio.getNumSamples(), 24000);
}

// Each failure names the file and leaves no WAV behind.
TEST (VideoAudio, FailuresLeaveNoWav)
{
    TempFolder temp;
    const auto out = temp.child ("out");

    const auto silent = temp.child ("silent.mp4");
    VideoFixture noSound;
    noSound.withSound = false;
    ASSERT_TRUE (writeVideoFixture (silent, noSound));

    const auto junk = temp.child ("junk.mov");
    ASSERT_TRUE (junk.replaceWithText ("this is no video"));

    const auto longVideo = temp.child ("long.mp4");
    VideoFixture longFixture;
    // 10 s of 24-bit stereo at 48 kHz take 10 * 48000 * 6 = 2.88 million bytes. The limit of
    // 300000 is reached after about one second of sound, so writing fails with a part of the WAV
    // already produced.
    longFixture.seconds = 10.0;
    ASSERT_TRUE (writeVideoFixture (longVideo, longFixture));

    // A sizeLimit of 0 means that no limit is set.
    struct Case { const char* what; juce::File video; juce::File folder; juce::String message; rlim_t sizeLimit; };
    const Case cases[] = {
        { "no sound", silent, out, "silent.mp4 has no sound to import.", 0 },
        { "not a video", junk, out, "Couldn't read the audio in junk.mov.", 0 },
        { "missing", temp.child ("gone.mp4"), out, "Couldn't read the audio in gone.mp4.", 0 },
        { "folder is a file", longVideo, junk, "Couldn't write the imported audio.", 0 },
        { "the disk fills up", longVideo, out, "Couldn't write the imported audio. The file is larger than the disk allows.", 300000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String outPath = "untouched";
        juce::String message;
        {
            // The limit lasts only for the extraction and is gone before the results are checked.
            std::optional<ScopedFileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit.emplace (c.sizeLimit);
            message = extractVideoAudio (c.video.getFullPathName(), c.folder, outPath);
        }
        EXPECT_EQ (message, c.message);
        EXPECT_EQ (outPath, "untouched");
        // The cases share this folder, so looking after each one ties a leftover file to the case
        // that made it.
        EXPECT_TRUE (filesIn (out).isEmpty()) << filesIn (out)[0].getFullPathName();
    }
}

} // namespace quenwick::test
