#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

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
    // Write bits back first, so that a test that took them away still leaves nothing behind.
    // std::filesystem follows no symlink here, so a link cycle left by a test is harmless.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path top (folder.getFullPathName().toStdString());
    fs::permissions (top, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator (top, ec); ! ec && it != fs::recursive_directory_iterator(); it.increment (ec))
        if (! it->is_symlink (ec))
            fs::permissions (it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all (top, ec);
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
