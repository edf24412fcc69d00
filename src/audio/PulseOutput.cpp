#include "audio/PulseOutput.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "audio/AudioOutput.h"
#include "audio/PulseConnection.h"
#include "base/ThreadPriority.h"

namespace quenwick
{
namespace
{

// The stream's buffer, in device blocks: what plays on while the thread does not run.
constexpr int blocksBuffered = 4;

// Whether a server answers, and the rate its default output plays at (0 when it tells none).
bool probeServer (double& rate)
{
    PulseConnection connection;
    if (! connection.connect ("Quenwick"))
        return false;

    struct Facts
    {
        std::string sink;
        uint32_t serverRate = 0, sinkRate = 0;
    } facts;

    connection.await (pa_context_get_server_info (connection.context, [] (pa_context*, const pa_server_info* info, void* user)
    {
        auto& f = *static_cast<Facts*> (user);
        if (info == nullptr)
            return;
        f.serverRate = info->sample_spec.rate;
        if (info->default_sink_name != nullptr)
            f.sink = info->default_sink_name;
    }, &facts));

    if (! facts.sink.empty())
        connection.await (pa_context_get_sink_info_by_name (connection.context, facts.sink.c_str(),
                                                            [] (pa_context*, const pa_sink_info* info, int eol, void* user)
        {
            if (eol == 0 && info != nullptr)
                static_cast<Facts*> (user)->sinkRate = info->sample_spec.rate;
        }, &facts));

    rate = facts.sinkRate > 0 ? facts.sinkRate : facts.serverRate;
    return true;
}

class PulseOutputDevice final : public juce::AudioIODevice,
                                private juce::Thread
{
public:
    explicit PulseOutputDevice (double nativeRate)
        : juce::AudioIODevice (PulseOutputType::deviceName, PulseOutputType::typeName),
          juce::Thread ("quenwick.output"),
          outputRate (nativeRate > 0.0 ? nativeRate : 44100.0),
          rate (outputRate)
    {
    }

    ~PulseOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }

    juce::Array<double> getAvailableSampleRates() override
    {
        // The server converts any of them to what its output plays.
        juce::Array<double> rates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0 };
        rates.addIfNotAlreadyThere (outputRate);
        std::sort (rates.begin(), rates.end());
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override { return AudioOutput::bufferFrames; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate, int bufferSize) override
    {
        close();
        lastError.clear();

        activeOutputs.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (outputChannels[ch])
                activeOutputs.setBit (ch);
        channels = activeOutputs.getHighestBit() + 1;
        if (channels <= 0)
            return lastError = "no channels";

        rate = sampleRate > 0.0 ? sampleRate : outputRate;
        blockFrames = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        block.setSize (channels, blockFrames);
        block.clear();
        interleaved.assign ((size_t) (channels * blockFrames), 0.0f);
        blockBytes = interleaved.size() * sizeof (float);

        connection = std::make_unique<PulseConnection>();
        if (! connection->connect ("Quenwick"))
            return fail ("the sound server did not answer");

        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = (uint32_t) rate;
        spec.channels = (uint8_t) channels;
        pa_channel_map map;
        pa_channel_map_init_auto (&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

        stream = pa_stream_new (connection->context, "Playback", &spec, &map);
        if (stream == nullptr)
            return fail ("the sound server refused the stream");
        pa_stream_set_underflow_callback (stream, [] (pa_stream*, void* user)
        {
            static_cast<PulseOutputDevice*> (user)->underflows.fetch_add (1, std::memory_order_relaxed);
        }, this);

        // The stream's buffer holds four blocks besides what the server's output holds, as
        // ALSA's pulse plugin asks for it: asked to hold the whole latency instead, it kept half
        // the margin, and a minute under load broke up. After an under-run the server starts
        // again once the buffer is full, which the thread does at once.
        pa_buffer_attr attr {};
        attr.maxlength = (uint32_t) -1;
        attr.tlength = (uint32_t) (blocksBuffered * blockBytes);
        attr.prebuf = (uint32_t) -1;
        attr.minreq = (uint32_t) blockBytes;
        attr.fragsize = (uint32_t) -1;

        if (pa_stream_connect_playback (stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0
            || ! connection->iterateUntil ([this] { return ! PA_STREAM_IS_GOOD (pa_stream_get_state (stream))
                                                          || pa_stream_get_state (stream) == PA_STREAM_READY; })
            || pa_stream_get_state (stream) != PA_STREAM_READY)
            return fail ("the sound server did not take the stream");

        latencyFrames = blocksBuffered * blockFrames;
        if (const auto* granted = pa_stream_get_buffer_attr (stream); granted != nullptr && granted->tlength != (uint32_t) -1)
            latencyFrames = (int) (granted->tlength / (channels * sizeof (float)));

        startThread();
        return {};
    }

    void close() override
    {
        stop();
        if (isThreadRunning())
        {
            signalThreadShouldExit();
            pa_mainloop_wakeup (connection->loop);
            stopThread (4000);
        }
        if (stream != nullptr)
        {
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        connection.reset();
    }

    bool isOpen() override { return stream != nullptr; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || ! isOpen())
            return;
        newCallback->audioDeviceAboutToStart (this);
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock sl (callbackLock);
            std::swap (old, callback);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        const juce::ScopedLock sl (callbackLock);
        return callback != nullptr;
    }

    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return latencyFrames; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return underflows.load (std::memory_order_relaxed); }

private:
    juce::String fail (const juce::String& message)
    {
        if (stream != nullptr)
        {
            pa_stream_unref (stream);
            stream = nullptr;
        }
        connection.reset();
        return lastError = message;
    }

    // Renders a block whenever the stream has room for one, else sleeps in the loop until the
    // server asks for more: after any stall it writes at once, and the server plays as soon as
    // the buffer is full again.
    void run() override
    {
        threadpriority::raiseForSound (threadpriority::deviceRealtime);

        while (! threadShouldExit())
        {
            const auto writable = pa_stream_writable_size (stream);
            if (writable == (size_t) -1)
                break;
            if (writable >= blockBytes)
            {
                if (! renderBlock())
                    break;
                continue;
            }
            if (pa_mainloop_iterate (connection->loop, 1, nullptr) < 0)
                break;
        }

        // The server went away: silence until closed.
        while (! threadShouldExit())
            wait (50);
    }

    bool renderBlock()
    {
        {
            const juce::ScopedLock sl (callbackLock);
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), channels, blockFrames, {});
            else
                block.clear();
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* source = block.getReadPointer (ch);
            for (int i = 0; i < blockFrames; ++i)
                interleaved[(size_t) (i * channels + ch)] = source[i];
        }
        return pa_stream_write (stream, interleaved.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    }

    const double outputRate;
    double rate;
    int channels = 0, blockFrames = 0, latencyFrames = 0;
    size_t blockBytes = 0;
    juce::BigInteger activeOutputs;
    juce::String lastError;

    juce::AudioBuffer<float> block;
    std::vector<float> interleaved;

    std::unique_ptr<PulseConnection> connection;
    pa_stream* stream = nullptr;
    std::atomic<int> underflows { 0 };

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};

} // namespace

PulseOutputType::PulseOutputType() : juce::AudioIODeviceType (typeName) {}

void PulseOutputType::scanForDevices()
{
    double rate = 0.0;
    answered = probeServer (rate);
    if (answered && rate > 0.0)
        outputRate = rate;
}

juce::StringArray PulseOutputType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! answered)
        return {};
    return { deviceName };
}

int PulseOutputType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput || ! answered ? -1 : 0;
}

int PulseOutputType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return ! asInput && dynamic_cast<PulseOutputDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* PulseOutputType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName != deviceName)
        return nullptr;
    return new PulseOutputDevice (outputRate);
}

} // namespace quenwick
