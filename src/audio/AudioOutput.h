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

    bool ensureOpen();
    void followSystemDefaultOutput();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void startListening();
    void stopListening();
    void close();

    bool isOpen() const { return opened; }

    juce::AudioDeviceManager deviceManager;

private:
    bool opened = false;
    bool listening = false;
};

AudioOutput& getAudioOutput();

} // namespace quenwick
