// Long playback through a real sound server: a private PulseAudio server with a null sink, the
// engine playing a steady tone through the shared output, the sink's monitor listened to for
// dropouts, while busy child processes load the processors this program may run on.
//
//   bench_playback [--seconds S] [--load N] [--buffer FRAMES]
//
// --load defaults to one busy process per processor this program may use; --buffer overrides
// the device buffer the output chose, to compare sizes. The test suite runs a minute of this.

#include <cstdio>
#include <memory>
#include <vector>

#include <sched.h>

#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
#include "support/TempFolder.h"

namespace
{
    int burn (double seconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        volatile double sink = 0.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            for (int i = 0; i < 100000; ++i)
                sink = sink + (double) i * 1.0e-9;
        return 0;
    }

    int usableProcessors()
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        return sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 1;
    }

    juce::String argumentAfter (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.contains ("--burn"))
        return burn (argumentAfter (args, "--burn", "1").getDoubleValue());

    const double seconds = argumentAfter (args, "--seconds", "600").getDoubleValue();
    const int load = argumentAfter (args, "--load", juce::String (usableProcessors())).getIntValue();
    const int buffer = argumentAfter (args, "--buffer", "0").getIntValue();

    juce::ScopedJuceInitialiser_GUI juce;
    quenwick::test::PulseServer server;
    if (! server.isRunning())
    {
        std::printf ("no sound server: %s\n", server.error().toRawUTF8());
        return 1;
    }

    quenwick::test::TempFolder folder;
    const auto file = folder.child ("tone.wav");
    std::printf ("writing %.0f s of tone...\n", seconds + 3.0);
    if (! quenwick::test::writeSteadyTone (file, seconds))
        return 1;

    auto& output = quenwick::getAudioOutput();
    if (! output.ensureOpen())
    {
        std::printf ("the output did not open\n");
        return 1;
    }
    if (buffer > 0)
    {
        auto setup = output.deviceManager.getAudioDeviceSetup();
        setup.bufferSize = buffer;
        output.deviceManager.setAudioDeviceSetup (setup, true);
    }
    auto* device = output.deviceManager.getCurrentAudioDevice();
    std::printf ("device \"%s\" of type %s: %d frames a block, %.0f Hz, output latency %d frames\n",
                 device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(), device->getCurrentBufferSizeSamples(),
                 device->getCurrentSampleRate(), device->getOutputLatencyInSamples());

    std::vector<std::unique_ptr<juce::ChildProcess>> burners;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (int i = 0; i < load; ++i)
    {
        burners.push_back (std::make_unique<juce::ChildProcess>());
        burners.back()->start (juce::StringArray { self, "--burn", juce::String (seconds + 10.0) }, 0);
    }
    std::printf ("%d busy processes on %d processors; playing %.0f s...\n", load, usableProcessors(), seconds);
    std::fflush (stdout);

    quenwick::test::GapMonitor monitor (server);
    const auto listened = quenwick::test::playAndListen (file, seconds, monitor);

    for (auto& b : burners)
        b->kill();

    std::printf ("%s\n", monitor.describe().toRawUTF8());
    std::printf ("device blocks the engine could not fill: %d; under-runs the device counted: %d\n",
                 listened.underruns, device->getXRunCount());
    std::printf ("target: no gap\n");
    output.close();
    return listened.played && monitor.gaps().empty() ? 0 : 2;
}
