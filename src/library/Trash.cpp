#include "library/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/FileNames.h"
#include "library/SafeFile.h"

namespace quenwick
{
namespace
{

juce::File trashFolder()
{
    return userDataHome().getChildFile ("Trash");
}

bool makePrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    if (! folder.getParentDirectory().createDirectory())
        return false;

    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}

bool pathEntryExists (const juce::File& f)
{
    struct stat st;
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0;
}

// The path as a URI path: every byte outside the unreserved set and "/" becomes %XX.
juce::String percentEncodePath (const juce::String& path)
{
    juce::String result;
    const char* hex = "0123456789ABCDEF";

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';

        if (keep)
        {
            result += (juce::juce_wchar) c;
        }
        else
        {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }

    return result;
}

juce::String localDeletionDate()
{
    const std::time_t now = std::time (nullptr);
    std::tm local {};
    ::localtime_r (&now, &local);
    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Claims NAME by creating info/NAME.trashinfo exclusively; the claim fails on any clash.
enum class Claim { taken, clash, failed };

Claim claimName (const juce::File& infoFile, const juce::File& target, const juce::String& content)
{
    const int fd = ::open (infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return errno == EEXIST ? Claim::clash : Claim::failed;

    // A leftover in files/ without its .trashinfo still owns the name.
    if (pathEntryExists (target))
    {
        ::close (fd);
        ::unlink (infoFile.getFullPathName().toRawUTF8());
        return Claim::clash;
    }

    const auto utf8 = content.toStdString();
    const bool ok = writeAll (fd, utf8.data(), utf8.size());

    if (::close (fd) != 0 || ! ok)
    {
        ::unlink (infoFile.getFullPathName().toRawUTF8());
        return Claim::failed;
    }

    return Claim::taken;
}

const char* const infoSuffix = ".trashinfo";

// NAME.trashinfo must fit in one file name, so a long name loses the end of its stem (then of
// its extension); Path= in the .trashinfo keeps the original for restoring.
juce::String candidateName (const juce::File& file, int attempt)
{
    auto stem = file.getFileNameWithoutExtension();
    auto extension = file.getFileExtension();
    const auto numbering = attempt == 1 ? juce::String() : "." + juce::String (attempt);

    const auto fits = [&]
    {
        return (stem + numbering + extension + infoSuffix).getNumBytesAsUTF8() <= (size_t) NAME_MAX;
    };

    while (! fits() && stem.isNotEmpty())
        stem = stem.dropLastCharacters (1);

    while (! fits() && extension.isNotEmpty())
        extension = extension.dropLastCharacters (1);

    return stem + numbering + extension;
}

// Across file systems rename() cannot move: copy, then delete the original.
bool copyThenDelete (const juce::File& source, const juce::File& target)
{
    struct stat st;

    if (::lstat (source.getFullPathName().toRawUTF8(), &st) != 0)
        return false;

    bool copied = false;

    // On disk before the original goes.
    if (S_ISREG (st.st_mode))
        copied = replaceFileWithCopy (target, source).wasOk() && target.getSize() == source.getSize();
    else if (S_ISDIR (st.st_mode))
        copied = source.copyDirectoryTo (target);

    if (copied)
    {
        const bool removed = S_ISDIR (st.st_mode) ? source.deleteRecursively() : source.deleteFile();

        if (removed && ! pathEntryExists (source))
            return true;
    }

    // Leave the original whole and the trash without a half copy.
    if (S_ISDIR (st.st_mode))
        target.deleteRecursively();
    else
        target.deleteFile();

    return false;
}

} // namespace

juce::File userDataHome()
{
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored. The home folder is
    // $HOME, else the password database's.
    if (const char* dataHome = std::getenv ("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return juce::File (juce::CharPointer_UTF8 (dataHome));

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}

bool moveFileToTrash (const juce::File& file)
{
    if (file == juce::File() || ! pathEntryExists (file))
        return false;

    const auto trash = trashFolder();
    const auto filesFolder = trash.getChildFile ("files");
    const auto infoFolder = trash.getChildFile ("info");

    if (! makePrivateFolder (trash) || ! makePrivateFolder (filesFolder) || ! makePrivateFolder (infoFolder))
        return false;

    const auto content = "[Trash Info]\nPath=" + percentEncodePath (file.getFullPathName())
                         + "\nDeletionDate=" + localDeletionDate() + "\n";

    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        const auto name = candidateName (file, attempt);
        const auto infoFile = fileInFolder (infoFolder, name + infoSuffix);
        const auto target = fileInFolder (filesFolder, name);

        const auto claim = claimName (infoFile, target, content);

        if (claim == Claim::clash)
            continue;

        if (claim == Claim::failed)
            return false;

        const juce::String source = file.getFullPathName();
        const juce::String dest = target.getFullPathName();

        if (::rename (source.toRawUTF8(), dest.toRawUTF8()) == 0)
            return true;

        if (errno == EXDEV && copyThenDelete (file, target))
            return true;

        ::unlink (infoFile.getFullPathName().toRawUTF8());
        return false;
    }

    return false;
}

} // namespace quenwick
