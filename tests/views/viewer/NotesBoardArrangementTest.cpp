/*
 * Checks how a notes board is built from a library: which blocks and cards come out, in what order
 * and where, and how view and cards change afterwards. A test makes a small library with the
 * builders below, runs arrangeBoard on it, then reads the board's blocks, cards and zoom. Fitting
 * and searching work on a board already arranged, so they follow that call. Arranging the same
 * board again carries over what it showed before, so a test that wants a clean result starts with
 * a new board.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "views/viewer/NotesBoardArrangement.h"

namespace quenwick
{
namespace
{

// A default juce::Uuid is random, so two notes with the same name and start still differ in id.
// The end is set one second after the start, and a label of 0 stands for a note without a colour.
Lick note (const juce::String& name, double a, std::vector<juce::String> tags = {}, int label = 0)
{
    Lick lick;
    lick.id = juce::Uuid();
    lick.name = name;
    lick.a = a;
    lick.b = a + 1.0;
    lick.colorLabel = label;
    lick.tags = std::move (tags);
    return lick;
}

// The file name and the 60-second length are the same for all tracks, so tests tell tracks apart
// by title, soloist, year and notes. Leaving out the year gives nullopt, which year mode puts
// under "Unknown year".
Track track (const juce::String& title, std::vector<Lick> licks, const juce::String& soloist = {},
             std::optional<int> year = std::nullopt)
{
    Track t ("a.wav", title, soloist, {}, year, 60.0, juce::Uuid());
    t.licks = std::move (licks);
    return t;
}

// Keeps the order of the blocks, so comparing with a list checks the sorting as well as the
// grouping.
juce::StringArray captions (const NotesBoard& board)
{
    juce::StringArray result;
    for (const auto& block : board.blocks)
        result.add (block.caption);
    return result;
}

// Takes the group's key, not its caption: the key is lower-cased, so the block captioned "Same" is
// found by "same". The names come in the board's card order, and an unknown key gives an empty
// list.
juce::StringArray namesIn (const NotesBoard& board, const juce::String& key)
{
    juce::StringArray result;
    for (const auto& card : board.cards)
        if (card.groupKey == key)
            result.add (card.lick.name);
    return result;
}

// With 30 px margins on each side, 940 x 540 of this canvas is left for the blocks.
const juce::Rectangle<int> canvas { 0, 0, 1000, 600 };

TEST (NotesBoardArrangement, GroupsAndTheirOrderInEachMode)
{
    LibraryDocument library;
    // The tag "Ácid" has to sort among the A's; by plain code point it would land after
    // "Untagged". Its literal is split after \x81 because the following "c" is a hex digit and
    // would be read as part of the escape. "Silent" has no notes, so neither its soloist nor its
    // year may produce a block.
    library.tracks = {
        track ("Track 10", { note ("solo", 5.0, { "Blues", "Jazz" }, 3), note ("9th run", 1.0, {}, 0) }, "  Bird ", 2012),
        track ("Track 2", { note ("bend", 2.0, { "blues" }, 1), note ("", 3.0, { "Untagged-ish" }, 8) }, "", 1999),
        track ("#", { note ("zed", 0.5, { juce::String (juce::CharPointer_UTF8 ("\xc3\x81" "cid")) }, 5) }, "Alto", 2005),
        track ("", { note ("quiet", 0.1, {}, 0) }, "alto", std::nullopt),
        track ("Silent", {}, "Nobody", 1950),
    };

    struct Case
    {
        ArrangeMode mode;
        juce::StringArray expected;
    };

    const Case cases[] = {
        // Blues keeps the form met first; Untagged comes last however the tags sort.
        { ArrangeMode::tags, { juce::String (juce::CharPointer_UTF8 ("\xc3\x81" "cid")), "Blues", "Jazz", "Untagged-ish", "Untagged" } },
        // Soloists trimmed, case folded into the first form met; "No soloist" last.
        { ArrangeMode::soloist, { "Alto", "Bird", "No soloist" } },
        // The empty title first, natural order (2 before 10), a title "#" last.
        { ArrangeMode::track, { "", "Track 2", "Track 10", "#" } },
        // Names beginning with no letter, or empty, collect under "#", last.
        { ArrangeMode::name, { "B", "Q", "S", "Z", "#" } },
        // No label is Yellow, first; then the labels in their order.
        { ArrangeMode::colour, { "Yellow", "Red", "Gold", "Teal", "Brown" } },
        { ArrangeMode::year, { "1999", "2005", "2012", "Unknown year" } },
    };

    for (const auto& c : cases)
    {
        // A new board for each mode, so no positions or layout key from the previous case play a
        // part.
        NotesBoard board;
        arrangeBoard (board, library, c.mode, canvas);
        EXPECT_EQ (captions (board), c.expected) << arrangeModeName ((int) c.mode) << ": " << captions (board).joinIntoString ("|");
        // Counts notes, not cards: in tags mode the note tagged Blues and Jazz has two cards, yet
        // the count stays 6.
        EXPECT_EQ (board.noteCount, 6);
        // Four of the five tracks, since "Silent" has no notes.
        EXPECT_EQ (board.trackCount, 4);
    }

    NotesBoard colours;
    arrangeBoard (colours, library, ArrangeMode::colour, canvas);
    // The first block is Yellow, index 0, and the last is Brown, index 8, matching the labels
    // given to the notes.
    EXPECT_EQ (colours.blocks.front().colourIndex, 0);
    EXPECT_EQ (colours.blocks.back().colourIndex, 8);

    NotesBoard tags;
    arrangeBoard (tags, library, ArrangeMode::tags, canvas);
    EXPECT_EQ (tags.cards.size(), 7u) << "two tags, two cards; Blues and blues are one group";
    // Outside colour mode a block has no colour of its own, marked by -1, as 0 already means
    // Yellow.
    EXPECT_EQ (tags.blocks[0].colourIndex, -1);
}

TEST (NotesBoardArrangement, CardsOrderByTitleNaturallyThenStartAcrossTracks)
{
    LibraryDocument library;
    library.tracks = {
        track ("Take 10", { note ("t10", 0.0) }),
        track ("Same", { note ("late", 9.0), note ("early", 1.0) }),
        track ("same", { note ("middle", 5.0) }),
        track ("Same", { note ("second", 2.0) }),
        track ("Take 2", { note ("t2", 3.0) }),
    };

    NotesBoard board;
    // None of these notes has a tag, so tags mode puts all six into one block and the order inside
    // it can be read across tracks.
    arrangeBoard (board, library, ArrangeMode::tags, canvas);
    ASSERT_EQ (board.blocks.size(), 1u);
    // Titles equal but for case order by start across the tracks, as identical ones do.
    EXPECT_EQ (namesIn (board, "untagged"), juce::StringArray ({ "early", "second", "middle", "late", "t2", "t10" }));

    NotesBoard byTrack;
    arrangeBoard (byTrack, library, ArrangeMode::track, canvas);
    EXPECT_EQ (captions (byTrack), juce::StringArray ({ "Same", "Take 2", "Take 10" }));
    EXPECT_EQ (namesIn (byTrack, "same"), juce::StringArray ({ "early", "second", "middle", "late" }));
}

TEST (NotesBoardArrangement, BlocksAreSizedAndWrappedForTheLargestBoard)
{
    // Five cards (3 x 2, 656 x 218) then one (232 x 128) on a 1000 x 600 canvas: one line of
    // 932 x 218 allows zoom 1.009, two lines of 656 x 390 allow 1.385, so they stack.
    LibraryDocument library;
    // The starts rise from 0 to 5, so the cards keep this order and index 4 is the note "5".
    library.tracks = { track ("A", { note ("1", 0, { "a" }), note ("2", 1, { "a" }), note ("3", 2, { "a" }),
                                     note ("4", 3, { "a" }), note ("5", 4, { "a" }), note ("6", 5, { "b" }) }) };

    NotesBoard board;
    arrangeBoard (board, library, ArrangeMode::tags, canvas);
    ASSERT_EQ (board.blocks.size(), 2u);
    EXPECT_EQ (board.blocks[0].bounds(), juce::Rectangle<float> (0, 0, 656, 218));
    // The second block starts 44 px below the first: 218 + 44 = 262. The two together are 262 +
    // 128 = 390 high.
    EXPECT_EQ (board.blocks[1].bounds(), juce::Rectangle<float> (0, 262, 232, 128));
    EXPECT_EQ (board.blocks[0].count, 5);

    // Card 4 is the second of the second row.
    EXPECT_EQ (board.cards[4].targetX, 16.0f + 212.0f);
    // Cards step 212 px across and 90 px down from an inset of 16 and 34. Index 4 in three columns
    // is column 1, row 1, which gives 228 and 124.
    EXPECT_EQ (board.cards[4].targetY, 34.0f + 90.0f);

    // A wide canvas puts them on one line; a block reaching the wrap width exactly stays on it.
    NotesBoard wide;
    // Here 1940 x 240 is usable: one line allows 240 / 218 = 1.10, two lines just 240 / 390 =
    // 0.62, so one line wins.
    arrangeBoard (wide, library, ArrangeMode::tags, { 0, 0, 2000, 300 });
    EXPECT_EQ (wide.blocks[1].bounds().getTopLeft(), juce::Point<float> (700, 0));
    // The line needs 656 + 44 + 232 = 932. One pixel less sends the second block to a new line, so
    // the extent becomes 656 wide and 390 high.
    EXPECT_EQ (flowExtent (wide.blocks, 932.0f), std::make_pair (932.0f, 218.0f));
    EXPECT_EQ (flowExtent (wide.blocks, 931.0f), std::make_pair (656.0f, 390.0f));

    // A canvas under 61 px still chooses a wrap.
    NotesBoard tiny;
    arrangeBoard (tiny, library, ArrangeMode::tags, { 0, 0, 40, 40 });
    EXPECT_EQ (tiny.blocks.size(), 2u);
}

TEST (NotesBoardArrangement, FitKeepsItsZoomBetweenHalfAndOneAndAQuarter)
{
    LibraryDocument library;
    library.tracks = { track ("A", { note ("1", 0, { "a" }) }) };

    struct Case
    {
        juce::Rectangle<int> canvas;
        float zoom;
    };

    // The lone block is 232 x 128. On 1000 x 600 it could grow to 540 / 128 = 4.2 and is held at
    // 1.25; on 150 x 120 it would need 90 / 232 = 0.39 and is held at 0.5.
    const Case cases[] = {
        { { 0, 0, 1000, 600 }, 1.25f }, // a lone card would grow past the limit
        { { 0, 0, 150, 120 }, 0.5f },   // and shrink below it
        { { 0, 0, 40, 40 }, 0.5f },     // no room at all
        { { 0, 0, 292, 188 }, 1.0f },   // exactly the block: 232 x 128 into 232 x 128
    };

    for (const auto& c : cases)
    {
        NotesBoard board;
        arrangeBoard (board, library, ArrangeMode::tags, c.canvas);
        board.pendingFit = true;
        // Without animation the fit sets zoom and pan at once, so both can be read straight after
        // the call.
        ASSERT_TRUE (fitBoard (board, c.canvas, false));
        EXPECT_FALSE (board.pendingFit);
        EXPECT_FLOAT_EQ (board.zoom, c.zoom) << c.canvas.toString();
        // The block's centre lands on the centre of the canvas less its 30 px margins.
        const auto centreX = std::max (c.canvas.getWidth() - 60, 0) * 0.5f + 30.0f;
        const auto centreY = std::max (c.canvas.getHeight() - 60, 0) * 0.5f + 30.0f;
        // 116 and 64 are the block's centre, half of 232 x 128. On the 1000 x 600 canvas the
        // zoomed centre is 145, so panX has to be 355 to reach 500.
        EXPECT_NEAR (116.0f * board.zoom + board.panX, centreX, 0.01f) << c.canvas.toString();
        EXPECT_NEAR (64.0f * board.zoom + board.panY, centreY, 0.01f) << c.canvas.toString();
    }

    NotesBoard board;
    board.pendingFit = true;
    // A canvas of zero width gives nothing to fit into: the call returns false and the request
    // stays pending for a later one.
    EXPECT_FALSE (fitBoard (board, { 0, 0, 0, 300 }, false));
    EXPECT_TRUE (board.pendingFit) << "a fit waits for a canvas with a size";
    EXPECT_TRUE (fitBoard (board, canvas, true));
    EXPECT_FALSE (board.pendingFit) << "an empty board only clears the pending fit";

    NotesBoard animated;
    arrangeBoard (animated, library, ArrangeMode::tags, canvas);
    fitBoard (animated, canvas, true);
    EXPECT_EQ (animated.zoom, 1.0f) << "an animated fit only sets the targets";
    EXPECT_EQ (animated.targetZoom, 1.25f);
}

TEST (NotesBoardArrangement, SearchDimsWhatItMissesAndCardsGlideFromTheirOldPlaces)
{
    LibraryDocument library;
    library.tracks = { track ("Song", { note ("Lick one", 0, { "Blues", "Jazz" }), note ("other", 1, { "Rock" }) }, "Bird") };

    NotesBoard board;
    arrangeBoard (board, library, ArrangeMode::tags, canvas);
    for (const auto& card : board.cards)
    {
        EXPECT_EQ (card.visibility, 0.0f) << "a new card fades in";
        EXPECT_EQ (card.x, card.targetX);
    }

    struct Case
    {
        const char* query;
        long lit;
    };
    // The counts are of cards, not notes: "Lick one" has a card under Blues and another under
    // Jazz, so a match on either tag lights both. Matching ignores case and surrounding spaces, a
    // leading "#" still finds a tag, and a blank query lights all three.
    const Case cases[] = { { "jazz", 2 }, { "#blu", 2 }, { "   ", 3 }, { "BIRD", 3 }, { " song ", 3 }, { "nothing", 0 }, { "oth", 1 } };
    for (const auto& c : cases)
    {
        applyBoardSearch (board, c.query);
        const auto lit = std::count_if (board.cards.begin(), board.cards.end(),
                                        [] (const NoteCard& card) { return card.targetVisibility == 1.0f; });
        EXPECT_EQ (lit, c.lit) << c.query;
        for (const auto& card : board.cards)
            EXPECT_TRUE (card.targetVisibility == 1.0f || card.targetVisibility == board::dimmedVisibility);
    }

    // Move the shown cards, add a note and change the mode: old notes start where they were shown.
    for (auto& card : board.cards)
    {
        // Places are derived from the note's start, so both cards of "Lick one" stand at x 1000.
        // The check below then holds whichever of them the new arrangement takes over.
        card.x = 1000.0f + (float) card.lick.a;
        card.y = 2000.0f;
        card.visibility = 0.4f;
    }
    // Added after the cards were moved, so this note has no earlier place on the board to start
    // from.
    library.tracks.edit (0).licks.push_back (note ("new", 2, { "Rock" }));

    EXPECT_TRUE (arrangeBoard (board, library, ArrangeMode::soloist, canvas)) << "a new mode refits the view";
    // Soloist mode gives each note one card, so the two cards of "Lick one" become one, and the
    // new note makes three.
    ASSERT_EQ (board.cards.size(), 3u);
    for (const auto& card : board.cards)
    {
        if (card.lick.name == "new")
        {
            EXPECT_EQ (card.visibility, 0.0f);
            EXPECT_EQ (card.x, card.targetX);
        }
        else
        {
            EXPECT_EQ (card.visibility, 1.0f) << "a found card starts at full opacity";
            EXPECT_EQ (card.x, 1000.0f + (float) card.lick.a);
            EXPECT_EQ (card.y, 2000.0f);
        }
    }

    EXPECT_FALSE (arrangeBoard (board, library, ArrangeMode::soloist, canvas)) << "the same mode and canvas keep the view";
    EXPECT_TRUE (arrangeBoard (board, library, ArrangeMode::soloist, { 0, 0, 800, 600 }));
    // The key joins the mode's number with the canvas rectangle, so a change of either one makes
    // arrangeBoard return true.
    EXPECT_EQ (board.layoutKey, "1;0 0 800 600");
}

TEST (NotesBoardArrangement, NamesOfModesAndColours)
{
    EXPECT_EQ (arrangeModeName (0), "Tags");
    EXPECT_EQ (arrangeModeName (5), "Year");
    EXPECT_EQ (arrangeModeName (6), "");
    EXPECT_EQ (arrangeModeName (-1), "");
    // A mode outside the enum gives no group keys at all, not a fallback group.
    EXPECT_TRUE (noteGroupKeys ((ArrangeMode) 9, note ("x", 0), track ("t", {})).empty());

    // Listed by label number, so the loop index is both the label and the expected result.
    const juce::StringArray names { "Yellow", "Red", "Orange", "Gold", "Green", "Teal", "Blue", "Violet", "Brown" };
    for (int i = 0; i <= 8; ++i)
    {
        EXPECT_EQ (colourName (i), names[i]);
        EXPECT_EQ (colourIndexForName (names[i].toLowerCase()), i);
    }
    // An unknown label falls back to the name of label 0, whereas an unknown name gives 99, which
    // is above the real indices 0 to 8.
    EXPECT_EQ (colourName (42), "Yellow");
    EXPECT_EQ (colourIndexForName ("Red"), 99) << "keys are lower-cased";
    EXPECT_EQ (colourIndexForName ("purple"), 99);
}

} // namespace
} // namespace quenwick
