// The library.json reader on any text; what it reads must survive being written and read again.

#include <cstdlib>

#include "base/Utf8.h"
#include "library/LibraryJson.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace quenwick;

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
