#include <gtest/gtest.h>

#include "model/LibraryFixtures.h"
#include "model/PlayerModel.h"
#include "support/Collect.h"

namespace quenwick::test
{

namespace
{
Lick noteNamed (const juce::String& name, std::vector<juce::String> tags = {})
{
    Lick lick;
    lick.name = name;
    lick.tags = std::move (tags);
    return lick;
}
} // namespace

TEST (Search, MatchingANote)
{
    const std::vector<std::tuple<Lick, const char*, bool>> cases {
        { noteNamed ("Opening Lick"), "", true },
        { noteNamed ("Opening Lick"), "lick", true },
        { noteNamed ("Opening Lick"), "bend", false },
        { noteNamed ("Turnaround", { "Riff" }), "#ri", true },
        { noteNamed ("Turnaround", { "Riff" }), "##riff", true },
        { noteNamed ("Turnaround", { "Riff" }), "iff", true },
        { noteNamed ("Turnaround", { "Solo" }), "#ri", false },
        { noteNamed ("Section #ri"), "#ri", true },
        { noteNamed ("Plain", { "#" }), "#", false }, // nothing left after the number signs
        { noteNamed ("C#"), "#", true },
    };

    for (const auto& [lick, query, expected] : cases)
        EXPECT_EQ (lickMatchesSearch (lick, query), expected) << lick.name << " / " << query;
}

TEST (Search, VisibleTracksInLibraryOrder)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    auto blues = addTrack (*store, "Blue Monk", 1.0, toneOf (440.0), false);
    auto train = addTrack (*store, "Giant Steps", 1.0, toneOf (440.0), false);
    auto ballad = addTrack (*store, "Naima", 1.0, toneOf (440.0), false);
    editTrack (*store, blues.id, [] (Track& t) { t.soloist = "Thelonious Monk"; t.instrument = "Piano"; t.year = 1954; });
    editTrack (*store, train.id, [] (Track& t) { t.instrument = "Tenor Sax"; t.notes = "piano comping"; });
    editTrack (*store, ballad.id, [] (Track& t) { t.licks.push_back (noteNamed ("Intro", { "Ballad" })); });
    PlayerModel model (std::move (store));

    const std::vector<std::pair<const char*, std::vector<juce::Uuid>>> cases {
        { "", { blues.id, train.id, ballad.id } },
        { "   ", { blues.id, train.id, ballad.id } },
        { "MONK", { blues.id } },
        { " piano ", { blues.id } }, // the free notes text is not searched
        { "sax", { train.id } },
        { "#ball", { ballad.id } },
        { "intro", { ballad.id } },
        { "1954", {} },
        { "wav", {} },
    };

    for (const auto& [query, expected] : cases)
    {
        model.setSidebarSearchText (query);
        EXPECT_EQ (idsOf (model.visibleTracks()), expected) << "'" << query << "'";
    }
}

} // namespace quenwick::test
