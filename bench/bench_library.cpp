// Loading and saving a large library.json, against the bare JSON library doing the same work.
//
// Prints the best of several repetitions for each step and the two ratios:
//   load = parseLibraryText (text)                      vs  nlohmann::json::parse (same bytes)
//   save = writeLibraryText (document) + write the file vs  json.dump (2) of the parsed text + write
//   LibraryStore::save (what the program runs: text, temporary file, rename) vs the same dump + write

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

constexpr int trackCount = 10000;
constexpr int noteCount = 100000;
constexpr int repetitions = 7;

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

} // namespace

int main()
{
    const auto document = makeLibrary();
    const auto text = writeLibraryText (document);
    const auto* bytes = text.toRawUTF8();
    const auto byteCount = text.getNumBytesAsUTF8();

    std::printf ("library: %d tracks, %d notes, %.1f MB of JSON\n",
                 (int) document.tracks.size(), noteCount, (double) byteCount / 1.0e6);

    {
        const auto check = parseLibraryText (text);
        if (! check.has_value() || *check != document)
        {
            std::printf ("round trip failed\n");
            return 1;
        }
    }

    size_t sink = 0;

    const auto [load, rawParse] = bestOfBoth ([&] { sink += parseLibraryText (text)->tracks.size(); },
                                              [&] { sink += nlohmann::json::parse (bytes, bytes + byteCount).size(); });

    quenwick::test::TempFolder folder;
    const auto file = folder.child ("library.json");
    const auto rawValue = nlohmann::json::parse (bytes, bytes + byteCount);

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

    // Saves at once on every change: no timer, so no message loop is needed.
    quenwick::test::TempFolder storeFolder;
    LibraryStore store (LibraryStore::Options { storeFolder.path(), 0.0, {} });
    store.updateDocument ([&] (LibraryDocument& d) { d = document; });

    const auto [storeSave, rawStoreSave] = bestOfBoth ([&] { store.save(); },
                                                       [&]
    {
        const auto written = rawValue.dump (2);
        writeBytes (file, written.data(), written.size());
    });

    if (store.didLastSaveFail())
    {
        std::printf ("LibraryStore::save failed\n");
        return 1;
    }

    const auto [writeOnly, dumpOnly] = bestOfBoth ([&] { sink += (size_t) writeLibraryText (document).length(); },
                                                   [&] { sink += rawValue.dump (2).size(); });

    std::printf ("load: parseLibraryText %.1f ms, json::parse %.1f ms, ratio %.2f (target <= 1.30)\n",
                 load * 1e3, rawParse * 1e3, load / rawParse);
    std::printf ("save: writeLibraryText + write %.1f ms, json::dump + write %.1f ms, ratio %.2f (target <= 1.30)\n",
                 save * 1e3, rawSave * 1e3, save / rawSave);
    std::printf ("      LibraryStore::save %.1f ms, json::dump + write %.1f ms, ratio %.2f\n",
                 storeSave * 1e3, rawStoreSave * 1e3, storeSave / rawStoreSave);
    std::printf ("      text only: writeLibraryText %.1f ms, json::dump %.1f ms\n", writeOnly * 1e3, dumpOnly * 1e3);
    return sink == 0 ? 1 : 0;
}
