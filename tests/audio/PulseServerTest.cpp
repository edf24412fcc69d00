#include <gtest/gtest.h>

#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"

namespace quenwick::test
{

// The harness the playback and recording tests stand on: a private server whose null sink
// carries what is played into its monitor.
TEST (PulseServer, MonitorHearsWhatIsPlayedOnTheNullSink)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TempFolder temp;
    const auto tone = temp.child ("tone.wav");
    ASSERT_TRUE (writeAudioFixture (tone, { 44100.0, 2, 44100, 16, sineWave (440.0, 44100.0, 0.5f) }));

    MonitorCapture capture (server);
    ASSERT_TRUE (capture.start());
    const auto played = runCommand ({ "paplay", "--server=" + server.serverString(), tone.getFullPathName() }, 20000);
    // The whole second heard (the sine is above the watched level 94 % of the time), and its end.
    EXPECT_TRUE (waitUntil ([&] { return capture.loudFrames() >= 39000 && capture.quietFramesSinceLoud() >= 4410; }, 20000))
        << capture.loudFrames() << " loud frames";
    capture.stop();
    ASSERT_EQ (played.exitCode, 0) << played.output;

    const auto audio = capture.takeAudio();
    ASSERT_GT (audio.getNumSamples(), 44100);

    // Find the loud stretch and measure it.
    const float* left = audio.getReadPointer (0);
    int onset = 0;
    while (onset < audio.getNumSamples() && std::abs (left[onset]) < 0.1f)
        ++onset;
    ASSERT_LT (onset + 22050, audio.getNumSamples());
    EXPECT_NEAR (zeroCrossingFrequency (left, onset + 2000, 16000, MonitorCapture::sampleRate), 440.0, 1.0);
    EXPECT_NEAR (rmsOf (left, onset + 2000, 16000), 0.5f / std::sqrt (2.0f), 0.03f);
}

} // namespace quenwick::test
