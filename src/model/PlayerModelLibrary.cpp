/*
 * Answers library queries on the model by passing them to the store, and lets callers queue work
 * on the model's pool. Nothing is cached here, so an answer is what the store gives at the time of
 * the call.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{

const LibraryDocument& PlayerModel::getDocument() const
{
    return store->getDocument();
}

const Track* PlayerModel::findTrack (const juce::Uuid& trackId) const
{
    return store->findTrack (trackId);
}

const ItemGroup* PlayerModel::findGroup (const juce::Uuid& groupId) const
{
    return store->findGroup (groupId);
}

const ItemGroup* PlayerModel::findGroupOfTrack (const juce::Uuid& trackId) const
{
    return store->findGroupOfTrack (trackId);
}

const TrackLayout& PlayerModel::getTrackLayout() const
{
    return store->trackLayout();
}

uint64_t PlayerModel::getLibraryRevision() const
{
    return store->getRevision();
}

juce::File PlayerModel::mediaFileFor (const Track& track) const
{
    return store->mediaFileFor (track);
}

juce::File PlayerModel::videoFileFor (const Track& track) const
{
    return store->videoFileFor (track);
}

juce::File PlayerModel::getLibraryRoot() const
{
    return store->getRoot();
}

// Queued from the message thread but run on a pool thread, so the job must not call model methods
// that assert the message thread.
void PlayerModel::runOnPool (std::function<void()> job)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pool.addJob (std::move (job));
}

} // namespace quenwick
