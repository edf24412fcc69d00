// Times the waveform overview of a 10-minute stereo FLAC against a plain decode of the same file
// through the same format manager with the same 262144-frame reads.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/AudioFormats.h"
#include "library/WaveformPeaks.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace
{
    using Clock = std::chrono::steady_clock;

    // Chords of decaying harmonic notes that change every half second, a little noise, and a
    // different balance per channel: enough texture that the encoder and decoder do real work.
    std::function<float (int, juce::int64)> musicLike (double rate)
    {
        // Each sample depends only on channel and frame number, so frames may be asked for in any
        // order and every run gets the same audio. The rate is captured by value because the
        // function outlives this call.
        return [rate] (int ch, juce::int64 n)
        {
            static const double roots[] = { 110.0, 146.83, 164.81, 130.81, 98.0, 123.47 };
            // At 44100 Hz, frame 55125 gives t = 1.25 s, beat 2, 0.25 s since the beat, root
            // 164.81 Hz and an envelope of exp(-1), about 0.37.
            const double t = (double) n / rate;
            const auto beat = (juce::int64) (t * 2.0);
            const double sinceBeat = t - (double) beat * 0.5;
            const double root = roots[beat % 6];
            const double envelope = std::exp (-sinceBeat * 4.0);

            double v = 0.0;
            for (int note = 0; note < 3; ++note)
            {
                const double f = root * (note == 0 ? 1.0 : note == 1 ? 1.25 : 1.5);
                const double phase = juce::MathConstants<double>::twoPi * f * t;
                v += (std::sin (phase) + 0.4 * std::sin (2.0 * phase) + 0.2 * std::sin (3.0 * phase)) / (1.0 + note);
            }

            // The noise is a hash of frame and channel rather than a running generator, which
            // would tie it to the order of calls. Its low 16 bits are mapped to -1 up to just
            // under 1, then scaled to 0.02.
            auto noiseState = (juce::uint32) (n * 2654435761u + (juce::uint32) ch * 40503u);
            noiseState ^= noiseState >> 15;
            noiseState *= 2246822519u;
            noiseState ^= noiseState >> 13;
            const double noise = ((double) (noiseState & 0xffff) / 32768.0 - 1.0) * 0.02;

            const double balance = ch == 0 ? 0.9 : 0.7;
            // Stays within full scale: v is at most 1.6 * (1 + 1/2 + 1/3), about 2.93, so the
            // louder channel reaches at most 0.66 plus 0.02 of noise.
            return (float) (0.25 * balance * envelope * v + noise);
        };
    }

    double plainDecode (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (quenwick::getAudioFormatManager().createReaderFor (file));
        const int channels = (int) reader->numChannels;
        juce::AudioBuffer<float> buffer (channels, 262144);
        double checksum = 0.0;

        // For 26,460,000 frames this makes 100 full reads and a last one of 245,600. A failed read
        // ends the loop early.
        for (juce::int64 p = 0; p < reader->lengthInSamples;)
        {
            const int n = (int) std::min<juce::int64> (reader->lengthInSamples - p, 262144);
            if (! reader->read (buffer.getArrayOfWritePointers(), channels, p, n))
                break;
            // One sample a block is enough to make the result depend on the decoding, at almost no
            // cost to the time measured.
            checksum += buffer.getSample (0, n - 1);
            p += n;
        }
        return checksum;
    }

    template <typename Fn>
    double seconds (Fn&& fn)
    {
        const auto start = Clock::now();
        fn();
        return std::chrono::duration<double> (Clock::now() - start).count();
    }
}

int main()
{
    quenwick::test::TempFolder folder;
    const auto file = folder.child ("ten-minutes.flac");

    quenwick::test::FixtureAudio audio;
    audio.sampleRate = 44100.0;
    audio.channels = 2;
    audio.frames = (juce::int64) (10 * 60 * audio.sampleRate);
    audio.sample = musicLike (audio.sampleRate);

    std::printf ("writing 10-minute stereo 44.1 kHz FLAC...\n");
    if (! quenwick::test::writeAudioFixture (file, audio))
    {
        std::printf ("could not write the fixture\n");
        return 1;
    }
    std::printf ("fixture: %.1f MB\n", (double) file.getSize() / 1.0e6);

    // The minimum is kept because other work on the machine can only add time; the large start
    // values give way to the first round.
    double bestDecode = 1e9, bestPeaks = 1e9;
    // Being volatile, it forces both results to be used, so neither measured call can be optimised
    // away.
    volatile double sink = 0.0;

    // Both measurements run in every round, so a slow spell of the machine is less likely to fall
    // on one alone.
    for (int round = 0; round < 3; ++round)
    {
        bestDecode = std::min (bestDecode, seconds ([&] { sink = sink + plainDecode (file); }));
        bestPeaks = std::min (bestPeaks, seconds ([&]
        {
            const auto peaks = quenwick::computePeaks (file, quenwick::openAudioReader);
            sink = sink + (peaks ? (double) peaks->maxs[2000] : 0.0);
        }));
    }

    std::printf ("plain decode   best of 3: %.3f s\n", bestDecode);
    std::printf ("computePeaks   best of 3: %.3f s\n", bestPeaks);
    // A ratio of 1.2 means that the overview takes a fifth longer than decoding alone.
    std::printf ("ratio: %.3fx (target <= 1.2x)\n", bestPeaks / bestDecode);
    return 0;
}
