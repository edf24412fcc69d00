#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace quenwick
{

// The one output device of the process, opened lazily with no inputs and two outputs on the
// default device, shared by the engine and the tone player. Message thread only.
class AudioOutput : public juce::ChangeListener
{
public:
    AudioOutput() = default;
    ~AudioOutput() override;

    // True when a device is open; a failed attempt is repeated on the next call.
    bool ensureOpen();
    void followSystemDefaultOutput();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void startListening();
    void stopListening();
    void close();

    // Registers the callback once; when a device is open its about-to-start runs first.
    void addCallback (juce::AudioIODeviceCallback* callback);

    bool isOpen() const { return opened; }
    bool isListening() const { return listening; }

    juce::AudioDeviceManager deviceManager;

private:
    bool opened = false;
    bool listening = false;
};

AudioOutput& getAudioOutput();

} // namespace quenwick
