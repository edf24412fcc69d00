#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// Whether the file name's extension (one of videoFileExtensions(), any case) marks a video. Any thread.
bool isVideoFile (const juce::String& path);

// Writes the first audio stream of the video as a 24-bit WAV in the folder (made when missing),
// named after the video and never replacing a file there. Returns the empty string and sets
// outPath to the WAV on success; otherwise the sentence to show, and no WAV is left behind.
// Blocking; runs on a pool thread.
juce::String extractVideoAudio (const juce::String& videoPath, const juce::File& folder, juce::String& outPath);

} // namespace quenwick
