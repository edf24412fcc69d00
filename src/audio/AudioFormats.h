#pragma once

#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "library/LibraryRecords.h"
#include "library/SafeFile.h"

namespace quenwick
{

// The one format manager of the process; every reading of audio goes through it.
juce::AudioFormatManager& getAudioFormatManager();

// Deletes the formats registered after the program's own (a test's file type), leaving the
// manager as it was made. Only while no reader is being made.
void dropFormatsBesideTheProgramsOwn();

// A reader over the file from the shared format manager; null when no format reads it.
std::unique_ptr<juce::AudioFormatReader> openAudioReader (const juce::File& file);

// Opens the file's reader on the calling (worker) thread and keeps it for the next
// openAudioReader of the same file, unchanged since, which then reads none of it: the engine
// loads a track on the message thread. One reader is kept; a newer one replaces it.
void openAudioReaderAhead (const juce::File& file);

// A WAV writer on a new file and the stream it owns, which finishing it needs; the stream's
// getError() tells why a write failed.
struct WavFileWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    FileWriteStream* stream = nullptr;
};

// Opens a WAV writer on a file that is missing or empty; no writer when the file cannot be
// opened (errno tells why) or the format is refused (errno is 0). A file left behind is the
// caller's to delete.
WavFileWriter openWavWriter (const juce::File& file, double sampleRate, int channels, int bitsPerSample);

// Writes the header and syncs the file; false when any of it did not reach the disk.
bool finishWavWriter (juce::AudioFormatWriter& writer, FileWriteStream& stream);

// Duration from the decoder, title and artist from the tags; nothing when no format reads the file.
std::optional<AudioFileInfo> probeAudioFile (const juce::File& file);

} // namespace quenwick
