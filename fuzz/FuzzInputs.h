#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace quenwick::fuzz
{

// An input of the audio target is one byte choosing the file's extension, then the file.
inline constexpr const char* audioExtensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".m4a",
                                                   ".aac", ".caf", ".webm", ".opus", ".wma" };
inline constexpr size_t audioExtensionCount = sizeof (audioExtensions) / sizeof (audioExtensions[0]);

// The bytes written to a file of this process's own, named with the extension: the readers
// under test open files by name.
inline juce::File writeInputFile (const uint8_t* data, size_t size, const char* extension)
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("quenwick-fuzz-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();

    // Written without a sync (a FileOutputStream flush would sync every input to the disk).
    const auto file = folder.getChildFile (juce::String ("input") + extension);
    if (auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
    {
        if (size > 0)
            std::fwrite (data, 1, size, f);
        std::fclose (f);
    }
    return file;
}

} // namespace quenwick::fuzz
