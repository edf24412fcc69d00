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
    ~OutputClosed() { juce::SharedResourcePointer<AudioOutput>()->close(); }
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
// the tone throughout, without a single dropout, and the engine never ran short. bench_playback
// plays ten minutes; bench_underruns plays under rising load.
TEST (PlaybackEndToEnd, PlaysAMinuteWithoutADropout)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;

    TempFolder temp;
    const auto tone = temp.child ("tone.wav");
    ASSERT_TRUE (writeSteadyTone (tone, 60.0));
    const juce::SharedResourcePointer<AudioOutput> output; // open while the tone plays
    ASSERT_TRUE (output->ensureOpen());

    GapMonitor monitor (server);
    const auto listened = playAndListen (tone, 60.0, monitor);
    ASSERT_TRUE (listened.played);
    std::printf ("%s; %d device blocks the engine could not fill\n", monitor.describe().toRawUTF8(), listened.underruns);
    EXPECT_GE (monitor.framesSinceTone(), (juce::int64) (59.0 * MonitorCapture::sampleRate));
    EXPECT_TRUE (monitor.gaps().empty()) << monitor.describe();
    EXPECT_EQ (listened.underruns, 0) << "the producer fell behind the device";
}

// The output lets its device go after the shortest idle time for the tests below, and gets its
// usual delay back afterwards.
struct ShortReleaseDelay
{
    explicit ShortReleaseDelay (int ms) { output->setReleaseDelay (ms); }
    ~ShortReleaseDelay() { output->setReleaseDelay (AudioOutput::defaultReleaseDelayMs); }
    juce::SharedResourcePointer<AudioOutput> output;
};

// 440 Hz for the first 5 s, then 880 Hz: what is heard tells where playback started.
float twoTones (int, juce::int64 n)
{
    const auto t = (double) n / 44100.0;
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (t < 5.0 ? 440.0 : 880.0) * t);
}

// The device stays open while the engine plays, however long; once nothing has sounded for the
// release delay it is let go, and play opens it again: the sound starts where playback started,
// with nothing of its beginning lost.
TEST (PlaybackEndToEnd, TheDeviceIsLetGoWhenNothingPlaysAndPlayOpensItAgain)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;
    ShortReleaseDelay delay (AudioOutput::shortestReleaseDelayMs);
    juce::SharedResourcePointer<AudioOutput> shared;
    auto& output = *shared;

    TempFolder temp;
    const auto file = temp.child ("two-tones.wav");
    ASSERT_TRUE (writeAudioFixture (file, { 44100.0, 2, 44100 * 10, 16, twoTones }));
    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));

    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    bool closedWhilePlaying = false;
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        closedWhilePlaying = closedWhilePlaying || ! output.isOpen();
        return engine.getPosition() >= 1.5;
    }, 30000));
    EXPECT_FALSE (closedWhilePlaying);
    EXPECT_TRUE (output.isReleaseTimerRunning());

    engine.pause();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! output.isOpen(); }, 10000)) << "the device was kept";
    EXPECT_EQ (output.currentDevice(), nullptr);
    EXPECT_FALSE (output.isReleaseTimerRunning()) << "nothing to watch while closed";

    MonitorCapture capture (server);
    ASSERT_TRUE (capture.start());
    engine.seek (4.0);
    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    EXPECT_TRUE (output.isOpen());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return engine.getPosition() >= 5.8; }, 30000));
    engine.pause();
    pumpMessagesFor (500);
    capture.stop();

    const auto audio = capture.takeAudio();
    const auto [first, last] = loudStretch (audio, 0.1f);
    ASSERT_GT (last - first, 66150) << "less than 1.5 s arrived";
    const auto* left = audio.getReadPointer (0);
    // From the first sound on: a second of 440 Hz (4 s to 5 s of the file), then 880 Hz. Windows
    // of 50 ms every 10 ms: the first wholly at 880 Hz starts within 10 ms after the switch; the
    // few before it that hold both tones read in between.
    const int window = 2205, hop = 441;
    std::vector<std::pair<int, double>> before;
    int switchedAt = -1;
    for (int at = first; at + window <= last; at += hop)
    {
        const auto hz = zeroCrossingFrequency (left, at, window, MonitorCapture::sampleRate);
        if (std::abs (hz - 880.0) < 20.0)
        {
            switchedAt = at;
            break;
        }
        before.emplace_back (at, hz);
    }
    ASSERT_GE (switchedAt, 0) << "the second tone never came";
    for (const auto& [at, hz] : before)
    {
        if (at + window + hop <= switchedAt)
        {
            EXPECT_NEAR (hz, 440.0, 20.0) << "at " << (at - first) / 44100.0 << " s";
        }
    }
    EXPECT_NEAR ((switchedAt - first) / 44100.0, 1.0, 0.06) << "where the sound started in the file";
}

// After the output let its device go, the keyboard's tone opens it again, and its fade plays out
// before the device goes again: closing under it would click.
TEST (PlaybackEndToEnd, TheToneOpensTheDeviceAgainAndItsFadeIsNotCutOff)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    OutputClosed closeAfterwards;
    ShortReleaseDelay delay (AudioOutput::shortestReleaseDelayMs);
    juce::SharedResourcePointer<AudioOutput> shared;
    auto& output = *shared;

    TonePlayer tone;
    tone.attach();
    ASSERT_TRUE (tone.isAttached());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! output.isOpen(); }, 10000)) << "the device was kept";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        MonitorCapture capture (server);
        ASSERT_TRUE (capture.start());
        tone.startTone (69);
        EXPECT_TRUE (output.isOpen());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return tone.getCurrentLevel() > 0.59; }, 20000));
        // Held until the server has played a good part of a second of it, however late it began.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return capture.loudFrames() > 15000; }, 20000)) << "the tone was not heard";
        tone.stopTone();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! output.isOpen(); }, 10000)) << "the device was kept";
        EXPECT_LT (tone.getCurrentLevel(), 1.0e-6) << "closed while the tone still faded";
        pumpMessagesUntil ([&] { return capture.quietFramesSinceLoud() > 13000; }, 10000);
        capture.stop();

        const auto audio = capture.takeAudio();
        const auto [first, last] = loudStretch (audio, 0.05f);
        ASSERT_GT (last - first, 11025) << "the tone was not heard";
        EXPECT_NEAR (medianToneOf (audio, 0, first, last).first, 440.0, 1.0);
        // Its end fades out: just before the sound stops, it is already nearly silent.
        const auto* left = audio.getReadPointer (0);
        int end = audio.getNumSamples();
        while (end > 0 && std::abs (left[end - 1]) < 1.0e-4f)
            --end;
        EXPECT_LT (audio.getMagnitude (0, std::max (0, end - 44), std::min (44, end)), 0.01f) << "the tone stopped short";
    }
}

} // namespace
} // namespace quenwick::test
