#pragma once

#include <algorithm>
#include <functional>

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

    bool connect (const char* clientName)
    {
        loop = pa_mainloop_new();
        if (loop != nullptr)
            context = pa_context_new (pa_mainloop_get_api (loop), clientName);

        return context != nullptr
            && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
            && iterateUntil ([this] { return ! PA_CONTEXT_IS_GOOD (pa_context_get_state (context))
                                             || pa_context_get_state (context) == PA_CONTEXT_READY; })
            && pa_context_get_state (context) == PA_CONTEXT_READY;
    }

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

    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
};

} // namespace quenwick
