#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioFormats.h"
#include "library/WaveformPyramid.h"
#include "model/TestLibrary.h"
#include "model/PoolLatch.h"
#include "support/PulseServer.h"

namespace quenwick::test
{

namespace
{
struct TwoTracks
{
    // beforeOpening edits the library the model then opens on.
    using Setup = std::function<void (LibraryStore&, const Track& a, const Track& b)>;

    explicit TwoTracks (double secondsA = 2.0, double secondsB = 3.0, const Setup& beforeOpening = {})
        : a (lib.addTrack ("A", secondsA)), b (lib.addTrack ("B", secondsB)), model ([&]
          {
              if (beforeOpening)
                  beforeOpening (*lib.store, a, b);
              return &lib.openOn (std::nullopt);
          }())
    {
    }

    const Track& stored (const Track& t) const { return storedTrack (*model, t.id); }

    TestLibrary lib { 1.0 };
    Track a, b;
    PlayerModel* model;
};
} // namespace

TEST (TrackLoading, AnUnknownIdChangesNothing)
{
    TwoTracks t;
    auto& model = *t.model;
    model.selectTrack (t.a.id, false);
    waitForWaveform (model);
    model.seek (1.0);
    const auto document = storedDocument (model);
    ChangeCounter changes (model);
    changes.take();

    model.selectTrack (juce::Uuid(), true);
    EXPECT_EQ (model.getCurrentTrackId(), t.a.id);
    EXPECT_EQ (storedDocument (model), document);
    EXPECT_EQ (changes.take(), 0);
}

TEST (TrackLoading, SelectingMirrorsTheRecordAndStoresWhereThePreviousOneWas)
{
    TwoTracks t;
    auto& model = *t.model;
    editTrack (t.lib.libraryStore(), t.b.id, [] (Track& tr)
    {
        tr.lastPosition = 2.5;
        tr.speed = 1.5;
        tr.cents = 20;
        tr.loopA = 1.0;
        tr.loopB = 2.0;
    });

    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    model.seek (1.25);
    model.selectLicks ({ juce::Uuid() });
    PlayerModelTestAccess::activeLickId (model) = juce::Uuid();
    model.setPlayStart (1.0);
    model.reportVideoFailure();
    PlayerModelTestAccess::viewLength (model) = 0.5;
    const auto generation = model.getLoadGeneration();
    ListenerLog log (model);

    model.selectTrack (t.b.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));

    EXPECT_DOUBLE_EQ (t.stored (t.a).lastPosition, 1.25);
    EXPECT_EQ (model.getCurrentTrackId(), t.b.id);
    EXPECT_EQ (storedDocument (model).selectedTrackID, t.b.id);
    EXPECT_EQ (model.getSelectedTracks(), std::set<juce::Uuid> { t.b.id });
    EXPECT_EQ (model.getTrackAnchor(), t.b.id);
    EXPECT_TRUE (model.getSelectedLicks().empty());
    EXPECT_FALSE (model.getActiveLickId().has_value());
    EXPECT_FALSE (model.getPlayStart().has_value());
    EXPECT_FALSE (model.hasVideoFailed());
    EXPECT_DOUBLE_EQ (model.currentView().length(), 0.0);
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 2.5);
    EXPECT_DOUBLE_EQ (model.getSpeed(), 1.5);
    EXPECT_EQ (model.getCents(), 20);
    EXPECT_EQ (model.currentLoop().a, 1.0);
    EXPECT_DOUBLE_EQ (engineSpeed (model), 1.5);
    EXPECT_DOUBLE_EQ (enginePitchCents (model), 20.0);
    EXPECT_NEAR (model.duration(), 3.0, 1.0e-6);
    EXPECT_EQ (model.getLoadGeneration(), generation + 2) << "the selection and its pyramid job";
    ASSERT_FALSE (log.positions.empty());
    EXPECT_DOUBLE_EQ (log.positions.front(), 2.5);
    EXPECT_GE (log.timelineCalls, 1);
}

TEST (TrackLoading, WithTheNotesViewerOpenNothingIsWrittenAndItsSettingsStay)
{
    TwoTracks t;
    auto& model = *t.model;
    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    model.seek (1.0);
    model.saveLastPosition();
    editTrack (t.lib.libraryStore(), t.b.id, [] (Track& tr) { tr.speed = 1.5; tr.monoSum = false; });

    PlayerModelTestAccess::notesViewerOpen (model) = true;
    PlayerModelTestAccess::speed (model) = 0.6;
    PlayerModelTestAccess::monoSum (model) = true;
    model.seek (1.5);
    model.selectTrack (t.b.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));

    EXPECT_DOUBLE_EQ (t.stored (t.a).lastPosition, 1.0);
    EXPECT_EQ (storedDocument (model).selectedTrackID, t.a.id);
    EXPECT_DOUBLE_EQ (model.getSpeed(), 0.6);
    EXPECT_TRUE (model.isMonoSum());
    EXPECT_DOUBLE_EQ (engineSpeed (model), 0.6);

    model.setSpeed (0.7);
    model.seek (0.5);
    model.saveLastPosition();
    EXPECT_DOUBLE_EQ (t.stored (t.b).speed, 1.5);
    EXPECT_DOUBLE_EQ (t.stored (t.b).lastPosition, 0.0);

    PlayerModelTestAccess::notesViewerOpen (model) = false;
    PlayerModelTestAccess::restoringViewerSnapshot (model) = true;
    model.saveTrackPlaybackSettings();
    EXPECT_DOUBLE_EQ (t.stored (t.b).speed, 1.5);
}

TEST (TrackLoading, TheOverviewComesFromItsFileOrIsComputedAndWritten)
{
    TwoTracks t;
    auto& model = *t.model;
    const auto peaksFile = peaksFileOf (t.lib.libraryStore(), t.a);

    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForWaveform (model));
    EXPECT_TRUE (peaksFile.existsAsFile());
    const auto computed = *model.getPeaks();
    const auto builtPyramid = model.getPyramid();
    EXPECT_EQ (computed.mins.size(), (size_t) waveformPeaksPointCount);

    // With the file in place the overview is there as soon as the file is open, before any job
    // reports, and the pyramid of a track selected again soon is not decoded again.
    model.selectTrack (t.b.id, false);
    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    ASSERT_TRUE (model.getPeaks().has_value());
    EXPECT_EQ (*model.getPeaks(), computed);
    EXPECT_EQ (model.getPyramid(), builtPyramid);

    // Its file replaced: built again.
    writeFloatWav (mediaFileOf (model, t.a), 1, (juce::int64) (1.5 * fixtureRate), toneOf (220.0));
    model.selectTrack (t.b.id, false);
    model.selectTrack (t.a.id, false);
    {
        const PoolLatch latch (PlayerModelTestAccess::pool (model)); // no job reports while the file opens
        ASSERT_TRUE (waitForTrackLoad (model));
        EXPECT_EQ (model.getPyramid(), nullptr);
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPyramid() != nullptr; }, 10000));
    EXPECT_EQ (model.getPyramid()->samples.size(), (size_t) (1.5 * fixtureRate));

    peaksFile.deleteFile();
    model.selectTrack (t.b.id, false);
    model.selectTrack (t.a.id, false);
    {
        // Held, or the overview computed meanwhile could report before the check.
        const PoolLatch latch (PlayerModelTestAccess::pool (model));
        ASSERT_TRUE (waitForTrackLoad (model));
        EXPECT_FALSE (model.getPeaks().has_value());
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPeaks().has_value(); }, 10000));
    EXPECT_TRUE (peaksFile.existsAsFile());
}

TEST (TrackLoading, OnlyTheLastOfQuickSelectionsGetsItsWaveform)
{
    TwoTracks t (2.0, 3.0);
    auto& model = *t.model;
    writePeaksFile ({ std::vector<float> (4096, -0.25f), std::vector<float> (4096, 0.25f) }, peaksFileOf (t.lib.libraryStore(), t.b));
    const auto bPeaks = readPeaksFile (peaksFileOf (t.lib.libraryStore(), t.b));
    ASSERT_TRUE (bPeaks.has_value());

    PoolLatch latch (PlayerModelTestAccess::pool (model));
    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model)); // queues A's peaks and pyramid jobs
    model.selectTrack (t.b.id, false);
    ASSERT_TRUE (waitForTrackLoad (model)); // B's overview comes from its file; its pyramid is queued
    ASSERT_EQ (model.getPeaks(), bPeaks);
    latch.release();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return model.getPyramid() != nullptr; }, 10000));
    pumpMessagesFor (300); // let A's late results arrive, if any
    EXPECT_EQ (model.getPyramid()->samples.size(), (size_t) (3.0 * fixtureRate)) << "B's pyramid";
    EXPECT_EQ (model.getPeaks(), bPeaks) << "A's overview arrived after B became current";
}

TEST (TrackLoading, TheLeadInIsSkippedWhenLoadingPaused)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto song = addTrack (*store, "Song", 4.0, toneBetween (1.0, 3.5));
    editTrack (*store, song.id, [] (Track& t) { t.trimStartSilence = true; t.lastPosition = 0.2; });
    ASSERT_TRUE (loadOrComputePeaks (store->mediaFileFor (song), store->peaksFileFor (song), openAudioReader).ok);
    PlayerModel model (std::move (store));

    model.selectTrack (song.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    const auto start = model.playableStart();
    EXPECT_GT (start, 0.5); // the sound starts at 1 s; the trim keeps a short lead
    EXPECT_LE (start, 1.0);
    EXPECT_DOUBLE_EQ (model.getPlayhead(), start);
    EXPECT_DOUBLE_EQ (enginePosition (model), start);

    model.selectTrack (song.id, true); // the stored position stays when it is to play
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_DOUBLE_EQ (model.getPlayhead(), 0.2);
    model.pauseIfPlaying();
}

TEST (TrackLoading, AFileThatCannotBeReadLeavesTheTrackCurrentButUnloaded)
{
    TwoTracks t;
    auto& model = *t.model;
    model.selectTrack (t.a.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return PlayerModelTestAccess::pool (model).getNumJobs() == 0; }, 10000));
    mediaFileOf (model, t.b).replaceWithText ("not audio");

    ChangeCounter changes (model);
    model.selectTrack (t.b.id, false);
    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_EQ (model.getCurrentTrackId(), t.b.id);
    EXPECT_FALSE (model.isFileLoaded());
    EXPECT_FALSE (model.isPlaying());
    EXPECT_GE (changes.take(), 1);
    EXPECT_EQ (PlayerModelTestAccess::pool (model).getNumJobs(), 0) << "no waveform work for it";
}

namespace
{

// Mode 000 keeps a file from every user but root: a test run by root takes the rights of
// "nobody" meanwhile (in every thread: glibc changes the ids of them all), keeping its own to
// take back.
class WithoutRootsRights
{
public:
    WithoutRootsRights()
    {
        if (::geteuid() == 0)
            dropped = ::setresuid ((uid_t) -1, 65534, (uid_t) -1) == 0;
    }

    ~WithoutRootsRights()
    {
        if (dropped)
            ::setresuid ((uid_t) -1, 0, (uid_t) -1);
    }

    WithoutRootsRights (const WithoutRootsRights&) = delete;
    WithoutRootsRights& operator= (const WithoutRootsRights&) = delete;

private:
    bool dropped = false;
};

} // namespace

// A media file the program may not read (mode 000 after the import) is marked as a missing one
// is, by the selection and by the missing-media check alike, and the notice says why; the file
// is left as it is.
TEST (TrackLoading, AMediaFileThatMayNotBeReadIsMarkedAsMissingWithTheReason)
{
    struct Case { const char* name; std::function<void (const juce::File&)> spoil; std::optional<juce::String> notice; };
    const Case cases[] = {
        { "mode 000", [] (const juce::File& f) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0), 0); },
          juce::String ("Quenwick isn't allowed to read B.wav.") },
        { "gone", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoTracks t;
        auto& model = *t.model;
        model.selectTrack (t.a.id, false);
        ASSERT_TRUE (waitForTrackLoad (model));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return PlayerModelTestAccess::pool (model).getNumJobs() == 0; }, 10000));
        EXPECT_TRUE (checkedMissingMedia (model).empty());

        const auto media = mediaFileOf (model, t.b);
        const auto size = media.getSize();
        c.spoil (media);

        {
            const WithoutRootsRights unprivileged;
            model.selectTrack (t.b.id, false);
            ASSERT_TRUE (waitForTrackLoad (model));
            EXPECT_FALSE (model.isFileLoaded());
            EXPECT_FALSE (model.isPlaying());
            EXPECT_EQ (model.getNotice(), c.notice);
            EXPECT_EQ (model.getMissingMedia(), std::set<juce::Uuid> { t.b.id }) << "marked at once when it is the selection that finds out";

            model.findMissingMedia();
            EXPECT_EQ (checkedMissingMedia (model), std::set<juce::Uuid> { t.b.id });
        }

        if (media.exists())
        {
            EXPECT_EQ (media.getSize(), size);
            ::chmod (media.getFullPathName().toRawUTF8(), 0644);
        }
    }
}

namespace
{

// Reads WAV files named *.held through the shared format manager and records the thread of
// each open. While held, an open waits until released, unless it runs on the message thread,
// which would never come back to release it.
class HeldOpenFormat : public juce::AudioFormat
{
public:
    HeldOpenFormat() : juce::AudioFormat ("Held WAV", ".held") {}

    void hold()
    {
        const std::lock_guard lock (mutex);
        held = true;
        openingThreads.clear();
    }

    void release()
    {
        const std::lock_guard lock (mutex);
        held = false;
        changed.notify_all();
    }

    // Whether an open waits now.
    bool isWaiting() const
    {
        const std::lock_guard lock (mutex);
        return waiting;
    }

    // The threads that opened a file, in order: "message" for the message thread.
    std::string openers() const
    {
        const std::lock_guard lock (mutex);
        return openingThreads.joinIntoString (", ").toStdString();
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        {
            std::unique_lock lock (mutex);
            const auto* thread = juce::Thread::getCurrentThread();
            const bool onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            openingThreads.add (onMessageThread ? juce::String ("message") : thread != nullptr ? thread->getThreadName() : juce::String ("?"));
            waiting = ! onMessageThread;
            changed.wait (lock, [this, onMessageThread] { return onMessageThread || ! held; });
            waiting = false;
        }
        return juce::WavAudioFormat().createReaderFor (stream, deleteStreamIfOpeningFails);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool held = false, waiting = false;
    juce::StringArray openingThreads;
};

// The format in the shared manager for as long as this lives; the manager is left as it was
// made, so that later tests in the process see only the program's own formats.
struct RegisteredHeldFormat
{
    RegisteredHeldFormat() { getAudioFormatManager().registerFormat (&format, false); }
    ~RegisteredHeldFormat() { dropFormatsBesideTheProgramsOwn(); } // deletes the format

    HeldOpenFormat& format = *new HeldOpenFormat();
};

// Lets a held open go however the test ends.
struct Releasing
{
    HeldOpenFormat& format;
    ~Releasing() { format.release(); }
};

} // namespace

// A file may take a second to open: a selection opens it on the engine's opener thread and
// returns at once, the track current and its title shown. A later selection made while an
// earlier file is still opening wins: the earlier one's reader is never handed over.
TEST (TrackLoading, TheFileOpensOffTheMessageThreadAndTheLatestSelectionWins)
{
    const RegisteredHeldFormat registered; // outlives the model, which may still open files
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    auto& format = registered.format;
    TwoTracks t (2.0, 3.0, [] (LibraryStore& store, const Track& a, const Track&)
    {
        ASSERT_TRUE (store.mediaFileFor (a).moveFileTo (store.mediaFileFor (a).withFileExtension ("held")));
        editTrack (store, a.id, [] (Track& tr) { tr.fileName = "A.held"; });
    });
    const Releasing releasing { format }; // before the model's jobs are waited for
    auto& model = *t.model;

    format.hold();
    model.selectTrack (t.a.id, false);
    EXPECT_EQ (model.getCurrentTrackId(), t.a.id);
    EXPECT_TRUE (model.isLoadingTrack());
    EXPECT_FALSE (model.isFileLoaded());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! format.openers().empty(); }, 20000));
    ASSERT_EQ (format.openers(), "quenwick.audio.opener");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return format.isWaiting(); }, 20000));

    model.selectTrack (t.b.id, true);
    EXPECT_EQ (model.getCurrentTrackId(), t.b.id);
    EXPECT_TRUE (model.isPlaying()) << "what is wanted shows at once";
    format.release();

    ASSERT_TRUE (waitForTrackLoad (model));
    EXPECT_EQ (model.getCurrentTrackId(), t.b.id);
    ASSERT_TRUE (model.isFileLoaded());
    EXPECT_DOUBLE_EQ (model.duration(), t.b.duration) << "the engine holds the audio of the track selected last";
    EXPECT_TRUE (model.isPlaying());
    EXPECT_TRUE (enginePlaying (model));
    model.pause();
    EXPECT_EQ (format.openers(), "quenwick.audio.opener") << "the first file was opened once";
}

// Play pressed, or the playhead moved, while the file opens: the file starts where and as asked
// once it is open.
TEST (TrackLoading, WhatIsAskedWhileTheFileOpensHappensOnceItIsOpen)
{
    struct Case { const char* name; int playPresses; std::optional<double> seekTo; bool playing; double position; };
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    const Case cases[] = {
        { "nothing", 0, std::nullopt, false, 0.5 },
        { "play", 1, std::nullopt, true, 0.5 },
        { "play, then pause", 2, std::nullopt, false, 0.5 },
        { "a seek", 0, 2.0, false, 2.0 },
        { "a seek, then play", 1, 2.0, true, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TwoTracks t (2.0, 3.0, [] (LibraryStore& store, const Track&, const Track& b)
        {
            editTrack (store, b.id, [] (Track& tr) { tr.lastPosition = 0.5; });
        });
        auto& model = *t.model;

        model.selectTrack (t.b.id, false);
        ASSERT_TRUE (model.isLoadingTrack());
        if (c.seekTo.has_value())
            model.seek (*c.seekTo);
        for (int i = 0; i < c.playPresses; ++i)
            model.togglePlayback();
        EXPECT_EQ (model.isPlaying(), c.playing);

        ASSERT_TRUE (waitForTrackLoad (model));
        ASSERT_TRUE (model.isFileLoaded());
        EXPECT_EQ (model.isPlaying(), c.playing);
        EXPECT_EQ (enginePlaying (model), c.playing);
        if (c.playing)
        {
            EXPECT_EQ (model.getPlayStart(), std::optional<double> (c.position));
            model.pause();
        }
        else
        {
            EXPECT_DOUBLE_EQ (enginePosition (model), c.position);
        }
    }
}

} // namespace quenwick::test
