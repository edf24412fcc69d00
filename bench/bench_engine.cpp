// Producer throughput of the audio engine on a 60-second stereo 44.1 kHz file at several speeds
// and transpositions, beside the bare stretcher: Rubber Band with the same settings, fed the
// same file through the same reader in the same block sizes. Both stretcher engines. At 1.0x
// and 0 cents the engine copies instead of stretching: that row is compared with a bare copy
// (the same reads into a buffer, copied once), not with the stretcher.
// Times are CPU time of the measuring thread, so a busy machine disturbs them little.
// Then, with --program (needs a display: run it under xvfb-run), the real program playing a track
// at 1.0x and 0.5x through a private sound server, beside its floors: the engine alone playing
// the same file at the same speed through the same server, and a bare JUCE window of the same
// size whose playhead strip moves as fast as the program's, a pixel at a time (bench_window_floor).
// Each is a process of its own, measured from outside over interleaved rounds (medians): the
// processor time, and what each window puts on the screen (frames and pixels a second, from the
// X server's damage reports). The pointer rests outside the windows, as in bench_idle; with
// --pointer-inside it rests over the waveform, where the program's tooltips poll it, and the floor
// has the framework's tooltip window too.
//
//   bench_engine [--program] [--stretch-only] [--rounds R] [--seconds S] [--tracks N] [--app PATH]
//                [--track-seconds T] [--pointer-inside]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <csignal>
#include <unistd.h>

#include <rubberband/RubberBandStretcher.h>

#include "audio/AudioEngine.h"
#include "audio/AudioFormats.h"
#include "audio/AudioOutput.h"
#include "ProgramBench.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

#include "DamageWatch.h"

namespace
{
    double threadSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
    }

    // Chords of decaying harmonic notes that change every half second, with a little noise and
    // a different balance per channel.
    std::function<float (int, juce::int64)> musicLike (double rate)
    {
        return [rate] (int ch, juce::int64 n)
        {
            static const double roots[] = { 110.0, 146.83, 164.81, 130.81, 98.0, 123.47 };
            const double t = (double) n / rate;
            const auto beat = (juce::int64) (t * 2.0);
            const double envelope = std::exp (-(t - (double) beat * 0.5) * 4.0);
            const double root = roots[beat % 6];

            double v = 0.0;
            for (int note = 0; note < 3; ++note)
            {
                const double phase = juce::MathConstants<double>::twoPi * root * (1.0 + 0.25 * note) * t;
                v += (std::sin (phase) + 0.4 * std::sin (2.0 * phase)) / (1.0 + note);
            }

            auto noise = (juce::uint32) (n * 2654435761u + (juce::uint32) ch * 40503u);
            noise ^= noise >> 15;
            noise *= 2246822519u;
            noise ^= noise >> 13;
            return (float) (0.25 * (ch == 0 ? 0.9 : 0.7) * envelope * v + ((double) (noise & 0xffff) / 32768.0 - 1.0) * 0.02);
        };
    }

    struct Figures
    {
        double cpuSeconds = 0.0;
        double audioSeconds = 0.0;
        double firstStep = 0.0; // includes the stretcher's own start-up
        std::vector<double> steps; // the others

        double worstStep() const { return steps.empty() ? 0.0 : *std::max_element (steps.begin(), steps.end()); }

        // On a virtual machine a preempted virtual CPU still counts as running, so the slowest
        // steps can be the host's doing; the fixed loop in main shows how much.
        double step999() const
        {
            if (steps.empty())
                return 0.0;
            auto sorted = steps;
            const auto k = std::min (sorted.size() - 1, (size_t) ((double) sorted.size() * 0.999));
            std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) k, sorted.end());
            return sorted[k];
        }
    };

    void countStep (Figures& f, bool first, double step)
    {
        if (first)
            f.firstStep = step;
        else
            f.steps.push_back (step);
    }

    // The same step measurements of a fixed loop of arithmetic: what the machine alone adds.
    Figures runFixedLoop()
    {
        Figures f;
        volatile double sink = 0.0;

        for (int i = 0; i < 5000; ++i)
        {
            const double start = threadSeconds();
            for (int k = 0; k < 100000; ++k)
                sink = sink + std::sqrt ((double) k);
            countStep (f, false, threadSeconds() - start);
        }

        return f;
    }

    Figures runEngine (const juce::File& file, quenwick::StretchEngine which, double speed, double cents)
    {
        quenwick::AudioEngine engine (which);
        engine.loadFile (file, 0.0);
        engine.setSpeed (speed);
        engine.setPitchCents (cents);

        Figures f;
        f.audioSeconds = engine.getDurationSeconds() / speed;
        for (bool first = true;; first = false)
        {
            const double start = threadSeconds();
            const bool more = engine.produceBlock();
            const double step = threadSeconds() - start;
            f.cpuSeconds += step;
            countStep (f, first, step);
            if (! more)
                break;
        }
        return f;
    }

    int quitPipe[2] = { -1, -1 };

    extern "C" void onQuitSignal (int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    }

    // The engine alone, as the program's floor: plays the file until SIGTERM.
    int playAlone (const juce::File& file, double speed)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (::pipe (quitPipe) != 0)
            return 1;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigaction (SIGTERM, &action, nullptr);
        juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int) { juce::MessageManager::getInstance()->stopDispatchLoop(); });

        {
            quenwick::AudioEngine engine;
            if (! engine.loadFile (file, 0.0))
                return 1;
            engine.setSpeed (speed);
            engine.play();
            if (! engine.isPlaying())
                return 1;
            juce::MessageManager::getInstance()->runDispatchLoop();
            engine.pause();
        }
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
        juce::SharedResourcePointer<quenwick::AudioOutput>()->close();
        return 0;
    }

    // What the engine's copying path must at least do: read the file in its block size and copy
    // each block once.
    Figures runBareCopy (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (quenwick::getAudioFormatManager().createReaderFor (file));
        const int channels = (int) reader->numChannels;
        constexpr int block = quenwick::AudioEngine::stretchBlockFrames;
        juce::AudioBuffer<float> in (channels, block), out (channels, block);
        Figures f;
        f.audioSeconds = (double) reader->lengthInSamples / reader->sampleRate;

        const double start = threadSeconds();
        for (juce::int64 pos = 0; pos < reader->lengthInSamples;)
        {
            const double stepStart = threadSeconds();
            const int n = (int) std::min<juce::int64> (block, reader->lengthInSamples - pos);
            reader->read (in.getArrayOfWritePointers(), channels, pos, n);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, 0, in, ch, 0, n);
            countStep (f, pos == 0, threadSeconds() - stepStart);
            pos += n;
        }
        f.cpuSeconds = threadSeconds() - start;
        return f;
    }

    Figures runBare (const juce::File& file, quenwick::StretchEngine which, double speed, double cents)
    {
        using RubberBand::RubberBandStretcher;
        std::unique_ptr<juce::AudioFormatReader> reader (quenwick::getAudioFormatManager().createReaderFor (file));
        const int channels = (int) reader->numChannels;

        const auto options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever
                           | (which == quenwick::StretchEngine::finer ? RubberBandStretcher::OptionEngineFiner
                                                                       : RubberBandStretcher::OptionEngineFaster);

        juce::AudioBuffer<float> in (channels, 8256), out (channels, 65536);
        Figures f;
        f.audioSeconds = (double) reader->lengthInSamples / reader->sampleRate / speed;

        const double start = threadSeconds();
        RubberBandStretcher stretcher ((size_t) reader->sampleRate, (size_t) channels, options);
        stretcher.setMaxProcessSize (8256);
        stretcher.setPitchScale (std::pow (2.0, cents / 1200.0));
        stretcher.setTimeRatio (1.0 / speed);

        constexpr int block = quenwick::AudioEngine::stretchBlockFrames;
        double carry = 0.0;
        for (juce::int64 pos = 0; pos < reader->lengthInSamples;)
        {
            const double stepStart = threadSeconds();
            const double want = speed * block + carry;
            int n = (int) want;
            carry = want - n;
            n = (int) std::min<juce::int64> (n, reader->lengthInSamples - pos);
            const int outFrames = std::clamp ((int) std::lround (n / speed), 1, block);

            reader->read (in.getArrayOfWritePointers(), channels, pos, n);
            stretcher.setTimeRatio ((double) outFrames / n);
            stretcher.process (in.getArrayOfReadPointers(), (size_t) n, false);
            const int available = std::min (stretcher.available(), out.getNumSamples());
            if (available > 0)
                stretcher.retrieve (out.getArrayOfWritePointers(), (size_t) available);
            countStep (f, pos == 0, threadSeconds() - stepStart);
            pos += n;
        }
        f.cpuSeconds = threadSeconds() - start;
        return f;
    }
}

int programBeside (const juce::StringArray& args);

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.contains ("--play-alone"))
        return playAlone (juce::File (args[args.indexOf ("--play-alone") + 1]), args[args.indexOf ("--play-alone") + 2].getDoubleValue());
    if (args.contains ("--program"))
        return programBeside (args);

    juce::ScopedJuceInitialiser_GUI juce;
    quenwick::test::TempFolder folder;
    const auto file = folder.child ("one-minute.wav");

    quenwick::test::FixtureAudio audio;
    audio.frames = (juce::int64) (60 * audio.sampleRate);
    audio.sample = musicLike (audio.sampleRate);
    std::printf ("writing a 60-second stereo 44.1 kHz WAV...\n");
    if (! quenwick::test::writeAudioFixture (file, audio))
    {
        std::printf ("could not write the fixture\n");
        return 1;
    }

    std::printf ("x realtime = seconds of audio produced per CPU second; engine/bare = ratio of CPU times\n\n");
    std::printf ("step ms: the first step (the stretcher starting), then of the others the 99.9th percentile and the worst\n\n");
    std::printf ("%-7s %6s %6s  %11s %11s %11s %9s %9s %9s %10s %10s\n", "engine", "speed", "cents",
                 "engine x rt", "bare x rt", "engine/bare", "first", "p99.9", "worst", "bare p99.9", "bare worst");

    const auto printRow = [] (const char* name, double speed, double cents, const Figures& engine, const Figures& bare)
    {
        const auto ratio = engine.cpuSeconds / bare.cpuSeconds;
        std::printf ("%-7s %6.2f %6.0f  %11.1f %11.1f %11.3f %9.2f %9.2f %9.2f %10.2f %10.2f  %s\n", name, speed, cents,
                     engine.audioSeconds / engine.cpuSeconds, bare.audioSeconds / bare.cpuSeconds, ratio,
                     engine.firstStep * 1000.0, engine.step999() * 1000.0, engine.worstStep() * 1000.0,
                     bare.step999() * 1000.0, bare.worstStep() * 1000.0, ratio <= 1.10 ? "met" : "NOT met");
        std::fflush (stdout);
    };

    for (auto which : { quenwick::StretchEngine::finer, quenwick::StretchEngine::faster })
    {
        for (double cents : { 0.0, 300.0 })
        {
            for (double speed : { 0.5, 0.75, 1.0, 1.5 })
            {
                // Both sides stretch, or the row is the copy's below.
                if (speed == 1.0 && cents == 0.0)
                    continue;

                printRow (which == quenwick::StretchEngine::finer ? "finer" : "faster", speed, cents,
                          runEngine (file, which, speed, cents), runBare (file, which, speed, cents));
            }
        }
    }

    std::printf ("\nat 1.0x and 0 cents the engine copies; its floor is the same reads copied once:\n");
    printRow ("copy", 1.0, 0.0, runEngine (file, quenwick::StretchEngine::finer, 1.0, 0.0), runBareCopy (file));

    auto fixed = runFixedLoop();
    std::sort (fixed.steps.begin(), fixed.steps.end());
    std::printf ("\nthe machine's noise: a fixed loop, median %.2f ms: p99.9 %.2f ms, worst %.2f ms\n",
                 fixed.steps[fixed.steps.size() / 2] * 1000.0, fixed.step999() * 1000.0, fixed.worstStep() * 1000.0);

    std::printf ("\ntargets: engine/bare <= 1.10 (each row says whether it is met); finer at 0.5 x, +300 cents: >= 5 x realtime, worst step after the first < 5 ms\n");
    std::printf ("(the whole program while it plays: bench_engine --program, under xvfb-run)\n");
    return 0;
}

//==============================================================================
int programBeside (const juce::StringArray& args)
{
    using namespace quenwick::bench;

    const double seconds = argumentAfter (args, "--seconds", "10").getDoubleValue();
    const int rounds = argumentAfter (args, "--rounds", "5").getIntValue();
    const int tracks = std::max (1, argumentAfter (args, "--tracks", "10").getIntValue());
    const auto app = juce::File (argumentAfter (args, "--app", defaultApp().getFullPathName()));
    const auto floorProgram = siblingProgram ("bench_window_floor");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    if (std::getenv ("DISPLAY") == nullptr || ! app.existsAsFile() || ! floorProgram.existsAsFile())
    {
        std::printf ("needs a display (run it under xvfb-run), the program (%s) and the floor (%s)\n",
                     app.getFullPathName().toRawUTF8(), floorProgram.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quenwick::test::PulseServer server;
    if (! server.isRunning())
    {
        std::printf ("no sound server: %s\n", server.error().toRawUTF8());
        return 1;
    }

    // Long enough for a settling pause and the measurement at half speed; short enough that the
    // playhead moves most of a pixel every frame at full speed.
    const double trackSeconds = argumentAfter (args, "--track-seconds", "20").getDoubleValue();
    const bool pointerInside = args.contains ("--pointer-inside");
    const auto placePointer = [pointerInside]
    {
        if (pointerInside)
            runXdotool ({ "mousemove", "700", "300" }); // over the waveform, and the floor's strip
        else
            parkPointer();
    };
    quenwick::test::TempFolder folder;
    const auto root = folder.child ("library");
    setenv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8(), 1);
    const auto sound = musicLike (44100.0);

    printMachineLoad();
    std::printf ("program %s; %d tracks, the first %.0f s long; %d interleaved rounds of %.0f s; the pointer %s\n\n",
                 app.getFullPathName().toRawUTF8(), tracks, trackSeconds, rounds, seconds,
                 pointerInside ? "over the waveform, the floor with a tooltip window" : "outside the windows");
    std::fflush (stdout);

    const double speeds[] = { 1.0, 0.5 };
    std::vector<Usage> floors[2], engines[2], programs[2];
    std::vector<ScreenDamage> floorScreens[2], programScreens[2];

    // The process's use and its window's damage over the same seconds.
    const auto measureWindow = [seconds] (pid_t pid, const juce::String& window, std::vector<Usage>& usage, std::vector<ScreenDamage>& screen)
    {
        DamageWatch watch (window);
        usage.push_back (measureFor (pid, seconds));
        screen.push_back (watch.stop());
        return watch.isListening() || screen.back().seconds > 0.0;
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (int s = 0; s < 2; ++s)
        {
            const auto speed = speeds[s];
            if (! writeProgramLibrary (root, tracks, trackSeconds, speed, sound))
            {
                std::printf ("could not write the library\n");
                return 1;
            }
            const auto file = root.getChildFile ("Media/track.wav");

            {
                const auto pixelsPerFrame = canvasWidth / trackSeconds * speed / 60.0;
                std::vector<std::string> floorArguments { floorProgram.getFullPathName().toStdString(), "--playhead", "--pixels-per-frame",
                                                          juce::String (pixelsPerFrame, 4).toStdString() };
                if (pointerInside)
                    floorArguments.push_back ("--tooltips");
                Child floor (floorArguments);
                const auto window = waitForWindow (floor.pid);
                if (window.isEmpty())
                    return 1;
                placePointer();
                juce::Thread::sleep (2000);
                if (! measureWindow (floor.pid, window, floors[s], floorScreens[s]))
                {
                    std::printf ("the X server has no damage extension\n");
                    return 1;
                }
            }
            {
                Child engine ({ self.getFullPathName().toStdString(), "--play-alone", file.getFullPathName().toStdString(),
                                juce::String (speed).toStdString() });
                if (! waitForThread (engine.pid, deviceThread, true, 10000))
                {
                    std::printf ("the engine alone did not play\n");
                    return 1;
                }
                juce::Thread::sleep (2500); // the server takes up to 2 s to start a stream
                engines[s].push_back (measureFor (engine.pid, seconds));
            }
            {
                Child program ({ app.getFullPathName().toStdString() });
                const auto window = waitForWindow (program.pid);
                if (window.isEmpty())
                    return 1;
                juce::Thread::sleep (2000); // the track loads and its waveform is made
                pressKey (window, "space");
                placePointer();
                if (! waitForThread (program.pid, deviceThread, true, 10000))
                {
                    std::printf ("the program did not play\n");
                    return 1;
                }
                juce::Thread::sleep (2500);
                measureWindow (program.pid, window, programs[s], programScreens[s]);
            }
            std::printf ("round %d at %.1fx: floor %.2f %% (message %.2f %%, %.1f frames/s, %.0f px/s), engine %.2f %%, "
                         "program %.2f %% (message %.2f %%, %.1f frames/s, %.0f px/s)\n",
                         round + 1, speed, floors[s].back().cpuPercent, floors[s].back().messagePercent,
                         floorScreens[s].back().framesPerSecond, floorScreens[s].back().pixelsPerSecond, engines[s].back().cpuPercent,
                         programs[s].back().cpuPercent, programs[s].back().messagePercent,
                         programScreens[s].back().framesPerSecond, programScreens[s].back().pixelsPerSecond);
            std::fflush (stdout);
        }
    }

    const auto medianOfScreens = [] (const std::vector<ScreenDamage>& v, double ScreenDamage::*field)
    {
        std::vector<double> values;
        for (const auto& d : v)
            values.push_back (d.*field);
        return medianOf (values);
    };

    std::printf ("\nmedians, %% of one core      program        engine   window floor        program / (floor + engine)\n");
    std::printf ("                         whole  message      alone   whole  message\n");
    for (int s = 0; s < 2; ++s)
    {
        const auto f = medianUsage (floors[s]), e = medianUsage (engines[s]), p = medianUsage (programs[s]);
        std::printf ("  at %.1fx speed    %7.2f  %7.2f    %7.2f  %6.2f  %7.2f        %5.2fx\n", speeds[s],
                     p.cpuPercent, p.messagePercent, e.cpuPercent, f.cpuPercent, f.messagePercent,
                     p.cpuPercent / (f.cpuPercent + e.cpuPercent));
    }

    std::printf ("\nthe message thread beside the window floor (medians)   program     floor    ratio   goal\n");
    for (int s = 0; s < 2; ++s)
    {
        const auto f = medianUsage (floors[s]), p = medianUsage (programs[s]);
        const auto row = [] (const char* what, double program, double floor)
        {
            const auto ratio = floor > 0.0 ? program / floor : 0.0;
            std::printf ("    %-44s %9.2f %9.2f   %5.2fx  <= 1.2x %s\n", what, program, floor, ratio, ratio <= 1.2 ? "met" : "NOT met");
        };
        std::printf ("  at %.1fx speed\n", speeds[s]);
        row ("message thread, % of one core", p.messagePercent, f.messagePercent);
        row ("frames a second", medianOfScreens (programScreens[s], &ScreenDamage::framesPerSecond),
             medianOfScreens (floorScreens[s], &ScreenDamage::framesPerSecond));
        row ("pixels repainted a second", medianOfScreens (programScreens[s], &ScreenDamage::pixelsPerSecond),
             medianOfScreens (floorScreens[s], &ScreenDamage::pixelsPerSecond));
    }

    for (int s = 0; s < 2; ++s)
    {
        std::printf ("\nby thread at %.1fx, program:\n", speeds[s]);
        printThreads (medianUsage (programs[s]));
        std::printf ("engine alone:\n");
        printThreads (medianUsage (engines[s]));
        std::printf ("window floor:\n");
        printThreads (medianUsage (floors[s]));
        std::printf ("what the program repainted most in its last round, by rectangle:\n");
        printDamage (programScreens[s].back());
        std::printf ("the floor:\n");
        printDamage (floorScreens[s].back(), 3);
    }
    std::printf ("\ntargets: the message thread, its frames and its pixels within 1.2x of the floor's; "
                 "the whole program at 1.0x within 1.5x of floor plus engine\n");
    return 0;
}
