#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include <pulse/pulseaudio.h>

#include <juce_core/juce_core.h>

namespace quenwick
{

// A connection to the server with a main loop of its own, run by whichever thread holds it.
class PulseConnection
{
public:
    // How long a wait on the server may take before it counts as no answer.
    static constexpr int timeoutMs = 3000;

    ~PulseConnection() { close(); }

    // Starts connecting without waiting: false at once where no server listens (the local
    // socket refuses), true while the server has yet to answer.
    bool startConnecting (const char* clientName)
    {
        loop = pa_mainloop_new();
        if (loop != nullptr)
            context = pa_context_new (pa_mainloop_get_api (loop), clientName);

        return context != nullptr
            && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
            && PA_CONTEXT_IS_GOOD (pa_context_get_state (context));
    }

    // Waits until the server has taken the connection; `cancelled` ends the wait early.
    bool finishConnecting (const std::function<bool()>& cancelled = {})
    {
        return iterateUntil ([this, &cancelled] { return (cancelled && cancelled())
                                                      || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (context))
                                                      || pa_context_get_state (context) == PA_CONTEXT_READY; })
            && pa_context_get_state (context) == PA_CONTEXT_READY;
    }

    bool connect (const char* clientName) { return startConnecting (clientName) && finishConnecting(); }

    void close()
    {
        if (context != nullptr)
        {
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
        if (loop != nullptr)
        {
            pa_mainloop_free (loop);
            loop = nullptr;
        }
    }

    // One bounded turn of the loop, so that no wait on the server can hang.
    bool iterateOnce (int timeoutUs)
    {
        return pa_mainloop_prepare (loop, std::max (timeoutUs, 0)) >= 0
            && pa_mainloop_poll (loop) >= 0
            && pa_mainloop_dispatch (loop) >= 0;
    }

    bool iterateUntil (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! done())
        {
            const double remaining = deadline - juce::Time::getMillisecondCounterHiRes();
            if (remaining <= 0.0 || ! iterateOnce ((int) (remaining * 1000.0)))
                return false;
        }
        return true;
    }

    // Runs an operation to its end; false when it could not start or did not finish in time.
    bool await (pa_operation* op)
    {
        if (op == nullptr)
            return false;
        const bool finished = iterateUntil ([op] { return pa_operation_get_state (op) != PA_OPERATION_RUNNING; });
        if (! finished)
            pa_operation_cancel (op);
        pa_operation_unref (op);
        return finished;
    }

    // The server's default output as the server tells it.
    struct Sink
    {
        bool found = false;       // the server named a default output and told its format
        std::string name, monitor;
        pa_sample_spec spec {};
        uint32_t serverRate = 0;  // the server's own default rate, told even without an output
    };

    Sink defaultSink()
    {
        Sink sink;
        await (pa_context_get_server_info (context, [] (pa_context*, const pa_server_info* info, void* user)
        {
            auto& s = *static_cast<Sink*> (user);
            if (info == nullptr)
                return;
            s.serverRate = info->sample_spec.rate;
            if (info->default_sink_name != nullptr)
                s.name = info->default_sink_name;
        }, &sink));

        if (! sink.name.empty())
            await (pa_context_get_sink_info_by_name (context, sink.name.c_str(), [] (pa_context*, const pa_sink_info* info, int eol, void* user)
            {
                auto& s = *static_cast<Sink*> (user);
                if (eol != 0 || info == nullptr || s.found)
                    return;
                s.found = true;
                s.spec = info->sample_spec;
                if (info->monitor_source_name != nullptr)
                    s.monitor = info->monitor_source_name;
            }, &sink));

        return sink;
    }

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};

// A playback buffer of `blocks` blocks of `blockBytes`, refilled a block at a time, as ALSA's
// pulse plugin asks for it: asked to hold the whole latency instead, the server kept half the
// margin, and a minute under load broke up. After an under-run the server starts again once
// the buffer is full.
inline pa_buffer_attr playbackBufferAttr (size_t blockBytes, int blocks)
{
    pa_buffer_attr attr {};
    attr.maxlength = (uint32_t) -1;
    attr.tlength = (uint32_t) ((size_t) blocks * blockBytes);
    attr.prebuf = (uint32_t) -1;
    attr.minreq = (uint32_t) blockBytes;
    attr.fragsize = (uint32_t) -1;
    return attr;
}

// Owns a stream: disconnected and released together, however its opening ended.
class PulseStream
{
public:
    PulseStream() = default;
    ~PulseStream() { reset(); }
    PulseStream (const PulseStream&) = delete;
    PulseStream& operator= (const PulseStream&) = delete;

    void reset (pa_stream* newStream = nullptr)
    {
        if (stream != nullptr)
        {
            if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
                pa_stream_disconnect (stream);
            pa_stream_unref (stream);
        }
        stream = newStream;
    }

    pa_stream* get() const { return stream; }
    explicit operator bool() const { return stream != nullptr; }

    // Connected (by `connectStream`, which returns < 0 when it could not start) and ready.
    bool connectAndWait (PulseConnection& connection, const std::function<int (pa_stream*)>& connectStream,
                         const std::function<bool()>& cancelled = {})
    {
        return stream != nullptr
            && connectStream (stream) >= 0
            && connection.iterateUntil ([this, &cancelled] { return (cancelled && cancelled())
                                                                 || ! PA_STREAM_IS_GOOD (pa_stream_get_state (stream))
                                                                 || pa_stream_get_state (stream) == PA_STREAM_READY; })
            && pa_stream_get_state (stream) == PA_STREAM_READY;
    }

private:
    pa_stream* stream = nullptr;
};

} // namespace quenwick
