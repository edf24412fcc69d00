// Saves a library again and again until it is killed, printing the number of each save once it
// has returned. The kill test starts it many times on one root and kills it at random moments.
// With "background" it hands snapshots to the store's writer without waiting, and prints a
// number only once it has waited for every snapshot up to it. With "window-state" or "peaks" it
// writes the root's window-state.txt, or an overview in its Waveforms folder, instead: each
// write holds its number, read back as the window's width or the overview's first maximum.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/WindowState.h"
#include "library/LibraryStore.h"
#include "library/WaveformPeaks.h"

namespace
{

using namespace quenwick;

bool isMode (int argc, char** argv, const char* mode)
{
    return argc == 3 && std::strcmp (argv[2], mode) == 0;
}

// What the last run left, or 0.
int lastCount (const juce::File& root, bool peaks)
{
    if (peaks)
    {
        const auto stored = readPeaksFile (waveformsFolderOf (root).getChildFile ("kill-test.peaks"));
        return stored.has_value() ? juce::roundToInt (stored->maxs[0] * 65536.0f) : 0;
    }

    const auto stored = parseWindowState (readWindowStateText (windowStateFile (root)));
    return stored.has_value() ? stored->bounds.getWidth() - 1000 : 0;
}

[[noreturn]] void writeFilesForever (const juce::File& root, bool peaks)
{
    std::printf ("ready\n");
    std::fflush (stdout);

    WaveformPeaks overview;
    overview.mins.assign ((size_t) waveformPeaksPointCount, -0.5f);
    overview.maxs.assign ((size_t) waveformPeaksPointCount, 0.5f);

    for (int count = lastCount (root, peaks) + 1;; ++count)
    {
        if (peaks)
        {
            overview.maxs[0] = (float) count / 65536.0f;
            writePeaksFile (overview, waveformsFolderOf (root).getChildFile ("kill-test.peaks"));
        }
        else if (! writeWindowStateText (windowStateFile (root), formatWindowState ({ count % 2 == 0, { 10, 20, 1000 + count, 700 } })))
        {
            std::exit (66);
        }

        std::printf ("%d\n", count);
        std::fflush (stdout);
    }
}

} // namespace

int main (int argc, char** argv)
{
    const bool files = isMode (argc, argv, "window-state") || isMode (argc, argv, "peaks");

    if (argc != 2 && ! isMode (argc, argv, "background") && ! files)
        return 64;

    if (files)
        writeFilesForever (juce::File (juce::String (juce::CharPointer_UTF8 (argv[1]))), isMode (argc, argv, "peaks"));

    const bool background = argc == 3;

    using namespace quenwick;

    LibraryStore::Options options;
    options.root = juce::File (juce::String (juce::CharPointer_UTF8 (argv[1])));
    options.saveDelaySeconds = 0.0;
    LibraryStore store (std::move (options));

    if (store.isReadOnly())
        return 65;

    // Loaded: the test's random moment to kill starts now, however slowly this process started.
    std::printf ("ready\n");
    std::fflush (stdout);

    // The count goes on from what the last run left; a body of tracks makes each save take a
    // while, so that kills land inside writes too.
    int count = 0;
    store.updateDocument ([&count] (LibraryDocument& d)
    {
        if (d.tracks.empty())
        {
            for (int i = 0; i < 100; ++i)
            {
                Track t;
                t.fileName = "track " + juce::String (i) + ".wav";
                t.notes = juce::String::repeatedString ("la ", 300);
                d.tracks.push_back (t);
            }
        }
        count = d.tracks.front().title.getTrailingIntValue();
    });

    while (background)
    {
        ++count;
        const auto first = store.getDocument().tracks.front().id;
        store.updateTrackUnsaved (first, [count] (Track& t) { t.title = "save " + juce::String (count); });
        store.saveInBackground();

        if (count % 4 == 0)
        {
            store.waitForSaves();
            if (store.didLastSaveFail())
                return 66;
            std::printf ("%d\n", count);
            std::fflush (stdout);
        }
    }

    for (;;)
    {
        ++count;
        store.updateDocument ([count] (LibraryDocument& d) { d.tracks.edit (0).title = "save " + juce::String (count); });
        if (store.didLastSaveFail())
            return 66;
        std::printf ("%d\n", count);
        std::fflush (stdout);
    }
}
