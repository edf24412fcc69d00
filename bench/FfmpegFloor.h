/*
 * Runs a file's audio through FFmpeg at three depths: reading its packets, decoding it to float
 * blocks, and transcoding it to a WAV file. FfmpegInput holds the open file and decoder for the
 * three functions after it, which check isOpen first and return -1 or false when opening failed.
 * The two that decode hand a callback to FfmpegInput::decode, which runs it on each frame in
 * stream order. What those callbacks share, such as the converter and the running counts, lives in
 * the calling function and is freed or returned after decode ends.
 */
#pragma once

// Floors made of FFmpeg's own libraries, called in this process: the work of the ffmpeg program
// without its start-up (loading its libraries, reading its options), which a user of the
// program's own readers never waits for either.

#include <cstring>
#include <vector>

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace quenwick::bench
{

// Owns both contexts and frees them in its destructor, so pass it by reference and never copy it.
// A failed opening is told by codec staying null, which is all that isOpen looks at.
struct FfmpegInput
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;

    explicit FfmpegInput (const juce::File& file)
    {
        if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0
            || avformat_find_stream_info (format, nullptr) < 0)
            return;
        stream = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0)
            return;
        // An unknown codec gives a null decoder, which avcodec_open2 refuses. avcodec_free_context
        // also sets codec to null, so a half-opened decoder doesn't count as open.
        const auto* decoder = avcodec_find_decoder (format->streams[stream]->codecpar->codec_id);
        codec = avcodec_alloc_context3 (decoder);
        if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[stream]->codecpar) < 0
            || avcodec_open2 (codec, decoder, nullptr) < 0)
            avcodec_free_context (&codec);
    }

    ~FfmpegInput()
    {
        // Both calls accept a null context, so this also serves a constructor that returned early.
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }

    bool isOpen() const { return codec != nullptr; }

    // Every decoded frame of the stream, in order, then the decoder drained.
    template <typename OnFrame>
    void decode (OnFrame&& onFrame)
    {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto receive = [&]
        {
            // Ends when the decoder wants another packet or fails. Each receive drops the frame's
            // former data, so onFrame must copy what it keeps.
            while (avcodec_receive_frame (codec, frame) == 0)
                onFrame (*frame);
        };
        while (av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index == stream && avcodec_send_packet (codec, packet) == 0)
                receive();
            av_packet_unref (packet);
        }
        // The null packet marks the end of input, and the decoder then gives out the frames it
        // held back. File and decoder are both at their end afterwards, so decode works once per
        // object.
        avcodec_send_packet (codec, nullptr);
        receive();
        av_frame_free (&frame);
        av_packet_free (&packet);
    }
};

// What opening a reader must do at the least: the file opened and every packet of its audio
// stream read, nothing decoded. Packets read, or -1.
inline juce::int64 demuxWithFfmpeg (const juce::File& file)
{
    FfmpegInput input (file);
    if (! input.isOpen())
        return -1;

    // Lets the demuxer drop the other streams' packets, so that the loop below is spent on the
    // audio stream.
    for (unsigned int i = 0; i < input.format->nb_streams; ++i)
        input.format->streams[i]->discard = (int) i == input.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    AVPacket* packet = av_packet_alloc();
    juce::int64 packets = 0;
    while (av_read_frame (input.format, packet) >= 0)
    {
        packets += packet->stream_index == input.stream ? 1 : 0;
        av_packet_unref (packet);
    }
    av_packet_free (&packet);
    return packets;
}

// The whole audio stream decoded into planar floats handed over in blocks of blockFrames, as a
// reader's caller takes them: FFmpeg's decoder and a copy, no more. Frames decoded, or -1.
inline juce::int64 decodeWithFfmpeg (const juce::File& file, int blockFrames)
{
    FfmpegInput input (file);
    if (! input.isOpen())
        return -1;

    // blockFrames must be at least 1, since the copy loop moves on by the room left in a block.
    const int channels = input.codec->ch_layout.nb_channels;
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> ((size_t) blockFrames));
    int filled = 0;
    juce::int64 total = 0;
    // Gets one sample of each full block: a volatile write must happen, so the compiler can't
    // treat the copied samples as unused.
    volatile float sink = 0.0f;
    SwrContext* convert = nullptr;

    input.decode ([&] (AVFrame& frame)
    {
        const float* const* planes = nullptr;
        std::vector<std::vector<float>> converted;
        // Planar float frames are read in place. Others pass through a converter set up from the
        // first such frame and kept for the rest; the rate stays the same, so nb_samples is room
        // enough for its output.
        if (frame.format != AV_SAMPLE_FMT_FLTP)
        {
            if (convert == nullptr)
            {
                swr_alloc_set_opts2 (&convert, &frame.ch_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &frame.ch_layout,
                                     (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr);
                swr_init (convert);
            }
            converted.assign ((size_t) channels, std::vector<float> ((size_t) frame.nb_samples));
            std::vector<uint8_t*> out;
            for (auto& c : converted)
                out.push_back ((uint8_t*) c.data());
            swr_convert (convert, out.data(), frame.nb_samples, (const uint8_t**) frame.extended_data, frame.nb_samples);
        }
        else
        {
            planes = (const float* const*) frame.extended_data;
        }

        // A frame may span blocks and a block may span frames. With blocks of 1000 and two frames
        // of 1152, the first fills a block and leaves 152; the second adds 848 to fill another and
        // leaves 304, so the function returns 2000 + 304.
        for (int done = 0; done < frame.nb_samples;)
        {
            const int n = std::min (frame.nb_samples - done, blockFrames - filled);
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (block[(size_t) ch].data() + filled,
                             (planes != nullptr ? planes[ch] : converted[(size_t) ch].data()) + done, (size_t) n * sizeof (float));
            filled += n;
            done += n;
            if (filled == blockFrames)
            {
                sink = sink + block[0][(size_t) blockFrames - 1];
                total += filled;
                filled = 0;
            }
        }
    });
    swr_free (&convert);
    return total + filled;
}

// What `ffmpeg -i video -map 0:a:0 -c:a pcm_s24le out.wav` does, in this process: the first
// audio stream decoded, converted to 32-bit integers, encoded as 24-bit PCM and written as WAV.
inline bool transcodeToWav24WithFfmpeg (const juce::File& video, const juce::File& wav)
{
    FfmpegInput input (video);
    if (! input.isOpen())
        return false;

    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2 (&output, nullptr, "wav", wav.getFullPathName().toRawUTF8()) < 0)
        return false;

    const auto* encoder = avcodec_find_encoder (AV_CODEC_ID_PCM_S24LE);
    AVCodecContext* encode = avcodec_alloc_context3 (encoder);
    encode->sample_fmt = AV_SAMPLE_FMT_S32;
    encode->sample_rate = input.codec->sample_rate;
    av_channel_layout_copy (&encode->ch_layout, &input.codec->ch_layout);
    // One tick per sample, so that pts below can simply count samples.
    encode->time_base = { 1, encode->sample_rate };
    auto* stream = avformat_new_stream (output, nullptr);
    // The order matters, and the first failure skips the rest: the encoder is opened before its
    // parameters are copied to the stream, and the file before the header is written.
    bool ok = avcodec_open2 (encode, encoder, nullptr) >= 0 && avcodec_parameters_from_context (stream->codecpar, encode) >= 0
           && avio_open (&output->pb, wav.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE) >= 0
           && avformat_write_header (output, nullptr) >= 0;

    SwrContext* convert = nullptr;
    AVFrame* out = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    juce::int64 pts = 0;
    const auto drain = [&]
    {
        while (avcodec_receive_packet (encode, packet) == 0)
        {
            packet->stream_index = stream->index;
            // Writing the header may change the stream's time base, so the packet's times are
            // converted from the encoder's.
            av_packet_rescale_ts (packet, encode->time_base, stream->time_base);
            // The write stands before ok so that it still runs after an earlier failure, which ok
            // keeps. It also takes over the packet's data, so no unref is needed.
            ok = av_interleaved_write_frame (output, packet) >= 0 && ok;
        }
    };

    if (ok)
    {
        input.decode ([&] (AVFrame& frame)
        {
            if (convert == nullptr)
            {
                swr_alloc_set_opts2 (&convert, &encode->ch_layout, AV_SAMPLE_FMT_S32, encode->sample_rate, &frame.ch_layout,
                                     (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr);
                swr_init (convert);
            }
            // Unref clears the frame's fields along with its buffer, so format, rate, layout and
            // size are set again before av_frame_get_buffer, which works out the new buffer from
            // them.
            av_frame_unref (out);
            out->format = AV_SAMPLE_FMT_S32;
            out->sample_rate = encode->sample_rate;
            av_channel_layout_copy (&out->ch_layout, &encode->ch_layout);
            out->nb_samples = frame.nb_samples;
            av_frame_get_buffer (out, 0);
            out->nb_samples = swr_convert (convert, out->extended_data, frame.nb_samples, (const uint8_t**) frame.extended_data,
                                           frame.nb_samples);
            out->pts = pts;
            pts += out->nb_samples;
            if (avcodec_send_frame (encode, out) == 0)
                drain();
        });
        // The encoder is flushed before the trailer, which must come after the last packet and
        // while the file is still open.
        avcodec_send_frame (encode, nullptr);
        drain();
        ok = av_write_trailer (output) >= 0 && ok;
    }

    av_packet_free (&packet);
    av_frame_free (&out);
    swr_free (&convert);
    avcodec_free_context (&encode);
    // avformat_free_context doesn't close the file, so it is closed first. This also runs after a
    // failure, when a partial WAV may stay on disk.
    avio_closep (&output->pb);
    avformat_free_context (output);
    return ok;
}

} // namespace quenwick::bench
