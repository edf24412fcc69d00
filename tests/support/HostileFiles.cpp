#include "support/HostileFiles.h"

#include <random>

namespace quenwick::test
{

juce::MemoryBlock wavBytes (int channels, int bits, juce::uint32 rate, juce::uint32 claimedDataBytes, size_t dataBytes)
{
    juce::MemoryOutputStream out;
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
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 37));
    return out.getMemoryBlock();
}

juce::MemoryBlock extensibleWavBytes (int channels, bool rf64, juce::int64 claimedDataBytes, size_t dataBytes)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = (juce::uint16) (channels * 2);
    out.write (rf64 ? "RF64" : "RIFF", 4);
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

juce::MemoryBlock withChunk (const juce::MemoryBlock& wav, const char* id, juce::uint32 claimedLength, size_t bytes)
{
    juce::MemoryOutputStream out;
    out.write (wav.getData(), wav.getSize());
    out.write (id, 4);
    out.writeInt ((int) claimedLength);
    for (size_t i = 0; i < bytes; ++i)
        out.writeByte (0);

    auto block = out.getMemoryBlock();
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 8));
    block.copyFrom (&riffSize, 4, 4);
    return block;
}

juce::MemoryBlock wideAiffBytes()
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (82);
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (1000);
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

juce::MemoryBlock garbageBytes (size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) (random() & 0xff);
    return block;
}

} // namespace quenwick::test
