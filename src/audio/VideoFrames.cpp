/*
 * Decodes a video on a background thread and keeps the frame that belongs to the requested time
 * ready as an image. The message thread stores a time and wakes the thread, which decodes forward,
 * or seeks when the time lies behind or far ahead. It always tries to stay one frame in advance:
 * the held frame is the first one after the request, which proves that the one before it is the
 * right one to show. A chosen frame is converted to BGRA and swapped in under a lock together with
 * a new serial number.
 */
#include "audio/VideoFrames.h"

#include <atomic>
#include <memory>

#include "audio/FfmpegInput.h"

extern "C"
{
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace quenwick
{
namespace
{

struct ScalerFreer { void operator() (SwsContext* p) const { sws_freeContext (p); } };

constexpr juce::int64 ticksPerSecond = 10000000; // times are kept in 100-ns units
constexpr AVRational tickBase { 1, (int) ticksPerSecond };
// Caps the packets sent to the decoder in search of one frame, so that a stream yielding none
// cannot keep the loop going to the end of the file.
constexpr int maxPacketsPerFrame = 256;

// The message thread touches only the atomics and, under frameLock, the latest image and serial.
// The FFmpeg objects and timing fields belong to run() and what it calls, so they need no lock.
class FfmpegVideoFrames final : public VideoFrames,
                                private juce::Thread
{
public:
    explicit FfmpegVideoFrames (const juce::String& videoPath)
        : juce::Thread ("Quenwick video"), path (videoPath)
    {
        startThread();
    }

    ~FfmpegVideoFrames() override
    {
        // The exit flag is polled in the decoding loops, and notify cuts short the wait between
        // passes.
        signalThreadShouldExit();
        notify();
        stopThread (4000);
    }

    int getState() const override { return state.load(); }
    double getAspectRatio() const override { return aspect.load(); }

    void setPosition (double seconds) override
    {
        // The comparison turns a NaN into 0 as well as negative times.
        requestedSeconds.store (seconds > 0.0 ? seconds : 0.0);
        notify();
    }

    juce::Image getLatestFrame (int& serial) const override
    {
        // Serial and image are read under one lock so that they match. Copying a juce::Image only
        // shares its pixels, and publish draws each frame into a new image, so one already handed
        // out never changes.
        const juce::ScopedLock sl (frameLock);
        serial = frameSerial;
        return latestFrame;
    }

private:
    void run() override
    {
        if (! open())
        {
            state = failed;
            return;
        }

        // Set after open() has stored the aspect ratio, so whoever sees ready also gets the real
        // ratio.
        state = ready;
        decodeLoop();
    }

    bool open()
    {
        format = openLocalMediaFile (path);
        if (format == nullptr)
            return false;

        for (unsigned int i = 0; i < format->nb_streams; ++i)
        {
            const auto* s = format->streams[i];
            // Cover art of a sound file is a still picture, not a video.
            if (streamIndex < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
                streamIndex = (int) i;
        }
        if (streamIndex < 0)
            return false;

        auto* stream = format->streams[streamIndex];
        timeBase = stream->time_base;
        codec = openStreamDecoder (*format, streamIndex, juce::jlimit (1, 4, juce::SystemStats::getNumCpus()));
        if (codec == nullptr)
            return false;

        packet.reset (av_packet_alloc());
        held.reset (av_frame_alloc());
        candidate.reset (av_frame_alloc());
        if (packet == nullptr || held == nullptr || candidate == nullptr)
            return false;

        const int width = stream->codecpar->width, height = stream->codecpar->height;
        if (width <= 0 || height <= 0)
            return false;

        updateAspect (width, height, av_guess_sample_aspect_ratio (format.get(), stream, nullptr));
        return true;
    }

    void updateAspect (int width, int height, AVRational pixelAspect)
    {
        // FFmpeg reports an unknown pixel shape as 0/1, which is taken as square. With a known
        // one, 720 x 576 at 16:15 gives 4:3.
        if (pixelAspect.num <= 0 || pixelAspect.den <= 0)
            pixelAspect = { 1, 1 };

        aspect = ((double) width * pixelAspect.num) / ((double) height * pixelAspect.den);
    }

    void decodeLoop()
    {
        while (! threadShouldExit())
        {
            const double t = requestedSeconds.load();
            const auto target = (juce::int64) (t * (double) ticksPerSecond);

            // lastShownTime is -1 until something has been shown since the start or the last seek,
            // so a fresh seek is not repeated.
            const bool wentBack = lastShownTime >= 0 && target < lastShownTime;
            // Up to 3 s ahead is decoded through, beyond that a seek is made: with a frame held at
            // 10 s, 12.5 s decodes on and 13.5 s seeks. At the end of the stream nothing is held,
            // so a later time leaves the last picture standing.
            const bool farAhead = hasHeld && t > (double) heldTime / (double) ticksPerSecond + 3.0;
            if (wentBack || farAhead)
                seekTo (target);

            if (! hasHeld && ! endOfStream)
                readNext();

            bool haveCandidate = false;
            juce::int64 candidateTime = 0;

            // Moves on until the held frame lies after the target. With frames at 0, 0.04 and 0.08
            // s and a target of 0.05 s, the candidate ends as 0.04 and 0.08 stays held.
            while (hasHeld && heldTime <= target && ! threadShouldExit())
            {
                takeHeldAsCandidate();
                haveCandidate = true;
                // Must be read before readNext overwrites heldTime.
                candidateTime = heldTime;
                readNext();
            }

            // After a seek the first frame may lie after the request; show it rather than nothing.
            if (! haveCandidate && lastShownTime < 0 && hasHeld)
            {
                takeHeldAsCandidate();
                haveCandidate = true;
                // Recorded no later than the request; with the frame's own later time the next
                // pass would take the unchanged request for a step back and seek again.
                candidateTime = std::min (target, heldTime);
                readNext();
            }

            if (haveCandidate)
            {
                publish (*candidate, candidateTime);
                av_frame_unref (candidate.get());
            }

            // Waits only if no new time arrived during decoding; setPosition ends the wait early.
            if (requestedSeconds.load() == t)
                wait (40);
        }
    }

    void takeHeldAsCandidate()
    {
        av_frame_unref (candidate.get());
        av_frame_move_ref (candidate.get(), held.get());
        hasHeld = false;
    }

    void seekTo (juce::int64 target)
    {
        // Lands on a key frame at or before the target, from which decodeLoop decodes forward. The
        // flush drops frames from the old position and also ends draining, so a seek works after
        // the end of the stream.
        av_seek_frame (format.get(), streamIndex, av_rescale_q (target, tickBase, timeBase), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers (codec.get());
        av_frame_unref (held.get());
        hasHeld = false;
        endOfStream = false;
        demuxerEnded = false;
        lastShownTime = -1;
    }

    // Decodes the next frame into held, or sets endOfStream.
    void readNext()
    {
        av_frame_unref (held.get());
        hasHeld = false;

        for (int packets = 0; packets < maxPacketsPerFrame; )
        {
            if (threadShouldExit())
                break;

            const int received = avcodec_receive_frame (codec.get(), held.get());
            if (received == 0)
            {
                auto stamp = held->best_effort_timestamp;
                if (stamp == AV_NOPTS_VALUE)
                    stamp = held->pts;
                // A frame without any timestamp takes the time of the frame decoded before it, or
                // 0 for the first. Otherwise stamp 50 at 1/25 s becomes 20000000 ticks, or 2 s.
                heldTime = stamp == AV_NOPTS_VALUE ? std::max<juce::int64> (lastDecodedTime, 0)
                                                   : av_rescale_q (stamp, timeBase, tickBase);
                lastDecodedTime = heldTime;
                hasHeld = true;
                return;
            }
            if (received != AVERROR (EAGAIN))
                break; // drained, or the decoder failed

            if (demuxerEnded)
                break;

            const int r = av_read_frame (format.get(), packet.get());
            if (r < 0)
            {
                // End of file, or a read error that ends the stream for now: take out what the
                // decoder still holds.
                demuxerEnded = true;
                // Starts draining; the loop then goes back to receiving until the decoder reports
                // its end.
                avcodec_send_packet (codec.get(), nullptr);
                continue;
            }

            if (packet->stream_index == streamIndex)
            {
                avcodec_send_packet (codec.get(), packet.get()); // a damaged packet is skipped
                ++packets;
            }
            av_packet_unref (packet.get());
        }

        // Keeps decodeLoop from reading again until a seek clears it.
        endOfStream = true;
    }

    void publish (const AVFrame& frame, juce::int64 time)
    {
        const int width = frame.width, height = frame.height;
        if (width <= 0 || height <= 0)
            return;

        if (width != lastWidth || height != lastHeight)
        {
            lastWidth = width;
            lastHeight = height;
            updateAspect (width, height, av_guess_sample_aspect_ratio (format.get(), format->streams[streamIndex],
                                                                       const_cast<AVFrame*> (&frame)));
        }

        // sws_getCachedContext returns the old context if it still fits, or frees it and makes
        // another, so ownership is released to it first. The size stays the same; only the pixel
        // format is converted.
        scaler.reset (sws_getCachedContext (scaler.release(), width, height, (AVPixelFormat) frame.format,
                                            width, height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
        if (scaler == nullptr)
            return;

        // JUCE's ARGB pixels lie in memory as B, G, R, A on this little-endian platform.
        juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        {
            juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
            uint8_t* destRows[4] = { bitmap.data, nullptr, nullptr, nullptr };
            int destStrides[4] = { bitmap.lineStride, 0, 0, 0 };
            if (sws_scale (scaler.get(), frame.data, frame.linesize, 0, height, destRows, destStrides) != height)
                return;

            // Makes each pixel opaque, whatever alpha the conversion left.
            for (int y = 0; y < height; ++y)
            {
                auto* row = bitmap.getLinePointer (y);
                for (int x = 0; x < width; ++x)
                    row[4 * x + 3] = 255;
            }
        }

        lastShownTime = time;

        // Taken only for the swap, so the message thread never waits for a conversion.
        const juce::ScopedLock sl (frameLock);
        latestFrame = image;
        ++frameSerial;
    }

    const juce::String path;
    std::atomic<int> state { opening };
    std::atomic<double> aspect { 16.0 / 9.0 };
    std::atomic<double> requestedSeconds { 0.0 };

    // The decoder thread's own.
    FormatPointer format;
    CodecPointer codec;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> held, candidate;
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    int streamIndex = -1;
    AVRational timeBase { 1, 1 };
    bool hasHeld = false;
    juce::int64 heldTime = -1;
    // Reset to -1 by a seek, which also lets decodeLoop show a first frame that lies after the
    // request.
    juce::int64 lastShownTime = -1;
    juce::int64 lastDecodedTime = -1;
    bool endOfStream = false;
    bool demuxerEnded = false;
    int lastWidth = 0, lastHeight = 0;

    juce::CriticalSection frameLock;
    juce::Image latestFrame;
    int frameSerial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegVideoFrames)
};

} // namespace

std::unique_ptr<VideoFrames> createVideoFrames (const juce::String& path)
{
    // The absolute-path test comes before juce::File is constructed, since that constructor
    // asserts on relative paths.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return nullptr;

    return std::make_unique<FfmpegVideoFrames> (path);
}

} // namespace quenwick
