// Idle cost of the running program beside its floor, a bare JUCE window of the same size
// (bench_window_floor), on one display and one private sound server. In each round: the floor
// left alone; then the program on a library of N tracks (the first selected, so its audio is
// loaded) left alone after its start, then played for 3 s with Space, paused, and left alone
// again once it has let go of the audio device. Left alone means the pointer rests outside the
// window, as when its user works elsewhere, for the floor and the program alike. The floor is
// also measured with the framework's tooltip window, which the program has and which polls the
// pointer for as long as it exists: what the program's tooltips cost. Rounds are interleaved; the figures are their
// medians: processor time of all threads and of the message thread, and wake-ups (voluntary
// context switches; preemptions are shown apart, as the machine's doing).
// Needs a display: run it under xvfb-run.
//
//   bench_idle [--seconds S] [--rounds R] [--tracks N] [--app PATH] [--release-wait S]
//
// --release-wait bounds the wait for the device to be let go (120 s by default).

#include <cmath>
#include <cstdio>

#include <juce_events/juce_events.h>

#include "ProgramBench.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace
{
using namespace quenwick::bench;

float quietChord (int ch, juce::int64 n)
{
    const double t = (double) n / 44100.0;
    return (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * (ch == 0 ? 220.0 : 277.2) * t));
}

void printRow (const char* what, const Usage& u, const Usage* floor)
{
    std::printf ("  %-30s %7.3f %%  %7.3f %%  %8.1f  %8.1f", what, u.cpuPercent, u.messagePercent, u.wakeUps, u.preemptions);
    if (floor != nullptr && floor->cpuPercent > 0.0 && floor->wakeUps > 0.0)
        std::printf ("   %5.2fx  %5.2fx", u.cpuPercent / floor->cpuPercent, u.wakeUps / floor->wakeUps);
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const double seconds = argumentAfter (args, "--seconds", "15").getDoubleValue();
    const int rounds = argumentAfter (args, "--rounds", "5").getIntValue();
    const int tracks = std::max (1, argumentAfter (args, "--tracks", "10").getIntValue());
    const int releaseWaitMs = (int) (1000.0 * argumentAfter (args, "--release-wait", "120").getDoubleValue());
    const auto app = juce::File (argumentAfter (args, "--app", defaultApp().getFullPathName()));
    const auto floorProgram = siblingProgram ("bench_window_floor");

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("needs a display: run it under xvfb-run\n");
        return 1;
    }
    if (! app.existsAsFile() || ! floorProgram.existsAsFile())
    {
        std::printf ("needs the program (%s) and the floor (%s)\n", app.getFullPathName().toRawUTF8(), floorProgram.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quenwick::test::PulseServer server;
    if (! server.isRunning())
    {
        std::printf ("no sound server: %s\n", server.error().toRawUTF8());
        return 1;
    }

    quenwick::test::TempFolder folder;
    const auto root = folder.child ("library");
    setenv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8(), 1);

    printMachineLoad();
    std::printf ("program %s; %d tracks; %d rounds of %.0f s each\n\n", app.getFullPathName().toRawUTF8(), tracks, rounds, seconds);
    std::fflush (stdout);

    std::vector<Usage> floors, tipFloors, fresh, afterPlay;
    int devicesKept = 0;

    for (int round = 0; round < rounds; ++round)
    {
        {
            Child floor ({ floorProgram.getFullPathName().toStdString() });
            if (waitForWindow (floor.pid).isEmpty())
            {
                std::printf ("the floor window did not show\n");
                return 1;
            }
            parkPointer();
            juce::Thread::sleep (3000);
            floors.push_back (measureFor (floor.pid, seconds));
        }
        {
            Child floor ({ floorProgram.getFullPathName().toStdString(), "--tooltips" });
            if (waitForWindow (floor.pid).isEmpty())
                return 1;
            parkPointer();
            juce::Thread::sleep (3000);
            tipFloors.push_back (measureFor (floor.pid, seconds));
        }

        if (! writeProgramLibrary (root, tracks, 20.0, 1.0, quietChord))
        {
            std::printf ("could not write the library\n");
            return 1;
        }

        Child program ({ app.getFullPathName().toStdString() });
        const auto window = waitForWindow (program.pid);
        if (window.isEmpty())
        {
            std::printf ("the program's window did not show\n");
            return 1;
        }
        parkPointer();
        juce::Thread::sleep (10000); // its start-up work (the waveform, the missing-media check) ends
        fresh.push_back (measureFor (program.pid, seconds));

        pressKey (window, "space");
        const bool played = waitForThread (program.pid, deviceThread, true, 10000);
        juce::Thread::sleep (3000);
        pressKey (window, "space");
        const bool released = waitForThread (program.pid, deviceThread, false, releaseWaitMs);
        devicesKept += released ? 0 : 1;
        parkPointer();
        juce::Thread::sleep (2000);
        afterPlay.push_back (measureFor (program.pid, seconds));

        std::printf ("round %d: floor %.3f %% %.0f/s; program %.3f %% %.0f/s; after a playback %.3f %% %.0f/s%s%s\n", round + 1,
                     floors.back().cpuPercent, floors.back().wakeUps, fresh.back().cpuPercent, fresh.back().wakeUps,
                     afterPlay.back().cpuPercent, afterPlay.back().wakeUps, played ? "" : " (the device never opened)",
                     released ? "" : " (the device stayed open)");
        std::fflush (stdout);
    }

    const auto floor = medianUsage (floors);
    const auto tipFloor = medianUsage (tipFloors);
    const auto idle = medianUsage (fresh);
    const auto after = medianUsage (afterPlay);

    std::printf ("\nmedians of %d rounds        all threads  message  wake-ups  preempted   ratio to the floor\n", rounds);
    std::printf ("                                 (%% of a core)       (a second)          cpu    wake-ups\n");
    printRow ("bare JUCE window (floor)", floor, nullptr);
    printRow ("the same with a tooltip window", tipFloor, &floor);
    printRow ("program, idle after start", idle, &floor);
    printRow ("program, idle after a playback", after, &floor);

    std::printf ("\nby thread, floor:\n");
    printThreads (floor);
    std::printf ("by thread, floor with a tooltip window:\n");
    printThreads (tipFloor);
    std::printf ("by thread, program idle after start:\n");
    printThreads (idle);
    std::printf ("by thread, program idle after a playback:\n");
    printThreads (after);
    if (devicesKept > 0)
        std::printf ("\nin %d rounds the program kept the audio device open after the playback\n", devicesKept);
    std::printf ("\ntarget: within 1.1x of the floor in processor time and wake-ups, after a playback too\n");
    return 0;
}
