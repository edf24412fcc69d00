#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// Copies [startSeconds, endSeconds) of the source, clamped to the file, into a 24-bit WAV with
// the source's rate and channels. Returns the empty string on success, else the sentence to
// show; on failure no part of the destination is left behind. Any thread.
juce::String renderSelectionToTrack (const juce::File& source, double startSeconds, double endSeconds,
                                     const juce::File& destination);

} // namespace quenwick
