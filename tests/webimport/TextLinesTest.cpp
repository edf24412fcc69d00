/*
 * Checks how a program's raw bytes become text: decodeUtf8Lossy replaces what isn't valid UTF-8,
 * and LineSplitter finds lines in bytes that arrive in arbitrary pieces. splitInPieces plays the
 * reader for the splitter tests: it appends a piece, takes the finished lines, and asks for the
 * rest at the end.
 */
#include <gtest/gtest.h>

#include "webimport/TextLines.h"

using namespace quenwick;

namespace
{

const juce::String replacement = juce::String::charToString (0xfffd);

// pieceSize must be above zero, or the loop wouldn't advance. takeRest comes after the last
// append, since a line without an end is known to be complete only then.
juce::StringArray splitInPieces (const std::string& bytes, size_t pieceSize)
{
    LineSplitter splitter;
    juce::StringArray lines;
    juce::String line;

    for (size_t i = 0; i < bytes.size(); i += pieceSize)
    {
        splitter.append (bytes.data() + i, std::min (pieceSize, bytes.size() - i));
        while (splitter.nextLine (line))
            lines.add (line);
    }

    while (splitter.takeRest (line))
        lines.add (line);

    return lines;
}

} // namespace

TEST (TextLines, InvalidBytesBecomeReplacementCharacters)
{
    // Literals such as "\xff" "b" are split because a hex escape would otherwise swallow the
    // following b as another digit.
    const struct
    {
        std::string bytes;
        juce::String expected;
    } cases[] = {
        { "plain", "plain" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8") },
        { "a\xff" "b", "a" + replacement + "b" },
        { "\xe2\x82" "A", replacement + "A" },                               // cut short: one replacement
        { "\xc0\xaf", replacement + replacement },                          // overlong
        { "\xed\xa0\x80", replacement + replacement + replacement },        // a surrogate
        { "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement }, // above U+10FFFF
        { std::string ("x\0y", 3), "x" + replacement + "y" },
        { "end\xe2\x82", "end" + replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const auto decoded = decodeUtf8Lossy (c.bytes);
        EXPECT_EQ (decoded, c.expected);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (decoded.toRawUTF8(), (int) decoded.getNumBytesAsUTF8()));
    }
}

TEST (TextLines, LinesSurviveAnyCutBetweenReads)
{
    const std::string output = "first\r\nsecond\rthird\n\ncaf\xc3\xa9\r\n[download]  42.0%\rlast without end";
    const juce::StringArray expected { "first", "second", "third", "", juce::String::fromUTF8 ("caf\xc3\xa9"), "[download]  42.0%", "last without end" };

    // A piece size of 1 cuts between "\r" and "\n" and inside the two-byte é; the largest size
    // hands everything over at once.
    for (size_t piece = 1; piece <= output.size(); ++piece)
    {
        SCOPED_TRACE (piece);
        EXPECT_EQ (splitInPieces (output, piece), expected);
    }

    // A final "\r" might be half of "\r\n", so the splitter may hold it back, but it must still
    // give one line and no empty second one.
    EXPECT_EQ (splitInPieces ("only\r", 1), juce::StringArray ("only"));
    EXPECT_TRUE (splitInPieces ("", 1).isEmpty());
}

TEST (TextLines, ALineThatNeverEndsIsHandedOnInBoundedPieces)
{
    // Three-byte characters, so a piece boundary could fall inside one.
    std::string endless;
    // 700,000 × 3 = 2,100,000 bytes, just over 2 MiB, so pieces of at most 1 MiB make at least
    // three.
    for (int i = 0; i < 700000; ++i)
        endless += "\xe2\x82\xac";

    const auto lines = splitInPieces (endless, 65536);
    ASSERT_GT (lines.size(), 1);

    size_t characters = 0;
    for (const auto& line : lines)
    {
        EXPECT_LE (line.getNumBytesAsUTF8(), (size_t) (1 << 20));
        // A character cut at a boundary would show up as a replacement character.
        EXPECT_FALSE (line.containsChar (0xfffd));
        characters += (size_t) line.length();
    }

    EXPECT_EQ (characters, 700000u);
}
