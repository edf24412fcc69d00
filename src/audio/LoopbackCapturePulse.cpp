/*
 * Records what the default output plays by reading its monitor through a PulseAudio record stream.
 * open connects, picks the monitor and sets up the stream corked, so start only has to uncork it.
 * read holds one server fragment at a time, hands it out in whole frames over as many calls as
 * that takes, and gives it back before peeking at the next. Both close and a failed open let go of
 * the stream, the held fragment and the connection together.
 */
#include "audio/LoopbackCapture.h"

#include <algorithm>
#include <cstring>

#include <pulse/pulseaudio.h>

#include "audio/PulseConnection.h"
#include "audio/RecorderMessages.h"

namespace quenwick
{
namespace
{

using recorderMessages::cannotCapture;
using recorderMessages::cannotOpen;
using recorderMessages::noFormat;
using recorderMessages::noOutput;
using recorderMessages::noServer;

class PulseLoopbackCapture final : public LoopbackCapture
{
public:
    ~PulseLoopbackCapture() override { close(); }

    bool open (juce::String& error) override
    {
        close();

        if (! connection.connect ("Quenwick"))
            return fail (error, noServer);

        const auto sink = connection.defaultSink();
        if (! sink.found || sink.monitor.empty())
            return fail (error, noOutput);

        if (sink.spec.rate == 0 || sink.spec.channels == 0)
            return fail (error, noFormat);

        // The server mixes any layout down to what is asked for, so nothing on other channels is lost.
        format.sampleRate = sink.spec.rate;
        // A 5.1 output is asked for as 2 channels, a mono one as 1.
        format.channels = sink.spec.channels < 2 ? 1 : 2;
        format.isFloat = true;
        format.bitsPerSample = 32;

        // read copies bytes unconverted, so this spec must stay in step with the format reported
        // above.
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = sink.spec.rate;
        spec.channels = (uint8_t) format.channels;
        pa_channel_map map;
        pa_channel_map_init_auto (&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

        stream.reset (pa_stream_new (connection.context, "Recording", &spec, &map));
        if (! stream)
            return fail (error, cannotOpen);

        pa_buffer_attr attr {};
        attr.maxlength = (uint32_t) -1;
        // 10 ms a fragment: at 48000 Hz stereo that is 480 frames of 8 bytes, 3840 bytes.
        attr.fragsize = (uint32_t) pa_usec_to_bytes (10000, &spec);

        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (! stream.connectAndWait (connection, [&] (pa_stream* s) { return pa_stream_connect_record (s, sink.monitor.c_str(), &attr, flags); }))
            return fail (error, cannotCapture);

        return true;
    }

    LoopbackFormat getFormat() const override { return format; }

    bool start() override
    {
        if (! stream)
            return false;

        int success = 0;
        // The request can complete and still be refused; the callback's ok tells which, so both
        // are tested.
        return connection.await (pa_stream_cork (stream.get(), 0, [] (pa_stream*, int ok, void* user) { *static_cast<int*> (user) = ok; }, &success))
            && success != 0;
    }

    int read (void* dest, int maxFrames, int timeoutMs) override
    {
        if (! stream)
            return -1;

        const size_t frameBytes = (size_t) format.channels * sizeof (float);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        bool dispatchedLate = false;

        for (;;)
        {
            // A fragment left over from the last call is finished before the stream is peeked
            // again.
            if (fragmentBytes == 0)
            {
                const size_t readable = pa_stream_readable_size (stream.get());
                if (readable == (size_t) -1)
                    return -1;

                if (readable > 0)
                {
                    const void* data = nullptr;
                    size_t bytes = 0;
                    // Null data with a size is a hole; a size of 0 means nothing to take, and the
                    // loop goes on to wait.
                    if (pa_stream_peek (stream.get(), &data, &bytes) < 0)
                        return -1;
                    fragment = static_cast<const char*> (data);
                    fragmentBytes = bytes;
                    fragmentOffset = 0;
                }
            }

            if (fragmentBytes > 0)
            {
                // With 3840 bytes held, 8 a frame and maxFrames 300, this call copies 300 frames
                // and the next one the remaining 180. A negative maxFrames counts as 0.
                const auto frames = std::min ((fragmentBytes - fragmentOffset) / frameBytes, (size_t) std::max (maxFrames, 0));
                const auto bytes = frames * frameBytes;
                if (fragment != nullptr)
                    std::memcpy (dest, fragment + fragmentOffset, bytes);
                else
                    std::memset (dest, 0, bytes); // a hole in the stream is silence

                fragmentOffset += bytes;
                // Less than a frame cannot be handed out, so the fragment goes back to the server.
                // Holes have to be dropped as well.
                if (fragmentBytes - fragmentOffset < frameBytes)
                {
                    pa_stream_drop (stream.get());
                    fragment = nullptr;
                    fragmentBytes = fragmentOffset = 0;
                }
                // No frames although some were wanted means the fragment was shorter than one
                // frame: try the next.
                if (frames > 0 || maxFrames <= 0)
                    return (int) frames;
                continue;
            }

            if (! PA_STREAM_IS_GOOD (pa_stream_get_state (stream.get())) || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (connection.context)))
                return -1;

            // Past the deadline, what already came from the server is still taken: a capture
            // thread woken late on a busy machine must not report a silence that was not there.
            const double remaining = deadline - juce::Time::getMillisecondCounterHiRes();
            // With timeoutMs 0 the first pass is already late: it iterates once without waiting,
            // looks at the stream again, and only then returns 0.
            if (remaining <= 0.0 && dispatchedLate)
                return 0;

            dispatchedLate = remaining <= 0.0;
            if (! connection.iterateOnce (dispatchedLate ? 0 : (int) (remaining * 1000.0)))
                return -1;
        }
    }

    void close() override
    {
        // The stream was made from the connection's context, so it goes first.
        stream.reset();
        fragment = nullptr;
        fragmentBytes = fragmentOffset = 0;

        connection.close();
    }

private:
    // Leaves the object as close does, so open can be tried again after a failure.
    bool fail (juce::String& error, const juce::String& message)
    {
        close();
        error = message;
        return false;
    }

    // Declared before the stream, so that it is destroyed after it.
    PulseConnection connection;
    PulseStream stream;
    LoopbackFormat format;

    const char* fragment = nullptr; // the peeked fragment being handed out; null for a hole
    // fragmentBytes, not the pointer, tells whether a fragment is held, since a hole has a null
    // pointer.
    size_t fragmentBytes = 0, fragmentOffset = 0;
};

} // namespace

std::unique_ptr<LoopbackCapture> createPulseLoopbackCapture()
{
    return std::make_unique<PulseLoopbackCapture>();
}

} // namespace quenwick
