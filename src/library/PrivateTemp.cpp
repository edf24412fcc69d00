#include "library/PrivateTemp.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quenwick
{
namespace
{

std::string temporaryBase()
{
    // A relative TMPDIR would make the folder depend on the working directory.
    if (const char* dir = std::getenv ("TMPDIR"); dir != nullptr && dir[0] == '/')
        return dir;

    return "/tmp";
}

// True when path is a directory (not a symlink) owned by us, after taking group and other
// permissions away if it had them.
bool isOwnPrivateDirectory (const std::string& path)
{
    struct stat st;
    if (::lstat (path.c_str(), &st) != 0 || ! S_ISDIR (st.st_mode) || st.st_uid != ::geteuid())
        return false;

    if ((st.st_mode & 0077) != 0 && ::chmod (path.c_str(), 0700) != 0)
        return false;

    return true;
}

bool makeOrVerify (const std::string& path)
{
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    return isOwnPrivateDirectory (path);
}

} // namespace

juce::File privateTempFolder()
{
    static std::mutex lock;
    static std::string fallbackBase, fallback;

    const std::lock_guard<std::mutex> guard (lock);

    const auto base = temporaryBase();
    const auto named = base + "/quenwick-" + std::to_string ((unsigned long) ::geteuid());

    if (makeOrVerify (named))
        return juce::File (juce::CharPointer_UTF8 (named.c_str()));

    // The fixed name is taken by someone else: one unpredictable folder for the rest of the run.
    if (fallbackBase != base || fallback.empty() || ! isOwnPrivateDirectory (fallback))
    {
        std::string pattern = named + "-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};

        fallbackBase = base;
        fallback = pattern;
    }

    return juce::File (juce::CharPointer_UTF8 (fallback.c_str()));
}

} // namespace quenwick
