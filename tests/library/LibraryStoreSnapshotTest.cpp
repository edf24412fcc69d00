#include <gtest/gtest.h>

#include <functional>

#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

Track takeNamed (const juce::String& title)
{
    Track t (title + ".wav", title, "Sonny Rollins", "Tenor Sax", 1957, 120.0, juce::Uuid());
    t.licks.push_back ({ juce::Uuid(), "Head", 1.0, 3.0, 2, { "bebop" } });
    t.markers.push_back ({ juce::Uuid(), 1, 10.0 });
    return t;
}

// Each save after the first brings the previous snapshot up to date in place. Whatever changed,
// in a track, in the list of tracks or elsewhere in the document, the file must hold exactly
// what a fresh copy of the document would have written.
TEST (LibraryStoreSnapshot, EverySaveWritesTheDocumentAsItIsWhateverChangedSinceTheLast)
{
    test::TempFolder folder;
    LibraryStore store (LibraryStore::Options { folder.path(), 60.0, {} }); // no countdown fires here
    const auto file = folder.child ("library.json");

    store.updateDocument ([] (LibraryDocument& d)
    {
        for (const auto* title : { "One", "Two", "Three", "Four", "Five" })
            d.tracks.push_back (takeNamed (title));
        d.groups.push_back ({ juce::Uuid(), "Set", { d.tracks[0].id, d.tracks[2].id } });
    });

    const auto idAt = [&] (size_t i) { return store.getDocument().tracks.at (i).id; };
    const auto editTrack = [&] (size_t i, std::function<void (Track&)> change) { store.updateTrackUnsaved (idAt (i), change); };

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "the first save", [] {} },
        { "nothing changed", [] {} },
        { "a title replaced", [&] { editTrack (1, [] (Track& t) { t.title = "Second"; }); } },
        { "a title grown in place", [&] { editTrack (1, [] (Track& t) { t.title += " (live)"; }); } },
        { "notes grown in place", [&] { editTrack (3, [] (Track& t) { t.notes += "bridge in 3/4"; }); } },
        { "a position set to zero", [&] { editTrack (0, [] (Track& t) { t.lastPosition = 0.0; }); } },
        { "a position set to minus zero", [&] { editTrack (0, [] (Track& t) { t.lastPosition = -0.0; }); } },
        { "a loop set", [&] { editTrack (2, [] (Track& t) { t.loopA = 4.0; t.loopB = 8.0; t.loopEnabled = true; }); } },
        { "a loop start cleared", [&] { editTrack (2, [] (Track& t) { t.loopA.reset(); }); } },
        { "a note renamed", [&] { editTrack (4, [] (Track& t) { t.licks[0].name = "Coda"; }); } },
        { "a marker added", [&] { editTrack (4, [] (Track& t) { t.markers.push_back ({ juce::Uuid(), 2, 30.0 }); }); } },
        { "a band moved", [&] { editTrack (0, [] (Track& t) { t.bands[1].gain = -6.0; }); } },
        { "a note group added", [&] { editTrack (3, [] (Track& t) { t.noteGroups.push_back ({ juce::Uuid(), "Licks", {} }); }); } },
        { "the speed and the blend", [&] { editTrack (2, [] (Track& t) { t.speed = 0.75; t.channelBlend = -0.5; t.monoSum = true; }); } },
        { "a track removed from the middle", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.erase (d.tracks.begin() + 2); }); } },
        { "a track put in front", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.insert (d.tracks.begin(), takeNamed ("Zero")); }); } },
        { "tracks added at the end", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.push_back (takeNamed ("Six")); d.tracks.push_back (takeNamed ("Seven")); }); } },
        { "the rest of the document", [&] { store.updateDocument ([] (LibraryDocument& d)
            {
                d.volume = 0.3;
                d.darkMode = ! d.darkMode;
                d.selectedTrackID = d.tracks[1].id;
                d.groups[0].name = "Second set";
                d.videoFrame.w = 0.5;
            }); } },
        { "the last tracks removed", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.resize (2); }); } },
        { "every track removed", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.clear(); d.groups.clear(); }); } },
        { "tracks again", [&] { store.updateDocument ([] (LibraryDocument& d) { d.tracks.push_back (takeNamed ("Again")); }); } },
    };

    for (const auto& [what, change] : steps)
    {
        change();
        store.saveInBackground();
        store.waitForSaves();
        ASSERT_FALSE (store.didLastSaveFail()) << what;
        EXPECT_EQ (file.loadFileAsString(), writeLibraryText (store.getDocument())) << what;
    }

    // Several saves in a row, each handed over while the one before may still be written.
    for (int i = 1; i <= 20; ++i)
    {
        editTrack (0, [i] (Track& t) { t.lastPosition = i; t.title = "Take " + juce::String (i); });
        store.saveInBackground();
    }
    store.waitForSaves();
    EXPECT_EQ (file.loadFileAsString(), writeLibraryText (store.getDocument()));
}

} // namespace
} // namespace quenwick
