#include "audio/AudioOutput.h"

#include <algorithm>

namespace quenwick
{

AudioOutput::~AudioOutput()
{
    stopTimer();
    stopListening();
}

bool AudioOutput::ensureOpen()
{
    // Wanted now: the idle time counts from here.
    lastSoundMs = juce::Time::getMillisecondCounterHiRes();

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
    {
        startListening();
        startTimer (std::clamp (releaseDelayMs / 4, 10, 5000));
    }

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
    stopTimer();
    stopListening();
    deviceManager.closeAudioDevice();
    opened = false;
}

void AudioOutput::watchSounding (const void* owner, std::function<bool()> isSounding)
{
    soundingChecks[owner] = std::move (isSounding);
}

void AudioOutput::unwatchSounding (const void* owner)
{
    soundingChecks.erase (owner);
}

void AudioOutput::setReleaseDelay (int milliseconds)
{
    releaseDelayMs = std::max (shortestReleaseDelayMs, milliseconds);
    if (isTimerRunning())
        startTimer (std::clamp (releaseDelayMs / 4, 10, 5000));
}

bool AudioOutput::anythingSounds() const
{
    for (const auto& [owner, sounds] : soundingChecks)
        if (sounds && sounds())
            return true;
    return false;
}

void AudioOutput::timerCallback()
{
    if (! opened)
    {
        stopTimer();
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (anythingSounds())
        lastSoundMs = now;
    else if (now - lastSoundMs >= releaseDelayMs)
        close(); // nothing sounds, so nothing is cut off; the callbacks added stay registered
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
