#pragma once

#include <atomic>

#include <juce_audio_devices/juce_audio_devices.h>

#include "audio/AudioOutput.h"

namespace quenwick
{

// The keyboard's reference tone: a sine at a MIDI note's frequency whose level always glides
// (15 ms), so starting, stopping and re-pitching never click. Mixed into the shared output.
// Setters run on the message thread, the callback on the device thread.
class TonePlayer : private juce::AudioIODeviceCallback
{
public:
    TonePlayer();
    ~TonePlayer() override;

    TonePlayer (const TonePlayer&) = delete;
    TonePlayer& operator= (const TonePlayer&) = delete;

    void attach();
    void detach();
    void startTone (int midiNote);
    void stopTone();
    void setLevel (double newLevel); // 0.08 .. 1

    double getLevel() const;
    double getFrequencyHz() const;
    double getTargetLevel() const;
    double getCurrentLevel() const;
    bool isEnabled() const { return enabled; }
    bool isAttached() const { return attached; }

    static double frequencyOfMidiNote (int midiNote);

    // Public so that a test can drive the tone without a device.

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    // Handed to the callback without a lock, so that a reading on the message thread never
    // costs the device a silent block.
    std::atomic<double> frequencyHz { 440.0 };
    std::atomic<double> targetLevel { 0.0 };
    std::atomic<double> currentLevel { 0.0 }; // written by the callback
    std::atomic<double> sampleRate { 44100.0 };
    double phase = 0.0;                        // the callback's own
    double level = 0.6;                        // message thread only
    bool enabled = false;  // message thread only
    bool attached = false; // message thread only
    juce::SharedResourcePointer<AudioOutput> output;
};

} // namespace quenwick
