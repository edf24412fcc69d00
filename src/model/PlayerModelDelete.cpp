#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{
namespace
{

// What a track deletion's undo entry holds. Its files stay on disk while the deletion can still
// be undone; they go to the trash when the entry falls out of the list, or when the model ends
// with the entry still in it, so that nothing is left in Media without a track. Either way only
// once library.json has lost the tracks: the store's writer trashes them after a save at or after
// the removal's own reached the disk, and never when none did (the next start brings them back).
struct TrackDeletion
{
    enum class State
    {
        pending,
        undone,
        expired
    };

    TrackDeletion (PlayerModel& m, LibraryStore& s, RemovedTracks r, std::vector<Track> t)
        : model (&m), store (&s), record (std::move (r)), tracks (std::move (t))
    {
    }

    // Dropped with the undo list while the model is destroyed: the store outlives the list.
    ~TrackDeletion()
    {
        if (state == State::pending && store != nullptr)
            store->deleteFilesOfRemovedTracksOnceSaved (tracks, {}, record.saveTicket);
    }

    void undo()
    {
        state = State::undone;

        if (model != nullptr)
        {
            store->restoreRemovedTracks (record);
            model->findMissingMedia();
        }
    }

    void expire();

    TrackDeletion (const TrackDeletion&) = delete;
    TrackDeletion& operator= (const TrackDeletion&) = delete;

    juce::WeakReference<PlayerModel> model;
    LibraryStore* store = nullptr;
    RemovedTracks record;
    std::vector<Track> tracks; // in removal order
    State state = State::pending;
};

// The undo function of a track deletion, as a type of its own so that an expiring deletion can
// find the others still in the undo list.
struct UndoTrackDeletion
{
    std::shared_ptr<TrackDeletion> deletion;
    void operator()() const { deletion->undo(); }
};

struct ExpireTrackDeletion
{
    std::shared_ptr<TrackDeletion> deletion;
    void operator()() const { deletion->expire(); }
};

void TrackDeletion::expire()
{
    state = State::expired;

    if (model == nullptr)
        return;

    // Files a deletion still in the list could bring back stay where they are.
    std::set<juce::String> heldNames;

    for (const auto& entry : model->getUndoList())
    {
        const auto* other = entry.undo.target<UndoTrackDeletion>();

        if (other == nullptr || other->deletion.get() == this || other->deletion->state != State::pending)
            continue;

        for (const auto& track : other->deletion->tracks)
        {
            heldNames.insert (track.fileName);

            if (track.videoFileName.isNotEmpty())
                heldNames.insert (track.videoFileName);
        }
    }

    store->deleteFilesOfRemovedTracksOnceSaved (tracks, std::move (heldNames), record.saveTicket);
}

} // namespace

void PlayerModel::requestTrackDelete (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto present = store->presentTrackIds ({ trackIds.begin(), trackIds.end() });
    std::set<juce::Uuid> existing (present.begin(), present.end());

    if (existing.empty())
        return;

    deleteTracksPrompt = std::move (existing);
    sendChangeMessage();
}

void PlayerModel::commitTrackDelete()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! deleteTracksPrompt.has_value())
        return;

    const auto ids = *deleteTracksPrompt;
    deleteTracksPrompt.reset();

    for (const auto& id : ids)
        selectedTracks.erase (id);

    if (trackAnchor.has_value() && ids.count (*trackAnchor) > 0)
        trackAnchor.reset();

    if (currentTrackId.has_value() && ids.count (*currentTrackId) > 0)
        unloadCurrentTrack();

    auto record = store->removeTracks (ids);

    std::vector<Track> removed;

    for (const auto& r : record.removed)
        removed.push_back (r.track);

    const auto description = removed.size() == 1
                                 ? "delete of \"" + removed.front().title + "\""
                                 : "delete of " + juce::String ((int) removed.size()) + " tracks";

    auto deletion = std::make_shared<TrackDeletion> (*this, *store, std::move (record), std::move (removed));
    pushUndo (description, UndoTrackDeletion { deletion }, ExpireTrackDeletion { deletion });

    findMissingMedia();
    sendChangeMessage();
}

void PlayerModel::requestNoteDelete (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    noteDeletePrompt = lick;
    sendChangeMessage();
}

void PlayerModel::commitNoteDelete()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! noteDeletePrompt.has_value())
        return;

    const auto lick = *noteDeletePrompt;
    noteDeletePrompt.reset();
    activeLickId.reset();
    deleteNote (lick);
    sendChangeMessage();
}

} // namespace quenwick
