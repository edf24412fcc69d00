#include "audio/PulseOutput.h"

#include <algorithm>
#include <atomic>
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

// Opens without waiting on the server: the message thread opens it as a musician presses play,
// and a server that hangs must not hang the window. A server that is not there refuses at once
// (and the caller turns to another device); the rest of the talk, connecting, the stream and
// every block, is the device thread's. When the server fails or goes away, that thread tells
// its callback (audioDeviceError) and stops, and the device reads as closed and not playing:
// whoever opened it closes it and opens it again.
class PulseOutputDevice final : public juce::AudioIODevice,
                                private juce::Thread
{
public:
    explicit PulseOutputDevice (std::shared_ptr<std::atomic<double>> knownOutputRate)
        : juce::AudioIODevice (PulseOutputType::deviceName, PulseOutputType::typeName),
          juce::Thread ("quenwick.output"),
          outputRate (std::move (knownOutputRate)),
          rate (outputRate->load())
    {
    }

    ~PulseOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }

    juce::Array<double> getAvailableSampleRates() override
    {
        // The server converts any of them to what its output plays.
        juce::Array<double> rates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0 };
        rates.addIfNotAlreadyThere (outputRate->load());
        std::sort (rates.begin(), rates.end());
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override { return AudioOutput::bufferFrames; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate, int bufferSize) override
    {
        close();
        lastError.clear();
        failure = nullptr;

        activeOutputs.clear();
        for (int ch = 0; ch < 2; ++ch)
            if (outputChannels[ch])
                activeOutputs.setBit (ch);
        channels = activeOutputs.getHighestBit() + 1;
        if (channels <= 0)
            return lastError = "no channels";

        rate = sampleRate > 0.0 ? sampleRate : outputRate->load();
        blockFrames = bufferSize > 0 ? bufferSize : getDefaultBufferSize();
        block.setSize (channels, blockFrames);
        block.clear();
        interleaved.assign ((size_t) (channels * blockFrames), 0.0f);
        blockBytes = interleaved.size() * sizeof (float);
        latencyFrames = blocksBuffered * blockFrames;

        connection = std::make_unique<PulseConnection>();
        if (! connection->startConnecting ("Quenwick"))
        {
            connection.reset();
            return lastError = "the sound server did not answer";
        }

        opened = true;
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
        stream.reset();
        connection.reset();
        opened = false;
    }

    bool isOpen() override { return opened && failure.load() == nullptr; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || ! isOpen())
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback.store (newCallback);
        // Failed before it had a callback to tell: told here instead.
        if (const auto* why = failure.load())
            newCallback->audioDeviceError (why);
    }

    void stop() override
    {
        auto* old = callback.exchange (nullptr);
        if (old == nullptr)
            return;
        // The device thread may be inside the old callback; it never waits, so neither does this for long.
        while (rendering.load())
            juce::Thread::yield();
        old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr && failure.load() == nullptr; }

    juce::String getLastError() override
    {
        if (const auto* why = failure.load())
            return why;
        return lastError;
    }

    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return latencyFrames.load(); }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return underflows.load (std::memory_order_relaxed); }

private:
    void run() override
    {
        threadpriority::raiseForSound (threadpriority::deviceRealtime);

        if (const auto* why = connectStream())
        {
            if (! threadShouldExit())
                fail (why);
            return;
        }

        // Renders a block whenever the stream has room for one, else sleeps in the loop until
        // the server asks for more: after any stall it writes at once, and the server plays as
        // soon as the buffer is full again.
        while (! threadShouldExit())
        {
            const auto writable = pa_stream_writable_size (stream.get());
            if (writable == (size_t) -1)
                return fail ("the sound server went away");
            if (writable >= blockBytes)
            {
                if (! renderBlock())
                    return fail ("the sound server went away");
                continue;
            }
            if (pa_mainloop_iterate (connection->loop, 1, nullptr) < 0)
                return fail ("the sound server went away");
        }
    }

    // The failure, or null once the stream plays.
    const char* connectStream()
    {
        const auto exiting = [this] { return threadShouldExit(); };
        if (! connection->finishConnecting (exiting))
            return "the sound server did not answer";

        // What the server's output plays at: the rate asked for when the device opens next.
        const auto sink = connection->defaultSink();
        if (const auto native = sink.found ? sink.spec.rate : sink.serverRate; native > 0)
            outputRate->store ((double) native);

        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = (uint32_t) rate;
        spec.channels = (uint8_t) channels;
        pa_channel_map map;
        pa_channel_map_init_auto (&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

        stream.reset (pa_stream_new (connection->context, "Playback", &spec, &map));
        if (! stream)
            return "the sound server refused the stream";
        pa_stream_set_underflow_callback (stream.get(), [] (pa_stream*, void* user)
        {
            static_cast<PulseOutputDevice*> (user)->underflows.fetch_add (1, std::memory_order_relaxed);
        }, this);

        const auto attr = playbackBufferAttr (blockBytes, blocksBuffered);
        if (! stream.connectAndWait (*connection, [&attr] (pa_stream* s) { return pa_stream_connect_playback (s, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr); },
                                     exiting))
            return "the sound server did not take the stream";

        if (const auto* granted = pa_stream_get_buffer_attr (stream.get()); granted != nullptr && granted->tlength != (uint32_t) -1)
            latencyFrames = (int) (granted->tlength / (channels * sizeof (float)));
        return nullptr;
    }

    void fail (const char* why)
    {
        failure = why;
        if (auto* current = enterCallback())
            current->audioDeviceError (why);
        rendering = false;
    }

    // The callback to call now, marked as in use until `rendering` is cleared; stop() takes it
    // away first and then waits for that mark.
    juce::AudioIODeviceCallback* enterCallback()
    {
        rendering = true;
        return callback.load();
    }

    bool renderBlock()
    {
        if (auto* current = enterCallback())
            current->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), channels, blockFrames, {});
        else
            block.clear();
        rendering = false;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* source = block.getReadPointer (ch);
            for (int i = 0; i < blockFrames; ++i)
                interleaved[(size_t) (i * channels + ch)] = source[i];
        }
        return pa_stream_write (stream.get(), interleaved.data(), blockBytes, nullptr, 0, PA_SEEK_RELATIVE) >= 0;
    }

    const std::shared_ptr<std::atomic<double>> outputRate;
    double rate;
    int channels = 0, blockFrames = 0;
    std::atomic<int> latencyFrames { 0 };
    size_t blockBytes = 0;
    juce::BigInteger activeOutputs;
    juce::String lastError;
    bool opened = false;
    std::atomic<const char*> failure { nullptr };

    juce::AudioBuffer<float> block;
    std::vector<float> interleaved;

    std::unique_ptr<PulseConnection> connection;
    PulseStream stream;
    std::atomic<int> underflows { 0 };

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> rendering { false };
};

} // namespace

PulseOutputType::PulseOutputType() : juce::AudioIODeviceType (typeName) {}

juce::StringArray PulseOutputType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int PulseOutputType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput ? -1 : 0;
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
