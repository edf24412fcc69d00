// The probe and a short read through the guard, for every format the program reads: the first
// byte picks the extension (and with it the format), the rest is the file.

#include <cstdlib>

#include "FuzzInputs.h"
#include "audio/AudioFormats.h"
#include "audio/AudioReaderGuard.h"

namespace
{

void readAt (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, frames);
    reader.read (buffer.getArrayOfWritePointers(), (int) reader.numChannels, start, frames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace quenwick;

    if (size < 1)
        return 0;

    const auto* extension = fuzz::audioExtensions[data[0] % fuzz::audioExtensionCount];
    const auto file = fuzz::writeInputFile (data + 1, size - 1, extension);

    probeAudioFile (file);

    std::unique_ptr<juce::AudioFormatReader> reader (getAudioFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return 0;

    // What the guard lets through is playable and bounded.
    if (reader->numChannels < 1 || reader->numChannels > readerLimits::maxChannels
        || ! (reader->sampleRate > 0.0) || reader->sampleRate > readerLimits::maxSampleRate
        || reader->lengthInSamples < 0)
        std::abort();

    const auto length = reader->lengthInSamples;
    const int frames = (int) std::min<juce::int64> (length, 4096);
    if (frames > 0)
    {
        readAt (*reader, 0, frames);
        readAt (*reader, length / 2, std::min (frames, 1024));
        readAt (*reader, std::max<juce::int64> (0, length - frames), frames);
        readAt (*reader, 0, std::min (frames, 512));
    }

    return 0;
}
