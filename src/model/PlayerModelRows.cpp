#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <algorithm>
#include <set>
#include "model/ModelLookup.h"

namespace quenwick
{

namespace
{
NoteRowModel noteRow (const Lick& lick, std::optional<juce::Uuid> groupId)
{
    NoteRowModel row;
    row.kind = NoteRowModel::Kind::note;
    row.lick = lick;
    row.groupId = groupId;
    return row;
}

} // namespace

std::vector<juce::String> parseTagList (const juce::String& text)
{
    std::vector<juce::String> tags;
    std::set<juce::String> seen;

    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto tag = piece.trim().trimCharactersAtStart ("#").trim();

        if (tag.isEmpty())
            continue;

        const auto lower = tag.toLowerCase();

        if (seen.insert (lower).second)
            tags.push_back (tag);
    }

    return tags;
}

TrackRowFields TrackRowFields::of (const Track& t)
{
    return { t.id, t.title, t.soloist, t.instrument, t.year, t.colorLabel, t.duration, t.licks.size() };
}

bool TrackRowFields::shows (const Track& t) const
{
    // A row's texts share the document's buffers until either changes, and JUCE compares
    // such strings by pointer alone.
    return id == t.id && title == t.title && soloist == t.soloist && instrument == t.instrument
        && year == t.year && colorLabel == t.colorLabel && duration == t.duration
        && noteCount == t.licks.size();
}

bool SidebarRowModel::matches (const SidebarRowRef& ref) const
{
    if (kind != ref.kind || groupId != ref.groupId)
        return false;

    return kind == Kind::groupHeader ? group == *ref.group : track.shows (*ref.track);
}

SidebarRowModel SidebarRowRef::toRow() const
{
    SidebarRowModel row;
    row.kind = kind;
    row.groupId = groupId;

    if (kind == SidebarRowModel::Kind::track)
        row.track = TrackRowFields::of (*track);
    else
        row.group = *group;

    return row;
}

std::vector<SidebarRowRef> PlayerModel::sidebarRowRefs() const
{
    const auto& document = store->getDocument();
    std::vector<SidebarRowRef> rows;

    if (sidebarSearchText.isNotEmpty())
    {
        for (const auto* track : visibleTrackRefs())
            rows.push_back ({ SidebarRowModel::Kind::track, nullptr, track, std::nullopt });

        return rows;
    }

    // The store keeps where each group's tracks stand until the tracks or groups change, so a
    // refresh after an edit of a track's fields does not work it out again.
    const auto& groups = document.groups;
    const auto& tracks = document.tracks;
    const auto& layout = store->trackLayout();

    rows.reserve (groups.size() + document.tracks.size());

    for (size_t g = 0; g < groups.size(); ++g)
    {
        rows.push_back ({ SidebarRowModel::Kind::groupHeader, &groups[g], nullptr, std::nullopt });

        if (groups[g].collapsed)
            continue;

        for (const auto t : layout.members[g])
            rows.push_back ({ SidebarRowModel::Kind::track, nullptr, &tracks[t], groups[g].id });
    }

    for (const auto t : layout.ungrouped)
        rows.push_back ({ SidebarRowModel::Kind::track, nullptr, &tracks[t], std::nullopt });

    return rows;
}

std::vector<SidebarRowModel> PlayerModel::buildSidebarRows() const
{
    const auto refs = sidebarRowRefs();
    std::vector<SidebarRowModel> rows;
    rows.reserve (refs.size());

    for (const auto& ref : refs)
        rows.push_back (ref.toRow());

    return rows;
}

std::vector<NoteRowModel> PlayerModel::buildNoteRows() const
{
    std::vector<NoteRowModel> rows;
    const auto track = currentTrack();

    if (! track.has_value())
        return rows;

    const auto query = notesSearchText.trim().toLowerCase();

    if (query.isNotEmpty())
    {
        auto licks = track->licks;
        std::stable_sort (licks.begin(), licks.end(), [] (const Lick& x, const Lick& y) { return x.a < y.a; });

        for (const auto& lick : licks)
            if (lickMatchesSearch (lick, query))
                rows.push_back (noteRow (lick, std::nullopt));

        return rows;
    }

    for (const auto& group : sortedNoteGroups (*track))
    {
        NoteRowModel header;
        header.kind = NoteRowModel::Kind::noteGroupHeader;
        header.group = group;
        rows.push_back (header);

        if (group.collapsed)
            continue;

        for (const auto& lick : licksInNoteGroup (group, *track))
            rows.push_back (noteRow (lick, group.id));
    }

    for (const auto& lick : ungroupedLicks (*track))
        rows.push_back (noteRow (lick, std::nullopt));

    return rows;
}

std::vector<juce::Uuid> PlayerModel::visibleTrackIds() const
{
    std::vector<juce::Uuid> ids;

    for (const auto& row : sidebarRowRefs())
        if (row.kind == SidebarRowModel::Kind::track)
            ids.push_back (row.track->id);

    return ids;
}

std::vector<juce::Uuid> PlayerModel::visibleLickIds() const
{
    std::vector<juce::Uuid> ids;

    for (const auto& row : buildNoteRows())
        if (row.kind == NoteRowModel::Kind::note)
            ids.push_back (row.lick.id);

    return ids;
}

std::vector<juce::String> PlayerModel::collectNoteTags() const
{
    std::vector<juce::String> tags;
    std::set<juce::String> seen;

    for (const auto& track : store->getDocument().tracks)
    {
        for (const auto& lick : track.licks)
        {
            for (const auto& tag : lick.tags)
            {
                if (seen.insert (tag.toLowerCase()).second)
                    tags.push_back (tag);
            }
        }
    }

    std::stable_sort (tags.begin(), tags.end(),
                      [] (const juce::String& x, const juce::String& y) { return x.compareIgnoreCase (y) < 0; });
    return tags;
}

std::vector<Marker> PlayerModel::currentMarkers() const
{
    if (const auto track = currentTrack())
        return track->markers;

    return {};
}

std::optional<Lick> PlayerModel::activeLick() const
{
    if (! notesPanelVisible || ! activeLickId.has_value())
        return std::nullopt;

    if (const auto track = currentTrack())
        if (const auto* lick = lookup::findLick (*track, *activeLickId))
            return *lick;

    return std::nullopt;
}

} // namespace quenwick
