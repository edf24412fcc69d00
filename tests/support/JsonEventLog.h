/*
 * Takes the SAX callbacks of nlohmann::json and appends one short token per event to a single
 * string, so comparing two parses comes down to comparing two strings and two flags. Callbacks
 * other than parse_error return true, which tells the parser to go on.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace quenwick::test
{

// Writes every event of a JSON reader down, so that two readers of one text can be compared
// event by event.
struct JsonEventLog
{
    std::string log;
    bool failed = false;

    bool null()                                  { log += "null "; return true; }
    bool boolean (bool b)                        { log += b ? "true " : "false "; return true; }
    // The letter keeps the reported type: 5 logs as "i5 " when signed and as "u5 " when unsigned,
    // so the two do not match.
    bool number_integer (std::int64_t i)         { log += "i" + std::to_string (i) + " "; return true; }
    bool number_unsigned (std::uint64_t u)       { log += "u" + std::to_string (u) + " "; return true; }
    bool number_float (double d, const std::string&)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &d, sizeof bits); // exact, whatever the locale
        log += "f" + std::to_string (bits) + " ";
        return true;
    }
    // The length keeps text that looks like tokens apart from real ones: the single value a] s1[b
    // logs as "s7[a] s1[b] ", while the values a and b log as "s1[a] s1[b] ".
    bool string (std::string& s)                 { log += "s" + std::to_string (s.size()) + "[" + s + "] "; return true; }
    bool key (std::string& s)                    { log += "k" + std::to_string (s.size()) + "[" + s + "] "; return true; }
    bool binary (nlohmann::json::binary_t&)      { log += "binary "; return true; }
    // The size hint is left out, so a reader that knows the element count matches one that does
    // not.
    bool start_object (std::size_t)              { log += "{ "; return true; }
    bool end_object()                            { log += "} "; return true; }
    bool start_array (std::size_t)               { log += "[ "; return true; }
    bool end_array()                             { log += "] "; return true; }
    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Returning false stops the parse. The log keeps the events before the error and gets no
        // token for it, so compare this flag too.
        failed = true;
        return false;
    }
};

} // namespace quenwick::test
