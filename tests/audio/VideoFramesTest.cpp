/*
 * Checks the pictures that a background decoder publishes for a requested time. A test creates the
 * frames object, sets a position and polls, because opening and decoding finish later on the
 * decoder's thread. The fixtures carry their frame number as stripes in the picture, so a test can
 * tell exactly which frame is shown. The serial that comes with a picture tells a new one from one
 * already seen, and 0 stands for none yet.
 */
#include <gtest/gtest.h>

#include "audio/MediaTestSupport.h"
#include "audio/VideoFrames.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

// The decoder runs on its own thread; this is how long a check waits for it.
constexpr int decoderTimeoutMs = 20000;

// Reads the number from the newest published picture, which may still belong to an earlier
// request; callers poll until the expected one appears.
int shownFrameNumber (const VideoFrames& frames, int* serial = nullptr)
{
    int s = 0;
    const auto image = frames.getLatestFrame (s);
    if (serial != nullptr)
        *serial = s;
    return frameNumberFromStripes (image);
}

} // namespace

TEST (VideoFrames, NoObjectForAMissingFile)
{
    TempFolder temp;
    // An empty path, a missing file, a folder and a relative path are all turned down at once,
    // before there is any state to ask for.
    EXPECT_EQ (createVideoFrames ({}), nullptr);
    EXPECT_EQ (createVideoFrames (temp.child ("missing.mp4").getFullPathName()), nullptr);
    EXPECT_EQ (createVideoFrames (temp.path().getFullPathName()), nullptr);
    EXPECT_EQ (createVideoFrames ("relative.mp4"), nullptr);
}

TEST (VideoFrames, FilesWithoutPicturesFail)
{
    TempFolder temp;
    const auto junk = temp.child ("junk.mp4");
    ASSERT_TRUE (junk.replaceWithText ("this is no video"));

    FixtureAudio audio;
    audio.frames = 22050;
    audio.sample = sineWave (440.0, 44100.0);
    const auto soundOnly = temp.child ("sound.m4a");
    ASSERT_TRUE (writeAudioFixture (soundOnly, audio));

    for (const auto& file : { junk, soundOnly })
    {
        SCOPED_TRACE (file.getFileName());
        auto frames = createVideoFrames (file.getFullPathName());
        // The file exists, so an object is made; that it holds no pictures only shows later, in
        // its state.
        ASSERT_NE (frames, nullptr);
        // Waits for the end of opening rather than for failure, so a wrong state is reported at
        // once and not after the timeout.
        ASSERT_TRUE (waitUntil ([&] { return frames->getState() != VideoFrames::opening; }, decoderTimeoutMs));
        EXPECT_EQ (frames->getState(), VideoFrames::failed);
        // Starts at -1 to prove that the call writes 0 when there is no picture.
        int serial = -1;
        EXPECT_FALSE (frames->getLatestFrame (serial).isValid());
        EXPECT_EQ (serial, 0);
        EXPECT_EQ (frames->getAspectRatio(), 16.0 / 9.0);
    }
}

// A 30-second, 25 frames-per-second video with key frames at 0, 10 and 20 s shows, for every
// request, the last frame at or before it: going forward, back, far ahead, past the end and
// back again from there.
TEST (VideoFrames, ShowsTheFrameAtTheRequestedTime)
{
    TempFolder temp;
    const auto file = temp.child ("count.mp4");
    VideoFixture fixture;
    fixture.seconds = 30.0;
    fixture.withSound = false;
    ASSERT_TRUE (writeVideoFixture (file, fixture));

    auto frames = createVideoFrames (file.getFullPathName());
    ASSERT_NE (frames, nullptr);

    struct Step { double seconds; int frame; };
    // The frame is the time * 25 rounded down and held to 0..749: 0.5 s gives 12.5, so 12, and 40
    // s gives the last of the 750 frames. Going from 12 s to 9 s crosses the key frame at 10 s, so
    // decoding has to start again from the one at 0. Neighbouring steps name different frames, so
    // the picture left from the step before can't satisfy the wait.
    const Step steps[] = {
        { 0.5, 12 }, { -2.0, 0 }, { 10.0, 250 }, { 12.0, 300 }, { 9.0, 225 }, { 10.02, 250 }, { 20.0, 500 },
        { 40.0, 749 }, { 1.0, 25 }, { 29.99, 749 }, { 3.0, 75 },
    };

    int lastSerial = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.seconds);
        frames->setPosition (step.seconds);
        ASSERT_TRUE (waitUntil ([&] { return shownFrameNumber (*frames) == step.frame; }, decoderTimeoutMs))
            << "shows frame " << shownFrameNumber (*frames);

        int serial = 0;
        const auto image = frames->getLatestFrame (serial);
        // A step shows a new picture, so its serial must have grown, even when the request went
        // back in time.
        EXPECT_GT (serial, lastSerial);
        lastSerial = serial;
        EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 255);
        EXPECT_EQ (frames->getState(), VideoFrames::ready);
    }

    // Nothing new is published while the request stays where it is.
    juce::Thread::sleep (200);
    int serial = 0;
    frames->getLatestFrame (serial);
    EXPECT_EQ (serial, lastSerial);
}

TEST (VideoFrames, PictureSizeAndAspect)
{
    TempFolder temp;

    struct Case
    {
        const char* name;
        VideoFixture video;
        int width, height;
        double aspect;
    };

    VideoFixture anamorphic;
    anamorphic.width = 720;
    anamorphic.height = 480;
    // Pixels wider than they are high change only the reported aspect, 720 / 480 * 4/3 = 2.0; the
    // image keeps its 720 columns.
    anamorphic.pixelAspect = "4/3";
    anamorphic.seconds = 0.2;

    VideoFixture fullHd; // coded as 1088 rows, 1080 of them shown
    fullHd.width = 1920;
    fullHd.height = 1080;
    fullHd.seconds = 0.2;

    VideoFixture mov;
    mov.width = 320;
    mov.height = 240;
    mov.videoCodec = "mpeg4";
    mov.soundCodec = "pcm_s16le";
    mov.seconds = 0.2;

    const Case cases[] = {
        { "anamorphic.mp4", anamorphic, 720, 480, 2.0 },
        { "full-hd.mp4", fullHd, 1920, 1080, 16.0 / 9.0 },
        { "small.mov", mov, 320, 240, 4.0 / 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.child (c.name);
        ASSERT_TRUE (writeVideoFixture (file, c.video));

        auto frames = createVideoFrames (file.getFullPathName());
        ASSERT_NE (frames, nullptr);
        frames->setPosition (0.1);
        juce::Image image;
        // Any picture will do, since size and aspect don't depend on the frame. The image is kept
        // from the poll that succeeded.
        ASSERT_TRUE (waitUntil ([&] { int s = 0; image = frames->getLatestFrame (s); return image.isValid(); }, decoderTimeoutMs));
        EXPECT_EQ (frames->getState(), VideoFrames::ready);
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_NEAR (frames->getAspectRatio(), c.aspect, 1e-9);
    }
}

// Has no expectations of its own: a crash or a hang in the destructor is what would make it fail.
TEST (VideoFrames, DestroyedWhileStillOpeningOrDecoding)
{
    TempFolder temp;
    const auto file = temp.child ("count.mp4");
    VideoFixture fixture;
    fixture.seconds = 12.0;
    fixture.withSound = false;
    ASSERT_TRUE (writeVideoFixture (file, fixture));

    for (int i = 0; i < 10; ++i)
    {
        auto frames = createVideoFrames (file.getFullPathName());
        frames->setPosition (i * 1.1);
        // Even rounds destroy the object at once, odd ones after 3, 9, 15, 21 or 27 ms, so that
        // the end meets the decoder at different stages of its work.
        if (i % 2 == 1)
            juce::Thread::sleep (i * 3);
        frames.reset();
    }
}

} // namespace quenwick::test
