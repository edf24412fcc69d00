#include <tuple>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "audio/PulseConnection.h"
#include "audio/PulseOutput.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

struct OutputClosedAtEnd
{
    ~OutputClosedAtEnd() { juce::SharedResourcePointer<AudioOutput>()->close(); }
};

// A server held stopped (SIGSTOP) until this goes, so that a failed check never leaves it so.
struct StoppedServer
{
    explicit StoppedServer (int serverPid) : pid (serverPid) { stopped = pid > 0 && ::kill (pid, SIGSTOP) == 0; }
    ~StoppedServer() { resume(); }
    void resume()
    {
        if (stopped)
            ::kill (pid, SIGCONT);
        stopped = false;
    }
    int pid;
    bool stopped = false;
};

// A track of a steady 440 Hz tone that plays longer than any test here.
struct SteadyToneTrack
{
    SteadyToneTrack()
    {
        const auto file = temp.child ("tone.wav");
        written = writeAudioFixture (file, { 44100.0, 2, 44100 * 60, 16, sineWave (440.0, 44100.0, 0.5f) })
               && engine.loadFile (file, 0.0);
    }
    TempFolder temp;
    AudioEngine engine;
    bool written = false;
};

// Waits until the monitor has heard a fifth of a second of the tone.
bool heardAFifthOfASecond (MonitorCapture& capture)
{
    return pumpMessagesUntil ([&] { return capture.loudFrames() > 8820; }, 20000);
}

// A private sound server, the program's shared output (closed at the end) and a track of a steady
// tone ready to play through it.
struct ToneOnAServer
{
    PulseServer server;
    OutputClosedAtEnd closeAfterwards;
    juce::SharedResourcePointer<AudioOutput> output;
    SteadyToneTrack track;

    auto parts() { return std::tie (server, output, track); }
};

// A sound server restarted under a playing engine: the device reports the failure, the engine
// stops reporting play into a stream that is gone, and the next play sounds again through the
// server that came back, with no restart of the program.
TEST (PulseOutput, AServerRestartedWhilePlayingIsHeardAgainAfterTheNextPlay)
{
    ToneOnAServer rig;
    ASSERT_TRUE (rig.server.isRunning()) << rig.server.error();
    ASSERT_TRUE (rig.track.written);
    auto [server, output, track] = rig.parts();

    {
        MonitorCapture capture (server);
        capture.watchLevel (0.1f);
        ASSERT_TRUE (capture.start());
        track.engine.play();
        ASSERT_TRUE (heardAFifthOfASecond (capture)) << "nothing played before the restart";
    }

    const int pid = server.pid();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! track.engine.isPlaying(); }, 20000))
        << "the engine went on playing into a stream that is gone";
    EXPECT_FALSE (output->isOpen());

    ASSERT_TRUE (server.restart()) << server.error();
    MonitorCapture capture (server);
    capture.watchLevel (0.1f);
    ASSERT_TRUE (capture.start());
    track.engine.play();
    EXPECT_TRUE (track.engine.isPlaying());
    EXPECT_TRUE (heardAFifthOfASecond (capture)) << "no sound after the server came back";
    track.engine.pause();
}

// A server that hangs (stopped) does not hang a play: it returns long before the server's
// time-out could pass, the engine stops once the device gives up on the server, and after the
// server runs again the next play is heard.
TEST (PulseOutput, APlayWhileTheServerHangsReturnsAtOnce)
{
    ToneOnAServer rig;
    ASSERT_TRUE (rig.server.isRunning()) << rig.server.error();
    ASSERT_TRUE (rig.track.written);
    auto [server, output, track] = rig.parts();

    StoppedServer stopped (server.pid());
    ASSERT_TRUE (stopped.stopped);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    track.engine.play();
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT (took, PulseConnection::timeoutMs / 2) << "the play waited on the server";

    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! track.engine.isPlaying(); }, 20000))
        << "the engine went on playing into a device that never connected";

    stopped.resume();
    MonitorCapture capture (server);
    capture.watchLevel (0.1f);
    ASSERT_TRUE (capture.start());
    track.engine.play();
    EXPECT_TRUE (heardAFifthOfASecond (capture)) << "no sound after the server ran again";
    track.engine.pause();
}

// A callback held inside one block: the device's state is read without waiting for it, and
// stop() returns only after it has left, then tells it that it stopped.
struct HeldCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        if (holdNext.exchange (false))
        {
            inside = true;
            release.wait (10000);
            inside = false;
            left = true;
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override { stoppedAfterLeaving = left.load(); stopped = true; }

    std::atomic<bool> holdNext { true }, inside { false }, left { false }, stopped { false }, stoppedAfterLeaving { false };
    juce::WaitableEvent release;
};

TEST (PulseOutput, ABlockBeingRenderedHoldsNothingTheMessageThreadWaitsFor)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    PulseOutputType type;
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (PulseOutputType::deviceName, {}));
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->open ({}, 3, 44100.0, AudioOutput::bufferFrames).isEmpty());

    HeldCallback callback;
    device->start (&callback);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return callback.inside.load(); }, 20000)) << "the device never called";

    // While the block is being rendered.
    EXPECT_TRUE (device->isPlaying());
    EXPECT_TRUE (device->isOpen());
    EXPECT_TRUE (callback.inside.load()) << "reading the device's state waited for the block";

    std::thread releaser ([&] { juce::Thread::sleep (50); callback.release.signal(); });
    device->stop();
    releaser.join();
    EXPECT_TRUE (callback.stopped.load());
    EXPECT_TRUE (callback.stoppedAfterLeaving.load()) << "stop returned while the block was still being rendered";
    EXPECT_FALSE (device->isPlaying());
    device->close();
}

} // namespace
} // namespace quenwick::test
