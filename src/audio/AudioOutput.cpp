#include "audio/AudioOutput.h"

#include <algorithm>

#include <unistd.h>

#include "audio/PulseOutput.h"
#include "base/ThreadPriority.h"

namespace quenwick
{

AudioOutput::AudioOutput()
{
    // A sound server is played through directly when one listens; JUCE's ALSA device is used
    // where none does, its type added then (see openDefault). Given a type of its own, the
    // device manager makes none itself.
    deviceManager.addAudioDeviceType (std::make_unique<PulseOutputType>());
    deviceManager.addAudioCallback (&deviceThread);
}

AudioOutput::~AudioOutput()
{
    stopTimer();
    stopListening();
    cancelPendingUpdate();
    deviceManager.removeAudioCallback (&deviceThread);
}

void AudioOutput::DeviceThreadRaiser::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                        int numOutputs, int numSamples,
                                                                        const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (pending.exchange (false))
    {
        realtime = threadpriority::raiseForSound (threadpriority::deviceRealtime);
        threadId = (int) gettid();
    }
}

bool AudioOutput::ensureOpen()
{
    // Wanted now: the idle time counts from here.
    lastSoundMs = juce::Time::getMillisecondCounterHiRes();

    // A device lost later reads as closed without a new attempt; the device manager's own
    // change handling brings it back. One that failed (its server went away) is opened anew.
    if (opened)
    {
        if (deviceManager.getCurrentAudioDevice() == nullptr || deviceAlive())
            return deviceManager.getCurrentAudioDevice() != nullptr;
        close();
    }

    // The server's device opens without waiting on the server, and fails at once where none
    // listens: ALSA's device is used then.
    opened = openDefault (PulseOutputType::typeName) || openDefault (alsaTypeName);

    if (opened)
    {
        startListening();
        startTimer (std::clamp (releaseDelayMs / 4, 10, 5000));
    }

    return opened;
}

bool AudioOutput::deviceAlive() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

void AudioOutput::handleAsyncUpdate()
{
    if (! opened || deviceManager.getCurrentAudioDevice() == nullptr || deviceAlive())
        return;

    close();
    // What plays through it learns that it stopped; the next ensureOpen opens a device again.
    deviceManager.sendChangeMessage();
}

bool AudioOutput::openDefault (const juce::String& typeName)
{
    // Raised alone, a device's thread would wait on a thread that the sound server's library
    // starts as the device opens (ALSA's pulse plugin): both rise, or dropouts under load come
    // more often, not less.
    const threadpriority::ScopedSoundRank rank (threadpriority::deviceRealtime);

    // ALSA's scan may open its "default" and "pulse" devices, which wait on a server that
    // hangs with no time-out: it is scanned only once no server listened.
    if (typeName == alsaTypeName && ! alsaTypeAdded)
    {
        alsaTypeAdded = true;
        if (std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()); alsa != nullptr)
        {
            alsa->scanForDevices();
            deviceManager.addAudioDeviceType (std::move (alsa));
        }
    }

    // The first initialise picks the first type that has a device, the server's. Later, setting another type opens its default device at once, at the type's last
    // settings; the initialise below then applies the buffer wanted.
    deviceManager.getAvailableDeviceTypes(); // scans them, once
    const auto current = deviceManager.getCurrentAudioDeviceType();
    if (current.isNotEmpty() && current != typeName)
        deviceManager.setCurrentAudioDeviceType (typeName, false);

    // The default device of that type, with a buffer large enough for the sound server path.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = bufferFrames;
    const auto error = deviceManager.initialise (0, 2, nullptr, false, {}, &setup);
    return error.isEmpty() && deviceManager.getCurrentAudioDevice() != nullptr
        && deviceManager.getCurrentAudioDeviceType() == typeName;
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
        const threadpriority::ScopedSoundRank rank (threadpriority::deviceRealtime);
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

void AudioOutput::removeCallback (juce::AudioIODeviceCallback* callback)
{
    deviceManager.removeAudioCallback (callback);
}

void AudioOutput::addDeviceListener (juce::ChangeListener* listener)
{
    deviceManager.addChangeListener (listener);
}

void AudioOutput::removeDeviceListener (juce::ChangeListener* listener)
{
    deviceManager.removeChangeListener (listener);
}

juce::String AudioOutput::restart (double sampleRate, int blockFrames)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockFrames;
    // Opened as ensureOpen opens it, so that the new device's threads rise the same way.
    const threadpriority::ScopedSoundRank rank (threadpriority::deviceRealtime);
    return deviceManager.setAudioDeviceSetup (setup, true);
}

AudioOutput::DeviceState AudioOutput::deviceState() const
{
    DeviceState state;
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        state.name = device->getName();
        state.typeName = device->getTypeName();
        state.sampleRate = device->getCurrentSampleRate();
        state.blockFrames = device->getCurrentBufferSizeSamples();
        state.outputChannels = device->getActiveOutputChannels().countNumberOfSetBits();
        state.inputChannels = device->getActiveInputChannels().countNumberOfSetBits();
    }
    return state;
}

juce::AudioIODevice* AudioOutput::currentDevice() const
{
    return deviceManager.getCurrentAudioDevice();
}

} // namespace quenwick
