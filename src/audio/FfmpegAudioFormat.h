#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quenwick
{

// Reads through libavformat and libavcodec what JUCE reads unsafely or not at all: MP3, the
// Windows Media family, AAC in MP4 or raw, Core Audio files, WebM and Opus. Reading only.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

} // namespace quenwick
