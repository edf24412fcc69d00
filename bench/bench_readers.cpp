// Decoding speed of the FFmpeg reader on an MP3 beside its floor, FFmpeg's own decoder driven
// directly in this process: the same demuxing and decoding into planar floats handed over in the
// same blocks, without the reader around it. Then what our WAV reader behind the guard costs on a
// plain WAV read, beside the bare JUCE reader, and what an AIFF's claim of 65,535 markers
// costs the probe, beside the same file without it. Interleaved rounds, medians.
//
// With --timeline: the frames the reader gives of 3.5-minute files of varied sound in every
// format FFmpeg reads, beside what the ffmpeg program decodes; the time a reader takes to open
// 60-minute files (the engine opens one on the message thread), beside its floor, FFmpeg reading
// every packet; and probe, overview and pyramid of a WebM of 765,000 packets of 2.5 ms, beside
// FFmpeg reading and decoding it.
//
//   bench_readers [--rounds R] [--timeline]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "FfmpegFloor.h"
#include "audio/AudioFormats.h"
#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"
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

    // Tones that glide and swell, clicks of noise at uneven times and bursts of hiss: long and
    // short blocks, loud and quiet stretches for every encoder.
    const juce::String variedSound = "aevalsrc='if(lt(mod(t\\,0.37)\\,0.008)\\,random(0)*2-1\\,"
                                     "0.3*sin(2*PI*(220+110*sin(t/7))*t)*(0.5+0.5*sin(1.3*t)))"
                                     "+0.1*(random(1)*2-1)*gt(mod(t\\,11)\\,9)':s=44100:d=";

    bool encodeVaried (const juce::File& target, double seconds, const juce::StringArray& codec)
    {
        juce::StringArray args { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 variedSound + juce::String (seconds), "-ac", "2" };
        args.addArray (codec);
        args.add (target.getFullPathName());
        return quenwick::test::runCommand (args, 3600 * 1000).exitCode == 0;
    }

    struct Encoding
    {
        const char* name;
        juce::StringArray codec;
    };

    const Encoding encodings[] = {
        { "varied.ogg", { "-c:a", "libvorbis" } },
        { "varied-vorbis.webm", { "-c:a", "libvorbis" } },
        { "varied.opus", { "-c:a", "libopus" } },
        { "varied-short-frames.webm", { "-c:a", "libopus", "-frame_duration", "2.5" } },
        { "varied.mp3", { "-c:a", "libmp3lame" } },
        { "varied.aac", { "-c:a", "aac", "-aac_pns", "0" } },
        { "varied.m4a", { "-c:a", "aac", "-aac_pns", "0" } },
        { "varied.wma", { "-c:a", "wmav2" } },
        { "varied.caf", { "-c:a", "alac" } },
        { "varied-flac.webm", { "-c:a", "flac", "-f", "matroska" } },
    };

    // Frames through the reader and through the ffmpeg program, and the largest difference of the
    // frames both give, in 16-bit steps.
    void frameFigures (quenwick::test::TempFolder& folder)
    {
        constexpr double seconds = 210.0;
        std::printf ("\nFrames of %.1f-minute files of varied sound: the reader, the ffmpeg program (-f s16le)\n", seconds / 60.0);

        std::vector<juce::File> links;
        for (const auto& e : encodings)
        {
            const auto file = folder.child (e.name);
            if (! encodeVaried (file, seconds, e.codec))
            {
                std::printf ("  %-26s could not be made\n", e.name);
                continue;
            }
            if (juce::String (e.name) == "varied.ogg")
                links.push_back (file);

            std::unique_ptr<juce::AudioFormatReader> reader (quenwick::getAudioFormatManager().createReaderFor (file));
            const auto theirs = quenwick::test::decodedByFfmpeg (file);
            if (reader == nullptr || theirs.empty())
            {
                std::printf ("  %-26s not read\n", e.name);
                continue;
            }

            const int channels = (int) reader->numChannels;
            const auto theirFrames = (juce::int64) theirs.size() / channels;
            const auto common = std::min (theirFrames, reader->lengthInSamples);
            juce::AudioBuffer<float> block (channels, blockFrames);
            int worst = 0;
            for (juce::int64 p = 0; p < common; p += blockFrames)
            {
                const int n = (int) std::min<juce::int64> (blockFrames, common - p);
                reader->read (&block, 0, n, p, true, true);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const auto step = std::clamp<long> (std::lrint (block.getSample (ch, i) * 32768.0f), -32768, 32767);
                        worst = std::max (worst, (int) std::abs (step - theirs[(size_t) ((p + i) * channels + ch)]));
                    }
            }
            std::printf ("  %-26s reader %10lld   ffmpeg %10lld   difference %+7lld   largest sample difference %d steps\n", e.name,
                         (long long) reader->lengthInSamples, (long long) theirFrames, (long long) (reader->lengthInSamples - theirFrames), worst);
        }
    }

    // Opening a reader of 60-minute files, median of 5, beside FFmpeg reading every packet.
    void openFigures (quenwick::test::TempFolder& folder)
    {
        std::printf ("\nOpening 60-minute files (medians of 5): the reader; floor, FFmpeg opening the file and reading every packet\n");
        for (const auto& e : { encodings[0], encodings[2], encodings[4], encodings[6], encodings[7] })
        {
            const auto file = folder.child (juce::String ("hour-") + e.name);
            if (! encodeVaried (file, 3600.0, e.codec))
            {
                std::printf ("  %-20s could not be made\n", e.name);
                continue;
            }

            std::vector<double> ours, floor;
            juce::int64 frames = 0, packets = 0;
            for (int i = 0; i < 5; ++i)
            {
                ours.push_back (quenwick::bench::seconds ([&]
                {
                    std::unique_ptr<juce::AudioFormatReader> r (quenwick::getAudioFormatManager().createReaderFor (file));
                    frames = r != nullptr ? r->lengthInSamples : -1;
                }));
                floor.push_back (quenwick::bench::seconds ([&] { packets = quenwick::bench::demuxWithFfmpeg (file); }));
            }
            const auto o = quenwick::bench::median (ours), f = quenwick::bench::median (floor);
            std::printf ("  %-20s %lld packets, %lld frames: reader %.0f ms, floor %.0f ms, ratio %.2fx\n", e.name, (long long) packets,
                         (long long) frames, o * 1000.0, f * 1000.0, o / f);
        }
    }

    // A WebM of 765,000 Opus packets of 2.5 ms (32 minutes of near silence in a few MB): each
    // step that reads it whole, beside FFmpeg doing the same.
    void packetFigures (quenwick::test::TempFolder& folder)
    {
        const auto file = folder.child ("many-packets.webm");
        std::printf ("\nWriting a WebM of 765,000 Opus packets of 2.5 ms...\n");
        if (quenwick::test::runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "anoisesrc=c=pink:r=48000:a=0.0005:d=1912.5", "-ac", "1", "-c:a", "libopus",
                                          "-frame_duration", "2.5", "-b:a", "6k", file.getFullPathName() }, 3600 * 1000).exitCode != 0)
        {
            std::printf ("could not write it\n");
            return;
        }

        std::optional<quenwick::AudioFileInfo> info;
        std::optional<quenwick::WaveformPeaks> peaks;
        std::shared_ptr<quenwick::WaveformPyramid> pyramid;
        juce::int64 packets = 0, decoded = 0;
        const auto probe = quenwick::bench::seconds ([&] { info = quenwick::probeAudioFile (file); });
        const auto overview = quenwick::bench::seconds ([&] { peaks = quenwick::computePeaks (file, quenwick::openAudioReader); });
        const auto build = quenwick::bench::seconds ([&] { pyramid = quenwick::buildWaveformPyramid (file, quenwick::openAudioReader, {}); });
        const auto demux = quenwick::bench::seconds ([&] { packets = quenwick::bench::demuxWithFfmpeg (file); });
        const auto decode = quenwick::bench::seconds ([&] { decoded = quenwick::bench::decodeWithFfmpeg (file, blockFrames); });

        std::printf ("  %.1f MB, %lld packets, %lld frames decoded by FFmpeg, %.1f s probed\n", (double) file.getSize() / 1.0e6,
                     (long long) packets, (long long) decoded, info.has_value() ? info->durationSeconds : -1.0);
        std::printf ("  probe %.2f s (floor, FFmpeg reading every packet: %.2f s, ratio %.2fx)\n", probe, demux, probe / demux);
        std::printf ("  overview %.2f s, pyramid %.2f s (%zu samples) (floor for each, FFmpeg decoding it: %.2f s, ratios %.2fx, %.2fx)\n",
                     overview, build, pyramid != nullptr ? pyramid->samples.size() : (size_t) 0, decode, overview / decode, build / decode);
        std::printf ("  together %.2f s\n", probe + overview + build);
    }
}

int main (int argc, char** argv)
{
    int rounds = 9;
    bool timeline = false;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max (1, std::atoi (argv[++i]));
        else if (juce::String (argv[i]) == "--timeline")
            timeline = true;
    }

    quenwick::test::TempFolder folder;
    if (timeline)
    {
        frameFigures (folder);
        openFigures (folder);
        packetFigures (folder);
        return 0;
    }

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
