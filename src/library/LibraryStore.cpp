#include "library/LibraryStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "base/ThreadCheck.h"
#include "base/Utf8.h"
#include "library/FileNames.h"
#include "library/FileStamp.h"
#include "library/LibraryJson.h"
#include "library/SafeFile.h"
#include "library/Trash.h"
#include "library/UuidTable.h"

namespace quenwick
{

namespace
{
const char* const libraryFileName = "library.json";
const char* const backupFileName = "library.json.bak";
const char* const legacyFolderName = "Brackmoor";

juce::String unreadableCopyName()
{
    return "library.unreadable-" + juce::Time::getCurrentTime().toISO8601 (true).replaceCharacter (':', '-')
           + ".json";
}

const char* const windowStateFileName = "window-state.txt"; // the main window's, kept in the root
const char* const peaksExtension = ".peaks";

// What the store's own saves leave behind when a run is killed mid-way, including the
// temporary names that earlier versions used ("library_temp" + hex + ".json"), and those of
// the window's state.
bool isLeftoverOfASave (const juce::String& name)
{
    for (const auto* target : { libraryFileName, backupFileName, windowStateFileName })
        if (isTemporaryFileOf (name, target) || isJuceTemporaryFileOf (name, target))
            return true;

    if (name.startsWith ("library.unreadable-") && name.endsWith (".tmp"))
        return isTemporaryFileOf (name, name.dropLastCharacters (13));

    return false;
}

// What writing an overview left behind: "<id>.peaks.<hex>.tmp", or an earlier version's
// "<id>_temp<hex>.peaks" (hidden when it was the file written inside that one).
bool isLeftoverOfAnOverview (const juce::String& name)
{
    if (targetOfTemporaryFile (name).endsWith (peaksExtension))
        return true;

    const auto visible = name.startsWithChar ('.') ? name.substring (1) : name;
    const auto stem = visible.upToFirstOccurrenceOf ("_temp", false, false);
    return stem != visible && isJuceTemporaryFileOf (name, stem + peaksExtension);
}

// A link this user or the system made is the user's choice (a library kept in a synced
// folder). One that another user could plant, in a folder an earlier umask left open to
// them, is never followed.
bool isTrustedLink (const struct stat& st)
{
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// library.json itself, or the file a trusted link leads to: a library kept in a synced folder
// through a link stays a link. Empty while such a link leads nowhere. A link someone else
// made is replaced by the save, as a file would be.
std::optional<juce::File> saveDestinationOf (const juce::File& target)
{
    struct stat st {};
    if (::lstat (target.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode) || ! isTrustedLink (st))
        return target;

    char* resolved = ::realpath (target.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;

    const juce::File destination { juce::String (juce::CharPointer_UTF8 (resolved)) };
    std::free (resolved);
    return destination;
}

bool isPlainFileItself (const juce::File& file)
{
    struct stat st {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

// Memory for the whole of a file, taken from the system in pages of 2 MB where it gives them,
// and handed out whole before it is filled: a large buffer handed out 4 KB at a time, a fault
// each, took several times longer than reading the file into it.
class FileBuffer
{
public:
    FileBuffer() = default;
    FileBuffer (const FileBuffer&) = delete;
    FileBuffer& operator= (const FileBuffer&) = delete;
    ~FileBuffer() { release(); }

    bool allocate (size_t size)
    {
        release();
        constexpr size_t hugePage = (size_t) 2 << 20;
        mappedSize = (size + hugePage - 1) / hugePage * hugePage + hugePage;
        auto* mapped = ::mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped == MAP_FAILED)
        {
            mapped = nullptr;
            mappedSize = 0;
            return false;
        }

        base = static_cast<char*> (mapped);
        bytes = reinterpret_cast<char*> (((uintptr_t) base + hugePage - 1) & ~(uintptr_t) (hugePage - 1));
        length = size;

       #ifndef MADV_POPULATE_WRITE
        constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; refused by older kernels, which fault as before
       #endif
        if (size > 0)
        {
            ::madvise (bytes, size, MADV_HUGEPAGE);
            ::madvise (bytes, size, MADV_POPULATE_WRITE);
        }

        return true;
    }

    char* data() const { return bytes; }
    size_t size() const { return length; }

private:
    void release()
    {
        if (base != nullptr)
            ::munmap (base, mappedSize);
        base = bytes = nullptr;
        mappedSize = length = 0;
    }

    char* base = nullptr;
    char* bytes = nullptr;
    size_t mappedSize = 0, length = 0;
};

bool readWholeFile (const juce::File& file, FileBuffer& data)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat st;
    bool ok = ::fstat (fd, &st) == 0 && st.st_size >= 0 && data.allocate ((size_t) st.st_size);

    for (size_t offset = 0; ok && offset < data.size();)
    {
        const auto got = ::pread (fd, data.data() + offset, data.size() - offset, (off_t) offset);
        if (got < 0 && errno == EINTR)
            continue;

        ok = got > 0; // not an error, nor a file that became shorter
        offset += ok ? (size_t) got : 0;
    }

    // A file that holds more than its size says (a kernel's status file) is no library.
    char more = 0;
    ok = ok && ::pread (fd, &more, 1, (off_t) data.size()) == 0;

    ::close (fd);
    return ok;
}

// The document in the bytes of library.json, or why they are not one.
Outcome<LibraryDocument> readLibraryData (const FileBuffer& data, juce::int64 maxBytes)
{
    const char* bytes = data.data();
    auto size = data.size();

    // Tolerate the byte-order mark some editors put in front of UTF-8.
    if (size >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    // Text that is not UTF-8 is as unreadable as broken JSON: decoding it anyway would mangle it
    // and the next save would write the mangled text back. A zero byte is never JSON, and the
    // text would end at it unseen. The reader takes neither, so they are looked for only to
    // say why a text was refused.
    if (size > (size_t) maxBytes)
        return Outcome<LibraryDocument>::fail ("library.json is larger than a library can be");

    auto parsed = readLibraryBytesInOnePass (bytes, size);

    if (parsed.failed() && size != 0 && std::memchr (bytes, 0, size) != nullptr)
        return Outcome<LibraryDocument>::fail ("library.json holds a zero byte");

    if (parsed.failed() && ! isValidUtf8 (bytes, size))
        return Outcome<LibraryDocument>::fail ("library.json is not UTF-8 text");

    return parsed;
}

// The document in library.json, or nothing when the file could not be read. A large file is
// read a piece at a time into a small buffer, by a few threads each taking a stretch of it:
// every fresh page costs a fault, and on a busy virtual machine faulting in a copy of the whole
// file took longer than parsing it. A text the pieces cannot take is read whole, which says why
// it is refused.
std::optional<Outcome<LibraryDocument>> readLibraryFile (const juce::File& file, juce::int64 maxBytes)
{
    constexpr juce::int64 piecesFrom = (juce::int64) 4 << 20;
    constexpr size_t pieceBytes = (size_t) 1 << 20;

    if (file.getSize() >= piecesFrom)
    {
        if (const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); fd >= 0)
        {
            struct stat st;
            const auto size = ::fstat (fd, &st) == 0 ? (juce::int64) st.st_size : maxBytes + 1;
            const auto threads = (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus());
            auto document = size > maxBytes ? std::nullopt : readLibraryFromSource ([fd] (char* into, size_t room, uint64_t offset) -> std::ptrdiff_t
            {
                for (;;)
                {
                    const auto got = ::pread (fd, into, room, (off_t) offset);
                    if (got >= 0 || errno != EINTR)
                        return (std::ptrdiff_t) got;
                }
            }, (uint64_t) size, pieceBytes, threads);
            ::close (fd);

            if (document.has_value())
                return Outcome<LibraryDocument>::ok (std::move (*document));
        }
    }

    FileBuffer data;
    if (! readWholeFile (file, data))
        return std::nullopt;

    return readLibraryData (data, maxBytes);
}

// What stands at library.json's place. A link another user made is never followed: it may lead
// to a private file, which a failed parse would copy aside. Anything else that is no plain file
// once links are followed (a link to what cannot be reached, a device) is `other`.
enum class LibraryFileKind { absent, folder, untrustedLink, other, plainFile };

LibraryFileKind libraryFileKind (const juce::File& file)
{
    struct stat st;

    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return LibraryFileKind::absent;
    if (S_ISDIR (st.st_mode))
        return LibraryFileKind::folder;
    if (S_ISLNK (st.st_mode) && ! isTrustedLink (st))
        return LibraryFileKind::untrustedLink;
    return isRegularFile (file) ? LibraryFileKind::plainFile : LibraryFileKind::other;
}

// The read of library.json started with the program, on a thread of its own.
struct EarlyRead
{
    FileStamp stamp;
    std::optional<Outcome<LibraryDocument>> parsed;
    bool idsRenewed = false; // repeated ids were given new ones
};

struct EarlyReading
{
    std::mutex mutex;
    juce::File file;
    std::future<EarlyRead> result; // waited for by whoever takes it, else at exit
};

std::shared_future<void> finishedAlready()
{
    std::promise<void> finished;
    finished.set_value();
    return finished.get_future().share();
}

EarlyReading& earlyReading()
{
    static EarlyReading reading;
    return reading;
}

bool giveRepeatedIdsNewOnes (LibraryDocument& document);

EarlyRead readEarly (const juce::File& file, juce::int64 maxBytes)
{
    EarlyRead read;

    if (libraryFileKind (file) != LibraryFileKind::plainFile || file.getSize() > maxBytes)
        return read;

    read.stamp = fileStampOf (file);
    auto parsed = readLibraryFile (file, maxBytes);

    // A file changed while it was read is read again by the store.
    if (! parsed.has_value() || fileStampOf (file) != read.stamp)
        return read;

    // Here rather than on the message thread, where a large library's ids took a long moment.
    if (parsed->wasOk())
    {
        auto document = std::move (*parsed).take();
        read.idsRenewed = giveRepeatedIdsNewOnes (document);
        parsed = Outcome<LibraryDocument>::ok (std::move (document));
    }

    read.parsed = std::move (parsed);
    return read;
}

// What the early read gave, when it read this very file as it is now, and whether it gave
// repeated ids new ones.
std::optional<Outcome<LibraryDocument>> takeEarlyRead (const juce::File& file, bool& idsRenewed)
{
    auto& early = earlyReading();
    std::future<EarlyRead> result;
    {
        const std::lock_guard lock (early.mutex);
        if (! early.result.valid() || early.file != file)
            return std::nullopt;
        result = std::move (early.result);
    }

    auto read = result.get();
    if (! read.parsed.has_value() || read.stamp != fileStampOf (file))
        return std::nullopt;

    idsRenewed = read.idsRenewed;
    return std::move (read.parsed);
}

// Whether two of the ids are the same.
template <typename IdAt>
bool repeatsAnId (size_t count, IdAt&& idAt)
{
    // The notes of a track are few: compared in pairs, a library of many tracks makes no table
    // for each of them.
    if (count <= 32)
    {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = 0; j < i; ++j)
                if (idAt (i) == idAt (j))
                    return true;
        return false;
    }

    UuidTable seen (count);
    for (size_t i = 0; i < count; ++i)
        if (seen.insert (idAt (i), (uint32_t) i) != (uint32_t) i)
            return true;
    return false;
}

// A track (or a note of one track) whose id an earlier one has already (a file edited or merged
// by hand) gets a new id, so that no action on one ever reaches the other. A group listing the
// id lists both, as it did. True when an id was changed.
template <typename IdAt, typename SetId, typename Groups>
bool giveRepeatedIdsNewOnes (size_t count, IdAt&& idAt, SetId&& setId, Groups&& groups)
{
    if (count <= 32 && ! repeatsAnId (count, idAt))
        return false;

    UuidTable seen (count);
    std::vector<std::pair<juce::Uuid, juce::Uuid>> renamed;

    for (size_t i = 0; i < count; ++i)
    {
        if (seen.insert (idAt (i), (uint32_t) i) == (uint32_t) i)
            continue;

        juce::Uuid fresh;
        while (seen.find (fresh) != nullptr)
            fresh = juce::Uuid();
        seen.insert (fresh, (uint32_t) i);
        renamed.emplace_back (idAt (i), fresh);
        setId (i, fresh);
    }

    if (renamed.empty())
        return false;

    for (auto& group : groups())
    {
        for (const auto& [old, fresh] : renamed)
        {
            auto& members = group.trackIDs;
            if (const auto at = std::find (members.begin(), members.end(), old); at != members.end())
                members.insert (at + 1, fresh);
        }
    }

    return true;
}

bool giveRepeatedIdsNewOnes (LibraryDocument& document)
{
    // The tracks whose notes repeat an id, looked for by a few threads at once in a large library.
    const auto& list = document.tracks;
    const auto findIn = [&list] (size_t from, size_t to)
    {
        std::vector<size_t> found;
        for (size_t t = from; t < to; ++t)
        {
            const auto& licks = list[t].licks;
            if (licks.size() >= 2 && repeatsAnId (licks.size(), [&licks] (size_t i) { return licks[i].id; }))
                found.push_back (t);
        }
        return found;
    };

    const auto threads = list.size() < 4096 ? (size_t) 1 : (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus());
    std::vector<size_t> withRepeats;
    const auto take = [&withRepeats] (const std::vector<size_t>& found) { withRepeats.insert (withRepeats.end(), found.begin(), found.end()); };
    std::vector<std::future<std::vector<size_t>>> later;

    for (size_t k = 1; k < threads; ++k)
    {
        const auto from = list.size() * k / threads, to = list.size() * (k + 1) / threads;
        try
        {
            later.push_back (std::async (std::launch::async, findIn, from, to));
        }
        catch (const std::system_error&)
        {
            take (findIn (from, to)); // no thread: here
        }
    }

    take (findIn (0, list.size() / threads));
    for (auto& part : later)
        take (part.get());

    bool changed = false;

    for (const auto t : withRepeats)
    {
        changed = giveRepeatedIdsNewOnes (document.tracks[t].licks.size(),
                                          [&] (size_t i) { return document.tracks[t].licks[i].id; },
                                          [&] (size_t i, const juce::Uuid& id) { document.tracks.edit (t).licks.edit()[i].id = id; },
                                          [&] () -> std::vector<ItemGroup>& { return document.tracks.edit (t).noteGroups.edit(); })
                  || changed;
    }

    auto& tracks = document.tracks;
    return giveRepeatedIdsNewOnes (tracks.size(),
                                   [&] (size_t i) { return tracks[i].id; },
                                   [&] (size_t i, const juce::Uuid& id) { tracks.edit (i).id = id; },
                                   [&] () -> std::vector<ItemGroup>& { return document.groups; })
           || changed;
}

} // namespace

std::shared_future<void> startReadingLibrary (const juce::File& root)
{
    auto& early = earlyReading();
    const std::lock_guard lock (early.mutex);

    // A read no store took is of no use any more.
    if (early.result.valid())
        early.result.wait();

    early.file = root.getChildFile (libraryFileName);
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future().share();

    try
    {
        early.result = std::async (std::launch::async, [file = early.file, finished]
        {
            auto read = readEarly (file, LibraryStore::Options().maxLibraryBytes);
            finished->set_value();
            return read;
        });
    }
    catch (const std::system_error&)
    {
        return finishedAlready(); // no thread: the store reads the file itself
    }

    return done;
}

std::optional<bool> darkModeAtStartOf (const juce::File& root)
{
    const auto file = root.getChildFile (libraryFileName);
    if (libraryFileKind (file) != LibraryFileKind::plainFile)
        return std::nullopt;

    juce::FileInputStream in (file);
    char head[64] {};
    const auto got = in.openedOk() ? in.read (head, (int) sizeof (head)) : 0;
    const std::string_view text (head, (size_t) juce::jmax (0, got));

    size_t at = 0;
    const auto skipSpace = [&] { while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at; };
    const auto take = [&] (std::string_view word)
    {
        skipSpace();
        if (text.substr (at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    };

    if (! take ("{") || ! take ("\"darkMode\"") || ! take (":"))
        return std::nullopt;
    if (take ("true"))
        return true;
    if (take ("false"))
        return false;
    return std::nullopt;
}

juce::File getDefaultLibraryRoot()
{
    return userDataHome().getChildFile ("Quenwick");
}

juce::File getLibraryRoot()
{
    const auto overridePath = juce::SystemStats::getEnvironmentVariable ("QUENWICK_LIBRARY_ROOT", {});

    if (overridePath.isEmpty())
        return getDefaultLibraryRoot();

    // A relative path names a folder under the working folder rather than an invalid File.
    return juce::File::getCurrentWorkingDirectory().getChildFile (overridePath);
}

void migrateLegacyLibraryFolder (const juce::File& root)
{
    struct stat st {};
    if (::lstat (root.getFullPathName().toRawUTF8(), &st) == 0)
        return;

    const auto legacy = root.getSiblingFile (legacyFolderName);

    // Renamed whole or not at all: never copied, never over a folder made meanwhile.
    if (legacy.isDirectory()
        && ::renameat2 (AT_FDCWD, legacy.getFullPathName().toRawUTF8(), AT_FDCWD, root.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) != 0
        && errno == EINVAL)
        ::rename (legacy.getFullPathName().toRawUTF8(), root.getFullPathName().toRawUTF8());
}

namespace
{
std::atomic<bool> libraryHeldAlone { false };
}

void setLibraryHeldAlone (bool heldAlone)
{
    libraryHeldAlone = heldAlone;
}

LibraryStore::Options makeLibraryStoreOptions (AudioProbe probe)
{
    LibraryStore::Options options;
    options.saveDelaySeconds = 1.0;
    options.probe = std::move (probe);
    options.heldAlone = libraryHeldAlone;

    // An override naming the default root counts as none.
    const auto chosen = getLibraryRoot();

    if (chosen != getDefaultLibraryRoot())
        options.root = chosen;

    return options;
}

// Serialises and writes snapshots of the document on a thread of its own, one after another,
// with the crash-safe steps of SafeFile. A snapshot not yet started is replaced by a newer one,
// which holds everything it held. Each snapshot handed over has a number, later ones higher;
// file purges wait on this thread until a snapshot at or after their number is on disk.
class LibraryStore::Writer
{
public:
    Writer (juce::File rootFolder, std::atomic<int>& failure)
        : root (std::move (rootFolder)), lastSaveError (failure), thread ([this] { run(); })
    {
    }

    // What was handed over is written first, and the purges it makes due are run; the others
    // are dropped with their files kept, as the library on disk still names them.
    ~Writer()
    {
        {
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    juce::uint64 write (std::shared_ptr<const LibraryDocument> snapshot)
    {
        juce::uint64 number = 0;
        {
            const std::lock_guard lock (mutex);
            next = std::move (snapshot);
            number = ++handed;
        }
        wake.notify_all();
        return number;
    }

    // Runs purge on this thread once the snapshot numbered ticket, or a later one, is on disk.
    void purgeOnceSaved (juce::uint64 ticket, std::function<void()> purge)
    {
        {
            const std::lock_guard lock (mutex);
            purges.push_back ({ ticket, std::move (purge) });
        }
        wake.notify_all();
    }

    // The number of the last snapshot handed over, or written on the calling thread.
    juce::uint64 lastHanded()
    {
        const std::lock_guard lock (mutex);
        return handed;
    }

    // A snapshot handed over and not yet on disk (or failed).
    bool isWriting()
    {
        const std::lock_guard lock (mutex);
        return written < handed;
    }

    // Until every snapshot handed over is written, and the purges due then have run.
    void waitUntilWritten()
    {
        std::unique_lock lock (mutex);
        const auto target = handed;
        done.wait (lock, [&] { return written >= target && ! busy && ! hasDuePurge(); });
    }

    // Writes on the calling thread, after what the thread is writing: a save that is waited for
    // anyway needs no hand-over, which costs two wake-ups on a loaded machine. A snapshot not
    // yet started is dropped, as this document holds all it held.
    void writeNow (const LibraryDocument& document)
    {
        std::unique_lock lock (mutex);
        const auto number = ++handed;
        next.reset();
        done.wait (lock, [this] { return ! busy; });
        busy = true;
        lock.unlock();
        const bool ok = writeSnapshot (document);
        lock.lock();
        busy = false;
        written = number;
        if (ok)
            succeeded = std::max (succeeded, number);
        done.notify_all();
        lock.unlock();
        wake.notify_all(); // the purges this write made due run on the thread
    }

private:
    struct Purge
    {
        juce::uint64 ticket;
        std::function<void()> run;
    };

    bool hasDuePurge() const
    {
        return std::any_of (purges.begin(), purges.end(), [this] (const Purge& p) { return p.ticket <= succeeded; });
    }

    void run()
    {
        std::unique_lock lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return ! busy && (next != nullptr || stopping || hasDuePurge()); });

            if (next == nullptr && ! hasDuePurge())
                return; // stopping, with everything handed over written

            busy = true;

            if (auto snapshot = std::move (next))
            {
                const auto number = handed;
                lock.unlock();
                const bool ok = writeSnapshot (*snapshot);
                snapshot.reset();
                lock.lock();
                written = std::max (written, number);
                if (ok)
                    succeeded = std::max (succeeded, number);
            }

            std::vector<Purge> due;
            const auto firstLater = std::stable_partition (purges.begin(), purges.end(),
                                                           [this] (const Purge& p) { return p.ticket <= succeeded; });
            std::move (purges.begin(), firstLater, std::back_inserter (due));
            purges.erase (purges.begin(), firstLater);

            lock.unlock();
            for (auto& purge : due)
                purge.run();
            due.clear(); // what a purge holds goes here, not under the lock
            lock.lock();

            busy = false;
            done.notify_all();
        }
    }

    bool writeSnapshot (const LibraryDocument& document)
    {
        const auto target = root.getChildFile (libraryFileName);

        // While a link's target cannot be reached the save fails rather than put a file in place
        // of the link. The text goes to the file as it is made, never held whole.
        const auto destination = saveDestinationOf (target);

        if (! backupDone)
        {
            backupDone = true;

            // The old backup stays until the new one is complete. Only a file, never what a
            // link someone else made leads to.
            if (destination.has_value() && isPlainFileItself (*destination))
                replaceFileWithCopy (root.getChildFile (backupFileName), *destination);
        }

        const auto error = destination.has_value() ? replaceFileWithPieces (*destination, [&] (const ByteSink& sink)
                                                     {
                                                         return writeLibraryJson (document, sink);
                                                     }).error
                                                   : ENOENT;
        lastSaveError = error;
        return error == 0;
    }

    const juce::File root;
    std::atomic<int>& lastSaveError;
    bool backupDone = false; // touched only by whoever holds `busy`

    std::mutex mutex;
    std::condition_variable wake, done;
    std::shared_ptr<const LibraryDocument> next;
    juce::uint64 handed = 0, written = 0;
    juce::uint64 succeeded = 0; // the newest snapshot that reached the disk
    std::vector<Purge> purges;
    bool busy = false, stopping = false;

    std::thread thread; // last: starts once the rest is made
};

LibraryStore::LibraryStore (Options options)
    : saveDelaySeconds (options.saveDelaySeconds),
      probe (std::move (options.probe)),
      maxLibraryBytes (options.maxLibraryBytes)
{
    root = options.root.has_value() ? *options.root : getDefaultLibraryRoot();

    // Writable by this user only: another could otherwise replace a tool before it runs, or
    // plant a link where a save writes. Folders an earlier umask left open are closed again.
    createOwnFolder (getMediaFolder());
    createOwnFolder (waveformsFolderOf (root));

    for (const auto& folder : { root, getMediaFolder(), waveformsFolderOf (root), toolsFolderOf (root) })
        removeOthersWriteAccess (folder);

    removeLeftoverImportCopies (options.heldAlone);
    load();
    writer = std::make_unique<Writer> (root, lastSaveError);
}

// A countdown still running is dropped; what was handed to the writer is written first.
LibraryStore::~LibraryStore()
{
    stopTimer();
    writer.reset();
}

void LibraryStore::load()
{
    const auto file = root.getChildFile (libraryFileName);
    removeLeftoversOfSaves (file);
    removeLeftoverOverviews();

    const auto kind = libraryFileKind (file);

    // A folder in the way is no library to start empty from: every save would fail, and
    // whatever it holds may be the user's. It is told as a file that cannot be read.
    if (kind == LibraryFileKind::folder)
    {
        readOnly = true;
        loadResult = juce::Result::fail ("library.json could not be read: it is a folder");
        return;
    }

    // Nothing there: a new library. A link another user made is no library of this user's:
    // neither read nor followed; the first save replaces it.
    if (kind == LibraryFileKind::absent || kind == LibraryFileKind::untrustedLink)
        return;

    // A link to what cannot be reached (a library on a disk not mounted) or something that is
    // no plain file must neither be read nor be replaced by an empty library.
    if (kind != LibraryFileKind::plainFile)
    {
        readOnly = true;
        loadResult = juce::Result::fail ("library.json is not a plain file");
        return;
    }

    // Too large to be a library: refused before a byte of it is read.
    if (file.getSize() > maxLibraryBytes)
    {
        readOnly = true;
        loadResult = juce::Result::fail ("library.json is larger than a library can be");
        setAsideUnreadable (file);
        return;
    }

    // Read already, beside the program's start, when the file is still the one read then.
    std::optional<bool> idsRenewed (false);
    auto parsed = takeEarlyRead (file, *idsRenewed);

    if (! parsed.has_value())
    {
        idsRenewed.reset();
        parsed = readLibraryFile (file, maxLibraryBytes);

        if (! parsed.has_value())
        {
            readOnly = true;
            loadResult = juce::Result::fail ("library.json could not be read");
            return;
        }
    }

    if (parsed->wasOk())
    {
        document = std::move (*parsed).take();
        // The new ids are the library's from now on: the next save writes them.
        unsaved = idsRenewed.has_value() ? *idsRenewed : giveRepeatedIdsNewOnes (document);
        return;
    }

    readOnly = true;
    loadResult = parsed->toResult();
    setAsideUnreadable (file);
}

void LibraryStore::removeLeftoversOfSaves (const juce::File& target) const
{
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (isLeftoverOfASave (file.getFileName()) && ! file.isSymbolicLink())
            file.deleteFile();
        else
            removeOthersWriteAccess (file);
    }

    if (const auto destination = saveDestinationOf (target); destination.has_value() && *destination != target)
        removeLeftoverTemporaryFiles (destination->getParentDirectory(), destination->getFileName());
}

void LibraryStore::removeLeftoverOverviews() const
{
    // The folder holds an overview per track: a pattern for each kind of name, so that only the
    // names that may be leftovers are looked at more closely.
    for (const auto* pattern : { "*.tmp", "*_temp*" })
    {
        for (const auto& entry : juce::RangedDirectoryIterator (waveformsFolderOf (root), false, pattern, juce::File::findFiles))
        {
            const auto file = entry.getFile();
            if (isLeftoverOfAnOverview (file.getFileName()) && ! file.isSymbolicLink())
                file.deleteFile();
        }
    }
}

void LibraryStore::setAsideUnreadable (const juce::File& file)
{
    // Once per unreadable file, not at every start: a copy of the same size and modification
    // time is this file, already kept.
    const auto size = file.getSize();
    const auto modified = file.getLastModificationTime();

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "library.unreadable-*.json", juce::File::findFiles))
    {
        const auto copy = entry.getFile();
        if (copy.getSize() == size && copy.getLastModificationTime() == modified)
        {
            unreadableCopy = copy;
            return;
        }
    }

    // Two copies made within one millisecond must not share a name: the second would replace
    // the first.
    const auto copy = nonexistentFileInFolder (root, unreadableCopyName().dropLastCharacters (5), ".json");

    if (replaceFileWithCopy (copy, file).wasOk())
    {
        copy.setLastModificationTime (modified);
        unreadableCopy = copy;
    }
}

bool LibraryStore::beginSave()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    stopTimer();
    unsaved = unsaved && readOnly;
    return ! readOnly;
}

void LibraryStore::save()
{
    // The file already holds the document: rewriting it (the quit's save) would cost seconds
    // in a large library, refresh the backup for nothing and write what reading adjusted.
    if (! unsaved && ! isTimerRunning() && (readOnly || root.getChildFile (libraryFileName).exists()))
    {
        waitForSaves();
        if (! didLastSaveFail())
            return;
    }

    if (beginSave())
        writer->writeNow (document);
}

bool LibraryStore::isSavePending() const
{
    return isTimerRunning() || (writer != nullptr && writer->isWriting());
}

juce::uint64 LibraryStore::saveInBackground()
{
    return beginSave() ? writer->write (takeSnapshot()) : 0;
}

void LibraryStore::whenOnDisk (std::function<void()> job)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (readOnly)
        return;

    const auto ticket = unsaved || isTimerRunning() ? saveInBackground() : writer->lastHanded();
    if (ticket != 0)
        writer->purgeOnceSaved (ticket, std::move (job));
}

void LibraryStore::deleteFilesOfRemovedTracksOnceSaved (std::vector<Track> removedTracks, std::set<juce::String> heldNames,
                                                        juce::uint64 saveTicket)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (readOnly || saveTicket == 0 || removedTracks.empty())
        return;

    // The names in use are those of the document now: only a restore could name a removed
    // track's file again, and the deletions that may still be undone hold theirs.
    writer->purgeOnceSaved (saveTicket, [folder = root, snapshot = takeSnapshot(), tracks = std::move (removedTracks),
                                         held = std::move (heldNames)]
    {
        deleteFilesOfRemovedTracksIn (folder, *snapshot, tracks, held);
    });
}

// The copy shares every track and every track's lists with the document: a save holds the
// message thread for as long as the groups take to copy, whatever the number of tracks. A track
// changed while the writer still reads the copy is copied then, alone.
std::shared_ptr<const LibraryDocument> LibraryStore::takeSnapshot()
{
    return std::make_shared<const LibraryDocument> (document);
}

void LibraryStore::waitForSaves()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    writer->waitUntilWritten();
}

void LibraryStore::scheduleSave()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    unsaved = true;

    if (saveDelaySeconds <= 0.0)
    {
        save();
        return;
    }

    const auto ms = juce::jlimit (1.0, (double) INT_MAX, saveDelaySeconds * 1000.0);
    startTimer ((int) ms);
}

void LibraryStore::saveUnsavedChanges()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (unsaved && ! isTimerRunning())
        scheduleSave();
}

void LibraryStore::finishSaves()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (unsaved || isTimerRunning())
    {
        save();
        return;
    }

    // A failed save is tried once more: what it carried is otherwise lost with the program.
    waitForSaves();
    if (didLastSaveFail())
        save();
}

void LibraryStore::timerCallback()
{
    saveInBackground();
}

void LibraryStore::notifyChanged()
{
    ++revision;
    layout.reset();
    listeners.call ([] (Listener& l) { l.libraryChanged(); });
}

void LibraryStore::changed()
{
    scheduleSave();
    notifyChanged();
}

void LibraryStore::trackFieldsChanged()
{
    ++revision;
    scheduleSave();
    listeners.call ([] (Listener& l) { l.libraryChanged(); });
}

juce::File LibraryStore::mediaFileFor (const Track& track) const
{
    return fileInFolder (getMediaFolder(), track.fileName);
}

juce::File LibraryStore::videoFileFor (const Track& track) const
{
    if (track.videoFileName.isEmpty())
        return {};

    return fileInFolder (getMediaFolder(), track.videoFileName);
}

juce::File overviewFileIn (const juce::File& root, const Track& track)
{
    return waveformsFolderOf (root).getChildFile (uuidToString (track.id) + peaksExtension);
}

juce::File LibraryStore::peaksFileFor (const Track& track) const
{
    return overviewFileIn (root, track);
}

bool LibraryStore::isMediaFilePresent (const Track& track) const
{
    return isRegularFile (mediaFileFor (track));
}

bool LibraryStore::isVideoFilePresent (const Track& track) const
{
    return track.videoFileName.isNotEmpty() && isRegularFile (videoFileFor (track));
}

} // namespace quenwick
