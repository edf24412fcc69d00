/*
 * Decodes the first audio stream of a media file packet by packet and writes it as one WAV with a
 * fixed rate and channel layout. Each decoded frame passes through a resampler set up for that
 * frame's format, then through a step that trims to the stream's duration and writes. After the
 * last packet the decoder is drained first and the resampler second, since the decoder's last
 * frames still feed the resampler. The target file is created early, so later failures go through
 * a helper that deletes it.
 */
#include "audio/VideoAudio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/AudioFormats.h"
#include "audio/FfmpegInput.h"
#include "library/FileNames.h"
#include "library/MediaFileTypes.h"

// FFmpeg's headers declare C functions without C++ guards of their own, so without this block the
// calls would not link.
extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace quenwick
{
namespace
{

// swr_free wants the address of the pointer, which it also nulls; here that is only the local
// copy.
struct SwrFreer { void operator() (SwrContext* p) const { swr_free (&p); } };

struct LayoutHolder
{
    AVChannelLayout layout {};
    LayoutHolder() = default;
    LayoutHolder (const LayoutHolder&) = delete;
    LayoutHolder& operator= (const LayoutHolder&) = delete;
    ~LayoutHolder() { av_channel_layout_uninit (&layout); }

    // A layout with a known order; a decoder that only knows the count gets the usual one.
    void setFrom (const AVChannelLayout& source)
    {
        // A layout with a custom order owns heap memory, so the old one is released before it is
        // overwritten.
        av_channel_layout_uninit (&layout);
        if (source.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&layout, &source) < 0)
            av_channel_layout_default (&layout, source.nb_channels);
    }
};

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

juce::String stemOf (const juce::String& name)
{
    const int dot = name.lastIndexOfChar ('.');
    // A dot in first place does not count: ".mp4" stays whole, while "clip.final.mp4" gives
    // "clip.final".
    return dot > 0 ? name.substring (0, dot) : name;
}

// Claims a new file in the folder: two extractions of one video never share a target.
juce::File createUniqueTarget (const juce::File& folder, const juce::String& stem)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = nonexistentFileInFolder (folder, stem, ".wav");
        // O_EXCL makes creating the file the claim. If another extraction takes the name between
        // the lookup and this call, EEXIST leads to another try with a fresh name; a different
        // error would only repeat, so it ends the loop.
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

int firstAudioStream (const AVFormatContext& format)
{
    for (unsigned int i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return (int) i;

    return -1;
}

} // namespace

bool isVideoFile (const juce::String& path)
{
    return hasVideoFileExtension (path);
}

juce::String extractVideoAudio (const juce::String& videoPath, const juce::File& folder, juce::String& outPath)
{
    const auto name = fileNameOf (videoPath);
    const juce::String readFailure = "Couldn't read the audio in " + name + ".";
    const juce::String noSound = name + " has no sound to import.";
    const juce::String writeFailure = "Couldn't write the imported audio.";

    const auto format = openLocalMediaFile (videoPath);
    if (format == nullptr)
        return readFailure;

    const int streamIndex = firstAudioStream (*format);
    if (streamIndex < 0)
        return noSound;

    const auto codec = openStreamDecoder (*format, streamIndex);
    if (codec == nullptr)
        return readFailure;

    const auto* stream = format->streams[streamIndex];

    const int channels = codec->ch_layout.nb_channels;
    const int rate = codec->sample_rate;
    if (channels <= 0 || rate <= 0)
        return readFailure;

    LayoutHolder outLayout;
    outLayout.setFrom (codec->ch_layout);

    // Decoders keep the encoder's padding at the end; the stream's duration says where it stops.
    // Not in Ogg, which trims its own padding, and whose duration is a chained file's last link's.
    juce::int64 frameLimit = -1;
    // Converts the duration from stream ticks to sample frames: 2500 ticks of 1/1000 s at 48000 Hz
    // are 120000 frames. -1 means no limit.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && std::strcmp (format->iformat->name, "ogg") != 0)
        frameLimit = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, rate });

    folder.createDirectory();
    // From here on an empty file exists under this name, so each failing exit below has to delete
    // it.
    const auto target = createUniqueTarget (folder, stemOf (name));
    if (target == juce::File())
        return writeFailure;

    auto [writer, fileStream] = openWavWriter (target, rate, channels, 24);
    if (writer == nullptr)
    {
        // Saved first, because deleting the file may change errno.
        const int error = errno;
        target.deleteFile();
        return withCause (writeFailure, error);
    }

    const auto fail = [&] (const juce::String& message)
    {
        // The writer goes first, so that nothing still writes to the file when it is deleted.
        writer.reset();
        target.deleteFile();
        return message;
    };

    std::unique_ptr<AVPacket, PacketFreer> packet (av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame (av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return fail (readFailure);

    std::unique_ptr<SwrContext, SwrFreer> resampler;
    LayoutHolder inLayout;
    int inFormat = -1, inRate = 0;
    juce::AudioBuffer<float> converted (channels, 4096);
    juce::int64 written = 0;
    bool writeFailed = false;

    const auto writeConverted = [&] (int count)
    {
        // With a limit of 120000 and 119000 already written, a block of 1024 is cut to 1000; later
        // blocks come out as 0 and are dropped.
        if (frameLimit >= 0)
            count = (int) std::min<juce::int64> (count, frameLimit - written);
        if (count <= 0)
            return;
        // A failure is only noted here; the packet loop and the check after the final flush turn
        // it into the error message.
        if (! writer->writeFromFloatArrays (converted.getArrayOfReadPointers(), channels, count))
            writeFailed = true;
        written += count;
    };

    // Every frame is turned into planar floats at the stream's first rate and layout, so a
    // stream that changes its format midway still fits the one WAV.
    const auto convertFrame = [&] (const AVFrame* f) -> bool
    {
        LayoutHolder frameLayout;
        frameLayout.setFrom (f->ch_layout);
        // Compares with the format the current resampler was built for, so one resampler serves
        // all frames until something changes.
        if (resampler == nullptr || f->format != inFormat || f->sample_rate != inRate
            || av_channel_layout_compare (&frameLayout.layout, &inLayout.layout) != 0)
        {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2 (&raw, &outLayout.layout, AV_SAMPLE_FMT_FLTP, rate,
                                     &frameLayout.layout, (AVSampleFormat) f->format, f->sample_rate, 0, nullptr) < 0)
                return false;
            // Owned before swr_init runs, so that a failed initialisation still frees it.
            resampler.reset (raw);
            if (swr_init (resampler.get()) < 0)
                return false;
            inFormat = f->format;
            inRate = f->sample_rate;
            inLayout.setFrom (frameLayout.layout);
        }

        // An upper bound that includes samples the resampler still holds from earlier calls, so it
        // can exceed the frame's own count even at equal rates.
        const int capacity = swr_get_out_samples (resampler.get(), f->nb_samples);
        if (capacity < 0)
            return false;
        if (capacity > converted.getNumSamples())
            converted.setSize (channels, capacity, false, false, true);

        const int got = swr_convert (resampler.get(), (uint8_t**) converted.getArrayOfWritePointers(), capacity,
                                     (const uint8_t**) f->extended_data, f->nb_samples);
        if (got < 0)
            return false;
        writeConverted (got);
        return true;
    };

    // Returns false on a conversion failure; a packet the decoder rejects is skipped.
    const auto receiveFrames = [&]() -> bool
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec.get(), frame.get());
            if (r < 0)
                return true; // needs more input, drained, or a broken frame that is skipped
            const bool ok = convertFrame (frame.get());
            av_frame_unref (frame.get());
            if (! ok)
                return false;
        }
    };

    for (;;)
    {
        const int r = av_read_frame (format.get(), packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            return fail (readFailure);

        if (packet->stream_index == streamIndex)
        {
            // The result can be ignored because receiveFrames empties the decoder after each
            // packet, which leaves it ready to accept the next one.
            avcodec_send_packet (codec.get(), packet.get());
            if (! receiveFrames())
            {
                av_packet_unref (packet.get());
                return fail (readFailure);
            }
        }
        av_packet_unref (packet.get());

        if (writeFailed)
            return fail (withCause (writeFailure, fileStream->getError()));
        // Whatever follows would be trimmed away anyway, so the rest of the file need not be read.
        if (frameLimit >= 0 && written >= frameLimit)
            break;
    }

    // A null packet puts the decoder into draining mode, which releases the frames it was holding
    // back.
    avcodec_send_packet (codec.get(), nullptr);
    if (! receiveFrames())
        return fail (readFailure);

    if (resampler != nullptr)
    {
        // What a resampling conversion still holds.
        for (;;)
        {
            // Null input asks only for buffered samples. The loop runs until none are left, as
            // they may not fit the buffer in one go.
            const int got = swr_convert (resampler.get(), (uint8_t**) converted.getArrayOfWritePointers(),
                                         converted.getNumSamples(), nullptr, 0);
            if (got <= 0)
                break;
            writeConverted (got);
        }
    }

    // Draining and flushing may have written after the last check inside the packet loop.
    if (writeFailed)
        return fail (withCause (writeFailure, fileStream->getError()));

    if (! finishWavWriter (*writer, *fileStream))
        return fail (withCause (writeFailure, fileStream->getError()));

    writer.reset();

    // The stream exists but yielded no samples; the empty WAV is removed and the video treated
    // like one without sound.
    if (written == 0)
    {
        target.deleteFile();
        return noSound;
    }

    outPath = target.getFullPathName();
    return {};
}

} // namespace quenwick
