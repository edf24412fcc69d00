#pragma once

#include <optional>
#include <string>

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

} // namespace quenwick::test
