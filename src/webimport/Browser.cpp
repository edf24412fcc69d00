#include "webimport/Browser.h"

#include "webimport/LinkClassification.h"
#include "webimport/ProcessRunner.h"

namespace quenwick
{

juce::Result openInBrowser (const juce::String& link)
{
    const auto classified = classifyLink (link);

    // The classification puts "http://" or "https://" in front, so xdg-open can never take
    // the address for one of its options.
    if (classified.kind == notALink || ! classified.url.startsWithIgnoreCase ("http"))
        return juce::Result::fail ("That doesn't look like a link.");

    ProcessOptions options;
    options.arguments = { "xdg-open", classified.url };

    int launchError = 0;

    if (! launchDetached (options, &launchError))
        return juce::Result::fail ("Couldn't open a web browser (error " + juce::String (launchError) + ").");

    return juce::Result::ok();
}

} // namespace quenwick
