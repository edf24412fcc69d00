#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "audio/PitchHeat.h"
#include "base/WorkPool.h"
#include "library/EqBands.h"
#include "library/LibraryRecords.h"
#include "library/WaveformPeaks.h"
#include "model/ExcerptFiles.h"
#include "model/LinkJobs.h"
#include "model/LoopEdges.h"
#include "model/ModelJobState.h"
#include "model/PlayerState.h"
#include "model/Prompts.h"
#include "model/RowModels.h"
#include "model/SelectionSet.h"
#include "model/TimeText.h"
#include "model/UndoEntry.h"
#include "model/ViewRange.h"

namespace quenwick
{

class AudioEngine;
class LibraryStore;
struct TrackLayout;
class SystemAudioRecorder;
class TonePlayer;
class TrackSearchIndex;
class WaveformPyramidCache;
struct WaveformPyramid;
enum class TrackSortKey : int;

// Results posted back by pool jobs; each holds a weak reference to the model and its generation.
struct PeaksResultMessage;
struct PyramidResultMessage;
struct ImportResultMessage;
struct ExcerptResultMessage;
struct ImportCopyResultMessage;
struct MissingMediaMessage;

// A saved import sheet whose files are copied into Media on the pool, or wait their turn.
struct ImportCopy
{
    std::vector<ImportItem> items;   // as saved
    std::vector<ImportItem> offered; // as the sheet offered them, for the excerpt folder's clean-up
};

// The one controller between the views, the library store and the audio engine. Message
// thread only, except for the atomics of jobState that pool jobs read.
class PlayerModel : public juce::ChangeBroadcaster,
                    private juce::Timer
{
public:
    // Views that follow the playhead or the timeline at frame rate.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void positionChanged (double seconds) { juce::ignoreUnused (seconds); }
        virtual void timelineChanged() {}
    };

    // A pitch analysis waiting for its delay, or running on the pool.
    struct HeatJob
    {
        juce::WeakReference<PlayerModel> model;
        std::shared_ptr<ModelJobState> state;
        int32_t generation = 0;
        juce::String mediaPath;
        juce::Uuid trackId;
        std::vector<EqBand> bands;
        double loopStart = 0.0;
        double loopEnd = 0.0;
        std::shared_ptr<PitchHeatReaders> readers;
    };

    struct HeatResult
    {
        juce::WeakReference<PlayerModel> model;
        int32_t generation = 0;
        juce::Uuid trackId;
        PitchHeatMap map;
    };

    struct SilenceTrimCache
    {
        const float* peaksStorage = nullptr;
        size_t pointCount = 0;
        double duration = 0.0;
        AudibleRange range;
        bool valid = false;
    };

    // With no store given, builds its own with createLibraryStore.
    PlayerModel();
    explicit PlayerModel (std::unique_ptr<LibraryStore> storeToUse);
    ~PlayerModel() override;

    static std::unique_ptr<LibraryStore> createLibraryStore();

    // Tells the listeners that the model changed (it hides the broadcaster's own, so that every
    // change the model makes goes through it).
    void sendChangeMessage();
    // Whether every change told since the last call was of the sidebar's search text, which
    // only the sidebar shows; false when anything else changed too.
    bool takeWhetherOnlySidebarSearchChanged();

    //==============================================================================
    // Object, notifications and the tick

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyPositionChanged (double seconds);
    void setPlayheadAndNotify (double seconds);
    void notifyTimelineChanged();

    // The 16 ms tick; public so that tests can step it.
    void timerCallback() override;
    // The 16 ms tick runs while something moves (playback, a recording, a drag, a save or a job
    // whose result is awaited) and rests otherwise.
    bool somethingMoves() const;
    void updateTick();
    bool isTicking() const { return isTimerRunning(); }

    bool hasPendingPrompt() const;
    std::optional<Track> currentTrack() const;
    // Checks every track's media file on the pool and posts the result: a large library's
    // file checks would hold up the window.
    void findMissingMedia();
    void applyMissingMedia (MissingMediaMessage& message);
    // Whether a check of findMissingMedia has not reported yet.
    bool isCheckingMissingMedia() const { return missingMediaGeneration != missingMediaGenerationDone; }
    void saveNow();

    // The engine holds the current track's audio. Audio it still holds of another track, or of
    // a track whose file went missing, is never played, sought or reported.
    bool isFileLoaded() const;
    // The current track's file is being opened off the message thread; the engine takes it then.
    bool isLoadingTrack() const { return loadingTrackId.has_value(); }
    // The channels of the audio the engine holds; 0 while it holds none.
    int sourceChannels() const;
    // Leaves no track current: engine paused, playhead 0, no loop, no waveform, no heat map.
    void unloadCurrentTrack();

    // Calls the function on the message thread after the delay. Pending calls end with the
    // model; juce::Timer::callAfterDelay would leave them behind at exit.
    void runAfterDelay (int milliseconds, std::function<void()> function);

    //==============================================================================
    // Transport and loop

    void togglePlayback();
    void pause();
    void pauseIfPlaying();
    void seek (double seconds);
    void seekBy (double deltaSeconds);
    void stopAndRewind();
    void returnToPlayStart();
    void setPlayStart (double seconds);
    void stopAtEnd();

    // The loop as one value with its rules; setLoopEdges writes it back without applying it.
    LoopEdges currentLoop() const;
    void setLoopEdges (const LoopEdges& loop);

    double playableStart() const;
    double playableEnd() const;
    AudibleRange silenceTrim() const;
    bool trimsStartSilence() const;
    bool trimsEndSilence() const;

    void setLoopStart();
    void setLoopEnd();
    void toggleLoop();
    void enableLoopIfValid();
    void markLoopStartAsPlayStart();
    void jumpToLoopStart();
    void playFromLoopStart();
    void nudgeNearestLoopEdge (double deltaSeconds);
    void applyLoop();
    void clearLoop();
    void setSelectionPreview (double a, double b);
    void commitSelection (bool activate);

    //==============================================================================
    // Playback settings of the current track

    void setSpeed (double factor);
    void stepSpeed (int steps);
    void resetSpeed();
    void setSemitones (int value);
    void setCents (int value);
    void resetPitch();
    void applyPitch();
    void setMonoSum (bool on);
    void setChannelBlend (double blend);
    void setTrimStartSilence (bool on);
    void setTrimEndSilence (bool on);
    void resetEq();
    void setEqBand (const EqBand& band);
    std::vector<EqBand> currentEqBands() const;
    void resetPlaybackDefaults();

    //==============================================================================
    // View range, zoom and the key strip

    // The view range over the playable range, with the zoom rules.
    ViewRange currentView() const;
    bool isZoomed() const;
    double viewStart() const;
    double visibleSpan() const;
    double minimumViewSpan() const;
    double zoomLevel() const;
    void resetView();
    void toggleZoomToLoop();
    void zoomBy (double amount, double anchorFraction);
    void zoomAtPlayhead (int steps);
    void scrollViewBy (double deltaPixels, double widthPixels);
    void setZoomLevel (double level);
    void keepPlayheadVisible();

    void scrollKeyboardBy (double deltaPixels);
    void setKeyboardScroll (double x);
    // The key strip's widths and pitch scale, which its layout decides; the scroll keeps within them.
    void setKeyboardGeometry (const KeyboardGeometry& geometry);
    void centreKeyboardOn (double pitch);

    //==============================================================================
    // Undo

    void pushUndo (juce::String description, std::function<void()> undoFunction, std::function<void()> expiryFunction);
    void undo();

    //==============================================================================
    // Display settings

    void setVolume (double value);
    void setDarkMode (bool on);
    void setNotesPanelVisible (bool on);
    void setEqPanelVisible (bool on);
    void setKeyboardVisible (bool on);
    void setHeatmapEnabled (bool on);
    void setVideoVisible (bool on);
    void setVideoFrame (const VideoFrameRect& rect);
    void setSidebarSearchText (const juce::String& text);
    void setNotesSearchText (const juce::String& text);
    bool currentVideoPresent() const;
    // The shown video could not be read; a track loaded next tries its own again.
    void reportVideoFailure();
    void setCheatSheetVisible (bool on);
    // The band the equaliser's graph points at, which its panel describes.
    void setHoveredEqBand (std::optional<int32_t> bandId);

    // Reference tone of the key strip and the heat chips; no tone while recording.
    void startTone (int midiNote);
    void setToneLevel (double level);
    void stopTone();
    double toneLevel() const;

    //==============================================================================
    // Recording

    juce::String startRecording(); // empty when it started or was already running
    void stopRecordingAndImport();
    void cancelRecording();
    bool isRecording() const;
    bool recordingHeardSound() const;
    float recordingLevel() const;
    double recordingSeconds() const;
    int recordingPeaks (std::vector<float>& mins, std::vector<float>& maxs, int count) const;

    //==============================================================================
    // Pitch heat

    void scheduleHeatAnalysis();
    void updateTransposedHeat();
    int heatTransposeSemitones() const;
    void startHeatAnalysisJob (const HeatJob& job);
    static void runHeatAnalysisJob (const HeatJob& job); // pool thread
    void applyHeatAnalysisResult (const HeatResult& result);

    //==============================================================================
    // Track selection set and track groups

    void selectOnlyTrack (const juce::Uuid& trackId);
    void extendTrackSelection (const juce::Uuid& trackId);
    void toggleTrackSelection (const juce::Uuid& trackId);
    void selectTracks (const std::set<juce::Uuid>& trackIds);
    // Keeps the anchor, as file managers do: a Shift-click after a clear extends from it.
    void clearTrackSelection();
    std::set<juce::Uuid> trackSelectionIncluding (const juce::Uuid& trackId) const;
    std::vector<juce::Uuid> selectedTracksInOrder (const juce::Uuid& trackId) const;
    void playTrack (const juce::Uuid& trackId);
    void stepTrack (int delta);
    void requestNewGroup (const std::set<juce::Uuid>& trackIds);
    void requestGroupRename (const ItemGroup& group);
    void commitGroupNamePrompt();
    void removeTracksFromGroups (const std::set<juce::Uuid>& trackIds);
    void deleteGroup (const ItemGroup& group);
    void toggleGroupCollapsed (const juce::Uuid& groupId);
    void setGroupColorLabel (int label, const juce::Uuid& groupId);
    void setTrackColorLabel (int label, const juce::Uuid& trackId);
    void setTracksColorLabel (int label, const std::set<juce::Uuid>& trackIds);
    void moveTracks (const std::vector<juce::Uuid>& trackIds, std::optional<juce::Uuid> anchorId,
                     std::optional<juce::Uuid> targetGroupId);
    void moveGroup (const juce::Uuid& groupId, std::optional<juce::Uuid> beforeId);
    void sortTracks (TrackSortKey key);

    //==============================================================================
    // Notes

    bool hasUsableLoop() const;
    void requestNewNote();
    void requestNoteEdit (const Lick& lick);
    void commitNotePrompt();
    void deleteNote (const Lick& lick);
    void clearNotes();
    void updateNoteLoop (const Lick& lick);
    void loopNote (const Lick& lick);
    void setNoteColorLabel (int label, const juce::Uuid& lickId);
    void setNotesColorLabel (int label, const std::set<juce::Uuid>& lickIds);
    void playLickOfTrack (const juce::Uuid& trackId, const Lick& lick);
    void openLickInPlayer (const juce::Uuid& trackId, const Lick& lick);
    void ensureTrackSelected (const juce::Uuid& trackId);
    bool isLickPlaying (const juce::Uuid& trackId, const Lick& lick) const;

    //==============================================================================
    // Note groups and note selection

    void selectOnlyLick (const Lick& lick);
    void extendLickSelection (const juce::Uuid& lickId);
    void toggleLickSelection (const juce::Uuid& lickId);
    void selectLicks (const std::set<juce::Uuid>& lickIds);
    void clearLickSelection();
    std::set<juce::Uuid> lickSelectionIncluding (const juce::Uuid& lickId) const;
    void stepNote (int delta);
    void requestNewNoteGroup (const std::set<juce::Uuid>& lickIds);
    void requestNoteGroupRename (const ItemGroup& group);
    void commitNoteGroupNamePrompt();
    void ungroupLicks (const std::set<juce::Uuid>& lickIds);
    void moveLicksToNoteGroup (const std::set<juce::Uuid>& lickIds, const juce::Uuid& noteGroupId);
    void deleteNoteGroup (const juce::Uuid& noteGroupId);
    void toggleNoteGroupCollapsed (const juce::Uuid& noteGroupId);
    void setNoteGroupColorLabel (int label, const juce::Uuid& noteGroupId);

    //==============================================================================
    // Markers

    void addMarkerAtPlayhead();
    void removeMarker (const Marker& marker);
    void removeNearestMarker();
    void clearMarkers();
    void seekToMarkerNumber (int number);
    void seekToMarker (const Marker& marker);
    void moveMarker (const juce::Uuid& markerId, double seconds);
    void setMarkerDragPreview (const juce::Uuid& markerId, double seconds);
    void commitMarkerDrag();
    void clearAll();

    //==============================================================================
    // Track info and the notes viewer

    void requestTrackInfoEdit (const Track& track);
    void commitTrackInfoPrompt();
    void setNotesViewerOpen (bool open);
    void setArrangeMode (ArrangeMode mode);

    //==============================================================================
    // Track selection and loading

    // play: true plays after loading, false loads paused, empty keeps the playing state.
    void selectTrack (const juce::Uuid& trackId, std::optional<bool> play);
    void saveLastPosition (std::optional<double> seconds = std::nullopt);
    void saveTrackPlaybackSettings();
    void startPeaksJob (const Track& track);
    void applyPeaksResult (const PeaksResultMessage& message);
    void startPyramidJob (const Track& track);
    void applyPyramidResult (const PyramidResultMessage& message);
    double duration() const;

    //==============================================================================
    // Importing, deleting, excerpts and notices

    void importFiles (const std::vector<juce::String>& paths, const juce::String& title, const juce::String& videoFile);
    void applyImportResults (const ImportResultMessage& message);
    void commitImportNaming (std::vector<ImportItem> editedItems);
    void cancelImportNaming();
    // Asks the window for audio to add: a view shows the chooser while isChoosingFilesToAdd,
    // and answers with addChosenFiles (nothing chosen: cancelled).
    void chooseFilesToAdd();
    void addChosenFiles (const juce::Array<juce::File>& chosen);
    bool isChoosingFilesToAdd() const noexcept { return choosingFilesToAdd; }
    // Saved sheets are copied one at a time, in the order saved, off the message thread.
    void startNextImportCopy();
    void applyImportCopy (const ImportCopyResultMessage& message);
    // Busy while the newest scan or render runs, or while a saved sheet is being copied.
    void settleImportBusy (int32_t finishedGeneration);

    void requestTrackDelete (const std::set<juce::Uuid>& trackIds);
    void commitTrackDelete();
    void requestNoteDelete (const Lick& lick);
    void commitNoteDelete();

    bool canSaveSelectionAsTrack (double a, double b) const;
    void saveSelectionAsNewTrack (double a, double b);
    void applyExcerptResult (const ExcerptResultMessage& message);
    // A notice goes after 8 s, unless it stays until another replaces it.
    void showNotice (const juce::String& text, bool staysUntilReplaced = false);
    // What the user must know for as long as the library file could not be read: nothing can
    // be saved, where the damaged file was kept, how to start afresh. Its first line is a
    // heading. Empty while the library can be saved.
    const juce::String& getUnsavableLibraryText() const { return unsavableLibraryText; }
    // When the library cannot be saved, tells why a change that would be lost is refused (as a
    // notice) and answers true.
    bool refuseUnsavableChange (const juce::String& what);

    //==============================================================================
    // Prompts: a sheet keeps what is typed in its prompt, and a cancel drops the prompt.

    void keepNotePromptText (const juce::String& name, const juce::String& tags);
    void keepGroupNamePromptText (const juce::String& name);
    void keepNoteGroupNamePromptText (const juce::String& name);
    // The typed fields of the prompt's track; its track stays.
    void keepTrackInfoPromptText (const TrackInfoPrompt& typed);
    // The typed titles, soloists and instruments of the items, matched by id.
    void keepImportNamingText (const std::vector<ImportItem>& typed);
    void cancelNotePrompt();
    void cancelGroupNamePrompt();
    void cancelNoteGroupNamePrompt();
    void cancelTrackInfoPrompt();
    void cancelTrackDelete();
    void cancelNoteDelete();

    //==============================================================================
    // Row models and search

    std::vector<SidebarRowModel> buildSidebarRows() const;
    // The same rows as places in the document, into a list kept between calls: a large
    // library's rows are listed without copying a track or allocating.
    void listSidebarRows (std::vector<SidebarRowEntry>& rows) const;
    // The same, or false with the rows left alone while the search would fold a large library
    // on the message thread that the pool is folding already: its end sends the change message
    // that brings the rows.
    bool listSidebarRowsIfReady (std::vector<SidebarRowEntry>& rows) const;
    // The rows are the groups and their tracks, not a search's: listed at one revision of the
    // library, they stay the same until it moves.
    bool listsSidebarGroups() const { return sidebarSearchText.isEmpty(); }
    // Folds the searchable text of a large library on the pool, so that the first key typed
    // into the search finds it ready.
    void prepareSidebarSearch();
    std::vector<NoteRowModel> buildNoteRows() const;
    std::vector<Track> visibleTracks() const;
    // visibleTracks without copies: pointers into the document, valid until it next changes.
    std::vector<const Track*> visibleTrackRefs() const;
    std::vector<juce::Uuid> visibleTrackIds() const;
    std::vector<juce::Uuid> visibleLickIds() const;
    std::vector<juce::String> collectNoteTags() const;
    std::vector<Marker> currentMarkers() const;
    std::optional<Lick> activeLick() const;

    //==============================================================================
    // The library as views read it; they never hold the store.

    const LibraryDocument& getDocument() const;
    const Track* findTrack (const juce::Uuid& trackId) const;
    const ItemGroup* findGroup (const juce::Uuid& groupId) const;
    const ItemGroup* findGroupOfTrack (const juce::Uuid& trackId) const;
    const TrackLayout& getTrackLayout() const;
    // Moves with every change of the document (LibraryStore::getRevision).
    uint64_t getLibraryRevision() const;
    juce::File mediaFileFor (const Track& track) const;
    juce::File videoFileFor (const Track& track) const;
    juce::File getLibraryRoot() const;
    // Runs the job on the model's pool, which asks it to end when the model goes.
    void runOnPool (std::function<void()> job);

    //==============================================================================
    // Link import and external tools

    // A pasted text: a notice for no link, a recording for a streaming page, a download for a
    // media file, yt-dlp (or the link-tool sheet) for a web page.
    void importLink (const juce::String& text);
    void importPageLink (const juce::String& address);
    void startLinkImport (const juce::String& address, bool clearPrompt, bool afterUpdate);
    void recordLinkInstead (const juce::String& address);
    void dismissLinkTool (bool rememberDecline);

    // Asks the job that the status line shows to stop; it ends at its next progress check.
    void cancelLinkImport();
    juce::String ytDlpPath() const;

    void setImportStatus (const juce::String& text, double progress);
    juce::String importStatusText() const;

    // A job's status, taken only while that job owns the status line.
    void setLinkJobStatus (const CancelToken& job, const juce::String& text, double progress);

    // Tool jobs. Each runs on a thread of its own, takes the status line and hands its outcome
    // ("" for success, else a message) to the callback on the message thread, unless the model
    // has gone. The token cancels that job alone (only the downloads stop early).
    using ToolJobCallback = std::function<void (const juce::String& outcome)>;
    using ReportCallback = std::function<void (const juce::String& error, const juce::String& plainText)>;
    CancelToken beginYtDlpInstall (ToolJobCallback callback);
    CancelToken beginYtDlpUpdate (ToolJobCallback callback);
    CancelToken beginDenoDownload (ToolJobCallback callback);
    CancelToken beginYtDlpDownload (ToolJobCallback callback);
    CancelToken checkYtDlp (const juce::String& file, ToolJobCallback callback);
    void sendLinkReport (const YtDlpFailure& failure, const juce::String& topic, const juce::String& email,
                         const juce::String& note, ReportCallback callback);

    void finishDirectDownload (const DirectDownloadResult& result);
    void finishLinkImport (const LinkImportResult& result);

    //==============================================================================
    // State, read only: views and tests read it here and change it through the operations.

    const std::optional<juce::Uuid>& getCurrentTrackId() const { return currentTrackId; }
    bool isPlaying() const { return playing; }
    double getPlayhead() const { return playhead; }
    const std::optional<double>& getPlayStart() const { return playStart; }
    double getSpeed() const { return speed; }
    int32_t getSemitones() const { return semitones; }
    int32_t getCents() const { return cents; }
    bool isMonoSum() const { return monoSum; }
    double getChannelBlend() const { return channelBlend; }
    double getVolume() const { return volume; }
    const std::optional<double>& getSelectionPreviewA() const { return selectionPreviewA; }
    const std::optional<double>& getSelectionPreviewB() const { return selectionPreviewB; }
    bool isSelectionDragActive() const { return selectionDragActive; }
    const std::optional<MarkerDragPreview>& getMarkerDragPreview() const { return markerDragPreview; }
    const std::optional<WaveformPeaks>& getPeaks() const { return peaks; }
    const std::shared_ptr<WaveformPyramid>& getPyramid() const { return pyramid; }

    const juce::String& getSidebarSearchText() const { return sidebarSearchText; }
    const juce::String& getNotesSearchText() const { return notesSearchText; }
    const std::set<juce::Uuid>& getSelectedTracks() const { return selectedTracks; }
    const std::optional<juce::Uuid>& getTrackAnchor() const { return trackAnchor; }
    const std::set<juce::Uuid>& getSelectedLicks() const { return selectedLicks; }
    const std::optional<juce::Uuid>& getLickAnchor() const { return lickAnchor; }
    const std::optional<juce::Uuid>& getActiveLickId() const { return activeLickId; }
    const std::set<juce::Uuid>& getMissingMedia() const { return missingMedia; }

    bool isDarkMode() const { return darkMode; }
    bool isNotesPanelVisible() const { return notesPanelVisible; }
    bool isEqPanelVisible() const { return eqPanelVisible; }
    bool isKeyboardVisible() const { return keyboardVisible; }
    bool isHeatmapEnabled() const { return heatmapEnabled; }
    bool isVideoVisible() const { return videoVisible; }
    bool hasVideoFailed() const { return videoFailed; }
    const VideoFrameRect& getVideoFrame() const { return videoFrame; }
    bool isCheatSheetVisible() const { return cheatSheetVisible; }
    const std::optional<int32_t>& getHoveredEqBand() const { return hoveredEqBand; }
    const KeyboardGeometry& getKeyboardGeometry() const { return keyboardGeometry; }
    double getKeyboardScroll() const { return keyboardScroll; }
    double getKeyboardMaxScroll() const { return keyboardMaxScroll; }
    const std::optional<PitchHeatMap>& getHeatMap() const { return heatMap; }
    const std::optional<PitchHeatMap>& getTransposedHeat() const { return transposedHeat; }
    bool isHeatAnalysisPending() const { return heatAnalysisPending; }

    bool isNotesViewerOpen() const { return notesViewerOpen; }
    bool isRestoringViewerSnapshot() const { return restoringViewerSnapshot; }
    const std::optional<NotesViewerSnapshot>& getViewerSnapshot() const { return viewerSnapshot; }
    double getViewerSpeed() const { return viewerSpeed; }
    bool isViewerMonoSum() const { return viewerMonoSum; }
    ArrangeMode getArrangeMode() const { return arrangeMode; }

    const std::optional<juce::String>& getNotice() const { return notice; }
    bool isImportBusy() const { return importBusy; }
    const juce::String& getImportTitle() const { return importTitle; }
    const juce::String& getImportStatus() const { return importStatus; }
    double getImportProgress() const { return importProgress; }
    bool isLinkImportBusy() const { return linkImportBusy; }
    int32_t getFailureSerial() const { return failureSerial; }
    const std::vector<ImportCopy>& getImportCopies() const { return importCopies; }
    const std::optional<juce::Uuid>& getTrackBeforeRecording() const { return trackBeforeRecording; }
    const std::vector<UndoEntry>& getUndoList() const { return undoList; }

    const std::optional<NotePrompt>& getNotePrompt() const { return notePrompt; }
    const std::optional<GroupNamePrompt>& getGroupNamePrompt() const { return groupNamePrompt; }
    const std::optional<GroupNamePrompt>& getNoteGroupNamePrompt() const { return noteGroupNamePrompt; }
    const std::optional<TrackInfoPrompt>& getTrackInfoPrompt() const { return trackInfoPrompt; }
    const std::optional<std::vector<ImportItem>>& getImportNamingPrompt() const { return importNamingPrompt; }
    const std::optional<std::set<juce::Uuid>>& getDeleteTracksPrompt() const { return deleteTracksPrompt; }
    const std::optional<Lick>& getNoteDeletePrompt() const { return noteDeletePrompt; }
    const std::optional<LinkToolPrompt>& getLinkToolPrompt() const { return linkToolPrompt; }

    // What the model's jobs and parts are doing, for tests and the benchmarks.
    const AudioEngine& getEngine() const { return engine; }
    const TonePlayer& getTone() const { return tone; }
    const PitchHeatReaders& getHeatReaders() const { return *heatReaders; }
    int32_t getLoadGeneration() const { return loadGeneration.load(); }
    int32_t getHeatGeneration() const { return heatGeneration.load(); }
    int32_t getImportGeneration() const { return importGeneration.load(); }
    const WorkPool& getPool() const { return pool; }
    bool hasDelayedCalls() const { return ! delayedCalls.empty(); }
    const CancelToken& getStatusJob() const { return statusJob; }

    static constexpr int undoLimit = 25;
    static constexpr double minimumLoopLength = LoopEdges::minimumLength;

private:
    // A position asked for, within the track; none while the file opens (the playhead takes it,
    // and the file starts there) or when no file is loaded.
    std::optional<double> placeInTrack (double seconds);

    //==============================================================================
    // Members, in this order. Views and the app read them through the accessors above and change
    // them through the operations. Tests reach a state no operation reaches at once (a prompt
    // without the job that raises it, a heat map) through one door, PlayerModelTestAccess.
    friend struct PlayerModelTestAccess;

    std::optional<juce::Uuid> currentTrackId;
    bool playing = false;
    double speed = 1.0;
    int32_t semitones = 0;
    int32_t cents = 0;
    std::optional<double> loopA;
    std::optional<double> loopB;
    bool loopEnabled = false;
    bool monoSum = false;
    double channelBlend = 0.0;
    juce::String sidebarSearchText;
    bool sidebarSearchChanged = false, changedBeyondSidebarSearch = false;
    juce::String notesSearchText;
    std::optional<WaveformPeaks> peaks;
    std::shared_ptr<WaveformPyramid> pyramid;
    std::optional<std::set<juce::Uuid>> deleteTracksPrompt;
    bool cheatSheetVisible = false;
    std::optional<juce::String> notice;
    juce::String unsavableLibraryText;
    bool importBusy = false;
    std::optional<std::vector<ImportItem>> importNamingPrompt;
    std::optional<TrackInfoPrompt> trackInfoPrompt;
    std::optional<GroupNamePrompt> groupNamePrompt;
    std::optional<GroupNamePrompt> noteGroupNamePrompt;
    std::optional<NotePrompt> notePrompt;
    std::optional<Lick> noteDeletePrompt;
    bool videoFailed = false;
    double viewerSpeed = 1.0;
    bool viewerMonoSum = false;
    ArrangeMode arrangeMode = ArrangeMode::tags;
    std::optional<PitchHeatMap> transposedHeat;
    std::optional<int32_t> hoveredEqBand;
    KeyboardGeometry keyboardGeometry;
    std::set<juce::Uuid> selectedTracks;
    std::optional<juce::Uuid> trackAnchor;
    std::set<juce::Uuid> selectedLicks;
    std::optional<juce::Uuid> lickAnchor;
    std::optional<juce::Uuid> activeLickId;
    bool selectionDragActive = false;
    double storedViewStart = 0.0;
    double viewLength = 0.0;
    std::optional<double> selectionPreviewA;
    std::optional<double> selectionPreviewB;
    std::optional<MarkerDragPreview> markerDragPreview;
    std::set<juce::Uuid> missingMedia;
    int32_t missingMediaGeneration = 0;
    int32_t missingMediaGenerationDone = 0;
    juce::String importTitle;
    juce::String importStatus;
    double importProgress = -1.0;
    std::optional<LinkToolPrompt> linkToolPrompt;
    mutable SilenceTrimCache trimCache;
    mutable std::shared_ptr<TrackSearchIndex> trackSearch; // made by the first search
    bool searchBeingPrepared = false;
    // Fewer tracks than this to fold are folded on the message thread, in no time.
    static constexpr size_t largeFoldCount = 2000;
    std::unique_ptr<LibraryStore> store;
    // The engine, the recorder, the tone and the pyramid cache are held here, so that the files
    // that include this header do not include theirs.
    struct Parts;
    std::unique_ptr<Parts> parts;
    WaveformPyramidCache& pyramidCache; // a track selected again soon decodes nothing
    AudioEngine& engine;
    std::optional<juce::Uuid> engineTrackId; // whose audio the engine holds
    std::optional<juce::Uuid> loadingTrackId; // whose file the engine is opening
    SystemAudioRecorder& recorder;
    std::optional<juce::Uuid> trackBeforeRecording;
    std::vector<UndoEntry> undoList;
    TonePlayer& tone;
    WorkPool pool { 2 };
    juce::ListenerList<Listener> listeners;
    double playhead = 0.0;
    std::optional<double> playStart;
    double volume = 0.8;
    bool darkMode = false;
    bool notesPanelVisible = false;
    bool eqPanelVisible = false;
    bool keyboardVisible = false;
    bool heatmapEnabled = true;
    bool videoVisible = false;
    VideoFrameRect videoFrame;
    bool notesViewerOpen = false;
    bool restoringViewerSnapshot = false;
    std::optional<NotesViewerSnapshot> viewerSnapshot;
    double keyboardScroll = 0.0;
    double keyboardMaxScroll = 0.0;
    std::optional<PitchHeatMap> heatMap;
    std::shared_ptr<PitchHeatReaders> heatReaders = std::make_shared<PitchHeatReaders>(); // the current track's, kept open
    int32_t tickCount = 0;
    double lastPlayingSaveMs = 0.0; // when playback last handed the position to a save
    bool saveFailureShown = false; // the notice of a failed save was shown and no save has worked since
    std::shared_ptr<ModelJobState> jobState = std::make_shared<ModelJobState>();
    std::atomic<int32_t>& loadGeneration = jobState->loadGeneration;
    std::atomic<int32_t>& heatGeneration = jobState->heatGeneration;
    std::atomic<int32_t>& peaksGeneration = jobState->peaksGeneration;
    std::atomic<int32_t>& importGeneration = jobState->importGeneration;
    CancelToken statusJob; // the cancel request of the job whose status the line shows
    bool linkImportBusy = false;
    int32_t failureSerial = 0;
    JobThreads linkJobs; // link and tool jobs, each on a thread of its own, never on the pool
    bool choosingFilesToAdd = false;
    std::vector<ImportCopy> importCopies; // the first is being copied
    int32_t importGenerationDone = 0;      // the newest scan or render whose result has arrived
    bool heatAnalysisPending = false; // an analysis waits for its delay or runs on the pool

    class DelayedCall;
    std::vector<std::unique_ptr<DelayedCall>> delayedCalls;

    // Every change that can set something moving ends with a change message; each one wakes
    // the tick.
    struct TickWaker : public juce::ChangeListener
    {
        explicit TickWaker (PlayerModel& m) : model (m) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { model.updateTick(); }
        PlayerModel& model;
    };
    TickWaker tickWaker { *this };

    TrackSearchIndex& searchIndex() const;
    void libraryChanged();
    // Adds scanned files to the naming sheet. Files that arrive while the sheet is already open join
    // it instead of replacing what the user has not named yet; the sheet then keeps a heading of its
    // own unless both lists came with the same one.
    void offerForNaming (std::vector<ImportItem> items, const juce::String& title);
    std::optional<juce::File> beginLinkJob();
    void endLinkJob (const CancelToken& job);
    using ToolWork = std::function<juce::String (JobProgress&)>;
    using ToolFinish = std::function<void (PlayerModel&, const juce::String&)>;
    CancelToken startToolJob (const juce::String& status, double progress, ToolWork work, ToolFinish finish);
    void editLickWithUndo (const juce::String& description, const juce::Uuid& trackId, const juce::Uuid& lickId,
                           const std::function<void (Lick&)>& change, std::function<void (Lick&)> restore);
    // The selection rules over selectedTracks and trackAnchor, and over selectedLicks and lickAnchor.
    SelectionSet trackSelection();
    SelectionSet lickSelection();
    void applyView (const ViewRange& view, bool changed);
    // The current track's speed, pitch and channel settings, as the engine must play them.
    void pushTrackSettingsToEngine();
    void pushPitchToEngine();
    // The rest of selectTrack, once the current track's file is open (or could not be).
    void finishLoading (bool loaded);

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlayerModel)
    JUCE_DECLARE_NON_COPYABLE (PlayerModel)
};

// Whether "Update Note to This Loop" applies: a loop of at least 0.05 s that differs from the note.
bool loopDiffersFromNote (const PlayerModel& model, const Lick& lick);

} // namespace quenwick
