#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quenwick
{

// WAV and AIFF with readers of our own: of a file's chunks only those that say how the samples
// are coded and where they lie are read, in one walk bounded by the file's size. Metadata chunks
// are never read, whatever they claim, and 64-bit floating-point samples are read too. The
// writers are JUCE's.
class WavFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

class AiffFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace quenwick
