#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "audio/EngineTestRig.h"
#include "library/EqBands.h"

namespace quenwick::test
{
namespace
{

constexpr double rate = 44100.0;

juce::int64 frameAt (double seconds) { return (juce::int64) std::floor (seconds * rate + 1.0e-6); }

#define REQUIRE_RIG(rig) \
    if (! (rig).ready()) { FAIL() << (rig).problem(); }

// Checks that `out` carries consecutive ramp frames from `firstFrame` on, on both channels.
::testing::AssertionResult carriesRamp (const juce::AudioBuffer<float>& out, int start, int count, juce::int64 firstFrame)
{
    for (int i = start; i < start + count; ++i)
    {
        const auto expected = rampValue (firstFrame + (i - start));
        if (out.getSample (0, i) != expected || out.getSample (1, i) != -expected)
            return ::testing::AssertionFailure() << "at output frame " << i << ": frame " << rampFrame (out.getSample (0, i))
                                                 << " instead of " << firstFrame + (i - start);
    }
    return ::testing::AssertionSuccess();
}

// Index of the first sample whose magnitude reaches the threshold, or -1.
int onsetOf (const float* x, int count, float threshold)
{
    for (int i = 0; i < count; ++i)
        if (std::abs (x[i]) >= threshold)
            return i;
    return -1;
}

TEST (AudioEngine, CopiesTheSourceFrameExactlyAndReportsItsPosition)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), (juce::int64) (rate * 4));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 1.5));
    EXPECT_EQ (engine.sourceChannels(), 2);
    EXPECT_DOUBLE_EQ (engine.getDurationSeconds(), 4.0);
    EXPECT_DOUBLE_EQ (engine.getPosition(), 1.5);
    ASSERT_TRUE (EngineRig::startDirect (engine, 1.0));

    // Several device blocks in a row continue the source frame by frame.
    juce::int64 frame = (juce::int64) rate;
    for (int block : { 512, 441, 1024, 3000 })
    {
        const auto out = EngineRig::render (engine, block);
        EXPECT_TRUE (carriesRamp (out, 0, block, frame));
        frame += block;
        EXPECT_DOUBLE_EQ (engine.getPosition(), (double) frame / rate);
    }

    // Pausing keeps the position exactly and playing on resumes at the next frame.
    engine.pause();
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_DOUBLE_EQ (engine.getPosition(), (double) frame / rate);
    EXPECT_TRUE (EngineRig::render (engine, 256, 2, false).getMagnitude (0, 256) == 0.0f);

    engine.play();
    ASSERT_TRUE (engine.isPlaying());
    juce::SharedResourcePointer<AudioOutput>()->removeCallback (&engine);
    const auto out = EngineRig::render (engine, 700);
    EXPECT_TRUE (carriesRamp (out, 0, 700, frame));
}

// The device callback takes no lock: while the message thread or the producer holds theirs
// (for a seek, a readout, a block), the device still gets its audio instead of a silent block.
TEST (AudioEngine, TheDeviceIsServedWhileTheOtherThreadsHoldTheirLocks)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), (juce::int64) (rate * 2));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
    ASSERT_TRUE (waitUntil ([&] { return AudioEngineTestAccess::buffered (engine) >= 4096; }, 5000));

    juce::AudioBuffer<float> out;
    {
        const juce::ScopedLock pl (AudioEngineTestAccess::producerMutex (engine));
        const juce::SpinLock::ScopedLockType sl (AudioEngineTestAccess::ringLock (engine));
        out = EngineRig::render (engine, 1024, 2, false);
    }
    EXPECT_TRUE (carriesRamp (out, 0, 1024, 0));
    EXPECT_DOUBLE_EQ (engine.getPosition(), 1024.0 / rate);
}

// Each device block that finds the ring short while playing counts as an under-run, once. The
// hole it leaves is silence: playback goes on from the frame it stopped at, and the position
// says so.
TEST (AudioEngine, CountsTheDeviceBlocksTheProducerLeftShort)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), (juce::int64) (rate * 4));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));

    const int block = 512;
    auto out = EngineRig::renderBlocks (engine, 40 * block, block);
    EXPECT_TRUE (carriesRamp (out, 0, 40 * block, 0));
    EXPECT_EQ (engine.deviceUnderruns(), 0) << "a producer that keeps ahead";

    juce::int64 heard = 40 * block;
    {
        // The producer is kept from the ring: what it made plays out, then the blocks come short.
        const juce::ScopedLock pl (AudioEngineTestAccess::producerMutex (engine));
        const auto ahead = AudioEngineTestAccess::buffered (engine);
        for (juce::int64 done = 0; done + block <= ahead; done += block)
            EngineRig::render (engine, block, 2, false);
        EXPECT_EQ (engine.deviceUnderruns(), 0);

        for (int i = 0; i < 3; ++i)
        {
            const auto part = EngineRig::render (engine, block, 2, false);
            EXPECT_EQ (part.getMagnitude (ahead % block, block - (int) (ahead % block)), 0.0f) << "a short block is silent";
        }
        EXPECT_EQ (engine.deviceUnderruns(), 3);
        heard += ahead;
        EXPECT_DOUBLE_EQ (engine.getPosition(), (double) heard / rate) << "the position stops with the sound";
    }

    out = EngineRig::render (engine, block);
    EXPECT_TRUE (carriesRamp (out, 0, block, heard)) << "the sound goes on where it stopped";
    EXPECT_DOUBLE_EQ (engine.getPosition(), (double) (heard + block) / rate);
    EXPECT_EQ (engine.deviceUnderruns(), 3);
}

// A file of a very low sample rate still plays every frame in order: its blocks are longer than
// four seconds of it.
TEST (AudioEngine, VeryLowSampleRatePlaysEveryFrame)
{
    EngineRig rig;
    REQUIRE_RIG (rig);

    // At 1 Hz half a second ahead is no whole frame at all.
    for (double lowRate : { 600.0, 1.0 })
    {
        SCOPED_TRACE (lowRate);
        const auto file = rig.temp.child ("low" + juce::String ((int) lowRate) + ".wav");
        ASSERT_TRUE (writeAudioFixture (file, { lowRate, 2, 30000, 32,
                                                [] (int ch, juce::int64 n) { return ch == 0 ? rampValue (n) : -rampValue (n); } }));

        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        ASSERT_TRUE (EngineRig::startDirect (engine, 0.0));
        ASSERT_TRUE (waitUntil ([&] { return AudioEngineTestAccess::buffered (engine) > 0; }, 5000));
        EXPECT_TRUE (carriesRamp (EngineRig::renderBlocks (engine, 25000), 0, 25000, 0));
    }
}

TEST (AudioEngine, SeekClampsAndPausedPositionIsTheLastTarget)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), (juce::int64) (rate * 2));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));

    const struct { double target, expected; } cases[] = {
        { 0.75, 0.75 }, { -3.0, 0.0 }, { 99.0, 2.0 }, { std::nan (""), 0.0 }, { 1.2345678, 1.2345678 },
    };
    for (const auto& c : cases)
    {
        engine.seek (c.target);
        EXPECT_DOUBLE_EQ (engine.getPosition(), c.expected) << c.target;
        EXPECT_FALSE (engine.isPlaying());
    }

    // A start position outside the file is clamped the same way.
    ASSERT_TRUE (engine.loadFile (file, -1.0));
    EXPECT_DOUBLE_EQ (engine.getPosition(), 0.0);
    ASSERT_TRUE (engine.loadFile (file, 7.0));
    EXPECT_DOUBLE_EQ (engine.getPosition(), 2.0);

    // While playing, a seek lands exactly on its frame.
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.5));
    engine.seek (1.25);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, 1000), 0, 1000, frameAt (1.25)));
}

TEST (AudioEngine, LoopWrapsOnlyWhenPlaybackStartedInsideIt)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), (juce::int64) (rate * 4));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    const auto loopStart = frameAt (1.0), loopEnd = frameAt (1.5);

    ASSERT_TRUE (EngineRig::startDirect (engine, 1.4));
    engine.setLoop (1.0, 1.5, true);
    EXPECT_TRUE (engine.hasValidLoop());
    EXPECT_TRUE (engine.isPlaying());

    // From 1.4 s: 0.1 s up to B, then A..B twice more.
    const int toEnd = (int) (loopEnd - frameAt (1.4));
    const int loopLength = (int) (loopEnd - loopStart);
    const auto out = EngineRig::renderBlocks (engine, toEnd + 2 * loopLength + 100);
    EXPECT_TRUE (carriesRamp (out, 0, toEnd, frameAt (1.4)));
    EXPECT_TRUE (carriesRamp (out, toEnd, loopLength, loopStart));
    EXPECT_TRUE (carriesRamp (out, toEnd + loopLength, loopLength, loopStart));
    EXPECT_TRUE (carriesRamp (out, toEnd + 2 * loopLength, 100, loopStart));
    // The position after the wrap runs on from A.
    EXPECT_DOUBLE_EQ (engine.getPosition(), (double) (loopStart + 100) / rate);

    // Started before A, playback runs on through B.
    engine.seek (0.9);
    const auto through = EngineRig::renderBlocks (engine, (int) (0.7 * rate));
    EXPECT_TRUE (carriesRamp (through, 0, (int) (0.7 * rate), frameAt (0.9)));

    // Switching the loop off while inside it stops the wrapping.
    engine.seek (1.45);
    engine.setLoop (1.0, 1.5, false);
    const auto off = EngineRig::renderBlocks (engine, (int) (0.2 * rate));
    EXPECT_TRUE (carriesRamp (off, 0, (int) (0.2 * rate), frameAt (1.45)));
}

TEST (AudioEngine, LoopNeedsBothEndsAndFiftyMilliseconds)
{
    AudioEngine engine; // no file, no device: the loop is only stored

    const struct { std::optional<double> a, b; bool valid; } cases[] = {
        { 1.0, 1.05, true },      // 0.05 in double precision is just above 0.05
        { 1.0, 1.04, false },
        { 2.0, 1.0, false },
        { std::nullopt, 1.0, false },
        { 1.0, std::nullopt, false },
        { 0.0, 0.05, true },
        { std::nan (""), 1.0, false },
    };
    for (const auto& c : cases)
    {
        engine.setLoop (c.a, c.b, true);
        EXPECT_EQ (engine.hasValidLoop(), c.valid) << (c.a ? *c.a : -1.0) << " .. " << (c.b ? *c.b : -1.0);
    }
}


// Loop ends past either end of the file (a stored loop from a longer file, or a damaged one)
// wrap at the file's own ends, however far out they lie.
TEST (AudioEngine, LoopEndsBeyondTheFileWrapAtItsEnds)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (2.0));
    const double inf = std::numeric_limits<double>::infinity();

    const struct { double a, b, start, wrapAt, wrapTo; } cases[] = {
        { 0.5, 3.0, 1.9, 2.0, 0.5 },
        { 0.5, 1.0e300, 1.9, 2.0, 0.5 },
        { 0.5, inf, 1.9, 2.0, 0.5 },
        { -1.0e300, 1.5, 1.4, 1.5, 0.0 },
        { -inf, 1.5, 1.4, 1.5, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " .. " + juce::String (c.b));
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        ASSERT_TRUE (EngineRig::startDirect (engine, c.start));
        engine.setLoop (c.a, c.b, true);
        ASSERT_TRUE (engine.isPlaying());

        const int toWrap = (int) (frameAt (c.wrapAt) - frameAt (c.start));
        const auto out = EngineRig::renderBlocks (engine, toWrap + 3000);
        EXPECT_TRUE (carriesRamp (out, 0, toWrap, frameAt (c.start)));
        EXPECT_TRUE (carriesRamp (out, toWrap, 3000, frameAt (c.wrapTo)));
    }
}


// Silence up to `onsetSeconds`, then a sine: the onset shows where a position is heard.
juce::File writeOnsetFile (const juce::File& target, double seconds, double onsetSeconds, double frequency = 440.0)
{
    const auto onset = frameAt (onsetSeconds);
    return writeFloatWav (target, 2, frameAt (seconds), [=] (int, juce::int64 n)
    {
        return n < onset ? 0.0f : 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (n - onset) / rate);
    });
}

TEST (AudioEngine, StretchedPlaybackStartsAtTheSoughtPositionWithoutLag)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeOnsetFile (rig.temp.child ("onset.wav"), 4.0, 2.0);

    // Uncompensated, the onset came 70 to 200 ms late. The stretcher's window smears an onset
    // by a few milliseconds of source time, more of output when slowed down.
    const struct { double speed, cents; } cases[] = { { 0.5, 0.0 }, { 0.5, 300.0 }, { 1.0, 300.0 }, { 1.5, -700.0 }, { 0.25, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + " x, " + juce::String (c.cents) + " cents");
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        engine.setSpeed (c.speed);
        engine.setPitchCents (c.cents);
        ASSERT_TRUE (EngineRig::startDirect (engine, 1.9));

        const int expectedOnset = (int) std::lround (0.1 / c.speed * rate);
        const int tolerance = (int) (std::max (0.025, 0.006 / c.speed) * rate);
        const auto out = EngineRig::renderBlocks (engine, expectedOnset + (int) (0.3 * rate));
        const int onset = onsetOf (out.getReadPointer (0), out.getNumSamples(), 0.2f);
        EXPECT_NEAR (onset, expectedOnset, tolerance);

        // The readout agrees with what is heard.
        EXPECT_NEAR (engine.getPosition(), 1.9 + (double) out.getNumSamples() * c.speed / rate, 1.0e-3);
    }
}

TEST (AudioEngine, SpeedChangeKeepsSixtyMillisecondsAndContinuesFromThere)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (4.0));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 1.0));
    EngineRig::render (engine, 1000);

    const auto generation = AudioEngineTestAccess::generation (engine);
    engine.setSpeed (1.0);
    engine.setPitchCents (0.0);
    EXPECT_EQ (AudioEngineTestAccess::generation (engine), generation) << "the same speed again changes nothing";

    engine.setSpeed (0.5);
    EXPECT_EQ (AudioEngineTestAccess::generation (engine), generation + 1);
    EXPECT_DOUBLE_EQ (engine.getSpeed(), 0.5);

    // What was already produced stays audible for 60 ms...
    const int kept = (int) (0.06 * rate);
    juce::int64 frame = frameAt (1.0) + 1000;
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, kept), 0, kept, frame));
    frame += kept;
    EXPECT_DOUBLE_EQ (engine.getPosition(), (double) frame / rate);

    // ...then the source goes on from the frame that ends them, at half speed.
    EngineRig::renderBlocks (engine, 4410);
    EXPECT_NEAR (engine.getPosition() * rate, (double) frame + 2205.0, 1.0);
    frame = (juce::int64) std::llround (engine.getPosition() * rate);

    // Back to copying: 60 ms of stretched audio, then exact frames again.
    ASSERT_TRUE (waitUntil ([&] { return AudioEngineTestAccess::buffered (engine) > kept; }, 5000));
    engine.setSpeed (1.0);
    EngineRig::render (engine, kept);
    const auto resumed = (juce::int64) std::llround (engine.getPosition() * rate);
    EXPECT_NEAR ((double) resumed, (double) frame + kept * 0.5, 1.0);
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, 2000), 0, 2000, resumed));

    // Clamping: out of range and NaN land on the bounds.
    const struct { double asked, speed; } speeds[] = { { 7.0, 2.0 }, { 0.1, 0.25 }, { std::nan (""), 0.25 }, { 1.25, 1.25 } };
    for (const auto& c : speeds)
    {
        engine.setSpeed (c.asked);
        EXPECT_DOUBLE_EQ (engine.getSpeed(), c.speed);
    }
    const struct { double asked, cents; } pitches[] = { { 3000.0, 2400.0 }, { -9999.0, -2400.0 }, { std::nan (""), -2400.0 }, { 250.0, 250.0 } };
    for (const auto& c : pitches)
    {
        engine.setPitchCents (c.asked);
        EXPECT_DOUBLE_EQ (engine.getPitchCents(), c.cents);
    }
}

// Speed and pitch changed while a device plays in real time: the change is heard without a
// moment of silence at any setting, and the new pitch sounds right after it is spliced in.
TEST (AudioEngine, ChangesWhilePlayingLeaveNoSilence)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeFloatWav (rig.temp.child ("tone.wav"), 2, frameAt (20.0), [] (int, juce::int64 n)
    {
        return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) n / rate);
    });

    // Each step: changes a few milliseconds apart.
    struct Change { double speed, cents; };
    const std::vector<Change> steps[] = {
        { { 1.0, 1200.0 } }, { { 1.0, 0.0 } }, { { 1.0, 2400.0 } }, { { 1.0, -2400.0 } }, { { 1.0, 1200.0 } },
        { { 0.25, 1200.0 } }, { { 1.0, 1200.0 } }, { { 0.25, 0.0 } }, { { 1.0, 0.0 } },
        { { 1.0, 700.0 }, { 0.5, -500.0 }, { 1.0, 2400.0 }, { 0.75, 300.0 } },
        { { 1.0, -1200.0 }, { 1.0, 0.0 } },
    };

    // JUCE's usual device block, and the one the shared output asks for.
    for (const int block : { 512, AudioOutput::bufferFrames })
    {
        SCOPED_TRACE (juce::String (block) + " frames a block");
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        ASSERT_TRUE (EngineRig::startDirect (engine, 0.5));
        PacedDevice device (engine, rate, block, 18.0);
        device.start();

        // From when on each step's last setting is heard, and at which frequency.
        std::vector<std::pair<juce::int64, double>> heard;
        double slowest = 0.0;
        juce::int64 next = frameAt (0.4);
        for (const auto& step : steps)
        {
            device.waitForFrame (next);
            const auto changed = device.played();
            for (size_t i = 0; i < step.size(); ++i)
            {
                if (i > 0)
                    juce::Thread::sleep (30);
                engine.setSpeed (step[i].speed);
                engine.setPitchCents (step[i].cents);
            }

            // Spliced in at most 60 ms and two device blocks after it was prepared.
            ASSERT_TRUE (waitUntil ([&] { return AudioEngineTestAccess::settled (engine); }, 10000));
            const auto spliced = device.played() + frameAt (0.06) + 2 * block;
            slowest = std::max (slowest, (double) (spliced - changed) / rate);
            heard.emplace_back (spliced, 440.0 * std::pow (2.0, step.back().cents / 1200.0));
            next = std::max (next + frameAt (0.6), spliced + frameAt (0.35));
        }
        device.waitForFrame (next);
        device.stop();
        std::printf ("the slowest change was heard %.0f ms after it was asked for\n", slowest * 1000.0);

        const auto& out = device.output();
        const int total = (int) device.played();
        ASSERT_GE (total, (int) next);

        // No run of exact silence longer than a millisecond, from the first frame to the last.
        juce::String gaps;
        for (int i = 0, run = 0; i <= total; ++i)
        {
            if (i < total && out.getSample (0, i) == 0.0f && out.getSample (1, i) == 0.0f)
            {
                ++run;
                continue;
            }
            if (run > 44)
                gaps << juce::String (1000.0 * run / rate, 1) << " ms at " << juce::String ((i - run) / rate, 3) << " s; ";
            run = 0;
        }
        EXPECT_TRUE (gaps.isEmpty()) << gaps;

        // The new pitch, over a quarter of a second from the splice.
        for (const auto& [from, hz] : heard)
        {
            SCOPED_TRACE (juce::String ((double) from / rate, 2) + " s");
            EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (0), (int) from, (int) (0.25 * rate), rate), hz, hz * 0.01);
        }
    }
}

// The longest run of frames below -60 dBFS on either channel. A loud steady tone passes zero
// within a frame, so anything longer than a few frames is a hole.
int longestQuietRun (const juce::AudioBuffer<float>& out, int from, int count)
{
    int longest = 0;
    for (int i = from, run = 0; i < from + count; ++i)
    {
        const bool quiet = std::abs (out.getSample (0, i)) < 1.0e-3f || std::abs (out.getSample (1, i)) < 1.0e-3f;
        run = quiet ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

// A change of pitch while playing is spliced in without a hole, whatever the pair of settings:
// up or down, in semitones or cents, out to two octaves, and in a series of quick changes. The
// device is driven off real time and waits for the producer, so a hole can only come from how
// the new setting starts.
TEST (AudioEngine, PitchChangesWhilePlayingLeaveNoHole)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeFloatWav (rig.temp.child ("tone.wav"), 2, frameAt (60.0), [] (int, juce::int64 n)
    {
        return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) n / rate);
    });

    struct Change { double fromCents, toCents; };
    const Change pairs[] = {
        { 0, 900 }, { 900, 0 }, { 0, -900 }, { -900, 0 }, { 0, 100 }, { 0, 300 }, { 0, 700 }, { 0, 1200 },
        { 0, 2400 }, { 0, -2400 }, { 300, 1200 }, { 1200, 300 }, { 1200, 2400 }, { 2400, 1200 },
        { -2400, 2400 }, { 2400, -2400 }, { 50, -50 }, { -50, 50 }, { 700, 1900 }, { 1900, 700 },
        { -1200, 1250 }, { 1250, -1200 }, { 450, 950 }, { 2350, 2400 },
    };

    const int block = 512;
    const int watched = frameAt (0.5);
    juce::String holes;

    for (const double speed : { 1.0, 0.5 })
    {
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        engine.setSpeed (speed);
        ASSERT_TRUE (EngineRig::startDirect (engine, 0.5));
        EngineRig::renderBlocks (engine, frameAt (0.3), block);

        const auto watch = [&] (const juce::String& what, int longest)
        {
            const auto name = juce::String (speed) + " x, " + what;
            std::printf ("%s: longest quiet run %d frames\n", name.toRawUTF8(), longest);
            if (longest > 4)
                holes << name << ": " << juce::String (1000.0 * longest / rate, 2) << " ms; ";
        };

        for (const auto& c : pairs)
        {
            engine.setPitchCents (c.fromCents);
            EngineRig::renderBlocks (engine, frameAt (0.3), block);
            engine.setPitchCents (c.toCents);
            watch (juce::String (c.fromCents) + " to " + juce::String (c.toCents) + " cents",
                   longestQuietRun (EngineRig::renderBlocks (engine, watched, block), 0, watched));
        }

        // Series of changes 90 ms apart, from +300 cents to +1200.
        for (const int step : { 100, 300 })
        {
            engine.setPitchCents (0.0);
            EngineRig::renderBlocks (engine, frameAt (0.3), block);
            int longest = 0;
            for (int cents = 300; cents <= 1200; cents += step)
            {
                engine.setPitchCents (cents);
                longest = std::max (longest, longestQuietRun (EngineRig::renderBlocks (engine, frameAt (0.09), block), 0, frameAt (0.09)));
            }
            longest = std::max (longest, longestQuietRun (EngineRig::renderBlocks (engine, watched, block), 0, watched));
            watch ("+300 to +1200 cents in steps of " + juce::String (step), longest);
        }
    }

    EXPECT_TRUE (holes.isEmpty()) << holes;
}

TEST (AudioEngine, StretchedLoopWrapsAndTheReadoutFollows)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (4.0));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    engine.setSpeed (0.5);
    engine.setLoop (1.0, 1.2, true);
    ASSERT_TRUE (EngineRig::startDirect (engine, 1.1));

    // 3 s of output at half speed: more than seven times around the loop. The readout moves on
    // by half a frame per frame and jumps back by the loop's length at B.
    double previous = engine.getPosition();
    int wraps = 0;
    for (int block = 0; block < 258; ++block)
    {
        EngineRig::render (engine, 512);
        const double p = engine.getPosition();
        ASSERT_GE (p, 1.0 - 1.0e-9);
        ASSERT_LT (p, 1.2 + 1.0e-9);
        double step = p - previous;
        if (step < 0.0)
        {
            ++wraps;
            step += 0.2;
        }
        ASSERT_NEAR (step * rate, 256.0, 1.0) << "block " << block;
        previous = p;
    }
    EXPECT_GE (wraps, 7);
    EXPECT_LE (AudioEngineTestAccess::positionMap (engine).size(), 512u);
}

TEST (AudioEngine, PlaybackEndsWhenTheLastFrameHasBeenHeard)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeOnsetFile (rig.temp.child ("tone.wav"), 3.0, 0.0);

    for (double speed : { 1.0, 0.5, 1.5 })
    {
        SCOPED_TRACE (speed);
        AudioEngine engine;
        int finished = 0;
        engine.onPlaybackFinished = [&] { ++finished; };
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        engine.setSpeed (speed);
        ASSERT_TRUE (EngineRig::startDirect (engine, 2.5));

        // The tone runs to the last frame: the last loud output frame tells how much was heard.
        const int expected = (int) std::lround (0.5 / speed * rate);
        const auto out = EngineRig::renderBlocks (engine, expected + (int) (0.5 * rate));
        int last = out.getNumSamples() - 1;
        while (last > 0 && std::abs (out.getSample (0, last)) < 0.2f)
            --last;
        EXPECT_NEAR (last, expected, (int) (0.02 * rate));

        ASSERT_TRUE (pumpMessagesUntil ([&] { return finished > 0; }, 10000));
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_DOUBLE_EQ (engine.getPosition(), 3.0);
        pumpMessagesFor (100);
        EXPECT_EQ (finished, 1);
        // The last block comes short because the source ends, not because the producer fell behind.
        EXPECT_EQ (engine.deviceUnderruns(), 0);
    }
}

TEST (AudioEngine, PlayAtTheVeryEndFinishesAtOnce)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (1.0));

    AudioEngine engine;
    int finished = 0;
    engine.onPlaybackFinished = [&] { ++finished; };
    ASSERT_TRUE (engine.loadFile (file, 1.0));
    engine.play();
    EXPECT_TRUE (engine.isPlaying());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return finished == 1; }, 5000));
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_DOUBLE_EQ (engine.getPosition(), 1.0);
}

TEST (AudioEngine, AnEndOfPlaybackFromBeforeASeekIsIgnored)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (3.0));

    AudioEngine engine;
    int finished = 0;
    engine.onPlaybackFinished = [&] { ++finished; };
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 2.9));

    // The end is reached and its message posted, but not yet handled...
    EngineRig::renderBlocks (engine, (int) (0.2 * rate));
    ASSERT_TRUE (waitUntil ([&] { return ! AudioEngineTestAccess::running (engine); }, 5000));

    // ...when the user seeks back: playback goes on.
    engine.seek (0.5);
    ASSERT_TRUE (engine.isPlaying());
    pumpMessagesFor (300);
    EXPECT_EQ (finished, 0);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, 1000), 0, 1000, frameAt (0.5)));
}

TEST (AudioEngine, SpeedChangeNearTheEndStillEnds)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (2.0));

    // Once while the producer has read the last frame, once after the end was reached.
    for (bool afterEnd : { false, true })
    {
        SCOPED_TRACE (afterEnd ? "after the end" : "source used up");
        AudioEngine engine;
        int finished = 0;
        engine.onPlaybackFinished = [&] { ++finished; };
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        ASSERT_TRUE (EngineRig::startDirect (engine, 1.7));
        ASSERT_TRUE (waitUntil ([&] { return AudioEngineTestAccess::sourceExhausted (engine); }, 5000));
        EngineRig::render (engine, 2048);

        if (afterEnd)
        {
            EngineRig::renderBlocks (engine, (int) (0.5 * rate));
            ASSERT_TRUE (waitUntil ([&] { return ! AudioEngineTestAccess::running (engine); }, 5000));
        }

        engine.setSpeed (0.75);
        for (int i = 0; i < 400 && finished == 0; ++i)
        {
            EngineRig::render (engine, 1024);
            drainMessages();
        }
        EXPECT_EQ (finished, 1);
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_DOUBLE_EQ (engine.getPosition(), 2.0);
    }
}

TEST (AudioEngine, AFailedLoadLeavesTheEngineEmpty)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto good = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (1.0));
    const auto bad = rig.temp.child ("junk.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio at all"));

    AudioEngine engine;
    EXPECT_FALSE (engine.isLoaded());
    EXPECT_FALSE (engine.loadFile (bad, 0.0));
    EXPECT_FALSE (engine.loadFile (rig.temp.child ("missing.wav"), 0.0));

    ASSERT_TRUE (engine.loadFile (good, 0.25));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.25));
    engine.setLoop (0.1, 0.9, true);

    EXPECT_FALSE (engine.loadFile (bad, 0.0));
    EXPECT_FALSE (engine.isLoaded());
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.sourceChannels(), 0);
    EXPECT_EQ (engine.getDurationSeconds(), 0.0);
    EXPECT_EQ (engine.getPosition(), 0.0);
    EXPECT_FALSE (engine.hasValidLoop());

    // Nothing to play or seek, and the callback stays silent.
    engine.play();
    engine.seek (0.5);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (EngineRig::render (engine, 512, 2, false).getMagnitude (0, 512), 0.0f);

    // A good file afterwards plays as usual.
    ASSERT_TRUE (engine.loadFile (good, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.5));
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, 500), 0, 500, frameAt (0.5)));
}

// An MP3 cut short on disk after it was opened whole: its reader fails past the cut, and
// playback plays what is there and then ends, instead of hanging silent at the cut.
TEST (AudioEngine, AFileThatBreaksOffEndsPlaybackAtTheBreak)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto cut = rig.temp.child ("cut.mp3");

    for (double speed : { 1.0, 0.75 })
    {
        SCOPED_TRACE (speed);
        ASSERT_TRUE (writeToneMp3 (cut, 4.0));
        AudioEngine engine;
        int finished = 0;
        engine.onPlaybackFinished = [&] { ++finished; };
        ASSERT_TRUE (engine.loadFile (cut, 0.0));
        ASSERT_GT (engine.getDurationSeconds(), 3.5);
        ASSERT_TRUE (cutInPlace (cut, 0.5));
        engine.setSpeed (speed);
        ASSERT_TRUE (EngineRig::startDirect (engine, 1.0));

        // The sound before the break is heard.
        const auto before = EngineRig::renderBlocks (engine, (int) (0.5 * rate), 512, 1);
        EXPECT_GT (before.getMagnitude (0, (int) (0.1 * rate), (int) (0.4 * rate)), 0.3f);

        // Consumed as a device would, in real time or faster, whether or not anything comes.
        EXPECT_TRUE (pumpMessagesUntil ([&]
        {
            EngineRig::render (engine, 1024, 1, false);
            return finished > 0;
        }, 8000));
        EXPECT_EQ (finished, 1);
        EXPECT_FALSE (engine.isPlaying());
    }
}

// A WAV header may claim any rate up to two billion: one whose four seconds do not fit a ring
// is refused rather than sized by an out-of-range conversion.
TEST (AudioEngine, ASampleRateTooHighForTheRingIsRefused)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (1.0));
    const auto patched = rig.temp.child ("fast.wav");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const char tag[] = "fmt ";
    const auto* found = std::search (bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE (found, bytes.end());
    const auto fmt = (size_t) (found - bytes.begin()) + 8; // past the chunk's name and size
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (bytes.begin() + fmt + 4), 44100u);
    const auto patch = [&] (size_t offset, juce::uint32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            bytes[offset + i] = (char) ((value >> (8 * i)) & 0xff);
    };
    patch (fmt + 4, 1000000000u); // frames per second
    ASSERT_TRUE (patched.replaceWithData (bytes.getData(), bytes.getSize()));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    EXPECT_FALSE (engine.loadFile (patched, 0.0));
    EXPECT_FALSE (engine.isLoaded());
    engine.play();
    EXPECT_FALSE (engine.isPlaying());
}

TEST (AudioEngine, DeviceChangeRestartsPlaybackWhereItWas)
{
    EngineRig rig;
    REQUIRE_RIG (rig);
    const auto file = writeRampWav (rig.temp.child ("ramp.wav"), frameAt (2.0));

    AudioEngine engine;
    int changes = 0;
    engine.onDeviceChanged = [&] { ++changes; };
    ASSERT_TRUE (engine.loadFile (file, 0.0));
    ASSERT_TRUE (EngineRig::startDirect (engine, 0.5));
    EngineRig::render (engine, 777);

    engine.changeListenerCallback (nullptr);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (carriesRamp (EngineRig::render (engine, 1000), 0, 1000, frameAt (0.5) + 777));

    // Paused, it stays paused and keeps its position.
    engine.pause();
    engine.changeListenerCallback (nullptr);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_DOUBLE_EQ (engine.getPosition(), (double) (frameAt (0.5) + 1777) / rate);
    EXPECT_EQ (changes, 2);
}

TEST (AudioEngine, WithoutAnOutputDevicePlayStaysPaused)
{
    TempFolder temp;
    ScopedEnv noServer ("PULSE_SERVER", ("unix:" + temp.child ("nobody-here").getFullPathName()).toRawUTF8());
    const auto file = writeRampWav (temp.child ("ramp.wav"), frameAt (1.0));

    AudioEngine engine;
    ASSERT_TRUE (engine.loadFile (file, 0.25));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        engine.play();
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_FALSE (juce::SharedResourcePointer<AudioOutput>()->isOpen());
    }
    EXPECT_DOUBLE_EQ (engine.getPosition(), 0.25);
    juce::SharedResourcePointer<AudioOutput>()->close();
}

} // namespace
} // namespace quenwick::test
