#pragma once

#include <chrono>
#include <string>
#include <sys/stat.h>

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

namespace quenwick::test
{

inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// An executable file with the given text: stand-ins for the tools, written at test time.
inline juce::File writeScript (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    return file;
}

// Shell that waits, a minute at most, until the file exists: a stand-in held at a step until
// the test has seen what it checks there.
inline std::string untilExists (const juce::File& file)
{
    return "n=0; while [ ! -e '" + file.getFullPathName().toStdString() + "' ] && [ $n -lt 1200 ]; do /bin/sleep 0.05; n=$((n+1)); done";
}

// A stand-in yt-dlp that prints a version (and marks that it ran, when asked to).
inline std::string ytDlpScript (const std::string& version, const juce::File& ranMarker = {})
{
    std::string text = "#!/bin/sh\n";
    if (ranMarker != juce::File())
        text += "touch '" + ranMarker.getFullPathName().toStdString() + "'\n";
    return text + "echo " + version + "\n";
}

inline std::string sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}

inline std::string fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

// Random bytes that do not compress, of a given size.
inline std::string noise (size_t size, int seed = 1)
{
    juce::Random random (seed);
    std::string bytes (size, '\0');
    for (auto& b : bytes)
        b = (char) random.nextInt (256);
    return bytes;
}

} // namespace quenwick::test
