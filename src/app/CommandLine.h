#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Tokens at space, newline, carriage return and tab; a stretch in double quotes stays in one
// token, quotes included.
juce::StringArray splitCommandLine (const juce::String& commandLine);

// Strips one pair of enclosing quotes, double or single.
juce::String unquoteToken (const juce::String& token);

// The path an argument names, made absolute against the folder. A leading "~" is part of the
// name: the shell has already expanded the ones it meant.
juce::File absolutePathOf (const juce::String& argument, const juce::File& workingFolder);

// Each token unquoted and made a path (a relative one against the folder), kept when it names
// an existing file or folder. Order is kept; nothing is reported for the others.
std::vector<juce::String> existingPathsOf (const juce::StringArray& tokens, const juce::File& workingFolder);

// What a start hands over to the program: the absolute paths of its arguments that exist, in
// order, and the arguments it cannot hand over, each with the reason. A file whose name is not
// text goes through a readable link made in aliasFolder (a folder as the files below it).
struct PathsToHandOver
{
    struct Refused
    {
        std::string argument; // as given, which may not be valid text
        juce::String reason;
    };

    std::vector<juce::String> paths;
    std::vector<Refused> refused;
};

PathsToHandOver pathsToHandOver (const std::vector<std::string>& arguments, const juce::File& workingFolder,
                                 const juce::File& aliasFolder = {});

} // namespace quenwick
