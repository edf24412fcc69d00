#pragma once

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// WAV and AIFF bytes that the ffmpeg program plays but does not write, made from files it wrote.
// Each returns an empty block when the input lacks what it changes.

// The WAV with its data chunk's size 0, as a writer leaves it before it says how much it wrote.
juce::MemoryBlock withDataSizeZero (juce::MemoryBlock wav);

// A 16-bit WAV made 12-bit: the format says 12 bits and the low four of each sample are clear.
juce::MemoryBlock withTwelveBits (juce::MemoryBlock wav);

// The file with its first four bytes (RIFF, RF64, FORM) replaced.
juce::MemoryBlock withHeaderId (juce::MemoryBlock bytes, const char* id);

// The AIFF with its COMM chunk claiming `frames` sample frames, whatever its sound chunk holds.
juce::MemoryBlock withAiffFrameCount (juce::MemoryBlock aiff, juce::uint32 frames);

// An AIFF-C of an AIFF's samples under the four-character name of another coding ("in24").
juce::MemoryBlock aifcOf (const juce::MemoryBlock& aiff, const char* coding);

} // namespace quenwick::test
