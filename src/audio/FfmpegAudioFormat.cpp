#include "audio/FfmpegAudioFormat.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/AudioReaderGuard.h"
#include "audio/FfmpegInput.h"
#include "audio/Mp4Boxes.h"
#include "audio/OggLinks.h"
#include "library/MediaFileTypes.h"

namespace quenwick
{

namespace
{

const char* const ffmpegFormatName = "FFmpeg audio file";

// The demuxers of the claimed extensions; nothing else is ever probed.
const char* const demuxers = "mp3,mov,aac,caf,matroska,ogg,asf";

// The format's extensions, as the framework wants them: each with its dot.
juce::StringArray claimedExtensions()
{
    juce::StringArray extensions;
    for (const auto& extension : ffmpegFileExtensions())
        extensions.add ("." + extension);
    return extensions;
}

constexpr int ioBufferBytes = 65536;
// Ten hours of MP3 frames; an index beyond that is a hostile file's.
constexpr size_t maxIndexedPackets = (size_t) 1 << 22;
constexpr int tailPackets = 32;
constexpr int prerollPackets = 4;
// A chained Ogg file opens each of its links at every open, a few milliseconds each; a long
// recording of a radio stream has a link for every piece.
constexpr size_t maxOggLinks = 256;

struct IoFreer
{
    void operator() (AVIOContext* io) const
    {
        av_freep (&io->buffer);
        avio_context_free (&io);
    }
};

int readStream (void* opaque, uint8_t* buffer, int size)
{
    const int n = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto total = stream->getTotalLength();

    if ((whence & AVSEEK_SIZE) != 0)
        return total >= 0 ? total : AVERROR (ENOSYS);

    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = stream->getPosition(); break;
        case SEEK_END: if (total < 0) return AVERROR (ENOSYS); base = total; break;
        default: return AVERROR (EINVAL);
    }

    if (offset > 0 ? base > INT64_MAX - offset : base < INT64_MIN - offset)
        return AVERROR (EINVAL);

    const auto target = base + offset;
    if (target < 0 || ! stream->setPosition (target))
        return AVERROR (EINVAL);

    return target;
}

template <typename Sample>
void convertChannel (const AVFrame& f, bool planar, int sourceChannel, float* dest, float scale, float offset)
{
    const int n = f.nb_samples;
    const int stride = planar ? 1 : f.ch_layout.nb_channels;
    const auto* src = reinterpret_cast<const Sample*> (planar ? f.extended_data[sourceChannel] : f.extended_data[0]) + (planar ? 0 : sourceChannel);

    for (int i = 0; i < n; ++i)
        dest[i] = ((float) src[(size_t) i * (size_t) stride] - offset) * scale;
}

// Planar floats of the reader's channel count; a frame with fewer channels repeats its last.
bool convertFrame (const AVFrame& f, juce::AudioBuffer<float>& out, int channels)
{
    const int sourceChannels = f.ch_layout.nb_channels;
    if (sourceChannels < 1 || f.nb_samples < 1)
        return false;

    const auto format = (AVSampleFormat) f.format;
    const bool planar = av_sample_fmt_is_planar (format) != 0;
    out.setSize (channels, f.nb_samples, false, false, true);

    for (int ch = 0; ch < channels; ++ch)
    {
        const int sc = std::min (ch, sourceChannels - 1);
        auto* dest = out.getWritePointer (ch);

        switch (av_get_packed_sample_fmt (format))
        {
            case AV_SAMPLE_FMT_FLT: convertChannel<float> (f, planar, sc, dest, 1.0f, 0.0f); break;
            case AV_SAMPLE_FMT_DBL: convertChannel<double> (f, planar, sc, dest, 1.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S16: convertChannel<int16_t> (f, planar, sc, dest, 1.0f / 32768.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S32: convertChannel<int32_t> (f, planar, sc, dest, 1.0f / 2147483648.0f, 0.0f); break;
            case AV_SAMPLE_FMT_S64: convertChannel<int64_t> (f, planar, sc, dest, 1.0f / 9223372036854775808.0f, 0.0f); break;
            case AV_SAMPLE_FMT_U8:  convertChannel<uint8_t> (f, planar, sc, dest, 1.0f / 128.0f, 128.0f); break;
            default: return false;
        }
    }

    return true;
}

class FfmpegReader : public juce::AudioFormatReader
{
public:
    explicit FfmpegReader (juce::InputStream* stream) : juce::AudioFormatReader (stream, ffmpegFormatName) {}

    bool open()
    {
        auto* buffer = static_cast<uint8_t*> (av_malloc (ioBufferBytes));
        if (buffer == nullptr)
            return false;

        io.reset (avio_alloc_context (buffer, ioBufferBytes, 0, input, readStream, nullptr, seekStream));
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        format = openMediaStream (*io, demuxers);
        if (format == nullptr)
            return false;

        streamIndex = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0)
            return false;

        codec = openStreamDecoder (*format, streamIndex, 1);
        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (codec == nullptr || packet == nullptr || frame == nullptr)
            return false;

        const int channels = codec->ch_layout.nb_channels;
        if (channels < 1 || channels > (int) readerLimits::maxChannels || codec->sample_rate <= 0)
            return false;

        sampleRate = codec->sample_rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;

        if (! indexPackets())
            return false;

        // The first frame of a straight decode is sample 0: what the codec trims in front of it
        // (encoder delay, an edit list) is where the timeline starts.
        if (! restartAtPacket (0) || ! decodeFrame())
            return false;

        origin = rawBlockStart;
        blockStart = 0;

        lengthInSamples = findEnd();
        positioned = false;
        return lengthInSamples > 0;
    }

    void releaseStream() { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto* const* dest = reinterpret_cast<float* const*> (destChannels);
        auto start = startSampleInFile;
        int offset = startOffsetInDestBuffer;
        int left = numSamples;
        bool ok = true;

        while (left > 0)
        {
            const auto blockEnd = blockStart + blockCount;
            int n = 0;

            if (start >= lengthInSamples)
            {
                n = left;
                fill (dest, numDestChannels, offset, n, nullptr, 0);
            }
            else if (positioned && start >= blockStart && start < blockEnd)
            {
                n = (int) std::min<juce::int64> ({ (juce::int64) left, blockEnd - start, lengthInSamples - start });
                fill (dest, numDestChannels, offset, n, &block, (int) (start - blockStart));
            }
            else if (positioned && start >= gapStart && start < blockStart)
            {
                // A packet that would not decode: silence in its place.
                n = (int) std::min<juce::int64> (left, blockStart - start);
                fill (dest, numDestChannels, offset, n, nullptr, 0);
            }
            else
            {
                const bool ahead = positioned && start >= blockEnd
                                   && (seeking || start - blockEnd <= (juce::int64) sampleRate);
                const bool sought = ! ahead;

                bool decoded = (! sought || seekTo (start)) && decodeFrame();

                // Landed beyond the target, or where no frame can be placed (Ogg's demuxer
                // times the packets of a stream's only page differently after a seek): decode
                // from the very start instead, once.
                if (sought && (! decoded || start < blockStart))
                    decoded = restartAtPacket (0) && decodeFrame();

                if (! decoded)
                {
                    ok = false;
                    break;
                }

                continue;
            }

            seeking = false;
            start += n;
            offset += n;
            left -= n;
        }

        if (! ok)
        {
            // Where decoding stops, the file ends.
            fill (dest, numDestChannels, offset, left, nullptr, 0);
            positioned = false;
        }

        return ok;
    }

private:
    struct IndexedPacket
    {
        int64_t pts = 0;
        juce::int64 start = 0;
        int duration = 0;
    };

    static void fill (float* const* dest, int numDestChannels, int offset, int n, const juce::AudioBuffer<float>* from, int fromOffset)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;

            if (from != nullptr)
                std::memcpy (dest[ch] + offset, from->getReadPointer (ch, fromOffset), sizeof (float) * (size_t) n);
            else
                std::memset (dest[ch] + offset, 0, sizeof (float) * (size_t) n);
        }
    }

    int packetDuration (const AVPacket& p, const AVStream& stream) const
    {
        if (stream.codecpar->frame_size > 0)
            return stream.codecpar->frame_size;

        if (p.duration > 0)
            return (int) std::clamp<int64_t> (av_rescale_q (p.duration, stream.time_base, AVRational { 1, (int) sampleRate }), 0, 1 << 20);

        return std::max (0, av_get_audio_frame_duration2 (stream.codecpar, p.size));
    }

    // One pass over the packets, without decoding: where each one starts in the timeline.
    bool indexPackets()
    {
        const auto& stream = *format->streams[streamIndex];
        juce::int64 position = 0;
        int64_t lastPts = INT64_MIN;

        while (av_read_frame (format.get(), packet.get()) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                const auto pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (pts == AV_NOPTS_VALUE || pts <= lastPts)
                    ptsUsable = false;
                lastPts = pts;

                const int duration = packetDuration (*packet, stream);
                index.push_back ({ pts, position, duration });
                position += duration;
            }

            av_packet_unref (packet.get());

            if (index.size() > maxIndexedPackets)
                return false;
        }

        if (index.empty())
            return false;

        // Containers that leave packet durations out (ALAC in CAF) still time their packets.
        if (ptsUsable)
        {
            const AVRational perSample { 1, (int) sampleRate };
            for (size_t i = 0; i < index.size(); ++i)
            {
                if (index[i].duration > 0)
                    continue;
                if (i + 1 < index.size())
                    index[i].duration = (int) std::clamp<int64_t> (av_rescale_q (index[i + 1].pts - index[i].pts, stream.time_base, perSample), 0, 1 << 20);
                else if (i > 0)
                    index[i].duration = index[i - 1].duration;
            }

            for (size_t i = 1; i < index.size(); ++i)
                index[i].start = index[i - 1].start + index[i - 1].duration;
        }

        return true;
    }

    bool restartAtPacket (size_t i)
    {
        const auto pts = index[i].pts;
        if (pts == AV_NOPTS_VALUE
            || (av_seek_frame (format.get(), streamIndex, pts, AVSEEK_FLAG_BACKWARD) < 0
                && av_seek_frame (format.get(), streamIndex, pts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0))
            return false;

        avcodec_flush_buffers (codec.get());
        drainSent = false;
        frontTrimmed = i == 0;
        continuation = i == 0 ? std::optional<juce::int64> (0) : std::nullopt;
        blockCount = 0;
        positioned = true;
        return true;
    }

    bool seekTo (juce::int64 target)
    {
        seeking = true;
        size_t j = 0;

        if (ptsUsable)
        {
            const auto prerollSamples = std::max<juce::int64> (format->streams[streamIndex]->codecpar->seek_preroll,
                                                               (juce::int64) (sampleRate * 0.4));
            const auto wanted = target + origin - prerollSamples;
            auto it = std::upper_bound (index.begin(), index.end(), wanted,
                                        [] (juce::int64 v, const IndexedPacket& p) { return v < p.start; });
            j = (size_t) std::max<std::ptrdiff_t> (0, (it - index.begin()) - 1 - prerollPackets);
        }

        return restartAtPacket (j) || (j != 0 && restartAtPacket (0));
    }

    std::optional<juce::int64> rawStartOf (const AVFrame& f)
    {
        const auto pts = f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp;
        if (! ptsUsable || pts == AV_NOPTS_VALUE)
            return std::nullopt;

        auto it = std::lower_bound (index.begin(), index.end(), pts,
                                    [] (const IndexedPacket& p, int64_t v) { return p.pts < v; });
        if (it == index.end() || it->pts != pts)
            return std::nullopt;

        // Only the first frame of the stream loses samples in front (the encoder's delay).
        auto start = it->start;
        if (frontTrimmed && f.nb_samples < it->duration)
            start += it->duration - f.nb_samples;
        return start;
    }

    // The next decoded frame into the block; false where decoding stops.
    bool decodeFrame()
    {
        for (;;)
        {
            const int r = avcodec_receive_frame (codec.get(), frame.get());

            if (r == 0)
            {
                const bool taken = takeFrame();
                av_frame_unref (frame.get());
                if (taken)
                    return true;
                continue;
            }

            if (r != AVERROR (EAGAIN) || drainSent)
                return false;

            if (av_read_frame (format.get(), packet.get()) < 0)
            {
                avcodec_send_packet (codec.get(), nullptr);
                drainSent = true;
                continue;
            }

            // A packet the decoder refuses is skipped; its place reads as silence.
            if (packet->stream_index == streamIndex)
                avcodec_send_packet (codec.get(), packet.get());

            av_packet_unref (packet.get());
        }
    }

    bool takeFrame()
    {
        const auto raw = rawStartOf (*frame);
        frontTrimmed = false;

        juce::int64 rawStart = 0;
        if (raw.has_value())
            rawStart = *raw;
        else if (continuation.has_value())
            rawStart = *continuation + origin;
        else
            return false; // nowhere to place it; the next frame may have a timestamp

        if (! convertFrame (*frame, block, (int) numChannels))
            return false;

        const auto previousEnd = blockCount > 0 ? blockStart + blockCount : rawStart - origin;
        rawBlockStart = rawStart;
        blockStart = rawStart - origin;
        blockCount = frame->nb_samples;
        gapStart = std::min (previousEnd, blockStart);
        continuation = blockStart + blockCount;
        return true;
    }

    // The end of the last frame that decodes. What the container claims is believed only where it
    // is shorter (MP4 keeps the encoder's padding in its last packet): a file plays what it holds,
    // whatever its header says, and a file cut short ends where its data does.
    juce::int64 findEnd()
    {
        juce::int64 end = blockStart + blockCount;

        // From the last packets, further back while none of them decodes.
        for (size_t back = (size_t) tailPackets;; back *= 4)
        {
            const size_t from = index.size() > back ? index.size() - back : 0;
            bool decoded = false;
            if (from == 0 ? restartAtPacket (0) : (restartAtPacket (from) || restartAtPacket (0)))
                while (decodeFrame())
                {
                    end = std::max (end, blockStart + blockCount);
                    decoded = true;
                }
            if (decoded || from == 0)
                break;
        }
        blockCount = 0;

        const auto& stream = *format->streams[streamIndex];
        const AVRational perSample { 1, (int) sampleRate };
        juce::int64 claimed = -1;

        if (format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        {
            if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
                claimed = av_rescale_q (stream.duration, stream.time_base, perSample);
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                claimed = av_rescale_q (format->duration, AV_TIME_BASE_Q, perSample);
        }

        return claimed > 0 ? std::min (end, claimed) : end;
    }

    // Declared first, destroyed last: the format reads through it.
    std::unique_ptr<AVIOContext, IoFreer> io;
    FormatPointer format;
    CodecPointer codec;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    int streamIndex = -1;

    std::vector<IndexedPacket> index;
    bool ptsUsable = true;
    juce::int64 origin = 0;

    juce::AudioBuffer<float> block;
    juce::int64 rawBlockStart = 0, blockStart = 0, gapStart = 0;
    int blockCount = 0;
    std::optional<juce::int64> continuation;
    bool frontTrimmed = false, drainSent = false, positioned = false, seeking = false;
};

// A chained Ogg file: its links one after another, each read as the file of its own that it
// is. A link with fewer channels than the widest repeats its last one; links that will not
// open are left out, and links of different sample rates are not read at all.
class ChainedReader : public juce::AudioFormatReader
{
public:
    ChainedReader (juce::InputStream* stream, const std::vector<OggLink>& ranges)
        : juce::AudioFormatReader (stream, ffmpegFormatName)
    {
        lengthInSamples = 0;
        sampleRate = 0.0;
        numChannels = 0;
        bitsPerSample = 32;
        usesFloatingPointData = true;

        for (const auto& range : ranges)
        {
            auto reader = openLink (range);
            if (reader == nullptr)
                continue;

            if (sampleRate == 0.0)
                sampleRate = reader->sampleRate;
            else if (reader->sampleRate != sampleRate)
            {
                links.clear();
                break;
            }

            links.push_back ({ range, lengthInSamples, reader->lengthInSamples, (int) reader->numChannels });
            lengthInSamples += reader->lengthInSamples;
            numChannels = std::max (numChannels, reader->numChannels);
        }
    }

    bool isOpen() const { return ! links.empty() && lengthInSamples > 0; }

    void releaseStream() { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        auto* const* dest = reinterpret_cast<float* const*> (destChannels);
        auto start = startSampleInFile;
        int offset = startOffsetInDestBuffer;
        int left = numSamples;
        bool ok = true;

        while (left > 0)
        {
            const auto it = std::upper_bound (links.begin(), links.end(), start,
                                              [] (juce::int64 v, const Link& l) { return v < l.firstFrame; });
            const auto linkIndex = (size_t) std::max<std::ptrdiff_t> (0, (it - links.begin()) - 1);
            const auto& link = links[linkIndex];
            const auto within = start - link.firstFrame;

            if (start < 0 || within >= link.frames)
            {
                clear (dest, numDestChannels, offset, left);
                break;
            }

            const int n = (int) std::min<juce::int64> (left, link.frames - within);
            if (! use (linkIndex))
            {
                clear (dest, numDestChannels, offset, n);
                ok = false;
            }
            else
            {
                scratch.setSize (link.channels, n, false, false, true);
                ok = current->readSamples (reinterpret_cast<int* const*> (scratch.getArrayOfWritePointers()), link.channels, 0, within, n) && ok;
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (dest[ch] != nullptr)
                        std::memcpy (dest[ch] + offset, scratch.getReadPointer (std::min (ch, link.channels - 1)), sizeof (float) * (size_t) n);
            }

            start += n;
            offset += n;
            left -= n;
        }

        return ok;
    }

private:
    struct Link
    {
        OggLink bytes;
        juce::int64 firstFrame = 0, frames = 0;
        int channels = 0;
    };

    static void clear (float* const* dest, int numDestChannels, int offset, int n)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (dest[ch] != nullptr)
                std::memset (dest[ch] + offset, 0, sizeof (float) * (size_t) n);
    }

    std::unique_ptr<FfmpegReader> openLink (const OggLink& range)
    {
        // One link reads at a time: each reads the shared stream through a window of its own.
        current.reset();
        currentLink = links.size() + 1;
        auto reader = std::make_unique<FfmpegReader> (new juce::SubregionStream (input, range.start, range.end - range.start, false));
        return reader->open() ? std::move (reader) : nullptr;
    }

    bool use (size_t linkIndex)
    {
        if (currentLink != linkIndex)
        {
            current = openLink (links[linkIndex].bytes);
            currentLink = linkIndex;
            if (current != nullptr && current->lengthInSamples != links[linkIndex].frames)
                current.reset();
        }
        return current != nullptr;
    }

    std::vector<Link> links;
    std::unique_ptr<FfmpegReader> current;
    size_t currentLink = (size_t) -1;
    juce::AudioBuffer<float> scratch;
};

} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (ffmpegFormatName, claimedExtensions())
{
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto refuse = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    };

    // FFmpeg believes an MP4 file's tables before it reads a sample.
    if (checkMp4Boxes (*sourceStream).failed())
        return refuse();

    const auto links = findOggLinks (*sourceStream, maxOggLinks);
    if (links.size() > maxOggLinks)
        return refuse();

    if (links.size() > 1)
    {
        auto chain = std::make_unique<ChainedReader> (sourceStream, links);
        if (chain->isOpen())
            return chain.release();

        chain->releaseStream();
        return refuse();
    }

    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->open())
        return reader.release();

    // The reader's base owns the stream from here on; hand it back when it must survive.
    reader->releaseStream();
    return refuse();
}

} // namespace quenwick
