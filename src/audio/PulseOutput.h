#pragma once

#include <atomic>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

namespace quenwick
{

// An output device that plays through a PulseAudio server (or PipeWire's) with a stream of its
// own. JUCE's ALSA device reaches the server through ALSA's pulse plugin, and after an under-run
// its thread waits up to two seconds before it writes again: a stall of a quarter second became
// two seconds of silence. Here one thread renders a block whenever the stream has room for one
// and otherwise waits on the server's connection itself, so it plays again as soon as it runs.
// It offers one device, the server's default output, which the server moves along when the
// default changes. Listing and opening it ask the server nothing: where no server listens the
// opening fails at once; the rest is the device thread's (see PulseOutput.cpp).
class PulseOutputType : public juce::AudioIODeviceType
{
public:
    PulseOutputType();

    static constexpr const char* typeName = "Sound server";
    static constexpr const char* deviceName = "Default output";

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    // The rate the server's output plays at, as the last device to connect learnt it.
    std::shared_ptr<std::atomic<double>> outputRate = std::make_shared<std::atomic<double>> (44100.0);
};

} // namespace quenwick
