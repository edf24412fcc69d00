// Loading and saving a large library.json against the fastest JSON libraries doing the same work,
// what holds the message thread when the program saves, and what a minute of playing writes.
// Usage: bench_library [TRACKS] [--play-seconds S] [--saves-only] [--edits-only]   (10 notes per track; default 10000, 60 s)
// --saves-only measures the saves alone (a 50,000-track library's load by nlohmann takes gigabytes);
// --edits-only measures the edits alone.
//
// The generated library (BenchLibrary.h) is written once to the temporary folder and reused.
// Every comparison runs both sides in turns, ROUNDS times, and prints the medians:
//   load, one thread each: the file read + readLibraryBytesInOnePass, the document kept, against
//        the same read + simdjson's parse (the floor), its tree kept; nlohmann's parse beside it
//   load as the store runs it (the file read into memory handed out in 2 MB pages, then the
//        reader) against the one-thread figure above
//   save: the store's writing (streamed text, temporary file, sync, rename) against the floor:
//        the same bytes, already made, written plainly through the same steps
//   the first save of a run, in a fresh process that has just loaded the library and changed one
//        track, as the program's first save after the user's first edit: how long the save holds
//        the calling (message) thread, and the whole write; then, while that write still runs,
//        a second edit and its save, and how long that one holds the thread. Target: no save
//        holds the thread more than 5 ms
//   edits while a write runs, in a fresh process that has just loaded the library: each edit a
//        user makes (a speed step, a note, a rename, a marker, a note group, track groups, the
//        delete of one track) right after a save handed the writer its snapshot, timed alone,
//        against the same edit on a library of 100 tracks (the floor). Target: no edit's median
//        holds the thread more than 4 ms
//   playing: the real program's model playing a track of the library through a private sound
//        server for S seconds, and every replacement of library.json it makes meanwhile
//   peak memory of a process that loads the library, and of one that loads and saves it, against
//        the file's size

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>
#include <poll.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "BenchLibrary.h"
#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "library/SafeFile.h"
#include "model/PlayerModel.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/PulseServer.h"
#include "support/TempFolder.h"

namespace
{

using namespace quenwick;
using bench::median;
using bench::seconds;

constexpr int rounds = 7;

// The file's bytes, with the padding simdjson reads past the end (the other readers ignore it).
std::vector<char> readFile (const juce::File& file)
{
    std::vector<char> bytes;
    juce::FileInputStream in (file);
    bytes.resize ((size_t) in.getTotalLength() + simdjson::SIMDJSON_PADDING);
    bytes.resize ((size_t) in.read (bytes.data(), (int) in.getTotalLength()));
    return bytes;
}

// Medians of pieces of work run in turns, so that each meets the same conditions; `between`
// runs untimed after each round.
std::vector<double> interleavedMedians (const std::vector<std::function<void()>>& work,
                                        const std::function<void()>& between = [] {})
{
    std::vector<std::vector<double>> times (work.size());

    for (int r = 0; r < rounds; ++r)
    {
        for (size_t i = 0; i < work.size(); ++i)
            times[i].push_back (seconds (work[i]));
        between();
    }

    std::vector<double> medians;
    for (const auto& t : times)
        medians.push_back (median (t));
    return medians;
}

// The peak of this process image: getrusage's figure would carry the parent's over exec.
long peakKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
}

// The child side of the memory figures: loads the file as the store does (and saves it when
// asked, as the program's first save after an edit) and prints its peak.
int loadOnly (const juce::File& folder, bool save)
{
    juce::MessageManager::getInstance(); // for the store's save timer
    const auto before = peakKilobytes();
    LibraryStore store (LibraryStore::Options { folder, 60.0, {} });

    if (save)
    {
        store.updateDocument ([] (LibraryDocument& d) { d.volume = d.volume == 0.5 ? 0.6 : 0.5; });
        store.saveInBackground();
        store.waitForSaves();
    }

    std::printf ("%ld %ld %d\n", before, peakKilobytes(), (int) store.getDocument().tracks.size());
    return store.isReadOnly() || store.didLastSaveFail() ? 1 : 0;
}

// The processor time of the calling thread: what it held, whether or not the machine let it run.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e3 + (double) t.tv_nsec / 1e6;
}

double msSince (std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t).count();
}

// The child side of the first-save figures: loads the library as the program does, changes one
// track and saves; while that write runs, changes another and saves again. Prints the two holds
// of the calling thread, the whole time until both are written, and whether the second save met
// a write still running.
int firstSave (const juce::File& folder)
{
    juce::MessageManager::getInstance(); // for the store's save timer
    LibraryStore store (LibraryStore::Options { folder, 60.0, {} });
    const auto& tracks = store.getDocument().tracks;
    if (store.isReadOnly() || tracks.size() < 2)
        return 1;

    const auto first = tracks[tracks.size() / 3].id, second = tracks[tracks.size() / 2].id;
    store.updateTrack (first, [] (Track& t) { t.title << " (edited)"; });

    const auto start = std::chrono::steady_clock::now();
    store.saveInBackground();
    const auto firstHold = msSince (start);

    store.updateTrack (second, [] (Track& t) { t.colorLabel = (t.colorLabel + 1) % 9; });
    const bool duringWrite = store.isSavePending();
    const auto secondStart = std::chrono::steady_clock::now();
    store.saveInBackground();
    const auto secondHold = msSince (secondStart);

    store.waitForSaves();
    std::printf ("%.4f %.4f %.4f %d\n", firstHold, secondHold, msSince (start), duringWrite ? 1 : 0);
    return store.didLastSaveFail() ? 1 : 0;
}

// A track of the library for this round and this kind of edit, spread over the whole list: the
// first from that place on that the test accepts.
juce::Uuid trackFor (const LibraryStore& store, int round, int kind,
                     const std::function<bool (const Track&)>& accept = [] (const Track&) { return true; })
{
    const auto& tracks = store.getDocument().tracks;
    const auto n = tracks.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto& track = tracks[(n * (size_t) (round * 9 + kind + 1) / (size_t) (rounds * 9 + 2) + i) % n];
        if (accept (track))
            return track.id;
    }
    return {};
}

// The edits a user makes on a large library, each as the model makes it through the store. Each
// picks its track (or group) by the round, so that every round changes another one.
struct EditKind
{
    const char* name;
    std::function<void (LibraryStore&, int round)> apply;
};

const std::vector<EditKind>& editKinds()
{
    static const std::vector<EditKind> kinds {
        { "speed +5 %", [] (LibraryStore& s, int r) { s.updateTrack (trackFor (s, r, 0), [] (Track& t) { t.speed = std::min (2.0, t.speed + 0.05); }); } },
        { "a note added", [] (LibraryStore& s, int r)
          {
              s.updateTrack (trackFor (s, r, 1), [] (Track& t) { t.licks.push_back ({ juce::Uuid(), "Lick", 1.0, 2.5, 1, { "bebop" } }); });
          } },
        { "a track renamed", [] (LibraryStore& s, int r) { s.updateTrack (trackFor (s, r, 2), [] (Track& t) { t.title = "Renamed " + t.title; }); } },
        { "a marker added", [] (LibraryStore& s, int r)
          {
              s.updateTrack (trackFor (s, r, 3), [] (Track& t) { t.markers.push_back ({ juce::Uuid(), (int) t.markers.size() + 1, 4.0 }); });
          } },
        { "a note group made", [] (LibraryStore& s, int r)
          {
              const auto id = trackFor (s, r, 4, [] (const Track& t) { return t.licks.size() >= 2; });
              const auto& licks = s.findTrack (id)->licks;
              s.createNoteGroup ("Phrase", { licks[0].id, licks[1].id }, id);
          } },
        { "a track group made", [] (LibraryStore& s, int r) { s.createGroup ("Set", { trackFor (s, r, 5), trackFor (s, r, 6) }); } },
        { "a track moved into a group", [] (LibraryStore& s, int r)
          {
              const auto& groups = s.getDocument().groups;
              s.moveTracks ({ trackFor (s, r, 7) }, std::nullopt, groups[(size_t) r % groups.size()].id);
          } },
        { "a track group renamed", [] (LibraryStore& s, int r)
          {
              const auto& groups = s.getDocument().groups;
              s.updateGroup (groups[(size_t) (r * 7) % groups.size()].id, [] (ItemGroup& g) { g.name << " too"; });
          } },
        { "a track deleted", [] (LibraryStore& s, int r) { s.removeTracks ({ trackFor (s, r, 8) }); } },
        { "a file imported", [] (LibraryStore& s, int r)
          {
              // The copy into Media is the import job's, on the pool: what the message thread does is add the track.
              CopiedImportItem copied;
              copied.item.sourceFile = juce::File ("/imported/Take " + juce::String (r) + ".mp3");
              copied.item.durationSeconds = 200.0;
              copied.mediaFileName = "Take " + juce::String (r) + ".mp3";
              s.addImportedTracks ({ copied }, nullptr);
          } },
    };
    return kinds;
}

struct FirstSave
{
    double hold = -1.0, holdDuringWrite = -1.0, whole = -1.0;
    bool duringWrite = false;
};

juce::String childOutput (const juce::StringArray& arguments)
{
    juce::ChildProcess child;
    juce::String output;
    if (child.start (arguments))
    {
        output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (120000);
    }
    return output;
}

juce::String ownPath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

// The first save of a fresh process on a copy of the library.
FirstSave firstSaveInChild (const juce::File& libraryFile)
{
    test::TempFolder folder;
    libraryFile.copyFileTo (folder.child ("library.json"));
    const auto figures = juce::StringArray::fromTokens (childOutput ({ ownPath(), "--first-save", folder.path().getFullPathName() }), false);
    if (figures.size() != 4)
        return {};
    return { figures[0].getDoubleValue(), figures[1].getDoubleValue(), figures[2].getDoubleValue(), figures[3] == "1" };
}

// The child side of the edit figures: loads the library as the program does, then in each round
// makes each edit right after a save handed its snapshot to the writer, and times the edit alone.
// Prints a line per kind of edit: its number, the rounds whose edit met a write still running,
// and the milliseconds of each round.
int editsDuringWrites (const juce::File& folder)
{
    juce::MessageManager::getInstance(); // for the store's save timer
    LibraryStore store (LibraryStore::Options { folder, 60.0, {} });
    if (store.isReadOnly() || store.getDocument().tracks.size() < 20 || store.getDocument().groups.empty())
        return 1;

    const auto& kinds = editKinds();
    std::vector<std::vector<double>> times (kinds.size()), cpu (kinds.size());
    std::vector<int> duringWrite (kinds.size(), 0);

    for (int round = 0; round < rounds; ++round)
    {
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            store.saveInBackground();
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuMs();
            kinds[k].apply (store, round);
            times[k].push_back (msSince (start));
            cpu[k].push_back (threadCpuMs() - cpuStart);
            duringWrite[k] += store.isSavePending() ? 1 : 0;
        }
    }

    store.waitForSaves();

    for (size_t k = 0; k < kinds.size(); ++k)
    {
        std::printf ("%d %d", (int) k, duringWrite[k]);
        for (const auto t : times[k])
            std::printf (" %.4f", t);
        for (const auto t : cpu[k])
            std::printf (" %.4f", t);
        std::printf ("\n");
    }

    return store.didLastSaveFail() ? 1 : 0;
}

struct EditFigures
{
    std::vector<double> median, worst, cpu; // wall time, processor time (medians)
    std::vector<int> duringWrite;
};

// The edits of a fresh process on a copy of the library.
EditFigures editsInChild (const juce::File& libraryFile)
{
    test::TempFolder folder;
    libraryFile.copyFileTo (folder.child ("library.json"));
    EditFigures figures;
    const auto lines = juce::StringArray::fromLines (childOutput ({ ownPath(), "--edits", folder.path().getFullPathName() }));

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, false);
        if (fields.size() != 2 * rounds + 2 || fields[0].getIntValue() != (int) figures.median.size())
            return {};

        std::vector<double> times, cpu;
        for (int i = 0; i < rounds; ++i)
        {
            times.push_back (fields[2 + i].getDoubleValue());
            cpu.push_back (fields[2 + rounds + i].getDoubleValue());
        }
        figures.median.push_back (median (times));
        figures.worst.push_back (*std::max_element (times.begin(), times.end()));
        figures.cpu.push_back (median (cpu));
        figures.duringWrite.push_back (fields[1].getIntValue());
    }

    return figures.median.size() == editKinds().size() ? figures : EditFigures {};
}

// Peak megabytes of a child process running loadOnly, and the megabytes it started with.
std::pair<double, double> childPeak (const juce::File& folder, bool save)
{
    const auto figures = juce::StringArray::fromTokens (childOutput ({ ownPath(), save ? "--load-and-save" : "--load-only",
                                                                      folder.getFullPathName() }), false);
    if (figures.size() != 3)
        return { -1.0, -1.0 };
    return { figures[1].getDoubleValue() / 1024.0, figures[0].getDoubleValue() / 1024.0 };
}

// Counts the times library.json is put in place in a folder (each save renames a new file
// over it) from a thread of its own, and their sizes.
class ReplacementWatch
{
public:
    explicit ReplacementWatch (const juce::File& folder) : file (folder.getChildFile ("library.json"))
    {
        fd = inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        if (fd >= 0)
            inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
        thread = std::thread ([this] { run(); });
    }

    ~ReplacementWatch()
    {
        stop = true;
        thread.join();
        if (fd >= 0)
            ::close (fd);
    }

    int count() const { return replacements.load(); }
    double megabytes() const { return bytes.load() / 1.0e6; }

private:
    void run()
    {
        alignas (inotify_event) char buffer[4096];
        while (! stop)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 50) <= 0)
                continue;
            const auto n = ::read (fd, buffer, sizeof (buffer));
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && juce::String (event->name) == "library.json")
                {
                    ++replacements;
                    bytes = bytes.load() + (double) file.getSize();
                }
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

    juce::File file;
    int fd = -1;
    std::atomic<bool> stop { false };
    std::atomic<int> replacements { 0 };
    std::atomic<double> bytes { 0.0 };
    std::thread thread;
};

struct PlayFigures
{
    bool played = false;
    int writes = 0;
    double megabytes = 0.0;
};

// The program's model playing the middle track of a copy of the library for the given time,
// through a private sound server, with its own timers and saves.
PlayFigures playFor (const juce::File& libraryFile, int trackCount, double playSeconds)
{
    PlayFigures figures;
    test::PulseServer server;
    if (! server.isRunning())
    {
        std::printf ("no sound server: %s\n", server.error().toRawUTF8());
        return figures;
    }

    test::TempFolder folder;
    libraryFile.copyFileTo (folder.child ("library.json"));
    auto store = std::make_unique<LibraryStore> (LibraryStore::Options { folder.path(), 1.0, {} }); // the program's delay
    auto track = store->getDocument().tracks[(size_t) trackCount / 2];
    store->updateTrackUnsaved (track.id, [] (Track& t)
    {
        t.fileName = "playing.wav";
        t.lastPosition = 0.0;
        t.loopEnabled = false;
    });
    track = *store->findTrack (track.id);
    const auto length = (juce::int64) (44100.0 * (playSeconds + 30.0));
    test::writeFloatWav (store->mediaFileFor (track), 2, length, bench::chordSample);

    auto& library = *store;
    PlayerModel model (std::move (store));
    model.selectTrack (track.id, true);
    figures.played = test::pumpMessagesUntil ([&] { return model.isPlaying(); }, 10000);
    if (! figures.played)
        std::printf ("not playing: file %s present %d, loaded %d, engine playing %d\n",
                     model.mediaFileFor (track).getFullPathName().toRawUTF8(),
                     (int) library.isMediaFilePresent (track), (int) model.isFileLoaded(), (int) model.getEngine().isPlaying());

    // The save that choosing the track made is the user's, not the playing's: counting starts
    // once it is written.
    test::pumpMessagesUntil ([&] { return ! library.isSavePending(); }, 30000);
    {
        ReplacementWatch watch (folder.path());
        test::pumpMessagesFor ((int) (playSeconds * 1000.0));
        figures.played = figures.played && model.isPlaying();
        figures.writes = watch.count();
        figures.megabytes = watch.megabytes();
    }
    model.togglePlayback();
    return figures;
}

constexpr int floorTracks = 100;
constexpr double editGoalMs = 4.0;

void printEdits (const EditFigures& edits, const EditFigures& floor, int trackCount)
{
    std::printf ("edits in a fresh process, each right after a save handed the writer its snapshot, medians of %d rounds;"
                 " floor: the same edit at %d tracks; goal %.0f ms of the calling thread:\n", rounds, floorTracks, editGoalMs);
    bool met = true;
    for (size_t k = 0; k < edits.median.size(); ++k)
    {
        met = met && edits.median[k] <= editGoalMs;
        std::printf ("  %-28s %d tracks %7.3f ms (worst %7.3f; processor %7.3f; %d of %d met a write running);"
                     " floor %.3f ms (processor %.3f); ratio %6.1f; %s\n",
                     editKinds()[k].name, trackCount, edits.median[k], edits.worst[k], edits.cpu[k], edits.duringWrite[k], rounds,
                     floor.median[k], floor.cpu[k], edits.median[k] / std::max (floor.median[k], 1e-6),
                     edits.median[k] <= editGoalMs ? "met" : "NOT met");
    }
    std::printf ("  every edit within %.0f ms: %s\n", editGoalMs, met ? "met" : "NOT met");
}

} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && (juce::String (argv[1]) == "--load-only" || juce::String (argv[1]) == "--load-and-save"))
        return loadOnly (juce::File (juce::CharPointer_UTF8 (argv[2])), juce::String (argv[1]) == "--load-and-save");
    if (argc == 3 && juce::String (argv[1]) == "--first-save")
        return firstSave (juce::File (juce::CharPointer_UTF8 (argv[2])));
    if (argc == 3 && juce::String (argv[1]) == "--edits")
        return editsDuringWrites (juce::File (juce::CharPointer_UTF8 (argv[2])));

    juce::ScopedJuceInitialiser_GUI gui;
    int trackCount = 10000;
    double playSeconds = 60.0;
    bool savesOnly = false, editsOnly = false;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--play-seconds" && i + 1 < argc)
            playSeconds = juce::String (argv[++i]).getDoubleValue();
        else if (juce::String (argv[i]) == "--saves-only")
            savesOnly = true;
        else if (juce::String (argv[i]) == "--edits-only")
            editsOnly = true;
        else
            trackCount = juce::jmax (10, juce::String (argv[i]).getIntValue());
    }

    const auto noteCount = trackCount * 10;
    const auto cacheFolder = bench::libraryFolderFor ("quenwick-bench-library", trackCount, noteCount);
    const auto libraryFile = cacheFolder.getChildFile ("library.json");
    const auto byteCount = (double) libraryFile.getSize();

    LibraryDocument document;
    {
        const auto bytes = readFile (libraryFile);
        auto read = readLibraryBytes (bytes.data(), bytes.size());
        if (! read.wasOk())
        {
            std::printf ("the library could not be read; delete %s\n", cacheFolder.getFullPathName().toRawUTF8());
            return 1;
        }
        document = std::move (read).take();
    }

    std::printf ("library: %d tracks, %d notes, %.1f MB of JSON (%s); load average %.2f\n",
                 (int) document.tracks.size(), noteCount, byteCount / 1.0e6, libraryFile.getFullPathName().toRawUTF8(),
                 juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue());

    const auto floorFile = bench::libraryFolderFor ("quenwick-bench-library", floorTracks, floorTracks * 10).getChildFile ("library.json");
    const auto edits = editsInChild (libraryFile);
    const auto floorEdits = editsInChild (floorFile);
    if (edits.median.empty() || floorEdits.median.empty())
    {
        std::printf ("the edits child failed\n");
        return 1;
    }

    if (editsOnly)
    {
        printEdits (edits, floorEdits, (int) document.tracks.size());
        std::printf ("load average %.2f\n", juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue());
        return 0;
    }

    // Each side keeps what it built until the round is over, so neither pays for a destruction.
    size_t sink = 0;
    simdjson::dom::parser simdParser;
    std::vector<LibraryDocument> keptDocuments;
    std::vector<nlohmann::json> keptTrees;
    std::vector<std::unique_ptr<LibraryStore>> keptStores;

    const auto loadWork = std::vector<std::function<void()>> {
        [&]
        {
            const auto bytes = readFile (libraryFile);
            auto read = readLibraryBytesInOnePass (bytes.data(), bytes.size());
            keptDocuments.push_back (std::move (read).take());
        },
        [&]
        {
            const auto bytes = readFile (libraryFile);
            const auto element = simdParser.parse (bytes.data(), bytes.size(), false);
            sink += element.error() == simdjson::SUCCESS ? 1 : 0;
        },
        [&]
        {
            const auto bytes = readFile (libraryFile);
            keptTrees.push_back (nlohmann::json::parse (bytes.data(), bytes.data() + bytes.size()));
        },
        [&]
        {
            keptStores.push_back (std::make_unique<LibraryStore> (LibraryStore::Options { cacheFolder, 60.0, {} }));
        },
    };
    const auto load = savesOnly ? std::vector<double> (loadWork.size(), 0.0)
                                : interleavedMedians (loadWork, [&]
    {
        sink += keptDocuments.size() + keptTrees.size() + keptStores.size();
        keptDocuments.clear();
        keptTrees.clear();
        keptStores.clear();
    });

    test::TempFolder folder;
    const auto file = folder.child ("library.json");
    const auto text = writeLibraryText (document);
    const auto bytes = text.getNumBytesAsUTF8();
    bool sameBytes = true;

    const auto save = interleavedMedians ({
        [&]
        {
            replaceFileWithPieces (file, [&] (const ByteSink& write) { return writeLibraryJson (document, write); });
        },
        [&]
        {
            replaceFileWithData (file, text.toRawUTF8(), bytes);
        },
    },
    [&]
    {
        sameBytes = sameBytes && file.getSize() == (juce::int64) bytes;
    });

    std::vector<FirstSave> firstSaves;
    for (int i = 0; i < rounds; ++i)
    {
        firstSaves.push_back (firstSaveInChild (libraryFile));
        if (firstSaves.back().hold < 0.0)
        {
            std::printf ("the first-save child failed\n");
            return 1;
        }
    }

    const auto medianOf = [&] (auto field)
    {
        std::vector<double> v;
        for (const auto& f : firstSaves)
            v.push_back (field (f));
        return median (v);
    };
    const auto hold = medianOf ([] (const FirstSave& f) { return f.hold; });
    const auto holdDuringWrite = medianOf ([] (const FirstSave& f) { return f.holdDuringWrite; });
    const auto holdWorst = std::max_element (firstSaves.begin(), firstSaves.end(), [] (const FirstSave& a, const FirstSave& b)
                                             { return std::max (a.hold, a.holdDuringWrite) < std::max (b.hold, b.holdDuringWrite); });
    const auto worst = std::max (holdWorst->hold, holdWorst->holdDuringWrite);
    const auto duringWrite = std::count_if (firstSaves.begin(), firstSaves.end(), [] (const FirstSave& f) { return f.duringWrite; });

    const auto loadPeak = savesOnly ? std::make_pair (0.0, 0.0) : childPeak (cacheFolder, false);
    // The load-and-save child writes, so it gets a copy of the library.
    test::TempFolder saveFolder;
    libraryFile.copyFileTo (saveFolder.child ("library.json"));
    const auto loadAndSavePeak = savesOnly ? std::make_pair (0.0, 0.0) : childPeak (saveFolder.path(), true);

    const auto playing = playSeconds > 0.0 ? playFor (libraryFile, trackCount, playSeconds) : PlayFigures {};

    std::printf ("\nmedians of %d interleaved rounds\n", rounds);
    if (! savesOnly)
    {
        std::printf ("load, one thread each: read + readLibraryBytesInOnePass %.1f ms; floor read + simdjson parse %.1f ms,"
                     " ratio %.2f; read + nlohmann parse %.1f ms, ratio %.2f\n",
                     load[0] * 1e3, load[1] * 1e3, load[0] / load[1], load[2] * 1e3, load[0] / load[2]);
        std::printf ("load as the store runs it: %.1f ms, %.2f times the one-thread figure\n",
                     load[3] * 1e3, load[3] / load[0]);
    }
    std::printf ("save, one thread each, through temporary file, sync and rename: the store's writer %.1f ms;"
                 " floor: the same %.1f MB, already made, written plainly %.1f ms%s; ratio %.2f\n",
                 save[0] * 1e3, (double) bytes / 1.0e6, save[1] * 1e3, sameBytes ? "" : " (SIZES DIFFER)", save[0] / save[1]);
    std::printf ("first save of a fresh process after one edit: %.2f ms of the calling thread, %.0f ms until written;"
                 " a save while that write runs (%d of %d rounds met one running): %.2f ms of the calling thread;"
                 " the worst round's longer hold %.2f ms (target for both medians 5 ms: %s)\n",
                 hold, medianOf ([] (const FirstSave& f) { return f.whole; }), (int) duringWrite, (int) firstSaves.size(),
                 holdDuringWrite, worst, std::max (hold, holdDuringWrite) <= 5.0 ? "met" : "NOT met");

    printEdits (edits, floorEdits, (int) document.tracks.size());

    if (playSeconds > 0.0)
        std::printf ("playing %.0f s in the program's model%s: library.json written %d times, %.1f MB"
                     " (the model keeps the position every second and saves it at most every 30 s)\n",
                     playSeconds, playing.played ? "" : " (PLAYBACK FAILED)", playing.writes, playing.megabytes);

    // The child starts with the libraries this benchmark links; what the load adds is its own.
    if (! savesOnly)
        std::printf ("memory: loading adds %.1f MB at its peak (%.1f MB at the start), %.2f times the file;"
                     " loading and then saving adds %.1f MB, %.2f times\n",
                     loadPeak.first - loadPeak.second, loadPeak.second, (loadPeak.first - loadPeak.second) * 1048576.0 / byteCount,
                     loadAndSavePeak.first - loadAndSavePeak.second,
                     (loadAndSavePeak.first - loadAndSavePeak.second) * 1048576.0 / byteCount);
    std::printf ("load average %.2f\n", juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue());
    return sink == 0 && ! savesOnly ? 1 : 0;
}
