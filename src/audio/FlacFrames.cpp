#include "audio/FlacFrames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quenwick
{

namespace
{

struct StreamInfo
{
    int maxBlockSize = 0, channels = 0, bitsPerSample = 0;
    juce::int64 sampleRate = 0;
    juce::int64 audioStart = 0; // the first byte after the metadata
};

std::optional<StreamInfo> readStreamInfo (juce::InputStream& in)
{
    juce::uint8 head[4 + 4 + 34];
    if (! in.setPosition (0) || in.read (head, (int) sizeof (head)) != (int) sizeof (head)
        || std::memcmp (head, "fLaC", 4) != 0 || (head[4] & 0x7f) != 0)
        return std::nullopt;

    const auto* s = head + 8;
    StreamInfo info;
    info.maxBlockSize = (s[2] << 8) | s[3];
    info.sampleRate = ((juce::int64) s[10] << 12) | (s[11] << 4) | (s[12] >> 4);
    info.channels = ((s[12] >> 1) & 7) + 1;
    info.bitsPerSample = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;

    // The metadata blocks, to the last one.
    juce::int64 pos = 4;
    for (int blocks = 0; blocks < 100000; ++blocks)
    {
        juce::uint8 blockHead[4];
        if (! in.setPosition (pos) || in.read (blockHead, 4) != 4)
            return std::nullopt;
        pos += 4 + (((juce::int64) blockHead[1] << 16) | (blockHead[2] << 8) | blockHead[3]);
        if ((blockHead[0] & 0x80) != 0)
        {
            info.audioStart = pos;
            return info;
        }
    }
    return std::nullopt;
}

juce::uint8 headerChecksum (const juce::uint8* bytes, int size)
{
    juce::uint8 crc = 0;
    for (int i = 0; i < size; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The first sample after the frame whose header starts at `b` (at least 16 bytes readable), or
// nothing when no frame of this stream starts there.
std::optional<juce::int64> frameEnd (const juce::uint8* b, const StreamInfo& info)
{
    if (b[0] != 0xff || (b[1] & 0xfe) != 0xf8 || (b[3] & 1) != 0)
        return std::nullopt;

    const bool variable = (b[1] & 1) != 0;
    const int blockCode = b[2] >> 4, rateCode = b[2] & 0xf;
    const int channelCode = b[3] >> 4, sizeCode = (b[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3)
        return std::nullopt;

    if ((channelCode < 8 ? channelCode + 1 : 2) != info.channels)
        return std::nullopt;

    static const int bitsOfCode[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    if (sizeCode != 0 && bitsOfCode[sizeCode] != info.bitsPerSample)
        return std::nullopt;

    static const juce::int64 rateOfCode[] = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    if (rateCode >= 1 && rateCode <= 11 && rateOfCode[rateCode] != info.sampleRate)
        return std::nullopt;

    // The frame or sample number, coded as UTF-8 codes a character.
    int at = 4;
    int extra = 0;
    juce::uint64 number = b[at];
    if ((b[at] & 0x80) != 0)
    {
        int lead = 0;
        while (lead < 8 && (b[at] & (0x80 >> lead)) != 0)
            ++lead;
        if (lead == 1 || lead == 8 || (! variable && lead > 6))
            return std::nullopt;
        extra = lead - 1;
        number = b[at] & (0xff >> (lead + 1));
    }
    ++at;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if ((b[at] & 0xc0) != 0x80)
            return std::nullopt;
        number = (number << 6) | (b[at] & 0x3f);
    }

    int blockSize = 0;
    if (blockCode == 1)
        blockSize = 192;
    else if (blockCode <= 5)
        blockSize = 576 << (blockCode - 2);
    else if (blockCode == 6)
        blockSize = b[at++] + 1;
    else if (blockCode == 7)
    {
        blockSize = ((b[at] << 8) | b[at + 1]) + 1;
        at += 2;
    }
    else
        blockSize = 256 << (blockCode - 8);

    at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14 ? 2 : 0);

    if (headerChecksum (b, at) != b[at])
        return std::nullopt;

    if (info.maxBlockSize >= 16 && blockSize > info.maxBlockSize)
        return std::nullopt;

    const auto first = variable ? (juce::int64) number : (juce::int64) number * std::max (info.maxBlockSize, 1);
    return first + blockSize;
}

} // namespace

std::optional<juce::int64> flacFramesHeld (juce::InputStream& in, juce::int64 claimedFrames)
{
    const auto original = in.getPosition();
    const auto total = in.getTotalLength();
    std::optional<juce::int64> result;

    if (const auto info = readStreamInfo (in); info.has_value() && total > info->audioStart)
    {
        constexpr int chunk = 65536, headerRoom = 16;
        std::vector<juce::uint8> bytes ((size_t) (chunk + headerRoom), 0);

        // Backwards from the end, a chunk at a time; a header may run into the next chunk.
        for (auto chunkEnd = total; ! result.has_value() && chunkEnd > info->audioStart;)
        {
            const auto chunkStart = std::max (info->audioStart, chunkEnd - chunk);
            const int size = (int) std::min<juce::int64> (chunkEnd - chunkStart + headerRoom, total - chunkStart);
            std::fill (bytes.begin(), bytes.end(), (juce::uint8) 0);
            if (! in.setPosition (chunkStart) || in.read (bytes.data(), size) != size)
                break;

            for (auto i = (int) (chunkEnd - chunkStart) - 1; i >= 0; --i)
                if (bytes[(size_t) i] == 0xff)
                    if (const auto end = frameEnd (bytes.data() + i, *info); end.has_value() && (claimedFrames <= 0 || *end <= claimedFrames))
                    {
                        result = end;
                        break;
                    }

            chunkEnd = chunkStart;
        }
    }

    in.setPosition (original);
    return result;
}

} // namespace quenwick
