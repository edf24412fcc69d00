#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"
#include "model/PlayerModel.h"
#include "model/RecordBuilders.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick::test
{

// A library on a temporary root. Tracks get media files (silence-free tones) only when asked,
// because most edits need no audio. The model is made by open(), after the test has filled
// the document.
class TestLibrary
{
public:
    explicit TestLibrary (double saveDelaySeconds = 60.0) : store (openStore (folder.path(), saveDelaySeconds)), storeInUse (store.get()) {}

    // Appends the track; with audio it gets a media file of its duration (a steady tone).
    void add (Track track, bool withAudio = false)
    {
        if (withAudio)
            writeFloatWav (store->mediaFileFor (track), 1, (juce::int64) (track.duration * fixtureRate), toneOf (330.0));

        store->updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); });
    }

    // A track of the given length named after its title (addTrack), with a media file unless withFile is false.
    Track addTrack (const juce::String& title, double seconds,
                    std::function<float (int, juce::int64)> sample = toneOf (440.0), bool withFile = true)
    {
        return test::addTrack (*store, title, seconds, std::move (sample), withFile);
    }

    void edit (const std::function<void (LibraryDocument&)>& change) { store->updateDocument (change); }

    PlayerModel& open (std::optional<int> selectedTrack = std::nullopt)
    {
        if (selectedTrack.has_value())
            edit ([&] (LibraryDocument& d) { d.selectedTrackID = idNumber (*selectedTrack); });

        model = std::make_unique<PlayerModel> (std::move (store));
        waitForTrackLoad (*model);

        if (model->isFileLoaded())
            waitForWaveform (*model);

        return *model;
    }

    // The model with this track current (or none), its file open: its waveform may still be coming.
    PlayerModel& openOn (const std::optional<Track>& current, const std::function<void (LibraryDocument&)>& change = {})
    {
        edit ([&] (LibraryDocument& d)
        {
            d.selectedTrackID = current.has_value() ? std::optional (current->id) : std::nullopt;
            if (change)
                change (d);
        });
        model = std::make_unique<PlayerModel> (std::move (store));
        waitForTrackLoad (*model);
        return *model;
    }

    // The store the test made, which the model works on once it is open.
    LibraryStore& libraryStore() const { return *storeInUse; }

    const LibraryDocument& document() const { return storedDocument (libraryStore()); }
    const Track& track (int id) const { return storedTrack (libraryStore(), idNumber (id)); }

    // What library.json holds on disk now, after saving at once.
    std::optional<LibraryDocument> savedDocument() const
    {
        libraryStore().save();
        return documentOnDisk (libraryStore().getRoot());
    }

    TempFolder folder;
    std::unique_ptr<LibraryStore> store;
    LibraryStore* storeInUse;
    std::unique_ptr<PlayerModel> model;
};

} // namespace quenwick::test
