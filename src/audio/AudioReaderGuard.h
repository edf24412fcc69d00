#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace quenwick
{

// What a reader's header may claim before anything is read or sized from it.
namespace readerLimits
{
    constexpr unsigned int maxChannels = 32;
    constexpr double maxSampleRate = 768000.0;
    // The engine holds four seconds of every channel: 32 channels at 192 kHz at most.
    constexpr double maxSamplesPerSecond = 32.0 * 192000.0;
    // No codec packs more frames into a byte than this (a FLAC block of silence comes closest).
    constexpr juce::int64 maxFramesPerCompressedByte = 8192;
    // What a sample may be once read: float files may carry overs, and four times full scale
    // keeps them while every filter and the stretcher stay far from overflowing.
    constexpr float maxSampleMagnitude = 4.0f;
}

// Refuses a header no file of that size can honestly have: too many channels, a frame width or
// sample rate that nothing plays, or (compressed) more frames than the bytes can hold.
juce::Result checkReaderHeader (const juce::AudioFormatReader& reader, juce::int64 streamBytes, bool compressed);

// An uncompressed file's length cut to the frames its bytes hold: a recording or download that
// stopped short keeps what it has, and a header claiming billions of frames sizes nothing.
juce::int64 framesHeld (const juce::AudioFormatReader& reader, juce::int64 streamBytes, bool compressed);

// Wraps a format so that each of its readers is checked when made, its length held to what its
// data holds, every read ended when the format's own code throws or spins without reading, and
// every sample read made finite and bounded (NaN becomes silence).
class GuardedAudioFormat : public juce::AudioFormat
{
public:
    explicit GuardedAudioFormat (std::unique_ptr<juce::AudioFormat> inner);

    juce::Array<int> getPossibleSampleRates() override { return inner->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return inner->getPossibleBitDepths(); }
    bool canDoStereo() override { return inner->canDoStereo(); }
    bool canDoMono() override { return inner->canDoMono(); }
    bool isCompressed() override { return inner->isCompressed(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numberOfChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override
    {
        return inner->createWriterFor (stream, sampleRate, numberOfChannels, bitsPerSample, metadataValues, qualityOptionIndex);
    }

    juce::AudioFormat& getInner() { return *inner; }

private:
    std::unique_ptr<juce::AudioFormat> inner;
};

} // namespace quenwick
