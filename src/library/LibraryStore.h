#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "base/ThreadCheck.h"
#include "library/AudioAccess.h"
#include "library/LibraryRecords.h"
#include "library/MediaFileTypes.h"

namespace quenwick
{

// The folder named by QUENWICK_LIBRARY_ROOT when set and not empty, else the default root.
juce::File getLibraryRoot();
// The per-user data folder ($XDG_DATA_HOME, default ~/.local/share) with the child "Quenwick".
juce::File getDefaultLibraryRoot();
// Moves the old "Brackmoor" folder beside the root into place when the root does not exist yet.
// The caller keeps other starts from making the root meanwhile.
void migrateLegacyLibraryFolder (const juce::File& root);

// Whether this program holds the library's lock, so that no other program writes to it: told
// by the start, before the store is made; the stores makeLibraryStoreOptions gives take it.
void setLibraryHeldAlone (bool heldAlone);

// Starts reading root/library.json on a thread of its own, so that the program's start-up work
// runs beside it. The next store opened on that root takes the document read, when the file is
// still the one that was read, instead of reading it again. Tells when the read is done.
std::shared_future<void> startReadingLibrary (const juce::File& root);

// The theme of root/library.json as its first member says, the place the program writes
// "darkMode" in; empty when the file does not begin so. The window's colours before the
// library is read.
std::optional<bool> darkModeAtStartOf (const juce::File& root);

enum class TrackSortKey : int
{
    title = 0,
    soloist = 1,
    instrument = 2,
    duration = 3
};

juce::String trackSortKeyName (TrackSortKey key);
bool compareTracks (TrackSortKey key, const Track& a, const Track& b);

struct ImportScanResult
{
    std::vector<ImportItem> items;
    std::vector<juce::String> rejectedFileNames;
    // The items' files that are readable links in the alias folder (see scanForImport): the
    // caller's to remove with the items. A link to a file that could not be read is removed.
    std::vector<juce::File> readableLinks;
};

struct RemovedTrack
{
    int index = 0;
    Track track;
};

struct RemovedTracks
{
    std::vector<RemovedTrack> removed;
    std::vector<ItemGroup> groups;
    std::optional<juce::Uuid> selectedTrackID;
    juce::uint64 saveTicket = 0; // the save that carries the removal; 0 when none may be written
};

// Expands folders and probes every supported file. Touches no store, so pool jobs call it with
// their own copy of the probe. A file found in a folder whose name is not text (bytes that are
// not UTF-8) is reached through a readable link made in aliasFolder (see readableLinkTo), so
// that it can be read, copied and named; without one it is rejected under its readable name.
ImportScanResult scanForImport (const std::vector<juce::File>& paths, const AudioProbe& probe,
                                const juce::File& aliasFolder = {});
std::vector<juce::File> expandImportPaths (const std::vector<juce::File>& paths, const juce::File& aliasFolder = {});
// A path given as bytes (a command line's), which need not be text: a file as itself or through
// a readable link, a folder as the supported files below it; nothing when it names nothing.
std::vector<juce::File> importPathsFromBytes (const std::string& path, const juce::File& aliasFolder);
juce::String capitaliseWords (const juce::String& text);

// The text of a one-line field: every run of line breaks (and tabs) becomes one space, and none
// is left at either end. Titles from file names and tags may hold them.
juce::String singleLine (const juce::String& text);

// An import item whose files were copied into Media, waiting to become a track.
struct CopiedImportItem
{
    ImportItem item;
    juce::String mediaFileName; // empty when the copy failed
    juce::String videoFileName; // empty without a video, or when its copy failed
    int writeError = 0;         // the errno of a failed write of the media file; 0 for any other failure

    bool operator== (const CopiedImportItem&) const = default;
};

// Copies each item's file, and its video, into root/Media under a name no file there has, in
// item order. Runs on any thread and touches no store. A copy is written under a hidden name and
// renamed when it is whole, so Media never holds part of a file. keepGoing is asked between
// chunks: when it answers false, the files this call made are removed and nothing is returned.
std::optional<std::vector<CopiedImportItem>> copyImportItems (const juce::File& root, const std::vector<ImportItem>& items,
                                                              const std::function<bool()>& keepGoing);

// Note-group helpers that work on one track.
void removeLicksFromNoteGroups (Track& track, const std::set<juce::Uuid>& lickIds);
const ItemGroup* findNoteGroupOfLick (const Track& track, const juce::Uuid& lickId);
std::vector<Lick> licksInNoteGroup (const ItemGroup& group, const Track& track);
std::vector<Lick> ungroupedLicks (const Track& track);
double noteGroupStart (const Track& track, const ItemGroup& group);
std::vector<ItemGroup> sortedNoteGroups (const Track& track);

// Where a library keeps the media files of its tracks, their overviews, and the downloaded tools.
inline juce::File mediaFolderOf (const juce::File& root) { return root.getChildFile ("Media"); }
inline juce::File waveformsFolderOf (const juce::File& root) { return root.getChildFile ("Waveforms"); }
inline juce::File toolsFolderOf (const juce::File& root) { return root.getChildFile ("Tools"); }
juce::File overviewFileIn (const juce::File& root, const Track& track);

// Trashes the media and video files of removed tracks and deletes their overviews; a file a
// track of the document still names, or one named in heldNames, stays. Any thread.
void deleteFilesOfRemovedTracksIn (const juce::File& root, const LibraryDocument& document,
                                   const std::vector<Track>& removedTracks, const std::set<juce::String>& heldNames);

// Where the tracks of each group, and those in no group, stand in the document's track list, in
// document order. A track listed by several groups is in each of their lists.
struct TrackLayout
{
    std::vector<std::vector<uint32_t>> members; // one list per group, in group order
    std::vector<uint32_t> ungrouped;

    bool operator== (const TrackLayout&) const = default;
};

// Owns the one LibraryDocument and the library root folder; used only on the thread that made it,
// the message thread (the import scan excepted).
class LibraryStore : private juce::Timer
{
public:
    struct Options
    {
        std::optional<juce::File> root;
        double saveDelaySeconds = 1.0;
        AudioProbe probe;
        // A larger library.json is refused before it is read. Far beyond a real library (fifty
        // thousand tracks with ten notes each take some 210 MB).
        juce::int64 maxLibraryBytes = (juce::int64) 1024 * 1024 * 1024;
        // No other program writes to the library: what a killed copy left goes at once, not
        // only once it has lain untouched for a while.
        bool heldAlone = false;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void libraryChanged() {}
        virtual void filesCouldNotBeImported (const std::vector<juce::String>& fileNames) { juce::ignoreUnused (fileNames); }
    };

    explicit LibraryStore (Options options);
    ~LibraryStore() override;

    const LibraryDocument& getDocument() const { return document; }
    // Moves with every change of the document, told to listeners or not: what was worked out
    // from the document at one revision holds for as long as the revision stays.
    uint64_t getRevision() const { return revision; }
    const juce::File& getRoot() const { return root; }
    juce::File getMediaFolder() const { return mediaFolderOf (root); }
    const AudioProbe& getProbe() const { return probe; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Writes the document and waits until it is on disk (quit, and saves with no delay).
    void save();
    // Hands a snapshot of the document to the writer thread, which serialises and writes it;
    // snapshots are written in the order they were taken. Returns the save's ticket, higher
    // for later saves; 0 when nothing may be written.
    juce::uint64 saveInBackground();
    // Waits until every snapshot handed to the writer is written, and the purges it made due ran.
    void waitForSaves();
    void scheduleSave();
    // Starts the save countdown when the document holds changes not yet handed to the writer.
    void saveUnsavedChanges();
    bool hasUnsavedChanges() const { return unsaved; }
    // Writes what is pending or unsaved and waits for it: the last save before the program ends.
    void finishSaves();
    // A countdown runs, or a snapshot is on its way to the disk: a failure may still be told.
    bool isSavePending() const;

    // Problems the user must hear of: a library.json that could not be read (nothing will be
    // written this run; the unreadable text was copied aside when it failed to parse), and a
    // save that did not reach the disk. The last save's outcome changes with every save.
    bool isReadOnly() const { return readOnly; }
    // Why library.json could not be read; ok when it was read or did not exist.
    const juce::Result& getLoadResult() const { return loadResult; }
    juce::File getUnreadableCopy() const { return unreadableCopy; }
    bool didLastSaveFail() const { return lastSaveError.load() != 0; }
    // The errno of the last save's failure (describeWriteError tells it); 0 after a good one.
    int getLastSaveError() const { return lastSaveError.load(); }

    juce::File mediaFileFor (const Track& track) const;
    juce::File videoFileFor (const Track& track) const;
    juce::File peaksFileFor (const Track& track) const;
    bool isMediaFilePresent (const Track& track) const;
    bool isVideoFilePresent (const Track& track) const;

    // Edits of tracks, groups, note groups and notes.
    void updateTrack (const juce::Uuid& trackId, const std::function<void (Track&)>& change);
    // A change kept for the next save that starts no save and tells no listener: the playhead
    // of a playing track, which would otherwise rewrite the whole library every second.
    void updateTrackUnsaved (const juce::Uuid& trackId, const std::function<void (Track&)>& change);
    void updateDocument (const std::function<void (LibraryDocument&)>& change);
    void sortTracks (TrackSortKey key);
    std::optional<ItemGroup> createGroup (const juce::String& name, const std::set<juce::Uuid>& trackIds);
    void updateGroup (const juce::Uuid& groupId, const std::function<void (ItemGroup&)>& change);
    void deleteGroup (const juce::Uuid& groupId);
    // Takes the tracks out of every group, then drops the groups left empty.
    void removeTracksFromGroups (const std::set<juce::Uuid>& trackIds);
    void moveGroup (const juce::Uuid& groupId, std::optional<juce::Uuid> beforeId);
    void moveTracks (const std::vector<juce::Uuid>& trackIds, std::optional<juce::Uuid> anchorId,
                     std::optional<juce::Uuid> targetGroupId);
    std::optional<ItemGroup> createNoteGroup (const juce::String& name, const std::set<juce::Uuid>& lickIds,
                                              const juce::Uuid& trackId);
    void updateNoteGroup (const juce::Uuid& noteGroupId, const juce::Uuid& trackId,
                          const std::function<void (ItemGroup&)>& change);
    void deleteNoteGroup (const juce::Uuid& noteGroupId, const juce::Uuid& trackId);
    void ungroupLicks (const std::set<juce::Uuid>& lickIds, const juce::Uuid& trackId);
    void moveLicksToNoteGroup (const std::set<juce::Uuid>& lickIds, const juce::Uuid& noteGroupId,
                               const juce::Uuid& trackId);
    void deleteLick (const juce::Uuid& lickId, const juce::Uuid& trackId);

    // Lookups; the pointers stay valid only until the next change of the document.
    const Track* findTrack (const juce::Uuid& trackId) const;
    std::optional<size_t> indexOfTrack (const juce::Uuid& trackId) const;
    const ItemGroup* findGroup (const juce::Uuid& groupId) const;
    const ItemGroup* findGroupOfTrack (const juce::Uuid& trackId) const;
    std::vector<Track> tracksInGroup (const ItemGroup& group) const;
    std::vector<Track> ungroupedTracks() const;
    // Kept until the tracks or the groups next change, so that a large library's list is not
    // worked out again on every change of a track's fields.
    const TrackLayout& trackLayout() const;
    // The ids that name a track, first occurrences in the given order: one pass for k ids.
    std::vector<juce::Uuid> presentTrackIds (const std::vector<juce::Uuid>& ids) const;

    // Import, removal and restore of tracks. A removal and a restore hand their save to the
    // writer at once; the removal's record carries that save's ticket.
    ImportScanResult scanForImport (const std::vector<juce::File>& paths) const;
    // Copies each item into Media and adds its track; the items it could not copy go to
    // notCopied when given, in item order.
    std::vector<Track> importItems (const std::vector<ImportItem>& items,
                                    std::vector<ImportItem>* notCopied = nullptr);
    // The second half of importItems, for items copied elsewhere (copyImportItems): appends a
    // track for each item that was copied, names the others, saves at once and notifies.
    std::vector<Track> addImportedTracks (const std::vector<CopiedImportItem>& copied,
                                          std::vector<ImportItem>* notCopied = nullptr);
    juce::File uniqueMediaFile (const juce::String& fileName) const;
    RemovedTracks removeTracks (const std::set<juce::Uuid>& trackIds);
    void restoreRemovedTracks (const RemovedTracks& record);
    // Trashes the media and video files of removed tracks and deletes their overviews; a file
    // another track still names, or one named in heldNames, stays.
    void deleteFilesOfRemovedTracks (const std::vector<Track>& removedTracks,
                                     const std::set<juce::String>& heldNames = {});
    // The same on the writer thread, once a save at or after saveTicket reached the disk, so
    // that no file goes while library.json still names its track. When none does before the
    // store goes, the files stay and the tracks come back at the next start.
    void deleteFilesOfRemovedTracksOnceSaved (std::vector<Track> removedTracks, std::set<juce::String> heldNames,
                                              juce::uint64 saveTicket);
    // Runs the job on the writer thread once the library as it is now has reached the disk (a
    // save is handed over when it holds changes not yet handed); never when that save fails, the
    // store is read-only, or the store goes first.
    void whenOnDisk (std::function<void()> job);

private:
    class Writer;

    void timerCallback() override;
    bool beginSave(); // false while nothing may be written
    std::shared_ptr<const LibraryDocument> takeSnapshot();
    void load();
    void removeLeftoversOfSaves (const juce::File& target) const;
    void removeLeftoverOverviews() const;
    void removeLeftoverImportCopies (bool heldAlone) const;
    void setAsideUnreadable (const juce::File& file);
    void notifyChanged();
    void changed(); // scheduleSave, then notify
    void trackFieldsChanged(); // the same after an edit that kept every track's id and place
    void removeTrackIdsFromGroups (const std::set<juce::Uuid>& trackIds);
    void removeEmptyGroups();

    OwnerThread ownerThread;
    LibraryDocument document;
    juce::File root;
    double saveDelaySeconds = 1.0;
    AudioProbe probe;
    juce::int64 maxLibraryBytes;
    bool readOnly = false;
    juce::Result loadResult = juce::Result::ok();
    bool unsaved = false;
    std::atomic<int> lastSaveError { 0 };
    juce::File unreadableCopy;
    juce::ListenerList<Listener> listeners;
    mutable std::optional<TrackLayout> layout;
    uint64_t revision = 0;
    std::unique_ptr<Writer> writer; // last: its thread ends before the rest goes
};

// The options the application opens its library with: saves after a second of quiet, and a
// root only when QUENWICK_LIBRARY_ROOT names a folder other than the default one.
LibraryStore::Options makeLibraryStoreOptions (AudioProbe probe);

} // namespace quenwick
