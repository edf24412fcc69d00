// Loading and saving a large library.json against the fastest JSON libraries doing the same work,
// and what a minute of playing writes.
// Usage: bench_library [TRACKS] [--play-seconds S]   (10 notes per track; default 10000, 60 s)
//
// The generated library (BenchLibrary.h) is written once to the temporary folder and reused.
// Every comparison runs both sides in turns, ROUNDS times, and prints the medians:
//   load, one thread each: the file read + readLibraryBytesInOnePass, the document kept, against
//        the same read + simdjson's parse (the floor), its tree kept; nlohmann's parse beside it
//   load as the store runs it (the file read and the reader on up to 4 threads) against its own
//        one-thread figure
//   save: the store's writing (streamed text, temporary file, sync, rename) against nlohmann's
//        dump (2) of the same document written through the same steps
//   a background save's hold of the calling thread (the snapshot), beside the writer's whole time;
//        each round changes one track, as the program's saves while playing do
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

// Peak megabytes of a child process running loadOnly, and the megabytes it started with.
std::pair<double, double> childPeak (const juce::File& folder, bool save)
{
    juce::ChildProcess child;
    juce::String output;
    if (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                         save ? "--load-and-save" : "--load-only", folder.getFullPathName() }))
    {
        output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (120000);
    }
    const auto figures = juce::StringArray::fromTokens (output, false);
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

} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && (juce::String (argv[1]) == "--load-only" || juce::String (argv[1]) == "--load-and-save"))
        return loadOnly (juce::File (juce::CharPointer_UTF8 (argv[2])), juce::String (argv[1]) == "--load-and-save");

    juce::ScopedJuceInitialiser_GUI gui;
    int trackCount = 10000;
    double playSeconds = 60.0;

    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--play-seconds" && i + 1 < argc)
            playSeconds = juce::String (argv[++i]).getDoubleValue();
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

    // Each side keeps what it built until the round is over, so neither pays for a destruction.
    size_t sink = 0;
    simdjson::dom::parser simdParser;
    std::vector<LibraryDocument> keptDocuments;
    std::vector<nlohmann::json> keptTrees;
    std::vector<std::unique_ptr<LibraryStore>> keptStores;

    const auto load = interleavedMedians ({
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
    },
    [&]
    {
        sink += keptDocuments.size() + keptTrees.size() + keptStores.size();
        keptDocuments.clear();
        keptTrees.clear();
        keptStores.clear();
    });

    test::TempFolder folder;
    const auto file = folder.child ("library.json");
    const auto tree = nlohmann::json::parse (writeLibraryText (document).toStdString());

    const auto save = interleavedMedians ({
        [&]
        {
            replaceFileWithPieces (file, [&] (const ByteSink& write) { return writeLibraryJson (document, write); });
        },
        [&]
        {
            const auto text = tree.dump (2);
            replaceFileWithData (file, text.data(), text.size());
        },
    });

    // The store saves at once on every change here: no timer, so no message loop is needed.
    std::vector<double> handOver, wholeSave;
    {
        test::TempFolder storeFolder;
        LibraryStore store (LibraryStore::Options { storeFolder.path(), 0.0, {} });
        store.updateDocument ([&] (LibraryDocument& d) { d = document; });

        for (int i = 0; i < rounds; ++i)
        {
            store.updateTrackUnsaved (document.tracks[5].id, [i] (Track& t) { t.lastPosition = i; });
            const auto start = std::chrono::steady_clock::now();
            store.saveInBackground();
            const auto handed = std::chrono::steady_clock::now();
            store.waitForSaves();
            const auto end = std::chrono::steady_clock::now();
            handOver.push_back (std::chrono::duration<double> (handed - start).count());
            wholeSave.push_back (std::chrono::duration<double> (end - start).count());
        }

        if (store.didLastSaveFail())
        {
            std::printf ("LibraryStore save failed\n");
            return 1;
        }
    }

    const auto loadPeak = childPeak (cacheFolder, false);
    // The load-and-save child writes, so it gets a copy of the library.
    test::TempFolder saveFolder;
    libraryFile.copyFileTo (saveFolder.child ("library.json"));
    const auto loadAndSavePeak = childPeak (saveFolder.path(), true);

    const auto playing = playSeconds > 0.0 ? playFor (libraryFile, trackCount, playSeconds) : PlayFigures {};

    std::printf ("\nmedians of %d interleaved rounds\n", rounds);
    std::printf ("load, one thread each: read + readLibraryBytesInOnePass %.1f ms; floor read + simdjson parse %.1f ms,"
                 " ratio %.2f; read + nlohmann parse %.1f ms, ratio %.2f\n",
                 load[0] * 1e3, load[1] * 1e3, load[0] / load[1], load[2] * 1e3, load[0] / load[2]);
    std::printf ("load as the store runs it (up to 4 threads): %.1f ms, %.2f times its one-thread figure\n",
                 load[3] * 1e3, load[3] / load[0]);
    std::printf ("save, one thread each, through temporary file, sync and rename: the store's writer %.1f ms;"
                 " floor nlohmann dump (2) %.1f ms, ratio %.2f\n",
                 save[0] * 1e3, save[1] * 1e3, save[0] / save[1]);
    std::printf ("background save: %.1f ms of the calling thread (target <= 20), %.1f ms in all;"
                 " the first save after loading, which copies every track, %.1f ms of the calling thread\n",
                 median (handOver) * 1e3, median (wholeSave) * 1e3, handOver.front() * 1e3);

    if (playSeconds > 0.0)
        std::printf ("playing %.0f s in the program's model%s: library.json written %d times, %.1f MB"
                     " (the model keeps the position every second and saves it at most every 30 s)\n",
                     playSeconds, playing.played ? "" : " (PLAYBACK FAILED)", playing.writes, playing.megabytes);

    // The child starts with the libraries this benchmark links; what the load adds is its own.
    std::printf ("memory: loading adds %.1f MB at its peak (%.1f MB at the start), %.2f times the file;"
                 " loading and then saving adds %.1f MB, %.2f times\n",
                 loadPeak.first - loadPeak.second, loadPeak.second, (loadPeak.first - loadPeak.second) * 1048576.0 / byteCount,
                 loadAndSavePeak.first - loadAndSavePeak.second,
                 (loadAndSavePeak.first - loadAndSavePeak.second) * 1048576.0 / byteCount);
    return sink == 0 ? 1 : 0;
}
