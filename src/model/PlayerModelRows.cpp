#include "model/PlayerModel.h"

#include <algorithm>
#include <set>

#include "model/ModelLookup.h"

namespace quenwick
{

namespace
{
SidebarRowModel trackRow (const Track& track, std::optional<juce::Uuid> groupId)
{
    SidebarRowModel row;
    row.kind = SidebarRowModel::Kind::track;
    row.track = track;
    row.groupId = groupId;
    return row;
}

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

std::vector<SidebarRowModel> PlayerModel::buildSidebarRows() const
{
    std::vector<SidebarRowModel> rows;

    if (sidebarSearchText.isNotEmpty())
    {
        for (const auto& track : visibleTracks())
            rows.push_back (trackRow (track, std::nullopt));

        return rows;
    }

    for (const auto& group : store->getDocument().groups)
    {
        SidebarRowModel header;
        header.kind = SidebarRowModel::Kind::groupHeader;
        header.group = group;
        rows.push_back (header);

        if (group.collapsed)
            continue;

        for (const auto& track : store->tracksInGroup (group))
            rows.push_back (trackRow (track, group.id));
    }

    for (const auto& track : store->ungroupedTracks())
        rows.push_back (trackRow (track, std::nullopt));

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

    for (const auto& row : buildSidebarRows())
        if (row.kind == SidebarRowModel::Kind::track)
            ids.push_back (row.track.id);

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
