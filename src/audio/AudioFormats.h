#pragma once

#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// The one format manager of the process; every reading of audio goes through it.
juce::AudioFormatManager& getAudioFormatManager();

// A reader over the file from the shared format manager; null when no format reads it.
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file);

// A WAV writer on a new file and the stream it owns, which finishing it needs.
struct WavFileWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr;
};

// Opens a WAV writer on a file that is missing or empty; no writer when the file cannot be
// opened or the format is refused. A file left behind is the caller's to delete.
WavFileWriter openWavWriter (const juce::File& file, double sampleRate, int channels, int bitsPerSample);

// Writes the header and flushes the stream; false when any of it did not reach the disk.
bool finishWavWriter (juce::AudioFormatWriter& writer, juce::FileOutputStream& stream);

// Duration from the decoder, title and artist from the tags; nothing when no format reads the file.
std::optional<AudioFileInfo> probeAudioFile (const juce::File& file);

} // namespace quenwick
