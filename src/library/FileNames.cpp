#include "library/FileNames.h"

#include <sys/stat.h>

namespace quenwick
{

juce::File fileInFolder (const juce::File& folder, const juce::String& name)
{
    auto safeName = name.replaceCharacter ('/', '_');

    if (safeName.isEmpty() || safeName == "." || safeName == "..")
        safeName = "_";

    return juce::File (folder.getFullPathName() + "/" + safeName);
}

juce::File nonexistentFileInFolder (const juce::File& folder, const juce::String& stem, const juce::String& suffix)
{
    auto file = fileInFolder (folder, stem + suffix);
    const auto separator = juce::CharacterFunctions::isDigit (stem.getLastCharacter()) ? "_" : "";

    for (int n = 2; file.exists(); ++n)
        file = fileInFolder (folder, stem + separator + juce::String (n) + suffix);

    return file;
}

bool isRegularFile (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

} // namespace quenwick
