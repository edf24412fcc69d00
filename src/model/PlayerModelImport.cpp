#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <algorithm>
#include <map>

#include <juce_events/juce_events.h>

#include "audio/AudioFormats.h"
#include "audio/VideoAudio.h"
#include "base/ThreadCheck.h"
#include "library/FileNames.h"
#include "library/PrivateTemp.h"
#include "library/SafeFile.h"
#include "model/ImportMessages.h"

namespace quenwick
{
namespace
{

// The pool job of an import: it works on copies only, never on the model or the store.
struct ImportJob
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    std::vector<juce::String> files;
    juce::String title;
    juce::String videoFile;
    std::shared_ptr<ModelJobState> state;
    AudioProbe probe;

    void run() const
    {
        if (! state->alive)
            return;

        const auto folder = excerptFolder();
        std::vector<juce::File> toScan;
        std::map<juce::String, juce::String> videoOfWav;
        std::vector<juce::String> extractionFailures;

        // The WAVs and links this job made to a file that stays where it is: the only ones it may
        // delete when no sheet will show them. Anything else may be a recording or a download.
        std::vector<juce::File> madeHere;

        const auto extract = [&] (const juce::String& path, const juce::String& video)
        {
            juce::String wav;

            if (folder == juce::File() || extractVideoAudio (path, folder, wav).isNotEmpty())
            {
                extractionFailures.push_back (juce::File (path).getFileName());
                return false;
            }

            toScan.push_back (juce::File (wav));
            videoOfWav[wav] = video;
            madeHere.push_back (juce::File (wav));
            return true;
        };

        const juce::File picture (videoFile);
        const bool separatePicture = videoFile.isNotEmpty() && picture.existsAsFile() && files.size() == 1;

        if (separatePicture)
        {
            const auto& sound = files.front();

            // The downloaded sound is not needed once its WAV exists.
            if (extract (sound, videoFile) && isInExcerptFolder (juce::File (sound)))
            {
                juce::File (sound).deleteFile();
                madeHere.pop_back(); // now the only copy of the downloaded sound
            }
        }
        else
        {
            for (const auto& path : files)
            {
                if (isVideoFile (path))
                    extract (path, path);
                else
                    toScan.push_back (juce::File (path));
            }
        }

        // A file whose name is not text is offered through a readable link beside the WAVs.
        auto scan = scanForImport (toScan, probe, folder);
        madeHere.insert (madeHere.end(), scan.readableLinks.begin(), scan.readableLinks.end());

        for (auto& item : scan.items)
            if (const auto it = videoOfWav.find (item.sourceFile.getFullPathName()); it != videoOfWav.end())
                item.videoFile = juce::File (it->second);

        ImportResultMessage message;
        message.model = model;
        message.generation = generation;
        message.items = std::move (scan.items);
        message.skippedFileNames = std::move (scan.rejectedFileNames);
        message.skippedFileNames.insert (message.skippedFileNames.end(), extractionFailures.begin(), extractionFailures.end());
        message.title = title;

        const auto discardMadeHere = [madeHere]
        {
            std::vector<ImportItem> made (madeHere.size());

            for (size_t i = 0; i < made.size(); ++i)
                made[i].sourceFile = madeHere[i];

            cleanUpExcerptFiles (made);
        };

        if (! state->alive)
        {
            discardMadeHere();
            return;
        }

        juce::MessageManager::callAsync ([message = std::move (message), discardMadeHere]
        {
            if (auto* owner = message.model.get())
                owner->applyImportResults (message);
            else
                discardMadeHere();
        });
    }
};

bool sameFile (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().isNotEmpty() && a == b;
}

void removeFileAndEmptyParent (const juce::File& file, const juce::File& folder)
{
    if (! isInExcerptFolder (file))
        return;

    file.deleteFile();

    const auto parent = file.getParentDirectory();

    if (parent != folder && parent.isAChildOf (folder) && parent.isDirectory()
        && parent.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        parent.deleteFile();
}

} // namespace

juce::File excerptFolder()
{
    const auto temp = privateTempFolder();

    if (temp == juce::File())
        return {};

    return temp.getChildFile ("Quenwick Excerpts");
}

bool isInExcerptFolder (const juce::File& file)
{
    const auto folder = excerptFolder();
    return folder != juce::File() && file.isAChildOf (folder);
}

void cleanUpExcerptFiles (const std::vector<ImportItem>& items)
{
    const auto folder = excerptFolder();

    if (folder == juce::File())
        return;

    for (const auto& item : items)
    {
        removeFileAndEmptyParent (item.sourceFile, folder);
        removeFileAndEmptyParent (item.videoFile, folder);
    }
}

juce::String listOfNames (const std::vector<juce::String>& names)
{
    juce::StringArray shown;

    for (size_t i = 0; i < names.size() && i < 4; ++i)
        shown.add (names[i]);

    auto text = shown.joinIntoString (", ");

    if (names.size() > 4)
        text << " +" << juce::String ((int) names.size() - 4) << " more";

    return text;
}

void PlayerModel::offerForNaming (std::vector<ImportItem> items, const juce::String& title)
{
    auto& model = *this;
    // A file that already has a row (dropped again, or with its folder) gets no second one.
    const auto alreadyOffered = [&model] (const std::vector<ImportItem>& rows, const ImportItem& item)
    {
        const auto same = [&item] (const ImportItem& row) { return sameFile (row.sourceFile, item.sourceFile); };
        return std::any_of (rows.begin(), rows.end(), same)
               || (model.importNamingPrompt.has_value()
                   && std::any_of (model.importNamingPrompt->begin(), model.importNamingPrompt->end(), same));
    };

    std::vector<ImportItem> fresh;

    for (auto& item : items)
        if (! alreadyOffered (fresh, item))
            fresh.push_back (std::move (item));

    items = std::move (fresh);

    if (items.empty())
        return;

    model.pauseIfPlaying();

    if (model.importNamingPrompt.has_value())
    {
        if (model.importTitle != title)
            model.importTitle = {};

        auto& pending = *model.importNamingPrompt;
        pending.insert (pending.end(), std::make_move_iterator (items.begin()), std::make_move_iterator (items.end()));
        return;
    }

    model.importTitle = title;
    model.importNamingPrompt = std::move (items);
}

void PlayerModel::importFiles (const std::vector<juce::String>& paths, const juce::String& title,
                               const juce::String& videoFile)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (paths.empty())
        return;

    // Copied into Media, shown, and forgotten at the quit: refused with the reason instead.
    if (refuseUnsavableChange ("Not added"))
        return;

    importBusy = true;
    sendChangeMessage();

    ImportJob job;
    job.model = this;
    job.generation = ++importGeneration;
    job.files = paths;
    job.title = title;
    job.videoFile = videoFile;
    job.state = jobState;
    job.probe = store->getProbe();

    pool.addJob ([job = std::move (job)] { job.run(); });
}

void PlayerModel::settleImportBusy (int32_t finishedGeneration)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (finishedGeneration == importGeneration.load())
        importGenerationDone = finishedGeneration;

    importBusy = importGenerationDone != importGeneration.load() || ! importCopies.empty();
}

void PlayerModel::applyImportResults (const ImportResultMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // An older job's files are still offered: they may be a recording or a download that exists
    // nowhere else. Only the newest job decides when the library column stops showing "Reading…".
    settleImportBusy (message.generation);

    if (message.items.empty() && ! importNamingPrompt.has_value())
        importTitle = message.title;

    if (! message.skippedFileNames.empty())
        showNotice ("skipped " + juce::String ((int) message.skippedFileNames.size()) + ": "
                    + listOfNames (message.skippedFileNames));

    offerForNaming (message.items, message.title);
    sendChangeMessage();
}

void PlayerModel::commitImportNaming (std::vector<ImportItem> editedItems)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // The sheet stays until the change message: a second Add meanwhile finds nothing pending.
    if (! importNamingPrompt.has_value())
        return;

    auto pending = *importNamingPrompt;
    importNamingPrompt.reset();
    sendChangeMessage();

    if (editedItems.empty() || refuseUnsavableChange ("Not added"))
    {
        cleanUpExcerptFiles (pending);
        return;
    }

    // Copying a large file takes long: the library column shows the import busy meanwhile.
    importCopies.push_back ({ std::move (editedItems), std::move (pending) });
    importBusy = true;

    if (importCopies.size() == 1)
        startNextImportCopy();
}

void PlayerModel::startNextImportCopy()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (importCopies.empty())
        return;

    pool.addJob ([model = juce::WeakReference<PlayerModel> (this), state = jobState, root = store->getRoot(),
                  items = importCopies.front().items, selectsFirst = ! currentTrackId.has_value()]
    {
        // Stopped when the model goes (the program quits): nothing half-copied stays in Media.
        auto copied = copyImportItems (root, items, [state] { return state->alive.load(); });

        if (! copied.has_value() || ! state->alive)
            return;

        // The first new track is loaded on the message thread when none is current: its file is
        // opened here instead.
        for (const auto& c : *copied)
            if (selectsFirst && c.mediaFileName.isNotEmpty())
            {
                openAudioReaderAhead (fileInFolder (mediaFolderOf (root), c.mediaFileName));
                break;
            }

        ImportCopyResultMessage message { model, std::move (*copied) };
        juce::MessageManager::callAsync ([message = std::move (message)]
        {
            if (auto* owner = message.model.get())
                owner->applyImportCopy (message);
        });
    });
}

void PlayerModel::applyImportCopy (const ImportCopyResultMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (importCopies.empty())
        return;

    const auto pending = std::move (importCopies.front().offered);
    importCopies.erase (importCopies.begin());

    std::vector<ImportItem> failed;
    const auto added = store->addImportedTracks (message.copied, &failed);

    // A file of ours that could not be copied (a recording, an excerpt, a download) exists only
    // in the excerpt folder: it stays on the sheet instead of being deleted with the rest.
    std::vector<ImportItem> kept, done;

    for (const auto& item : failed)
        if (isInExcerptFolder (item.sourceFile))
            kept.push_back (item);

    for (const auto& item : pending)
    {
        const bool stays = std::any_of (kept.begin(), kept.end(), [&item] (const ImportItem& k)
        {
            return sameFile (k.sourceFile, item.sourceFile) || sameFile (k.videoFile, item.sourceFile)
                   || sameFile (k.sourceFile, item.videoFile) || sameFile (k.videoFile, item.videoFile);
        });

        if (! stays)
            done.push_back (item);
    }

    // Once library.json names their copies: a recording that went before would be lost with a
    // program ended meanwhile.
    store->whenOnDisk ([done = std::move (done)] { cleanUpExcerptFiles (done); });
    findMissingMedia();

    if (! added.empty() && ! currentTrackId.has_value())
        selectTrack (added.front().id, false);

    if (! failed.empty())
    {
        std::vector<juce::String> names;

        for (const auto& item : failed)
            names.push_back (item.sourceFile.getFileName());

        // The first cause the disk gave; a source that could not be read gives none.
        int writeError = 0;
        for (const auto& c : message.copied)
            if (c.mediaFileName.isEmpty() && writeError == 0)
                writeError = c.writeError;

        const auto count = (int) names.size();
        const auto sentence = count == 1 ? "Couldn't copy " + names.front() + " into the library."
                                         : "Couldn't copy " + juce::String (count) + " files into the library: "
                                               + listOfNames (names);
        auto text = writeError == 0 ? sentence : withCause (count == 1 ? sentence : sentence + ".", writeError);

        // On a full disk the import's save fails too: one notice tells both, rather than the
        // tick's word about the save taking the import's place.
        if (store->didLastSaveFail())
        {
            text << " Couldn't save the library either.";
            saveFailureShown = true;
        }

        showNotice (text);
    }

    if (! kept.empty())
        offerForNaming (std::move (kept), {});

    startNextImportCopy();
    settleImportBusy (importGenerationDone);
    sendChangeMessage();
}

void PlayerModel::cancelImportNaming()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! importNamingPrompt.has_value())
        return;

    cleanUpExcerptFiles (*importNamingPrompt);
    importNamingPrompt.reset();
    sendChangeMessage();
}

void PlayerModel::chooseFilesToAdd()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (refuseUnsavableChange ("Can't add files"))
        return;

    choosingFilesToAdd = true;
    sendChangeMessage();
}

void PlayerModel::addChosenFiles (const juce::Array<juce::File>& chosen)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    choosingFilesToAdd = false;
    sendChangeMessage();

    std::vector<juce::String> paths;
    for (const auto& file : chosen)
        paths.push_back (file.getFullPathName());

    importFiles (paths, {}, {});
}

} // namespace quenwick
