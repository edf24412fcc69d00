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
#include "support/JsonEventLog.h"

namespace
{

using Recorder = quenwick::test::JsonEventLog;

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

    // The JSON library takes a zero byte outside a string for the end of the text and accepts
    // whatever follows it; library.json with a zero byte anywhere has always been refused.
    if (std::memchr (data, 0, size) != nullptr)
    {
        if (! actual.failed)
            std::abort();
        return;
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
