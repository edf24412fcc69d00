/*
 * Finds the links of a chained Ogg file and where the audio of one begins. Both searches step from
 * page to page through readPage, which accepts only a page that matches its checksum, so the
 * letters OggS inside packet data are not taken for a page. findOggLinks goes over the whole file
 * and skips damage by searching for the next valid page. findOggAudioStart works on a link from
 * that result, relying on its bounds, serial and last granule. Both put the stream back where it
 * was.
 */
#include "audio/OggLinks.h"

#include <array>
#include <cstring>

extern "C"
{
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace quenwick
{

namespace
{

constexpr int headerBytes = 27;
// A header, up to 255 lacing values and up to 255 bytes for each: 65307. Page buffers need this
// size, since readPage does not check it.
constexpr int largestPage = headerBytes + 255 + 255 * 255;

// The page checksum: CRC-32 with the polynomial 0x04c11db7, no reflection, starting at 0.
// FFmpeg's table runs four bytes a step; its result comes byte-swapped.
juce::uint32 pageChecksum (const juce::uint8* bytes, size_t size)
{
    static const auto* table = av_crc_get_table (AV_CRC_32_IEEE);
    return av_bswap32 (av_crc (table, 0, bytes, size));
}

// The next place at or after `from` where a page may begin; -1 when there is none.
juce::int64 nextCapture (juce::InputStream& in, juce::int64 from, juce::int64 total)
{
    constexpr int chunk = 65536;
    std::array<char, chunk> bytes;

    // Chunks overlap by 3 bytes, so that a pattern cut by a chunk's end is found whole in the
    // next.
    for (auto pos = from; pos + 4 <= total; pos += chunk - 3)
    {
        if (! in.setPosition (pos))
            return -1;
        const int got = in.read (bytes.data(), chunk);
        for (int i = 0; i + 4 <= got; ++i)
            if (std::memcmp (bytes.data() + i, "OggS", 4) == 0)
                return pos + i;
        // A short read means the end of the stream.
        if (got < chunk)
            return -1;
    }
    return -1;
}

// The page at pos, checked whole against its checksum, into page; its size, or 0 when no
// valid page starts there.
int readPage (juce::InputStream& in, juce::int64 pos, std::vector<juce::uint8>& page)
{
    auto* p = page.data();
    // The order matters: each read goes on where the last stopped, and p[26], the number of lacing
    // values, counts only once the header is in.
    const bool whole = in.setPosition (pos) && in.read (p, headerBytes) == headerBytes
                       && std::memcmp (p, "OggS", 4) == 0 && p[4] == 0
                       && in.read (p + headerBytes, p[26]) == p[26];
    if (! whole)
        return 0;

    int size = headerBytes + p[26];
    // The lacing values add up to the body's length: 255, 255 and 10 give 27 + 3 + 520 = 550
    // bytes.
    for (int i = 0; i < p[26]; ++i)
        size += p[headerBytes + i];

    if (in.read (p + headerBytes + p[26], size - headerBytes - p[26]) != size - headerBytes - p[26])
        return 0;

    const auto stored = (juce::uint32) p[22] | ((juce::uint32) p[23] << 8) | ((juce::uint32) p[24] << 16) | ((juce::uint32) p[25] << 24);
    // The checksum is computed with its own field zeroed, so the page handed back has zeros there.
    std::memset (p + 22, 0, 4);
    return pageChecksum (p, (size_t) size) == stored ? size : 0;
}

juce::uint32 serialOf (const juce::uint8* p)
{
    return (juce::uint32) p[14] | ((juce::uint32) p[15] << 8) | ((juce::uint32) p[16] << 16) | ((juce::uint32) p[17] << 24);
}

// Little-endian from bytes 6 to 13. -1 marks a page on which no packet ends.
juce::int64 granuleOf (const juce::uint8* p)
{
    juce::uint64 g = 0;
    for (int i = 13; i >= 6; --i)
        g = (g << 8) | p[i];
    return (juce::int64) g;
}

} // namespace

std::vector<OggLink> findOggLinks (juce::InputStream& in, size_t maxLinks)
{
    const auto original = in.getPosition();
    const auto total = in.getTotalLength();
    std::vector<OggLink> links;
    std::vector<juce::uint8> page ((size_t) largestPage);

    char magic[4] {};
    if (total >= headerBytes && in.setPosition (0) && in.read (magic, 4) == 4 && std::memcmp (magic, "OggS", 4) == 0)
    {
        // A link reaches to the end of the file until the next one is found and cuts it short.
        links.push_back ({ 0, total });
        bool dataSeen = false; // a page after the link's opening pages
        juce::int64 pos = 0;

        while (pos >= 0 && pos + headerBytes <= total)
        {
            const int size = readPage (in, pos, page);

            // Damage between pages: the next page is where the stream goes on.
            if (size == 0)
            {
                // From pos + 1, or the same bad page would be found again. -1 ends the loop.
                pos = nextCapture (in, pos + 1, total);
                continue;
            }

            const auto* p = page.data();
            const bool opening = (p[5] & 0x02) != 0;
            // Streams running side by side open with several such pages in a row, all of one link.
            // Only an opening page after other pages starts a new link.
            if (opening && dataSeen)
            {
                links.back().end = pos;
                links.push_back ({ pos, total });
                dataSeen = false;
                // The result can hold maxLinks + 1 entries, which shows that the limit was passed.
                // The last one then has no serial read and ends at the file's end.
                if (links.size() > maxLinks)
                    break;
            }
            if (pos == links.back().start)
                links.back().serial = serialOf (p);
            // Pages of other streams, and those where no packet ends, do not move the link's last
            // granule.
            if (serialOf (p) == links.back().serial && granuleOf (p) != -1)
                links.back().lastGranule = granuleOf (p);

            dataSeen = dataSeen || ! opening;
            pos += size;
        }
    }

    in.setPosition (original);
    return links;
}

// Counts packets ended in the link's own stream up to the first page that ends one beyond the
// headers. A damaged page ends the search with nothing found.
std::optional<OggAudioStart> findOggAudioStart (juce::InputStream& in, const OggLink& link, int headerPackets)
{
    const auto original = in.getPosition();
    std::vector<juce::uint8> page ((size_t) largestPage);
    std::optional<OggAudioStart> found;
    int ended = 0;

    for (auto pos = link.start; pos + headerBytes <= link.end;)
    {
        const int size = readPage (in, pos, page);
        if (size == 0)
            break;

        const auto* p = page.data();
        pos += size;
        if (serialOf (p) != link.serial)
            continue;

        // A lacing value below 255 ends a packet.
        for (int i = 0; i < p[26]; ++i)
            ended += p[headerBytes + i] < 255 ? 1 : 0;

        // With 3 header packets, pages ending 1, 2 and 20 packets bring the count to 23: the third
        // page is the one, with 20 audio packets.
        if (ended > headerPackets)
        {
            const auto granule = granuleOf (p);
            if (granule >= 0)
                found = OggAudioStart { granule, ended - headerPackets, (p[5] & 0x04) != 0 || granule == link.lastGranule };
            break;
        }
    }

    in.setPosition (original);
    return found;
}

} // namespace quenwick
