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

#include "audio/AudioEngine.h"
#include "audio/PitchHeat.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "library/LibraryStore.h"
#include "library/WaveformPeaks.h"
#include "library/WaveformPyramid.h"

namespace juce
{
class FileChooser;
}

namespace quenwick
{

// Time texts of the readouts, rows and excerpt names; minutes are never split into hours.
juce::String formatTimeTenths (double seconds); // "m:ss.t"
juce::String formatTimeMinSec (double seconds); // "m:ss"

enum class ArrangeMode : int32_t
{
    tags = 0,
    soloist = 1,
    track = 2,
    name = 3,
    colour = 4,
    year = 5
};

struct NotePrompt
{
    std::optional<juce::Uuid> lickId; // empty: a new note over the current loop
    juce::String name;
    juce::String tags; // comma-separated
};

struct GroupNamePrompt
{
    std::optional<juce::Uuid> groupId; // empty: a new group from the current selection
    juce::String name;
};

struct TrackInfoPrompt
{
    juce::Uuid trackId;
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    juce::String year; // as typed; empty when the track has none
    int32_t colorLabel = 0;
};

struct YtDlpFailure
{
    int32_t kind = 0;
    juce::String message; // the sentence shown
    juce::String detail;
    juce::String log;
    int32_t exitCode = 0;
};

struct LinkToolPrompt
{
    juce::String link;
    std::optional<YtDlpFailure> failure;
    bool afterUpdate = false;
    int32_t serial = 0; // failureSerial when it was set
};

struct MarkerDragPreview
{
    juce::Uuid markerId;
    double time = 0.0;
};

// The player state the notes viewer puts back when it closes.
struct NotesViewerSnapshot
{
    std::optional<juce::Uuid> currentTrackId;
    std::set<juce::Uuid> selectedTracks;
    std::optional<juce::Uuid> trackAnchor;
    std::optional<juce::Uuid> activeLickId;
    std::set<juce::Uuid> selectedLicks;
    double viewStart = 0.0;
    double viewLength = 0.0;
};

struct UndoEntry
{
    juce::String description;      // lower case, e.g. "cleared notes"
    std::function<void()> undo;     // puts the old state back through the store
    std::function<void()> onExpire; // may be empty; runs only when the entry falls out of the list
};

// One row of the library column. The record a row does not use has a null id, so that two
// builds of the same library compare equal.
struct SidebarRowModel
{
    enum class Kind : int32_t
    {
        groupHeader = 0,
        track = 1
    };

    Kind kind = Kind::groupHeader;
    ItemGroup group { juce::Uuid::null(), {}, {} };
    Track track = [] { Track t; t.id = juce::Uuid::null(); return t; }();
    std::optional<juce::Uuid> groupId; // the header a track row is listed under

    bool operator== (const SidebarRowModel&) const = default;
};

// One row of the notes panel.
struct NoteRowModel
{
    enum class Kind : int32_t
    {
        noteGroupHeader = 0,
        note = 1
    };

    Kind kind = Kind::noteGroupHeader;
    ItemGroup group { juce::Uuid::null(), {}, {} };
    Lick lick = [] { Lick l; l.id = juce::Uuid::null(); return l; }();
    std::optional<juce::Uuid> groupId;

    bool operator== (const NoteRowModel&) const = default;
};

// The query must already be lower-cased.
bool lickMatchesSearch (const Lick& lick, const juce::String& lowerQuery);
std::vector<juce::String> parseTagList (const juce::String& text);

// The folder of temporary excerpt, extracted-sound and download files.
juce::File excerptFolder();
void cleanUpExcerptFiles (const std::vector<ImportItem>& items);

// Shared between the model and its pool jobs, which outlive neither it nor their copy of this:
// a job reads only these atomics, never the model.
struct ModelJobState
{
    std::atomic<bool> alive { true };
    std::atomic<int32_t> loadGeneration { 0 };
    std::atomic<int32_t> heatGeneration { 0 };
    std::atomic<int32_t> peaksGeneration { 0 };
    std::atomic<int32_t> importGeneration { 0 };
    std::atomic<bool> cancelRequested { false };
};

// Results posted back by pool jobs; each holds a weak reference to the model and its generation.
struct PeaksResultMessage;
struct PyramidResultMessage;
struct ImportResultMessage;
struct ExcerptResultMessage;
struct LinkImportResult;

// The one controller between the views, the library store and the audio engine. Message
// thread only, except for the atomics of jobState that pool jobs read.
class PlayerModel : public juce::ChangeBroadcaster,
                    public juce::Timer,
                    public LibraryStore::Listener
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
    explicit PlayerModel (std::unique_ptr<LibraryStore> storeToUse = {});
    ~PlayerModel() override;

    static std::unique_ptr<LibraryStore> createLibraryStore();

    //==============================================================================
    // Object, notifications and the tick

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyPositionChanged (double seconds);
    void setPlayheadAndNotify (double seconds);
    void notifyTimelineChanged();

    void libraryChanged() override;
    void filesCouldNotBeImported (const std::vector<juce::String>& fileNames) override;
    void timerCallback() override;
    // The 16 ms tick runs while something moves (playback, a recording, a drag, a save or a job
    // whose result is awaited) and rests otherwise.
    bool somethingMoves() const;
    void updateTick();

    bool hasPendingPrompt() const;
    std::optional<Track> currentTrack() const;
    void findMissingMedia();
    void saveNow();

    // The engine holds the current track's audio. Audio it still holds of another track, or of
    // a track whose file went missing, is never played, sought or reported.
    bool isFileLoaded() const;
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
    void setKeyboardExtent (double contentWidth, double viewWidth);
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

    // Reference tone of the key strip and the heat chips; no tone while recording.
    void startTone (int midiNote);
    void setToneLevel (double level);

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
    void chooseFilesToAdd();

    void requestTrackDelete (const std::set<juce::Uuid>& trackIds);
    void commitTrackDelete();
    void requestNoteDelete (const Lick& lick);
    void commitNoteDelete();

    bool canSaveSelectionAsTrack (double a, double b) const;
    void saveSelectionAsNewTrack (double a, double b);
    void applyExcerptResult (const ExcerptResultMessage& message);
    void showNotice (const juce::String& text);

    //==============================================================================
    // Row models and search

    std::vector<SidebarRowModel> buildSidebarRows() const;
    std::vector<NoteRowModel> buildNoteRows() const;
    std::vector<Track> visibleTracks() const;
    std::vector<juce::Uuid> visibleTrackIds() const;
    std::vector<juce::Uuid> visibleLickIds() const;
    std::vector<juce::String> collectNoteTags() const;
    std::vector<Marker> currentMarkers() const;
    std::optional<Lick> activeLick() const;

    //==============================================================================
    // Link import and external tools

    void setImportStatus (const juce::String& text, double progress);
    void cancelLinkImport();
    juce::String ytDlpPath() const;
    void recordLinkInstead (const juce::String& link);
    void finishLinkImport (const LinkImportResult& result);

    //==============================================================================
    // Members, in this order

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
    juce::String notesSearchText;
    std::optional<WaveformPeaks> peaks;
    std::shared_ptr<WaveformPyramid> pyramid;
    std::optional<std::set<juce::Uuid>> deleteTracksPrompt;
    bool cheatSheetVisible = false;
    std::optional<juce::String> notice;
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
    std::function<double (double)> keyboardPitchToX;
    double keyboardViewWidth = 0.0;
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
    juce::String importTitle;
    juce::String importStatus;
    double importProgress = -1.0;
    std::optional<LinkToolPrompt> linkToolPrompt;
    std::optional<juce::String> ytDlpOverride;
    mutable SilenceTrimCache trimCache;
    std::unique_ptr<LibraryStore> store;
    AudioEngine engine;
    std::optional<juce::Uuid> engineTrackId; // whose audio the engine holds
    SystemAudioRecorder recorder;
    std::optional<juce::Uuid> trackBeforeRecording;
    std::vector<UndoEntry> undoList;
    TonePlayer tone;
    juce::ThreadPool pool { 2 };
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
    int32_t tickCount = 0;
    bool saveFailureShown = false; // the notice of a failed save was shown and no save has worked since
    std::shared_ptr<ModelJobState> jobState = std::make_shared<ModelJobState>();
    std::atomic<int32_t>& loadGeneration = jobState->loadGeneration;
    std::atomic<int32_t>& heatGeneration = jobState->heatGeneration;
    std::atomic<int32_t>& peaksGeneration = jobState->peaksGeneration;
    std::atomic<int32_t>& importGeneration = jobState->importGeneration;
    std::atomic<bool>& cancelRequested = jobState->cancelRequested;
    bool linkImportBusy = false;
    int32_t failureSerial = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;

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

    static constexpr int undoLimit = 25;
    static constexpr double minimumLoopLength = 0.05;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PlayerModel)
    JUCE_DECLARE_NON_COPYABLE (PlayerModel)
};

// Whether "Update Note to This Loop" applies: a loop of at least 0.05 s that differs from the note.
bool loopDiffersFromNote (const PlayerModel& model, const Lick& lick);

} // namespace quenwick
