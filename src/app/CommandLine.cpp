/*
 * Turns a program's arguments into absolute paths of files and folders that exist. Text in one
 * line goes through splitCommandLine and then existingPathsOf, which strips quotes and drops
 * missing names silently. Separate byte strings go through pathsToHandOver, which leaves quotes
 * alone and records a reason for each refusal. Both resolve readable names with absolutePathOf,
 * whose null file means no path.
 */
#include "app/CommandLine.h"

#include <sys/stat.h>

#include "base/Utf8.h"
#include "library/LibraryStore.h"

namespace quenwick
{

juce::StringArray splitCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");
    // Neighbouring breaks leave empty tokens between them: a, two spaces, b gives three tokens
    // here and two afterwards.
    tokens.removeEmptyStrings (false);
    return tokens;
}

juce::String unquoteToken (const juce::String& token)
{
    // A lone quote is its own first and last character, so it must not count as a pair.
    if (token.length() >= 2)
    {
        const auto first = token[0];
        if ((first == '"' || first == '\'') && token.getLastCharacter() == first)
            return token.substring (1, token.length() - 1);
    }
    return token;
}

juce::File absolutePathOf (const juce::String& argument, const juce::File& workingFolder)
{
    // Not File::getChildFile, which reads "~name" as the home folder of a user called name.
    if (argument.startsWithChar ('/'))
        return juce::File (argument);
    // Joining to an empty folder path would turn "notes.txt" into "/notes.txt", a file at the
    // root.
    if (workingFolder == juce::File())
        return {};
    return juce::File (workingFolder.getFullPathName() + "/" + argument);
}

std::vector<juce::String> existingPathsOf (const juce::StringArray& tokens, const juce::File& workingFolder)
{
    std::vector<juce::String> paths;
    for (const auto& token : tokens)
    {
        const auto path = unquoteToken (token);
        // An empty name would resolve to the working folder itself, which exists.
        if (path.isEmpty())
            continue;

        const auto file = absolutePathOf (path, workingFolder);
        if (file.exists())
            paths.push_back (file.getFullPathName());
    }
    return paths;
}

PathsToHandOver pathsToHandOver (const std::vector<std::string>& arguments, const juce::File& workingFolder,
                                 const juce::File& aliasFolder)
{
    PathsToHandOver result;
    for (const auto& argument : arguments)
    {
        // A name that is not text is never made a juce::String; the file is handed over through
        // a readable link to it, a folder as the files below it.
        if (! isValidUtf8 (argument.data(), argument.size()))
        {
            const bool relative = argument.front() != '/';
            const auto absolute = relative ? workingFolder.getFullPathName().toStdString() + "/" + argument : argument;
            struct stat st;

            // Checked on the raw bytes, since decoding could change the name.
            if ((relative && workingFolder == juce::File()) || ::stat (absolute.c_str(), &st) != 0)
            {
                result.refused.push_back ({ argument, "no such file or folder" });
                continue;
            }

            // One failed link refuses the whole argument, yet files already linked stay in paths,
            // so an argument can count in both lists.
            bool linked = true;
            for (const auto& file : importPathsFromBytes (absolute, aliasFolder))
            {
                if (file.exists())
                    result.paths.push_back (file.getFullPathName());
                else
                    linked = false;
            }

            if (! linked)
                result.refused.push_back ({ argument, "its name is not valid UTF-8" });
            continue;
        }

        // The null file sends an empty argument to the refusals below.
        const auto file = argument.empty() ? juce::File()
                                           : absolutePathOf (decodeUtf8Lossy (argument),
                                                             workingFolder);
        if (file == juce::File() || ! file.exists())
            result.refused.push_back ({ argument, "no such file or folder" });
        else
            result.paths.push_back (file.getFullPathName());
    }
    return result;
}

} // namespace quenwick
