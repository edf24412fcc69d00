// Saves a library again and again until it is killed, printing the number of each save once it
// has returned. The kill test starts it many times on one root and kills it at random moments.
// With "background" it hands snapshots to the store's writer without waiting, and prints a
// number only once it has waited for every snapshot up to it.

#include <cstdio>
#include <cstring>

#include "library/LibraryStore.h"

int main (int argc, char** argv)
{
    if (argc != 2 && ! (argc == 3 && std::strcmp (argv[2], "background") == 0))
        return 64;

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
        store.updateDocument ([count] (LibraryDocument& d) { d.tracks.front().title = "save " + juce::String (count); });
        if (store.didLastSaveFail())
            return 66;
        std::printf ("%d\n", count);
        std::fflush (stdout);
    }
}
