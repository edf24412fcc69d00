#include "library/LibraryJson.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ThreadHeap.h"
#include "library/LibraryJsonReader.h"

namespace quenwick
{

using libraryjson::readInOnePass;
using libraryjson::readTracksPiece;
using libraryjson::readTracksPieceInto;

namespace
{

//==============================================================================
// Reading a large library in pieces, one thread each. The tracks array is cut where the
// layout this program writes puts a comma between two tracks, and each piece is read as the
// inside of that array. Every cut is proven by the piece before it: read from a true start,
// a piece ends without error only where a track ends, so when all pieces are read each of
// them started at a true start, the first one after the array's bracket. A text that any
// piece refuses is read again in one pass, which says why, as it always has.

// The '[' of the document's first tracks member, following the nesting up to it.
const char* findTracksArray (const char* data, size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    int depth = 0;
    bool keyNext = false, tracksKey = false;

    for (; p != end; ++p)
    {
        switch (*p)
        {
            case '"':
            {
                const char* q = p + 1;

                for (;;)
                {
                    q = static_cast<const char*> (std::memchr (q, '"', (size_t) (end - q)));
                    if (q == nullptr)
                        return nullptr;

                    size_t backslashes = 0;
                    while (q - backslashes > p + 1 && q[-1 - (std::ptrdiff_t) backslashes] == '\\')
                        ++backslashes;
                    if (backslashes % 2 == 0)
                        break;
                    ++q;
                }

                tracksKey = depth == 1 && keyNext && std::string_view (p + 1, (size_t) (q - p - 1)) == "tracks";
                keyNext = false;
                p = q;
                break;
            }

            case '{':
            case '[':
                if (depth == 1 && tracksKey && *p == '[')
                    return p;
                if (++depth == 1)
                    keyNext = true;
                tracksKey = false;
                break;

            case '}':
            case ']':
                if (--depth < 1)
                    return nullptr;
                tracksKey = false;
                break;

            case ',':
                keyNext = depth == 1;
                tracksKey = false;
                break;

            case ':':
            case ' ':
            case '\n':
            case '\r':
            case '\t':
                break;

            default:
                tracksKey = false;
                break;
        }
    }

    return nullptr;
}

} // namespace

//==============================================================================
Outcome<LibraryDocument> readLibraryBytesInOnePass (const char* data, size_t size)
{
    return readInOnePass (data, size);
}

std::optional<LibraryDocument> readLibraryBytesInPieces (const char* data, size_t size)
{
    const auto threads = (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus());
    const auto* const end = data + size;
    const auto* const open = findTracksArray (data, size);

    if (threads < 2 || open == nullptr)
        return std::nullopt;

    // Between two tracks as written: the closing brace of one and the opening brace of the next.
    const std::string_view text (data, size), between ("\n    },\n    {");
    std::vector<const char*> starts { open + 1 };

    for (size_t k = 1; k < threads; ++k)
    {
        const auto target = (size_t) (open - data) + (size_t) (end - open) * k / threads;
        const auto found = text.find (between, std::max (target, (size_t) (starts.back() - data)));
        if (found == std::string_view::npos)
            break;
        starts.push_back (data + found + 7); // just past the comma
    }

    if (starts.size() < 2)
        return std::nullopt;

    try
    {
        std::vector<std::future<std::optional<std::vector<Track>>>> later;
        const char* close = nullptr;

        for (size_t i = 1; i < starts.size(); ++i)
        {
            const bool last = i + 1 == starts.size();
            later.push_back (std::async (std::launch::async, readTracksPiece, starts[i],
                                         last ? end : starts[i + 1] - 1, last ? &close : nullptr));
        }

        auto first = readTracksPiece (starts[0], starts[1] - 1, nullptr);

        std::vector<std::optional<std::vector<Track>>> pieces;
        for (auto& piece : later)
            pieces.push_back (piece.get());

        if (! first.has_value() || close == nullptr)
            return std::nullopt;

        size_t count = first->size();
        for (const auto& piece : pieces)
        {
            if (! piece.has_value())
                return std::nullopt;
            count += piece->size();
        }

        // The rest of the document, with an empty tracks array. A tracks member given again
        // is refused there, and one pass then says why.
        std::string rest (data, (size_t) (open + 1 - data));
        rest.append (close, (size_t) (end - close));
        auto document = readInOnePass (rest.data(), rest.size());

        if (document.failed())
            return std::nullopt;

        auto result = std::move (document).take();
        result.tracks = std::move (*first);
        result.tracks.reserve (count);
        for (auto& piece : pieces)
            std::move (piece->begin(), piece->end(), std::back_inserter (result.tracks));

        return result;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

//==============================================================================
// The same cuts as above, made as the text comes. The array is split into stretches, one thread
// each, at the first place between two tracks after evenly spaced offsets; each stretch is read a
// buffer at a time, each buffer's text cut at its last place between two tracks and what follows
// kept for the next. Read from the array's bracket, each stretch proves the cut that starts the
// next, as each piece does.
namespace
{

const std::string_view betweenTracks ("\n    },\n    {");

// Reads exactly `size` bytes at `offset`, however the source hands them over.
bool readExactly (const LibrarySource& source, char* into, size_t size, uint64_t offset)
{
    while (size > 0)
    {
        const auto got = source (into, size, offset);
        if (got <= 0)
            return false;
        into += got;
        size -= (size_t) got;
        offset += (uint64_t) got;
    }
    return true;
}

// The offset of the first place between two tracks at or after `from`, or `total` when none is.
std::optional<uint64_t> findCut (const LibrarySource& source, uint64_t from, uint64_t total)
{
    constexpr size_t window = 64 * 1024;
    std::string text;

    for (uint64_t at = from; at < total;)
    {
        const auto size = (size_t) std::min<uint64_t> (window, total - at);
        text.resize (size);
        if (! readExactly (source, text.data(), size, at))
            return std::nullopt;

        if (const auto found = text.find (betweenTracks); found != std::string::npos)
            return at + found;

        // A cut may straddle two windows.
        if (at + size >= total)
            break;
        at += size - (betweenTracks.size() - 1);
    }

    return total;
}

// The tracks of the text from `begin` to `end`, read a buffer of about pieceBytes at a time. The
// last stretch stops at the array's closing bracket, and what follows it goes into tail.
bool readStretch (const LibrarySource& source, uint64_t begin, uint64_t end, bool last, size_t pieceBytes,
                  TrackList& tracks, std::string* tail)
{
    std::unique_ptr<char[]> buffer;
    size_t room = 0, filled = 0, from = 0;
    uint64_t next = begin;

    const auto grow = [&] (size_t newRoom)
    {
        std::unique_ptr<char[]> larger (new char[newRoom]); // not zeroed: it is filled at once
        if (filled > 0)
            std::memcpy (larger.get(), buffer.get(), filled);
        buffer = std::move (larger);
        room = newRoom;
    };

    grow (std::max<size_t> (pieceBytes, 64));
    // The tracks take about as much memory as their text.
    reserveThreadHeap ((size_t) (end - begin));

    for (;;)
    {
        const auto more = (size_t) std::min<uint64_t> (room - filled, end - next);
        if (! readExactly (source, buffer.get() + filled, more, next))
            return false;
        filled += more;
        next += more;

        if (next == end)
        {
            const char* close = nullptr;
            if (! readTracksPieceInto (buffer.get() + from, buffer.get() + filled, last ? &close : nullptr, tracks))
                return false;
            if (last)
            {
                if (close == nullptr)
                    return false;
                tail->assign (close, (size_t) (buffer.get() + filled - close));
            }
            return true;
        }

        const std::string_view held (buffer.get(), filled);
        if (const auto cut = held.rfind (betweenTracks); cut != std::string_view::npos && cut >= from)
        {
            if (! readTracksPieceInto (buffer.get() + from, buffer.get() + cut + 6, nullptr, tracks))
                return false;
            from = cut + 7; // just past the comma
        }

        // What follows the last cut moves to the front; a track larger than the buffer grows it.
        if (from == 0)
            grow (room * 2);
        std::memmove (buffer.get(), buffer.get() + from, filled - from);
        filled -= from;
        from = 0;
    }
}

} // namespace

std::optional<LibraryDocument> readLibraryFromSource (const LibrarySource& source, uint64_t total, size_t pieceBytes,
                                                      size_t threads)
{
    try
    {
        // The head of the document, up to the tracks' bracket.
        std::string head;
        const char* open = nullptr;
        size_t from = 0;

        for (size_t want = std::max<size_t> (pieceBytes, 64);; want *= 2)
        {
            const auto had = head.size();
            head.resize ((size_t) std::min<uint64_t> (want, total));
            if (! readExactly (source, head.data() + had, head.size() - had, had))
                return std::nullopt;

            // A byte-order mark, which the library skips.
            from = head.size() >= 3 && std::memcmp (head.data(), "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
            open = findTracksArray (head.data() + from, head.size() - from);

            if (open != nullptr || head.size() == total)
                break;
        }

        // Held whole: one pass, as a small text is read.
        if (open == nullptr || head.size() == total)
        {
            auto whole = readInOnePass (head.data() + from, head.size() - from);
            return whole.wasOk() ? std::optional<LibraryDocument> (std::move (whole).take()) : std::nullopt;
        }

        const auto arrayStart = (uint64_t) (open + 1 - head.data());
        std::string rest (head.data() + from, (size_t) (open + 1 - (head.data() + from)));
        head = {};

        // Where each stretch begins; each ends where the next begins, less the comma between.
        std::vector<uint64_t> starts { arrayStart };
        for (size_t k = 1; k < std::max<size_t> (threads, 1); ++k)
        {
            const auto target = std::max (arrayStart + (total - arrayStart) * k / threads, starts.back());
            const auto cut = findCut (source, target, total);
            if (! cut.has_value())
                return std::nullopt;
            if (*cut >= total)
                break;
            starts.push_back (*cut + 7);
        }

        const auto count = starts.size();
        std::vector<TrackList> lists (count);
        std::string tail;
        const auto read = [&] (size_t i)
        {
            const bool last = i + 1 == count;
            return readStretch (source, starts[i], last ? total : starts[i + 1] - 1, last, pieceBytes, lists[i],
                                last ? &tail : nullptr);
        };

        std::vector<std::future<bool>> later;
        for (size_t i = 1; i < count; ++i)
            later.push_back (std::async (std::launch::async, read, i));

        bool ok = read (0);
        for (auto& stretch : later)
            ok = stretch.get() && ok;

        if (! ok)
            return std::nullopt;

        rest += tail;
        auto document = readInOnePass (rest.data(), rest.size());
        if (document.failed())
            return std::nullopt;

        auto result = std::move (document).take();
        result.tracks = std::move (lists[0]);
        for (size_t i = 1; i < count; ++i)
            result.tracks.insertSlots (result.tracks.end(), lists[i].takeSlots());

        return result;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

//==============================================================================
Outcome<LibraryDocument> readLibraryBytes (const char* data, size_t size)
{
    // Below this a single pass is quick enough, and threads cost more than they give.
    constexpr size_t piecesFrom = 4 * 1024 * 1024;

    if (size >= piecesFrom)
        if (auto document = readLibraryBytesInPieces (data, size))
            return Outcome<LibraryDocument>::ok (std::move (*document));

    return readLibraryBytesInOnePass (data, size);
}

Outcome<LibraryDocument> readLibraryText (const juce::String& text)
{
    // juce::String keeps its text as UTF-8, so the parser reads it in place.
    const auto* start = text.toRawUTF8();
    return readLibraryBytes (start, std::strlen (start));
}

std::optional<LibraryDocument> parseLibraryText (const juce::String& text)
{
    auto read = readLibraryText (text);

    if (read.failed())
        return std::nullopt;

    return std::move (read).take();
}

} // namespace quenwick
