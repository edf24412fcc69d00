#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// A fresh folder under the system temporary folder, deleted with everything in it.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& path() const { return folder; }
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const char* valueOrNull);
    ~ScopedEnv();

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

// Sets the process's umask for one scope and puts back what was there.
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    mode_t previous;
};

// The permission bits of a file or folder itself (not of what a link leads to); -1 when it is
// not there.
inline int modeOf (const juce::File& entry)
{
    struct stat st {};
    return ::lstat (entry.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}

} // namespace quenwick::test
