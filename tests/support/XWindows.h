#pragma once

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// The mapped top-level windows of exactly that name, as xdotool's ids. Only lines that are ids
// count: a window that goes while the search looks at it makes xdotool print an X error among them.
juce::StringArray windowsNamed (const juce::String& name);

// The first of them, or empty text.
juce::String windowNamed (const juce::String& name);

} // namespace quenwick::test
