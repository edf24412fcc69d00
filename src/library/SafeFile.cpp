/*
 * Replaces whole files so that a reader of the target finds the old content or the complete new
 * one, and also holds a buffered stream for writing a file in place. The replaceFileWith functions
 * all go through replaceThrough, which runs a FileReplacement in a fixed order: open a temporary
 * file beside the target, write, finish (sync and close), commit (rename). A failed step skips the
 * rest, and the destructor removes what is left. The temporary names have a fixed shape, which the
 * functions further down use to recognise and delete leftovers. FileWriteStream stands apart: it
 * collects bytes in memory and keeps its first error.
 */
#include "library/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenwick
{

namespace
{

// The suffix and the digit count fix the shape of a temporary name. temporaryTag and open build it
// and targetOfTemporaryFile takes it apart, so changing either value leaves files made with the
// old shape unrecognised.
const char* const temporarySuffix = ".tmp";
constexpr int hexDigits = 8;

// Owner read and write, group and others read: the umask may take more away.
constexpr mode_t ownFileMode = 0644;
constexpr mode_t ownFolderMode = 0755;

WriteResult errnoFailure (const juce::String& step)
{
    // Falls back to EIO because 0 means "no error" to describeWriteError, and a failure must carry
    // a cause.
    const int error = errno != 0 ? errno : EIO;
    return WriteResult::fail (error, step);
}

// A replaced file keeps the access its owner gave it, less what others could write.
mode_t modeReplacing (const juce::File& target)
{
    struct stat st {};
    // The mask drops write access for group and others, and the owner always gets read and write:
    // 0664 becomes 0644, 0777 becomes 0755, 0400 becomes 0600. lstat looks at a link itself, so a
    // link at the target gets the default mode and not that of the file it points to.
    if (::lstat (target.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode))
        return (st.st_mode & ownFolderMode) | S_IRUSR | S_IWUSR;

    return ownFileMode;
}

// The tag of a temporary name. Several threads replace files at once: the kernel's generator
// behind arc4random is safe for that, and no other code of the process seeds or draws from it.
juce::String temporaryTag()
{
    // Padded because toHexString drops leading zeros: 0xab12 must become "0000ab12" to have the
    // length that targetOfTemporaryFile counts on.
    return juce::String::toHexString ((int) ::arc4random()).paddedLeft ('0', hexDigits);
}

// Fills a replacement through `fill` and puts it in the target's place when all went well.
template <typename Fill>
WriteResult replaceThrough (const juce::File& target, Fill&& fill)
{
    // Lives only in this function, so its destructor closes and deletes the temporary file on
    // every path that doesn't reach a successful commit.
    FileReplacement replacement (target);
    auto result = replacement.open();
    if (result.wasOk())
        result = fill (replacement);
    if (result.wasOk())
        result = replacement.finish();
    if (result.wasOk())
        result = replacement.commit();
    return result;
}

bool isLowerHex (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789abcdef");
}

} // namespace

WriteResult WriteResult::fail (int errorNumber, const juce::String& step)
{
    jassert (errorNumber != 0);
    return { errorNumber != 0 ? errorNumber : EIO, step + ": " + juce::String (std::strerror (errorNumber)) };
}

juce::String describeWriteError (int error)
{
    switch (error)
    {
        case 0: return {};
        case ENOSPC: return "The disk is full.";
        case EDQUOT: return "The disk space allowed to you is used up.";
        case EACCES:
        case EPERM: return "Quenwick isn't allowed to write there.";
        case EROFS: return "The disk is read-only.";
        case EIO: return "The disk reported an error.";
        case EFBIG: return "The file is larger than the disk allows.";
        case ENOENT:
        case ENOTDIR: return "The folder isn't there any more.";
        case EISDIR: return "A folder is in the way of the file.";
        case EEXIST: return "A file is in the way of the folder.";
        case ENAMETOOLONG: return "The file name is too long for the disk.";
        case EMFILE:
        case ENFILE: return "Too many files are open.";
        case ENOMEM: return "The computer is out of memory.";
        default: break;
    }

    // Rare causes in the system's own words.
    return juce::String (std::strerror (error)).trim() + ".";
}

juce::String withCause (const juce::String& sentence, int error)
{
    // Error 0 has no description, so the sentence then comes back unchanged.
    const auto cause = describeWriteError (error);
    return cause.isEmpty() ? sentence : sentence + " " + cause;
}

void syncFolder (const juce::File& folder)
{
    // A folder can only be opened for reading, which is enough for fsync. Failure isn't reported:
    // the callers' rename has already happened by then.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

bool writeAll (int fd, const char* data, size_t size)
{
    // write may take only part of the data, so the loop goes on from where it stopped; a signal
    // that interrupts it before any byte is written just means another try. On false, errno holds
    // the cause, which FileReplacement::write reads. A size of 0 succeeds without a call.
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing written and no error: no room left
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

FileReplacement::FileReplacement (const juce::File& t) : target (t) {}

FileReplacement::~FileReplacement()
{
    discard();
}

// Claims a new temporary name beside the target; the mode is the replaced file's from the start.
WriteResult FileReplacement::open()
{
    // Drops an earlier unfinished attempt, so the object can be opened again without leaking its
    // descriptor or file.
    discard();
    const auto folder = target.getParentDirectory();
    const auto mode = modeReplacing (target);

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = folder.getChildFile (target.getFileName() + "." + temporaryTag() + temporarySuffix);
        // O_EXCL makes the claim atomic: the call fails if anything has that name, even a link, so
        // no existing file is ever written to. The temporary file is in the target's own folder
        // because rename can't move a file between file systems.
        fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            temporary = candidate;
            return WriteResult::ok();
        }
        // Only a name already in use is worth another random tag; any other error, such as a
        // missing folder, would come back on every attempt.
        if (errno != EEXIST)
            return errnoFailure ("cannot create " + candidate.getFileName());
    }

    return WriteResult::fail (EEXIST, "no free temporary name beside " + target.getFileName());
}

WriteResult FileReplacement::write (const void* data, size_t size)
{
    if (fd < 0)
        return WriteResult::fail (EBADF, "cannot write " + target.getFileName() + ", which is not open");

    return writeAll (fd, static_cast<const char*> (data), size) ? WriteResult::ok()
                                                                : errnoFailure ("cannot write " + target.getFileName());
}

WriteResult FileReplacement::finish()
{
    if (fd < 0)
        return WriteResult::fail (EBADF, "cannot finish " + target.getFileName() + ", which is not open");

    // Synced before the rename, otherwise a crash could leave the target's name on content that
    // never reached the disk. The file is closed even when the sync failed, and the first error is
    // the one reported.
    auto result = ::fsync (fd) == 0 ? WriteResult::ok() : errnoFailure ("cannot sync " + temporary.getFileName());
    if (::close (fd) != 0 && result.wasOk())
        result = errnoFailure ("cannot close " + temporary.getFileName());
    // Cleared whatever close returned, so discard can't close a number that another thread's file
    // may have received since. The temporary name stays, for commit to rename or discard to
    // delete.
    fd = -1;
    return result;
}

// The rename replaces a link at the target instead of following it.
WriteResult FileReplacement::commit()
{
    // Checks only that a temporary file exists and is closed. A failed finish leaves that state
    // too, so callers must look at its result first, as replaceThrough does.
    if (fd >= 0 || temporary == juce::File())
        return WriteResult::fail (EBADF, "cannot replace " + target.getFileName() + " before its new content is finished");

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return errnoFailure ("cannot replace " + target.getFileName());

    // Forgotten only after the rename worked; after a failed one the name is kept, so that discard
    // still deletes the file.
    temporary = juce::File();
    // The rename itself is only on disk once the folder is.
    syncFolder (target.getParentDirectory());
    return WriteResult::ok();
}

void FileReplacement::discard()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;

    if (temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    temporary = juce::File();
}

WriteResult replaceFileWithData (const juce::File& target, const void* data, size_t size)
{
    return replaceThrough (target, [&] (FileReplacement& replacement) { return replacement.write (data, size); });
}

WriteResult replaceFileWithPieces (const juce::File& target, const std::function<bool (const ByteSink&)>& produce)
{
    return replaceThrough (target, [&] (FileReplacement& replacement)
    {
        auto written = WriteResult::ok();
        const auto finished = produce ([&] (const char* data, size_t size)
        {
            // Once a write has failed, later pieces are dropped and the sink keeps returning
            // false, which tells the producer to stop.
            if (written.wasOk())
                written = replacement.write (data, size);
            return written.wasOk();
        });

        // The write error goes first, since a producer that stopped because of it probably returns
        // false as well, and ECANCELED would hide the real cause.
        if (written.failed())
            return written;

        return finished ? WriteResult::ok() : WriteResult::fail (ECANCELED, "the text of " + target.getFileName() + " was not finished");
    });
}

WriteResult replaceFileWithCopy (const juce::File& target, const juce::File& source)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the source is a named pipe. The
    // type is then checked on the open descriptor, so it is the very file that will be read, and
    // before anything is created beside the target.
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errnoFailure ("cannot open " + source.getFileName());

    struct stat st {};
    if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (in);
        return WriteResult::fail (EINVAL, source.getFileName() + " is not a plain file");
    }

    auto result = replaceThrough (target, [&] (FileReplacement& replacement)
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
                return WriteResult::ok();
            if (auto written = replacement.write (buffer.data(), (size_t) n); written.failed())
                return written;
        }
    });

    ::close (in);
    return result;
}

bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName)
{
    // An empty target must be refused: targetOfTemporaryFile returns an empty string for names of
    // another shape, and the two would match.
    return targetName.isNotEmpty() && targetOfTemporaryFile (fileName) == targetName;
}

juce::String targetOfTemporaryFile (const juce::String& fileName)
{
    const auto suffixLength = (int) std::strlen (temporarySuffix);
    // For "song.wav.0012ab34.tmp", 21 characters, the tag starts at 21 - 4 - 8 = 9, the dot is at
    // 8 and the result is "song.wav". A start below 2 would leave no room for a name of at least
    // one character and its dot.
    const int tagStart = fileName.length() - suffixLength - hexDigits;

    if (! fileName.endsWith (temporarySuffix) || tagStart < 2 || fileName[tagStart - 1] != '.')
        return {};

    const auto tag = fileName.substring (tagStart, tagStart + hexDigits);
    return tag.length() == hexDigits && isLowerHex (tag) ? fileName.substring (0, tagStart - 1) : juce::String();
}

bool isJuceTemporaryFileOf (const juce::String& fileName, const juce::String& targetName)
{
    const auto dot = targetName.lastIndexOfChar ('.');
    // A dot in first place doesn't start an extension, so ".config" is all stem.
    const auto stem = dot > 0 ? targetName.substring (0, dot) : targetName;
    const auto extension = dot > 0 ? targetName.substring (dot) : juce::String();

    auto rest = fileName.startsWithChar ('.') ? fileName.substring (1) : fileName;
    if (stem.isEmpty() || ! rest.startsWith (stem) || ! rest.endsWith (extension))
        return false;

    // One "_temp<hex>" for the file itself, a second one for the hidden file written inside it.
    rest = rest.substring (stem.length(), rest.length() - extension.length());
    int parts = 0;

    // For the target "song.wav", the name ".song_temp1f_temp2b.wav" leaves "_temp1f_temp2b" here
    // and is taken apart in two rounds. Any text left over, or a "_temp" without digits, means the
    // name belongs to something else.
    while (rest.startsWith ("_temp"))
    {
        rest = rest.substring (5);
        int digits = 0;
        while (digits < rest.length() && isLowerHex (rest.substring (digits, digits + 1)))
            ++digits;
        if (digits == 0)
            return false;
        rest = rest.substring (digits);
        ++parts;
    }

    return rest.isEmpty() && parts >= 1 && parts <= 2;
}

// Looks only in the folder itself, not below it. The temporary file of a replacement still under
// way matches too, and its commit would then fail, so run this while none is open for the same
// target.
void removeLeftoverTemporaryFiles (const juce::File& folder, const juce::String& targetName)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (isTemporaryFileOf (file.getFileName(), targetName) && ! file.isSymbolicLink())
            file.deleteFile();
    }
}

bool createOwnFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return false;

    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();
    // The root is its own parent, which ends the recursion. Missing parents are made first, from
    // the top down, because mkdir creates one level only.
    if (parent != folder && ! createOwnFolder (parent))
        return false;

    // mkdir also fails when another thread or process made the folder since the check above; the
    // second look counts that as success.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), ownFolderMode) == 0 || folder.isDirectory();
}

void removeOthersWriteAccess (const juce::File& entry)
{
    struct stat st {};
    const auto path = entry.getFullPathName().toRawUTF8();

    // Links are left alone because chmod would change the file they point to, and entries of other
    // users because their access isn't ours to set.
    if (::lstat (path, &st) != 0 || S_ISLNK (st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWOTH | S_IWGRP)) == 0)
        return;

    // In a folder with the sticky bit, such as /tmp, users can't delete or rename each other's
    // files, so shared write access there is deliberate.
    if (S_ISDIR (st.st_mode) && (st.st_mode & S_ISVTX) != 0)
        return;

    // Takes away just the write bits of group and others and keeps the special bits: 0775 becomes
    // 0755, 02775 becomes 02755.
    if (S_ISDIR (st.st_mode) || S_ISREG (st.st_mode))
        ::chmod (path, st.st_mode & 07755);
}

//==============================================================================
namespace
{
constexpr size_t streamBufferSize = 1 << 16;
}

std::unique_ptr<FileWriteStream> FileWriteStream::open (const juce::File& file, int& error)
{
    error = 0;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, ownFileMode);

    if (fd < 0)
    {
        error = errno != 0 ? errno : EIO;
        return nullptr;
    }

    // Written after what the file holds, as a FileOutputStream would.
    const auto end = ::lseek (fd, 0, SEEK_END);
    return std::unique_ptr<FileWriteStream> (new FileWriteStream (fd, end > 0 ? (juce::int64) end : 0));
}

FileWriteStream::FileWriteStream (int fileDescriptor, juce::int64 start)
    : fd (fileDescriptor), position (start), buffer (streamBufferSize)
{
}

FileWriteStream::~FileWriteStream()
{
    // Last chance for the buffered bytes. An error here reaches nobody, so a caller who needs to
    // know must flush and check before letting go of the stream.
    writeBuffer();
    ::close (fd);
}

bool FileWriteStream::writeBuffer()
{
    // The first error sticks: after it nothing more is written, so no later data can land behind a
    // gap.
    if (error != 0)
        return false;

    size_t done = 0;

    while (done < buffered)
    {
        // `position` is the file offset of the buffer's first byte. pwrite is given the offset
        // each time, so the descriptor's own offset plays no part and setPosition needs no seek.
        const auto n = ::pwrite (fd, buffer.get() + done, buffered - done, (off_t) (position + (juce::int64) done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = n == 0 ? ENOSPC : errno;
            return false;
        }
        done += (size_t) n;
    }

    // Moved only after the whole buffer is out; the offset above already adds `done` for the parts
    // written so far.
    position += (juce::int64) buffered;
    buffered = 0;
    return true;
}

bool FileWriteStream::write (const void* data, size_t size)
{
    if (error != 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        // A full buffer is written only when more bytes arrive. 70000 bytes into an empty one copy
        // 65536, write those out, and leave 4464 waiting. True therefore means accepted, not on
        // disk, and a disk error may only show in a later call.
        if (buffered == streamBufferSize && ! writeBuffer())
            return false;

        const auto n = std::min (size, streamBufferSize - buffered);
        std::memcpy (buffer.get() + buffered, bytes, n);
        buffered += n;
        bytes += n;
        size -= n;
    }

    return true;
}

void FileWriteStream::flush()
{
    if (writeBuffer() && ::fsync (fd) != 0)
        error = errno != 0 ? errno : EIO;
}

bool FileWriteStream::setPosition (juce::int64 newPosition)
{
    // The buffered bytes belong at the old position, so they must be written before it changes. If
    // that fails, or the new position is negative, the position stays as it was.
    if (newPosition < 0 || ! writeBuffer())
        return false;

    position = newPosition;
    return true;
}

} // namespace quenwick
