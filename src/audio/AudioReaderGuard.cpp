#include "audio/AudioReaderGuard.h"

#include <algorithm>
#include <cmath>

#include "audio/FlacFrames.h"

namespace quenwick
{

namespace
{

struct ReadSpinning {};

// Hands the format's reader the real stream without giving it away, so that a refused reader
// can be deleted without the stream, and counts reads that ask for nothing: JUCE's WAV and
// AIFF readers ask for zero bytes for ever when one frame is wider than their buffer.
class GuardStream : public juce::InputStream
{
public:
    GuardStream (juce::InputStream& s, bool throwOnSpin) : source (s), mayThrow (throwOnSpin) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 pos) override { return source.setPosition (pos); }

    int read (void* dest, int bytes) override
    {
        if (bytes > 0)
        {
            emptyReads = 0;
            return source.read (dest, bytes);
        }

        if (mayThrow && ++emptyReads > maxEmptyReads)
            throw ReadSpinning();

        return 0;
    }

private:
    static constexpr int maxEmptyReads = 1000;
    juce::InputStream& source;
    const bool mayThrow;
    int emptyReads = 0;
};

class GuardedReader : public juce::AudioFormatReader
{
public:
    GuardedReader (juce::InputStream* ownedStream, std::unique_ptr<juce::AudioFormatReader> r, juce::int64 length)
        : juce::AudioFormatReader (ownedStream, r->getFormatName()), inner (std::move (r))
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = length;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
        metadataValues = inner->metadataValues;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        bool ok = false, decoded = false;
        if (! broken)
        {
            try
            {
                ok = inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
                decoded = true;
            }
            catch (...)
            {
                // Whatever state the format's code was left in, it is not read again.
                broken = true;
            }
        }

        if (decoded && usesFloatingPointData)
        {
            // What was decoded before a failure stays, silence after it.
            makeFinite (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            return ok;
        }

        if (decoded && ok)
            return true;

        // An integer read that failed is silence: JUCE leaves it unconverted, and integers taken
        // for floats would be anything up to 3e38.
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (destChannels[ch] + startOffsetInDestBuffer, sizeof (int) * (size_t) juce::jmax (0, numSamples));

        return false;
    }

    juce::AudioChannelSet getChannelLayout() override { return inner->getChannelLayout(); }

private:
    // Integer samples are bounded by their width; floats may hold anything, and one NaN or 1e30
    // left in an equaliser's or the stretcher's state spoils everything played after it.
    static void makeFinite (int* const* destChannels, int numDestChannels, int offset, int numSamples)
    {
        constexpr float bound = readerLimits::maxSampleMagnitude;
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            auto* x = reinterpret_cast<float*> (destChannels[ch]) + offset;
            for (int i = 0; i < numSamples; ++i)
                x[i] = std::isnan (x[i]) ? 0.0f : std::clamp (x[i], -bound, bound);
        }
    }

    // Declared last, destroyed first: it reads through a GuardStream over the base's input.
    std::unique_ptr<juce::AudioFormatReader> inner;
    bool broken = false;
};

} // namespace

juce::int64 framesHeld (const juce::AudioFormatReader& reader, juce::int64 streamBytes, bool compressed)
{
    const auto frameBytes = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    if (compressed || streamBytes < 0 || frameBytes <= 0)
        return reader.lengthInSamples;

    return std::min (reader.lengthInSamples, streamBytes / frameBytes);
}

juce::Result checkReaderHeader (const juce::AudioFormatReader& reader, juce::int64 streamBytes, bool compressed)
{
    const auto channels = reader.numChannels;
    const auto rate = reader.sampleRate;
    const auto frames = reader.lengthInSamples;

    if (channels < 1 || channels > readerLimits::maxChannels)
        return juce::Result::fail ("unplayable channel count " + juce::String (channels));

    if (! std::isfinite (rate) || rate <= 0.0 || rate > readerLimits::maxSampleRate
        || rate * channels > readerLimits::maxSamplesPerSecond)
        return juce::Result::fail ("unplayable sample rate " + juce::String (rate));

    if (frames < 0)
        return juce::Result::fail ("negative length");

    if (! compressed)
    {
        const auto bits = reader.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && ! (bits == 64 && reader.usesFloatingPointData))
            return juce::Result::fail ("unreadable sample width " + juce::String (bits));
    }
    else if (streamBytes >= 0 && frames / readerLimits::maxFramesPerCompressedByte > streamBytes)
    {
        return juce::Result::fail ("claims more frames than the file can hold");
    }

    return juce::Result::ok();
}

GuardedAudioFormat::GuardedAudioFormat (std::unique_ptr<juce::AudioFormat> f)
    : juce::AudioFormat (f->getFormatName(), f->getFileExtensions()), inner (std::move (f))
{
}

juce::AudioFormatReader* GuardedAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const bool compressed = inner->isCompressed();
    std::unique_ptr<juce::AudioFormatReader> reader;

    try
    {
        // Only JUCE's own C++ readers may be interrupted by an exception; the compressed
        // formats run C libraries that must not be unwound through.
        auto proxy = std::make_unique<GuardStream> (*sourceStream, ! compressed);
        reader.reset (inner->createReaderFor (proxy.get(), false));
        if (reader != nullptr)
            proxy.release(); // the reader owns it now

        // JUCE's FLAC reader believes its header's length and plays silence for as long as it
        // claims: the length is where the last frame ends, before anything judges it.
        if (reader != nullptr && dynamic_cast<juce::FlacAudioFormat*> (inner.get()) != nullptr)
            if (const auto held = flacFramesHeld (*sourceStream, reader->lengthInSamples))
                reader->lengthInSamples = std::min (reader->lengthInSamples, *held);

        if (reader != nullptr && checkReaderHeader (*reader, sourceStream->getTotalLength(), compressed).failed())
            reader.reset();
    }
    catch (...)
    {
        reader.reset();
    }

    if (reader == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    const auto length = framesHeld (*reader, sourceStream->getTotalLength(), compressed);
    return new GuardedReader (sourceStream, std::move (reader), length);
}

} // namespace quenwick
