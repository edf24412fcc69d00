#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quenwick
{

namespace selectionRenderMessages
{
// Also what the model says when it cannot make the folder the new track is written to. The
// cause follows when the disk gave one.
inline const juce::String cannotWrite = "Couldn't write the new track.";
} // namespace selectionRenderMessages

// Copies [startSeconds, endSeconds) of the source, clamped to the file, into a 24-bit WAV with
// the source's rate and channels. Returns the empty string on success, else the sentence to
// show; on failure no part of the destination is left behind. Any thread.
juce::String renderSelectionToTrack (const juce::File& source, double startSeconds, double endSeconds,
                                     const juce::File& destination);

// The same from a reader already open.
juce::String renderSelectionToTrack (juce::AudioFormatReader& reader, double startSeconds, double endSeconds,
                                     const juce::File& destination);

} // namespace quenwick
