// The sidebar over 10,000 and 50,000 tracks in 100 groups: how long a refresh takes and how
// many rows it makes anew, the queries of a shift-click and of Up/Down, and the time of every
// frame of a scroll from the top of the list to its end (the first size only).
//
//   refresh, nothing shown changed     a playing track's stored position (every second)
//   refresh, one title changed         must make exactly one row anew; target: 5 ms at 10,000
//                                      tracks, and no more than 5 times that at 50,000
//   scroll                             the list's area painted at each step of 3 rows; target:
//                                      a median frame under 4 ms
// With an argument, every frame's time is also written to that file, one a line. BENCH_TRACKS
// in the environment measures that one number of tracks instead.

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/TempFolder.h"
#include "ui/Fonts.h"
#include "views/sidebar/Sidebar.h"

namespace
{

using namespace quenwick;

constexpr int groupCount = 100;
constexpr int repetitions = 15;

double millisecondsFor (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, fraction * (double) (values.size() - 1) + 0.5)];
}

LibraryDocument makeLibrary (int trackCount)
{
    const char* const words[] = { "Blue", "Night", "Train", "Autumn", "Leaves", "Round", "Midnight", "So", "What",
                                  "Giant", "Steps", "Body", "Soul", "Donna", "Lee", "Confirmation" };
    const char* const players[] = { "Charlie Parker", "John Coltrane", "Sonny Rollins", "Dexter Gordon", "" };
    const char* const instruments[] = { "Alto Sax", "Tenor Sax", "Trumpet", "", "Piano" };

    juce::Random random (17);
    LibraryDocument document;
    document.tracks.reserve (trackCount);

    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = juce::Uuid();
        track.title = juce::String (words[random.nextInt ((int) std::size (words))]) + " " + words[random.nextInt ((int) std::size (words))]
                    + " " + juce::String (t);
        track.fileName = track.title + ".wav";
        track.soloist = players[random.nextInt ((int) std::size (players))];
        track.instrument = instruments[random.nextInt ((int) std::size (instruments))];
        if (random.nextBool())
            track.year = 1940 + random.nextInt (80);
        track.colorLabel = random.nextInt (9);
        track.duration = 60.0 + random.nextDouble() * 500.0;
        for (int n = random.nextInt (4); --n >= 0;)
            track.licks.push_back ({ juce::Uuid(), "phrase", 1.0, 2.0, 0, {} });
        document.tracks.push_back (std::move (track));
    }

    const int perGroup = trackCount / groupCount;
    for (int g = 0; g < groupCount; ++g)
    {
        std::vector<juce::Uuid> members;
        for (int k = 0; k < perGroup; ++k)
            members.push_back (document.tracks[(size_t) (g * perGroup + k)].id);
        ItemGroup group (juce::Uuid(), "Group " + juce::String (g + 1), std::move (members));
        group.colorLabel = g % 9;
        document.groups.push_back (std::move (group));
    }

    return document;
}

// Builds the sidebar over a library of the given size and prints its figures; returns the
// median refresh after one edit.
double measure (int trackCount, bool withScroll, const char* framesFile)
{
    test::TempFolder folder;
    LibraryStore::Options options;
    options.root = folder.path();
    options.saveDelaySeconds = 3600.0;
    auto store = std::make_unique<LibraryStore> (std::move (options));
    const auto document = makeLibrary (trackCount);
    store->updateDocument ([&] (LibraryDocument& d) { d = document; });

    auto& library = *store;
    auto model = std::make_unique<PlayerModel> (std::move (store));
    std::unique_ptr<Sidebar> sidebar;

    const auto built = millisecondsFor ([&]
    {
        sidebar = std::make_unique<Sidebar> (*model, true);
        sidebar->setSize (260, 740);
    });
    auto& list = sidebar->getList();
    std::printf ("\n%d tracks in %d groups: %d rows, %d px of list; first build %.1f ms\n", trackCount, groupCount,
                 list.getNumRows(), list.getContentHeight(), built);

    // Refreshes.
    std::vector<double> unchanged, oneTitle;
    int madeByUnchanged = 0, madeByTitle = 0;
    const auto& tracks = model->getDocument().tracks;

    for (int i = 0; i < repetitions; ++i)
    {
        const auto id = tracks[(size_t) (i * 613 % trackCount)].id;

        library.updateTrack (id, [i] (Track& t) { t.lastPosition = i; });
        auto before = list.getRowsMade();
        unchanged.push_back (millisecondsFor ([&] { sidebar->refresh(); }));
        madeByUnchanged += list.getRowsMade() - before;

        library.updateTrack (id, [i] (Track& t) { t.title << " (take " << i << ")"; });
        before = list.getRowsMade();
        oneTitle.push_back (millisecondsFor ([&] { sidebar->refresh(); }));
        madeByTitle += list.getRowsMade() - before;
    }

    std::printf ("refresh, nothing shown changed: median %.2f ms, max %.2f ms, rows made %d in %d refreshes\n",
                 percentile (unchanged, 0.5), percentile (unchanged, 1.0), madeByUnchanged, repetitions);
    std::printf ("refresh, one title changed:     median %.2f ms, max %.2f ms, rows made %d in %d refreshes (%s)\n",
                 percentile (oneTitle, 0.5), percentile (oneTitle, 1.0), madeByTitle, repetitions,
                 madeByTitle == repetitions ? "one each: met" : "NOT one each");

    // What a shift-click and Up/Down ask of the model.
    std::vector<double> shiftClick, upDown;
    size_t sink = 0;
    for (int i = 0; i < repetitions; ++i)
    {
        shiftClick.push_back (millisecondsFor ([&] { sink += model->visibleTrackIds().size(); }));
        upDown.push_back (millisecondsFor ([&] { sink += model->visibleTrackRefs().size(); }));
    }
    std::printf ("shown track ids (shift-click): median %.2f ms; shown tracks (Up/Down): median %.2f ms (%zu)\n",
                 percentile (shiftClick, 0.5), percentile (upDown, 0.5), sink / (size_t) (2 * repetitions));

    if (withScroll)
    {
        // A scroll from the top to the end, three rows a step. Each frame paints what the move
        // makes the window repaint (the list's area of the sidebar); the whole sidebar is timed too.
        auto& viewport = sidebar->getViewport();
        juce::Image frame (juce::Image::RGB, sidebar->getWidth(), sidebar->getHeight(), true);
        std::vector<double> frames, wholeFrames;
        const int end = list.getHeight() - viewport.getMaximumVisibleHeight();

        for (int y = 0;; y = std::min (end, y + 3 * SidebarList::trackRowHeight))
        {
            frames.push_back (millisecondsFor ([&]
            {
                viewport.setViewPosition (0, y);
                juce::Graphics g (frame);
                g.reduceClipRegion (viewport.getBounds());
                sidebar->paintEntireComponent (g, true);
            }));
            wholeFrames.push_back (millisecondsFor ([&]
            {
                juce::Graphics g (frame);
                sidebar->paintEntireComponent (g, true);
            }));

            if (y >= end)
                break;
        }

        const auto median = percentile (frames, 0.5);
        std::printf ("scroll, %d frames of the list's area: median %.2f ms, 90%% %.2f ms, 99%% %.2f ms, max %.2f ms"
                     " (target: median under 4 ms: %s)\n",
                     (int) frames.size(), median, percentile (frames, 0.9), percentile (frames, 0.99), percentile (frames, 1.0),
                     median < 4.0 ? "met" : "NOT met");
        std::printf ("the whole sidebar painted at each step: median %.2f ms, 90%% %.2f ms, max %.2f ms\n",
                     percentile (wholeFrames, 0.5), percentile (wholeFrames, 0.9), percentile (wholeFrames, 1.0));

        if (framesFile != nullptr)
        {
            juce::String lines;
            for (const auto ms : frames)
                lines << juce::String (ms, 3) << "\n";
            juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (framesFile)).replaceWithText (lines, false, false, "\n");
            std::printf ("every frame's time written to %s\n", framesFile);
        }
    }

    sidebar.reset();
    model.reset();
    return percentile (oneTitle, 0.5);
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    loadEmbeddedTypefaces();
    const char* framesFile = argc > 1 ? argv[1] : nullptr;

    if (const char* tracks = std::getenv ("BENCH_TRACKS"))
    {
        measure (std::max (100, std::atoi (tracks)), true, framesFile);
    }
    else
    {
        const auto small = measure (10000, true, framesFile);
        const auto large = measure (50000, false, nullptr);
        std::printf ("\nrefresh after one edit: %.2f ms at 10,000 tracks (target 5 ms: %s), %.2f ms at 50,000"
                     " (%.1f times; target at most 5: %s)\n",
                     small, small <= 5.0 ? "met" : "NOT met", large, large / std::max (small, 1e-3),
                     large <= 5.0 * std::max (small, 1e-3) ? "met" : "NOT met");
    }

    releaseEmbeddedTypefaces();
    return 0;
}
