#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quenwick
{

// The one output device of the process, opened lazily with no inputs and two outputs on the
// default device, shared by the engine and the tone player. Message thread only.
class AudioOutput : private juce::ChangeListener
{
public:
    AudioOutput() = default;
    ~AudioOutput() override;

    // True when a device is open; a failed attempt is repeated on the next call.
    bool ensureOpen();
    void followSystemDefaultOutput();
    void startListening();
    void stopListening();
    void close();

    // Registers the callback once; when a device is open its about-to-start runs first.
    void addCallback (juce::AudioIODeviceCallback* callback);

    // Frames of one device block. ALSA's "default" device reaches PulseAudio or PipeWire through
    // ALSA's pulse plugin, whose buffer is four such blocks: 512 frames (JUCE's default) leave a
    // busy machine 46 ms to refill it, and a miss makes the server re-create the stream, a
    // dropout of up to seconds. 2048 frames (186 ms at 44.1 kHz) keep a margin four times as
    // long; the engine's own look-ahead is larger still, so only the delay of a seek grows.
    static constexpr int bufferFrames = 2048;

    bool isOpen() const { return opened; }
    bool isListening() const { return listening; }

    juce::AudioDeviceManager deviceManager;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    bool opened = false;
    bool listening = false;
};

AudioOutput& getAudioOutput();

} // namespace quenwick
