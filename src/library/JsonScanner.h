#pragma once

#include <algorithm>
#include <charconv>
#include <clocale>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenwick
{

struct JsonScanError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Reads strict JSON (RFC 8259, UTF-8) from bytes where they lie and tells the handler what it
// finds, with the event names of nlohmann's SAX interface: null, boolean, number_integer (a
// negative integer), number_unsigned, number_float, string, key, start_object, end_object,
// start_array, end_array. It accepts and refuses the texts that library does, with the same
// values, several times faster, as it copies a string's bytes in runs rather than one by one.
// A handler with bytesWantedOfNextString() is handed no more of a string value than it asks
// for (whole characters, a few bytes over at most), though the rest is still checked.
// Throws JsonScanError ("parse error at byte N: ...") for a text that is not JSON.
template <typename Handler>
class JsonScanner
{
public:
    JsonScanner (const char* data, size_t size, Handler& h)
        : p (reinterpret_cast<const unsigned char*> (data)), end (p + size), begin (p), handler (h)
    {
    }

    enum class Mode
    {
        value,           // the text is one value
        elements,        // the text is one or more values separated by commas: the inside of
                         // an array whose brackets the caller tells the handler about
        elementsToClose  // the same up to the array's closing bracket, which is not read
    };

    // Where the reading stopped: the end, or the closing bracket of elementsToClose.
    size_t run (Mode mode = Mode::value)
    {
        const bool elementsOnly = mode != Mode::value;
        // true: inside an object, false: inside an array.
        std::vector<bool> open;
        open.reserve (64);
        const size_t base = elementsOnly ? 1 : 0;
        if (elementsOnly)
            open.push_back (false);

        // A byte-order mark, which the library skips too.
        if (! elementsOnly && end - p >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
            p += 3;

        skipSpace();
        for (;;)
        {
            // Here a value starts.
            const auto c = peek ("a value");

            if (c == '{' || c == '[')
            {
                ++p;
                const bool isObject = c == '{';
                if (isObject) handler.start_object (std::size_t (-1));
                else          handler.start_array (std::size_t (-1));
                skipSpace();

                if (peek (isObject ? "a key or '}'" : "a value or ']'") == (isObject ? '}' : ']'))
                {
                    ++p;
                    if (isObject) handler.end_object();
                    else          handler.end_array();
                }
                else
                {
                    open.push_back (isObject);
                    if (isObject)
                        readKey();
                    continue;
                }
            }
            else
            {
                scalar (c);
            }

            // After a value: a separator, a closing bracket or the end.
            for (;;)
            {
                skipSpace();

                if (open.size() == base)
                {
                    if (p == end && mode != Mode::elementsToClose)
                        return (size_t) (p - begin);
                    if (base == 0)
                        fail ("text after the end of the value");
                    if (peek ("',' or ']'") == ']' && mode == Mode::elementsToClose)
                        return (size_t) (p - begin);
                    if (*p != ',')
                        fail ("expected ','");
                }

                const bool isObject = open.back();
                const auto next = peek (isObject ? "',' or '}'" : "',' or ']'");

                if (next == ',')
                {
                    ++p;
                    skipSpace();
                    if (isObject)
                        readKey();
                    break;
                }

                if (next != (isObject ? '}' : ']'))
                    fail (isObject ? "expected ',' or '}'" : "expected ',' or ']'");

                ++p;
                open.pop_back();
                if (isObject) handler.end_object();
                else          handler.end_array();
            }
        }
    }

private:
    [[noreturn]] void fail (const char* what) const
    {
        throw JsonScanError ("parse error at byte " + std::to_string (p - begin) + ": " + what);
    }

    unsigned char peek (const char* expected) const
    {
        if (p == end)
            fail ((std::string ("the text ends where ") + expected + " should be").c_str());
        return *p;
    }

    void skipSpace()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    void readKey()
    {
        if (peek ("a key") != '"')
            fail ("expected a key");
        readString (SIZE_MAX);
        handler.key (text);
        skipSpace();
        if (peek ("':'") != ':')
            fail ("expected ':'");
        ++p;
        skipSpace();
    }

    void scalar (unsigned char c)
    {
        switch (c)
        {
            case '"': readString (bytesWanted()); handler.string (text); return;
            case 't': word ("true");  handler.boolean (true); return;
            case 'f': word ("false"); handler.boolean (false); return;
            case 'n': word ("null");  handler.null(); return;
            default:
                if (c == '-' || (c >= '0' && c <= '9'))
                    return readNumber();
                fail ("unexpected character");
        }
    }

    void word (const char* w)
    {
        const auto length = std::strlen (w);
        if ((size_t) (end - p) < length || std::memcmp (p, w, length) != 0)
            fail ("unexpected character");
        p += length;
    }

    static bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }

    void readNumber()
    {
        const auto* start = p;
        const bool negative = *p == '-';
        if (negative)
            ++p;

        if (p == end || ! isDigit (*p))
            fail ("expected a digit");
        if (*p == '0')
            ++p;
        else
            while (p != end && isDigit (*p))
                ++p;

        bool integral = true;

        if (p != end && *p == '.')
        {
            integral = false;
            ++p;
            if (p == end || ! isDigit (*p))
                fail ("expected a digit after '.'");
            while (p != end && isDigit (*p))
                ++p;
        }

        if (p != end && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || ! isDigit (*p))
                fail ("expected a digit in the exponent");
            while (p != end && isDigit (*p))
                ++p;
        }

        const auto* first = reinterpret_cast<const char*> (start);
        const auto* last = reinterpret_cast<const char*> (p);

        // Integers too large for 64 bits are read as doubles, as the library does.
        if (integral)
        {
            if (negative)
            {
                std::int64_t value = 0;
                if (const auto r = std::from_chars (first, last, value); r.ec == std::errc() && r.ptr == last)
                    return (void) handler.number_integer (value);
            }
            else
            {
                std::uint64_t value = 0;
                if (const auto r = std::from_chars (first, last, value); r.ec == std::errc() && r.ptr == last)
                    return (void) handler.number_unsigned (value);
            }
        }

        double value = 0.0;
        const auto r = std::from_chars (first, last, value);

        if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            fail ("unreadable number");

        // from_chars leaves the value alone when it is out of range: the library refuses what
        // overflows and takes what underflows as the nearest double, which the C locale's
        // strtod gives (whatever the program's locale).
        if (r.ec == std::errc::result_out_of_range)
        {
            static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
            value = strtod_l (std::string (first, last).c_str(), nullptr, cLocale);
            if (! std::isfinite (value))
                fail ("number overflow");
        }

        number.assign (first, last);
        handler.number_float (value, number);
    }

    unsigned hexDigits()
    {
        if (end - p < 4)
            fail ("the text ends inside an escape");

        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++p)
        {
            const auto c = *p;
            value <<= 4;
            if (isDigit (c))                 value |= (unsigned) (c - '0');
            else if (c >= 'a' && c <= 'f')   value |= (unsigned) (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')   value |= (unsigned) (c - 'A' + 10);
            else                             fail ("expected four hexadecimal digits");
        }
        return value;
    }

    void appendCodePoint (unsigned cp)
    {
        if (cp < 0x80)
        {
            text.push_back ((char) cp);
        }
        else if (cp < 0x800)
        {
            text.push_back ((char) (0xc0 | (cp >> 6)));
            text.push_back ((char) (0x80 | (cp & 0x3f)));
        }
        else if (cp < 0x10000)
        {
            text.push_back ((char) (0xe0 | (cp >> 12)));
            text.push_back ((char) (0x80 | ((cp >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (cp & 0x3f)));
        }
        else
        {
            text.push_back ((char) (0xf0 | (cp >> 18)));
            text.push_back ((char) (0x80 | ((cp >> 12) & 0x3f)));
            text.push_back ((char) (0x80 | ((cp >> 6) & 0x3f)));
            text.push_back ((char) (0x80 | (cp & 0x3f)));
        }
    }

    void readEscape()
    {
        // p is just past the backslash.
        if (p == end)
            fail ("the text ends inside an escape");

        switch (*p++)
        {
            case '"':  text.push_back ('"'); return;
            case '\\': text.push_back ('\\'); return;
            case '/':  text.push_back ('/'); return;
            case 'b':  text.push_back ('\b'); return;
            case 'f':  text.push_back ('\f'); return;
            case 'n':  text.push_back ('\n'); return;
            case 'r':  text.push_back ('\r'); return;
            case 't':  text.push_back ('\t'); return;
            case 'u':  break;
            default:   --p; fail ("invalid escape");
        }

        auto cp = hexDigits();

        if (cp >= 0xdc00 && cp <= 0xdfff)
            fail ("a low surrogate without a high one");

        if (cp >= 0xd800 && cp <= 0xdbff)
        {
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                fail ("a high surrogate without a low one");
            p += 2;
            const auto low = hexDigits();
            if (low < 0xdc00 || low > 0xdfff)
                fail ("a high surrogate without a low one");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }

        appendCodePoint (cp);
    }

    // One UTF-8 sequence starting at p, checked as the library checks it.
    void readMultiByte()
    {
        const auto c = *p;
        int length = 0;
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte

        if (c >= 0xc2 && c <= 0xdf)      length = 2;
        else if (c == 0xe0)              { length = 3; low = 0xa0; }
        else if (c == 0xed)              { length = 3; high = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) length = 3;
        else if (c == 0xf0)              { length = 4; low = 0x90; }
        else if (c == 0xf4)              { length = 4; high = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) length = 4;
        else                             fail ("invalid UTF-8");

        if (end - p < length || p[1] < low || p[1] > high)
            fail ("invalid UTF-8");
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xbf)
                fail ("invalid UTF-8");

        text.append (reinterpret_cast<const char*> (p), (size_t) length);
        p += length;
    }

    size_t bytesWanted()
    {
        if constexpr (requires (Handler& h) { { h.bytesWantedOfNextString() } -> std::convertible_to<size_t>; })
            return handler.bytesWantedOfNextString();
        else
            return SIZE_MAX;
    }

    void readString (size_t wanted)
    {
        ++p; // the opening quote
        text.clear();

        for (;;)
        {
            const auto* run = p;
            while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
                ++p;
            if (text.size() < wanted)
                text.append (reinterpret_cast<const char*> (run), std::min ((size_t) (p - run), wanted - text.size()));

            if (p == end)
                fail ("the text ends inside a string");

            const auto c = *p;

            if (c == '"')
            {
                ++p;
                return;
            }

            const auto kept = text.size();

            if (c == '\\')
            {
                ++p;
                readEscape();
            }
            else if (c < 0x20)
            {
                fail ("a control character in a string");
            }
            else
            {
                readMultiByte();
            }

            if (kept >= wanted)
                text.resize (kept);
        }
    }

    const unsigned char* p;
    const unsigned char* const end;
    const unsigned char* const begin;
    Handler& handler;
    std::string text, number;
};

template <typename Handler>
void scanJson (const char* data, size_t size, Handler& handler)
{
    JsonScanner<Handler> (data, size, handler).run();
}

// The values inside an array, as if read within it: up to the end of the text, or with
// toClose up to the array's closing bracket, whose offset is returned.
template <typename Handler>
size_t scanJsonElements (const char* data, size_t size, Handler& handler, bool toClose = false)
{
    using Scanner = JsonScanner<Handler>;
    return Scanner (data, size, handler).run (toClose ? Scanner::Mode::elementsToClose : Scanner::Mode::elements);
}

} // namespace quenwick
