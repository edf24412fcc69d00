// Loading and saving a large library.json, against the bare JSON library doing the same work.
// Usage: bench_library [TRACKS]   (10 notes per track; default 10000)
//
// The generated library is written once to the temporary folder and reused by later runs.
// Prints the best of several repetitions for each step:
//   load = read the file + readLibraryBytes, the document kept   vs  read the file +
//          nlohmann::json::parse, the tree kept (neither side's destruction is timed)
//   save = writeLibraryText (document) + write the file vs  json.dump (2) of the parsed text + write
//   a background save's share of the calling thread (the snapshot) beside the writer's whole time
//   60 s of playback as the store sees it: the playhead kept every second, and the writes it caused
//   peak memory of a process that only loads the library, against the file's size

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "support/TempFolder.h"

namespace
{

using namespace quenwick;

int trackCount = 10000;
int noteCount = 100000;
constexpr int repetitions = 5;

const char* const words[] = { "Blue", "Night", "Train", "Autumn", "Leaves", "Round", "Midnight", "So",
                              "What", "Giant", "Steps", "All", "The", "Things", "You", "Are", "Body",
                              "And", "Soul", "Cherokee", "Donna", "Lee", "Confirmation", "Très", "Café" };
const char* const players[] = { "Charlie Parker", "John Coltrane", "Sonny Rollins", "Dexter Gordon",
                                "Cannonball Adderley", "Joe Henderson", "Stan Getz", "Chet Baker" };
const char* const instruments[] = { "Alto Sax", "Tenor Sax", "Trumpet", "Guitar", "Piano", "Bass" };
const char* const tagWords[] = { "bebop", "ii-V", "turnaround", "blues", "enclosure", "chromatic",
                                 "arpeggio", "quote", "ending", "intro" };

juce::String phrase (juce::Random& random, int wordCount)
{
    juce::StringArray parts;
    for (int i = 0; i < wordCount; ++i)
        parts.add (juce::CharPointer_UTF8 (words[random.nextInt ((int) std::size (words))]));
    return parts.joinIntoString (" ");
}

LibraryDocument makeLibrary()
{
    juce::Random random (20240611);
    LibraryDocument document;
    document.volume = 0.65;
    document.darkMode = true;
    document.tracks.reserve (trackCount);

    int notesLeft = noteCount;
    for (int t = 0; t < trackCount; ++t)
    {
        const auto duration = 60.0 + random.nextDouble() * 540.0;
        Track track (phrase (random, 2) + " " + juce::String (t) + ".mp3",
                     phrase (random, 1 + random.nextInt (4)),
                     players[random.nextInt ((int) std::size (players))],
                     instruments[random.nextInt ((int) std::size (instruments))],
                     random.nextInt (4) == 0 ? std::optional<int>() : 1940 + random.nextInt (80),
                     duration, juce::Uuid());

        track.colorLabel = random.nextInt (8);
        track.speed = random.nextBool() ? 1.0 : 0.5 + random.nextInt (10) * 0.05;
        track.semitones = random.nextInt (5) - 2;
        track.lastPosition = random.nextDouble() * duration;
        track.channelBlend = random.nextInt (3) == 0 ? random.nextDouble() * 2.0 - 1.0 : 0.0;
        if (random.nextBool())
        {
            track.loopA = random.nextDouble() * duration * 0.5;
            track.loopB = *track.loopA + 1.0 + random.nextDouble() * 20.0;
            track.loopEnabled = random.nextBool();
        }
        if (random.nextInt (5) == 0)
            track.notes = "Practise slowly, then " + phrase (random, 6) + ".\nWatch the bridge.";
        if (random.nextInt (10) == 0)
            track.bands[2].gain = random.nextDouble() * 12.0 - 6.0;

        for (int m = random.nextInt (4); --m >= 0;)
            track.markers.push_back (Marker { juce::Uuid(), (int) track.markers.size() + 1, random.nextDouble() * duration });

        const auto notesHere = t == trackCount - 1 ? notesLeft
                                                   : std::min (notesLeft, random.nextInt (21));
        notesLeft -= notesHere;
        for (int n = 0; n < notesHere; ++n)
        {
            Lick lick;
            lick.name = phrase (random, 1 + random.nextInt (3));
            lick.a = random.nextDouble() * duration;
            lick.b = lick.a + 0.5 + random.nextDouble() * 8.0;
            lick.colorLabel = random.nextInt (8);
            for (int k = random.nextInt (3); --k >= 0;)
                lick.tags.push_back (tagWords[random.nextInt ((int) std::size (tagWords))]);
            track.licks.push_back (lick);
        }

        if (track.licks.size() >= 4 && random.nextInt (4) == 0)
            track.noteGroups.push_back (ItemGroup (juce::Uuid(), "Phrases",
                                                   { track.licks[0].id, track.licks[1].id, track.licks[2].id }));

        document.tracks.push_back (std::move (track));
    }

    for (int g = 0; g < 200; ++g)
    {
        std::vector<juce::Uuid> members;
        for (int k = 0; k < 10; ++k)
            members.push_back (document.tracks[(size_t) (g * 10 + k)].id);
        ItemGroup group (juce::Uuid(), phrase (random, 2), std::move (members));
        group.colorLabel = g % 8;
        group.collapsed = g % 3 == 0;
        document.groups.push_back (std::move (group));
    }

    document.selectedTrackID = document.tracks[1234].id;
    return document;
}

double secondsFor (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Best times of two pieces of work, run in turns so that both meet the same conditions
// (other load on the machine, the page cache's write-back of the previous file).
std::pair<double, double> bestOfBoth (const std::function<void()>& first, const std::function<void()>& second)
{
    std::pair<double, double> best { 1.0e30, 1.0e30 };
    for (int i = 0; i < repetitions; ++i)
    {
        best.first = std::min (best.first, secondsFor (first));
        best.second = std::min (best.second, secondsFor (second));
    }
    return best;
}

void writeBytes (const juce::File& file, const char* data, size_t size)
{
    juce::FileOutputStream stream (file);
    stream.setPosition (0);
    stream.truncate();
    stream.write (data, size);
    stream.flush();
}

juce::MemoryBlock readFile (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// The peak of this process image: getrusage's figure would carry the parent's over exec.
long peakKilobytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue();
}

// The child side of the memory figure: loads the file as the store does and prints its peak.
int loadOnly (const juce::File& file)
{
    const auto before = peakKilobytes();
    LibraryStore store (LibraryStore::Options { file.getParentDirectory(), 60.0, {} });
    std::printf ("%ld %ld %d\n", before, peakKilobytes(), (int) store.getDocument().tracks.size());
    return store.isReadOnly() ? 1 : 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--load-only")
        return loadOnly (juce::File (juce::CharPointer_UTF8 (argv[2])));

    if (argc == 2)
    {
        trackCount = juce::jmax (10, juce::String (argv[1]).getIntValue());
        noteCount = trackCount * 10;
    }

    // Ids are random, so a library written by an earlier run is taken as it is read.
    const auto cacheFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("quenwick-bench-library-" + juce::String (trackCount));
    const auto libraryFile = cacheFolder.getChildFile ("library.json");
    LibraryDocument document;

    if (! libraryFile.existsAsFile())
    {
        document = makeLibrary();
        cacheFolder.createDirectory();
        const auto text = writeLibraryText (document);
        writeBytes (libraryFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    {
        const auto data = readFile (libraryFile);
        auto read = readLibraryBytes (static_cast<const char*> (data.getData()), data.getSize());
        if (! read.wasOk() || (! document.tracks.empty() && read.get() != document))
        {
            std::printf ("round trip failed; delete %s\n", cacheFolder.getFullPathName().toRawUTF8());
            return 1;
        }
        document = std::move (read).take();
    }

    const auto byteCount = (size_t) libraryFile.getSize();
    std::printf ("library: %d tracks, %d notes, %.1f MB of JSON (%s)\n",
                 (int) document.tracks.size(), noteCount, (double) byteCount / 1.0e6,
                 libraryFile.getFullPathName().toRawUTF8());

    size_t sink = 0;

    // Each side keeps what it built until the timing is over, so neither pays for a destruction.
    std::vector<LibraryDocument> keptDocuments;
    std::vector<nlohmann::json> keptTrees;
    keptDocuments.reserve (repetitions);
    keptTrees.reserve (repetitions);

    const auto [load, rawParse] = bestOfBoth ([&]
    {
        const auto data = readFile (libraryFile);
        auto read = readLibraryBytes (static_cast<const char*> (data.getData()), data.getSize());
        keptDocuments.push_back (std::move (read).take());
    },
    [&]
    {
        const auto data = readFile (libraryFile);
        const auto* bytes = static_cast<const char*> (data.getData());
        keptTrees.push_back (nlohmann::json::parse (bytes, bytes + data.getSize()));
    });

    sink += keptDocuments.size() + keptTrees.size();
    keptDocuments.clear();
    keptTrees.resize (1);
    const auto& rawValue = keptTrees.front();

    quenwick::test::TempFolder folder;
    const auto file = folder.child ("library.json");

    const auto [save, rawSave] = bestOfBoth ([&]
    {
        const auto written = writeLibraryText (document);
        writeBytes (file, written.toRawUTF8(), written.getNumBytesAsUTF8());
    },
    [&]
    {
        const auto written = rawValue.dump (2);
        writeBytes (file, written.data(), written.size());
    });

    // The store saves at once on every change here: no timer, so no message loop is needed.
    quenwick::test::TempFolder storeFolder;
    LibraryStore store (LibraryStore::Options { storeFolder.path(), 0.0, {} });
    store.updateDocument ([&] (LibraryDocument& d) { d = document; });
    const auto stored = storeFolder.child ("library.json");

    double handOver = 1.0e30, wholeSave = 1.0e30;
    for (int i = 0; i < repetitions; ++i)
    {
        store.updateTrackUnsaved (document.tracks[5].id, [i] (Track& t) { t.lastPosition = i; });
        const auto start = std::chrono::steady_clock::now();
        store.saveInBackground();
        const auto handed = std::chrono::steady_clock::now();
        store.waitForSaves();
        const auto end = std::chrono::steady_clock::now();
        handOver = std::min (handOver, std::chrono::duration<double> (handed - start).count());
        wholeSave = std::min (wholeSave, std::chrono::duration<double> (end - start).count());
    }

    if (store.didLastSaveFail())
    {
        std::printf ("LibraryStore save failed\n");
        return 1;
    }

    // 60 s of playback: the tick keeps the playhead once a second; the file must not change.
    const auto modifiedBefore = stored.getLastModificationTime();
    const auto sizeBefore = stored.getSize();
    const auto playing = secondsFor ([&]
    {
        for (int second = 0; second < 60; ++second)
        {
            const auto id = document.tracks[(size_t) trackCount / 2].id;
            if (store.findTrack (id) != nullptr)
                store.updateTrackUnsaved (id, [second] (Track& t) { t.lastPosition = second + 0.5; });
        }
    });
    store.waitForSaves();
    const auto rewritten = stored.getLastModificationTime() != modifiedBefore || stored.getSize() != sizeBefore;

    // Peak memory of a process that does nothing but load the library.
    juce::ChildProcess child;
    juce::String childOutput;
    if (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                         "--load-only", libraryFile.getFullPathName() }))
    {
        childOutput = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (60000);
    }
    const auto childFigures = juce::StringArray::fromTokens (childOutput, false);
    const auto peakMb = childFigures.size() == 3 ? childFigures[1].getDoubleValue() / 1024.0 : -1.0;
    const auto baseMb = childFigures.size() == 3 ? childFigures[0].getDoubleValue() / 1024.0 : -1.0;

    std::printf ("load: read + readLibraryBytes %.1f ms, read + json::parse %.1f ms, ratio %.2f (target <= 1.30)\n",
                 load * 1e3, rawParse * 1e3, load / rawParse);
    std::printf ("save: writeLibraryText + write %.1f ms, json::dump + write %.1f ms, ratio %.2f\n",
                 save * 1e3, rawSave * 1e3, save / rawSave);
    std::printf ("      background save: %.1f ms on the calling thread (target <= 20), %.1f ms in all\n",
                 handOver * 1e3, wholeSave * 1e3);
    std::printf ("playing 60 s: %.3f ms of the message thread for the playhead (%.4f %%), whole-file writes: %d\n",
                 playing * 1e3, playing / 60.0 * 100.0, rewritten ? 1 : 0);
    std::printf ("memory: peak %.1f MB loading (%.1f MB before), %.2f times the file (target <= 3)\n",
                 peakMb, baseMb, peakMb * 1048576.0 / (double) byteCount);
    return sink == 0 ? 1 : 0;
}
