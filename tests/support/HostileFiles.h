#pragma once

#include <functional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace quenwick::test
{

// A canonical 44-byte WAV header in front of `dataBytes` bytes of data, whatever its fields claim.
juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 rate, juce::uint32 claimedDataBytes, size_t dataBytes);

// A WAV (or RF64) with an extensible format chunk of 16-bit PCM, 44.1 kHz; an RF64 file's
// data length comes from its ds64 chunk.
juce::MemoryBlock extensibleWavBytes (int channels, bool rf64, juce::int64 claimedDataBytes, size_t dataBytes);

// The WAV with one more chunk at its end (and its RIFF size grown to the file): `bytes` zero
// bytes under a header claiming `claimedLength`.
juce::MemoryBlock withChunk (const juce::MemoryBlock& wav, const char* id, juce::uint32 claimedLength, size_t bytes);

// A 90-byte AIFF of one channel whose samples claim to be 60,000 bits wide.
juce::MemoryBlock wideAiffBytes();

// Notes with sharp attacks, clicks of noise and stretches of silence, unlike on each channel,
// within full scale: sound to compare readers on.
float variedSound (int ch, juce::int64 n);

// What `ffmpeg -i file -f s16le -` decodes, interleaved (written to `raw` on the way); empty
// when ffmpeg fails.
std::vector<juce::int16> decodedByFfmpeg (const juce::File& file, const juce::File& raw);

// The largest difference, in steps of 16-bit samples, between what a reader gave (one channel
// a row) and interleaved 16-bit samples; INT_MAX when their lengths differ.
int worstSixteenBitDifference (const juce::AudioBuffer<float>& read, const std::vector<juce::int16>& samples);

// A WAV of 64-bit floating-point samples (format 3).
juce::MemoryBlock float64WavBytes (int channels, juce::int64 frames, const std::function<double (int ch, juce::int64 n)>& sample);

// The WAV with `count` empty chunks between "WAVE" and its first chunk (its RIFF size grown).
juce::MemoryBlock withEmptyChunksFirst (const juce::MemoryBlock& wav, int count);

// A 16-bit AIFF whose MARK chunk (before the sound) holds `markers` markers and claims `claimed`.
juce::MemoryBlock aiffWithMarkers (int channels, juce::int64 frames, int markers, int claimed,
                                   const std::function<float (int ch, juce::int64 n)>& sample);

// A copy of a FLAC file whose STREAMINFO claims `channels`; its frames keep what they hold.
juce::MemoryBlock flacClaimingChannels (const juce::MemoryBlock& flac, int channels);

// A copy of a FLAC file with a second STREAMINFO block after the first, claiming `channels`.
juce::MemoryBlock flacWithSecondStreamInfo (const juce::MemoryBlock& flac, int channels);

// A copy of a FLAC stream whose frames from `first` up to `last` are those of another encoding
// of the same length and block size, so that the frame numbers follow on.
juce::MemoryBlock flacWithFramesOf (const juce::MemoryBlock& flac, const juce::MemoryBlock& other, int first, int last);

// Random bytes, the same for the same seed.
juce::MemoryBlock garbageBytes (size_t size, unsigned seed);

// The offset of the first MP4 box along a path of box types (where its size field lies), or -1.
juce::int64 findMp4Box (const juce::MemoryBlock& mp4, const juce::StringArray& path);

// A copy of an MP4 file with the big-endian 32-bit field `payloadOffset` bytes into the contents
// of the box at `path` set to `value`; empty when there is no such box.
juce::MemoryBlock withMp4Field (const juce::MemoryBlock& mp4, const juce::StringArray& path, int payloadOffset, juce::uint32 value);

// An MP4 file whose sample table claims 50 million one-byte samples in one chunk: FFmpeg's index
// of a 33 KB file so made takes 1.2 GB and many seconds.
juce::MemoryBlock withSampleBomb (const juce::MemoryBlock& mp4);

// A fragmented MP4 file whose first run claims 8 million samples without a field for any.
juce::MemoryBlock withRunBomb (const juce::MemoryBlock& fragmentedMp4);

// A copy of an encoded file whose header claims `seconds` of audio at `sampleRate`: FLAC's stream
// info, the Xing frame count of an MP3, an MP4's movie and media headers, an ASF file's
// properties, a WebM segment's duration, an Ogg stream's last granule position. Empty when the
// file has no such field.
juce::MemoryBlock withClaimedSeconds (const juce::MemoryBlock& bytes, const juce::String& extension, double seconds, double sampleRate);

} // namespace quenwick::test
