#pragma once

#include <juce_core/juce_core.h>

// What recording tells the user when it fails; the capture layer and the recorder share them.
namespace quenwick::recorderMessages
{

inline const juce::String noServer = "Could not reach the system's sound server.";
inline const juce::String noOutput = "No playback device to record from.";
inline const juce::String cannotOpen = "Could not open the playback device for recording.";
inline const juce::String noFormat = "Could not read the playback device's format.";
inline const juce::String cannotCapture = "Could not start loopback capture on this device.";
inline const juce::String cannotCreateFile = "Could not create the recording file.";
inline const juce::String wouldNotStart = "The recording device would not start.";
inline const juce::String writeFailed = "Could not write the recording to disk.";

} // namespace quenwick::recorderMessages
