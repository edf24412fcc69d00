/*
 * Checks the counts in an MP4's boxes against the bytes that could back them, without decoding
 * anything. The walk recurses from the top level through the container boxes, and whatever is not
 * a container goes to the table checks. The first problem found is kept and ends the walk.
 * Sample-to-chunk tables are set aside with the index of their track, because judging them takes
 * the track's chunk count, which may come later in the file; they are checked once the walk is
 * over. Whatever cannot be read or parsed ends its list quietly and is not a problem.
 */
#include "audio/Mp4Boxes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace quenwick
{

namespace
{

// Packs four letters as a box type reads in the file, so "moov" is 0x6d6f6f76. The cast to uint8
// keeps a char above 127 from spreading its sign over the other bytes. The array length admits
// four letters and the terminator, nothing else.
constexpr juce::uint32 fourcc (const char (&t)[5])
{
    return ((juce::uint32) (juce::uint8) t[0] << 24) | ((juce::uint32) (juce::uint8) t[1] << 16)
         | ((juce::uint32) (juce::uint8) t[2] << 8) | (juce::uint32) (juce::uint8) t[3];
}

// FFmpeg gives up deeper than ten; a little more costs nothing.
constexpr int maxDepth = 16;

// Where the children of a sample description may start, counted from the entry's first byte:
// sound descriptions of versions 0, 1 and 2, and picture descriptions.
constexpr juce::int64 sampleEntryChildren[] = { 36, 52, 72, 86 };

struct Box
{
    // payload is the first byte after the header, 8 or 16 bytes from start.
    juce::int64 start = 0, payload = 0, end = 0; // end may lie beyond the parent or the file
    juce::uint32 type = 0;
};

class Walker
{
public:
    explicit Walker (juce::InputStream& s) : in (s), total (s.getTotalLength()) {}

    juce::Result run()
    {
        // Too short for even one box header.
        if (total < 8)
            return juce::Result::ok();

        walk (0, total, 0, true);

        // A fragment index at the end, which FFmpeg finds through the last box whatever lies before.
        if (auto offset = u32 (total - 4); problem.isEmpty() && offset.has_value() && u32 (total - 12) == fourcc ("mfro")
                                            && *offset <= (juce::uint64) total && *offset >= 8)
            if (auto box = boxAt (total - (juce::int64) *offset, total))
                visit (*box, total, 1);

        // By now each track's chunk count is known if its table was found. A table met before any
        // track has stream -1 and is checked without a count.
        for (const auto& s : sampleToChunk)
            if (problem.isEmpty())
                checkSampleToChunk (s.box, s.stream >= 0 ? streams[(size_t) s.stream].chunks : std::nullopt);

        return problem.isEmpty() ? juce::Result::ok() : juce::Result::fail (problem);
    }

private:
    struct PendingTable
    {
        Box box;
        // Index into streams, or -1 when no track had been opened.
        int stream;
    };

    // Big-endian, through a cache: tables are read entry by entry.
    std::optional<juce::uint64> number (juce::int64 at, int bytes)
    {
        // Written as a subtraction so that a huge `at` cannot overflow the sum.
        if (at < 0 || at > total - bytes)
            return std::nullopt;

        // A miss refills the cache from `at` itself, so reading forward costs one read of the
        // stream per 64 KB, while a step back before cacheStart costs a new one.
        if (at < cacheStart || at + bytes > cacheStart + (juce::int64) cached)
        {
            cacheStart = at;
            cached = 0;
            if (! in.setPosition (at))
                return std::nullopt;
            // A short read is kept at its real length; the test above then refills for anything
            // beyond it.
            cached = (size_t) std::max (0, in.read (cache.data(), (int) cache.size()));
            if ((juce::int64) cached < bytes)
                return std::nullopt;
        }

        juce::uint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | cache[(size_t) (at - cacheStart + i)];
        return v;
    }

    // Past the end of the file these give an empty optional, which compares unequal to every
    // fourcc, so callers can compare without testing first.
    std::optional<juce::uint64> u32 (juce::int64 at) { return number (at, 4); }
    std::optional<juce::uint64> u64 (juce::int64 at) { return number (at, 8); }

    // The box at `at`, or nothing where the list of boxes ends.
    std::optional<Box> boxAt (juce::int64 at, juce::int64 limit)
    {
        const auto size = u32 (at);
        const auto type = u32 (at + 4);
        if (at + 8 > limit || ! size.has_value() || ! type.has_value())
            return std::nullopt;

        Box box { at, at + 8, 0, (juce::uint32) *type };
        juce::uint64 length = *size;
        // Size 1 announces a 64-bit length after the type, and size 0 a box that runs to the
        // limit. A size of 24 at offset 100 gives payload 108 and end 124.
        if (*size == 1)
        {
            const auto large = u64 (at + 8);
            if (! large.has_value())
                return std::nullopt;
            length = *large;
            box.payload = at + 16;
        }
        else if (*size == 0)
        {
            length = (juce::uint64) (limit - at);
        }

        // A length smaller than its own header ends the list. This also guarantees that end lies
        // beyond start, without which walk would not advance.
        if (length < (juce::uint64) (box.payload - at))
            return std::nullopt;
        // A 64-bit length can exceed what a signed offset holds; it is capped at the largest
        // offset instead of wrapping to a negative one.
        box.end = length > (juce::uint64) (std::numeric_limits<juce::int64>::max() - at) ? std::numeric_limits<juce::int64>::max()
                                                                                        : at + (juce::int64) length;
        return box;
    }

    // Keeps the first reason only. A non-empty problem is also the signal that stops the loops.
    void fail (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why;
    }

    // Visits the boxes side by side from `from` on, each starting where the one before ends. A box
    // that reaches or passes the limit is the last one.
    void walk (juce::int64 from, juce::int64 limit, int depth, bool topLevel = false)
    {
        for (auto at = from; problem.isEmpty() && at < limit;)
        {
            const auto box = boxAt (at, limit);
            if (! box.has_value())
                return;

            visit (*box, limit, depth, topLevel);
            if (box->end >= limit)
                return;
            at = box->end;
        }
    }

    // A table of `count` entries of `entryBytes` each, from `from`, must lie within its box and
    // the file: FFmpeg reads a table's count, not its box's size.
    bool tableFits (const Box& box, juce::int64 limit, juce::int64 from, juce::uint64 count, juce::uint64 entryBytes, const char* name)
    {
        // The tightest of three ends counts, since a box may claim to reach beyond its parent or
        // the file.
        const auto end = std::min ({ box.end, limit, total });
        const auto room = (juce::uint64) std::max<juce::int64> (0, end - from);
        // Dividing the room avoids overflow in count * entryBytes. With 100 bytes of room and
        // entries of 12, a count of 8 passes and 9 fails. An entry size of 0 passes with any
        // count, so such callers must bound the count themselves.
        if (entryBytes > 0 && count > room / entryBytes)
        {
            fail (juce::String ("a ") + name + " table longer than its box");
            return false;
        }
        return true;
    }

    // Rests on each sample taking at least one byte of the file.
    bool atMostOnePerByte (juce::uint64 count, const char* what)
    {
        if (count > (juce::uint64) total)
        {
            fail (juce::String ("more ") + what + " than the file has bytes");
            return false;
        }
        return true;
    }

    // Sorts a box by type: containers are walked one level deeper, a few need their children
    // located first, and the rest goes to checkTable.
    void visit (const Box& box, juce::int64 limit, int depth, bool topLevel = false)
    {
        // Bounds the recursion; what lies deeper is passed over without a complaint.
        if (depth > maxDepth)
            return;

        // Children are held to the parent's limit even where the box claims more.
        const auto inner = std::min (box.end, limit);
        const auto p = box.payload;
        const auto type = box.type;

        // FFmpeg takes a top-level 'free' or 'hoov' box that opens with a movie header for the movie.
        bool movie = type == fourcc ("moov") || type == fourcc ("hoov");
        if (topLevel && type == fourcc ("free"))
            if (const auto first = u32 (p + 4); first == fourcc ("mvhd") || first == fourcc ("cmov"))
                movie = true;

        if (type == fourcc ("cmov"))
        {
            // Compressed movie headers hold their tables where no check reaches; no encoder in use
            // writes them.
            fail ("compressed movie headers");
            return;
        }

        if (type == fourcc ("trak"))
        {
            // Pushed before the walk, because the tables inside find their track as the last
            // element.
            streams.push_back ({});
            walk (p, inner, depth + 1);
            return;
        }

        if (movie || type == fourcc ("mdia") || type == fourcc ("minf") || type == fourcc ("stbl") || type == fourcc ("edts")
            || type == fourcc ("dinf") || type == fourcc ("mvex") || type == fourcc ("moof") || type == fourcc ("traf")
            || type == fourcc ("mfra") || type == fourcc ("udta") || type == fourcc ("tref") || type == fourcc ("sinf")
            || type == fourcc ("schi") || type == fourcc ("wave") || type == fourcc ("ilst") || type == fourcc ("clip")
            || type == fourcc ("matt"))
        {
            walk (p, inner, depth + 1);
            return;
        }

        if (type == fourcc ("meta"))
        {
            // As FFmpeg does: the children start at the handler box, wherever it lies.
            for (auto at = p; at + 4 <= inner; at += 4)
                if (u32 (at) == fourcc ("hdlr"))
                {
                    // `at` is on the type field, so the box starts 4 bytes earlier. With a version
                    // field in front, the type is found at p + 8 and the walk starts at p + 4;
                    // without one it is found at p + 4 and the walk starts at p.
                    walk (at - 4, inner, depth + 1);
                    break;
                }
            return;
        }

        if (type == fourcc ("stsd"))
        {
            // Each sample description may carry boxes after its fields, which FFmpeg reads with
            // the same parser; the fields' length depends on the kind of track.
            for (auto at = p + 8; problem.isEmpty() && at < inner;)
            {
                // The entries follow 4 bytes of version and flags and 4 of count. The count is not
                // used: the entries' own sizes lead from one to the next.
                const auto entry = boxAt (at, inner);
                if (! entry.has_value())
                    break;
                const auto entryEnd = std::min (entry->end, inner);
                // The kind of track is not consulted; each start that falls inside the entry is
                // tried. An entry of 60 bytes is walked from 36 and 52, one of 100 bytes from all
                // four.
                for (const auto offset : sampleEntryChildren)
                    if (entry->start + offset < entryEnd)
                        walk (entry->start + offset, entryEnd, depth + 1);
                if (entry->end >= inner)
                    break;
                at = entry->end;
            }
            return;
        }

        checkTable (box, limit);
    }

    // The track opened last, or -1 before the first one.
    int currentStream() const { return (int) streams.size() - 1; }

    // Applies to full boxes: 4 bytes of version and flags at p, then usually the count at p + 4.
    // Types not named here pass unchecked.
    void checkTable (const Box& box, juce::int64 limit)
    {
        const auto p = box.payload;
        const auto type = box.type;
        const auto count = u32 (p + 4);

        if (type == fourcc ("stsz"))
        {
            const auto sampleSize = u32 (p + 4);
            const auto samples = u32 (p + 8);
            if (! sampleSize.has_value() || ! samples.has_value())
                return;
            if (atMostOnePerByte (*samples, "samples"))
            {
                // Size 0 means one 4-byte size per sample follows. Any other value is the size of
                // all samples, there is no table, and the product has to fit in the file.
                if (*sampleSize == 0)
                    tableFits (box, limit, p + 12, *samples, 4, "sample size");
                else if ((unsigned __int128) *samples * *sampleSize > (unsigned __int128) total)
                    fail ("more sample bytes than the file holds");
            }
        }
        else if (type == fourcc ("stz2"))
        {
            const auto fieldBits = number (p + 7, 1);
            const auto samples = u32 (p + 8);
            // Sizes are packed by bits and rounded up to whole bytes: 5 samples of 4 bits take (20
            // + 7) / 8 = 3 bytes.
            if (fieldBits.has_value() && samples.has_value() && atMostOnePerByte (*samples, "samples") && *fieldBits > 0)
                tableFits (box, limit, p + 12, (*samples * *fieldBits + 7) / 8, 1, "sample size");
        }
        else if (type == fourcc ("stts"))
        {
            if (count.has_value() && tableFits (box, limit, p + 8, *count, 8, "time-to-sample"))
            {
                juce::uint64 samples = 0;
                for (juce::uint64 i = 0; i < *count && problem.isEmpty(); ++i)
                {
                    // Only the count of each pair is summed. The loop ends as soon as the sum
                    // passes the file's length, so the sum stays far from overflowing.
                    samples += u32 (p + 8 + (juce::int64) i * 8).value_or (0);
                    atMostOnePerByte (samples, "samples");
                }
            }
        }
        else if (type == fourcc ("stsc"))
        {
            if (count.has_value() && tableFits (box, limit, p + 8, *count, 12, "sample-to-chunk"))
                sampleToChunk.push_back ({ box, currentStream() });
        }
        else if (type == fourcc ("stco") || type == fourcc ("co64"))
        {
            if (count.has_value() && tableFits (box, limit, p + 8, *count, type == fourcc ("stco") ? 4 : 8, "chunk offset")
                && currentStream() >= 0)
                streams[(size_t) currentStream()].chunks = *count;
        }
        else if (type == fourcc ("ctts") || type == fourcc ("sbgp"))
        {
            // In sbgp a grouping type comes before the count, and in version 1 another 4-byte
            // field as well, so the count is at p + 8 or p + 12.
            const auto at = type == fourcc ("sbgp") ? p + 8 + (number (p, 1).value_or (0) == 1 ? 4 : 0) : p + 4;
            if (const auto entries = u32 (at))
                tableFits (box, limit, at + 4, *entries, 8, "sample table");
        }
        else if (type == fourcc ("stss") || type == fourcc ("stps"))
        {
            if (count.has_value())
                tableFits (box, limit, p + 8, *count, 4, "sync sample");
        }
        else if (type == fourcc ("elst"))
        {
            // Version 1 stores duration and media time in 64 bits each, which makes an entry 20
            // bytes instead of 12.
            if (count.has_value())
                tableFits (box, limit, p + 8, *count, number (p, 1).value_or (0) == 1 ? 20 : 12, "edit list");
        }
        else if (type == fourcc ("dref"))
        {
            // FFmpeg clears room for every entry it is told of before reading one.
            if (count.has_value())
                tableFits (box, limit, p + 8, *count, 12, "data reference");
        }
        else if (type == fourcc ("trun"))
        {
            const auto flags = u32 (p).value_or (0) & 0xffffff;
            // The flags tell which optional fields exist. With 0x301, a data offset moves the
            // table to p + 12, and each sample has a duration and a size, 8 bytes.
            juce::int64 at = p + 8 + ((flags & 0x1) != 0 ? 4 : 0) + ((flags & 0x4) != 0 ? 4 : 0);
            juce::uint64 perSample = 0;
            for (const juce::uint32 field : { 0x100u, 0x200u, 0x400u, 0x800u })
                perSample += (flags & field) != 0 ? 4 : 0;
            // With no per-sample fields perSample is 0 and tableFits cannot refuse, so the bound
            // on the count has to come first.
            if (count.has_value() && atMostOnePerByte (*count, "samples"))
                tableFits (box, limit, at, *count, perSample, "track run");
        }
        else if (type == fourcc ("tfra"))
        {
            const auto version = number (p, 1).value_or (0);
            const auto sizes = u32 (p + 8).value_or (0);
            const auto entries = u32 (p + 12);
            // Time and offset take 8 bytes together, or 16 in version 1. Three more numbers
            // follow, each stored in its 2-bit length plus one, hence the + 3: version 1 with all
            // lengths 0 makes 19 bytes.
            const juce::uint64 entryBytes = (version == 1 ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
            if (entries.has_value())
                tableFits (box, limit, p + 16, *entries, entryBytes, "fragment index");
        }
    }

    // Every chunk the sample-to-chunk table covers holds its samples, and each takes a byte.
    void checkSampleToChunk (const Box& box, const std::optional<juce::uint64>& chunks)
    {
        const auto p = box.payload;
        const auto count = u32 (p + 4).value_or (0);
        // One product of two 32-bit values can nearly fill 64 bits, so adding it to the sum needs
        // a wider type.
        unsigned __int128 samples = 0;
        juce::uint64 previousFirst = 0, previousPerChunk = 0;

        for (juce::uint64 i = 0; i < count && problem.isEmpty(); ++i)
        {
            const auto at = p + 8 + (juce::int64) i * 12;
            const auto first = u32 (at).value_or (0);
            const auto perChunk = u32 (at + 4).value_or (0);
            if (! atMostOnePerByte (perChunk, "samples in a chunk"))
                return;
            // An entry holds from its first chunk up to the next entry's, so its samples can be
            // added only once the next is read. Entries whose first chunk does not rise add
            // nothing.
            if (i > 0 && first > previousFirst)
                samples += (unsigned __int128) (first - previousFirst) * previousPerChunk;
            previousFirst = first;
            previousPerChunk = perChunk;
            if (samples > (unsigned __int128) total)
                fail ("more samples than the file has bytes");
        }

        // The last entry runs through the final chunk, and chunks count from 1. With entries (1,
        // 10) and (5, 3) and 6 chunks, the loop adds 4 * 10 and this line (7 - 5) * 3, 46 in all.
        // Without a chunk count that last run is left out.
        if (count > 0 && chunks.has_value() && *chunks + 1 > previousFirst
            && samples + (unsigned __int128) (*chunks + 1 - previousFirst) * previousPerChunk > (unsigned __int128) total)
            fail ("more samples than the file has bytes");
    }

    struct Stream
    {
        std::optional<juce::uint64> chunks;
    };

    juce::InputStream& in;
    const juce::int64 total;
    std::vector<juce::uint8> cache = std::vector<juce::uint8> (65536);
    juce::int64 cacheStart = 0;
    size_t cached = 0;
    juce::String problem;
    std::vector<Stream> streams;
    std::vector<PendingTable> sampleToChunk;
};

} // namespace

// The walk seeks freely, so the position is saved and put back whatever the result.
juce::Result checkMp4Boxes (juce::InputStream& in)
{
    const auto original = in.getPosition();
    const auto result = Walker (in).run();
    in.setPosition (original);
    return result;
}

} // namespace quenwick
