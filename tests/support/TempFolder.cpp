#include "support/TempFolder.h"

#include <cstdlib>

namespace quenwick::test
{

TempFolder::TempFolder()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("quenwick-test-" + juce::Uuid().toString().substring (0, 12), {}, false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    // Make everything writable again first, so that a test that took write bits away
    // still leaves nothing behind.
    if (folder.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*",
                                                                juce::File::findFilesAndDirectories))
            entry.getFile().setReadOnly (false, false);
        folder.setReadOnly (false, false);
        folder.deleteRecursively (false);
    }
}

ScopedEnv::ScopedEnv (const char* variableName, const char* valueOrNull) : name (variableName)
{
    if (const char* old = std::getenv (variableName))
        previous = std::string (old);

    if (valueOrNull != nullptr)
        ::setenv (variableName, valueOrNull, 1);
    else
        ::unsetenv (variableName);
}

ScopedEnv::~ScopedEnv()
{
    if (previous)
        ::setenv (name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

} // namespace quenwick::test
