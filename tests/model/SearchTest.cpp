#include <gtest/gtest.h>

#include <clocale>

#include "model/LibraryFixtures.h"
#include "model/PlainSearch.h"
#include "model/PlayerModel.h"
#include "model/TrackSearch.h"
#include "support/Collect.h"
#include "support/MessageLoop.h"
#include "support/PlayerModelTestAccess.h"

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

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Letters are lower-cased as the C library's current locale lowers them: the program's "C"
// locale lowers ASCII only, a UTF-8 one lowers accented and Greek letters as well.
struct ScopedCharacterLocale
{
    explicit ScopedCharacterLocale (const char* name) : previous (std::setlocale (LC_CTYPE, nullptr)) { std::setlocale (LC_CTYPE, name); }
    ~ScopedCharacterLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }
    std::string previous;
};

Track trackOf (const char* title, const char* soloist, const char* instrument, std::vector<Lick> licks = {})
{
    Track track (utf8 (title) + ".wav", utf8 (title), utf8 (soloist), utf8 (instrument), std::nullopt, 60.0, juce::Uuid());
    track.licks = std::move (licks);
    return track;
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

namespace
{
// Types the queries after each change of a library and compares what the model finds with what
// reading every field afresh finds.
void searchAsTheLibraryChanges()
{
    TempFolder folder;
    auto store = openStore (folder.path(), 3600.0);
    store->updateDocument ([] (LibraryDocument& d)
    {
        auto monk = trackOf ("Blue Monk", "Thelonious Monk", "Piano");
        monk.year = 1954;
        monk.notes = "piano comping";
        d.tracks.push_back (monk);
        d.tracks.push_back (trackOf ("Caf\xc3\xa9 au Lait", "\xc3\x89lodie Durand", "Fl\xc3\xbbte", { noteNamed ("Intro", { "Bossa" }) }));
        d.tracks.push_back (trackOf ("STRASSE", "J\xc3\xbcrgen \xc3\x96lberg", "Guitar",
                                     { noteNamed ("\xce\xa9\xce\xb4\xce\xae"), noteNamed ("Bridge", { "\xc3\x84rger", "Riff" }) }));
        d.tracks.push_back (trackOf ("Naima", "John Coltrane", "Tenor Sax", { noteNamed ("Turnaround", { "Riff" }), noteNamed ("C#") }));
        d.tracks.push_back (trackOf ("\xc3\x87" "a Va", "", ""));
        d.tracks.push_back (trackOf ("Giant Steps", "", "Tenor Sax", { noteNamed ("Section #ri") }));
        for (int i = 0; i < 100; ++i)
            d.tracks.push_back (trackOf (("Filler " + std::to_string (i)).c_str(), "", "Bass", { noteNamed ("Head", { "filler" }) }));
    });
    auto& library = *store;
    PlayerModel model (std::move (store));
    const auto idAt = [&] (size_t i) { return library.getDocument().tracks[i].id; };

    // Typed letter by letter and back, as a user types: each query may narrow the one before.
    const std::vector<const char*> queries {
        "", "   ", "b", "bl", "blu", "blue", "blu", "MONK", "piano", "comping", "1954", "wav",
        "caf\xc3\xa9", "CAF\xc3\x89", "\xc3\xa9" "lodie", "\xc3\x89LODIE", "FL\xc3\x9bTE", "\xc3\xa7" "a", "\xc3\x87" "A",
        "\xc3\xb6lberg", "\xc3\x96LBERG", "\xce\xa9\xce\x94\xce\x89", "\xcf\x89\xce\xb4\xce\xae",
        "#", "#r", "#ri", "##ri", "#riff", "riff", "\xc3\xa4rger", "#\xc3\x84RGER", "bossa", "intro", "c#", "tenor", "zzz", "",
    };

    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "nothing yet", [] {} },
        { "a title", [&] { library.updateTrack (idAt (0), [] (Track& t) { t.title = "Green Dolphin"; }); } },
        { "a soloist and an instrument", [&] { library.updateTrack (idAt (1), [] (Track& t) { t.soloist = "Astrud"; t.instrument = "Voice"; }); } },
        { "a note renamed and a tag added", [&] { library.updateTrack (idAt (3), [] (Track& t)
            {
                t.licks[0].name = "Coda";
                t.licks[1].tags.push_back ("Blues");
            }); } },
        { "a note of a filler deleted", [&] { library.deleteLick (library.getDocument().tracks[50].licks[0].id, idAt (50)); } },
        { "a position stored while playing", [&] { library.updateTrackUnsaved (idAt (2), [] (Track& t) { t.lastPosition = 12.0; }); } },
        { "the library sorted", [&] { library.sortTracks (TrackSortKey::title); } },
        { "tracks moved", [&] { library.moveTracks ({ idAt (80), idAt (3) }, idAt (0), std::nullopt); } },
        { "tracks deleted", [&] { library.removeTracks ({ idAt (1), idAt (2), idAt (60) }); } },
        { "tracks added", [&] { library.updateDocument ([] (LibraryDocument& d)
            {
                d.tracks.insert (d.tracks.begin() + 4, trackOf ("Blues for Alice", "Charlie Parker", "Alto Sax"));
                d.tracks.push_back (trackOf ("Bluesette", "", "Harmonica", { noteNamed ("Head", { "Waltz" }) }));
            }); } },
        { "every filler renamed", [&] { library.updateDocument ([] (LibraryDocument& d)
            {
                for (size_t i = 0; i < d.tracks.size(); ++i)
                    if (d.tracks[i].title.startsWith ("Filler"))
                        d.tracks.edit (i).title = "Blue " + d.tracks[i].title;
            }); } },
    };

    for (const auto& [what, change] : changes)
    {
        change();

        for (const auto* query : queries)
        {
            const auto text = utf8 (query);
            SCOPED_TRACE (juce::String (what) + ": '" + text + "'");
            model.setSidebarSearchText (text);
            const auto expected = plainTrackSearch (library.getDocument(), text);
            EXPECT_EQ (idsOf (model.visibleTracks()), expected);
            if (text.isNotEmpty())
            {
                EXPECT_EQ (model.visibleTrackIds(), expected);
            }
        }
    }
}
} // namespace

// The search keeps what it lower-cased of each track until the track changes: whatever changes
// in the library, and whatever was typed before, it finds what reading every field afresh finds,
// in the program's locale and in one that lowers accented and Greek letters too.
TEST (Search, FindsWhatAPlainReadingFindsWhateverChanged)
{
    for (const auto* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const ScopedCharacterLocale characters (locale);
        searchAsTheLibraryChanges();
    }
}

// The fold lowers runs of ASCII by a table and other code points one by one; whatever the mix,
// it must give the bytes the framework's own lower-casing gives.
TEST (Search, FoldLowersAsTheFrameworkDoes)
{
    const std::vector<const char*> texts {
        "", "Blue Monk", "ALL CAPS 123 !#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", "\x01\x1f\x7f",
        "Caf\xc3\xa9 AU LAIT", "\xc3\x89LODIE", "STRA\xc3\x9f" "E", "\xc3\x87" "a Va \xc3\x87" "A",
        "\xce\xa9\xce\x94\xce\x89 Greek \xce\xa3", "\xe2\x84\xaa" "ELVIN", "\xc4\xb0stanbul I", // lower to ASCII in a UTF-8 locale
        "Emoji \xf0\x9f\x8e\xb8 TAB\tEND", "\xc3\x84" "A\xc3\x84" "a\xc3\xa4" "A", "Z\xc3\x9cZ",
    };

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        const ScopedCharacterLocale characters (locale);
        const auto ascii = AsciiLowering::ofCurrentLocale();

        for (const auto* text : texts)
        {
            const auto source = utf8 (text);
            std::string folded = "kept|";
            appendLowerCase (source, folded, ascii);
            EXPECT_EQ (folded, "kept|" + source.toLowerCase().toStdString()) << locale << ": " << text;
        }
    }
}

// A large library's texts are folded on the pool as the model is made; a search typed before
// that fold is taken in finds what one typed after it finds, and what a plain reading finds.
TEST (Search, TypedBeforeTheBackgroundFoldFindsTheSame)
{
    TempFolder folder;
    auto store = openStore (folder.path(), 3600.0);
    store->updateDocument ([] (LibraryDocument& d)
    {
        const char* soloists[] { "Thelonious Monk", "\xc3\x89lodie Durand", "J\xc3\xbcrgen \xc3\x96lberg", "" };
        for (int i = 0; i < 3000; ++i)
        {
            auto track = trackOf (("Tune " + std::to_string (i) + (i % 7 == 0 ? " Blue" : "")).c_str(), soloists[i % 4], "Piano");
            if (i % 5 == 0)
                track.licks.push_back (noteNamed (utf8 (i % 2 == 0 ? "Caf\xc3\xa9 Lick" : "Turnaround"), { utf8 (i % 3 == 0 ? "Bebop" : "\xc3\x84rger") }));
            d.tracks.push_back (track);
        }
    });
    auto& library = *store;
    PlayerModel model (std::move (store));

    const std::vector<const char*> queries { "blue", "b", "bl", "monk", "\xc3\x89lodie", "\xc3\x96LBERG", "CAF\xc3\xa9", "#bebop",
                                             "#\xc3\x84rger", "tune 29", "zzz" };
    const auto typeAll = [&]
    {
        std::vector<std::vector<juce::Uuid>> found;
        for (const auto* query : queries)
        {
            model.setSidebarSearchText (utf8 (query));
            found.push_back (model.visibleTrackIds());
        }
        model.setSidebarSearchText ({});
        return found;
    };

    // Nothing posted by the pool is handled before these return.
    const auto before = typeAll();

    ASSERT_TRUE (PlayerModelTestAccess::waitForPool (model, 30000));
    const auto after = typeAll();

    for (size_t q = 0; q < std::size (queries); ++q)
    {
        SCOPED_TRACE (queries[q]);
        const auto expected = plainTrackSearch (library.getDocument(), utf8 (queries[q]));
        EXPECT_FALSE (expected.empty() && q < 10);
        EXPECT_EQ (before[q], expected);
        EXPECT_EQ (after[q], expected);
    }
}

} // namespace quenwick::test
