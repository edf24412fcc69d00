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

#include "BusyLoad.h"
#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
#include "support/TempFolder.h"

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (const auto code = quenwick::bench::BusyLoad::runIfChild (args))
        return *code;
    using quenwick::bench::argumentAfter;

    const double seconds = argumentAfter (args, "--seconds", "600").getDoubleValue();
    const int load = argumentAfter (args, "--load", juce::String ((int) quenwick::bench::usableProcessors().size())).getIntValue();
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

    juce::SharedResourcePointer<quenwick::AudioOutput> shared;
    auto& output = *shared;
    if (! output.ensureOpen())
    {
        std::printf ("the output did not open\n");
        return 1;
    }
    if (buffer > 0)
        output.restart (output.deviceState().sampleRate, buffer);
    auto* device = output.currentDevice();
    std::printf ("device \"%s\" of type %s: %d frames a block, %.0f Hz, output latency %d frames\n",
                 device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(), device->getCurrentBufferSizeSamples(),
                 device->getCurrentSampleRate(), device->getOutputLatencyInSamples());

    auto burners = std::make_unique<quenwick::bench::BusyLoad> (load, seconds + 10.0);
    std::printf ("%d busy processes on %d processors; playing %.0f s...\n", load, (int) quenwick::bench::usableProcessors().size(), seconds);
    std::fflush (stdout);

    quenwick::test::GapMonitor monitor (server);
    const auto listened = quenwick::test::playAndListen (file, seconds, monitor);

    burners.reset();

    std::printf ("%s\n", monitor.describe().toRawUTF8());
    std::printf ("device blocks the engine could not fill: %d; under-runs the device counted: %d\n",
                 listened.underruns, device->getXRunCount());
    std::printf ("target: no gap\n");
    output.close();
    return listened.played && monitor.gaps().empty() ? 0 : 2;
}
