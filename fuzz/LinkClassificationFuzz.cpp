// Link classification on any pasted text: it never fails, a link comes back as an http(s)
// address with a plain host, and classifying that address again changes nothing.

#include <cstdlib>

#include "webimport/LinkClassification.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace quenwick;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto link = classifyLink (text);

    if (link.kind < notALink || link.kind > streamingService)
        std::abort();

    if (link.kind == notALink)
    {
        if (link.url.isNotEmpty() || link.host.isNotEmpty())
            std::abort();
        return 0;
    }

    const auto scheme = link.url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if ((scheme != "http" && scheme != "https") || link.host.isEmpty() || link.host != link.host.toLowerCase())
        std::abort();

    const auto again = classifyLink (link.url);
    if (again.kind != link.kind || again.url != link.url || again.host != link.host)
        std::abort();

    return 0;
}
