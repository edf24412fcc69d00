// Reads a file through the reader the program plays it with and writes its frames to standard
// output as interleaved signed 16-bit little-endian samples, converted as ffmpeg converts floats:
//     quenwick_read_s16le FILE [BLOCK_FRAMES [floor]]     (default block: 65536)
// "floor" converts as ffmpeg converts 24- and 32-bit integers (x >> 16), for such sources.
// Standard error gets "rate channels frames". Exit 1: no reader; 2: a read failed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/AudioFormats.h"

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: quenwick_read_s16le FILE [BLOCK_FRAMES]\n");
        return 64;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const int block = argc > 2 ? std::clamp (std::atoi (argv[2]), 1, 1 << 20) : 65536;
    const bool floorLikeIntegers = argc > 3 && std::string (argv[3]) == "floor";

    auto reader = quenwick::openAudioReader (file);
    if (reader == nullptr)
    {
        std::fprintf (stderr, "no reader\n");
        return 1;
    }

    const int channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;
    std::fprintf (stderr, "%.0f %d %lld\n", reader->sampleRate, channels, (long long) length);

    juce::AudioBuffer<float> buffer (channels, block);
    std::vector<int16_t> out ((size_t) channels * (size_t) block);
    for (juce::int64 at = 0; at < length; at += block)
    {
        const int n = (int) std::min<juce::int64> (block, length - at);
        if (! reader->read (&buffer, 0, n, at, true, true))
            return 2;

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                // swresample's float to s16: lrintf (x * 32768), clipped.
                const auto scaled = (double) buffer.getSample (ch, i) * 32768.0;
                const auto v = floorLikeIntegers ? (long) std::floor (scaled) : std::lrint (scaled);
                out[(size_t) (i * channels + ch)] = (int16_t) std::clamp<long> (v, -32768, 32767);
            }

        std::fwrite (out.data(), sizeof (int16_t), (size_t) (n * channels), stdout);
    }
    return 0;
}
