// Saves a library again and again until it is killed, printing the number of each save once it
// has returned. The kill test starts it many times on one root and kills it at random moments.

#include <cstdio>

#include "library/LibraryStore.h"

int main (int argc, char** argv)
{
    if (argc != 2)
        return 64;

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
