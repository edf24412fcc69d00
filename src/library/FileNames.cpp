/*
 * Builds file paths that stay inside a given folder, makes and removes links with readable names,
 * and tests what a path leads to. readableLinkTo puts each link in a prefixed folder of its own,
 * and isReadableLinkIn recognises that layout before removeReadableLink deletes anything. The
 * checks use stat, which follows links.
 */
#include "library/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Utf8.h"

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
    // Keeps the counter apart from the stem's own number: "take1" becomes "take1_2", not "take12".
    const auto separator = juce::CharacterFunctions::isDigit (stem.getLastCharacter()) ? "_" : "";

    // The name is only checked, not reserved, so another program can still take it first.
    for (int n = 2; file.exists(); ++n)
        file = fileInFolder (folder, stem + separator + juce::String (n) + suffix);

    return file;
}

namespace
{
const char* const linkFolderPrefix = "alias-";
}

juce::File readableLinkTo (const std::string& path, const juce::File& folder)
{
    struct stat st;

    // Only a file: removing what lies under a link to a folder would remove the user's files.
    if (path.empty() || path.front() != '/' || ::stat (path.c_str(), &st) != 0 || ! S_ISREG (st.st_mode))
        return {};

    // The path starts with a slash, so one is always found.
    const auto slash = path.find_last_of ('/');
    const auto own = folder.getChildFile (linkFolderPrefix + juce::Uuid().toString());

    if (! own.createDirectory())
        return {};

    const auto link = fileInFolder (own, decodeUtf8Lossy (path.substr (slash + 1)));

    // The target keeps the original bytes; only the link's own name is decoded.
    if (::symlink (path.c_str(), link.getFullPathName().toRawUTF8()) != 0)
    {
        // Without a link the new folder has no use.
        own.deleteFile();
        return {};
    }

    return link;
}

bool isReadableLinkIn (const juce::File& file, const juce::File& folder)
{
    const auto own = file.getParentDirectory();
    return folder != juce::File() && own.getParentDirectory() == folder && own.getFileName().startsWith (linkFolderPrefix)
           && file.isSymbolicLink();
}

void removeReadableLink (const juce::File& link, const juce::File& folder)
{
    // This check guards the deletions below; rmdir then removes the folder only if it is empty.
    if (! isReadableLinkIn (link, folder))
        return;

    ::unlink (link.getFullPathName().toRawUTF8());
    ::rmdir (link.getParentDirectory().getFullPathName().toRawUTF8());
}

bool isRegularFile (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

bool isReadableFile (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat st;
    // AT_EACCESS tests the effective user, whose rights apply when opening, rather than the real
    // one.
    return ::stat (path, &st) == 0 && S_ISREG (st.st_mode) && ::faccessat (AT_FDCWD, path, R_OK, AT_EACCESS) == 0;
}

} // namespace quenwick
