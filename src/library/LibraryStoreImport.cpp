#include "library/LibraryStore.h"
#include "library/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <locale.h>
#include <map>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "base/ThreadCheck.h"
#include "base/Utf8.h"
#include "library/FileNames.h"
#include "library/Trash.h"

namespace quenwick
{
namespace
{

std::optional<std::string> realPathOf (const std::string& path)
{
    char* resolved = ::realpath (path.c_str(), nullptr);

    if (resolved == nullptr)
        return std::nullopt;

    std::string result (resolved);
    std::free (resolved);
    return result;
}

bool isSymbolicLink (const std::string& path)
{
    struct stat st;
    return ::lstat (path.c_str(), &st) == 0 && S_ISLNK (st.st_mode);
}

// Paths are walked as the bytes they are: a name need not be text, and JUCE's File, which holds
// text, would name another file (or none).
struct Entry
{
    std::string path;
    bool isFolder = false;
    bool isPlainFile = false;
};

std::vector<Entry> entriesOf (const std::string& folder)
{
    std::vector<Entry> entries;
    DIR* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return entries;

    while (const auto* e = ::readdir (dir))
    {
        if (std::strcmp (e->d_name, ".") == 0 || std::strcmp (e->d_name, "..") == 0)
            continue;

        Entry entry { folder + "/" + e->d_name };
        struct stat st;

        if (::stat (entry.path.c_str(), &st) == 0)
        {
            entry.isFolder = S_ISDIR (st.st_mode);
            entry.isPlainFile = S_ISREG (st.st_mode);
        }

        entries.push_back (std::move (entry));
    }

    ::closedir (dir);
    return entries;
}

bool hasSupportedAudioName (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return isSupportedAudioFile (juce::File ("/" + decodeUtf8Lossy (path.substr (slash == std::string::npos ? 0 : slash + 1))));
}

// Walks the folder and every folder below it, linked folders included, entering each real
// folder once: a link back to an ancestor (or to itself) ends there instead of looping for
// ever. Plain folders are walked before linked ones, so that what is reachable without links
// keeps its own path.
std::vector<std::string> supportedFilesBelow (const std::string& folder)
{
    std::unordered_set<std::string> visitedFolders;
    std::vector<std::string> plainFolders { folder };
    std::vector<std::string> linkedFolders;
    std::vector<std::string> found;

    while (! plainFolders.empty() || ! linkedFolders.empty())
    {
        auto& stack = plainFolders.empty() ? linkedFolders : plainFolders;
        const auto current = stack.back();
        stack.pop_back();

        const auto real = realPathOf (current);

        if (! real.has_value() || ! visitedFolders.insert (*real).second)
            continue;

        std::vector<std::string> subFolders;

        for (auto& entry : entriesOf (current))
        {
            if (entry.isFolder)
                subFolders.push_back (std::move (entry.path));
            else if (entry.isPlainFile && hasSupportedAudioName (entry.path))
                found.push_back (std::move (entry.path));
        }

        // Reverse order on the stacks: the first folder by path is walked first. Bytes sort
        // as the characters they encode do.
        std::sort (subFolders.begin(), subFolders.end());

        for (auto it = subFolders.rbegin(); it != subFolders.rend(); ++it)
            (isSymbolicLink (*it) ? linkedFolders : plainFolders).push_back (*it);
    }

    std::sort (found.begin(), found.end());

    // A file reached under several names is listed once: under a name that is not a link when
    // there is one, else under its first name in path order.
    std::unordered_map<std::string, size_t> chosenByRealPath;

    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto real = realPathOf (found[i]);

        if (! real.has_value())
            continue;

        const auto [it, inserted] = chosenByRealPath.emplace (*real, i);

        if (! inserted && isSymbolicLink (found[it->second]) && ! isSymbolicLink (found[i]))
            it->second = i;
    }

    std::vector<size_t> chosen;

    for (const auto& entry : chosenByRealPath)
        chosen.push_back (entry.second);

    std::sort (chosen.begin(), chosen.end());

    std::vector<std::string> unique;

    for (auto i : chosen)
        unique.push_back (found[i]);

    return unique;
}

// A found file as JUCE can hold it: its own path when that is text, else a readable link to it
// in the alias folder, else a file of the readable name that does not exist, which the scan
// then names among the files it could not read.
juce::File fileForPath (const std::string& path, const juce::File& aliasFolder)
{
    if (isValidUtf8 (path.data(), path.size()))
        return juce::File (juce::String::fromUTF8 (path.data(), (int) path.size()));

    if (aliasFolder != juce::File())
        if (const auto link = readableLinkTo (path, aliasFolder); link != juce::File())
            return link;

    return juce::File (decodeUtf8Lossy (path));
}

// A name stored in the library must stay a plain name inside Media: a hand-edited
// "../library.json" must never lead the purge out of the folder.
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

// The name in Media an imported file gets: its own, or with "-2", "-3"... before the extension.
juce::File uniqueFileInMedia (const juce::File& media, const juce::String& fileName)
{
    auto candidate = fileInFolder (media, fileName);

    if (! candidate.exists())
        return candidate;

    const auto stem = candidate.getFileNameWithoutExtension();
    const auto extension = candidate.getFileExtension();

    for (int n = 2;; ++n)
    {
        candidate = fileInFolder (media, stem + "-" + juce::String (n) + extension);

        if (! candidate.exists())
            return candidate;
    }
}

class ScopedFd
{
public:
    explicit ScopedFd (int f) : fd (f) {}
    ~ScopedFd() { if (fd >= 0) ::close (fd); }
    ScopedFd (const ScopedFd&) = delete;
    ScopedFd& operator= (const ScopedFd&) = delete;
    int get() const { return fd; }

    bool close()
    {
        const bool ok = ::close (std::exchange (fd, -1)) == 0;
        return ok;
    }

private:
    int fd;
};

enum class CopyResult { done, failed, stopped };

// Writes the whole source to target, or removes what it wrote. The size check catches a source
// that changed while it was read. A failure to write leaves its errno in writeError.
CopyResult copyWhole (const juce::File& source, const juce::File& target, const std::function<bool()>& keepGoing,
                      int& writeError)
{
    if (! isRegularFile (source))
        return CopyResult::failed;

    ScopedFd in (::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return CopyResult::failed;

    ScopedFd out (::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0)
    {
        writeError = errno;
        return CopyResult::failed;
    }

    std::vector<char> buffer (1 << 20);
    juce::int64 written = 0;
    auto result = CopyResult::done;

    for (;;)
    {
        if (keepGoing != nullptr && ! keepGoing())
        {
            result = CopyResult::stopped;
            break;
        }

        const auto got = ::read (in.get(), buffer.data(), buffer.size());

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            result = CopyResult::failed;
            break;
        }

        if (got == 0)
            break;

        if (! writeAll (out.get(), buffer.data(), (size_t) got))
        {
            writeError = errno;
            result = CopyResult::failed;
            break;
        }

        written += got;
    }

    // On disk before the library names it.
    if (result == CopyResult::done && (::fsync (out.get()) != 0 || ! out.close()))
    {
        writeError = errno;
        result = CopyResult::failed;
    }

    if (result == CopyResult::done && written != source.getSize())
        result = CopyResult::failed;

    if (result != CopyResult::done)
        ::unlink (target.getFullPathName().toRawUTF8());

    return result;
}

// Moves the whole copy to the first free name for fileName; never over an existing file. The
// folder is synced, so that the name is on disk before the library names it.
juce::File moveIntoMedia (const juce::File& part, const juce::File& media, const juce::String& fileName, int& writeError)
{
    for (;;)
    {
        const auto target = uniqueFileInMedia (media, fileName);

        if (::link (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            ::unlink (part.getFullPathName().toRawUTF8());
            syncFolder (media);
            return target;
        }

        if (errno == EEXIST)
            continue;

        // A file system without hard links: taken the moment before, the name is very likely free.
        if (! target.exists() && ::rename (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            syncFolder (media);
            return target;
        }

        writeError = errno;
        ::unlink (part.getFullPathName().toRawUTF8());
        return {};
    }
}

juce::String partFileName() { return "." + juce::Uuid().toDashedString() + ".part"; }

bool isPartFileName (const juce::String& name)
{
    const auto id = name.substring (1, name.length() - 5);
    return name.startsWithChar ('.') && name.endsWith (".part") && id == juce::Uuid (id).toDashedString();
}

// A copy cut short by a crash or a kill leaves its part behind, hidden but as large as what it
// had copied. One that was written to lately may still be another program's.
void removeAbandonedParts (const juce::File& media)
{
    const auto abandoned = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (const auto& entry : juce::RangedDirectoryIterator (media, false, ".*.part", juce::File::findFiles))
        if (isPartFileName (entry.getFile().getFileName()) && entry.getModificationTime() < abandoned)
            entry.getFile().deleteFile();
}

} // namespace

// A copy cut short by a kill leaves its part. Held alone, no copy of this library's runs at
// start, so every part of the program's own naming goes, whatever its age; else another program
// may be writing one.
void LibraryStore::removeLeftoverImportCopies (bool heldAlone) const
{
    if (! heldAlone)
    {
        removeAbandonedParts (getMediaFolder());
        return;
    }

    for (const auto& entry : juce::RangedDirectoryIterator (getMediaFolder(), false, ".*.part", juce::File::findFiles))
        if (isPartFileName (entry.getFile().getFileName()) && ! entry.getFile().isSymbolicLink())
            entry.getFile().deleteFile();
}

namespace
{

// Copies one file into Media; the name it got, or empty text with the errno of a failed write
// (0 when the source could not be read) in writeError.
std::optional<juce::String> copyIntoMedia (const juce::File& source, const juce::File& media,
                                           const std::function<bool()>& keepGoing, bool& stopped, int& writeError)
{
    const auto part = media.getChildFile (partFileName());

    switch (copyWhole (source, part, keepGoing, writeError))
    {
        case CopyResult::stopped: stopped = true; return std::nullopt;
        case CopyResult::failed:  return std::nullopt;
        case CopyResult::done:    break;
    }

    const auto target = moveIntoMedia (part, media, source.getFileName(), writeError);

    if (target == juce::File())
        return std::nullopt;

    return target.getFileName();
}

// towupper follows the process locale, which is "C" unless someone changed it, and "C" knows
// only ASCII letters: use a UTF-8 character table so that "élan" becomes "Élan".
juce::juce_wchar upperCase (juce::juce_wchar c)
{
    static const locale_t utf8 = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);

    if (utf8 != (locale_t) nullptr)
        return (juce::juce_wchar) ::towupper_l ((wint_t) c, utf8);

    return juce::CharacterFunctions::toUpperCase (c);
}

void moveToTrashOrDelete (const juce::File& file)
{
    if (file.existsAsFile() && ! moveFileToTrash (file))
        file.deleteFile();
}

} // namespace

std::vector<juce::File> expandImportPaths (const std::vector<juce::File>& paths, const juce::File& aliasFolder)
{
    std::vector<juce::File> result;

    for (const auto& path : paths)
    {
        if (path.getFullPathName().isEmpty() || ! path.exists())
            continue;

        if (! path.isDirectory())
        {
            result.push_back (path);
            continue;
        }

        for (const auto& file : supportedFilesBelow (path.getFullPathName().toStdString()))
            result.push_back (fileForPath (file, aliasFolder));
    }

    return result;
}

std::vector<juce::File> importPathsFromBytes (const std::string& path, const juce::File& aliasFolder)
{
    struct stat st;

    if (path.empty() || ::stat (path.c_str(), &st) != 0)
        return {};

    if (! S_ISDIR (st.st_mode))
        return { fileForPath (path, aliasFolder) };

    std::vector<juce::File> result;

    for (const auto& file : supportedFilesBelow (path))
        result.push_back (fileForPath (file, aliasFolder));

    return result;
}

juce::String capitaliseWords (const juce::String& text)
{
    const auto trimmed = text.trim();
    juce::String result;
    result.preallocateBytes (trimmed.getNumBytesAsUTF8() + 8);

    juce::juce_wchar previous = ' ';

    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool startsWord = previous == ' ' || previous == '-' || previous == '/';
        result += startsWord ? upperCase (c) : c;
        previous = c;
    }

    return result;
}

juce::String singleLine (const juce::String& text)
{
    static const auto breaks = juce::String::fromUTF8 ("\n\r\t\v\f\xc2\x85\xe2\x80\xa8\xe2\x80\xa9");

    if (! text.containsAnyOf (breaks))
        return text;

    juce::StringArray parts;
    parts.addTokens (text, breaks, {});
    parts.removeEmptyStrings (true);
    return parts.joinIntoString (" ").trim();
}

namespace
{

// What a tag, a file name or the import sheet gives a track's shown fields: one line, no longer
// than anyone types.
juce::String shownLine (const juce::String& text)
{
    return cutToShownLength (singleLine (text));
}

} // namespace

ImportScanResult LibraryStore::scanForImport (const std::vector<juce::File>& paths) const
{
    // The owner always sets the probe; without one every file counts as unreadable rather
    // than crashing on an empty function.
    jassert (probe != nullptr);
    return quenwick::scanForImport (paths, probe);
}

ImportScanResult scanForImport (const std::vector<juce::File>& paths, const AudioProbe& probe, const juce::File& aliasFolder)
{
    ImportScanResult result;

    for (const auto& file : expandImportPaths (paths, aliasFolder))
    {
        std::optional<AudioFileInfo> info;

        if (isSupportedAudioFile (file) && isRegularFile (file) && probe != nullptr)
            info = probe (file);

        const bool readableLink = isReadableLinkIn (file, aliasFolder);

        if (! info.has_value())
        {
            result.rejectedFileNames.push_back (file.getFileName());
            removeReadableLink (file, aliasFolder);
            continue;
        }

        if (readableLink)
            result.readableLinks.push_back (file);

        ImportItem item;
        item.id = juce::Uuid();
        item.sourceFile = file;
        const auto tagTitle = shownLine (info->title.value_or (juce::String()));
        item.title = tagTitle.isNotEmpty() ? tagTitle : shownLine (file.getFileNameWithoutExtension());
        item.soloist = shownLine (info->artist.value_or (juce::String()));
        item.durationSeconds = info->durationSeconds;
        result.items.push_back (std::move (item));
    }

    return result;
}

juce::File LibraryStore::uniqueMediaFile (const juce::String& fileName) const
{
    return uniqueFileInMedia (getMediaFolder(), fileName);
}

std::optional<std::vector<CopiedImportItem>> copyImportItems (const juce::File& root, const std::vector<ImportItem>& items,
                                                              const std::function<bool()>& keepGoing)
{
    const auto media = mediaFolderOf (root);
    createOwnFolder (media);
    removeAbandonedParts (media);

    std::vector<CopiedImportItem> copied;
    bool stopped = false;

    const auto removeWhatWasCopied = [&copied, &media]
    {
        for (const auto& c : copied)
            for (const auto& name : { c.mediaFileName, c.videoFileName })
                if (name.isNotEmpty())
                    fileInFolder (media, name).deleteFile();
    };

    for (const auto& item : items)
    {
        CopiedImportItem result { item, {}, {} };
        result.mediaFileName = copyIntoMedia (item.sourceFile, media, keepGoing, stopped, result.writeError).value_or (juce::String());

        // A failed video copy is silent: the track simply has no video.
        int videoError = 0;
        if (! stopped && result.mediaFileName.isNotEmpty() && item.videoFile.getFullPathName().isNotEmpty()
            && item.videoFile.existsAsFile())
            result.videoFileName = copyIntoMedia (item.videoFile, media, keepGoing, stopped, videoError).value_or (juce::String());

        copied.push_back (std::move (result));

        if (stopped)
        {
            removeWhatWasCopied();
            return std::nullopt;
        }
    }

    return copied;
}

std::vector<Track> LibraryStore::importItems (const std::vector<ImportItem>& items,
                                             std::vector<ImportItem>* notCopied)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    return addImportedTracks (copyImportItems (root, items, nullptr).value_or (std::vector<CopiedImportItem>()), notCopied);
}

std::vector<Track> LibraryStore::addImportedTracks (const std::vector<CopiedImportItem>& copied,
                                                    std::vector<ImportItem>* notCopied)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    std::vector<Track> added;
    std::vector<juce::String> failedNames;

    for (const auto& [item, mediaFileName, videoFileName, writeError] : copied)
    {
        if (mediaFileName.isEmpty())
        {
            failedNames.push_back (item.sourceFile.getFileName());

            if (notCopied != nullptr)
                notCopied->push_back (item);

            continue;
        }

        auto title = shownLine (item.title);
        if (title.isEmpty())
            title = shownLine (item.sourceFile.getFileNameWithoutExtension());
        Track track (mediaFileName, title, shownLine (item.soloist), capitaliseWords (shownLine (item.instrument)),
                     std::nullopt, item.durationSeconds, juce::Uuid());
        track.videoFileName = videoFileName;
        added.push_back (std::move (track));
    }

    document.tracks.insert (document.tracks.end(), added.begin(), added.end());

    if (! failedNames.empty())
        listeners.call ([&failedNames] (Listener& l) { l.filesCouldNotBeImported (failedNames); });

    // Handed to the writer at once; the message thread does not wait for the write. An import
    // that could not copy a file waits for it: on a full disk the save fails too, and the notice
    // then says both.
    unsaved = true;
    if (failedNames.empty())
        saveInBackground();
    else
        save();

    notifyChanged();
    return added;
}

RemovedTracks LibraryStore::removeTracks (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    RemovedTracks record;
    record.groups = document.groups;
    record.selectedTrackID = document.selectedTrackID;

    auto& tracks = document.tracks;

    // Ids are unique (the load gives a repeated one a new id): the search ends with the last one
    // found, and a few tracks are taken out where they stand, so that the deletion of one track
    // reads half a large library once rather than all of it twice.
    int i = 0;
    auto left = trackIds.size();
    for (auto it = tracks.begin(); it != tracks.end() && left > 0; ++it, ++i)
    {
        if (trackIds.count (it.key()) > 0)
        {
            record.removed.push_back ({ i, *it });
            --left;
        }
    }

    if (record.removed.size() <= 16)
    {
        for (auto r = record.removed.rbegin(); r != record.removed.rend(); ++r)
            tracks.erase (tracks.begin() + r->index);
    }
    else
    {
        tracks.extractSlotsByKey ([&trackIds] (const juce::Uuid& id) { return trackIds.count (id) > 0; });
    }

    removeTrackIdsFromGroups (trackIds);
    removeEmptyGroups();

    if (document.selectedTrackID.has_value() && trackIds.count (*document.selectedTrackID) > 0)
        document.selectedTrackID.reset();

    // Handed to the writer at once; the message thread does not wait for the write.
    unsaved = true;
    record.saveTicket = saveInBackground();
    notifyChanged();
    return record;
}

void LibraryStore::restoreRemovedTracks (const RemovedTracks& record)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    auto& tracks = document.tracks;

    auto removed = record.removed;
    std::stable_sort (removed.begin(), removed.end(), [] (const auto& x, const auto& y) { return x.index < y.index; });

    // Restoring the same record twice must not give two tracks one id.
    std::vector<juce::Uuid> ids;
    for (const auto& r : removed)
        ids.push_back (r.track.id);
    const auto found = presentTrackIds (ids);
    std::unordered_set<juce::Uuid> present (found.begin(), found.end());

    // Each track goes back to its place, after those put back before it; the list is copied
    // only where a track goes in.
    size_t next = 0;

    for (const auto& r : removed)
    {
        if (! present.insert (r.track.id).second)
            continue;

        const auto at = std::min (std::max ((size_t) std::max (r.index, 0), next), tracks.size());
        std::vector<TrackList::Slot> one;
        one.push_back (TrackList::makeSlot (r.track));
        tracks.insertSlots (tracks.begin() + (std::ptrdiff_t) at, std::move (one));
        next = at + 1;
    }

    document.groups = record.groups;
    document.selectedTrackID = record.selectedTrackID;

    unsaved = true;
    saveInBackground();
    notifyChanged();
}

void deleteFilesOfRemovedTracksIn (const juce::File& root, const LibraryDocument& document,
                                   const std::vector<Track>& removedTracks, const std::set<juce::String>& heldNames)
{
    const auto media = mediaFolderOf (root);

    // Names still in use, gathered once rather than searched for each removed track.
    std::set<juce::String> mediaInUse;
    std::map<juce::String, std::vector<juce::Uuid>> videoUsers;

    for (const auto& t : document.tracks)
    {
        mediaInUse.insert (t.fileName);
        videoUsers[t.videoFileName].push_back (t.id);
    }

    for (const auto& track : removedTracks)
    {
        if (mediaInUse.count (track.fileName) > 0)
            continue;

        if (heldNames.count (track.fileName) == 0 && isPlainFileName (track.fileName))
            moveToTrashOrDelete (fileInFolder (media, track.fileName));

        overviewFileIn (root, track).deleteFile();

        if (track.videoFileName.isEmpty() || ! isPlainFileName (track.videoFileName)
            || heldNames.count (track.videoFileName) > 0)
            continue;

        const auto users = videoUsers.find (track.videoFileName);
        const bool videoShared = users != videoUsers.end()
                              && std::any_of (users->second.begin(), users->second.end(),
                                              [&track] (const juce::Uuid& id) { return id != track.id; });

        if (! videoShared)
            moveToTrashOrDelete (fileInFolder (media, track.videoFileName));
    }
}

void LibraryStore::deleteFilesOfRemovedTracks (const std::vector<Track>& removedTracks,
                                               const std::set<juce::String>& heldNames)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    deleteFilesOfRemovedTracksIn (root, document, removedTracks, heldNames);
}

} // namespace quenwick
