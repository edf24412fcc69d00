/*
 * Holds the parts of the library's records that need code: building a Track, cutting UTF-8 text at
 * a character boundary, and turning identifiers into text and back. Reading an identifier first
 * tries the exact dashed form, which needs no allocation, and goes to a slower, more lenient
 * parser only when that fails. Text that neither accepts gives the null identifier.
 */
#include "library/LibraryRecords.h"

#include <array>

namespace quenwick
{

// Fields not listed keep the defaults of their declarations, such as a speed of 1.0 and the
// default EQ bands.
Track::Track (const juce::String& fileName_, const juce::String& title_, const juce::String& soloist_,
              const juce::String& instrument_, std::optional<int> year_, double duration_, const juce::Uuid& id_)
    : id (id_), fileName (fileName_), title (title_), soloist (soloist_), instrument (instrument_),
      year (year_), duration (duration_)
{
}

bool eqBandsEqual (const std::vector<EqBand>& a, const std::vector<EqBand>& b)
{
    // Order counts: the same bands in another order are not equal.
    return a == b;
}

size_t utf8PrefixLength (const char* text, size_t size, size_t maxBytes)
{
    if (size <= maxBytes)
        return size;

    // Back to the first byte of the character that would be cut.
    auto length = maxBytes;
    // Continuation bytes have the form 10xxxxxx. For the bytes 61 C3 A9 and a limit of 2, text[2]
    // is one, so the length drops to 1 and the two-byte character is left out whole. Reading
    // text[maxBytes] is within bounds because size is larger here.
    while (length > 0 && ((unsigned char) text[length] & 0xc0) == 0x80)
        --length;
    return length;
}

juce::String cutToShownLength (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    if (size <= maxShownTextBytes)
        return text;

    return juce::String::fromUTF8 (bytes, (int) utf8PrefixLength (bytes, size, maxShownTextBytes));
}

void uuidToChars (const juce::Uuid& id, char* text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = id.getRawData();

    for (int i = 0; i < 16; ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 dashes, so text needs room for 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *text++ = '-';
        *text++ = digits[bytes[i] >> 4];
        *text++ = digits[bytes[i] & 0x0f];
    }
}

juce::String uuidToString (const juce::Uuid& id)
{
    char text[36];
    uuidToChars (id, text);
    // The length is passed because the buffer has no terminator.
    return juce::String (text, 36);
}

namespace
{

// Identifiers are read often (every note has one), so the dashed form is read without the
// allocations of the general parser.
constexpr auto hexDigitTable = []
{
    std::array<signed char, 256> table {};
    // Zero is the value of a real digit, so every other character has to be marked with -1.
    table.fill (-1);
    for (int i = 0; i < 10; ++i)
        table[(size_t) ('0' + i)] = (signed char) i;
    for (int i = 0; i < 6; ++i)
        table[(size_t) ('a' + i)] = table[(size_t) ('A' + i)] = (signed char) (10 + i);
    return table;
}();

int hexDigitValue (char c) noexcept
{
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    return hexDigitTable[(unsigned char) c];
}

std::optional<juce::Uuid> uuidFromDashedForm (const char* text, size_t length)
{
    // The length is checked first, so every index used here and below lies inside the text.
    if (length != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;

    juce::uint8 bytes[16];
    size_t pos = 0;

    for (int i = 0; i < 16; ++i)
    {
        // After four bytes pos is 8, the place of the first dash, and the next pair starts at 9.
        if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
            ++pos;

        const auto high = hexDigitValue (text[pos]);
        const auto low = hexDigitValue (text[pos + 1]);

        if (high < 0 || low < 0)
            return std::nullopt;

        bytes[i] = (juce::uint8) ((high << 4) | low);
        pos += 2;
    }

    return juce::Uuid (bytes);
}

juce::Uuid uuidFromAnyForm (const juce::String& text)
{
    const auto digits = text.trim().removeCharacters ("-{}");
    // Checked before the conversion, since getHexValue32 skips characters that are not hexadecimal
    // instead of reporting them.
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    juce::uint8 bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8) digits.substring (i * 2, i * 2 + 2).getHexValue32();
    return juce::Uuid (bytes);
}

} // namespace

juce::Uuid uuidFromString (const juce::String& text)
{
    if (const auto id = uuidFromDashedForm (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return *id;

    return uuidFromAnyForm (text);
}

juce::Uuid uuidFromUtf8 (const char* text, size_t length)
{
    if (const auto id = uuidFromDashedForm (text, length))
        return *id;

    if (length == 0)
        return juce::Uuid::null();

    // Built from both ends of the range, so the bytes need no terminator.
    return uuidFromAnyForm (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length)));
}

} // namespace quenwick
