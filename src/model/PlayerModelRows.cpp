/*
 * Turns the library document and the search texts into the flat rows of the sidebar and the notes
 * list. For the sidebar, light entries with positions into the document are listed first, and full
 * row models are filled from them only when asked for. A search text replaces the grouped layout
 * with a plain list of matches. The visible id lists are taken from the same rows, so they follow
 * what is shown, collapsed groups included. Tags, markers and the active lick are read from the
 * document here too.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <algorithm>
#include <set>
#include "model/ModelLookup.h"
#include "model/TrackSearch.h"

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

// Splits at commas and drops repeats regardless of case, keeping the first spelling: "#Blues,
// blues, , ii-V" gives "Blues" and "ii-V".
std::vector<juce::String> parseTagList (const juce::String& text)
{
    std::vector<juce::String> tags;
    std::set<juce::String> seen;

    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
    {
        // Trimmed again after the # is gone, so "# swing" becomes "swing" and a lone "#" becomes
        // empty and is skipped.
        const auto tag = piece.trim().trimCharactersAtStart ("#").trim();

        if (tag.isEmpty())
            continue;

        const auto lower = tag.toLowerCase();

        if (seen.insert (lower).second)
            tags.push_back (tag);
    }

    return tags;
}

// Filled by position, so the order here must match the order of the struct's fields. A field added
// to the row must also be compared in shows, or a change to it would go unnoticed there.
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

// Entries hold positions into the document's tracks or groups, so they are good only until the
// document changes. The caller's vector is cleared first and can be reused between refreshes.
void PlayerModel::listSidebarRows (std::vector<SidebarRowEntry>& rows) const
{
    using Kind = SidebarRowModel::Kind;
    const auto& document = store->getDocument();
    const auto& tracks = document.tracks;
    auto& index = searchIndex();
    rows.clear();
    rows.reserve (tracks.size() + document.groups.size());

    const auto trackRow = [&] (uint32_t t, std::optional<juce::Uuid> groupId)
    {
        rows.push_back ({ Kind::track, t, index.stampAt (t), index.idAt (t), groupId });
    };

    if (! listsSidebarGroups())
    {
        // Trimmed and lowered, so a search text of spaces alone counts as none and lists every
        // track.
        const auto query = sidebarSearchText.trim().toLowerCase();

        if (query.isNotEmpty())
        {
            for (const auto t : index.find (tracks, query))
                trackRow (t, std::nullopt);
            return;
        }

        // The index must be brought up to date before trackRow reads stamps and ids from it by
        // track position.
        index.update (tracks);
        for (uint32_t t = 0; t < (uint32_t) tracks.size(); ++t)
            trackRow (t, std::nullopt);
        return;
    }

    // The store keeps where each group's tracks stand until the tracks or groups change, so a
    // refresh after an edit of a track's fields does not work it out again.
    index.update (tracks);
    const auto& groups = document.groups;
    const auto& layout = store->trackLayout();

    for (uint32_t g = 0; g < (uint32_t) groups.size(); ++g)
    {
        // A header has no track stamp, so it carries 0, and it puts the group's own id in the id
        // field; groupId is set only for tracks inside a group.
        rows.push_back ({ Kind::groupHeader, g, 0, groups[g].id, std::nullopt });

        if (groups[g].collapsed)
            continue;

        for (const auto t : layout.members[g])
            trackRow (t, groups[g].id);
    }

    // Tracks in no group come last, after all the groups.
    for (const auto t : layout.ungrouped)
        trackRow (t, std::nullopt);
}

// Returns false and leaves the rows as they were while a large fold is still running for a search.
// When that job ends it sends a change message if there is still a search text, which gives the
// caller its moment to ask again.
bool PlayerModel::listSidebarRowsIfReady (std::vector<SidebarRowEntry>& rows) const
{
    // A key typed as the list appears would otherwise hold the window for the whole fold.
    if (searchBeingPrepared && sidebarSearchText.trim().isNotEmpty()
        && searchIndex().unfoldedCount() >= largeFoldCount)
        return false;

    listSidebarRows (rows);
    return true;
}

std::vector<SidebarRowModel> PlayerModel::buildSidebarRows() const
{
    const auto& document = store->getDocument();
    std::vector<SidebarRowEntry> entries;
    listSidebarRows (entries);

    std::vector<SidebarRowModel> rows (entries.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        rows[i].kind = entries[i].kind;
        rows[i].groupId = entries[i].groupId;

        // The same index field counts in the tracks or in the groups, depending on the kind, so
        // the kind must be checked before it is used.
        if (entries[i].kind == SidebarRowModel::Kind::track)
            rows[i].track = TrackRowFields::of (document.tracks[entries[i].index]);
        else
            rows[i].group = document.groups[entries[i].index];
    }

    return rows;
}

std::vector<NoteRowModel> PlayerModel::buildNoteRows() const
{
    std::vector<NoteRowModel> rows;
    const auto track = currentTrack();

    if (! track.has_value())
        return rows;

    // Lowered here because lickMatchesSearch lowers only the lick's own texts.
    const auto query = notesSearchText.trim().toLowerCase();

    if (query.isNotEmpty())
    {
        // A search ignores the note groups and lists the matches by their a value. The sort works
        // on a copy, and licks with equal values keep their stored order.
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

        // A collapsed group still shows its header, but its licks get no rows and so are missing
        // from visibleLickIds too.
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
    std::vector<SidebarRowEntry> rows;
    listSidebarRows (rows);
    std::vector<juce::Uuid> ids;

    for (const auto& row : rows)
        if (row.kind == SidebarRowModel::Kind::track)
            ids.push_back (row.id);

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

// Gathers the tags of all tracks, one entry per tag regardless of case, in the spelling met first
// in document order.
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

    // Sorted without regard to case, to match how repeats were found: "ballad" stands before
    // "Blues".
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

// The id may outlive what it points to: with the notes panel hidden, no current track, or a lick
// no longer in that track, the answer is none. The lick is returned as a copy.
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
