#include "library/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenwick
{

namespace
{

const char* const temporarySuffix = ".tmp";
constexpr int hexDigits = 8;

juce::Result errnoFailure (const juce::String& what)
{
    return juce::Result::fail (what + ": " + juce::String (std::strerror (errno)));
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// Claims a new temporary name beside the target and hands its descriptor to `fill`; only when
// that and the sync succeed does the temporary file take the target's place.
template <typename Fill>
juce::Result replaceThrough (const juce::File& target, Fill&& fill)
{
    const auto folder = target.getParentDirectory();
    juce::File temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', hexDigits);
        temporary = folder.getChildFile (target.getFileName() + "." + tag + temporarySuffix);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errnoFailure ("cannot create " + temporary.getFileName());
    }

    if (fd < 0)
        return juce::Result::fail ("no free temporary name beside " + target.getFileName());

    auto result = fill (fd);
    if (result.wasOk() && ::fsync (fd) != 0)
        result = errnoFailure ("cannot sync " + temporary.getFileName());
    if (::close (fd) != 0 && result.wasOk())
        result = errnoFailure ("cannot close " + temporary.getFileName());

    if (result.wasOk() && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        result = errnoFailure ("cannot replace " + target.getFileName());

    if (result.failed())
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return result;
    }

    // The rename itself is only on disk once the folder is.
    syncFolder (folder);
    return result;
}

} // namespace

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

juce::Result replaceFileWithData (const juce::File& target, const void* data, size_t size)
{
    return replaceThrough (target, [&] (int fd)
    {
        return writeAll (fd, static_cast<const char*> (data), size) ? juce::Result::ok()
                                                                    : errnoFailure ("cannot write " + target.getFileName());
    });
}

juce::Result replaceFileWithPieces (const juce::File& target, const std::function<bool (const ByteSink&)>& produce)
{
    return replaceThrough (target, [&] (int fd)
    {
        bool written = true;
        const auto finished = produce ([&] (const char* data, size_t size)
        {
            written = written && writeAll (fd, data, size);
            return written;
        });

        if (! written)
            return errnoFailure ("cannot write " + target.getFileName());

        return finished ? juce::Result::ok() : juce::Result::fail ("the text of " + target.getFileName() + " was not finished");
    });
}

juce::Result replaceFileWithCopy (const juce::File& target, const juce::File& source)
{
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errnoFailure ("cannot open " + source.getFileName());

    struct stat st {};
    if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (in);
        return juce::Result::fail (source.getFileName() + " is not a plain file");
    }

    auto result = replaceThrough (target, [&] (int out)
    {
        std::vector<char> buffer (1 << 16);
        for (;;)
        {
            const auto n = ::read (in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errnoFailure ("cannot read " + source.getFileName());
            if (n == 0)
                return juce::Result::ok();
            if (! writeAll (out, buffer.data(), (size_t) n))
                return errnoFailure ("cannot write " + target.getFileName());
        }
    });

    ::close (in);
    return result;
}

bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName)
{
    const auto prefix = targetName + ".";
    if (! fileName.startsWith (prefix) || ! fileName.endsWith (temporarySuffix))
        return false;

    const auto tag = fileName.substring (prefix.length(), fileName.length() - (int) std::strlen (temporarySuffix));
    return tag.length() == hexDigits && tag.containsOnly ("0123456789abcdef");
}

void removeLeftoverTemporaryFiles (const juce::File& folder, const juce::String& targetName)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (isTemporaryFileOf (file.getFileName(), targetName) && ! file.isSymbolicLink())
            file.deleteFile();
    }
}

} // namespace quenwick
