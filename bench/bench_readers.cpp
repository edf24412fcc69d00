// Decoding speed of the FFmpeg reader on an MP3 beside its floor, FFmpeg's own decoder driven
// directly in this process: the same demuxing and decoding into planar floats handed over in the
// same blocks, without the reader around it. Then what our WAV reader behind the guard costs on a
// plain WAV read, beside the bare JUCE reader, and what an AIFF's claim of 65,535 markers
// costs the probe, beside the same file without it. Interleaved rounds, medians.
//
//   bench_readers [--rounds R]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "FfmpegFloor.h"
#include "audio/AudioFormats.h"
#include "support/AudioFixtures.h"
#include "support/HostileFiles.h"
#include "support/TempFolder.h"

namespace
{
    constexpr double rate = 44100.0;
    constexpr double minutes = 5.0;
    constexpr int blockFrames = 65536;

    // Three detuned partials and a little noise: the encoder has something to code.
    float bright (int ch, juce::int64 n)
    {
        const double t = (double) n / rate;
        const double f = ch == 0 ? 220.0 : 221.5;
        auto s = (juce::uint32) (n * 747796405u + 2891336453u);
        s = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
        const double noise = ((double) (s >> 16) / 32768.0 - 1.0) * 0.01;
        return (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * f * t)
                        + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 3.01 * f * t)
                        + 0.08 * std::sin (juce::MathConstants<double>::twoPi * 5.02 * f * t) + noise);
    }

    // Opens a reader and reads the whole file in blocks: seconds taken, from the open on, as the
    // floor's time counts from its open.
    template <typename MakeReader>
    double readAll (MakeReader&& make)
    {
        return quenwick::bench::seconds ([&]
        {
            std::unique_ptr<juce::AudioFormatReader> reader (make());
            if (reader == nullptr)
                return;
            const int channels = (int) reader->numChannels;
            juce::AudioBuffer<float> buffer (channels, blockFrames);
            volatile float sink = 0.0f;
            for (juce::int64 p = 0; p < reader->lengthInSamples; p += blockFrames)
            {
                const int n = (int) std::min<juce::int64> (reader->lengthInSamples - p, blockFrames);
                reader->read (buffer.getArrayOfWritePointers(), channels, p, n);
                sink = sink + buffer.getSample (0, n - 1);
            }
        });
    }
}

int main (int argc, char** argv)
{
    const int rounds = argc > 2 && juce::String (argv[1]) == "--rounds" ? std::max (1, std::atoi (argv[2])) : 9;

    quenwick::test::TempFolder folder;
    quenwick::test::FixtureAudio audio;
    audio.frames = (juce::int64) (minutes * 60.0 * rate);
    audio.sample = bright;

    const auto mp3 = folder.child ("five-minutes.mp3");
    const auto wav = folder.child ("five-minutes.wav");
    std::printf ("writing 5-minute stereo 44.1 kHz MP3 and WAV...\n");
    if (! quenwick::test::writeAudioFixture (mp3, audio) || ! quenwick::test::writeAudioFixture (wav, audio))
    {
        std::printf ("could not write the fixtures\n");
        return 1;
    }

    const double audioSeconds = minutes * 60.0;
    const auto viaManager = [] (const juce::File& f) { return [f] { return quenwick::getAudioFormatManager().createReaderFor (f); }; };

    std::vector<double> ours, floor;
    juce::int64 floorFrames = 0;
    for (int i = 0; i < rounds; ++i)
    {
        ours.push_back (readAll (viaManager (mp3)));
        floor.push_back (quenwick::bench::seconds ([&] { floorFrames = quenwick::bench::decodeWithFfmpeg (mp3, blockFrames); }));
    }
    if (floorFrames <= 0)
    {
        std::printf ("FFmpeg could not decode the MP3\n");
        return 1;
    }
    const auto o = quenwick::bench::median (ours), f = quenwick::bench::median (floor);
    std::printf ("\nMP3, medians of %d interleaved rounds, open and read all in %d-frame blocks:\n", rounds, blockFrames);
    std::printf ("  FFmpeg reader (guarded):        %.3f s, %.0fx real time\n", o, audioSeconds / o);
    std::printf ("  floor, FFmpeg's decoder alone:  %.3f s, %.0fx real time\n", f, audioSeconds / f);
    std::printf ("  ratio: %.2fx\n", o / f);

    // Opening indexes the packets and decodes the last few; the engine opens on the message thread.
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i)
        opens.push_back (quenwick::bench::seconds ([&] { std::unique_ptr<juce::AudioFormatReader> r (quenwick::getAudioFormatManager().createReaderFor (mp3)); }));
    std::printf ("opening the MP3 with the FFmpeg reader, median of 5: %.1f ms\n", quenwick::bench::median (opens) * 1000.0);

    // Alternating rounds, so that the two share the machine's state alike.
    juce::WavAudioFormat wavFormat;
    std::vector<double> guarded, bare;
    for (int i = 0; i < 3 * rounds; ++i)
    {
        guarded.push_back (readAll (viaManager (wav)));
        bare.push_back (readAll ([&] { return wavFormat.createReaderFor (wav.createInputStream().release(), true); }));
    }
    const auto g = quenwick::bench::median (guarded), b = quenwick::bench::median (bare);
    std::printf ("\nWAV, medians of %d interleaved rounds: guarded reader %.4f s; floor, the bare JUCE reader %.4f s\n", 3 * rounds, g, b);
    std::printf ("  ratio: %.3fx, guard overhead %+.2f %% (target: under 2 %%)\n", g / b, (g / b - 1.0) * 100.0);

    // What a metadata claim costs: the same 350 KB AIFF with a MARK chunk of 50 markers that
    // claims 65,535, beside it without the claim. Each open is a new file: no refusal or cache.
    std::vector<double> claimed, honest;
    for (int i = 0; i < 3 * rounds; ++i)
        for (const int claim : { 65535, 50 })
        {
            const auto aiff = folder.child ("markers-" + juce::String (i) + "-" + juce::String (claim) + ".aiff");
            const auto bytes = quenwick::test::aiffWithMarkers (2, 87500, 50, claim, bright);
            aiff.replaceWithData (bytes.getData(), bytes.getSize());
            (claim == 50 ? honest : claimed).push_back (quenwick::bench::seconds ([&] { quenwick::probeAudioFile (aiff); }));
        }
    const auto mc = quenwick::bench::median (claimed), mh = quenwick::bench::median (honest);
    std::printf ("\nAIFF probe (reader and tags), medians of %d: 65,535 markers claimed %.2f ms; floor, the claim honest %.2f ms\n",
                 3 * rounds, mc * 1000.0, mh * 1000.0);
    std::printf ("  ratio: %.2fx (target: a claim costs no more than the markers it holds)\n", mc / mh);
    return 0;
}
