// Decoding speed of the FFmpeg reader beside JUCE's MP3 reader on the same MP3, and what the
// guard in front of every reader costs on a plain WAV read.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/AudioFormats.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

namespace
{
    constexpr double rate = 44100.0;
    constexpr double minutes = 5.0;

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

    // Reads the whole file in blocks of 65536 frames; seconds taken.
    double decodeAll (juce::AudioFormatReader& reader)
    {
        const auto start = std::chrono::steady_clock::now();
        const int channels = (int) reader.numChannels;
        juce::AudioBuffer<float> buffer (channels, 65536);
        volatile float sink = 0.0f;

        for (juce::int64 p = 0; p < reader.lengthInSamples; p += 65536)
        {
            const int n = (int) std::min<juce::int64> (reader.lengthInSamples - p, 65536);
            reader.read (buffer.getArrayOfWritePointers(), channels, p, n);
            sink = sink + buffer.getSample (0, n - 1);
        }

        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    template <typename MakeReader>
    double bestOf (int rounds, MakeReader&& make)
    {
        double best = 1e9;
        for (int i = 0; i < rounds; ++i)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (make());
            if (reader == nullptr)
                return -1.0;
            best = std::min (best, decodeAll (*reader));
        }
        return best;
    }
}

int main()
{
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
    const auto direct = [] (auto format, const juce::File& f)
    {
        return [format, f]() mutable -> juce::AudioFormatReader* { return format->createReaderFor (f.createInputStream().release(), true); };
    };

    const auto ffmpeg = bestOf (3, viaManager (mp3));
    const auto juceMp3 = bestOf (3, direct (std::make_shared<juce::MP3AudioFormat>(), mp3));
    std::printf ("MP3, FFmpeg reader (guarded): %.3f s, %.0fx real time\n", ffmpeg, audioSeconds / ffmpeg);
    std::printf ("MP3, JUCE's reader:           %.3f s, %.0fx real time\n", juceMp3, audioSeconds / juceMp3);
    std::printf ("FFmpeg time / JUCE time: %.2f\n", ffmpeg / juceMp3);

    // Opening indexes the packets and decodes the last few; the engine opens on the message thread.
    double open = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (quenwick::getAudioFormatManager().createReaderFor (mp3));
        open = std::min (open, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    std::printf ("opening the MP3 with the FFmpeg reader, best of 5: %.1f ms\n", open * 1000.0);

    // Alternating rounds, so that the two share the machine's state alike.
    double guarded = 1e9, bare = 1e9;
    for (int i = 0; i < 25; ++i)
    {
        guarded = std::min (guarded, bestOf (1, viaManager (wav)));
        bare = std::min (bare, bestOf (1, direct (std::make_shared<juce::WavAudioFormat>(), wav)));
    }
    std::printf ("WAV, guarded reader: %.4f s; bare JUCE reader: %.4f s\n", guarded, bare);
    std::printf ("guard overhead: %+.2f %% (target: under 2 %%)\n", (guarded / bare - 1.0) * 100.0);
    return 0;
}
