#pragma once

#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Tokens at space, newline, carriage return and tab; a stretch in double quotes stays in one
// token, quotes included.
juce::StringArray splitCommandLine (const juce::String& commandLine);

// Strips one pair of enclosing quotes, double or single.
juce::String unquoteToken (const juce::String& token);

// Each token unquoted and made a path (a relative one against the folder), kept when it names
// an existing file or folder. Order is kept; nothing is reported for the others.
std::vector<juce::String> existingPathsOf (const juce::StringArray& tokens, const juce::File& workingFolder);

} // namespace quenwick
