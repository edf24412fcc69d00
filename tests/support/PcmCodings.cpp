/*
 * Edits or rebuilds WAV and AIFF files in memory by walking their chunks to the one that matters
 * and overwriting fields at fixed offsets from its header. The editing functions take their block
 * by value, so the caller's bytes stay as they were. Chunk positions count from the start of the
 * file and point at the four-character name, so a chunk's content begins 8 bytes later.
 */
#include "support/PcmCodings.h"

#include <cstring>

namespace quenwick::test
{
namespace
{

// Where the chunk of that type starts (its header), or -1.
juce::int64 findCodingChunk (const juce::MemoryBlock& bytes, const char* id, bool bigEndian)
{
    const auto* b = static_cast<const char*> (bytes.getData());
    // The first 12 bytes are the file's own header: its name, size and form type. A chunk needs 8
    // more for its name and length, so a shorter rest ends the search.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        if (std::memcmp (b + at, id, 4) == 0)
            return (juce::int64) at;
        const auto length = bigEndian ? juce::ByteOrder::bigEndianInt (b + at + 4) : juce::ByteOrder::littleEndianInt (b + at + 4);
        // Chunks start at even offsets and the pad byte is not part of the length: a length of 5
        // advances 8 + 5 + 1 = 14 bytes.
        at += 8 + (size_t) length + (length & 1);
    }
    return -1;
}

} // namespace

juce::MemoryBlock withDataSizeZero (juce::MemoryBlock wav)
{
    const auto data = findCodingChunk (wav, "data", false);
    if (data < 0)
        return {};
    std::memset (static_cast<char*> (wav.getData()) + data + 4, 0, 4);
    return wav;
}

juce::MemoryBlock withTwelveBits (juce::MemoryBlock wav)
{
    const auto format = findCodingChunk (wav, "fmt ", false), data = findCodingChunk (wav, "data", false);
    if (format < 0 || data < 0)
        return {};
    auto* b = static_cast<juce::uint8*> (wav.getData());
    // Bits per sample sits 14 bytes into the format chunk, low byte first. The sample's two-byte
    // container stays as it is.
    b[format + 8 + 14] = 12;
    // The low byte of a little-endian sample comes first: 0x1237 is stored as 37 12 and becomes 30
    // 12, which is 0x1230.
    for (auto at = (size_t) data + 8; at + 1 < wav.getSize(); at += 2)
        b[at] &= 0xf0;
    return wav;
}

juce::MemoryBlock withHeaderId (juce::MemoryBlock bytes, const char* id)
{
    if (bytes.getSize() < 12)
        return {};
    bytes.copyFrom (id, 0, 4);
    return bytes;
}

juce::MemoryBlock withAiffFrameCount (juce::MemoryBlock aiff, juce::uint32 frames)
{
    const auto comm = findCodingChunk (aiff, "COMM", true);
    if (comm < 0 || (size_t) comm + 8 + 6 > aiff.getSize())
        return {};
    const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (frames);
    // The frame count follows the two-byte channel count and is big-endian, as all AIFF numbers
    // are.
    aiff.copyFrom (&bigEndian, (int) comm + 8 + 2, 4);
    return aiff;
}

juce::MemoryBlock aifcOf (const juce::MemoryBlock& aiff, const char* coding)
{
    const auto* b = static_cast<const char*> (aiff.getData());
    const auto comm = findCodingChunk (aiff, "COMM", true);
    // A chunk found at 12 or later proves that the bytes at 8 exist, so the position is tested
    // first.
    if (comm < 0 || std::memcmp (b + 8, "AIFF", 4) != 0 || (size_t) comm + 8 + 18 > aiff.getSize())
        return {};

    juce::MemoryOutputStream out;
    out.write ("FORM\0\0\0\0AIFC", 12);
    out.write (b + 12, (size_t) comm - 12);
    out.write ("COMM", 4);
    // 18 bytes of the AIFF's COMM, 4 for the coding and 2 for the empty name with its pad.
    out.writeIntBigEndian (24);
    out.write (b + comm + 8, 18);
    out.write (coding, 4);
    out.writeShort (0); // the coding's name, empty, and its pad byte
    const auto rest = (size_t) comm + 8 + 18;
    out.write (b + rest, aiff.getSize() - rest);

    auto result = out.getMemoryBlock();
    // The size written as zero above can be filled in now: it counts everything after the first 8
    // bytes.
    const auto formBytes = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) result.getSize() - 8);
    result.copyFrom (&formBytes, 4, 4);
    return result;
}

} // namespace quenwick::test
