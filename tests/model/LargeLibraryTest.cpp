// The row builder and the per-action queries on a library of 5,000 tracks in 50 groups, each
// against a plain reading of the rules: the one-pass forms must give the same answers.

#include <gtest/gtest.h>

#include <random>

#include "model/PlainSearch.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{
namespace
{

// Builds one big library and holds the store's and the model's answers against slow, literal loops
// over the same document. largeLibrary makes the data; expectedRows, contains and plainTrackSearch
// give the expected side, while describe, trackIdsOf and idsOf turn real results into texts or ids
// that compare in order. The first test only reads, through a model opened after the document is
// in place. The second changes the store step by step, each step starting from the track order the
// one before has put back.
constexpr int trackCount = 5000;
// Each group gets 5000 * 2 / 3 / 50 = 66 members in whole-number arithmetic, so 3,300 tracks are
// grouped and 1,700 are left over.
constexpr int groupCount = 50;

LibraryDocument largeLibrary()
{
    // The fixed seed repeats the same shuffle pattern on each run with one standard library,
    // though the track ids themselves are new.
    std::mt19937 random (21);
    const juce::StringArray soloists { "Charlie Parker", "Bill Evans", "Wes Montgomery", "" };
    const juce::StringArray tags { "blue", "bebop", "ballad" };
    LibraryDocument document;

    for (int i = 0; i < trackCount; ++i)
    {
        Track track;
        track.id = juce::Uuid();
        track.title = "Track " + juce::String (i);
        track.soloist = soloists[i % soloists.size()];
        track.fileName = track.title + ".wav";

        if (i % 9 == 0)
            track.licks.push_back (makeNote (1, "Riff " + juce::String (i), 1.0, 2.0, { tags[i % tags.size()] }));

        document.tracks.push_back (track);
    }

    // Members in shuffled order, a third of the tracks in no group, a few tracks listed by two
    // groups and ids of no track, as an edited or hand-made library.json may hold.
    std::vector<juce::Uuid> ids;
    for (const auto& track : document.tracks)
        ids.push_back (track.id);
    // After the shuffle a group's member order differs from the order of the tracks, so the tests
    // can tell which of the two an answer follows.
    std::shuffle (ids.begin(), ids.end(), random);

    for (int g = 0; g < groupCount; ++g)
    {
        ItemGroup group (juce::Uuid(), "Group " + juce::String (g), {});
        group.collapsed = g % 7 == 3;

        // Each group takes its own slice of the shuffled ids: positions 0 to 65 for group 0, 66 to
        // 131 for group 1. The slices never overlap, so double listing comes only from the block
        // below.
        for (int m = 0; m < trackCount * 2 / 3 / groupCount; ++m)
            group.trackIDs.push_back (ids[(size_t) (g * (trackCount * 2 / 3 / groupCount) + m)]);

        if (g % 10 == 5)
        {
            // Groups 5, 15, 25, 35 and 45 also list a track of an earlier group: group 5 takes
            // position 120, from the slice of group 1. Group 35 takes 720 from group 10, which is
            // collapsed, so that track has a row under only one of its two groups.
            group.trackIDs.push_back (ids[(size_t) ((g + 1) * 20)]);
            group.trackIDs.push_back (juce::Uuid());
        }

        document.groups.push_back (group);
    }

    return document;
}

bool contains (const std::vector<juce::Uuid>& ids, const juce::Uuid& id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// Rows written as text: "G<id>" for a header, "T<id>" or "T<id>/<group id>" for a track.
std::vector<juce::String> expectedRows (const LibraryDocument& document, const juce::String& search)
{
    std::vector<juce::String> rows;

    // A search gives a flat list with neither headers nor group ids. Two spaces count as a search
    // here, since only the empty string fails isNotEmpty.
    if (search.isNotEmpty())
    {
        for (const auto& id : plainTrackSearch (document, search))
            rows.push_back ("T" + id.toString());

        return rows;
    }

    for (const auto& group : document.groups)
    {
        rows.push_back ("G" + group.id.toString());

        // Walking the tracks rather than group.trackIDs gives document order, drops ids of no
        // track and lists a track once per group. A track in two open groups gets a row under
        // each; a collapsed group shows its header alone.
        if (! group.collapsed)
            for (const auto& track : document.tracks)
                if (contains (group.trackIDs, track.id))
                    rows.push_back ("T" + track.id.toString() + "/" + group.id.toString());
    }

    for (const auto& track : document.tracks)
    {
        // Collapsed groups count too, so a track listed only by a collapsed group has no row at
        // all instead of turning up among the loose ones.
        const bool grouped = std::any_of (document.groups.begin(), document.groups.end(),
                                          [&] (const ItemGroup& g) { return contains (g.trackIDs, track.id); });
        if (! grouped)
            rows.push_back ("T" + track.id.toString());
    }

    return rows;
}

std::vector<juce::String> describe (const std::vector<SidebarRowModel>& rows)
{
    return collect (rows, [] (const SidebarRowModel& r)
    {
        if (r.kind == SidebarRowModel::Kind::groupHeader)
            return "G" + r.group.id.toString();

        return "T" + r.track.id.toString() + (r.groupId.has_value() ? "/" + r.groupId->toString() : juce::String());
    });
}

// Repeats are kept: a track shown under two open groups gives its id twice, and visibleTrackIds
// must do the same.
std::vector<juce::Uuid> trackIdsOf (const std::vector<SidebarRowModel>& rows)
{
    std::vector<juce::Uuid> ids;
    for (const auto& row : rows)
        if (row.kind == SidebarRowModel::Kind::track)
            ids.push_back (row.track.id);
    return ids;
}

std::vector<juce::Uuid> idsOf (const std::vector<Track>& tracks)
{
    return collect (tracks, [] (const Track& t) { return t.id; });
}

} // namespace

TEST (LargeLibrary, RowsAndQueriesAgreeWithThePlainReading)
{
    TestLibrary lib;
    const auto document = largeLibrary();
    lib.edit ([&] (LibraryDocument& d) { d = document; });
    auto& model = lib.open();
    const auto& store = lib.libraryStore();

    for (const juce::String search : { "", "track 12", "bill", "#blue", "riff 99", "  ", "nothing like it" })
    {
        SCOPED_TRACE ("'" + search + "'");
        model.setSidebarSearchText (search);
        const auto rows = model.buildSidebarRows();
        EXPECT_EQ (describe (rows), expectedRows (document, search));
        EXPECT_EQ (model.visibleTrackIds(), trackIdsOf (rows));
        EXPECT_EQ (idsOf (model.visibleTracks()), plainTrackSearch (document, search));
        EXPECT_EQ (collect (model.visibleTrackRefs(), [] (const Track* t) { return t->id; }),
                   plainTrackSearch (document, search));
    }

    std::vector<juce::Uuid> ungrouped;

    for (const auto& track : document.tracks)
    {
        // The first group in document order wins for a track listed twice: position 120 of the
        // shuffled ids must give group 1, not group 5.
        const ItemGroup* first = nullptr;

        for (const auto& group : document.groups)
            if (first == nullptr && contains (group.trackIDs, track.id))
                first = &group;

        const auto* found = store.findGroupOfTrack (track.id);
        // Ends the test when only one side found a group, so found can be dereferenced below
        // whenever first is set.
        ASSERT_EQ (found != nullptr, first != nullptr);
        if (first != nullptr)
            EXPECT_EQ (found->id, first->id);
        else
            ungrouped.push_back (track.id);
    }

    EXPECT_EQ (idsOf (store.ungroupedTracks()), ungrouped);

    for (const auto& group : document.groups)
    {
        std::vector<juce::Uuid> members;
        for (const auto& track : document.tracks)
            if (contains (group.trackIDs, track.id))
                members.push_back (track.id);

        EXPECT_EQ (idsOf (store.tracksInGroup (group)), members) << group.name;
    }

    // Present ids keep the asked order, once each, without ids of no track.
    const auto a = document.tracks[4000].id;
    // Track 4000 is asked for before track 7, so an answer in document order would fail.
    const auto b = document.tracks[7].id;
    EXPECT_EQ (store.presentTrackIds ({ a, juce::Uuid(), b, a }), (std::vector<juce::Uuid> { a, b }));
}

TEST (LargeLibrary, ManyTracksMovedDeletedAndRestored)
{
    TestLibrary lib;
    const auto document = largeLibrary();
    lib.edit ([&] (LibraryDocument& d) { d = document; });
    auto& store = lib.libraryStore();

    // Every seventh track, with the first and the last, goes and comes back in its place.
    std::set<juce::Uuid> chosen;
    // Takes 0, 7, 14 and so on up to 4998, which is 715 tracks. The last one, 4999, is no multiple
    // of 7 and is added below, making 716.
    for (size_t i = 0; i < document.tracks.size(); i += 7)
        chosen.insert (document.tracks[i].id);
    chosen.insert (document.tracks.back().id);

    const auto record = store.removeTracks (chosen);
    EXPECT_EQ (record.removed.size(), chosen.size());
    EXPECT_EQ (store.getDocument().tracks.size(), document.tracks.size() - chosen.size());
    EXPECT_TRUE (std::none_of (store.getDocument().tracks.begin(), store.getDocument().tracks.end(),
                               [&] (const Track& t) { return chosen.count (t.id) > 0; }));

    store.restoreRemovedTracks (record);
    EXPECT_EQ (idsOf (store.getDocument().tracks), idsOf (document.tracks));
    // Comparing the groups with the original ones shows that the memberships are back as well as
    // the tracks.
    EXPECT_EQ (store.getDocument().groups, document.groups);

    store.restoreRemovedTracks (record);
    EXPECT_EQ (store.getDocument().tracks.size(), document.tracks.size()) << "a second restore adds nothing";

    // A record restored after one of its tracks came back: the others return, in their places.
    auto partly = store.removeTracks ({ document.tracks[0].id, document.tracks[10].id, document.tracks[20].id });
    // Restores track 0 alone through a record built by hand, so the full record on the next line
    // meets one track already present and two still gone.
    store.restoreRemovedTracks ({ { partly.removed[0] }, store.getDocument().groups, std::nullopt });
    store.restoreRemovedTracks (partly);
    EXPECT_EQ (idsOf (store.getDocument().tracks), idsOf (document.tracks));

    // A few tracks far apart, in different chunks: exactly those go, and come back in place.
    const std::vector<size_t> spread { 5, 700, 1900, document.tracks.size() - 1 };
    std::set<juce::Uuid> few;
    auto withoutThem = idsOf (document.tracks);
    // Erases from the back so that the smaller positions stay valid: with 5 taken out first, the
    // track at 700 would stand at 699.
    for (auto i = spread.rbegin(); i != spread.rend(); ++i)
    {
        few.insert (document.tracks[*i].id);
        withoutThem.erase (withoutThem.begin() + (std::ptrdiff_t) *i);
    }
    const auto fewGone = store.removeTracks (few);
    EXPECT_EQ (idsOf (store.getDocument().tracks), withoutThem);
    store.restoreRemovedTracks (fewGone);
    EXPECT_EQ (idsOf (store.getDocument().tracks), idsOf (document.tracks));

    // Many tracks into one group before an anchor: the plain reading moves them one by one.
    std::vector<juce::Uuid> moving;
    for (size_t i = 3; i < document.tracks.size(); i += 11)
        moving.push_back (document.tracks[i].id);
    // The anchor is itself one of the moving tracks, as 3 + 11 * 227 = 2500. The block must
    // therefore land where the anchor stood, between tracks 2499 and 2501.
    const auto anchor = document.tracks[2500].id;
    const auto target = document.groups[12].id;

    std::vector<juce::Uuid> expected;
    for (const auto& track : document.tracks)
    {
        // Puts in the whole block, in the order asked for, at the anchor's place. The check below
        // then skips the anchor, which has already come with the block.
        if (track.id == anchor)
            expected.insert (expected.end(), moving.begin(), moving.end());
        if (! contains (moving, track.id))
            expected.push_back (track.id);
    }

    store.moveTracks (moving, anchor, target);
    EXPECT_EQ (idsOf (store.getDocument().tracks), expected);

    for (const auto& id : moving)
    {
        // The store answers with the first group that lists a track, so a listing left behind in
        // one of groups 0 to 11 would show here.
        const auto* group = store.findGroupOfTrack (id);
        ASSERT_NE (group, nullptr);
        EXPECT_EQ (group->id, target);
    }
}

} // namespace quenwick::test
