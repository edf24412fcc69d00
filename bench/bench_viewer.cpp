// The notes viewer over libraries of 500 and 5,000 notes: opening it (the arrangement and the
// fit), a board frame with the card pictures in place, a zoom animation frame (old pictures
// scaled) and the frame after it that rebuilds pictures within the budget. Prints the median and
// 99th percentile per frame and the memory the process holds.
//
// Target: a frame under 8 ms median at 5,000 notes; memory growing no faster than the notes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/TempFolder.h"
#include "views/viewer/NotesViewer.h"

namespace
{

using namespace quenwick;
using Clock = std::chrono::steady_clock;

const char* const tagWords[] = { "bebop", "ii-V", "turnaround", "blues", "enclosure", "chromatic",
                                 "arpeggio", "quote", "ending", "intro", "double stops", "octaves" };
const char* const players[] = { "Charlie Parker", "John Coltrane", "Sonny Rollins", "Wes Montgomery",
                                "Grant Green", "Joe Pass", "", "" };

// Ten notes per track, one or two tags each.
std::unique_ptr<PlayerModel> makeModel (const juce::File& root, int noteCount)
{
    LibraryStore::Options options;
    options.root = root;
    options.saveDelaySeconds = 60.0;
    auto store = std::make_unique<LibraryStore> (std::move (options));

    juce::Random random (20261213);
    store->updateDocument ([&] (LibraryDocument& d)
    {
        for (int t = 0; t < noteCount / 10; ++t)
        {
            Track track ("take" + juce::String (t) + ".wav", "Take " + juce::String (t),
                         players[random.nextInt ((int) std::size (players))], "Guitar",
                         random.nextBool() ? std::optional<int> (1950 + random.nextInt (60)) : std::nullopt, 300.0,
                         juce::Uuid());
            for (int n = 0; n < 10; ++n)
            {
                Lick lick;
                lick.id = juce::Uuid();
                lick.name = "Lick " + juce::String (t * 10 + n);
                lick.a = n * 20.0;
                lick.b = lick.a + 4.0 + random.nextDouble() * 8.0;
                lick.colorLabel = random.nextInt (9);
                lick.tags.push_back (tagWords[random.nextInt ((int) std::size (tagWords))]);
                if (random.nextBool())
                    lick.tags.push_back (tagWords[random.nextInt ((int) std::size (tagWords))]);
                track.licks.push_back (lick);
            }
            d.tracks.push_back (std::move (track));
        }
    });

    return std::make_unique<PlayerModel> (std::move (store));
}

long kilobytesOf (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (std::string (field).size()));
    return -1;
}

struct Figures
{
    double median, p99;
};

Figures measure (int frames, const std::function<void()>& frame)
{
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i)
    {
        const auto start = Clock::now();
        frame();
        ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms[std::min (ms.size() - 1, (ms.size() * 99) / 100)] };
}

void run (int noteCount)
{
    quenwick::test::TempFolder folder;
    const auto rssBefore = kilobytesOf ("VmRSS:");
    auto model = makeModel (folder.path(), noteCount);

    NotesViewer viewer (*model);
    viewer.setSize (1160, 740);
    auto& canvas = viewer.getCanvas();
    auto& board = viewer.getBoard();
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        canvas.paintEntireComponent (g, true);
    };

    const auto openStart = Clock::now();
    model->setNotesViewerOpen (true);
    viewer.setVisible (true);
    const auto openMs = std::chrono::duration<double, std::milli> (Clock::now() - openStart).count();

    // Settled board: cards at their places, every picture of the view built.
    for (auto& card : board.cards)
    {
        card.x = card.targetX;
        card.y = card.targetY;
        card.visibility = card.targetVisibility;
    }
    board.lastViewChangeMs = 0;
    const auto firstPaint = measure (1, paint);
    for (int i = 0; i < 100; ++i)
        paint();

    const auto steady = measure (200, paint);

    // A zoom animation: every frame changes the zoom, the old pictures are scaled.
    const juce::Point<float> centre ((float) canvas.getWidth() / 2, (float) canvas.getHeight() / 2);
    int step = 0;
    const auto zooming = measure (200, [&]
    {
        canvas.zoomAbout (centre, (step++ / 20) % 2 == 0 ? 1.01f : 1.0f / 1.01f);
        paint();
    });

    // The view quiet again: frames that rebuild up to 60 pictures each.
    const auto rebuild = measure (20, [&]
    {
        board.lastViewChangeMs = 0;
        board.zoom *= 1.001f;
        paint();
    });

    int pictures = 0;
    for (const auto& card : board.cards)
        pictures += card.image.isValid() ? 1 : 0;

    const auto rss = kilobytesOf ("VmRSS:");
    std::printf ("%5d notes (%zu cards, %zu blocks, zoom %.2f): open %.1f ms, first paint %.1f ms\n", noteCount,
                 board.cards.size(), board.blocks.size(), board.zoom, openMs, firstPaint.median);
    std::printf ("      steady frame  median %6.2f ms  p99 %6.2f ms\n", steady.median, steady.p99);
    std::printf ("      zoom frame    median %6.2f ms  p99 %6.2f ms\n", zooming.median, zooming.p99);
    std::printf ("      rebuild frame median %6.2f ms  p99 %6.2f ms\n", rebuild.median, rebuild.p99);
    std::printf ("      pictures held %d; memory +%ld KiB over the empty process (%.1f KiB per note); peak %ld KiB\n",
                 pictures, rss - rssBefore, (double) (rss - rssBefore) / noteCount, kilobytesOf ("VmHWM:"));

    model->setNotesViewerOpen (false);
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (const int notes : { 500, 5000 })
        run (notes);
    return 0;
}
