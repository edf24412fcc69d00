/*
 * Turns decoded frames into floats and reads lengths and identities from packet bytes or codec
 * parameters. convertFrame checks the requested range, then picks the convertChannel instance for
 * the frame's sample format, once per output channel. The remaining functions need no decoder.
 * Nothing is kept between calls, so results depend on the arguments alone.
 */
#include "audio/FfmpegFrames.h"

#include <algorithm>

namespace quenwick::ffmpegframes
{

namespace
{

template <typename Sample>
void convertChannel (const AVFrame& f, bool planar, int sourceChannel, int from, int n, float* dest, float scale, float offset)
{
    // Interleaved samples share one plane, so channel 1 of a stereo frame from sample 10 starts at
    // index 1 + 10 * 2 = 21 and steps by 2.
    const size_t stride = planar ? 1 : (size_t) f.ch_layout.nb_channels;
    const auto* src = reinterpret_cast<const Sample*> (planar ? f.extended_data[sourceChannel] : f.extended_data[0])
                      + (planar ? 0 : sourceChannel) + (size_t) from * stride;

    for (int i = 0; i < n; ++i)
        dest[i] = ((float) src[(size_t) i * stride] - offset) * scale;
}

} // namespace

bool convertFrame (const AVFrame& f, int from, int n, juce::AudioBuffer<float>& out, int channels)
{
    const int sourceChannels = f.ch_layout.nb_channels;
    if (sourceChannels < 1 || n < 1 || from < 0 || from + n > f.nb_samples)
        return false;

    const auto format = (AVSampleFormat) f.format;
    const bool planar = av_sample_fmt_is_planar (format) != 0;
    // Old contents are dropped and the allocation is reused where it is large enough. An
    // unsupported format still leaves the buffer resized.
    out.setSize (channels, n, false, false, true);

    for (int ch = 0; ch < channels; ++ch)
    {
        const int sc = std::min (ch, sourceChannels - 1);
        auto* dest = out.getWritePointer (ch);

        switch (av_get_packed_sample_fmt (format))
        {
            case AV_SAMPLE_FMT_FLT: convertChannel<float> (f, planar, sc, from, n, dest, 1.0f, 0.0f); break;
            case AV_SAMPLE_FMT_DBL: convertChannel<double> (f, planar, sc, from, n, dest, 1.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S16: convertChannel<int16_t> (f, planar, sc, from, n, dest, 1.0f / 32768.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S32: convertChannel<int32_t> (f, planar, sc, from, n, dest, 1.0f / 2147483648.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S64: convertChannel<int64_t> (f, planar, sc, from, n, dest, 1.0f / 9223372036854775808.0f, 0.0f); break;
            // Unsigned bytes centre on 128: 0 becomes -1, 128 becomes 0 and 255 becomes 127/128.
            case AV_SAMPLE_FMT_U8:  convertChannel<uint8_t> (f, planar, sc, from, n, dest, 1.0f / 128.0f, 128.0f); break;
            default: return false;
        }
    }

    return true;
}

int opusPacketFrames (const uint8_t* data, int size)
{
    if (size < 1)
        return 0;

    const int config = data[0] >> 3;
    static constexpr int silkFrames[] = { 480, 960, 1920, 2880 };
    // A first byte of 0xfc gives config 31, so 120 << 3 = 960 samples, and its low bits 0 mean one
    // such frame.
    const int frameLength = config < 12 ? silkFrames[config & 3]
                          : config < 16 ? ((config & 1) != 0 ? 960 : 480)
                                        : 120 << (config & 3);

    // Codes 1 and 2 both mean two frames, so only 0 and 3 need a case.
    int count = 2;
    switch (data[0] & 3)
    {
        case 0: count = 1; break;
        case 3: count = size >= 2 ? (data[1] & 0x3f) : 0; break;
        default: break;
    }

    const int total = frameLength * count;
    // 5760 samples are 120 ms, the longest an Opus packet may last; three frames of 2880 make 8640
    // and give 0.
    return total <= 5760 ? total : 0;
}

int wmaFrameLength (const AVCodecParameters& p)
{
    const int version = p.codec_id == AV_CODEC_ID_WMAV1 ? 1 : p.codec_id == AV_CODEC_ID_WMAV2 ? 2 : 0;
    if (version == 0 || p.sample_rate <= 0)
        return 0;
    if (p.sample_rate <= 16000)
        return 512;
    if (p.sample_rate <= 22050 || (p.sample_rate <= 32000 && version == 1))
        return 1024;
    return 2048;
}

uint32_t packetKey (const AVPacket& p)
{
    // The size seeds the hash, so packets with equal leading bytes but different sizes still
    // differ. Unsigned arithmetic wraps by design.
    uint32_t h = (2166136261u ^ (uint32_t) p.size) * 16777619u;
    for (int i = 0; i < std::min (p.size, 16); ++i)
        h = (h ^ p.data[i]) * 16777619u;
    return h;
}

} // namespace quenwick::ffmpegframes
