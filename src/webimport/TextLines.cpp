#include "webimport/TextLines.h"

namespace quenwick
{
namespace
{

// A line that never ends is handed on in pieces of this size, so memory stays bounded.
constexpr size_t maxLineBytes = 1 << 20;

bool isContinuation (unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

} // namespace

void LineSplitter::append (const char* bytes, size_t size)
{
    pending.append (bytes, size);
}

bool LineSplitter::nextLine (juce::String& line)
{
    for (size_t i = scanned; i < pending.size(); ++i)
    {
        const char c = pending[i];

        if (c != '\n' && c != '\r')
            continue;

        // A "\r" at the end may be the first half of "\r\n": wait for the next byte.
        if (c == '\r' && i + 1 == pending.size())
        {
            scanned = i;
            return false;
        }

        const size_t breakLength = (c == '\r' && pending[i + 1] == '\n') ? 2 : 1;
        line = decodeUtf8Lossy (pending.data(), i);
        pending.erase (0, i + breakLength);
        scanned = 0;
        return true;
    }

    scanned = pending.size();

    if (pending.size() >= maxLineBytes)
    {
        // Cut before a last character that is not complete yet.
        size_t cut = maxLineBytes;
        size_t lead = cut - 1;
        while (lead > 0 && cut - lead < 4 && isContinuation ((unsigned char) pending[lead]))
            --lead;

        const auto first = (unsigned char) pending[lead];
        const size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
        if (lead > 0 && lead + length > cut)
            cut = lead;

        line = decodeUtf8Lossy (pending.data(), cut);
        pending.erase (0, cut);
        scanned = 0;
        return true;
    }

    return false;
}

bool LineSplitter::takeRest (juce::String& line)
{
    if (nextLine (line))
        return true;

    // Only an unfinished line, or a lone "\r" held back, is left.
    if (! pending.empty() && pending.back() == '\r')
        pending.pop_back();

    if (pending.empty())
        return false;

    line = decodeUtf8Lossy (pending);
    pending.clear();
    scanned = 0;
    return true;
}

} // namespace quenwick
