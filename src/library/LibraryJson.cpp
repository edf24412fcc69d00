#include "library/LibraryJson.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
// The same cuts as above, made as the text comes: each piece ends at the last cut of what the
// buffer holds, and what follows the cut is kept for the next. Read in order from the array's
// bracket, each piece proves the cut that starts the next.
std::optional<LibraryDocument> readLibraryFromSource (const std::function<std::ptrdiff_t (char*, size_t)>& source,
                                                      size_t pieceBytes)
{
    try
    {
        std::unique_ptr<char[]> buffer;
        size_t room = 0, filled = 0;
        bool atEnd = false;

        const auto grow = [&] (size_t newRoom)
        {
            std::unique_ptr<char[]> larger (new char[newRoom]); // not zeroed: it is filled at once
            if (filled > 0)
                std::memcpy (larger.get(), buffer.get(), filled);
            buffer = std::move (larger);
            room = newRoom;
        };

        const auto fill = [&]
        {
            while (! atEnd && filled < room)
            {
                const auto got = source (buffer.get() + filled, room - filled);
                if (got < 0)
                    return false;
                atEnd = got == 0;
                filled += (size_t) got;
            }
            return true;
        };

        grow (std::max<size_t> (pieceBytes, 64));
        if (! fill())
            return std::nullopt;

        // A byte-order mark, which the library skips.
        size_t from = filled >= 3 && std::memcmp (buffer.get(), "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
        const char* open = nullptr;

        while ((open = findTracksArray (buffer.get() + from, filled - from)) == nullptr && ! atEnd)
        {
            grow (room * 2);
            if (! fill())
                return std::nullopt;
        }

        // Held whole: one pass, as a small text is read.
        if (open == nullptr || atEnd)
        {
            auto whole = readInOnePass (buffer.get() + from, filled - from);
            return whole.wasOk() ? std::optional<LibraryDocument> (std::move (whole).take()) : std::nullopt;
        }

        // The document up to the tracks' bracket, read with the rest once the tracks are.
        std::string rest (buffer.get() + from, (size_t) (open + 1 - (buffer.get() + from)));
        from = (size_t) (open + 1 - buffer.get());
        const std::string_view between ("\n    },\n    {");
        TrackList tracks;

        for (;;)
        {
            const std::string_view held (buffer.get(), filled);
            const auto cut = atEnd ? std::string_view::npos : held.rfind (between);

            if (atEnd)
            {
                const char* close = nullptr;
                if (! readTracksPieceInto (buffer.get() + from, buffer.get() + filled, &close, tracks) || close == nullptr)
                    return std::nullopt;

                rest.append (close, (size_t) (buffer.get() + filled - close));
                auto document = readInOnePass (rest.data(), rest.size());
                if (document.failed())
                    return std::nullopt;

                auto result = std::move (document).take();
                result.tracks = std::move (tracks);
                return result;
            }

            if (cut != std::string_view::npos && cut >= from)
            {
                if (! readTracksPieceInto (buffer.get() + from, buffer.get() + cut + 6, nullptr, tracks))
                    return std::nullopt;
                from = cut + 7; // just past the comma
            }

            // What follows the last cut moves to the front; a track larger than the buffer grows it.
            if (from == 0)
                grow (room * 2);
            std::memmove (buffer.get(), buffer.get() + from, filled - from);
            filled -= from;
            from = 0;

            if (! fill())
                return std::nullopt;
        }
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
