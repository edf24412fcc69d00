#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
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
        ASSERT_TRUE (capture.start());
        engine.play();
        ASSERT_TRUE (engine.isPlaying());

        // 2 s of output taken by the device; then what it holds drains into the sink.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return engine.getPosition() >= 1.0 + 2.0 * c.speed; }, 30000));
        engine.pause();
        pumpMessagesFor (500);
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
    ASSERT_TRUE (capture.start());

    TonePlayer tone;
    tone.startTone (69);
    ASSERT_TRUE (tone.isAttached());
    // Sounding once the device has run the callback long enough for the level to settle.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tone.getCurrentLevel() > 0.59; }, 20000));
    pumpMessagesFor (1500);
    tone.stopTone();
    pumpMessagesFor (300);
    capture.stop();

    const auto audio = capture.takeAudio();
    const auto [first, last] = loudStretch (audio, 0.05f);
    ASSERT_GT (last - first, 44100);
    const auto [hz, level] = medianToneOf (audio, 1, first, last);
    EXPECT_NEAR (hz, 440.0, 1.0);
    EXPECT_NEAR (level, 0.18f / std::sqrt (2.0f), 0.02f);
}

} // namespace
} // namespace quenwick::test
