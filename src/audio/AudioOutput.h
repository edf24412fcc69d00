#pragma once

#include <atomic>
#include <functional>
#include <map>

#include <juce_audio_devices/juce_audio_devices.h>

namespace quenwick
{

// The one output device of the process, opened lazily with no inputs and two outputs on the
// default device (the sound server's, through a device of our own, where a server answers; else
// ALSA's), shared by the engine and the tone player: each holds a
// juce::SharedResourcePointer<AudioOutput>, and the device goes with the last of them. An open
// device keeps a thread of its own and the sound server busy even while it plays silence, so it
// is let go once nothing has sounded for a while; the next ensureOpen opens it again, and the
// callbacks added stay. A device that fails as it plays (the sound server went away) is closed
// and its listeners told; the next ensureOpen opens one again. Opening never waits on a sound
// server. Nothing else touches the device manager. Message thread only.
class AudioOutput : private juce::ChangeListener,
                    private juce::Timer,
                    private juce::AsyncUpdater
{
public:
    AudioOutput();
    ~AudioOutput() override;

    // True when a device is open and has not failed; a failed attempt is repeated on the next call.
    bool ensureOpen();
    void followSystemDefaultOutput();
    void startListening();
    void stopListening();
    void close();

    // Opens the current device again at this sample rate (0: the device's own) and block size;
    // the error text, empty when it took them.
    juce::String restart (double sampleRate, int blockFrames);

    // Registers the callback once; when a device is open its about-to-start runs first.
    void addCallback (juce::AudioIODeviceCallback* callback);
    void removeCallback (juce::AudioIODeviceCallback* callback);

    // Told on the message thread whenever the device changes (opened, closed, switched, lost).
    void addDeviceListener (juce::ChangeListener* listener);
    void removeDeviceListener (juce::ChangeListener* listener);

    // The open device as it plays; all empty while none is open.
    struct DeviceState
    {
        juce::String name, typeName;
        double sampleRate = 0.0;
        int blockFrames = 0;
        int outputChannels = 0, inputChannels = 0;

        bool operator== (const DeviceState& other) const
        {
            return name == other.name && typeName == other.typeName && sampleRate == other.sampleRate
                && blockFrames == other.blockFrames && outputChannels == other.outputChannels
                && inputChannels == other.inputChannels;
        }
    };
    DeviceState deviceState() const;
    // The open device, for a callback driven by hand to be told what it plays on; null while none is.
    juce::AudioIODevice* currentDevice() const;

    // What plays through the output tells whether it sounds now (asked on the message thread);
    // the device is let go after releaseDelayMs in which none did and none asked to open it.
    void watchSounding (const void* owner, std::function<bool()> isSounding);
    void unwatchSounding (const void* owner);
    static constexpr int defaultReleaseDelayMs = 20000;
    // Closing drops what the device and the server still hold unplayed (a fifth of a second
    // here): a shorter delay could cut off the end of a sound, a click.
    static constexpr int shortestReleaseDelayMs = 1000;
    void setReleaseDelay (int milliseconds);
    bool isReleaseTimerRunning() const { return isTimerRunning(); }

    // Frames of one device block. The buffer toward the sound server is four such blocks, on our
    // own device as through ALSA's pulse plugin: 512 frames (JUCE's default) leave a busy machine
    // 46 ms to refill it. 2048 frames (186 ms at 44.1 kHz) keep a margin four times as long; the
    // engine's own look-ahead is larger still, so only the delay of a seek grows.
    static constexpr int bufferFrames = 2048;

    bool isOpen() const { return opened; }
    bool isListening() const { return listening; }

    // The thread the current device calls back on, once it has called (the system's thread id;
    // 0 before), and whether it runs realtime.
    int deviceThreadId() const { return deviceThread.threadId.load(); }
    bool deviceThreadRealtime() const { return deviceThread.realtime.load(); }

private:
    // Raises the device's own thread, which JUCE starts at ordinary rank, the first time each
    // new device calls: a few system calls, once, none of which allocates or waits. Registered
    // first: the device manager hands the first callback the device's buffers and adds the
    // others' sound into them, so it writes silence there.
    struct DeviceThreadRaiser : public juce::AudioIODeviceCallback
    {
        explicit DeviceThreadRaiser (juce::AsyncUpdater& failed) : deviceFailed (failed) {}

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override
        {
            threadId = 0;
            realtime = false;
            pending = true;
        }
        void audioDeviceStopped() override {}
        // From the device's thread; the message thread closes the device.
        void audioDeviceError (const juce::String&) override { deviceFailed.triggerAsyncUpdate(); }

        juce::AsyncUpdater& deviceFailed;

        std::atomic<bool> pending { false };
        std::atomic<int> threadId { 0 };
        std::atomic<bool> realtime { false };
    };

    // Outlives the device manager, which still speaks to its callbacks while it closes.
    DeviceThreadRaiser deviceThread { *this };

    juce::AudioDeviceManager deviceManager;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    bool openDefault (const juce::String& typeName);
    bool deviceAlive() const;

    static constexpr const char* alsaTypeName = "ALSA";
    bool alsaTypeAdded = false;
    bool anythingSounds() const;

    bool opened = false;
    bool listening = false;
    std::map<const void*, std::function<bool()>> soundingChecks;
    int releaseDelayMs = defaultReleaseDelayMs;
    double lastSoundMs = 0.0;
};

} // namespace quenwick
