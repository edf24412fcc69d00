/*
 * Drives a tone player without a sound card: the tests call its device callback themselves and
 * measure the samples it leaves in a buffer. startTone sets the pitch and the target level,
 * stopTone sets the target to 0, and the callback moves the current level towards that target, so
 * a tone has to be started and rendered before there is sound to measure. The audio output is
 * shared across the process, so the tests close it when they end. The last test also runs a sound
 * server to check attaching.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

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

// No sound server: the tone player cannot attach, but its state and callback still work,
// and the callback is driven directly.
struct NoOutput
{
    TempFolder temp;
    // The address names a socket that nobody creates, so connecting to it fails. temp must stay
    // declared first because this initializer uses it.
    ScopedEnv noServer { "PULSE_SERVER", ("unix:" + temp.child ("nobody-here").getFullPathName()).toRawUTF8() };
    // Runs before the members are destroyed, so the output closes while the address still leads
    // nowhere. Tests declare NoOutput ahead of the player, so the player goes first.
    ~NoOutput() { juce::SharedResourcePointer<AudioOutput>()->close(); }
};

juce::AudioBuffer<float> render (TonePlayer& tone, int frames, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, frames);
    // A new JUCE buffer holds undefined samples; cleared, it reads as silence if the callback
    // writes nothing.
    out.clear();
    tone.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), channels, frames, {});
    return out;
}

TEST (TonePlayer, MidiNotesGiveEqualTemperedFrequencies)
{
    NoOutput none;
    TonePlayer tone;
    EXPECT_DOUBLE_EQ (tone.getFrequencyHz(), 440.0);

    // A semitone is a factor of 2^(1/12), counted from note 69: note 60 is nine below, 440 *
    // 2^(-9/12) = 261.6256, and note 21 is four octaves below, 440 / 16 = 27.5.
    const struct { int note; double hz; } cases[] = { { 69, 440.0 }, { 60, 261.6256 }, { 81, 880.0 }, { 21, 27.5 }, { 108, 4186.009 } };
    for (const auto& c : cases)
    {
        tone.startTone (c.note);
        EXPECT_NEAR (tone.getFrequencyHz(), c.hz, 1.0e-3) << c.note;
    }
}

TEST (TonePlayer, LevelIsClampedAndOnlyFollowedWhileSounding)
{
    NoOutput none;
    TonePlayer tone;
    EXPECT_DOUBLE_EQ (tone.getLevel(), 0.6);

    // Levels are held to 0.08..1.0, and NaN ends at the lower bound. NaN comes last, so the next
    // tone starts with 0.08.
    const struct { double asked, stored; } cases[] = { { 0.05, 0.08 }, { 1.5, 1.0 }, { 0.5, 0.5 }, { -3.0, 0.08 }, { std::nan (""), 0.08 } };
    for (const auto& c : cases)
    {
        tone.setLevel (c.asked);
        EXPECT_DOUBLE_EQ (tone.getLevel(), c.stored) << c.asked;
        EXPECT_EQ (tone.getTargetLevel(), 0.0) << "silent: only the next tone's level changes";
    }

    tone.startTone (69);
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.08);
    tone.setLevel (0.9);
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.9);
    tone.stopTone();
    EXPECT_EQ (tone.getTargetLevel(), 0.0);
    EXPECT_DOUBLE_EQ (tone.getLevel(), 0.9);
}

TEST (TonePlayer, ToneGlidesInSoundsAtPitchAndFadesToNothing)
{
    NoOutput none;
    TonePlayer tone;
    tone.audioDeviceAboutToStart (nullptr);

    // Before any tone: silence, nothing computed.
    EXPECT_EQ (render (tone, 512).getMagnitude (0, 512), 0.0f);

    tone.startTone (69);
    EXPECT_FALSE (tone.isAttached());
    EXPECT_TRUE (tone.isEnabled());
    const auto out = render (tone, (int) fixtureRate);

    // A 15 ms glide: about 63 % of the level after 15 ms, all of it well after.
    EXPECT_LT (std::abs (out.getSample (0, 0)), 0.01f);
    EXPECT_NEAR (tone.getCurrentLevel(), 0.6, 1.0e-6);
    const float full = 0.6f * 0.3f;
    // 15 ms is about 661 samples at 44100 Hz. The 100 samples around it hold one period of 440 Hz,
    // so their peak is the level reached there: 0.18 * 0.632 = 0.114.
    EXPECT_NEAR (out.getMagnitude (0, 611, 100), full * 0.632f, full * 0.05f);
    EXPECT_NEAR (rmsOf (out.getReadPointer (0), 22050, 22050), full / std::sqrt (2.0f), 0.002f);
    EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (1), 22050, 22050, fixtureRate), 440.0, 0.05);

    // A new note while sounding: the frequency changes at once, the wave stays continuous.
    tone.startTone (81);
    const auto higher = render (tone, 22050);
    // A sine of amplitude A moves by at most A * 2 pi * f / rate per sample, here 0.18 * 0.1254 =
    // 0.0226, with 1 % added as tolerance.
    const float maxStep = (float) (juce::MathConstants<double>::twoPi * 880.0 / fixtureRate) * full * 1.01f;
    EXPECT_LE (std::abs (higher.getSample (0, 0) - out.getSample (0, out.getNumSamples() - 1)), maxStep);
    for (int i = 1; i < higher.getNumSamples(); ++i)
        ASSERT_LE (std::abs (higher.getSample (0, i) - higher.getSample (0, i - 1)), maxStep) << i;
    EXPECT_NEAR (zeroCrossingFrequency (higher.getReadPointer (0), 2000, 20000, fixtureRate), 880.0, 0.1);

    // Stopping fades out; once below 1e-6 the callback computes nothing.
    tone.stopTone();
    const auto fade = render (tone, (int) fixtureRate);
    // 100 samples are 2.3 ms, in which the level only falls to about 86 %, so a hard cut would
    // fail here.
    EXPECT_GT (fade.getMagnitude (0, 0, 100), 0.1f);
    EXPECT_LT (fade.getMagnitude (0, (int) fixtureRate - 4410, 4410), 1.0e-6f);
    EXPECT_LT (tone.getCurrentLevel(), 1.0e-6);
    const double stoppedLevel = tone.getCurrentLevel();
    EXPECT_EQ (render (tone, 512).getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (tone.getCurrentLevel(), stoppedLevel);
}

// The message thread reads the tone's state all the time (the keyboard's drawing): that never
// costs the device a silent block.
TEST (TonePlayer, TheDeviceIsServedWhileTheStateIsRead)
{
    NoOutput none;
    TonePlayer tone;
    tone.startTone (69);
    // Gets the 15 ms glide over with first, or the quiet early blocks would count as silent.
    render (tone, 8820);

    std::atomic<bool> reading { true }, readOnce { false };
    std::thread reader ([&]
    {
        double sink = 0.0;
        while (reading.load())
        {
            sink += tone.getCurrentLevel() + tone.getFrequencyHz() + tone.getTargetLevel();
            readOnce = true;
        }
        EXPECT_GT (sink, 0.0);
    });
    // The blocks must be rendered while the reader runs, not before it has started.
    while (! readOnce.load())
        std::this_thread::yield();

    // Peaks of a 440 Hz wave, up or down, lie 50 samples apart, so 64 frames hold at least one,
    // near 0.18. A block below 0.05 was not filled.
    int silentBlocks = 0;
    for (int block = 0; block < 2000; ++block)
        if (render (tone, 64).getMagnitude (0, 0, 64) < 0.05f)
            ++silentBlocks;
    // The reader loops until this is false, so it has to come before the join.
    reading = false;
    reader.join();
    EXPECT_EQ (silentBlocks, 0);
}

TEST (TonePlayer, FollowsTheDeviceRateAndReachesEveryOutput)
{
    NoOutput none;
    TonePlayer tone;
    tone.startTone (69);

    // Three outputs, one of them absent.
    juce::AudioBuffer<float> out (3, 48000);
    out.clear();
    float* channels[] = { out.getWritePointer (0), nullptr, out.getWritePointer (2) };
    tone.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 3, 48000, {});
    EXPECT_NEAR (zeroCrossingFrequency (out.getReadPointer (0), 4410, 40000, 44100.0), 440.0, 0.05);
    // The callback got no pointer to this channel, so the cleared samples must still be there.
    EXPECT_EQ (out.getMagnitude (1, 0, 48000), 0.0f);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (2, i));
}

TEST (TonePlayer, AttachesOnlyWhenTheOutputOpens)
{
    {
        NoOutput none;
        TonePlayer tone;
        tone.attach();
        EXPECT_TRUE (tone.isEnabled());
        EXPECT_FALSE (tone.isAttached());
        tone.startTone (60);
        EXPECT_FALSE (tone.isAttached());
        tone.detach();
        EXPECT_FALSE (tone.isEnabled());
        EXPECT_EQ (tone.getTargetLevel(), 0.0);
    }

    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    {
        TonePlayer tone;
        tone.attach();
        EXPECT_TRUE (tone.isAttached());
        tone.attach();
        // One detach undoes both attaches: they are not counted.
        tone.detach();
        EXPECT_FALSE (tone.isAttached());
        tone.startTone (64); // a tone attaches again
        EXPECT_TRUE (tone.isAttached());
    } // the destructor takes it off the device
    juce::SharedResourcePointer<AudioOutput>()->close();
}

} // namespace
} // namespace quenwick::test
