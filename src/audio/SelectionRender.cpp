/*
 * Copies a time range of a track into a new WAV file, one block at a time through a single float
 * buffer. The overload taking a file opens a reader and hands it to the other, which does the
 * work. Requests are checked before the destination is touched, so a rejected one leaves an
 * existing file there alone; later failures delete it.
 */
#include "audio/SelectionRender.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/AudioFormats.h"

namespace quenwick
{
namespace
{

constexpr int blockFrames = 32768;

const juce::String cannotOpen = "Couldn't open the track's audio.";
const juce::String tooShort = "The selection is too short to make a track from.";
using selectionRenderMessages::cannotWrite;
const juce::String cannotRead = "Couldn't read the track's audio.";

// Truncates to a whole frame: 1.5 s at 44100 Hz gives 66150. Infinite times clamp to an end of the
// file, but NaN would pass through the clamp, so callers must exclude it first.
juce::int64 framesAt (double seconds, double rate, juce::int64 length)
{
    // Clamped in double first: a cast of an out-of-range double is undefined.
    return (juce::int64) std::clamp (seconds * rate, 0.0, (double) length);
}

} // namespace

juce::String renderSelectionToTrack (const juce::File& source, double startSeconds, double endSeconds,
                                     const juce::File& destination)
{
    auto reader = openAudioReader (source);
    if (reader == nullptr)
        return cannotOpen;

    return renderSelectionToTrack (*reader, startSeconds, endSeconds, destination);
}

juce::String renderSelectionToTrack (juce::AudioFormatReader& reader, double startSeconds, double endSeconds,
                                     const juce::File& destination)
{
    if (! (reader.sampleRate > 0.0) || reader.numChannels < 1)
        return cannotOpen;

    const double rate = reader.sampleRate;
    const int channels = (int) reader.numChannels;
    if (std::isnan (startSeconds) || std::isnan (endSeconds))
        return tooShort;

    const auto first = framesAt (startSeconds, rate, reader.lengthInSamples);
    const auto last = framesAt (endSeconds, rate, reader.lengthInSamples);
    const auto frames = last - first;

    // At 44100 Hz the least is 2205 frames. A reversed range gives a negative count and is refused
    // here too.
    if (frames < (juce::int64) (rate * 0.05))
        return tooShort;

    destination.deleteFile();
    auto [writer, fileStream] = openWavWriter (destination, rate, channels, 24);
    if (writer == nullptr)
    {
        // Saved before deleteFile, which may itself change errno.
        const int error = errno;
        destination.deleteFile();
        return withCause (cannotWrite, error);
    }

    // Releases the writer before deleting the file. Callers' message arguments are evaluated
    // before that, while the stream can still be asked for its error.
    const auto fail = [&] (const juce::String& message)
    {
        writer.reset();
        destination.deleteFile();
        return message;
    };

    juce::AudioBuffer<float> buffer (channels, blockFrames);
    for (auto position = first; position < last; position += blockFrames)
    {
        // The last block may be shorter: 66150 frames go as 32768, 32768 and 614.
        const int n = (int) std::min<juce::int64> (last - position, blockFrames);
        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, n))
            return fail (cannotRead);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return fail (withCause (cannotWrite, fileStream->getError()));
    }

    if (! finishWavWriter (*writer, *fileStream))
        return fail (withCause (cannotWrite, fileStream->getError()));

    writer.reset();
    return {};
}

} // namespace quenwick
