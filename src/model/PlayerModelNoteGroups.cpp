/*
 * Handles the selection of notes in the current track, steps the loop from note to note and edits
 * note groups. Naming a new group and renaming an old one share noteGroupNamePrompt: a request
 * fills it, and the commit takes it, clears it and decides by the group id which of the two was
 * meant. Group changes go to the store together with the id of the current track.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"
#include "model/ModelLookup.h"

namespace quenwick
{

// Works directly on the two fields, so a call on the returned temporary changes the model's
// selection.
SelectionSet PlayerModel::lickSelection()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    return { selectedLicks, lickAnchor };
}

// Selecting a single note this way also loops it and starts playback, through loopNote.
void PlayerModel::selectOnlyLick (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    lickSelection().selectOnly (lick.id);
    loopNote (lick);
}

void PlayerModel::extendLickSelection (const juce::Uuid& lickId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // When no range can be made, the given note is selected alone.
    if (! lickSelection().extendTo (lickId, visibleLickIds(), activeLickId))
        lickSelection().selectOnly (lickId);

    sendChangeMessage();
}

void PlayerModel::toggleLickSelection (const juce::Uuid& lickId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    lickSelection().toggle (lickId);
    sendChangeMessage();
}

// The anchor and the loop stay.
void PlayerModel::selectLicks (const std::set<juce::Uuid>& lickIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    selectedLicks = lickIds;
    sendChangeMessage();
}

void PlayerModel::clearLickSelection()
{
    selectLicks ({});
}

std::set<juce::Uuid> PlayerModel::lickSelectionIncluding (const juce::Uuid& lickId) const
{
    return selectionIncluding (selectedLicks, lickId);
}

// Moves the loop to a neighbouring note without starting playback. The starting point is the note
// whose ends equal the current loop exactly, not activeLickId.
void PlayerModel::stepNote (int delta)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value() || track->licks.empty())
        return;

    const auto& licks = track->licks;
    // Signed, so that a step of -1 from index 0 gives -1 and is limited to 0 instead of wrapping
    // around.
    const auto count = (juce::int64) licks.size();
    std::optional<juce::int64> reference;

    if (loopA.has_value() && loopB.has_value())
    {
        for (juce::int64 i = 0; i < count; ++i)
        {
            if (licks[(size_t) i].a == *loopA && licks[(size_t) i].b == *loopB)
            {
                reference = i;
                break;
            }
        }
    }

    juce::int64 target = 0;

    // Steps stop at the ends: among 5 notes, +1 from index 4 stays at 4. If no note matches the
    // loop, a positive step goes to the first note and any other to the last.
    if (reference.has_value())
        target = juce::jlimit<juce::int64> (0, count - 1, *reference + delta);
    else
        target = delta > 0 ? 0 : count - 1;

    const auto lick = licks[(size_t) target];

    activeLickId = lick.id;
    loopA = lick.a;
    loopB = lick.b;
    loopEnabled = true;

    setPlayStart (*loopA);
    applyLoop();
    seek (lick.a);
}

void PlayerModel::requestNewNoteGroup (const std::set<juce::Uuid>& lickIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (lickIds.empty() || ! track.has_value())
        return;

    pauseIfPlaying();
    // The prompt does not carry the notes, so they become the selection, which the commit then
    // groups.
    selectedLicks = lickIds;
    // No group id marks a new group. With 3 groups present, the suggested name is "Group 4".
    noteGroupNamePrompt = GroupNamePrompt { std::nullopt, "Group " + juce::String ((int) track->noteGroups.size() + 1) };
    sendChangeMessage();
}

void PlayerModel::requestNoteGroupRename (const ItemGroup& group)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pauseIfPlaying();
    noteGroupNamePrompt = GroupNamePrompt { group.id, group.name };
    sendChangeMessage();
}

void PlayerModel::commitNoteGroupNamePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! noteGroupNamePrompt.has_value() || ! track.has_value())
        return;

    // Copied before the prompt is cleared. The prompt closes even when the name turns out empty,
    // and nothing is stored then.
    const auto request = *noteGroupNamePrompt;
    const auto name = request.name.trim();
    noteGroupNamePrompt.reset();
    sendChangeMessage();

    if (name.isEmpty())
        return;

    if (request.groupId.has_value())
    {
        // The group may have been deleted while the prompt was open.
        if (lookup::findNoteGroup (*track, *request.groupId) != nullptr)
            store->updateNoteGroup (*request.groupId, track->id, [&] (ItemGroup& g) { g.name = name; });

        return;
    }

    // Groups the notes selected at this moment, which may differ from those at the time of the
    // request.
    store->createNoteGroup (name, selectedLicks, track->id);
}

void PlayerModel::ungroupLicks (const std::set<juce::Uuid>& lickIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (const auto track = currentTrack())
        store->ungroupLicks (lickIds, track->id);
}

void PlayerModel::moveLicksToNoteGroup (const std::set<juce::Uuid>& lickIds, const juce::Uuid& noteGroupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value() || lookup::findNoteGroup (*track, noteGroupId) == nullptr)
        return;

    // Ids of notes the track does not hold would stay in the group as members of nothing.
    std::set<juce::Uuid> known;

    for (const auto& id : lickIds)
        if (lookup::findLick (*track, id) != nullptr)
            known.insert (id);

    // If none of the notes belongs to the track, the store is left alone.
    if (! known.empty())
        store->moveLicksToNoteGroup (known, noteGroupId, track->id);
}

void PlayerModel::deleteNoteGroup (const juce::Uuid& noteGroupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (const auto track = currentTrack())
        store->deleteNoteGroup (noteGroupId, track->id);
}

void PlayerModel::toggleNoteGroupCollapsed (const juce::Uuid& noteGroupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Flipped inside the update, so the stored value decides and not an earlier copy.
    if (const auto track = currentTrack())
        store->updateNoteGroup (noteGroupId, track->id, [] (ItemGroup& g) { g.collapsed = ! g.collapsed; });
}

void PlayerModel::setNoteGroupColorLabel (int label, const juce::Uuid& noteGroupId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (const auto track = currentTrack())
        store->updateNoteGroup (noteGroupId, track->id, [label] (ItemGroup& g) { g.colorLabel = label; });
}

} // namespace quenwick
