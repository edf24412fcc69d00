/*
 * Feeds the same texts to nlohmann's SAX parser and to scanJson, with a JsonEventLog as handler
 * for both, and compares the two recordings. The library's answer serves as the expectation, so
 * the table of texts carries no expected events. Later tests spell out their logs where the point
 * is a null byte or a string cut short by the handler.
 */
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/JsonScanner.h"
#include "support/JsonEventLog.h"

namespace quenwick
{
namespace
{

using Recorder = test::JsonEventLog;

Recorder byLibrary (const std::string& text)
{
    // The result of sax_parse is dropped: a refused text shows in r.failed, which the recorder
    // sets when the library reports the error to it.
    Recorder r;
    nlohmann::json::sax_parse (text.data(), text.data() + text.size(), &r);
    return r;
}

Recorder byScanner (const std::string& text)
{
    Recorder r;
    try
    {
        scanJson (text.data(), text.size(), r);
    }
    catch (const JsonScanError& e)
    {
        // scanJson reports a refusal by throwing, so the flag is set here by hand to make both
        // recordings comparable. The message must contain "parse error".
        EXPECT_NE (std::strstr (e.what(), "parse error"), nullptr) << e.what();
        r.failed = true;
    }
    return r;
}

const char* const texts[] = {
    // accepted
    "{}", "[]", " \t\r\n{ } ", "\xef\xbb\xbf{}", "0", "-0", "\"\"", "true", "null",
    R"({"a": [1, -2, 3.5, -0.25e+3, 1E2, 1e-2, 0.1, 18446744073709551615, 18446744073709551616,
         -9223372036854775808, -9223372036854775809, 123456789012345678901234567890, 1e-400,
         2.2250738585072011e-308, 4.9e-324, 1.7976931348623157e308, 0.30000000000000004]})",
    R"({"t": "plain", "e": "\" \\ \/ \b \f \n \r \t", "u": "\u00e9\u20ac\uD834\uDD1E\u0000end"})",
    "{\"raw\": \"\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xed\x9f\xbf\xf4\x8f\xbf\xbf\"}",
    R"({"a": {"b": {"c": [[[], {}], [null, true, false]]}}, "a": 2})",
    // refused
    "", " ", "{", "[", "}", "{]", "[}", "{\"a\" 1}", "{\"a\": }", "{\"a\": 1,}", "[1,]", "[,1]", "{,}",
    "{} {}", "{}x", "{1: 2}", "{'a': 1}", "[01]", "[1.]", "[.5]", "[1e]", "[1e+]", "[-]", "[+1]",
    "[1e400]", "[-1e400]", "[NaN]", "[Infinity]", "[tru]", "[nul]", "[True]", "[\"a]", "[\"\\x\"]",
    "[\"\\u12\"]", "[\"\\u12G4\"]", "[\"\\ud800\"]", "[\"\\udc00\"]", "[\"\\ud800\\u0041\"]",
    "[\"a\tb\"]", "[\"a\nb\"]", "[\"\x7f\"]", "[\"\xc0\xaf\"]", "[\"\xc3\"]", "[\"\xe0\x80\xaf\"]",
    "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\xf5\x80\x80\x80\"]", "[\"\x80\"]",
    "[\xc3\xa9]", "\xef\xbb{}", "{} // c", "/* c */ {}", "[1 2]", "[\"a\" \"b\"]",
};

TEST (JsonScanner, ReadsEveryTextAsTheJsonLibraryDoes)
{
    for (const std::string text : texts)
    {
        const auto expected = byLibrary (text);
        const auto actual = byScanner (text);

        EXPECT_EQ (actual.failed, expected.failed) << text;
        // What was logged before a refusal is not compared; both parsers need only agree that the
        // text is refused.
        if (! expected.failed)
        {
            EXPECT_EQ (actual.log, expected.log) << text;
        }
    }
}

TEST (JsonScanner, ANullCharacterEndsNothing)
{
    // The explicit length 7 keeps the null byte and what follows it; without it the string would
    // end after the "a".
    const std::string text ("[\"a\0b\"]", 7);
    EXPECT_TRUE (byScanner (text).failed);
    EXPECT_TRUE (byScanner (std::string ("[1]\0", 4)).failed);
    EXPECT_EQ (byScanner (R"(["a\u0000b"])").log, std::string ("[ s3[a\0b] ] ", 12));
}

TEST (JsonScanner, NumbersDoNotFollowTheProgramsLocale)
{
    // The program's locale may be one that writes a decimal comma.
    const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the string the pointer
    // refers to.
    const std::string kept = previous != nullptr ? previous : "C";

    for (const auto* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8" })
        if (std::setlocale (LC_NUMERIC, name) != nullptr)
            break;

    const auto scanned = byScanner ("[1.5, 2.5e-400, 123456789012345678901234567890.5]");
    std::setlocale (LC_NUMERIC, kept.c_str());

    EXPECT_EQ (scanned.log, byLibrary ("[1.5, 2.5e-400, 123456789012345678901234567890.5]").log);
}

// A handler that wants only the start of string values gets whole characters, no fewer bytes
// than it asked for while the text has them, and the whole text is still checked. Keys come whole.
TEST (JsonScanner, AHandlerGetsTheStartOfAStringItAsksFor)
{
    struct Wanting : Recorder
    {
        size_t wanted = 0;
        // The count is in bytes, and finishing a character may exceed it: with 2 wanted of "a€€",
        // the one-byte "a" and the three-byte "€" give 4.
        size_t bytesWantedOfNextString() const { return wanted; }
    };

    struct Case { const char* name; std::string text; size_t wanted; std::string log; bool refused; };
    const Case cases[] = {
        { "ASCII", R"(["abcdef"])", 3, "[ s3[abc] ] ", false },
        { "all of a short one", R"(["ab"])", 3, "[ s2[ab] ] ", false },
        { "none", R"(["ab", "cd"])", 0, "[ s0[] s0[] ] ", false },
        { "a character the limit falls in", "[\"a\xe2\x82\xac\xe2\x82\xac\"]", 2, "[ s4[a\xe2\x82\xac] ] ", false },
        { "an escape the limit falls in", R"(["a\u20ac\u20acb"])", 2, "[ s4[a\xe2\x82\xac] ] ", false },
        { "a key comes whole", R"({"abcdef": "abcdef"})", 2, "{ k6[abcdef] s2[ab] } ", false },
        { "bad UTF-8 after the limit", "[\"abc\xc3\"]", 1, "", true },
        { "a bad escape after the limit", R"(["abc\x"])", 1, "", true },
    };

    for (const auto& c : cases)
    {
        Wanting handler;
        handler.wanted = c.wanted;
        try
        {
            scanJson (c.text.data(), c.text.size(), handler);
        }
        catch (const JsonScanError&)
        {
            handler.failed = true;
        }

        EXPECT_EQ (handler.failed, c.refused) << c.name;
        if (! c.refused)
        {
            EXPECT_EQ (handler.log, c.log) << c.name;
        }
    }
}

} // namespace
} // namespace quenwick
