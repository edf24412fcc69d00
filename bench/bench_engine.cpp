// Producer throughput of the audio engine on a 60-second stereo 44.1 kHz file at several speeds
// and transpositions, beside the bare stretcher: Rubber Band with the same settings, fed the
// same file through the same reader in the same block sizes. Both stretcher engines.
// Times are CPU time of the measuring thread, so a busy machine disturbs them little.
// Then the processor time of the whole program while it plays the file in real time through a
// private sound server, at the settings a musician uses most.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include <rubberband/RubberBandStretcher.h>

#include "audio/AudioEngine.h"
#include "audio/AudioFormats.h"
#include "audio/AudioOutput.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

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

    double processSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    // Percent of one core the program uses over `seconds` of real time, the message loop running.
    double cpuPercentOver (double seconds)
    {
        const double cpuBefore = processSeconds();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes();
        quenwick::test::pumpMessagesFor ((int) (seconds * 1000.0));
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        return (processSeconds() - cpuBefore) / wall * 100.0;
    }

    // The engine playing through the shared output; -1 when it could not play.
    double cpuWhilePlaying (const juce::File& file, double speed, double cents, double seconds)
    {
        quenwick::AudioEngine engine;
        engine.loadFile (file, 0.0);
        engine.setSpeed (speed);
        engine.setPitchCents (cents);
        engine.play();
        if (! engine.isPlaying())
            return -1.0;
        quenwick::test::pumpMessagesFor (3000); // the server takes up to 2 s to start a stream
        const double percent = cpuPercentOver (seconds);
        engine.pause();
        return percent;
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

int main()
{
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

    for (auto which : { quenwick::StretchEngine::finer, quenwick::StretchEngine::faster })
    {
        for (double cents : { 0.0, 300.0 })
        {
            for (double speed : { 0.5, 0.75, 1.0, 1.5 })
            {
                const auto engine = runEngine (file, which, speed, cents);
                const auto bare = runBare (file, which, speed, cents);
                const bool copies = speed == 1.0 && cents == 0.0;
                std::printf ("%-7s %6.2f %6.0f  %11.1f %11.1f %11.3f %9.2f %9.2f %9.2f %10.2f %10.2f%s\n",
                             which == quenwick::StretchEngine::finer ? "finer" : "faster", speed, cents,
                             engine.audioSeconds / engine.cpuSeconds, bare.audioSeconds / bare.cpuSeconds,
                             engine.cpuSeconds / bare.cpuSeconds, engine.firstStep * 1000.0, engine.step999() * 1000.0,
                             engine.worstStep() * 1000.0, bare.step999() * 1000.0, bare.worstStep() * 1000.0,
                             copies ? "  (engine copies)" : "");
                std::fflush (stdout);
            }
        }
    }

    std::printf ("\nwhile playing in real time through a private sound server (the whole program, %% of one core):\n");
    {
        quenwick::test::PulseServer server;
        if (! server.isRunning() || ! quenwick::getAudioOutput().ensureOpen())
        {
            std::printf ("  no sound server: %s\n", server.error().toRawUTF8());
        }
        else
        {
            std::printf ("  %-28s %6.2f %%\n", "device open, nothing playing", cpuPercentOver (10.0));
            const struct { double speed, cents; } settings[] = { { 1.0, 0.0 }, { 0.5, 0.0 }, { 0.5, 300.0 } };
            for (const auto& p : settings)
            {
                const auto bare = runBare (file, quenwick::StretchEngine::finer, p.speed, p.cents);
                const bool copies = p.speed == 1.0 && p.cents == 0.0;
                std::printf ("  speed %.2f, %+4.0f cents %9s %6.2f %%   bare stretcher (finer) on the same file: %s\n", p.speed, p.cents, "",
                             cpuWhilePlaying (file, p.speed, p.cents, 10.0),
                             copies ? "none, the engine copies"
                                    : (juce::String (100.0 * bare.cpuSeconds / bare.audioSeconds, 2) + " %").toRawUTF8());
            }
            quenwick::getAudioOutput().close();
        }
    }

    auto fixed = runFixedLoop();
    std::sort (fixed.steps.begin(), fixed.steps.end());
    std::printf ("\nthe machine's noise: a fixed loop, median %.2f ms: p99.9 %.2f ms, worst %.2f ms\n",
                 fixed.steps[fixed.steps.size() / 2] * 1000.0, fixed.step999() * 1000.0, fixed.worstStep() * 1000.0);

    std::printf ("\ntargets: engine/bare <= 1.10; finer at 0.5 x, +300 cents: >= 5 x realtime, worst step after the first < 5 ms\n");
    return 0;
}
