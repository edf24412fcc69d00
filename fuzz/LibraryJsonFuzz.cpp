// The library.json reader on any text; what it reads must survive being written and read again.
// Its JSON reader must accept and refuse what the JSON library does, with the same values.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "library/JsonScanner.h"
#include "library/LibraryJson.h"

namespace
{

struct Recorder
{
    std::string log;
    bool failed = false;

    bool null()                            { log += 'n'; return true; }
    bool boolean (bool b)                  { log += b ? 't' : 'f'; return true; }
    bool number_integer (std::int64_t i)   { log += 'i' + std::to_string (i); return true; }
    bool number_unsigned (std::uint64_t u) { log += 'u' + std::to_string (u); return true; }
    bool number_float (double d, const std::string&)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &d, sizeof bits);
        log += 'd' + std::to_string (bits);
        return true;
    }
    bool string (std::string& s)           { log += 's' + std::to_string (s.size()) + ':' + s; return true; }
    bool key (std::string& s)              { log += 'k' + std::to_string (s.size()) + ':' + s; return true; }
    bool binary (nlohmann::json::binary_t&) { log += 'b'; return true; }
    bool start_object (std::size_t)        { log += '{'; return true; }
    bool end_object()                      { log += '}'; return true; }
    bool start_array (std::size_t)         { log += '['; return true; }
    bool end_array()                       { log += ']'; return true; }
    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception&) { failed = true; return false; }
};

void compareWithTheJsonLibrary (const char* data, size_t size)
{
    Recorder expected, actual;
    nlohmann::json::sax_parse (data, data + size, &expected);

    try
    {
        quenwick::scanJson (data, size, actual);
    }
    catch (const quenwick::JsonScanError&)
    {
        actual.failed = true;
    }

    if (actual.failed != expected.failed || (! expected.failed && actual.log != expected.log))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace quenwick;

    compareWithTheJsonLibrary (reinterpret_cast<const char*> (data), size);

    const auto text = decodeUtf8Lossy (reinterpret_cast<const char*> (data), size);
    const auto first = parseLibraryText (text);
    if (! first.has_value())
        return 0;

    // A saved library always loads again, and one round makes the text stable: numbers that do
    // not fit (written as null) and odd band counts settle on their defaults.
    const auto second = parseLibraryText (writeLibraryText (*first));
    if (! second.has_value())
        std::abort();

    const auto third = parseLibraryText (writeLibraryText (*second));
    if (! third.has_value() || ! (*third == *second))
        std::abort();

    return 0;
}
