/*
 * Drives AudioOutput through opening, reopening and closing, with and without a sound server, and
 * checks the device and listening state it reports after each step. Most tests use a local
 * AudioOutput, so no state passes between them through the shared instance that the last test
 * obtains. What an opening finds depends on PULSE_SERVER and on whether a PulseServer is alive at
 * that moment, so the order and scope of the locals matter.
 */
#include <gtest/gtest.h>

#include "audio/AudioOutput.h"
#include "audio/PulseOutput.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace quenwick::test
{
namespace
{

TEST (AudioOutput, ClosingAnOutputThatNeverOpenedDoesNothing)
{
    AudioOutput output;
    output.close();
    EXPECT_FALSE (output.isOpen());
    EXPECT_FALSE (output.isListening());
    EXPECT_EQ (output.currentDevice(), nullptr);
}

TEST (AudioOutput, WithoutADeviceEveryAttemptFails)
{
    TempFolder temp;
    // The socket path lies in this test's own folder, where nothing listens, so the result does
    // not depend on a sound server already running on the machine.
    ScopedEnv noServer ("PULSE_SERVER", ("unix:" + temp.child ("nobody-here").getFullPathName()).toRawUTF8());

    AudioOutput output;
    // Repeated because a failed attempt must leave nothing half open that would let a later one
    // report success.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_FALSE (output.ensureOpen());
        EXPECT_FALSE (output.isOpen());
        EXPECT_FALSE (output.isListening());
    }
}

TEST (AudioOutput, OpensOnceWithTwoOutputsAndClosesAgain)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    AudioOutput output;
    ASSERT_TRUE (output.ensureOpen());
    auto* device = output.currentDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), AudioOutput::bufferFrames) << "the sound server's path needs a larger buffer";
    EXPECT_EQ (device->getTypeName(), juce::String (PulseOutputType::typeName)) << "a server answers: it is played to directly";
    EXPECT_TRUE (output.isListening());

    // A second call neither opens another device nor registers again.
    EXPECT_TRUE (output.ensureOpen());
    EXPECT_EQ (output.currentDevice(), device);

    // Already on the default device: following it changes nothing.
    const auto before = output.deviceState();
    output.followSystemDefaultOutput();
    EXPECT_EQ (output.currentDevice(), device);
    EXPECT_TRUE (output.deviceState() == before);

    output.close();
    EXPECT_FALSE (output.isOpen());
    EXPECT_FALSE (output.isListening());
    EXPECT_EQ (output.currentDevice(), nullptr);

    // And it can be opened again.
    EXPECT_TRUE (output.ensureOpen());
    output.close();
}

// The kind of device is chosen at each opening: a server that comes after an attempt without
// one is played to directly, at the output's block size.
TEST (AudioOutput, AServerThatComesLaterIsPlayedToDirectly)
{
    AudioOutput output;
    {
        TempFolder temp;
        // Lives only in this inner block, so the override is gone before the server below starts.
        ScopedEnv noServer ("PULSE_SERVER", ("unix:" + temp.child ("nobody-here").getFullPathName()).toRawUTF8());
        EXPECT_FALSE (output.ensureOpen());
    }

    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    ASSERT_TRUE (output.ensureOpen());
    const auto state = output.deviceState();
    EXPECT_EQ (state.typeName, juce::String (PulseOutputType::typeName));
    EXPECT_EQ (state.blockFrames, AudioOutput::bufferFrames);
    EXPECT_EQ (state.outputChannels, 2);
    // The server was declared after the output and is therefore destroyed first; closing here
    // releases the device while the server still exists.
    output.close();
}

TEST (AudioOutput, OneInstanceForTheProcess)
{
    // Both pointers are alive together, which matters: JUCE deletes the shared object when its
    // last pointer goes.
    const juce::SharedResourcePointer<AudioOutput> one, other;
    EXPECT_EQ (&one.get(), &other.get());
}

} // namespace
} // namespace quenwick::test
