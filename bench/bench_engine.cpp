// Producer throughput of the audio engine on a 60-second stereo 44.1 kHz file at several speeds
// and transpositions, beside the bare stretcher: Rubber Band with the same settings, fed the
// same file through the same reader in the same block sizes. Both stretcher engines.
// Times are CPU time of the measuring thread, so a busy machine disturbs them little.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <rubberband/RubberBandStretcher.h>

#include "audio/AudioEngine.h"
#include "audio/AudioFormats.h"
#include "support/AudioFixtures.h"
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
        double worstStep = 0.0;
    };

    Figures runEngine (const juce::File& file, quenwick::StretchEngine which, double speed, double cents)
    {
        quenwick::AudioEngine engine (which);
        engine.loadFile (file, 0.0);
        engine.setSpeed (speed);
        engine.setPitchCents (cents);

        Figures f;
        f.audioSeconds = engine.getDurationSeconds() / speed;
        for (;;)
        {
            const double start = threadSeconds();
            const bool more = engine.produceBlock();
            const double step = threadSeconds() - start;
            f.cpuSeconds += step;
            f.worstStep = std::max (f.worstStep, step);
            if (! more)
                break;
        }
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
            pos += n;
            f.worstStep = std::max (f.worstStep, threadSeconds() - stepStart);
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
    std::printf ("%-7s %6s %6s  %12s %12s %12s %14s %12s\n", "engine", "speed", "cents",
                 "engine x rt", "bare x rt", "engine/bare", "worst step ms", "bare worst");

    for (auto which : { quenwick::StretchEngine::finer, quenwick::StretchEngine::faster })
    {
        for (double cents : { 0.0, 300.0 })
        {
            for (double speed : { 0.5, 0.75, 1.0, 1.5 })
            {
                const auto engine = runEngine (file, which, speed, cents);
                const auto bare = runBare (file, which, speed, cents);
                const bool copies = speed == 1.0 && cents == 0.0;
                std::printf ("%-7s %6.2f %6.0f  %12.1f %12.1f %12.3f %14.2f %12.2f%s\n",
                             which == quenwick::StretchEngine::finer ? "finer" : "faster", speed, cents,
                             engine.audioSeconds / engine.cpuSeconds, bare.audioSeconds / bare.cpuSeconds,
                             engine.cpuSeconds / bare.cpuSeconds, engine.worstStep * 1000.0, bare.worstStep * 1000.0,
                             copies ? "  (engine copies)" : "");
                std::fflush (stdout);
            }
        }
    }

    std::printf ("\ntargets: engine/bare <= 1.10; finer at 0.5 x, +300 cents: >= 5 x realtime, worst step < 5 ms\n");
    return 0;
}
