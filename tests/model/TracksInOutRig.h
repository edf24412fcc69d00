#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "audio/AudioFormats.h"
#include "model/ModelQueries.h"
#include "model/PlayerModel.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick::test
{

inline const char* madeFolder (const juce::File& folder)
{
    folder.createDirectory();
    return folder.getFullPathName().toRawUTF8();
}

// A player model over a library of its own, with the temporary files (excerpts, recordings)
// and the trash inside the test's folder, so that nothing of the user's is touched.
struct TracksInOutRig
{
    TempFolder temp;
    ScopedEnv tmpdir { "TMPDIR", madeFolder (temp.child ("tmp")) };
    ScopedEnv dataHome { "XDG_DATA_HOME", madeFolder (temp.child ("data")) };
    std::unique_ptr<PlayerModel> model;
    LibraryStore* storeInUse = nullptr; // the model's, made by open()

    TracksInOutRig() { open(); }

    void open()
    {
        auto made = std::make_unique<LibraryStore> (LibraryStore::Options { temp.child ("library"), 1.0, probeAudioFile });
        storeInUse = made.get();
        model = std::make_unique<PlayerModel> (std::move (made));
    }

    PlayerModel& m() { return *model; }
    LibraryStore& store() { return *storeInUse; }
    const TrackList& tracks() { return storedDocument (*model).tracks; }
    juce::File media (const juce::String& name) { return temp.child ("library/Media").getChildFile (name); }
    juce::File trashed (const juce::String& name) { return temp.child ("data/Trash/files").getChildFile (name); }
    juce::File excerpts() { return excerptFolder(); }

    // A 16-bit WAV of a 440 Hz sine, small enough to copy often.
    juce::File writeWav (const juce::File& file, double seconds, double rate = 8000.0, int channels = 1)
    {
        file.getParentDirectory().createDirectory();
        const bool ok = writeAudioFixture (file, { rate, channels, (juce::int64) (seconds * rate), 16, sineWave (440.0, rate) });
        return ok ? file : juce::File();
    }

    // Puts a track straight into the library through the store, bypassing the sheet.
    Track addTrack (const juce::String& title, double seconds = 2.0)
    {
        const auto source = writeWav (temp.child ("sources").getChildFile (title.isEmpty() ? "untitled.wav" : title + ".wav"), seconds);
        ImportItem item;
        item.id = juce::Uuid();
        item.sourceFile = source;
        item.title = title;
        item.durationSeconds = seconds;
        auto track = store().importItems ({ item }).front();
        store().waitForSaves();
        return track;
    }

    bool waitUntilImported (int timeoutMs = 60000)
    {
        return pumpMessagesUntil ([this] { return ! model->isImportBusy(); }, timeoutMs);
    }

    // Runs an import the way a drop does and waits for its result.
    bool drop (const std::vector<juce::File>& files, const juce::String& title = {}, const juce::String& video = {})
    {
        std::vector<juce::String> paths;
        for (const auto& f : files)
            paths.push_back (f.getFullPathName());
        model->importFiles (paths, title, video);
        return waitUntilImported();
    }

    // Saves the import sheet with these rows and waits until their files are copied in.
    bool saveSheet (std::vector<ImportItem> items)
    {
        model->commitImportNaming (std::move (items));
        return waitUntilImported();
    }

    std::vector<ImportItem> pending() const
    {
        return model->getImportNamingPrompt().value_or (std::vector<ImportItem>());
    }

    // Puts library.json on a disk that is not mounted (the folder "disk", which keeps the library
    // as it was), behind a link that leads nowhere, so that no save of the library succeeds.
    bool unmountLibrary()
    {
        const auto json = temp.child ("library/library.json");
        const auto disk = temp.child ("disk");
        return json.existsAsFile() && disk.createDirectory() && json.moveFileTo (disk.getChildFile ("library.json"))
               && temp.child ("unmounted/library.json").createSymbolicLink (json, true);
    }

    // What the excerpt folder holds once the saves handed to the writer are on disk: the files
    // of an import go only then.
    juce::Array<juce::File> excerptFiles()
    {
        if (model != nullptr)
            store().waitForSaves();
        return excerpts().findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    }
};

} // namespace quenwick::test
