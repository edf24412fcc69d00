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

// How many bytes from bytes[i] form one character (valid), or one broken sequence: a lead
// byte with the continuation bytes that fit it before the break, replaced as a whole.
size_t sequenceLength (const unsigned char* bytes, size_t size, size_t i, bool& valid)
{
    const auto c = bytes[i];
    valid = false;

    if (c >= 0x01 && c < 0x80)
    {
        valid = true;
        return 1;
    }

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

    if (c >= 0xc2 && c <= 0xdf)
        length = 2;
    else if (c == 0xe0)
        length = 3, low = 0xa0; // no overlong forms
    else if (c == 0xed)
        length = 3, high = 0x9f; // no surrogates
    else if (c >= 0xe1 && c <= 0xef)
        length = 3;
    else if (c == 0xf0)
        length = 4, low = 0x90;
    else if (c >= 0xf1 && c <= 0xf3)
        length = 4;
    else if (c == 0xf4)
        length = 4, high = 0x8f; // nothing above U+10FFFF
    else
        return 1;

    size_t k = 1;
    for (; k < length && i + k < size; ++k)
    {
        const auto b = bytes[i + k];
        const bool fits = k == 1 ? (b >= low && b <= high) : isContinuation (b);
        if (! fits)
            break;
    }

    valid = k == length;
    return k;
}

} // namespace

juce::String decodeUtf8Lossy (const char* bytes, size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    std::string text;
    text.reserve (size);

    for (size_t i = 0; i < size;)
    {
        bool valid = false;
        const auto length = sequenceLength (data, size, i, valid);

        if (valid)
            text.append (bytes + i, length);
        else
            text += "\xef\xbf\xbd";

        i += length;
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String decodeUtf8Lossy (const std::string& bytes)
{
    return decodeUtf8Lossy (bytes.data(), bytes.size());
}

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
