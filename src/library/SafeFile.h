#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Files that are replaced whole, never left half written: the new content goes to a temporary
// file beside the target, which is synced, renamed over the target, and the folder synced, so
// that a kill, a crash or a full disk at any moment leaves either the old file or the new one.
// A link at the target is replaced, never written through. The new file is writable by its
// owner only, whatever the umask, and keeps the stricter access of the file it replaces.

// How a write ended: ok, or the errno of the step that failed.
struct WriteResult
{
    int error = 0;       // 0 when everything reached the disk
    juce::String detail; // the step and the system's words, for logs and tests

    static WriteResult ok() { return {}; }
    static WriteResult fail (int errorNumber, const juce::String& step);

    bool wasOk() const noexcept { return error == 0; }
    bool failed() const noexcept { return error != 0; }
};

// The cause of a failed write as a plain sentence ("The disk is full."); empty for 0.
juce::String describeWriteError (int error);

// The sentence, followed by the cause when there is one.
juce::String withCause (const juce::String& sentence, int error);

// Puts the names of the folder's entries on disk (after a rename or a link into it).
void syncFolder (const juce::File& folder);

// Writes all of data, however many writes it takes; false on an error, with errno set.
bool writeAll (int fd, const char* data, size_t size);

// The content of a file replaced by the given bytes.
WriteResult replaceFileWithData (const juce::File& target, const void* data, size_t size);

// Takes the bytes of a file being written, piece by piece; false when they could not be written.
using ByteSink = std::function<bool (const char* data, size_t size)>;

// The content of a file replaced by what `produce` hands to the sink it is given, in as many
// pieces as it likes; produce returns false when it stopped early, which leaves the target as it was.
WriteResult replaceFileWithPieces (const juce::File& target, const std::function<bool (const ByteSink&)>& produce);

// The content of a file replaced by a copy of another file's.
WriteResult replaceFileWithCopy (const juce::File& target, const juce::File& source);

// A file replaced in steps, for content that arrives piece by piece or that must be checked
// (read, made executable, run) before it takes the target's place: open() claims a new
// temporary file beside the target, write() adds to it, finish() syncs and closes it, and
// commit() renames it over the target. Dropped or discarded before the commit, the temporary
// file goes and the target stays as it was.
class FileReplacement
{
public:
    explicit FileReplacement (const juce::File& target);
    ~FileReplacement();

    WriteResult open();
    WriteResult write (const void* data, size_t size);
    // The temporary file then holds all that was written, on the disk, ready to be checked.
    WriteResult finish();
    WriteResult commit();
    void discard();

    const juce::File& getTarget() const noexcept { return target; }
    // Empty until open() succeeded.
    const juce::File& getTemporaryFile() const noexcept { return temporary; }

private:
    juce::File target, temporary;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (FileReplacement)
};

// Whether a file name is one of the temporary files that replacing `targetName` makes.
bool isTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);

// The name of the file whose replacing made the temporary file `fileName`; empty for any other
// name.
juce::String targetOfTemporaryFile (const juce::String& fileName);

// Whether a file name is one that juce::TemporaryFile made for `targetName`, as earlier versions
// wrote window-state.txt and .peaks files ("<stem>_temp<hex><ext>", and a hidden one inside).
bool isJuceTemporaryFileOf (const juce::String& fileName, const juce::String& targetName);

// Deletes what replacing `targetName` in the folder left behind when a run was killed mid-way.
void removeLeftoverTemporaryFiles (const juce::File& folder, const juce::String& targetName);

// Makes the folder, and those missing above it, writable by their owner only whatever the
// umask (which may still take more away). True when it is a folder afterwards.
bool createOwnFolder (const juce::File& folder);

// Takes write access for group and others away from a file or folder of this user's that has
// it. Links, and sticky folders shared on purpose (a /tmp), are left as they are.
void removeOthersWriteAccess (const juce::File& entry);

// Writes a new file from its start through a buffer; the first error is kept and every write
// after it fails. flush() writes the buffer and syncs the file to the disk. For files that are
// written once, front to back with a header filled in last (a WAV being recorded).
class FileWriteStream final : public juce::OutputStream
{
public:
    // A stream on a missing or empty file, made writable by its owner only; null with the errno
    // in `error` when it cannot be opened. A link at the path is not followed.
    static std::unique_ptr<FileWriteStream> open (const juce::File& file, int& error);
    ~FileWriteStream() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position + (juce::int64) buffered; }
    bool write (const void* data, size_t size) override;

    // The errno of the first failed step; 0 while all went well.
    int getError() const noexcept { return error; }

private:
    explicit FileWriteStream (int fileDescriptor, juce::int64 start);
    bool writeBuffer();

    int fd = -1;
    juce::int64 position = 0; // where the buffer goes in the file
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    int error = 0;

    JUCE_DECLARE_NON_COPYABLE (FileWriteStream)
};

} // namespace quenwick
