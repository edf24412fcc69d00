/*
 * Edits and queries over one in-memory library document: tracks, the groups that list them by id,
 * and each track's note groups, which list lick ids through the same ItemGroup type. Most edits
 * check the owner thread, alter the document and end in changed(); edits inside a single track go
 * through updateTrack, which picks the notification. Queries read the document in library order,
 * and trackLayout caches the split of track positions over groups until the layout is reset. Edits
 * that regroup ids first take them out of their old groups, then add them to the new one.
 */
#include "library/LibraryStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/ThreadCheck.h"
#include "library/UuidTable.h"

namespace quenwick
{

namespace
{
template <typename Item>
bool contains (const std::vector<Item>& items, const Item& item)
{
    return std::find (items.begin(), items.end(), item) != items.end();
}

// Leaves a group in place even when it loses its last id. Moves rely on this: the target group may
// be empty for a moment before the moved ids are added back, and eraseEmpty runs only after that.
void eraseIds (std::vector<ItemGroup>& groups, const std::set<juce::Uuid>& ids)
{
    for (auto& group : groups)
        std::erase_if (group.trackIDs, [&] (const juce::Uuid& id) { return ids.count (id) > 0; });
}

void eraseEmpty (std::vector<ItemGroup>& groups)
{
    std::erase_if (groups, [] (const ItemGroup& group) { return group.trackIDs.empty(); });
}

bool isInAnyGroup (const std::vector<ItemGroup>& groups, const juce::Uuid& id)
{
    return std::any_of (groups.begin(), groups.end(),
                        [&] (const ItemGroup& group) { return contains (group.trackIDs, id); });
}

bool titleBefore (const Track& a, const Track& b)
{
    return a.title.compareIgnoreCase (b.title) < 0;
}

// Compares x and y, the chosen field of a and b, and falls back to the titles on a tie. An empty
// text sorts last: for x = "" and y = "Ann" the first test returns y.isEmpty(), which is false,
// and with the two swapped it is true.
bool textBefore (const juce::String& x, const juce::String& y, const Track& a, const Track& b)
{
    if (x.isEmpty() != y.isEmpty())
        return y.isEmpty();

    if (const auto c = x.compareIgnoreCase (y); c != 0)
        return c < 0;

    return titleBefore (a, b);
}

// NaN sorts after every number, so the ordering stays strict and weak.
bool durationLess (double x, double y)
{
    // Covers two NaNs as well: neither is less than the other, so they count as equal and the
    // caller's tie-break decides.
    if (std::isnan (x))
        return false;

    if (std::isnan (y))
        return true;

    return x < y;
}

// Licks with an equal a keep the order they have in the track.
std::vector<Lick> sortedByStart (std::vector<Lick> licks)
{
    std::stable_sort (licks.begin(), licks.end(), [] (const Lick& x, const Lick& y) { return x.a < y.a; });
    return licks;
}
} // namespace

//==============================================================================
juce::String trackSortKeyName (TrackSortKey key)
{
    switch (key)
    {
        case TrackSortKey::soloist:    return "Soloist";
        case TrackSortKey::instrument: return "Instrument";
        case TrackSortKey::duration:   return "Duration";
        case TrackSortKey::title:
        default:                       return "Title";
    }
}

// A strict "comes before" for sorting: equal tracks give false both ways, and an unknown key gives
// false for every pair, which makes all tracks equal.
bool compareTracks (TrackSortKey key, const Track& a, const Track& b)
{
    switch (key)
    {
        case TrackSortKey::title:      return titleBefore (a, b);
        case TrackSortKey::soloist:    return textBefore (a.soloist, b.soloist, a, b);
        case TrackSortKey::instrument: return textBefore (a.instrument, b.instrument, a, b);
        case TrackSortKey::duration:
            // Asked in both directions, because only when neither duration is less than the other
            // is it a tie for the title to settle.
            if (durationLess (a.duration, b.duration))
                return true;
            if (durationLess (b.duration, a.duration))
                return false;
            return titleBefore (a, b);
        default:
            return false;
    }
}

void removeLicksFromNoteGroups (Track& track, const std::set<juce::Uuid>& lickIds)
{
    eraseIds (track.noteGroups.edit(), lickIds);
    eraseEmpty (track.noteGroups.edit());
}

// The pointer leads into the track's own list, so it must not be kept across a change to the note
// groups. If several groups list the lick, the first one wins.
const ItemGroup* findNoteGroupOfLick (const Track& track, const juce::Uuid& lickId)
{
    for (const auto& group : track.noteGroups)
        if (contains (group.trackIDs, lickId))
            return &group;

    return nullptr;
}

// Goes through the track's licks rather than the group's ids, so an id without a lick in this
// track is skipped and the order of the ids in the group has no effect.
std::vector<Lick> licksInNoteGroup (const ItemGroup& group, const Track& track)
{
    std::vector<Lick> result;

    for (const auto& lick : track.licks)
        if (contains (group.trackIDs, lick.id))
            result.push_back (lick);

    return sortedByStart (std::move (result));
}

std::vector<Lick> ungroupedLicks (const Track& track)
{
    std::vector<Lick> result;

    for (const auto& lick : track.licks)
        if (! isInAnyGroup (track.noteGroups, lick.id))
            result.push_back (lick);

    return sortedByStart (std::move (result));
}

double noteGroupStart (const Track& track, const ItemGroup& group)
{
    const auto licks = licksInNoteGroup (group, track);
    // A group with no lick in this track gets the largest double and so sorts behind the others.
    return licks.empty() ? std::numeric_limits<double>::max() : licks.front().a;
}

std::vector<ItemGroup> sortedNoteGroups (const Track& track)
{
    // The starts are worked out once per group up front, as noteGroupStart filters and sorts the
    // licks on each call and would be costly inside the comparison. Groups starting at 12.5, 3.0
    // and with no licks come out as 3.0, 12.5, then the empty one.
    std::vector<std::pair<double, ItemGroup>> keyed;
    keyed.reserve (track.noteGroups.size());

    for (const auto& group : track.noteGroups)
        keyed.emplace_back (noteGroupStart (track, group), group);

    std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });

    std::vector<ItemGroup> result;
    result.reserve (keyed.size());

    for (auto& entry : keyed)
        result.push_back (std::move (entry.second));

    return result;
}

//==============================================================================
void LibraryStore::removeTrackIdsFromGroups (const std::set<juce::Uuid>& trackIds)
{
    eraseIds (document.groups, trackIds);
}

void LibraryStore::removeEmptyGroups()
{
    eraseEmpty (document.groups);
}

// Runs change on the stored track; an unknown id does nothing and reports nothing. For a known id
// the notification follows even if change altered nothing.
void LibraryStore::updateTrack (const juce::Uuid& trackId, const std::function<void (Track&)>& change)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    const auto index = indexOfTrack (trackId);

    if (! index.has_value())
        return;

    // Groups refer to tracks by id, so a change that replaces the id can move the track in or out
    // of a group. That takes the full changed() instead of the lighter trackFieldsChanged().
    bool sameId = true;
    document.tracks.update (*index, [&] (Track& track)
    {
        change (track);
        sameId = track.id == trackId;
    });

    if (sameId)
        trackFieldsChanged();
    else
        changed();
}

// Like updateTrack, but only marks the document unsaved and raises the revision; it calls neither
// trackFieldsChanged() nor changed().
void LibraryStore::updateTrackUnsaved (const juce::Uuid& trackId, const std::function<void (Track&)>& change)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    const auto index = indexOfTrack (trackId);

    if (! index.has_value())
        return;

    bool sameId = true;
    document.tracks.update (*index, [&] (Track& track)
    {
        change (track);
        sameId = track.id == trackId;
    });
    unsaved = true;
    ++revision;

    // The cached layout holds positions that were sorted into groups by id, so it stays valid for
    // other field changes but not for a new id.
    if (! sameId)
        layout.reset();
}

void LibraryStore::updateDocument (const std::function<void (LibraryDocument&)>& change)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    change (document);
    changed();
}

void LibraryStore::sortTracks (TrackSortKey key)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    document.tracks.stableSort ([key] (const Track& a, const Track& b) { return compareTracks (key, a, b); });
    changed();
}

std::optional<ItemGroup> LibraryStore::createGroup (const juce::String& name, const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    // Members are collected in library order and ids without a track are dropped: with tracks A,
    // B, C and the ids C, A, X the group gets A, C. If nothing is left, the function returns
    // before any existing group is touched.
    std::vector<juce::Uuid> members;
    const auto& tracks = document.tracks;

    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        if (const auto id = it.key(); trackIds.count (id) > 0)
            members.push_back (id);

    if (members.empty())
        return std::nullopt;

    // Must come before the new group is added, or its members would be stripped again and the
    // group itself erased as empty.
    removeTrackIdsFromGroups (trackIds);
    removeEmptyGroups();

    document.groups.emplace_back (juce::Uuid(), name, std::move (members));
    // Copied before changed() runs, so the returned value does not depend on what happens to the
    // groups afterwards.
    ItemGroup created = document.groups.back();

    changed();
    return created;
}

void LibraryStore::updateGroup (const juce::Uuid& groupId, const std::function<void (ItemGroup&)>& change)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    for (auto& group : document.groups)
    {
        if (group.id == groupId)
        {
            change (group);
            changed();
            return;
        }
    }
}

void LibraryStore::removeTracksFromGroups (const std::set<juce::Uuid>& trackIds)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    removeTrackIdsFromGroups (trackIds);
    removeEmptyGroups();
    changed();
}

void LibraryStore::deleteGroup (const juce::Uuid& groupId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    std::erase_if (document.groups, [&] (const ItemGroup& group) { return group.id == groupId; });
    changed();
}

void LibraryStore::moveGroup (const juce::Uuid& groupId, std::optional<juce::Uuid> beforeId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    // Once the group is taken out, a search for its own id would fail and send it to the end, so
    // moving it before itself is ruled out here.
    if (beforeId.has_value() && *beforeId == groupId)
        return;

    auto& groups = document.groups;
    const auto it = std::find_if (groups.begin(), groups.end(), [&] (const ItemGroup& g) { return g.id == groupId; });

    if (it == groups.end())
        return;

    ItemGroup moving = std::move (*it);
    groups.erase (it);

    // Looked up only after the erase, which invalidates earlier iterators. Moving A before C in A,
    // B, C, D leaves B, C, D and inserts at C, giving B, A, C, D. With no beforeId, or one that
    // matches no group, the group goes to the end.
    auto destination = groups.end();

    if (beforeId.has_value())
        destination = std::find_if (groups.begin(), groups.end(), [&] (const ItemGroup& g) { return g.id == *beforeId; });

    groups.insert (destination, std::move (moving));
    changed();
}

// Moves tracks in front of the anchor, or to the end without one, and makes them members of the
// target group, or of no group when none is given. Group membership and library position are
// changed separately, the groups first.
void LibraryStore::moveTracks (const std::vector<juce::Uuid>& trackIds, std::optional<juce::Uuid> anchorId,
                               std::optional<juce::Uuid> targetGroupId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (trackIds.empty())
        return;

    const std::set<juce::Uuid> moving (trackIds.begin(), trackIds.end());
    auto& tracks = document.tracks;

    // An anchor that moves itself hands over to the next track that stays.
    if (anchorId.has_value() && moving.count (*anchorId) > 0)
    {
        const auto anchor = *anchorId;
        anchorId.reset();

        if (const auto at = tracks.find (anchor); at.has_value())
        {
            // With tracks A, B, C, D, moving B and D and anchor B, the next one that stays is C.
            // Taking out B and D leaves A, C, and the two go in before C. If no later track stays,
            // the anchor remains empty and they go to the end.
            for (auto next = tracks.begin() + (std::ptrdiff_t) *at + 1; next != tracks.end(); ++next)
            {
                if (moving.count (next.key()) == 0)
                {
                    anchorId = next.key();
                    break;
                }
            }
        }
    }

    removeTrackIdsFromGroups (moving);

    if (targetGroupId.has_value())
    {
        for (auto& group : document.groups)
        {
            if (group.id == *targetGroupId)
            {
                group.trackIDs.insert (group.trackIDs.end(), trackIds.begin(), trackIds.end());
                break;
            }
        }
    }

    // Only now, after the insertion: a target group whose members were all among the moved tracks
    // was empty a moment ago and would have been lost.
    removeEmptyGroups();

    // The tracks themselves are not copied: only their places change, and only the parts of the
    // list that held them or take them are.
    auto moved = tracks.extractSlotsByKey ([&moving] (const juce::Uuid& id) { return moving.count (id) > 0; });
    // Searched for after the extraction, since taking tracks out shifts the positions behind them.
    // An anchor that is not in the list means the end.
    const auto anchorAt = anchorId.has_value() ? tracks.find (*anchorId) : std::nullopt;

    tracks.insertSlots (tracks.begin() + (std::ptrdiff_t) anchorAt.value_or (tracks.size()), std::move (moved));

    changed();
}

std::optional<ItemGroup> LibraryStore::createNoteGroup (const juce::String& name, const std::set<juce::Uuid>& lickIds,
                                                        const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    const auto* track = findTrack (trackId);

    if (track == nullptr)
        return std::nullopt;

    std::vector<juce::Uuid> members;

    for (const auto& lick : track->licks)
        if (lickIds.count (lick.id) > 0)
            members.push_back (lick.id);

    if (members.empty())
        return std::nullopt;

    // Built outside the update so that the same group, with the same id, is both stored and
    // returned.
    ItemGroup group (juce::Uuid(), name, std::move (members));

    updateTrack (trackId, [&] (Track& t)
    {
        // Old memberships go first; run after the push, this would empty the new group and delete
        // it.
        removeLicksFromNoteGroups (t, lickIds);
        t.noteGroups.push_back (group);
    });

    return group;
}

// When the track exists but the note group does not, change is not called, yet updateTrack still
// sends its notification.
void LibraryStore::updateNoteGroup (const juce::Uuid& noteGroupId, const juce::Uuid& trackId,
                                    const std::function<void (ItemGroup&)>& change)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    updateTrack (trackId, [&] (Track& t)
    {
        for (auto& group : t.noteGroups)
        {
            if (group.id == noteGroupId)
            {
                change (group);
                return;
            }
        }
    });
}

// Only the group goes; its licks stay in the track and turn up in ungroupedLicks unless another
// group lists them.
void LibraryStore::deleteNoteGroup (const juce::Uuid& noteGroupId, const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    updateTrack (trackId, [&] (Track& t)
    {
        erase_if (t.noteGroups, [&] (const ItemGroup& group) { return group.id == noteGroupId; });
    });
}

void LibraryStore::ungroupLicks (const std::set<juce::Uuid>& lickIds, const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    updateTrack (trackId, [&] (Track& t) { removeLicksFromNoteGroups (t, lickIds); });
}

void LibraryStore::moveLicksToNoteGroup (const std::set<juce::Uuid>& lickIds, const juce::Uuid& noteGroupId,
                                         const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    updateTrack (trackId, [&] (Track& t)
    {
        // Does not use removeLicksFromNoteGroups, which also drops empty groups: if the target
        // held only L1 and L1 and L2 are moved to it, the target would vanish before the licks
        // could be added. Empty groups are dropped at the end instead.
        eraseIds (t.noteGroups.edit(), lickIds);

        for (auto& group : t.noteGroups)
        {
            if (group.id == noteGroupId)
            {
                group.trackIDs.insert (group.trackIDs.end(), lickIds.begin(), lickIds.end());
                break;
            }
        }

        eraseEmpty (t.noteGroups.edit());
    });
}

// The lick and its group memberships go in a single update, so no note group is left naming a
// deleted lick, and a group that held only this lick disappears with it.
void LibraryStore::deleteLick (const juce::Uuid& lickId, const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    updateTrack (trackId, [&] (Track& t)
    {
        erase_if (t.licks, [&] (const Lick& lick) { return lick.id == lickId; });
        removeLicksFromNoteGroups (t, { lickId });
    });
}

//==============================================================================
std::optional<size_t> LibraryStore::indexOfTrack (const juce::Uuid& trackId) const
{
    return document.tracks.find (trackId);
}

// Null for an unknown id. The pointer leads into the document, so it should not be held across an
// edit of the tracks.
const Track* LibraryStore::findTrack (const juce::Uuid& trackId) const
{
    const auto index = indexOfTrack (trackId);
    return index.has_value() ? &document.tracks[*index] : nullptr;
}

const ItemGroup* LibraryStore::findGroup (const juce::Uuid& groupId) const
{
    for (const auto& group : document.groups)
        if (group.id == groupId)
            return &group;

    return nullptr;
}

const ItemGroup* LibraryStore::findGroupOfTrack (const juce::Uuid& trackId) const
{
    for (const auto& group : document.groups)
        if (contains (group.trackIDs, trackId))
            return &group;

    return nullptr;
}

// Returns copies in library order, not in the order of the group's ids; ids without a track are
// skipped.
std::vector<Track> LibraryStore::tracksInGroup (const ItemGroup& group) const
{
    const std::unordered_set<juce::Uuid> members (group.trackIDs.begin(), group.trackIDs.end());
    std::vector<Track> result;

    const auto& tracks = document.tracks;

    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        if (members.count (it.key()) > 0)
            result.push_back (*it);

    return result;
}

std::vector<Track> LibraryStore::ungroupedTracks() const
{
    std::unordered_set<juce::Uuid> grouped;

    for (const auto& group : document.groups)
        grouped.insert (group.trackIDs.begin(), group.trackIDs.end());

    std::vector<Track> result;

    const auto& tracks = document.tracks;

    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        if (grouped.count (it.key()) == 0)
            result.push_back (*it);

    return result;
}

// For each group, by its index in document.groups, the positions of its tracks, and apart from
// these the positions of tracks in no group. Built on first use and then returned from the cache,
// so the positions hold only while tracks and groups stay as they were.
const TrackLayout& LibraryStore::trackLayout() const
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);

    if (layout.has_value())
        return *layout;

    // One pass over the tracks instead of one per group, through a flat table of the members.
    const auto& groups = document.groups;
    size_t memberCount = 0;
    for (const auto& group : groups)
        memberCount += group.trackIDs.size();

    // The sum of all list lengths is an upper bound on the distinct ids, as an id listed twice is
    // counted twice.
    UuidTable firstGroupOf (memberCount);
    std::vector<std::pair<juce::Uuid, uint32_t>> laterGroups; // a track listed by more than one group

    for (uint32_t g = 0; g < (uint32_t) groups.size(); ++g)
    {
        for (const auto& id : groups[g].trackIDs)
        {
            // Gives back the group already stored for the id, or g if it is new. An id in groups 0
            // and 2 yields 0 the second time, so (id, 2) goes to laterGroups. A repeat within
            // group 0 yields 0 again and is ignored; a repeat within group 2 is caught by the
            // contains check, so no track is listed twice in a group.
            const auto first = firstGroupOf.insert (id, g);

            if (first != g && ! contains (laterGroups, std::make_pair (id, g)))
                laterGroups.emplace_back (id, g);
        }
    }

    auto& result = layout.emplace();
    result.members.resize (groups.size());
    const auto& tracks = document.tracks;

    // Counts along with the iterator; as it only rises, each list of positions ends up in library
    // order.
    uint32_t t = 0;

    for (auto it = tracks.begin(); it != tracks.end(); ++it, ++t)
    {
        const auto id = it.key();
        const auto* group = firstGroupOf.find (id);

        if (group == nullptr)
        {
            result.ungrouped.push_back (t);
            continue;
        }

        result.members[*group].push_back (t);

        // A plain search is enough here, because the list is empty unless some track is in more
        // than one group.
        for (const auto& [laterId, g] : laterGroups)
            if (laterId == id)
                result.members[g].push_back (t);
    }

    return result;
}

std::vector<juce::Uuid> LibraryStore::presentTrackIds (const std::vector<juce::Uuid>& ids) const
{
    const std::unordered_set<juce::Uuid> wanted (ids.begin(), ids.end());
    std::unordered_set<juce::Uuid> found;

    const auto& tracks = document.tracks;

    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        if (const auto id = it.key(); wanted.count (id) > 0)
            found.insert (id);

    std::vector<juce::Uuid> result;

    // Erasing the id as it is used keeps the order of ids and drops repeats: with A and B in the
    // library, the ids B, X, A, B give B, A.
    for (const auto& id : ids)
        if (found.erase (id) > 0)
            result.push_back (id);

    return result;
}

} // namespace quenwick
