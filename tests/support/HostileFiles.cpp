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
