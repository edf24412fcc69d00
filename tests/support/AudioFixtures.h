#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

namespace quenwick::test
{

// The sample rate of the audio that most tests make.
inline constexpr double fixtureRate = 44100.0;

struct FixtureAudio
{
    double sampleRate = 44100.0;
    int channels = 2;
    juce::int64 frames = 44100;
    int bitsPerSample = 16; // 32 writes floating-point WAV
    // Sample of channel ch at frame n, in -1..1 (or beyond, for floating-point files).
    std::function<float (int ch, juce::int64 n)> sample;
};

struct FixtureTags
{
    std::optional<juce::String> title;
    std::optional<juce::String> artist;
};

// A sine of the given frequency and amplitude on every channel.
std::function<float (int, juce::int64)> sineWave (double frequencyHz, double sampleRate, float amplitude = 0.5f);

// Writes the audio in the format that the target's extension names: .wav, .aif/.aiff, .flac and
// .ogg through JUCE's writers, .mp3 and .m4a through the ffmpeg program. Tags, when given, are
// written with TagLib (for .mp3 and .m4a through ffmpeg). Returns false on any failure.
bool writeAudioFixture (const juce::File& target, const FixtureAudio& audio, const FixtureTags& tags = {});

// A floating-point WAV, so that a reader hands back exactly the values written. Returns the file,
// or a null file when it could not be written.
juce::File writeFloatWav (const juce::File& target, int channels, juce::int64 frames,
                          std::function<float (int ch, juce::int64 n)> sample);

inline juce::File writeFloatWav (const TempFolder& folder, const juce::String& name, int channels, juce::int64 frames,
                                 std::function<float (int ch, juce::int64 n)> sample)
{
    return writeFloatWav (folder.child (name), channels, frames, std::move (sample));
}

// Copies the first part of a file, as a download or a copy cut short would leave it.
bool writeCutShortCopy (const juce::File& source, const juce::File& target, double fractionKept);

// A mono 330 Hz MP3 of the given length.
bool writeToneMp3 (const juce::File& target, double seconds);

// A mono 330 Hz MP3 whose second half is cut off, as a download that stopped leaves it.
bool writeCutShortMp3 (const juce::File& whole, const juce::File& cut, double seconds);

// Cuts a file in place to the first part of its bytes. Done after a reader opened the file
// whole, it stands for a file that breaks off while it is decoded (a copy still being written,
// a failing disk): the reader fails where the bytes end.
bool cutInPlace (const juce::File& file, double fractionKept);

// Writes tags into an existing file with TagLib.
bool writeTags (const juce::File& target, const FixtureTags& tags);

struct CommandResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs a real child process to its end (or kills it at the time limit).
CommandResult runCommand (const juce::StringArray& arguments, int timeoutMs = 60000);

// Clicks of noise every quarter second over a 220 Hz tone, at 44.1 kHz stereo, from the given
// second on, as a 16-bit WAV made by the ffmpeg program: the transients make Vorbis and WMA
// encoders switch between long and short blocks.
bool writeClicksWav (const juce::File& target, double from, double seconds);

// Encodes a file with the ffmpeg program and the given encoder arguments.
bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& codec);

// What the ffmpeg program decodes from a file (`ffmpeg -i file -f s16le`): interleaved 16-bit
// samples, empty when it fails. Writes a scratch file beside the file.
std::vector<int16_t> decodedByFfmpeg (const juce::File& file);

} // namespace quenwick::test
