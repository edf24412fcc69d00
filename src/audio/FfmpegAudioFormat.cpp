// The readers of the files FFmpeg opens: a single stream, indexed so that a read anywhere gives
// what a straight decode gives, and a chained Ogg file read link after link.

#include "audio/FfmpegAudioFormat.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "audio/AudioReaderGuard.h"
#include "audio/FfmpegFrames.h"
#include "audio/FfmpegInput.h"
#include "audio/Mp4Boxes.h"
#include "audio/OggLinkResampler.h"
#include "audio/OggLinks.h"
#include "audio/ReadRequest.h"
#include "library/MediaFileTypes.h"

extern "C"
{
#include <libavcodec/vorbis_parser.h>
#include <libavutil/intreadwrite.h>
}

namespace quenwick
{

namespace
{

const char* const ffmpegFormatName = "FFmpeg audio file";

// The demuxers of the claimed extensions, and WAV's for the codings our own reader leaves to
// FFmpeg (ADPCM, GSM...); nothing else is ever probed. Not AIFF's: its IMA ADPCM read after a
// seek differs from a straight read.
const char* const demuxers = "mp3,mov,aac,caf,matroska,ogg,asf,wav";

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
// Frames decoded after the first when a reader opens, to check the index against.
constexpr int checkedFrames = 32;
// Packets read after a seek before one of them is found in the index (a demuxer may land well
// before the packet asked for); beyond, the seek starts again from the first packet.
constexpr int maxUnidentifiedPackets = 1 << 16;
// Granule positions beyond this (days of sound) are a damaged or hostile file's.
constexpr juce::int64 maxGranule = (juce::int64) 1 << 40;
// Packets whose end a straight read is told to trim; a stream has one or two.
constexpr size_t maxEndTrims = 4096;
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

struct VorbisParserFreer
{
    void operator() (AVVorbisParseContext* p) const { av_vorbis_parse_free (&p); }
};

class FfmpegReader : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* stream, std::optional<OggLink> link)
        : juce::AudioFormatReader (stream, ffmpegFormatName), oggLink (link) {}

    bool open()
    {
        // Read before FFmpeg reads the stream; used when it holds Vorbis, whose sound follows
        // three header packets.
        if (oggLink.has_value() && oggLink->lastGranule >= 0)
            oggAudioStart = findOggAudioStart (*input, *oggLink, 3);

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

        codec = openStreamDecoder (*format, streamIndex, 1, AV_CODEC_FLAG2_SKIP_MANUAL);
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

        granuleTimed = oggAudioStart.has_value() && std::strcmp (format->iformat->name, "ogg") == 0
                       && format->streams[streamIndex]->codecpar->codec_id == AV_CODEC_ID_VORBIS;

        if (! indexPackets())
            return false;

        // The first frame of a straight decode is sample 0: what the codec trims in front of it
        // (encoder delay, an edit list) is where the timeline starts. The frames after it, and
        // those at the end, show whether the index places packets where they decode.
        if (! restartAtPacket (0) || ! decodeFrame())
            return false;

        for (int i = 0; i < checkedFrames && decodeFrame(); ++i) {}

        claimLength();
        lengthInSamples = findEnd();

        // A damaged stream ends where a straight decode of it does, as the last page trims it:
        // the granule positions count sound that is no longer there.
        if (pagesDrift)
        {
            granuleTimed = false;
            endTrims = pageEndTrims;
        }

        if (! originKnown || misplaced > 0 || pagesDrift)
            lengthInSamples = indexByDecoding();

        positioned = false;
        return lengthInSamples > 0;
    }

    void releaseStream() { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        ReadRequest r (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        bool ok = true;

        while (r.left > 0)
        {
            const auto start = r.start;
            const auto blockEnd = blockStart + blockCount;
            int n = 0;

            if (start >= lengthInSamples)
            {
                n = r.left;
                r.clear (n);
            }
            else if (positioned && start >= blockStart && start < blockEnd)
            {
                n = (int) std::min<juce::int64> ({ (juce::int64) r.left, blockEnd - start, lengthInSamples - start });
                r.copy (block, (int) (start - blockStart), n);
            }
            else if (positioned && start >= gapStart && start < blockStart)
            {
                // A packet that would not decode: silence in its place.
                n = (int) std::min<juce::int64> (r.left, blockStart - start);
                r.clear (n);
            }
            else
            {
                const bool ahead = positioned && start >= blockEnd
                                   && (seeking || start - blockEnd <= (juce::int64) sampleRate);
                const bool sought = ! ahead;

                bool decoded = (! sought || seekTo (start)) && decodeFrame();

                // Landed beyond the target: decode from the very start instead, once.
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
            r.advance (n);
        }

        if (! ok)
        {
            // Where decoding stops, the file ends.
            r.clear (r.left);
            positioned = false;
        }

        return ok;
    }

private:
    // Where a packet's sound starts in a straight decode from the first packet, in samples before
    // the front trim (`origin`), and what tells the packet apart again after a seek.
    struct IndexedPacket
    {
        int64_t pts = 0;
        juce::int64 pos = -1;
        juce::int64 start = 0;
        uint32_t key = 0;
        int duration = 0;
    };

    // A packet's duration by the container's word, which for some codecs is only an estimate.
    int statedDuration (const AVPacket& p, const AVStream& stream) const
    {
        if (stream.codecpar->frame_size > 0)
            return stream.codecpar->frame_size;

        if (p.duration > 0)
            return (int) std::clamp<int64_t> (av_rescale_q (p.duration, stream.time_base, AVRational { 1, (int) sampleRate }), 0, 1 << 20);

        return std::max (0, av_get_audio_frame_duration2 (stream.codecpar, p.size));
    }

    // One pass over the packets, without decoding: where each one's sound starts. The codec's own
    // frame sizes where the packet tells them (Vorbis block sizes, Opus tables of contents), else
    // timestamps that count single samples, else constant frames, else timestamps of a coarser
    // clock set on the codec's frame grid, else the container's durations. The decoded frames
    // check the result when the reader opens.
    bool indexPackets()
    {
        const auto& stream = *format->streams[streamIndex];
        const auto& parameters = *stream.codecpar;
        const bool opus = parameters.codec_id == AV_CODEC_ID_OPUS;
        std::unique_ptr<AVVorbisParseContext, VorbisParserFreer> vorbis;
        if (parameters.codec_id == AV_CODEC_ID_VORBIS && parameters.extradata != nullptr)
            vorbis.reset (av_vorbis_parse_init (parameters.extradata, parameters.extradata_size));

        const bool codecTimed = opus || vorbis != nullptr;
        bool stampsRise = true;

        // Room for a packet in every few bytes, taken from memory only where it is written: the
        // index is not copied as it grows.
        if (const auto bytes = input->getTotalLength(); bytes > 0)
            index.reserve ((size_t) std::min<juce::int64> (bytes / 8, (juce::int64) maxIndexedPackets + 1));

        while (av_read_frame (format.get(), packet.get()) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                const auto pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (pts == AV_NOPTS_VALUE || (! index.empty() && pts <= index.back().pts)
                    || (! index.empty() && index.front().pts < 0 && pts > INT64_MAX + index.front().pts))
                    stampsRise = false;
                if (packet->pos < 0 || (! index.empty() && packet->pos < index.back().pos))
                    identifiable = false;

                int duration = 0;
                if (opus)
                {
                    duration = ffmpegframes::opusPacketFrames (packet->data, packet->size);
                }
                else if (vorbis != nullptr)
                {
                    int flags = 0;
                    duration = std::max (0, av_vorbis_parse_frame_flags (vorbis.get(), packet->data, packet->size, &flags));
                    if ((flags & VORBIS_FLAG_HEADER) != 0)
                        duration = 0;
                }
                else
                {
                    duration = statedDuration (*packet, stream);
                }

                index.push_back ({ pts, packet->pos, 0, ffmpegframes::packetKey (*packet), duration });

                // Where a straight read is told the sound ends (an encoder's padding): after a
                // seek the demuxer may tell it otherwise.
                size_t sideBytes = 0;
                const auto* skip = av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideBytes);
                auto& trims = granuleTimed ? pageEndTrims : endTrims;
                if (skip != nullptr && sideBytes >= 8 && AV_RL32 (skip + 4) > 0 && trims.size() < maxEndTrims)
                    trims.push_back ({ index.size() - 1, (int) std::min<uint32_t> (1u << 20, AV_RL32 (skip + 4)) });
                // And where it starts: a demuxer tells the encoder's delay only on the first read.
                if (skip != nullptr && sideBytes >= 4 && AV_RL32 (skip) > 0 && frontTrims.size() < maxEndTrims)
                    frontTrims.push_back ({ index.size() - 1, (int) std::min<uint32_t> (1u << 20, AV_RL32 (skip)) });
            }

            av_packet_unref (packet.get());

            if (index.size() > maxIndexedPackets)
                return false;
        }

        if (index.empty())
            return false;

        const AVRational perSample { 1, (int) sampleRate };
        const bool fineStamps = stampsRise && (int64_t) stream.time_base.num * (int64_t) sampleRate <= (int64_t) stream.time_base.den;
        const int grid = ffmpegframes::wmaFrameLength (parameters);

        if (! codecTimed && fineStamps)
        {
            for (auto& p : index)
                p.start = av_rescale_q (p.pts - index.front().pts, stream.time_base, perSample);

            // An Ogg page lost to damage leaves a hole in the stamps, which a straight decode
            // closes up.
            if (std::strcmp (format->iformat->name, "ogg") == 0)
                for (size_t i = 1; i < index.size() && ! pagesDrift; ++i)
                    pagesDrift = index[i - 1].duration > 0 && index[i].start > index[i - 1].start + index[i - 1].duration;
        }
        else if (! codecTimed && parameters.frame_size <= 0 && stampsRise && grid > 0)
        {
            const double samplesPerTick = av_q2d (stream.time_base) * sampleRate;
            for (auto& p : index)
                p.start = (juce::int64) std::llround ((double) (p.pts - index.front().pts) * samplesPerTick / grid) * grid;
        }
        else
        {
            for (size_t i = 1; i < index.size(); ++i)
                index[i].start = index[i - 1].start + index[i - 1].duration;
        }

        for (size_t i = 0; i + 1 < index.size(); ++i)
            index[i].duration = (int) std::clamp<juce::int64> (index[i + 1].start - index[i].start, 0, 1 << 20);

        // The demuxer times packets from the pages' granule positions, a few of them off by its
        // estimate of their length: where the time that packets agree on in a row moves against
        // the index by a packet or more, a page was lost or damaged in between. Less is uneven
        // granule positions (an encoder's rounding), not a loss.
        if (granuleTimed)
        {
            int shortest = 1 << 20;
            for (const auto& p : index)
                if (p.duration > 0)
                    shortest = std::min (shortest, p.duration);

            std::optional<int64_t> settled, previous;
            int run = 0;
            for (const auto& p : index)
            {
                if (p.pts == AV_NOPTS_VALUE)
                    continue;
                const auto offset = av_rescale_q (p.pts, stream.time_base, perSample) - p.start;
                run = previous == offset ? run + 1 : 1;
                previous = offset;
                if (run < 3)
                    continue;
                if (settled.has_value() && std::abs (*settled - offset) >= shortest)
                {
                    pagesDrift = true;
                    break;
                }
                settled = offset;
            }
        }

        return true;
    }

    // The timeline from a whole decode, for a stream whose packets are not where the index put
    // them: each packet starts where the sound decoded before it ends. The end of the sound.
    juce::int64 indexByDecoding()
    {
        std::vector<juce::int64> starts (index.size(), -1);
        startsDecoded = &starts;
        juce::int64 end = 0;

        if (restartAtPacket (0))
            while (decodeFrame())
                end = blockStart + blockCount;

        startsDecoded = nullptr;
        blockCount = 0;

        juce::int64 previous = 0;
        for (size_t i = 0; i < index.size(); ++i)
        {
            previous = starts[i] >= 0 ? starts[i] : previous;
            index[i].start = previous;
        }
        for (size_t i = 0; i < index.size(); ++i)
            index[i].duration = (int) std::clamp<juce::int64> ((i + 1 < index.size() ? index[i + 1].start : end) - index[i].start, 0, 1 << 20);

        origin = 0;
        originKnown = true;
        misplaced = 0;
        claimLength();
        return claimedEnd (end);
    }

    bool restartAtPacket (size_t i)
    {
        const auto& p = index[i];
        bool sought = p.pts != AV_NOPTS_VALUE
                      && (av_seek_frame (format.get(), streamIndex, p.pts, AVSEEK_FLAG_BACKWARD) >= 0
                          || av_seek_frame (format.get(), streamIndex, p.pts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0);
        if (! sought && p.pos >= 0)
            sought = av_seek_frame (format.get(), streamIndex, p.pos, AVSEEK_FLAG_BYTE) >= 0;
        if (! sought)
            return false;

        // From the first packet, a decoder as new as the one a straight decode starts with:
        // a flushed one keeps state (window shapes, noise seeds) that changes the first frames.
        if (i == 0 && decoderFed)
        {
            auto fresh = openStreamDecoder (*format, streamIndex, 1, AV_CODEC_FLAG2_SKIP_MANUAL);
            if (fresh == nullptr)
                return false;
            codec = std::move (fresh);
            decoderFed = false;
        }
        else
        {
            avcodec_flush_buffers (codec.get());
        }

        drainSent = false;
        fromStart = i == 0;
        anchoredSinceRestart = 0;
        continuation = i == 0 ? std::optional<juce::int64> (0) : std::nullopt;
        sent.reset();
        expected = i;
        freshlySent = false;
        refused = false;
        frontSkip = 0;
        unidentified = 0;
        blockCount = 0;
        positioned = true;
        return true;
    }

    bool seekTo (juce::int64 target)
    {
        seeking = true;
        const auto prerollSamples = std::max<juce::int64> (format->streams[streamIndex]->codecpar->seek_preroll,
                                                           (juce::int64) (sampleRate * 0.4));
        const auto wanted = target + origin - prerollSamples;
        auto it = std::upper_bound (index.begin(), index.end(), wanted,
                                    [] (juce::int64 v, const IndexedPacket& p) { return v < p.start; });
        const auto j = (size_t) std::max<std::ptrdiff_t> (0, (it - index.begin()) - 1 - prerollPackets);

        return restartAtPacket (j) || (j != 0 && restartAtPacket (0));
    }

    // The index entry of a packet just read: the one after the last sent, or the one at its byte
    // position with its size and first bytes.
    std::optional<size_t> identify (const AVPacket& p) const
    {
        const auto key = ffmpegframes::packetKey (p);
        const auto next = sent.has_value() ? *sent + 1 : expected;
        if (next < index.size() && index[next].pos == p.pos && index[next].key == key)
            return next;

        if (! identifiable)
            return std::nullopt;

        auto it = std::lower_bound (index.begin(), index.end(), p.pos,
                                    [] (const IndexedPacket& e, juce::int64 v) { return e.pos < v; });
        for (; it != index.end() && it->pos == p.pos; ++it)
            if (it->key == key)
                return (size_t) (it - index.begin());

        return std::nullopt;
    }

    // Reads the next packet of the stream and hands it to the decoder, or tells the decoder the
    // stream has ended. False when, after a seek, no packet read can be placed.
    bool sendNextPacket()
    {
        for (;;)
        {
            if (av_read_frame (format.get(), packet.get()) < 0)
            {
                avcodec_send_packet (codec.get(), nullptr);
                drainSent = true;
                sent.reset(); // what drains belongs to no packet
                freshlySent = false;
                return true;
            }

            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet.get());
                continue;
            }

            const auto k = identify (*packet);
            if (! k.has_value() && ! continuation.has_value())
            {
                av_packet_unref (packet.get());
                if (++unidentified > maxUnidentifiedPackets)
                    return false;
                continue;
            }

            if (k.has_value() && startsDecoded != nullptr)
                (*startsDecoded)[*k] = *continuation;
            if (k.has_value())
                restoreFrontTrim (*packet, *k);

            sent = k;
            freshlySent = true;
            decoderFed = true;
            // A packet the decoder refuses is skipped; its place reads as silence.
            if (avcodec_send_packet (codec.get(), packet.get()) < 0)
                refused = true;

            av_packet_unref (packet.get());
            return true;
        }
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

            if (r != AVERROR (EAGAIN) || drainSent || ! sendNextPacket())
                return false;
        }
    }

    static int trimOf (const std::vector<std::pair<size_t, int>>& trims, size_t packetIndex)
    {
        const auto it = std::lower_bound (trims.begin(), trims.end(), packetIndex,
                                          [] (const std::pair<size_t, int>& e, size_t v) { return e.first < v; });
        return it != trims.end() && it->first == packetIndex ? it->second : 0;
    }

    int endTrimOf (size_t packetIndex) const { return trimOf (endTrims, packetIndex); }

    // A packet read again after a seek may lack what the first read said to drop in front of its
    // sound, or say 0 beside its end trim (an Opus stream of one packet): the decoder then keeps
    // the encoder's delay. It is told what the first read said.
    void restoreFrontTrim (AVPacket& p, size_t packetIndex) const
    {
        const int front = trimOf (frontTrims, packetIndex);
        if (front <= 0)
            return;

        size_t bytes = 0;
        auto* side = av_packet_get_side_data (&p, AV_PKT_DATA_SKIP_SAMPLES, &bytes);
        if (side == nullptr || bytes < 10)
        {
            side = av_packet_new_side_data (&p, AV_PKT_DATA_SKIP_SAMPLES, 10);
            if (side == nullptr)
                return;
            std::memset (side, 0, 10);
        }
        AV_WL32 (side, (uint32_t) front);
    }

    // Places what a straight decode keeps of a decoded frame: right after the sound before it,
    // or where the index puts its packet after a seek or a refused packet. The decoder reports
    // what to drop in front (encoder delay, an edit list); what to drop at the end is what the
    // straight read of the packets said.
    bool takeFrame()
    {
        const int decoded = frame->nb_samples;
        if (decoded < 1)
            return false;

        const bool first = freshlySent;
        freshlySent = false;

        if (const auto* side = av_frame_get_side_data (frame.get(), AV_FRAME_DATA_SKIP_SAMPLES); side != nullptr && side->size >= 4)
            if (const auto skip = AV_RL32 (side->data); skip > 0)
                frontSkip = (int) std::min<uint32_t> (skip, 1u << 20);

        const int dropped = std::min (frontSkip, decoded);
        frontSkip -= dropped;
        int kept = decoded - dropped;
        if (const int padding = sent.has_value() ? endTrimOf (*sent) : 0; padding > 0 && padding <= kept)
            kept -= padding;
        if (kept == 0)
            return false;

        std::optional<juce::int64> anchor;
        if (first && sent.has_value() && originKnown && startsDecoded == nullptr)
            anchor = index[*sent].start - origin + dropped;

        // The frames a decoder gives right after a seek may be fewer than a straight decode's
        // (a bit reservoir not yet filled): from the third packet on they must fall in place.
        if (anchor.has_value() && continuation.has_value() && *anchor != *continuation && ! refused
            && (fromStart || anchoredSinceRestart >= 2))
            ++misplaced;

        juce::int64 at = 0;
        if (anchor.has_value() && (refused || ! fromStart || ! continuation.has_value()))
        {
            // After a seek each packet goes where the index has it; a refused one leaves silence.
            at = *anchor;
            ++anchoredSinceRestart;
        }
        else if (continuation.has_value())
        {
            at = *continuation;

            if (! originKnown && first && sent.has_value() && startsDecoded == nullptr)
            {
                origin = index[*sent].start + dropped - at;
                originKnown = true;
            }
        }
        else
        {
            return false; // nowhere to place it; the next frame's packet may be known
        }

        if (! ffmpegframes::convertFrame (*frame, dropped, kept, block, (int) numChannels))
            return false;

        refused = false;
        const auto previousEnd = blockCount > 0 ? blockStart + blockCount : at;
        blockStart = at;
        blockCount = kept;
        gapStart = std::min (previousEnd, blockStart);
        continuation = blockStart + blockCount;
        return true;
    }

    // Where the container says the sound ends, in samples. MP4's edit list: the decoder does not
    // trim the encoder's padding after it. Vorbis in Ogg: the last granule position, counted from
    // the first audio page's, whose packets hold its sound but for the first packet's, which
    // decodes to nothing (FFmpeg's demuxer counts it, and ends a stream that starts at granule 0,
    // as most encoders write them, that packet early).
    void claimLength()
    {
        claimed.reset();
        const auto& stream = *format->streams[streamIndex];

        if (std::strstr (format->iformat->name, "mov") != nullptr)
        {
            if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
                claimed = av_rescale_q (stream.duration, stream.time_base, AVRational { 1, (int) sampleRate });
        }
        else if (granuleTimed && originKnown && index.size() >= 2 && oggLink->lastGranule < maxGranule
                 && oggAudioStart->granule < maxGranule)
        {
            const auto ended = (size_t) oggAudioStart->packetsEnded;
            if (ended < 1 || ended > index.size())
                return;

            const auto firstPageEnd = ended < index.size() ? index[ended].start : index.back().start + index.back().duration;
            // A stream of one audio page: its granule position counts from the stream's start.
            claimed = oggAudioStart->lastPage ? oggLink->lastGranule - (origin - index[1].start)
                                              : oggLink->lastGranule - oggAudioStart->granule + firstPageEnd - origin;
        }
    }

    // Believed only where it is shorter than what decodes, so that a file plays what it holds.
    juce::int64 claimedEnd (juce::int64 end) const
    {
        return claimed.has_value() && *claimed > 0 ? std::min (end, *claimed) : end;
    }

    // The end of the last frame that decodes, from the last packets, further back while none
    // of them decodes: a file cut short ends where its data does.
    juce::int64 findEnd()
    {
        juce::int64 end = blockStart + blockCount;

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

        return claimedEnd (end);
    }

    // Declared first, destroyed last: the format reads through it.
    std::unique_ptr<AVIOContext, IoFreer> io;
    FormatPointer format;
    CodecPointer codec;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    int streamIndex = -1;

    std::vector<IndexedPacket> index;
    std::vector<std::pair<size_t, int>> endTrims, frontTrims; // by packet, in order
    std::vector<std::pair<size_t, int>> pageEndTrims; // the demuxer's, of a stream whose granule positions say its end
    std::optional<OggLink> oggLink;
    std::optional<OggAudioStart> oggAudioStart;
    bool granuleTimed = false; // a Vorbis stream whose end its granule positions say
    bool pagesDrift = false;   // its granule positions and its packets disagree: a damaged stream
    std::optional<juce::int64> claimed;
    bool identifiable = true; // every packet has a byte position, in file order
    juce::int64 origin = 0;
    bool originKnown = false;
    int misplaced = 0; // frames that decoded elsewhere than the index put them
    std::vector<juce::int64>* startsDecoded = nullptr;

    juce::AudioBuffer<float> block;
    juce::int64 blockStart = 0, gapStart = 0;
    int blockCount = 0;
    std::optional<juce::int64> continuation;
    std::optional<size_t> sent;
    size_t expected = 0;
    int unidentified = 0;
    int frontSkip = 0; // samples still to drop from the front of the sound
    int anchoredSinceRestart = 0;
    bool fromStart = false; // decoding from the first packet on, as a straight decode does
    bool decoderFed = false;
    bool freshlySent = false, refused = false, drainSent = false, positioned = false, seeking = false;
};

// A chained Ogg file: its links one after another, each read as the file of its own that it
// is, at the first link's sample rate (a later link of another rate is resampled, as the ffmpeg
// program does). A link with fewer channels than the widest repeats its last one; links that
// will not open are left out.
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

            Link link { range, lengthInSamples, reader->lengthInSamples, (int) reader->numChannels, (int) reader->sampleRate };
            if (link.rate != (int) sampleRate)
                link.frames = LinkResampler::framesAfter (reader->lengthInSamples, link.rate, (int) sampleRate);

            links.push_back (link);
            lengthInSamples += link.frames;
            numChannels = std::max (numChannels, reader->numChannels);
        }
    }

    bool isOpen() const { return ! links.empty() && lengthInSamples > 0; }

    void releaseStream() { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        ReadRequest r (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        bool ok = true;

        while (r.left > 0)
        {
            const auto start = r.start;
            const auto it = std::upper_bound (links.begin(), links.end(), start,
                                              [] (juce::int64 v, const Link& l) { return v < l.firstFrame; });
            const auto linkIndex = (size_t) std::max<std::ptrdiff_t> (0, (it - links.begin()) - 1);
            const auto& link = links[linkIndex];
            const auto within = start - link.firstFrame;

            if (start < 0 || within >= link.frames)
            {
                r.clear (r.left);
                break;
            }

            const int n = (int) std::min<juce::int64> (r.left, link.frames - within);
            if (! use (linkIndex))
            {
                r.clear (n);
                ok = false;
            }
            else
            {
                scratch.setSize (link.channels, n, false, false, true);
                if (link.rate != (int) sampleRate)
                    ok = resampler.read (*current, link.rate, (int) sampleRate, within, scratch) && ok;
                else
                    ok = current->readSamples (reinterpret_cast<int* const*> (scratch.getArrayOfWritePointers()), link.channels, 0, within, n) && ok;
                r.copy (scratch, 0, n);
            }

            r.advance (n);
        }

        return ok;
    }

private:
    struct Link
    {
        OggLink bytes;
        juce::int64 firstFrame = 0, frames = 0; // at the reader's rate
        int channels = 0;
        int rate = 0; // the link's own
    };

    std::unique_ptr<FfmpegReader> openLink (const OggLink& range)
    {
        // One link reads at a time: each reads the shared stream through a window of its own.
        current.reset();
        currentLink = links.size() + 1;
        auto within = range;
        within.start = 0;
        within.end = range.end - range.start;
        auto reader = std::make_unique<FfmpegReader> (new juce::SubregionStream (input, range.start, within.end, false), within);
        return reader->open() ? std::move (reader) : nullptr;
    }

    bool use (size_t linkIndex)
    {
        if (currentLink != linkIndex)
        {
            current = openLink (links[linkIndex].bytes);
            currentLink = linkIndex;
            resampler.reset();
            const auto& link = links[linkIndex];
            if (current != nullptr
                && (current->sampleRate != link.rate || current->numChannels != (unsigned int) link.channels
                    || (link.rate != (int) sampleRate ? LinkResampler::framesAfter (current->lengthInSamples, link.rate, (int) sampleRate)
                                                      : current->lengthInSamples) != link.frames))
                current.reset();
        }
        return current != nullptr;
    }

    std::vector<Link> links;
    std::unique_ptr<FfmpegReader> current;
    size_t currentLink = (size_t) -1;
    LinkResampler resampler;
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

    auto reader = std::make_unique<FfmpegReader> (sourceStream, links.empty() ? std::nullopt : std::optional<OggLink> (links.front()));
    if (reader->open())
        return reader.release();

    // The reader's base owns the stream from here on; hand it back when it must survive.
    reader->releaseStream();
    return refuse();
}

} // namespace quenwick
