#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// Opens an http or https link in the user's web browser: "xdg-open" with the link as its one
// argument, never through a shell, so nothing in a link can run as a command. Any other text
// is refused. Does not wait for the browser.
juce::Result openInBrowser (const juce::String& link);

} // namespace quenwick
