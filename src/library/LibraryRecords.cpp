#include "library/LibraryRecords.h"

namespace quenwick
{

Track::Track (const juce::String& fileName_, const juce::String& title_, const juce::String& soloist_,
              const juce::String& instrument_, std::optional<int> year_, double duration_, const juce::Uuid& id_)
    : id (id_), fileName (fileName_), title (title_), soloist (soloist_), instrument (instrument_),
      year (year_), duration (duration_)
{
}

bool eqBandsEqual (const std::vector<EqBand>& a, const std::vector<EqBand>& b)
{
    return a == b;
}

juce::String uuidToString (const juce::Uuid& id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto* bytes = id.getRawData();

    char text[37];
    int out = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[out++] = '-';
        text[out++] = digits[bytes[i] >> 4];
        text[out++] = digits[bytes[i] & 0x0f];
    }
    text[out] = 0;
    return juce::String (text, 36);
}

juce::Uuid uuidFromString (const juce::String& text)
{
    const auto digits = text.trim().removeCharacters ("-{}");
    if (digits.length() != 32 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    juce::uint8 bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8) digits.substring (i * 2, i * 2 + 2).getHexValue32();
    return juce::Uuid (bytes);
}

} // namespace quenwick
