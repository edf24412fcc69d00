/*
 * Builds audio files in memory for tests of readers, many with headers that claim more, fewer or
 * other samples than the bytes behind them hold. Some functions write a WAV or AIFF from nothing,
 * field by field; others take an encoded file, find one header field and overwrite it in a copy.
 * Those editors return an empty block when the field they need is not found, and an empty block
 * passed on to a further edit stays empty, so edits can be nested and checked once at the end. The
 * remaining functions make repeatable sound and compare a reader's output with ffmpeg's. Nothing
 * is shared between calls.
 */
#include "support/HostileFiles.h"

#include "support/AudioFixtures.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <FLAC/stream_decoder.h>

namespace quenwick::test
{

// The header follows claimedDataBytes and the body follows dataBytes, and nothing ties the two
// together. Sizes are computed in 32 bits and wrap: a claim of 0xffffffff gives a RIFF size of 35.
juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 rate, juce::uint32 claimedDataBytes, size_t dataBytes)
{
    juce::MemoryOutputStream out;
    // Bytes in one frame, such as 4 for two channels of 16 bits. The division rounds down, so one
    // channel of 12 bits gives 1.
    const auto blockAlign = (juce::uint16) (channels * bits / 8);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + claimedDataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    // 37 is odd, so the pattern runs through 256 different byte values before it repeats, and a
    // reader that is off by some bytes shows different samples.
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 37));
    return out.getMemoryBlock();
}

// Only the RF64 form uses claimedDataBytes. A plain RIFF file states its true data length,
// dataBytes, in both size fields.
juce::MemoryBlock extensibleWavBytes (int channels, bool rf64, juce::int64 claimedDataBytes, size_t dataBytes)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = (juce::uint16) (channels * 2);
    out.write (rf64 ? "RF64" : "RIFF", 4);
    // In RF64 a 32-bit size of -1 (0xffffffff) sends the reader to the ds64 chunk for the real
    // one. The plain size of 60 is 4 for "WAVE", 48 for the format chunk with its header and 8 for
    // the data header.
    out.writeInt (rf64 ? -1 : (int) (60 + dataBytes));
    out.write ("WAVE", 4);
    if (rf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (72 + dataBytes));
        out.writeInt64 (claimedDataBytes);
        out.writeInt64 (0);
        out.writeInt (0);
    }
    out.write ("fmt ", 4);
    // 40 bytes are the 16 of a basic format chunk, 2 for the extension's length and the 22 of the
    // extension itself.
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.writeShort (22);
    out.writeShort (16);
    out.writeInt (0); // no speaker positions
    const unsigned char pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, 16);
    out.write ("data", 4);
    out.writeInt (rf64 ? -1 : (int) dataBytes);
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 37));
    return out.getMemoryBlock();
}

// The new chunk goes straight after the last byte of the WAV, with no padding, so an odd-sized WAV
// would leave it at an odd offset.
juce::MemoryBlock withChunk (const juce::MemoryBlock& wav, const char* id, juce::uint32 claimedLength, size_t bytes)
{
    juce::MemoryOutputStream out;
    out.write (wav.getData(), wav.getSize());
    out.write (id, 4);
    out.writeInt ((int) claimedLength);
    for (size_t i = 0; i < bytes; ++i)
        out.writeByte (0);

    auto block = out.getMemoryBlock();
    // The RIFF size counts what follows its own field, hence the 8. It comes from the bytes
    // present, not from claimedLength: a 48-byte WAV given a chunk of 10 bytes grows to 66 and
    // states 58.
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 8));
    block.copyFrom (&riffSize, 4, 4);
    return block;
}

// The container sizes agree with the bytes, 82 + 8 being 90, so a reader gets as far as the
// format. There, 1000 frames of 60,000 bits stand against 36 bytes of sound.
juce::MemoryBlock wideAiffBytes()
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (82);
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (1000);
    // 60000 does not fit a signed short, but the cast keeps its 16 bits, and the field is read
    // back as 60000 when taken as unsigned.
    out.writeShortBigEndian ((short) 60000);
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate44100, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian (44);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (int i = 0; i < 36; ++i)
        out.writeByte ((char) i);
    return out.getMemoryBlock();
}

// The result depends on ch and n alone, so samples can be asked for in any order and come out the
// same. The click stays within 0.4 and the note within 0.5, so their sum stays below full scale.
float variedSound (int ch, juce::int64 n)
{
    const double t = (double) n / 44100.0, sinceBeat = std::fmod (t, 0.25);
    // The last 0.4 seconds of each three are silent.
    if (std::fmod (t, 3.0) > 2.6)
        return 0.0f;

    // Mixes the sample number and channel into scrambled bits instead of using a generator, which
    // would carry state from call to call. With channels 0 and 1, n * 2 + ch differs for each
    // pair.
    auto noise = (juce::uint64) (n * 2 + ch) * 0x9e3779b97f4a7c15ull;
    noise ^= noise >> 29;
    const double click = sinceBeat < 0.003 ? 0.4 * ((double) (noise & 0xffff) / 32768.0 - 1.0) : 0.0;
    // A beat is 11025 samples, and the integer division gives its number. Each beat moves the note
    // 5 semitones on, within two octaves above 110 Hz, and the second channel sits 7 semitones
    // further along. At n = 11025, channel 0 is at step 5, about 146.8 Hz, and channel 1 at step
    // 12, 220 Hz.
    const double pitch = 110.0 * std::pow (2.0, (double) ((n / 11025 * 5 + ch * 7) % 24) / 12.0);
    return (float) (click + 0.5 * std::exp (-5.0 * sinceBeat) * std::sin (juce::MathConstants<double>::twoPi * pitch * t));
}

std::vector<juce::int16> decodedByFfmpeg (const juce::File& file, const juce::File& raw)
{
    juce::MemoryBlock bytes;
    // -nostdin keeps ffmpeg from reading the test run's input, and -y lets it overwrite raw
    // without asking. raw is read only after an exit code of 0, so output left by an earlier run
    // is not taken for this one's.
    if (runCommand ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", file.getFullPathName(),
                      "-f", "s16le", raw.getFullPathName() }).exitCode != 0
        || ! raw.loadFileAsData (bytes))
        return {};

    std::vector<juce::int16> samples (bytes.getSize() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (juce::int16) juce::ByteOrder::littleEndianShort (static_cast<const char*> (bytes.getData()) + 2 * i);
    return samples;
}

// Samples are scaled by 32768 and not clamped, so a float of 1.0 becomes 32768 and differs by 1
// from the largest 16-bit sample, 32767. Callers need to allow for that step. Two empty inputs
// give 0.
int worstSixteenBitDifference (const juce::AudioBuffer<float>& read, const std::vector<juce::int16>& samples)
{
    const auto channels = read.getNumChannels();
    // Equal lengths are required before the loops, which index samples by frame and channel
    // without a further check.
    if ((size_t) read.getNumSamples() * (size_t) channels != samples.size())
        return std::numeric_limits<int>::max();

    int worst = 0;
    for (int i = 0; i < read.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            worst = std::max (worst, std::abs ((int) std::lround (read.getSample (ch, i) * 32768.0f) - samples[(size_t) (i * channels + ch)]));
    return worst;
}

// sample is called once for each value, in file order: the channels of frame 0, then those of
// frame 1. Two channels of 100 frames make 1600 data bytes and a RIFF size of 1636. The data
// length has to fit in 32 bits.
juce::MemoryBlock float64WavBytes (int channels, juce::int64 frames, const std::function<double (int, juce::int64)>& sample)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) (frames * channels * 8);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3);
    out.writeShort ((short) channels);
    out.writeInt (44100);
    out.writeInt (44100 * channels * 8);
    out.writeShort ((short) (channels * 8));
    out.writeShort (64);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (juce::int64 n = 0; n < frames; ++n)
        for (int ch = 0; ch < channels; ++ch)
            out.writeDouble (sample (ch, n));
    return out.getMemoryBlock();
}

// wav must hold at least the 12 bytes of "RIFF", its size and "WAVE", since the rest is copied
// from there. Each empty chunk adds 8 bytes, so three of them turn a 44-byte file into one of 68
// with a RIFF size of 60.
juce::MemoryBlock withEmptyChunksFirst (const juce::MemoryBlock& wav, int count)
{
    juce::MemoryOutputStream out;
    out.write (wav.getData(), 12);
    for (int i = 0; i < count; ++i)
    {
        out.write ("JUNK", 4);
        out.writeInt (0);
    }
    out.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);

    auto block = out.getMemoryBlock();
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 8));
    block.copyFrom (&riffSize, 4, 4);
    return block;
}

// The marker chunk is built first, in a stream of its own, because both its header and the FORM
// size before it need its length.
juce::MemoryBlock aiffWithMarkers (int channels, juce::int64 frames, int markers, int claimed,
                                   const std::function<float (int, juce::int64)>& sample)
{
    juce::MemoryOutputStream marks;
    // Only the count field takes claimed. The chunk's length covers the markers really written, so
    // a reader that trusts the count runs past the chunk's end when claimed is larger.
    marks.writeShortBigEndian ((short) claimed);
    for (int i = 0; i < markers; ++i)
    {
        const auto name = "Marker " + juce::String (i + 1);
        marks.writeShortBigEndian ((short) (i + 1));
        // Spreads the markers evenly from the start: 4 markers over 1000 frames stand at 0, 250,
        // 500 and 750.
        marks.writeIntBigEndian ((int) (frames * i / std::max (1, markers)));
        marks.writeByte ((char) name.length());
        marks.write (name.toRawUTF8(), (size_t) name.length());
        // "Marker 1" has 8 characters, which with the count byte make 9, so a zero brings it to
        // 10. "Marker 10" has 9 and needs none.
        if ((name.length() & 1) == 0)
            marks.writeByte (0); // a Pascal string with its count byte fills whole words
    }
    if ((marks.getDataSize() & 1) != 0)
        marks.writeByte (0);

    const auto soundBytes = (int) (frames * channels * 2);
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // In order: "AIFF", the COMM chunk with its header, the MARK header, the markers, the SSND
    // header with its offset and block size, and the sound.
    out.writeIntBigEndian (4 + 26 + 8 + (int) marks.getDataSize() + 16 + soundBytes);
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian (16);
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate44100, 10);
    out.write ("MARK", 4);
    out.writeIntBigEndian ((int) marks.getDataSize());
    out.write (marks.getData(), marks.getDataSize());
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + soundBytes);
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (juce::int64 n = 0; n < frames; ++n)
        for (int ch = 0; ch < channels; ++ch)
            out.writeShortBigEndian ((short) juce::jlimit (-32768, 32767, (int) std::lround (sample (ch, n) * 32767.0f)));
    // Scaling by 32767 makes 1.0 the largest sample and -1.0 become -32767; louder input is
    // clamped rather than wrapped.
    return out.getMemoryBlock();
}

// The C++ standard fixes the sequence of mt19937 for a seed, so a failure can be repeated on
// another machine. A standard distribution in place of the low byte would lose that, as its
// results may differ between libraries.
juce::MemoryBlock garbageBytes (size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) (random() & 0xff);
    return block;
}

namespace
{

// The casts come before the shifts: a byte of 0x80 or more shifted left by 24 as an int would not
// fit one. The caller makes sure that four bytes are there.
juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
}

void putBigEndian32 (juce::uint8* p, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (juce::uint8) (v >> (24 - 8 * i));
}

void putLittleEndian64 (juce::uint8* p, juce::uint64 v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (juce::uint8) (v >> (8 * i));
}

// Where `pattern` first occurs in the bytes, or -1.
juce::int64 find (const juce::MemoryBlock& bytes, const void* pattern, size_t size, size_t from = 0)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = from; i + size <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, pattern, size) == 0)
            return (juce::int64) i;
    return -1;
}

// Walks the boxes between start and end, and goes into those whose type matches path[level]. A box
// that matches but lacks the rest of the path does not end the search: the walk goes on to its
// next sibling, so a later track can still supply the box.
juce::int64 findBox (const juce::uint8* data, juce::int64 start, juce::int64 end, const juce::StringArray& path, int level)
{
    for (auto at = start; at + 8 <= end;)
    {
        auto size = (juce::int64) bigEndian32 (data + at);
        const juce::String type (reinterpret_cast<const char*> (data + at + 4), 4);
        // In MP4 a size of 0 means that the box runs to the end of what holds it.
        if (size == 0)
            size = end - at;
        // A box cannot be smaller than its own 8-byte header, and stepping by less would misread
        // what follows. A size of 1, which in MP4 announces a 64-bit size, also ends the walk
        // here.
        if (size < 8)
            return -1;

        if (type == path[level])
        {
            if (level == path.size() - 1)
                return at;
            // The children are bounded by both the box and its parent, so a box claiming too large
            // a size does not lead the walk out of the buffer.
            if (const auto found = findBox (data, at + 8, std::min (end, at + size), path, level + 1); found >= 0)
                return found;
        }
        at += size;
    }
    return -1;
}

// The CRC-32 of Ogg pages: highest bit first, starting at 0 and with no inversion at the end,
// unlike the CRC of zip files. A lone byte of 1 is shifted up to the top bit in seven steps and
// the eighth turns it into 0x04c11db7.
juce::uint32 oggChecksum (const juce::uint8* bytes, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) bytes[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The total is a 36-bit number: its top 4 bits share a byte with the sample width, which has to be
// kept, and the other 32 follow. For 5,000,000,000 (0x12a05f200) the low half of s[13] becomes 1
// and the next bytes 2a 05 f2 00. The 42 bytes asked for are "fLaC", a block header of 4 and the
// 34 of STREAMINFO.
juce::MemoryBlock withFlacTotal (juce::MemoryBlock flac, juce::uint64 total)
{
    if (flac.getSize() < 42 || std::memcmp (flac.getData(), "fLaC", 4) != 0)
        return {};
    auto* s = static_cast<juce::uint8*> (flac.getData()) + 8;
    s[13] = (juce::uint8) ((s[13] & 0xf0) | ((total >> 32) & 0x0f));
    putBigEndian32 (s + 14, (juce::uint32) total);
    return flac;
}

// Encoders write "Xing" for a variable bit rate and "Info" for a constant one, with the same
// layout after it. The lowest flag bit says whether a frame count is present; without it, the
// bytes at offset 8 would belong to another field.
juce::MemoryBlock withXingFrames (juce::MemoryBlock mp3, juce::uint32 frames)
{
    auto at = find (mp3, "Xing", 4);
    if (at < 0)
        at = find (mp3, "Info", 4);
    auto* data = static_cast<juce::uint8*> (mp3.getData());
    if (at < 0 || (bigEndian32 (data + at + 4) & 1) == 0)
        return {};
    putBigEndian32 (data + at + 8, frames);
    return mp3;
}

// Changes the movie header and the first track's media header, as a reader may take its length
// from either. Each is in units of its own time scale: 10 seconds at 44100 units are 441000. The
// product has to fit in 32 bits, about 27 hours at that scale.
juce::MemoryBlock withMovieDuration (juce::MemoryBlock mp4, double seconds)
{
    for (const auto& path : { juce::StringArray { "moov", "mvhd" }, juce::StringArray { "moov", "trak", "mdia", "mdhd" } })
    {
        const auto at = findMp4Box (mp4, path);
        if (at < 0)
            return {};
        auto* payload = static_cast<juce::uint8*> (mp4.getData()) + at + 8;
        // Only version 0 has 32-bit times, with the time scale at 12 and the duration at 16.
        // Version 1 widens the times and moves both fields.
        if (payload[0] != 0)
            return {};
        putBigEndian32 (payload + 16, (juce::uint32) (seconds * bigEndian32 (payload + 12)));
    }
    return mp4;
}

juce::MemoryBlock withAsfDuration (juce::MemoryBlock asf, double seconds)
{
    const unsigned char fileProperties[16] = { 0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11, 0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65 };
    const auto at = find (asf, fileProperties, 16);
    if (at < 0)
        return {};
    // The offsets count from the start of the 16-byte identifier. Times are in units of 100
    // nanoseconds, so 10 seconds become 100,000,000.
    auto* object = static_cast<juce::uint8*> (asf.getData()) + at;
    const auto hundredNanoseconds = (juce::uint64) (seconds * 1.0e7);
    putLittleEndian64 (object + 64, hundredNanoseconds); // played
    putLittleEndian64 (object + 72, hundredNanoseconds); // sent
    return asf;
}

juce::MemoryBlock withWebmDuration (juce::MemoryBlock webm, double seconds)
{
    // The Duration element of the segment's info: a float of 8 (or 4) bytes, in milliseconds.
    for (const unsigned char size : { 0x88, 0x84 })
    {
        const unsigned char id[3] = { 0x44, 0x89, size };
        const auto at = find (webm, id, 3);
        if (at < 0)
            continue;
        auto* value = static_cast<juce::uint8*> (webm.getData()) + at + 3;
        if (size == 0x88)
        {
            juce::uint64 bits;
            const double ms = seconds * 1000.0;
            std::memcpy (&bits, &ms, 8);
            for (int i = 0; i < 8; ++i)
                value[i] = (juce::uint8) (bits >> (56 - 8 * i));
        }
        else
        {
            juce::uint32 bits;
            const float ms = (float) (seconds * 1000.0);
            std::memcpy (&bits, &ms, 4);
            putBigEndian32 (value, bits);
        }
        return webm;
    }
    return {};
}

juce::MemoryBlock withLastGranule (juce::MemoryBlock ogg, juce::uint64 granule)
{
    // The last page, found from the end; its checksum is made again.
    juce::int64 last = -1;
    // Stepping on by one from each match makes the search end, with last at the final match.
    for (juce::int64 at = 0; (at = find (ogg, "OggS", 4, (size_t) at)) >= 0; ++at)
        last = at;
    // 27 bytes are the fixed part of a page header, which holds both fields changed below.
    if (last < 0 || last + 27 > (juce::int64) ogg.getSize())
        return {};

    auto* page = static_cast<juce::uint8*> (ogg.getData()) + last;
    const auto size = ogg.getSize() - (size_t) last;
    putLittleEndian64 (page + 6, granule);
    // An Ogg checksum is computed with its own four bytes at zero, and after the new granule
    // position is in place. It covers everything from last to the end of the file, so the page
    // must be the last thing in it.
    std::memset (page + 22, 0, 4);
    const auto crc = oggChecksum (page, size);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));
    return ogg;
}

// Where a FLAC stream's frames start, and where the last one ends, as libFLAC decodes them.
std::vector<juce::uint64> flacFrameOffsets (const juce::MemoryBlock& flac)
{
    struct Source
    {
        const juce::MemoryBlock& bytes;
        size_t position = 0;
    } source { flac };

    // The callbacks capture nothing, as libFLAC takes plain function pointers, and reach the
    // source through the data pointer. Zero bytes left is reported as the end of the stream.
    const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& s = *static_cast<Source*> (data);
        *bytes = std::min (*bytes, s.bytes.getSize() - s.position);
        std::memcpy (buffer, static_cast<const char*> (s.bytes.getData()) + s.position, *bytes);
        s.position += *bytes;
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    // libFLAC needs this callback to answer FLAC__stream_decoder_get_decode_position. Seeking is
    // not offered, as the stream is read once from front to back.
    const auto tell = [] (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<Source*> (data)->position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
    {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    std::vector<juce::uint64> offsets;
    auto* decoder = FLAC__stream_decoder_new();
    if (FLAC__stream_decoder_init_stream (decoder, read, nullptr, tell, nullptr, nullptr, write, nullptr, error, &source)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata (decoder))
    {
        // The position after the metadata is the first frame's start, and after each decoded frame
        // it is the next one's. A stream of 10 frames so gives 11 offsets, the last being the end.
        // A position that did not move ends the loop.
        for (FLAC__uint64 at = 0; FLAC__stream_decoder_get_decode_position (decoder, &at); )
        {
            if (! offsets.empty() && at == offsets.back())
                break;
            offsets.push_back (at);
            if (! FLAC__stream_decoder_process_single (decoder)
                || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
        }
    }
    FLAC__stream_decoder_delete (decoder);
    return offsets;
}

} // namespace

juce::MemoryBlock flacClaimingChannels (const juce::MemoryBlock& flac, int channels)
{
    if (flac.getSize() < 42 || std::memcmp (flac.getData(), "fLaC", 4) != 0)
        return {};
    auto copy = flac;
    auto* s = static_cast<juce::uint8*> (copy.getData()) + 8;
    // Bits 1 to 3 hold the channel count less one, between the end of the sample rate and the
    // start of the sample width, which the mask 0xf1 keeps. For 44.1 kHz stereo of 16 bits the
    // byte is 0x42, and a claim of 6 channels makes it 0x4a. channels should be from 1 to 8.
    s[12] = (juce::uint8) ((s[12] & 0xf1) | (((channels - 1) & 7) << 1));
    return copy;
}

juce::MemoryBlock flacWithSecondStreamInfo (const juce::MemoryBlock& flac, int channels)
{
    const auto claiming = flacClaimingChannels (flac, channels);
    if (claiming.isEmpty())
        return {};

    // The first block loses its last-block flag to the second, which takes it over.
    juce::MemoryBlock copy (flac.getData(), 42);
    auto second = juce::MemoryBlock (static_cast<const char*> (claiming.getData()) + 4, 38);
    static_cast<juce::uint8*> (copy.getData())[4] &= 0x7f;
    // The rest of the byte is the block type, and 0 is STREAMINFO.
    static_cast<juce::uint8*> (second.getData())[0] = (juce::uint8) (static_cast<const juce::uint8*> (flac.getData())[4] & 0x80);
    copy.append (second.getData(), second.getSize());
    copy.append (static_cast<const char*> (flac.getData()) + 42, flac.getSize() - 42);
    return copy;
}

// Frames are counted from 0 and last is not included: with first 3 and last 5, frames 3 and 4 come
// from other. last may equal the number of frames, because the offsets end with the stream's end.
juce::MemoryBlock flacWithFramesOf (const juce::MemoryBlock& flac, const juce::MemoryBlock& other, int first, int last)
{
    const auto frames = flacFrameOffsets (flac);
    const auto others = flacFrameOffsets (other);
    // Frame 0 has to stay from flac, so first is at least 1. Unequal frame counts show that the
    // two encodings do not line up.
    if (first < 1 || first >= last || (size_t) last >= frames.size() || frames.size() != others.size())
        return {};

    juce::MemoryBlock result;
    const auto append = [&result] (const juce::MemoryBlock& bytes, juce::uint64 from, juce::uint64 to)
    {
        result.append (static_cast<const char*> (bytes.getData()) + from, (size_t) (to - from));
    };
    append (flac, 0, frames[(size_t) first]);
    append (other, others[(size_t) first], others[(size_t) last]);
    append (flac, frames[(size_t) last], flac.getSize());
    return result;
}

juce::int64 findMp4Box (const juce::MemoryBlock& mp4, const juce::StringArray& path)
{
    if (path.isEmpty())
        return -1;
    return findBox (static_cast<const juce::uint8*> (mp4.getData()), 0, (juce::int64) mp4.getSize(), path, 0);
}

juce::MemoryBlock withMp4Field (const juce::MemoryBlock& mp4, const juce::StringArray& path, int payloadOffset, juce::uint32 value)
{
    const auto at = findMp4Box (mp4, path);
    // The field must end within the file; whether it lies within the box is left to the caller.
    if (at < 0 || at + 8 + payloadOffset + 4 > (juce::int64) mp4.getSize())
        return {};
    auto copy = mp4;
    putBigEndian32 (static_cast<juce::uint8*> (copy.getData()) + at + 8 + payloadOffset, value);
    return copy;
}

// In stsz the field at 4 is a size shared by the samples and the one at 8 their count. With a
// shared size that is not 0 no table of sizes is needed, so the claim costs the file no bytes. In
// stsc the field at 12 is the first entry's number of samples per chunk.
juce::MemoryBlock withSampleBomb (const juce::MemoryBlock& mp4)
{
    const juce::StringArray sizes { "moov", "trak", "mdia", "minf", "stbl", "stsz" };
    const juce::StringArray chunks { "moov", "trak", "mdia", "minf", "stbl", "stsc" };
    const auto bytes = withMp4Field (withMp4Field (mp4, sizes, 4, 1), sizes, 8, 50000000);
    return withMp4Field (bytes, chunks, 12, 50000000);
}

juce::MemoryBlock withRunBomb (const juce::MemoryBlock& fragmentedMp4)
{
    const juce::StringArray run { "moof", "traf", "trun" };
    // The first field holds version and flags. Leaving only flag 1, the data offset, says that the
    // samples have no fields of their own, so a huge count at offset 4 needs no bytes behind it.
    return withMp4Field (withMp4Field (fragmentedMp4, run, 0, 0x000001), run, 4, 8000000);
}

// The extension is matched exactly, with its dot and in lower case. sampleRate matters for FLAC,
// MP3 and Ogg only. For .opus it has to be 48000, the rate at which Opus counts granule positions.
juce::MemoryBlock withClaimedSeconds (const juce::MemoryBlock& bytes, const juce::String& extension, double seconds, double sampleRate)
{
    if (extension == ".flac")
        return withFlacTotal (bytes, (juce::uint64) (seconds * sampleRate));
    if (extension == ".mp3")
        return withXingFrames (bytes, (juce::uint32) (seconds * sampleRate / 1152.0));
    if (extension == ".m4a")
        return withMovieDuration (bytes, seconds);
    if (extension == ".wma")
        return withAsfDuration (bytes, seconds);
    if (extension == ".webm")
        return withWebmDuration (bytes, seconds);
    if (extension == ".opus" || extension == ".ogg")
        return withLastGranule (bytes, (juce::uint64) (seconds * sampleRate));
    return {};
}

} // namespace quenwick::test
