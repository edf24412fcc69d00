/*
 * Renders a selection of the current track to a new WAV file in the background and offers it for
 * naming as a track. The request reserves the file on the message thread and queues a job; a pool
 * thread renders and scans it, then posts the result back to the message thread, where the file is
 * handed on or deleted. A step that gives up after the file is reserved deletes it.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <cerrno>

#include "audio/SelectionRender.h"
#include "base/ThreadCheck.h"
#include "library/FileNames.h"
#include "library/SafeFile.h"
#include "model/ImportMessages.h"

namespace quenwick
{
namespace
{

// Carries copies of what the render needs, so that the worker doesn't read the model's fields. The
// weak reference is only passed along here and resolved on the message thread.
struct ExcerptJob
{
    juce::WeakReference<PlayerModel> model;
    int32_t generation = 0;
    juce::String source;
    juce::String destination;
    double a = 0.0;
    double b = 0.0;
    Track track;
    juce::String range;
    std::shared_ptr<ModelJobState> state;
    AudioProbe probe;
};

void runExcerptJob (const ExcerptJob& job)
{
    const juce::File destination (job.destination);

    // The model may have ended while the job waited in the queue, and the reserved file already
    // exists by then.
    if (! job.state->alive)
    {
        destination.deleteFile();
        return;
    }

    ExcerptResultMessage message;
    message.model = job.model;
    message.generation = job.generation;
    message.error = renderSelectionToTrack (juce::File (job.source), job.a, job.b, destination);

    if (message.error.isEmpty())
        message.scan = scanForImport ({ destination }, job.probe);

    message.track = job.track;
    message.range = job.range;
    message.destination = job.destination;

    // Asked again because rendering and scanning take time in which the model can end.
    if (! job.state->alive)
    {
        destination.deleteFile();
        return;
    }

    juce::MessageManager::callAsync ([message = std::move (message)]
    {
        // The model can still go between posting and delivery; then nobody else is left to delete
        // the file.
        if (auto* owner = message.model.get())
            owner->applyExcerptResult (message);
        else
            juce::File (message.destination).deleteFile();
    });
}

} // namespace

bool PlayerModel::canSaveSelectionAsTrack (double a, double b) const
{
    const auto track = currentTrack();
    // A NaN end makes the length comparison false, so such a selection is refused.
    return track.has_value() && b - a >= minimumLoopLength && store->isMediaFilePresent (*track);
}

void PlayerModel::saveSelectionAsNewTrack (double a, double b)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! canSaveSelectionAsTrack (a, b))
        return;

    const auto track = *currentTrack();
    const auto folder = excerptFolder();

    if (folder == juce::File() || ! createOwnFolder (folder))
    {
        // errno tells the cause only when creating the folder failed; without a folder, 0 is
        // passed instead.
        showNotice (withCause (selectionRenderMessages::cannotWrite, folder == juce::File() ? 0 : errno));
        return;
    }

    const auto range = formatTimeMinSec (a) + juce::String::fromUTF8 ("\xe2\x80\x93") + formatTimeMinSec (b);
    // createLegalFileName drops colons, which would turn 1:05 into 105; with dots it stays
    // readable as 1.05.
    const auto name = juce::File::createLegalFileName (track.title + " " + range.replace (":", "."));
    const auto destination = nonexistentFileInFolder (folder, name, ".wav");

    // Taken at once, so that a second excerpt started before this one is written gets a name
    // of its own.
    destination.create();

    importBusy = true;
    sendChangeMessage();

    ExcerptJob job;
    job.model = this;
    job.generation = ++importGeneration;
    job.source = store->mediaFileFor (track).getFullPathName();
    job.destination = destination.getFullPathName();
    job.a = a;
    job.b = b;
    job.track = track;
    job.range = range;
    job.state = jobState;
    job.probe = store->getProbe();

    pool.addJob ([job = std::move (job)] { runExcerptJob (job); });
}

void PlayerModel::applyExcerptResult (const ExcerptResultMessage& message)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // An older excerpt still reaches the sheet, as an older import does.
    settleImportBusy (message.generation);

    // A render without an error can still give a scan with no items, which counts as a failure.
    if (message.error.isEmpty() && ! message.scan.items.empty())
    {
        auto items = message.scan.items;
        // The message is const, so a copy is edited. The title "Solo" with the range 1:05–1:20
        // becomes "Solo (1:05–1:20)", keeping the colons the file name can't have.
        items.front().title = message.track.title + " (" + message.range + ")";
        items.front().soloist = message.track.soloist;
        items.front().instrument = message.track.instrument;

        offerForNaming (std::move (items), {});
        sendChangeMessage();
        return;
    }

    juce::File (message.destination).deleteFile();
    showNotice (message.error.isNotEmpty() ? message.error : "Couldn't make a track from the selection.");
    sendChangeMessage();
}

} // namespace quenwick
