/*
 * Checks the prompt that edits a track's title, soloist, instrument, year and colour: how it is
 * filled, how the typed text is cleaned up on commit, and what undo brings back. Most tests skip
 * the request: promptFor copies a stored track into prompt values, a test changes some of them,
 * and commitInfo puts them in place and commits. The results are read from the library document
 * and the undo list.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// Track 1 "So What" by Miles Davis on trumpet, 1959, colour 2, with a note, a marker and a loop.
void addKnownTrack (TestLibrary& lib)
{
    auto track = makeTrack (1, "So What", { makeNote (11, "Head", 1.0, 2.0) });
    track.soloist = "Miles Davis";
    track.instrument = "Trumpet";
    track.year = 1959;
    track.colorLabel = 2;
    // Speed, loop, lick and marker are not part of the prompt; they are set so that the tests can
    // see an edit or its undo touching them.
    track.speed = 0.75;
    track.loopA = 1.0;
    track.loopB = 2.0;
    track.markers = { Marker { idNumber (31), 1, 0.5 } };
    lib.add (track);
    lib.add (makeTrack (2, "Other"));
}

// Replaces the whole prompt, whether or not one is open, so the track id inside the values decides
// which track is edited.
void commitInfo (PlayerModel& model, const TrackInfoPrompt& values)
{
    PlayerModelTestAccess::trackInfoPrompt (model) = values;
    model.commitTrackInfoPrompt();
}

TrackInfoPrompt promptFor (const Track& track)
{
    // The values have to stand in the order of the prompt's members. A track without a year gives
    // an empty text, which commits as no year again.
    return { track.id, track.title, track.soloist, track.instrument,
             track.year.has_value() ? juce::String (*track.year) : juce::String(), track.colorLabel };
}
} // namespace

TEST (TrackInfo, RequestFillsThePromptAndPauses)
{
    TestLibrary lib;
    addKnownTrack (lib);
    auto& model = lib.open();

    PlayerModelTestAccess::playing (model) = true;
    model.requestTrackInfoEdit (lib.track (1));
    EXPECT_FALSE (model.isPlaying());
    ASSERT_TRUE (model.getTrackInfoPrompt().has_value());
    EXPECT_EQ (model.getTrackInfoPrompt()->trackId, idNumber (1));
    EXPECT_EQ (model.getTrackInfoPrompt()->title, "So What");
    EXPECT_EQ (model.getTrackInfoPrompt()->soloist, "Miles Davis");
    EXPECT_EQ (model.getTrackInfoPrompt()->instrument, "Trumpet");
    EXPECT_EQ (model.getTrackInfoPrompt()->year, "1959");
    EXPECT_EQ (model.getTrackInfoPrompt()->colorLabel, 2);
    EXPECT_TRUE (model.hasPendingPrompt());

    model.requestTrackInfoEdit (lib.track (2));
    EXPECT_EQ (model.getTrackInfoPrompt()->trackId, idNumber (2)) << "a second request replaces the first";
    // Track 2 has no year, so nothing of the first prompt's 1959 may be left.
    EXPECT_EQ (model.getTrackInfoPrompt()->year, "");
}

TEST (TrackInfo, YearsAreDigitsThatFitOrNothing)
{
    // Outer spaces are dropped, then only digits count; signs, points and inner spaces make the
    // text invalid. The limit is on the value, not the length: twenty characters with leading
    // zeros still give 1969, while 2147483648 is one more than a 32-bit int can hold. An invalid
    // text clears the year.
    const std::vector<std::pair<const char*, std::optional<int>>> cases {
        { "1969", 1969 },
        { "  1969 ", 1969 },
        { "0001969", 1969 },
        { "00000000000000001969", 1969 },
        { "2147483647", 2147483647 },
        { "2147483648", std::nullopt },
        { "99999999999999999999999999", std::nullopt },
        { "1969a", std::nullopt },
        { "-5", std::nullopt },
        { "+5", std::nullopt },
        { "19 69", std::nullopt },
        { "19.69", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };

    TestLibrary lib;
    addKnownTrack (lib);
    auto& model = lib.open();

    // The rows share one library on purpose: 2147483648 comes directly after a stored year, so it
    // has to clear that year and not merely leave it.
    for (const auto& [typed, stored] : cases)
    {
        auto values = promptFor (lib.track (1));
        values.year = typed;
        commitInfo (model, values);
        EXPECT_EQ (lib.track (1).year, stored) << "'" << typed << "'";
    }
}

TEST (TrackInfo, TextsAreTrimmedAndInstrumentsCapitalised)
{
    struct Case
    {
        juce::String title, soloist, instrument;
        juce::String storedTitle, storedSoloist, storedInstrument;
    };

    // A blank title keeps the old one, while a blank soloist or instrument is stored as empty. A
    // capital is set at the start and after a space, slash or hyphen, and the other letters stay
    // as typed: "mIxed cASE" becomes "MIxed CASE".
    const std::vector<Case> cases {
        { " Blue in Green ", "  Bill Evans ", "piano", "Blue in Green", "Bill Evans", "Piano" },
        { "  ", "", "electric guitar/slide", "So What", "", "Electric Guitar/Slide" },
        { "So What", "Miles", "sax-tenor", "So What", "Miles", "Sax-Tenor" },
        { "So What", "Miles", " mIxed cASE ", "So What", "Miles", "MIxed CASE" },
        { "So What", "Miles", "   ", "So What", "Miles", "" },
    };

    for (const auto& c : cases)
    {
        TestLibrary lib;
        addKnownTrack (lib);
        auto& model = lib.open();

        auto values = promptFor (lib.track (1));
        values.title = c.title;
        values.soloist = c.soloist;
        values.instrument = c.instrument;
        values.colorLabel = 5;
        commitInfo (model, values);

        EXPECT_EQ (lib.track (1).title, c.storedTitle);
        EXPECT_EQ (lib.track (1).soloist, c.storedSoloist);
        EXPECT_EQ (lib.track (1).instrument, c.storedInstrument);
        EXPECT_EQ (lib.track (1).colorLabel, 5);
        ASSERT_EQ (model.getUndoList().size(), 1u);
        // The entry is worded as a rename even in the rows that leave the title alone.
        EXPECT_EQ (model.getUndoList()[0].description, "rename of \"So What\"") << "the title before the edit";
        EXPECT_FALSE (model.getTrackInfoPrompt().has_value());
    }
}

TEST (TrackInfo, UndoRestoresTheFiveFieldsOnly)
{
    TestLibrary lib;
    addKnownTrack (lib);
    auto& model = lib.open();
    const auto before = lib.document();

    commitInfo (model, { idNumber (1), "Freddie", "Cannonball", "alto sax", "1958", 6 });
    model.undo();
    EXPECT_EQ (lib.document(), before) << "a full round trip";

    // Saving without any change records an entry that changes nothing.
    commitInfo (model, promptFor (lib.track (1)));
    EXPECT_EQ (model.getUndoList().size(), 1u);
    model.undo();
    EXPECT_EQ (lib.document(), before);

    // What changed after the edit stays as it is now.
    commitInfo (model, { idNumber (1), "Freddie", "Cannonball", "alto sax", "", 6 });
    // This change goes straight to the store and adds no undo entry, so the next undo still takes
    // back the info edit.
    lib.libraryStore().updateTrack (idNumber (1), [] (Track& t)
    {
        t.speed = 1.25;
        t.loopA = 0.5;
        t.licks.clear();
        t.markers.clear();
    });
    const auto edited = lib.track (1);
    model.undo();

    // The expected track is the one after the store's change with the five prompt fields put back:
    // speed 1.25, loopA 0.5 and the emptied lists stay, and the cleared year is 1959 again.
    auto expected = edited;
    expected.title = "So What";
    expected.soloist = "Miles Davis";
    expected.instrument = "Trumpet";
    expected.year = 1959;
    expected.colorLabel = 2;
    EXPECT_EQ (lib.track (1), expected);
}

TEST (TrackInfo, ATrackDeletedMeanwhileRecordsNothing)
{
    TestLibrary lib;
    addKnownTrack (lib);
    auto& model = lib.open();

    model.requestTrackInfoEdit (lib.track (2));
    lib.libraryStore().removeTracks ({ idNumber (2) });
    const auto before = lib.document();

    // The open prompt outlives its track; it is the commit that finds the track gone and closes
    // the prompt.
    PlayerModelTestAccess::trackInfoPrompt (model)->title = "Renamed";
    model.commitTrackInfoPrompt();
    EXPECT_FALSE (model.getTrackInfoPrompt().has_value());
    EXPECT_EQ (lib.document(), before);
    EXPECT_TRUE (model.getUndoList().empty());

    // The undo of an edit whose track is gone by then changes nothing.
    commitInfo (model, { idNumber (1), "Gone", "", "", "", 0 });
    lib.libraryStore().removeTracks ({ idNumber (1) });
    // No track is left at this point, and the undo must not bring one back.
    const auto empty = lib.document();
    model.undo();
    EXPECT_EQ (lib.document(), empty);
}

} // namespace quenwick::test
