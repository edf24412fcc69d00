/*
 * Tests SystemAudioRecorder from start to the WAV it hands over. Most tests describe a source as a
 * Script, which fake() wraps in a capture factory for the recorder; the test polls the elapsed
 * time or the waveform, stops, and compares the file with the same script frame by frame. The last
 * few use a PulseServer and the real capture instead. The recorder pulls frames on its own thread,
 * so a test has to wait for a count before it checks results. The fixture points TMPDIR at its own
 * folder, which lets recordings() show exactly which files a test left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/MediaTestSupport.h"
#include "audio/SystemAudioRecorder.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

// What a fake source plays: the value of channel ch at frame n, and whether frame n is
// delivered at all (a real output delivers nothing while nothing plays).
struct Script
{
    // Rate in Hz, channel count, whether samples are floats, and bits per sample.
    LoopbackFormat format { 48000.0, 2, true, 32 };
    std::function<float (int ch, juce::int64 n)> sample = [] (int, juce::int64) { return 0.0f; };
    std::function<bool (juce::int64 n)> delivered = [] (juce::int64) { return true; };
    juce::int64 totalFrames = 0;
    bool realTime = false;      // frames become due with the wall clock, else at once
    // Upper bound for one read; 480 frames are 10 ms at 48 kHz.
    int packetFrames = 480;
    int pauseAfterPacketMs = 0; // lets the disk thread keep up with a fast source
    juce::String openError;     // open fails with this when set
    bool startFails = false;
    bool breaksAfterAll = false; // read reports a breakdown once everything was delivered
};

// Plays a Script through the capture interface. position is the next script frame and moves only
// in read, which either copies a run of frames or skips those that are not delivered, so a given
// script frame is handed out at most once per capture.
class FakeCapture final : public LoopbackCapture
{
public:
    explicit FakeCapture (std::shared_ptr<const Script> s) : script (std::move (s)) {}

    bool open (juce::String& error) override
    {
        if (script->openError.isNotEmpty())
        {
            error = script->openError;
            return false;
        }
        return true;
    }

    LoopbackFormat getFormat() const override { return script->format; }

    bool start() override
    {
        // Zero point for real-time scripts: read counts the frames that are due from here.
        startMs = juce::Time::getMillisecondCounterHiRes();
        return ! script->startFails;
    }

    int read (void* dest, int maxFrames, int timeoutMs) override
    {
        const auto& s = *script;
        // One past the last frame that may be handed out now. In real time, 250 ms after start at
        // 48000 Hz makes 12000 frames due, capped at the script's length.
        juce::int64 due = s.totalFrames;
        if (s.realTime)
            due = std::min (due, (juce::int64) ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0 * s.format.sampleRate));

        // Frames that are not delivered pass by unseen.
        while (position < due && ! s.delivered (position))
            ++position;

        // Counts only an unbroken run of delivered frames, so a packet ends where a gap begins. If
        // delivery stops at frame 24000, the packet ends there and later reads skip the gap as its
        // frames become due.
        int n = 0;
        const int limit = std::min (maxFrames, s.packetFrames);
        while (n < limit && position + n < due && s.delivered (position + n))
            ++n;

        if (n == 0)
        {
            // Without breaksAfterAll a finished script keeps returning 0, which looks like an
            // output that has gone quiet; -1 is the breakdown.
            if (position >= s.totalFrames && s.breaksAfterAll)
                return -1;
            // The sleep is capped at 2 ms so that frames falling due are picked up soon, even when
            // the caller allows a long timeout.
            juce::Thread::sleep (std::min (timeoutMs, 2));
            return 0;
        }

        const int channels = s.format.channels;
        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float v = s.sample (ch, position + i);
                // Frames are interleaved. For 16 bits, 0.25 becomes 8192; such scripts must stay
                // below 1.0, since 32768 does not fit the type.
                if (s.format.isFloat)
                    static_cast<float*> (dest)[i * channels + ch] = v;
                else
                    static_cast<int16_t*> (dest)[i * channels + ch] = (int16_t) std::lround (v * 32768.0f);
            }
        }
        // Moved only after the copy, because the loop above addresses samples relative to the old
        // position.
        position += n;
        if (s.pauseAfterPacketMs > 0)
            juce::Thread::sleep (s.pauseAfterPacketMs);
        return n;
    }

    void close() override {}

private:
    std::shared_ptr<const Script> script;
    juce::int64 position = 0;
    double startMs = 0.0;
};

SystemAudioRecorder::CaptureFactory fake (const Script& script)
{
    // The script is copied once, so the factory does not depend on the caller's object. Each call
    // builds a new capture at frame 0, which lets a restarted recorder hear the script from its
    // beginning.
    auto shared = std::make_shared<const Script> (script);
    return [shared] { return std::make_unique<FakeCapture> (shared); };
}

// The capture runs on its own thread; this is how long a check waits for it.
constexpr int captureTimeoutMs = 20000;

// Recordings land in the private folder under this test's own TMPDIR.
struct RecorderTest : public ::testing::Test
{
    // Must be declared before tmpdir, whose initializer needs the path. Destruction runs in
    // reverse, so the folder outlives the variable that points to it.
    TempFolder temp;
    ScopedEnv tmpdir { "TMPDIR", temp.path().getFullPathName().toRawUTF8() };

    // Looks one level down, in the quenwick-* folders only, so fixtures that tests put directly
    // into temp are not counted.
    juce::Array<juce::File> recordings() const
    {
        juce::Array<juce::File> all;
        for (const auto& folder : temp.path().findChildFiles (juce::File::findDirectories, false, "quenwick-*"))
            all.addArray (filesIn (folder));
        return all;
    }
};

float quiet (int, juce::int64 n) { return n % 2 == 0 ? 0.003f : -0.003f; } // below the threshold

TEST_F (RecorderTest, WritesFromTheFirstAudiblePacketOn)
{
    // 10 quiet packets of 480 frames, then two seconds of a ramp that differs per channel.
    Script script;
    // 4800 is a whole number of 480-frame packets, so no packet mixes quiet and sound. The file
    // can therefore be expected to start exactly at frame 4800.
    const juce::int64 quietFrames = 4800, soundFrames = 96000;
    script.totalFrames = quietFrames + soundFrames;
    script.sample = [=] (int ch, juce::int64 n)
    {
        if (n < quietFrames)
            return quiet (ch, n);
        // A ramp makes shifted or swapped samples visible. At frame 4800 both channels hold 0.01;
        // at frame 5799 they hold 0.5095 and -0.4895.
        return (float) ((n - quietFrames) % 1000) / 2000.0f * (ch == 0 ? 1.0f : -1.0f) + 0.01f;
    };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error)) << error;
    EXPECT_TRUE (recorder.isRecording());
    EXPECT_TRUE (recorder.start (error)); // already running

    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 2.0; }, captureTimeoutMs));
    EXPECT_TRUE (recorder.hasHeardSound());
    // The last 480 frames run through ramp positions 520 to 999 and so include the peak, 0.4995 +
    // 0.01 = 0.5095 on the first channel.
    EXPECT_NEAR (recorder.getLevel(), std::max (999.0f / 2000.0f + 0.01f, 0.49f), 0.02f);

    const juce::File file (recorder.stop());
    EXPECT_FALSE (recorder.isRecording());
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (juce::File (file).getFileName().matchesWildcard ("QuenWick-Recording-*.wav", false));
    const auto hex = file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("QuenWick-Recording-", false, false);
    EXPECT_EQ (hex.length(), 32);
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef"));
    // The recording sits in a folder of its own directly under TMPDIR, hence two steps up.
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), temp.path());

    const auto wav = readWholeFile (file);
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.sampleRate, 48000.0);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_TRUE (wav.usesFloat);
    // A lower bound, because silence may be appended between the wait and the stop.
    ASSERT_GE (wav.audio.getNumSamples(), soundFrames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) soundFrames; ++i)
            ASSERT_EQ (wav.audio.getSample (ch, i), script.sample (ch, quietFrames + i)) << ch << " " << i;
    // Anything after the sound is silence the recorder kept real time with.
    for (int i = (int) soundFrames; i < wav.audio.getNumSamples(); ++i)
        ASSERT_EQ (wav.audio.getSample (0, i), 0.0f);

    // The file is the caller's now: discarding later leaves it alone.
    recorder.discard();
    EXPECT_TRUE (file.existsAsFile());
}

// Sound on any channel starts the recording and shows in the level and the live waveform.
TEST_F (RecorderTest, HearsEveryChannel)
{
    struct Case
    {
        const char* what;
        LoopbackFormat format;
        int loudChannel;
        int channelsWritten;
    };
    // loudChannel counts in the source, channelsWritten in the file: the four-channel source is
    // expected to give a stereo file.
    const Case cases[] = {
        { "left only", { 48000.0, 2, true, 32 }, 0, 2 },
        { "right only", { 48000.0, 2, true, 32 }, 1, 2 },
        { "mono", { 44100.0, 1, true, 32 }, 0, 1 },
        { "16-bit, right only", { 48000.0, 2, false, 16 }, 1, 2 },
        { "four channels, second only", { 48000.0, 4, true, 32 }, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Script script;
        script.format = c.format;
        script.totalFrames = 48000;
        script.sample = [loud = c.loudChannel] (int ch, juce::int64 n)
        {
            // The sine starts at 0 and repeats about every 126 frames, so 480 frames hold several
            // peaks. The first file sample must still equal script frame 0, which shows that the
            // whole packet is kept and not just the part from the first audible sample on.
            return ch == loud ? 0.25f * (float) std::sin (0.05 * (double) n) : 0.0f;
        };

        SystemAudioRecorder recorder (fake (script));
        juce::String error;
        ASSERT_TRUE (recorder.start (error)) << error;
        // Comparing frames makes one bound fit both rates: 47000 frames are about 0.98 s at 48 kHz
        // and 1.07 s at 44.1 kHz.
        ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() * c.format.sampleRate >= 47000; }, captureTimeoutMs));
        EXPECT_TRUE (recorder.hasHeardSound());
        EXPECT_NEAR (recorder.getLevel(), 0.25f, 0.01f);

        std::vector<float> mins, maxs;
        // Has to be an ASSERT: the lines below dereference the largest and smallest element, which
        // an empty vector does not have.
        ASSERT_GT (recorder.copyWaveform (mins, maxs, 10), 0);
        EXPECT_NEAR (*std::max_element (maxs.begin(), maxs.end()), 0.25f, 0.01f);
        EXPECT_NEAR (*std::min_element (mins.begin(), mins.end()), -0.25f, 0.01f);

        const auto wav = readWholeFile (juce::File (recorder.stop()));
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.channels, c.channelsWritten);
        EXPECT_EQ (wav.sampleRate, c.format.sampleRate);
        // Maps the source channel to its place in the file, limited to the channels the file has.
        const int loud = std::min (c.loudChannel, c.channelsWritten - 1);
        // Floats must come back unchanged. Rounding to 16 bits is off by at most half a step, and
        // one full step is allowed.
        const float tolerance = c.format.isFloat ? 0.0f : 1.0f / 32768.0f;
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (wav.audio.getSample (loud, i), script.sample (c.loudChannel, i), tolerance) << i;
    }
}

TEST_F (RecorderTest, NothingAudibleWritesNothing)
{
    Script script;
    // About six hours at 48 kHz, so the source cannot run dry during the test.
    script.totalFrames = 1 << 30;
    script.realTime = true;
    script.sample = quiet;

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error)) << error;
    // A fixed sleep, since there is no event to wait for when nothing should happen; about 30
    // packets fall due meanwhile.
    juce::Thread::sleep (300);
    EXPECT_FALSE (recorder.hasHeardSound());
    EXPECT_EQ (recorder.getElapsedSeconds(), 0.0);
    EXPECT_EQ (recorder.getLevel(), 0.0f);
    // Filled beforehand so that the empty check proves copyWaveform clears what the vectors held.
    std::vector<float> mins { 1.0f }, maxs { 1.0f };
    EXPECT_EQ (recorder.copyWaveform (mins, maxs, 100), 0);
    EXPECT_TRUE (mins.empty() && maxs.empty());

    // Even without any sound, stop hands over a readable WAV, with no samples in it.
    const auto wav = readWholeFile (juce::File (recorder.stop()));
    ASSERT_TRUE (wav.ok);
    EXPECT_EQ (wav.audio.getNumSamples(), 0);
}

// While the output delivers nothing the file keeps real time with silence.
TEST_F (RecorderTest, APauseInPlaybackBecomesSilence)
{
    Script script;
    script.realTime = true;
    const juce::int64 rate = 48000;
    script.totalFrames = 3 * rate;
    // Frames 0 to 23999 and 120000 onward are delivered, which leaves a gap of 96000 frames, or
    // two seconds.
    script.delivered = [=] (juce::int64 n) { return n < rate / 2 || n >= rate * 5 / 2; };
    script.sample = [] (int, juce::int64 n) { return 0.5f * (float) std::sin (0.06 * (double) n); };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error)) << error;
    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 3.0; }, captureTimeoutMs));
    const auto wav = readWholeFile (juce::File (recorder.stop()));
    ASSERT_TRUE (wav.ok);

    const float* x = wav.audio.getReadPointer (0);
    const int frames = wav.audio.getNumSamples();
    int firstSilent = 1; // the sine starts at 0
    // An exact comparison works here: after frame 0 the sine does not hit 0.0f again, while the
    // filled-in silence is exactly 0.0f.
    while (firstSilent < frames && x[firstSilent] != 0.0f)
        ++firstSilent;
    int soundAgain = firstSilent;
    // The sine may return near a zero crossing. It changes by up to 0.03 per frame there, so it
    // passes 0.004 almost at once.
    while (soundAgain < frames && std::abs (x[soundAgain]) < 0.004f)
        ++soundAgain;

    EXPECT_NEAR (firstSilent, rate / 2, 2);
    // The file may lag up to 200 ms (more on a busy machine) when the sound comes back.
    const double gap = (double) (soundAgain - firstSilent) / (double) rate;
    // The gap lasted 2 s. A late fill makes it shorter in the file, so the lower bound is loose
    // and the upper one tight.
    EXPECT_GT (gap, 1.5);
    EXPECT_LT (gap, 2.05);
}

TEST_F (RecorderTest, LiveWaveformKeepsTheNewestPoints)
{
    // At 48 kHz a point covers 2064 frames; each point here holds its own number.
    Script script;
    script.totalFrames = 150 * 2064;
    script.sample = [] (int ch, juce::int64 n)
    {
        // Integer division numbers the points: frame 2063 belongs to point 0, frame 2064 to point
        // 1. The first channel stays positive and the second negative, so maxs shows one and mins
        // the other; point 60 gives 0.07 and -0.04.
        const auto point = (float) (n / 2064);
        return ch == 0 ? 0.01f + point / 1000.0f : -0.01f - point / 2000.0f;
    };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error)) << error;
    std::vector<float> mins, maxs;
    ASSERT_TRUE (waitUntil ([&] { return recorder.copyWaveform (mins, maxs, 1000) == 150; }, captureTimeoutMs));

    // The newest 100 of 150 points are 50 to 149, oldest first, hence the 50 + i below.
    ASSERT_EQ (recorder.copyWaveform (mins, maxs, 100), 100);
    ASSERT_EQ (mins.size(), 100u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_FLOAT_EQ (maxs[(size_t) i], 0.01f + (float) (50 + i) / 1000.0f);
        EXPECT_FLOAT_EQ (mins[(size_t) i], -0.01f - (float) (50 + i) / 2000.0f);
    }
    EXPECT_EQ (recorder.copyWaveform (mins, maxs, 0), 0);
    EXPECT_EQ (recorder.copyWaveform (mins, maxs, -5), 0);
    recorder.discard();
}

TEST_F (RecorderTest, StopsGrowingAtTheCap)
{
    // 1300 s offered at 500 Hz; the file keeps exactly 1200 s.
    Script script;
    // The low rate keeps 20 minutes small: 600000 stereo float frames take 4.8 MB.
    script.format = { 500.0, 2, true, 32 };
    script.totalFrames = 1300 * 500;
    script.packetFrames = 2000;
    script.pauseAfterPacketMs = 2;
    script.sample = [] (int, juce::int64 n) { return n % 2 == 0 ? 0.5f : -0.5f; };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error)) << error;
    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 1200.0; }, captureTimeoutMs));
    // Gives the 50000 frames beyond the cap time to arrive, so that the exact comparison shows
    // they were not counted.
    juce::Thread::sleep (100);
    EXPECT_EQ (recorder.getElapsedSeconds(), 1200.0);
    // Reaching the cap does not end the recording; the caller still has to stop it to get the
    // file.
    EXPECT_TRUE (recorder.isRecording());

    std::vector<float> mins, maxs;
    // At this rate a point covers 256 frames. 600000 / 256 gives 2343 whole points, and the
    // remaining 192 frames do not count as one.
    EXPECT_EQ (recorder.copyWaveform (mins, maxs, 100000), 600000 / 256);

    const auto wav = readWholeFile (juce::File (recorder.stop()));
    EXPECT_EQ (wav.audio.getNumSamples(), 600000);
}

TEST_F (RecorderTest, StartFailuresLeaveNothingBehind)
{
    struct Case { const char* what; Script script; juce::String message; };
    Script noServer;
    noServer.openError = "Could not reach the system's sound server.";
    Script int24;
    int24.format = { 48000.0, 2, false, 24 };
    Script double64;
    double64.format = { 48000.0, 2, true, 64 };
    Script noRate;
    noRate.format = { 0.0, 2, true, 32 };
    // Opening succeeds and the default format is accepted, so this failure comes only when the
    // device is started.
    Script noStart;
    noStart.startFails = true;

    const Case cases[] = {
        { "open fails", noServer, "Could not reach the system's sound server." },
        { "24-bit integers", int24, "This playback device's format (24-bit) is not supported yet." },
        { "64-bit floats", double64, "This playback device's format (64-bit) is not supported yet." },
        { "no rate", noRate, "Could not read the playback device's format." },
        { "would not start", noStart, "The recording device would not start." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SystemAudioRecorder recorder (fake (c.script));
        juce::String error;
        EXPECT_FALSE (recorder.start (error));
        EXPECT_EQ (error, c.message);
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_TRUE (recordings().isEmpty());
    }

    {
        SCOPED_TRACE ("no temporary folder");
        // A plain file where a folder is expected: nothing can be created below it. The inner
        // ScopedEnv takes the place of the fixture's TMPDIR for this block.
        const auto blocker = temp.child ("file-not-folder");
        ASSERT_TRUE (blocker.replaceWithText ("x"));
        ScopedEnv badTmp ("TMPDIR", blocker.getFullPathName().toRawUTF8());
        Script fine;
        SystemAudioRecorder recorder (fake (fine));
        juce::String error;
        EXPECT_FALSE (recorder.start (error));
        EXPECT_EQ (error, "Could not create the recording file.");
    }
}

TEST_F (RecorderTest, StopDiscardAndRestart)
{
    Script script;
    script.totalFrames = 48000;
    script.sample = [] (int, juce::int64) { return 0.1f; };

    SystemAudioRecorder recorder (fake (script));
    // Stopping or discarding before any start must be harmless, and an empty path means there is
    // no file.
    EXPECT_EQ (recorder.stop(), juce::String());
    recorder.discard();

    juce::String error;
    ASSERT_TRUE (recorder.start (error));
    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 1.0; }, captureTimeoutMs));
    recorder.discard();
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_TRUE (recordings().isEmpty());
    EXPECT_EQ (recorder.stop(), juce::String());

    // A second recording with the same recorder, then one abandoned with the recorder itself.
    ASSERT_TRUE (recorder.start (error));
    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 1.0; }, captureTimeoutMs));
    const juce::File kept (recorder.stop());
    // Exactly one script length: nothing from the discarded first run may leak into the second
    // file.
    EXPECT_EQ (readWholeFile (kept).audio.getNumSamples(), 48000);

    {
        SystemAudioRecorder abandoned (fake (script));
        ASSERT_TRUE (abandoned.start (error));
        // Checked right after start, without waiting for sound: the file exists from the start on,
        // next to the one kept above.
        EXPECT_EQ (recordings().size(), 2);
    }
    // Destroying a running recorder removes its unfinished file and leaves the one already handed
    // over.
    EXPECT_EQ (recordings(), juce::Array<juce::File> { kept });
}

// A capture that breaks down ends the recording's growth; stopping still hands over the file.
TEST_F (RecorderTest, CaptureBreakdownKeepsWhatWasRecorded)
{
    Script script;
    script.totalFrames = 24000;
    script.breaksAfterAll = true;
    script.sample = [] (int, juce::int64) { return 0.2f; };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    ASSERT_TRUE (recorder.start (error));
    ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 0.5; }, captureTimeoutMs));
    juce::Thread::sleep (400); // no silence is added after the breakdown
    // 24000 frames at 48 kHz are exactly 0.5 s.
    EXPECT_EQ (recorder.getElapsedSeconds(), 0.5);
    EXPECT_EQ (readWholeFile (juce::File (recorder.stop())).audio.getNumSamples(), 24000);
}

TEST_F (RecorderTest, AFileThatCouldNotBeWrittenIsNotHandedOver)
{
    Script script;
    script.totalFrames = 48000 * 5;
    script.sample = [] (int, juce::int64) { return 0.2f; };

    SystemAudioRecorder recorder (fake (script));
    juce::String error;
    juce::String path;
    {
        // Five seconds of stereo floats need 1920000 bytes, so the limit is hit after roughly a
        // quarter of a second of sound.
        ScopedFileSizeLimit limit (100000);
        ASSERT_TRUE (recorder.start (error));
        // The elapsed time still reaches 5 s although the writes fail; the test sees the failure
        // through the result of stop.
        ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 5.0; }, captureTimeoutMs));
        // Stopped inside the scope, so that whatever is written on stopping meets the limit too.
        path = recorder.stop();
    }
    EXPECT_EQ (path, juce::String());
    EXPECT_EQ (recorder.getFailure(), "Could not write the recording to disk. The file is larger than the disk allows.");
    EXPECT_TRUE (recordings().isEmpty());

    // The next good recording clears the failure.
    ASSERT_TRUE (recorder.start (error));
    EXPECT_EQ (recorder.getFailure(), juce::String());
    recorder.discard();
}

// The server plays the file from its own sample cache, so that no client stream starved on a
// busy machine puts a silence into what it plays. Returns at once; the sound takes its length.
bool playFromServerCache (const PulseServer& server, const juce::File& wav)
{
    const auto name = wav.getFileNameWithoutExtension();
    // The upload has to succeed first, because play-sample finds the sound by its name in the
    // cache.
    return runCommand ({ "pactl", "-s", server.serverString(), "upload-sample", wav.getFullPathName(), name }, 20000).exitCode == 0
        && runCommand ({ "pactl", "-s", server.serverString(), "play-sample", name }, 20000).exitCode == 0;
}

// A capture thread that wakes after its deadline, as on a busy machine, still gets what the
// server sent meanwhile, instead of a "nothing came" the recorder would fill with silence.
TEST_F (RecorderTest, AReadPastItsDeadlineTakesWhatArrived)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    auto capture = createPulseLoopbackCapture();
    juce::String error;
    ASSERT_TRUE (capture->open (error)) << error;
    ASSERT_TRUE (capture->start());
    const auto format = capture->getFormat();
    // Room for 480 interleaved frames at up to 32 bits per sample.
    std::vector<float> packet ((size_t) (480 * format.channels));

    int got = 0;
    EXPECT_TRUE (waitUntil ([&]
    {
        // A timeout of 0 means the deadline has passed on entry, so only a read that looks for
        // data before giving up can return frames. Nothing is played here, yet the server is
        // expected to send some.
        got = capture->read (packet.data(), 480, 0);
        return got != 0;
    }, 10000));
    // The wait also ends on a negative result, so this tells real frames from a breakdown.
    EXPECT_GT (got, 0);
    capture->close();
}

// Through a real sound server: what is played on the default output ends up in the file.
TEST_F (RecorderTest, RecordsWhatTheServerPlays)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    // -1 stands for both channels.
    struct Case { const char* what; int loudChannel; };
    const Case cases[] = { { "both channels", -1 }, { "right channel only", 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tone = temp.child ("tone.wav");
        FixtureAudio audio { 44100.0, 2, (juce::int64) (1.5 * 44100), 16, nullptr };
        audio.sample = [loud = c.loudChannel, sine = sineWave (440.0, 44100.0, 0.5f)] (int ch, juce::int64 n)
        {
            return loud < 0 || ch == loud ? sine (ch, n) : 0.0f;
        };
        ASSERT_TRUE (writeAudioFixture (tone, audio));

        SystemAudioRecorder recorder;
        juce::String error;
        ASSERT_TRUE (recorder.start (error)) << error;
        // An idle output must not count as sound, otherwise the file would begin before the tone.
        juce::Thread::sleep (300);
        EXPECT_FALSE (recorder.hasHeardSound());

        // The file starts at the first sound, so 1.6 s written hold the whole tone.
        ASSERT_TRUE (playFromServerCache (server, tone));
        ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 1.6; }, captureTimeoutMs));
        EXPECT_TRUE (recorder.hasHeardSound());

        const juce::File file (recorder.stop());
        const auto wav = readWholeFile (file);
        ASSERT_TRUE (wav.ok);
        EXPECT_EQ (wav.sampleRate, 44100.0);
        ASSERT_EQ (wav.channels, 2);
        // The checks below reach to about frame 43000 when the onset is under 1000, so this length
        // keeps them inside the buffer.
        ASSERT_GT (wav.audio.getNumSamples(), 44100 + 4000);

        // The file starts with the tone and holds it at its level.
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = wav.audio.getReadPointer (ch);
            const bool loud = c.loudChannel < 0 || ch == c.loudChannel;
            if (! loud)
            {
                EXPECT_LT (rmsOf (x, 0, 44100), 0.001f);
                continue;
            }
            // The first packet may begin with frames below the threshold, so the tone is located
            // by the recorder's own measure; the limit of 1000 frames is about 23 ms.
            int onset = 0;
            while (std::abs (x[onset]) <= SystemAudioRecorder::soundThreshold)
                ++onset;
            EXPECT_LT (onset, 1000);
            // Skips 2000 frames past the onset to measure the steady tone, over about 0.9 s or 400
            // periods.
            EXPECT_NEAR (zeroCrossingFrequency (x, onset + 2000, 40000, 44100.0), 440.0, 1.0);
            // A sine of amplitude 0.5 has an RMS of about 0.354.
            EXPECT_NEAR (rmsOf (x, onset + 2000, 40000), 0.5f / std::sqrt (2.0f), 0.03f);
        }
        file.deleteFile();
    }
}

TEST_F (RecorderTest, ServerGoneOrMissing)
{
    {
        SCOPED_TRACE ("no server");
        // The PulseAudio client library takes its server address from this variable; no socket
        // exists at this path.
        ScopedEnv nowhere ("PULSE_SERVER", ("unix:" + temp.child ("no-socket").getFullPathName()).toRawUTF8());
        SystemAudioRecorder recorder;
        juce::String error;
        EXPECT_FALSE (recorder.start (error));
        EXPECT_EQ (error, "Could not reach the system's sound server.");
        EXPECT_TRUE (recordings().isEmpty());
    }
    {
        SCOPED_TRACE ("server stops during the recording");
        // Held by pointer so that the server can be taken down in the middle of the recording.
        auto server = std::make_unique<PulseServer>();
        ASSERT_TRUE (server->isRunning()) << server->error();
        const auto tone = temp.child ("tone.wav");
        ASSERT_TRUE (writeAudioFixture (tone, { 44100.0, 2, 44100, 16, sineWave (440.0, 44100.0, 0.5f) }));

        SystemAudioRecorder recorder;
        juce::String error;
        ASSERT_TRUE (recorder.start (error)) << error;
        // Unlike a cached sample, paplay returns only after playing the file, so the tone is over
        // before the wait begins.
        const auto played = runCommand ({ "paplay", "--server=" + server->serverString(), tone.getFullPathName() }, 20000);
        ASSERT_EQ (played.exitCode, 0) << played.output;
        ASSERT_TRUE (waitUntil ([&] { return recorder.getElapsedSeconds() >= 0.9; }, captureTimeoutMs));
        server.reset();

        // Stopped after the server is gone: the 0.9 s already counted, 39690 frames, must still be
        // in the file.
        const auto wav = readWholeFile (juce::File (recorder.stop()));
        ASSERT_TRUE (wav.ok);
        EXPECT_GE (wav.audio.getNumSamples(), 0.9 * 44100);
    }
}

} // namespace

} // namespace quenwick::test
