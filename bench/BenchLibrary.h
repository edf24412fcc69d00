/*
 * Builds a made-up library in memory and keeps a written copy on disk for benchmarks to open.
 * libraryFolderFor returns a folder and, when it has no library.json yet, fills one with the text
 * of makeLibrary's document. makeLibrary takes its random figures from one juce::Random, so a draw
 * added or removed shifts what the later ones give. Tracks are made first, since the groups and
 * the selection refer to them by id.
 */
#pragma once

// The library the library and start-up benchmarks measure: tracks and notes with the fields a
// musician's library holds as the program writes them (titles, players, loops, markers, notes
// with tags, a few note groups, an equaliser band moved now and then, groups of tracks).
// The same seed gives the same library, apart from its random ids.

#include <algorithm>
#include <iterator>

#include "library/LibraryJson.h"
#include "library/LibraryRecords.h"

namespace quenwick::bench
{

const char* const words[] = { "Blue", "Night", "Train", "Autumn", "Leaves", "Round", "Midnight", "So",
                              "What", "Giant", "Steps", "All", "The", "Things", "You", "Are", "Body",
                              "And", "Soul", "Cherokee", "Donna", "Lee", "Confirmation", "Très", "Café" };
const char* const players[] = { "Charlie Parker", "John Coltrane", "Sonny Rollins", "Dexter Gordon",
                                "Cannonball Adderley", "Joe Henderson", "Stan Getz", "Chet Baker" };
const char* const instruments[] = { "Alto Sax", "Tenor Sax", "Trumpet", "Guitar", "Piano", "Bass" };
const char* const tagWords[] = { "bebop", "ii-V", "turnaround", "blues", "enclosure", "chromatic",
                                 "arpeggio", "quote", "ending", "intro" };

inline juce::String phrase (juce::Random& random, int wordCount)
{
    juce::StringArray parts;
    // Words are drawn with replacement, so a phrase may repeat one. The accented words need
    // CharPointer_UTF8, as a juce::String made from a plain char pointer expects ASCII.
    for (int i = 0; i < wordCount; ++i)
        parts.add (juce::CharPointer_UTF8 (words[random.nextInt ((int) std::size (words))]));
    return parts.joinIntoString (" ");
}

inline LibraryDocument makeLibrary (int trackCount, int noteCount)
{
    juce::Random random (20240611);
    LibraryDocument document;
    document.volume = 0.65;
    document.darkMode = true;
    document.tracks.reserve (trackCount);

    // The notes still to hand out. Each track but the last takes up to 20 and the last takes the
    // rest, so the total comes to noteCount: for 3 tracks and 50 notes, draws of 12 and 20 leave
    // 18.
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
        // About half the tracks get a loop. A lies in the first half and B less than 21 s after
        // it, so B stays inside even the shortest track: at 60 s, A is below 30 and B below 51.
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

        // The size test comes first, so tracks with fewer notes make no draw here. Asking for four
        // leaves at least one note outside the group of three.
        if (track.licks.size() >= 4 && random.nextInt (4) == 0)
            track.noteGroups.push_back (ItemGroup (juce::Uuid(), "Phrases",
                                                   { track.licks[0].id, track.licks[1].id, track.licks[2].id }));

        document.tracks.push_back (std::move (track));
    }

    // One group per ten tracks, 200 at most, each taking the next ten: 25 tracks give two groups
    // over tracks 0 to 19 and leave five ungrouped.
    for (int g = 0; g < std::min (200, trackCount / 10); ++g)
    {
        std::vector<juce::Uuid> members;
        for (int k = 0; k < 10; ++k)
            members.push_back (document.tracks[(size_t) (g * 10 + k)].id);
        ItemGroup group (juce::Uuid(), phrase (random, 2), std::move (members));
        group.colorLabel = g % 8;
        group.collapsed = g % 3 == 0;
        document.groups.push_back (std::move (group));
    }

    // Needs a trackCount of at least 1. A library of 500 tracks selects its last, index 499.
    document.selectedTrackID = document.tracks[(size_t) std::min (1234, trackCount - 1)].id;
    return document;
}

// A library of that size written once into a folder of the temporary folder and reused by later
// runs (ids are random, so a library is kept as it was first written).
inline juce::File libraryFolderFor (const juce::String& name, int trackCount, int noteCount)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile (name + "-" + juce::String (trackCount));
    const auto file = folder.getChildFile ("library.json");

    // The folder name holds the track count but not the note count, so another noteCount needs
    // another name. After a change to makeLibrary, the old folder must be deleted before the new
    // library is written. With no tracks, nothing is written.
    if (! file.existsAsFile() && trackCount > 0)
    {
        folder.createDirectory();
        const auto text = writeLibraryText (makeLibrary (trackCount, noteCount));
        file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    return folder;
}

} // namespace quenwick::bench
