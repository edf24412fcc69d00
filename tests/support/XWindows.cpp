/*
 * Finds visible X windows by title, running xdotool and keeping the output lines that are plain
 * numbers.
 */
#include "support/XWindows.h"

#include "support/AudioFixtures.h"

namespace quenwick::test
{

juce::StringArray windowsNamed (const juce::String& name)
{
    const auto result = runCommand ({ "/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" }, 5000);
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            ids.add (line);
    return ids;
}

juce::String windowNamed (const juce::String& name)
{
    // Indexing a juce::StringArray out of range gives an empty string, so no match needs no check.
    return windowsNamed (name)[0];
}

} // namespace quenwick::test
