#include "audio/AudioOutput.h"

namespace quenwick
{

AudioOutput::~AudioOutput()
{
    stopListening();
}

bool AudioOutput::ensureOpen()
{
    // A device lost later reads as closed without a new attempt; the device manager's own
    // change handling brings it back.
    if (opened)
        return deviceManager.getCurrentAudioDevice() != nullptr;

    // The default device, with a buffer large enough for the sound server path.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = bufferFrames;
    const auto error = deviceManager.initialise (0, 2, nullptr, false, {}, &setup);
    opened = error.isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr;

    if (opened)
        startListening();

    return opened;
}

void AudioOutput::followSystemDefaultOutput()
{
    if (! opened || deviceManager.getCurrentAudioDeviceType().isEmpty())
        return;

    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;

    const auto names = type->getDeviceNames (false);
    const int defaultIndex = type->getDefaultDeviceIndex (false);
    if (! juce::isPositiveAndBelow (defaultIndex, names.size()))
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName != names[defaultIndex] || deviceManager.getCurrentAudioDevice() == nullptr)
    {
        setup.outputDeviceName = names[defaultIndex];
        setup.sampleRate = 0.0;
        setup.bufferSize = bufferFrames;
        deviceManager.setAudioDeviceSetup (setup, true);
    }
}

void AudioOutput::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followSystemDefaultOutput();
}

void AudioOutput::startListening()
{
    if (listening)
        return;

    listening = true;
    deviceManager.addChangeListener (this);
}

void AudioOutput::stopListening()
{
    if (! listening)
        return;

    listening = false;
    deviceManager.removeChangeListener (this);
}

void AudioOutput::close()
{
    stopListening();
    deviceManager.closeAudioDevice();
    opened = false;
}

void AudioOutput::addCallback (juce::AudioIODeviceCallback* callback)
{
    deviceManager.addAudioCallback (callback);
}

AudioOutput& getAudioOutput()
{
    static AudioOutput output;
    return output;
}

} // namespace quenwick
