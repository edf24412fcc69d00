/*
 * Handles the track list: selection, stepping between tracks, groups, colour labels and order.
 * Selection lives in selectedTracks and trackAnchor, apart from currentTrackId, the track that is
 * loaded. Naming a group takes two stages, a request that fills groupNamePrompt and a commit that
 * acts on it, while the other changes go straight to the store. Selecting ranges and stepping both
 * depend on what the sidebar search lets through.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"
#include "model/ModelLookup.h"

namespace quenwick
{

// Built from the two members for each call; the methods below use it at once and do not keep it.
SelectionSet PlayerModel::trackSelection()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    return { selectedTracks, trackAnchor };
}

void PlayerModel::selectOnlyTrack (const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    trackSelection().selectOnly (trackId);
    selectTrack (trackId, false);
}

void PlayerModel::extendTrackSelection (const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // The range runs over the visible rows, so tracks in collapsed groups or hidden by a search
    // take no part. When no range can be made, the click counts as a plain one.
    if (! trackSelection().extendTo (trackId, visibleTrackIds(), currentTrackId))
    {
        selectOnlyTrack (trackId);
        return;
    }

    sendChangeMessage();
}

void PlayerModel::toggleTrackSelection (const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    trackSelection().toggle (trackId);
    sendChangeMessage();
}

// The anchor stays: a Shift-click later extends from it.
void PlayerModel::selectTracks (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    selectedTracks = trackIds;
    sendChangeMessage();
}

void PlayerModel::clearTrackSelection()
{
    selectTracks ({});
}

std::set<juce::Uuid> PlayerModel::trackSelectionIncluding (const juce::Uuid& trackId) const
{
    return selectionIncluding (selectedTracks, trackId);
}

// A set of ids has no useful order, so the document is walked instead: the result follows the
// library's order, and ids of no track drop out.
std::vector<juce::Uuid> PlayerModel::selectedTracksInOrder (const juce::Uuid& trackId) const
{
    const auto chosen = trackSelectionIncluding (trackId);
    std::vector<juce::Uuid> result;

    for (const auto& track : store->getDocument().tracks)
        if (chosen.count (track.id) > 0)
            result.push_back (track.id);

    return result;
}

void PlayerModel::playTrack (const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Only a track that is already playing is left alone; the current track, when paused, still
    // goes on to be selected for playing.
    if (currentTrackId == trackId && playing)
        return;

    selectTrack (trackId, true);
}

// Steps through the tracks that match the search, or through the whole library in document order
// without one, including tracks in collapsed groups. The pointers lead into the store's document,
// so the list must not be kept.
void PlayerModel::stepTrack (int delta)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto shown = visibleTrackRefs();

    if (shown.empty())
        return;

    std::optional<size_t> target;

    if (currentTrackId.has_value())
    {
        for (size_t i = 0; i < shown.size(); ++i)
        {
            if (shown[i]->id == *currentTrackId)
            {
                // Signed, so that a step back from the first track gives -1 instead of wrapping
                // round. Beyond either end nothing happens: with 5 tracks, a step of 1 from
                // position 4 stays there.
                const auto next = (juce::int64) i + delta;

                if (next < 0 || next >= (juce::int64) shown.size())
                    return;

                target = (size_t) next;
                break;
            }
        }
    }

    // Reached when no track is current or the search hides it: forward starts at the first track
    // shown, backward at the last.
    if (! target.has_value())
        target = delta <= 0 ? shown.size() - 1 : 0;

    selectTrack (shown[*target]->id, false);
    seek (0.0);
}

void PlayerModel::requestNewGroup (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (trackIds.empty())
        return;

    pauseIfPlaying();
    // No group id marks the prompt as one for a new group. The proposed name counts the groups, so
    // with 3 of them it is "Group 4"; it is not checked against names in use.
    groupNamePrompt = GroupNamePrompt { std::nullopt,
                                        "Group " + juce::String ((int) store->getDocument().groups.size() + 1) };
    sendChangeMessage();
}

void PlayerModel::requestGroupRename (const ItemGroup& group)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pauseIfPlaying();
    groupNamePrompt = GroupNamePrompt { group.id, group.name };
    sendChangeMessage();
}

void PlayerModel::commitGroupNamePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! groupNamePrompt.has_value())
        return;

    // The request is copied and the prompt emptied before anything else, so the sheet closes even
    // when the name is blank or the group no longer exists.
    const auto request = *groupNamePrompt;
    const auto name = request.name.trim();
    groupNamePrompt.reset();
    sendChangeMessage();

    if (name.isEmpty())
        return;

    if (request.groupId.has_value())
    {
        const auto groupId = *request.groupId;
        // The group may have been deleted while its sheet was open.
        const auto* group = store->findGroup (groupId);

        if (group == nullptr)
            return;

        // Copied before the update changes it. The undo step keeps the id and looks the group up
        // again, as a pointer might no longer be valid by then.
        const auto oldName = group->name;
        pushUndo ("rename of group \"" + oldName + "\"",
                  [this, groupId, oldName] { store->updateGroup (groupId, [&] (ItemGroup& g) { g.name = oldName; }); },
                  {});

        store->updateGroup (groupId, [&] (ItemGroup& g) { g.name = name; });
        return;
    }

    // The tracks come from the selection as it stands at the commit, not from the prompt.
    // Afterwards the selection is set to the tracks the new group really holds.
    if (const auto created = store->createGroup (name, selectedTracks))
    {
        selectedTracks = std::set<juce::Uuid> (created->trackIDs.begin(), created->trackIDs.end());
        sendChangeMessage();
    }
}

void PlayerModel::removeTracksFromGroups (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->removeTracksFromGroups (trackIds);
}

void PlayerModel::deleteGroup (const ItemGroup& group)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->deleteGroup (group.id);
}

// Collapsing also takes the group's tracks out of visibleTrackIds, and so out of later range
// selections.
void PlayerModel::toggleGroupCollapsed (const juce::Uuid& groupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->updateGroup (groupId, [] (ItemGroup& g) { g.collapsed = ! g.collapsed; });
}

void PlayerModel::setGroupColorLabel (int label, const juce::Uuid& groupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->updateGroup (groupId, [label] (ItemGroup& g) { g.colorLabel = label; });
}

void PlayerModel::setTrackColorLabel (int label, const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->updateTrack (trackId, [label] (Track& t) { t.colorLabel = label; });
}

void PlayerModel::setTracksColorLabel (int label, const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (trackIds.empty())
        return;

    // One pass for the whole selection rather than a search of the library per track.
    store->updateDocument ([&] (LibraryDocument& d)
    {
        // Goes by position because edit takes one, and calls edit only for the chosen tracks. Ids
        // that match no track have no effect.
        for (size_t i = 0; i < d.tracks.size(); ++i)
            if (trackIds.count (d.tracks[i].id) > 0)
                d.tracks.edit (i).colorLabel = label;
    });
}

void PlayerModel::moveTracks (const std::vector<juce::Uuid>& trackIds, std::optional<juce::Uuid> anchorId,
                              std::optional<juce::Uuid> targetGroupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // An id of no track would sit in its new group for ever and keep it from ever being empty.
    store->moveTracks (store->presentTrackIds (trackIds), anchorId, targetGroupId);
}

// Without a beforeId no group is named to stand behind the moved one; the store decides the place.
void PlayerModel::moveGroup (const juce::Uuid& groupId, std::optional<juce::Uuid> beforeId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->moveGroup (groupId, beforeId);
}

void PlayerModel::sortTracks (TrackSortKey key)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    store->sortTracks (key);
}

} // namespace quenwick
