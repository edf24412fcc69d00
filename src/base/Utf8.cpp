#include "base/Utf8.h"

namespace quenwick
{
namespace
{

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

bool isValidUtf8 (const char* bytes, size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t i = 0; i < size;)
    {
        bool valid = false;
        i += sequenceLength (data, size, i, valid);
        if (! valid)
            return false;
    }

    return true;
}

juce::String decodeUtf8Lossy (const std::string& bytes)
{
    return decodeUtf8Lossy (bytes.data(), bytes.size());
}

} // namespace quenwick
