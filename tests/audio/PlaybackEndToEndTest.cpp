#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
#include "audio/TonePlayer.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

struct OutputClosed
{
    ~OutputClosed() { getAudioOutput().close(); }
};

// What the engine plays reaches the sound server's sink: the captured monitor carries the
// file's tone at the pitch that speed and transposition give.
TEST (PlaybackEndToEnd, EngineToneArrivesAtTheExpectedPitch)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;

    TempFolder temp;
    const auto file = temp.child ("tone.wav");
    ASSERT_TRUE (writeAudioFixture (file, { 44100.0, 2, 44100 * 8, 16, sineWave (440.0, 44100.0, 0.5f) }));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));

    const struct { double speed, cents, hz; } cases[] = {
        { 1.0, 0.0, 440.0 },
        { 0.5, 0.0, 440.0 },
        { 1.0, 300.0, 440.0 * std::pow (2.0, 0.25) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + " x, " + juce::String (c.cents) + " cents");
        engine.setSpeed (c.speed);
        engine.setPitchCents (c.cents);
        engine.seek (1.0);

        MonitorCapture capture (server);
        capture.watchLevel (0.1f);
        ASSERT_TRUE (capture.start());
        engine.play();
        ASSERT_TRUE (engine.isPlaying());

        // 2 s of output taken by the device; then what it holds drains into the sink.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return engine.getPosition() >= 1.0 + 2.0 * c.speed; }, 30000));
        engine.pause();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return capture.quietFramesSinceLoud() > 8820; }, 30000));
        capture.stop();

        const auto audio = capture.takeAudio();
        const auto [first, last] = loudStretch (audio, 0.1f);
        ASSERT_GT (last - first, 66150) << "less than 1.5 s of tone arrived";
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto [hz, level] = medianToneOf (audio, ch, first, last);
            EXPECT_NEAR (hz, c.hz, 1.0);
            EXPECT_NEAR (level, 0.5f / std::sqrt (2.0f), 0.05f);
        }
    }
}

TEST (PlaybackEndToEnd, ReferenceToneArrivesBesideThePlayback)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;

    MonitorCapture capture (server);
    capture.watchLevel (0.05f);
    ASSERT_TRUE (capture.start());

    TonePlayer tone;
    tone.startTone (69);
    ASSERT_TRUE (tone.isAttached());
    // Held until the sink has heard more than a second of it, then let fade until it is quiet.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return capture.loudFrames() > 60000; }, 60000));
    tone.stopTone();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return capture.quietFramesSinceLoud() > 4410; }, 30000));
    capture.stop();

    const auto audio = capture.takeAudio();
    const auto [first, last] = loudStretch (audio, 0.05f);
    ASSERT_GT (last - first, 44100);
    const auto [hz, level] = medianToneOf (audio, 1, first, last);
    EXPECT_NEAR (hz, 440.0, 1.0);
    EXPECT_NEAR (level, 0.18f / std::sqrt (2.0f), 0.02f);
}

// A minute through the sound server while the other tests load the machine: the monitor hears
// the tone throughout, without a single dropout. bench_playback plays ten minutes.
TEST (PlaybackEndToEnd, PlaysAMinuteWithoutADropout)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;

    TempFolder temp;
    const auto tone = temp.child ("tone.wav");
    ASSERT_TRUE (writeSteadyTone (tone, 60.0));
    ASSERT_TRUE (getAudioOutput().ensureOpen());

    GapMonitor monitor (server);
    const auto listened = playAndListen (tone, 60.0, monitor);
    ASSERT_TRUE (listened.played);
    std::printf ("%s; %d device blocks the engine could not fill\n", monitor.describe().toRawUTF8(), listened.starvedBlocks);
    EXPECT_GE (monitor.framesSinceTone(), (juce::int64) (59.0 * MonitorCapture::sampleRate));
    EXPECT_TRUE (monitor.gaps().empty()) << monitor.describe();
}

} // namespace
} // namespace quenwick::test
