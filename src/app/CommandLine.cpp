#include "app/CommandLine.h"

namespace quenwick
{

juce::StringArray splitCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");
    tokens.removeEmptyStrings (false);
    return tokens;
}

juce::String unquoteToken (const juce::String& token)
{
    if (token.length() >= 2)
    {
        const auto first = token[0];
        if ((first == '"' || first == '\'') && token.getLastCharacter() == first)
            return token.substring (1, token.length() - 1);
    }
    return token;
}

std::vector<juce::String> existingPathsOf (const juce::StringArray& tokens, const juce::File& workingFolder)
{
    std::vector<juce::String> paths;
    for (const auto& token : tokens)
    {
        const auto path = unquoteToken (token);
        if (path.isEmpty())
            continue;

        const auto file = workingFolder.getChildFile (path);
        if (file.exists())
            paths.push_back (file.getFullPathName());
    }
    return paths;
}

} // namespace quenwick
