#include "model/PlayerModel.h"

#include <cmath>

#include <juce_events/juce_events.h>

#include "audio/AudioEngine.h"
#include "audio/AudioFormats.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "base/DarkMode.h"
#include "base/ThreadCheck.h"
#include "library/FileNames.h"
#include "library/LibraryStore.h"
#include "library/SafeFile.h"
#include "library/WaveformPyramid.h"
#include "model/PromptKind.h"

namespace quenwick
{
namespace
{

juce::String unsavableLibraryTextOf (const LibraryStore& store)
{
    if (! store.isReadOnly())
        return {};

    const auto folder = store.getRoot().getFullPathName();
    const auto copy = store.getUnreadableCopy();

    juce::String text;
    text << "Couldn't read the library file\n"
         << "Nothing can be saved, so adding files is turned off.\n";

    if (copy != juce::File())
        text << "A copy of the damaged file was kept as " << copy.getFileName() << " in " << folder << ".\n";
    else
        text << "The file is library.json in " << folder << ".\n";

    // The next start reads the same file again: only moving it ends this.
    text << "To start afresh, move library.json out of that folder and start Quenwick again.";
    return text;
}

} // namespace

struct PlayerModel::Parts
{
    explicit Parts (PlayerModel& model) : storeListener (model) {}

    // The store's changes reach the model through it.
    struct StoreListener : public LibraryStore::Listener
    {
        explicit StoreListener (PlayerModel& m) : model (m) {}
        void libraryChanged() override { model.libraryChanged(); }
        PlayerModel& model;
    };

    WaveformPyramidCache pyramidCache;
    AudioEngine engine;
    SystemAudioRecorder recorder;
    TonePlayer tone;
    StoreListener storeListener;
};

class PlayerModel::DelayedCall : private juce::Timer
{
public:
    DelayedCall (PlayerModel& m, int milliseconds, std::function<void()> f)
        : model (m), function (std::move (f))
    {
        startTimer (std::max (1, milliseconds));
    }

private:
    void timerCallback() override
    {
        stopTimer();
        auto f = std::move (function);
        auto& owner = model;
        std::erase_if (owner.delayedCalls, [this] (const auto& call) { return call.get() == this; }); // deletes this

        if (f)
            f();
    }

    PlayerModel& model;
    std::function<void()> function;
};

void PlayerModel::runAfterDelay (int milliseconds, std::function<void()> function)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    delayedCalls.push_back (std::make_unique<DelayedCall> (*this, milliseconds, std::move (function)));
}

std::unique_ptr<LibraryStore> PlayerModel::createLibraryStore()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    return std::make_unique<LibraryStore> (makeLibraryStoreOptions (probeAudioFile));
}

PlayerModel::PlayerModel() : PlayerModel (nullptr) {}

PlayerModel::PlayerModel (std::unique_ptr<LibraryStore> storeToUse)
    : store (storeToUse != nullptr ? std::move (storeToUse) : createLibraryStore()),
      parts (std::make_unique<Parts> (*this)),
      pyramidCache (parts->pyramidCache),
      engine (parts->engine),
      recorder (parts->recorder),
      tone (parts->tone)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto& document = store->getDocument();

    volume = std::isfinite (document.volume) ? juce::jlimit (0.0, 1.0, document.volume) : 0.8;
    engine.setVolume (volume);
    darkMode = document.darkMode;
    setDarkModeFlag (darkMode);
    heatmapEnabled = document.heatmapEnabled;

    engine.onPlaybackFinished = [this] { stopAtEnd(); };
    engine.onDeviceChanged = [this] { sendChangeMessage(); };

    store->addListener (&parts->storeListener);

    // Before every other start-up job of the pool: a large library's search is ready sooner
    // than the user can type into its field.
    prepareSidebarSearch();

    if (const auto selected = document.selectedTrackID; selected.has_value() && store->findTrack (*selected) != nullptr)
        selectTrack (*selected, false);

    findMissingMedia();

    const auto& doc = store->getDocument();
    keyboardVisible = doc.keyboardVisible;
    notesPanelVisible = doc.notesPanelVisible;
    eqPanelVisible = doc.eqPanelVisible;
    videoVisible = doc.videoVisible;
    videoFrame = doc.videoFrame;

    if (keyboardVisible)
    {
        tone.attach();
        // The track was selected before the keyboard's flag was read: its loop waits for this.
        scheduleHeatAnalysis();
    }

    // Told for as long as it lasts, not as a notice that goes.
    unsavableLibraryText = unsavableLibraryTextOf (*store);

    addChangeListener (&tickWaker);
    updateTick();
}

PlayerModel::~PlayerModel()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    removeChangeListener (&tickWaker);
    stopTimer();

    // From here on no posted result or delayed call reaches this object, and jobs stop early.
    jobState->alive = false;
    masterReference.clear();

    delayedCalls.clear();
    store->removeListener (&parts->storeListener);
    pool.removeAllJobs (true, 5000);

    // Nothing the user did may be lost with the window: a pending save is written now.
    store->finishSaves();
}

//==============================================================================
void PlayerModel::addListener (Listener* listener)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    listeners.add (listener);
}

void PlayerModel::removeListener (Listener* listener)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    listeners.remove (listener);
}

void PlayerModel::notifyPositionChanged (double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    listeners.call ([seconds] (Listener& l) { l.positionChanged (seconds); });
}

void PlayerModel::setPlayheadAndNotify (double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    playhead = seconds;
    notifyPositionChanged (seconds);
}

void PlayerModel::notifyTimelineChanged()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    listeners.call ([] (Listener& l) { l.timelineChanged(); });
}

void PlayerModel::libraryChanged()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    sendChangeMessage();
}

//==============================================================================
bool PlayerModel::somethingMoves() const
{
    return engine.isPlaying() || playing || recorder.isRecording()
        || store->isSavePending() || store->didLastSaveFail() != saveFailureShown
        || pool.getNumJobs() > 0 || markerDragPreview.has_value() || selectionPreviewA.has_value();
}

void PlayerModel::updateTick()
{
    if (! somethingMoves())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (16);
}

void PlayerModel::timerCallback()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    updateTick();

    // The recorder stops writing at its cap; the recording is ended and offered here.
    if (recorder.isRecording() && recorder.getElapsedSeconds() >= SystemAudioRecorder::maxSeconds)
        stopRecordingAndImport();

    // A save that failed in the store's own timer reports nowhere else.
    if (store->didLastSaveFail() != saveFailureShown)
    {
        saveFailureShown = ! saveFailureShown;

        if (saveFailureShown)
            showNotice (withCause ("Couldn't save the library.", store->getLastSaveError()) + " Recent changes may be lost.");
    }

    // Audio of a track that is no longer current must not go on sounding.
    if (engine.isPlaying() && ! isFileLoaded())
        engine.pause();

    if (engine.isPlaying())
    {
        playhead = engine.getPosition();
        notifyPositionChanged (playhead);

        if (const auto* track = currentTrackId.has_value() ? store->findTrack (*currentTrackId) : nullptr;
            track != nullptr && track->trimEndSilence && ! loopEnabled)
        {
            const auto end = playableEnd();

            if (end < duration() && playhead >= end)
            {
                engine.pause();
                stopAtEnd();
                return;
            }
        }

        if (! playing)
        {
            playing = true;
            sendChangeMessage();
        }

        keepPlayheadVisible();

        if (lastPlayingSaveMs <= 0.0)
            lastPlayingSaveMs = juce::Time::getMillisecondCounterHiRes();

        // The position is kept every second but written at most every 30 s while playing, or
        // sooner with a real edit.
        if (++tickCount >= 60)
        {
            tickCount = 0;
            saveLastPosition();

            if (const auto now = juce::Time::getMillisecondCounterHiRes(); now - lastPlayingSaveMs >= 30000.0)
            {
                lastPlayingSaveMs = now;
                store->saveUnsavedChanges();
            }
        }
    }
    else if (playing && ! isLoadingTrack()) // while the file opens, playing is what is wanted
    {
        playing = false;
        saveLastPosition();
        sendChangeMessage();
    }
}

//==============================================================================
bool PlayerModel::hasPendingPrompt() const
{
    return pendingPromptKind (*this) != PromptKind::none;
}

std::optional<Track> PlayerModel::currentTrack() const
{
    if (! currentTrackId.has_value())
        return std::nullopt;

    if (const auto* track = store->findTrack (*currentTrackId))
        return *track;

    return std::nullopt;
}

struct MissingMediaMessage : public juce::MessageManager::MessageBase
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    std::set<juce::Uuid> missing;

    void messageCallback() override
    {
        if (auto* m = model.get())
            m->applyMissingMedia (*this);
    }
};

void PlayerModel::findMissingMedia()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // A copy that shares the tracks: their names and paths are read on the pool, as copying
    // fifty thousand of them is felt here.
    const auto generation = ++missingMediaGeneration;

    pool.addJob ([model = juce::WeakReference<PlayerModel> (this), state = jobState, generation,
                  tracks = TrackList (store->getDocument().tracks), media = store->getMediaFolder()]
    {
        if (! state->alive.load())
            return;

        auto* message = new MissingMediaMessage();
        message->model = model;
        message->generation = generation;

        // A track without a file name has no file; one the program may not read is as good as none.
        for (const auto& track : tracks)
            if (track.fileName.isEmpty() || ! isReadableFile (fileInFolder (media, track.fileName)))
                message->missing.insert (track.id);

        message->post();
    });
}

void PlayerModel::applyMissingMedia (MissingMediaMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (message.generation != missingMediaGeneration)
        return;

    missingMediaGenerationDone = message.generation;

    if (message.missing == missingMedia)
        return;

    // Taken, not copied: every track of a large library may be missing.
    missingMedia = std::move (message.missing);
    sendChangeMessage();
}

void PlayerModel::saveNow()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    saveLastPosition (playhead);
    store->save();
}

bool PlayerModel::isFileLoaded() const
{
    return currentTrackId.has_value() && engineTrackId == currentTrackId && engine.isLoaded();
}

int PlayerModel::sourceChannels() const
{
    return engine.sourceChannels();
}

void PlayerModel::unloadCurrentTrack()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    engine.pause();
    engine.cancelOpening();
    loadingTrackId.reset();
    currentTrackId.reset();
    playing = false;
    peaks.reset();
    trimCache.valid = false;
    pyramid.reset();
    setPlayheadAndNotify (0.0);
    loopA.reset();
    loopB.reset();
    loopEnabled = false;
    ++loadGeneration; // stops a pyramid build of the track at its next check
    scheduleHeatAnalysis(); // with no track this clears the maps and drops pending analyses
    notifyTimelineChanged();
}

} // namespace quenwick
