// The info sheet and the note sheet, driven with mouse and key events over a real model, and
// the rules of the tag suggestions.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "ui/Palette.h"
#include "views/notes/NotesViewsDriving.h"
#include "views/sheets/InfoSheet.h"
#include "views/sheets/NotePromptSheet.h"
#include "views/sheets/PromptOverlay.h"

namespace quenwick::test
{
namespace
{

using juce::KeyPress;

// Reads the tags in chip order, hidden chips included, so a comparison with a list checks both
// which tags are offered and their order.
std::vector<juce::String> chipTags (const NotePromptSheet& sheet)
{
    std::vector<juce::String> tags;
    for (const auto& chip : sheet.suggestions)
        tags.push_back (chip->tag);
    return tags;
}

// The text after the last comma is the fragment being matched, anywhere in a tag and without
// regard to case: "a" finds "ballad". A leading # and spaces around the fragment don't count. Tags
// already in the text are left out, again whatever their case: "BLUES, " drops "Blues" but keeps
// "blues shuffle", since only a whole tag counts as used. Empty pieces between commas use up
// nothing.
TEST (TagSuggestions, WhichTagsAreOfferedForWhatIsTyped)
{
    const std::vector<juce::String> known { "ballad", "Blues", "blues shuffle", "swing" };
    const std::vector<std::pair<const char*, std::vector<juce::String>>> cases {
        { "", { "ballad", "Blues", "blues shuffle", "swing" } },
        { "blues, sw", { "swing" } },
        { "blu", { "Blues", "blues shuffle" } },
        { "#Sw", { "swing" } },
        { "  # sw", { "swing" } },
        { "blues", { "blues shuffle" } },            // typed in full: the longer tag stays
        { "BLUES, ", { "ballad", "blues shuffle", "swing" } },
        { "swing,ballad,Blues,blues shuffle, ", {} },
        { "ballad, , ,", { "Blues", "blues shuffle", "swing" } },
        { "zz", {} },
        { "a", { "ballad" } },
    };

    for (const auto& [text, offered] : cases)
        EXPECT_EQ (suggestedTags (known, juce::CharPointer_UTF8 (text)), offered) << text;
}

// Text up to the last comma is kept as typed, odd spacing included; what follows it gives way to
// the tag and a closing comma and space. So "blues,sw" keeps "blues," and gains " swing, ". The
// closing comma leaves an empty fragment, ready for another pick.
TEST (TagSuggestions, APickedTagReplacesTheFragmentBeingTyped)
{
    const std::vector<std::tuple<const char*, const char*, const char*>> cases {
        { "", "Blues", "Blues, " },
        { "blu", "Blues", "Blues, " },
        { "blues, sw", "swing", "blues, swing, " },
        { "blues,sw", "swing", "blues, swing, " },
        { "a ,  b   ,", "c", "a ,  b   , c, " },
        { "Blues, ", "ballad", "Blues, ballad, " },
    };

    for (const auto& [text, tag, result] : cases)
        EXPECT_EQ (textWithTag (text, tag), result) << text;
}

// Members are destroyed in reverse order, so the overlay goes before the library that holds the
// model it was built on. A test has to call open() before shownSheet(), which uses the overlay
// made there.
class SheetEdits : public ::testing::Test
{
protected:
    // Track 1 "So What" (Miles Davis, trumpet, 1959, red) with notes tagged swing, Blues and
    // ballad; track 2 holds a note tagged BLUES. Track 1 is current with a loop of 1 to 2 s.
    PlayerModel& open()
    {
        auto track = makeTrack (1, "So What", { makeNote (11, "Head", 0.5, 1.5, { "swing", "Blues" }),
                                                makeNote (12, "Bridge", 2.0, 3.0, { "ballad" }) });
        track.soloist = "Miles Davis";
        track.instrument = "Trumpet";
        track.year = 1959;
        track.colorLabel = 1;
        lib.add (track);
        // BLUES differs from track 1's Blues only in case, so the suggestions have to merge the
        // two into one chip.
        lib.add (makeTrack (2, "Other", { makeNote (21, "Else", 0.0, 1.0, { "BLUES" }) }));
        auto& model = lib.open (1);
        // A new note takes its start and end from this loop.
        placeLoop (model, 1.0, 2.0);
        overlay = std::make_unique<PromptOverlay> (model);
        overlay->setSize (1180, 760);
        return model;
    }

    // The overlay follows the model's prompt only when refreshed, so request the prompt first and
    // then call this. It throws on a wrong sheet because the fatal gtest assertions can't be used
    // in a function that returns a value.
    template <typename Sheet>
    Sheet& shownSheet()
    {
        overlay->refresh();
        auto* sheet = dynamic_cast<Sheet*> (overlay->getSheet());
        if (sheet == nullptr)
            throw std::runtime_error ("the overlay shows another sheet");
        return *sheet;
    }

    // The namespace has to be spelled out: inside the class the plain name finds this member,
    // which takes no library.
    Track savedTrack (int id) const { return test::savedTrack (lib, id); }

    ScopedTheme theme { false };
    TestLibrary lib;
    std::unique_ptr<PromptOverlay> overlay;
};

TEST_F (SheetEdits, InfoSheetEditsATracksInfoAndColour)
{
    auto& model = open();
    model.requestTrackInfoEdit (lib.track (1));
    auto& sheet = shownSheet<InfoSheet>();

    // Centred in the 1180 x 760 overlay: (1180 - 360) / 2 = 410 across, and (760 - 321) / 2 =
    // 219.5, cut to 219, down.
    EXPECT_EQ (sheet.getBounds(), juce::Rectangle<int> (410, 219, 360, 321));
    EXPECT_EQ (sheet.songField.caption, "Song");
    EXPECT_EQ (sheet.yearField.caption, "Year (optional)");
    EXPECT_EQ (sheet.songField.editor.getText(), "So What");
    EXPECT_EQ (sheet.yearField.editor.getText(), "1959");

    // Fields every 48 px from the content's top, then the caption and the nine swatches.
    EXPECT_EQ (sheet.yearField.getBounds(), juce::Rectangle<int> (18, 44 + 144, 324, 36));
    EXPECT_EQ (sheet.colourCaptionArea, juce::Rectangle<int> (18, 44 + 192, 324, 12));
    ASSERT_EQ (sheet.swatches.size(), 9u);
    EXPECT_EQ (sheet.swatches[0]->getBounds(), juce::Rectangle<int> (18, 44 + 207, 18, 18));
    // Swatches are 18 px wide and 24 px apart, so the ninth starts 8 * 24 px after the first, with
    // gaps of 6 px between them.
    EXPECT_EQ (sheet.swatches[8]->getBounds(), juce::Rectangle<int> (18 + 8 * 24, 44 + 207, 18, 18));
    EXPECT_EQ (sheet.swatches[0]->getTooltip(), "No colour");
    EXPECT_EQ (sheet.swatches[6]->getTooltip(), "blue");
    EXPECT_TRUE (sheet.swatches[1]->selected);

    // The stray spaces and the lower-case instrument are deliberate: saving trims the texts and
    // capitalises the instrument's words.
    typeInto (sheet.songField.editor, "  So What (take 2) ");
    typeInto (sheet.soloistField.editor, " Miles ");
    typeInto (sheet.instrumentField.editor, "muted trumpet");
    typeInto (sheet.yearField.editor, " 1960 ");
    click (*sheet.swatches[6]);
    EXPECT_EQ (sheet.selectedColour, 6);
    EXPECT_TRUE (sheet.swatches[6]->selected);
    EXPECT_FALSE (sheet.swatches[1]->selected);
    EXPECT_EQ (lib.track (1).colorLabel, 1) << "nothing reaches the model before Save";

    // Return in a field saves the whole sheet, just as the Save button does.
    pressReturn (sheet.yearField.editor);
    EXPECT_FALSE (model.getTrackInfoPrompt().has_value());
    const auto track = savedTrack (1);
    EXPECT_EQ (track.title, "So What (take 2)");
    EXPECT_EQ (track.soloist, "Miles");
    EXPECT_EQ (track.instrument, "Muted Trumpet");
    EXPECT_EQ (track.year, 1960);
    EXPECT_EQ (track.colorLabel, 6);

    // Saving clears the model's prompt, but the overlay hides only at its next refresh.
    overlay->refresh();
    EXPECT_FALSE (overlay->isVisible());
}

// The sheet keeps a margin of 40 px in all from the window's height: 100 leaves 60, while 40, 20
// and 0 leave nothing. Its width stays at 360, so in a window 300 wide it starts at (300 - 360) /
// 2 = -30.
TEST_F (SheetEdits, AWindowLowerThanTheMarginLeavesTheSheetNoNegativeSize)
{
    auto& model = open();
    model.requestTrackInfoEdit (lib.track (1));
    auto& sheet = shownSheet<InfoSheet>();

    for (const int height : { 100, 40, 20, 0 })
    {
        overlay->setSize (300, height);
        EXPECT_EQ (sheet.getHeight(), juce::jmax (0, height - 40)) << height;
        EXPECT_EQ (sheet.getWidth(), 360) << "wider than the window, it overhangs both sides";
        EXPECT_EQ (sheet.getX(), -30);
        for (auto* c : sheet.getChildren())
            EXPECT_GE (c->getHeight(), 0);
    }
}

TEST_F (SheetEdits, InfoSheetLeavesWhatTheModelRefuses)
{
    auto& model = open();

    // An empty song keeps the title; a year that is not all digits removes it; no colour is 0.
    model.requestTrackInfoEdit (lib.track (1));
    auto& sheet = shownSheet<InfoSheet>();
    typeInto (sheet.songField.editor, "");
    typeInto (sheet.soloistField.editor, "Coltrane");
    typeInto (sheet.yearField.editor, "c. 1965");
    click (*sheet.swatches[0]);
    EXPECT_TRUE (sheet.swatches[0]->selected);
    click (sheet.saveButton);
    EXPECT_EQ (savedTrack (1).title, "So What");
    EXPECT_EQ (savedTrack (1).soloist, "Coltrane");
    EXPECT_FALSE (savedTrack (1).year.has_value());
    EXPECT_EQ (savedTrack (1).colorLabel, 0);

    // Cancel, after choosing a colour, changes nothing.
    model.requestTrackInfoEdit (lib.track (1));
    auto& again = shownSheet<InfoSheet>();
    click (*again.swatches[3]);
    EXPECT_TRUE (again.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_FALSE (model.getTrackInfoPrompt().has_value());
    EXPECT_EQ (savedTrack (1).colorLabel, 0);
    // The one entry is the first save, which changed several fields in a single undo step; the
    // cancelled edit adds none.
    EXPECT_EQ (model.getUndoList().size(), 1u);
}

TEST_F (SheetEdits, AHoveredSwatchGrowsIntoItsGap)
{
    open();
    lib.model->requestTrackInfoEdit (lib.track (1));
    auto& sheet = shownSheet<InfoSheet>();
    auto& swatch = *sheet.swatches[3];
    // Renders the sheet rather than the swatch, since the growth is painted outside the swatch's
    // bounds, and does so afresh at each call to catch the hover state.
    const auto pixel = [&] (juce::Point<int> p) { return renderComponent (sheet).getPixelAt (p.x, p.y); };
    // One pixel left of the swatch, in the gap that shows the bare surface until the mouse enters.
    const juce::Point<int> left (swatch.getX() - 1, swatch.getBounds().getCentreY());

    EXPECT_EQ (pixel (left), Palette::surface());
    swatch.mouseEnter (mouseAt (swatch, { 5.0f, 5.0f }));
    EXPECT_NE (pixel (left), Palette::surface());
    EXPECT_EQ (pixel (swatch.getBounds().getCentre()), juce::Colour (0xffe9b424));
}

TEST_F (SheetEdits, AddingANoteWithTagsPickedFromTheSuggestions)
{
    auto& model = open();
    model.requestNewNote();
    auto& sheet = shownSheet<NotePromptSheet>();

    EXPECT_EQ (sheet.title, "Add Note");
    EXPECT_EQ (sheet.sheetHeight(), 222);
    EXPECT_EQ (sheet.nameField.caption, "name");
    EXPECT_EQ (sheet.tagsField.caption, juce::String::fromUTF8 ("tags \xe2\x80\x94 comma separated, e.g. ii-V, blues"));
    EXPECT_EQ (sheet.nameField.editor.getText(), "note 3");
    // Tags come from the notes of both tracks, sorted without regard to case, with Blues and BLUES
    // offered once.
    EXPECT_EQ (chipTags (sheet), (std::vector<juce::String> { "ballad", "Blues", "swing" }));
    EXPECT_EQ (sheet.suggestions[0]->getBounds(), juce::Rectangle<int> (18, 44 + 90, sheet.suggestions[0]->getIdealWidth(), 16));
    EXPECT_EQ (sheet.suggestions[1]->getX(), sheet.suggestions[0]->getRight() + 4);
    // A chip that took the focus when clicked would take it away from the field being typed in.
    EXPECT_FALSE (sheet.suggestions[0]->getWantsKeyboardFocus());

    typeInto (sheet.nameField.editor, "  Turnaround ");

    // The clicked chip survives its own click; the chips follow once the change is delivered.
    auto* blues = sheet.suggestions[1].get();
    click (*blues);
    EXPECT_EQ (sheet.tagsField.editor.getText(), "Blues, ");
    EXPECT_EQ (sheet.tagsField.editor.getCaretPosition(), 7);
    EXPECT_EQ (sheet.suggestions[1].get(), blues);
    pumpMessagesFor (30);
    EXPECT_EQ (chipTags (sheet), (std::vector<juce::String> { "ballad", "swing" }));

    sheet.tagsField.editor.moveCaretToEnd();
    // The text is now "Blues, #sw"; the fragment's # is ignored for matching and goes with the
    // fragment when the chip is picked.
    sheet.tagsField.editor.insertTextAtCaret ("#sw");
    pumpMessagesFor (30);
    EXPECT_EQ (chipTags (sheet), (std::vector<juce::String> { "swing" }));
    // The chips were rebuilt for the new text, so swing is now the first; pointers to earlier
    // chips must not be used here.
    click (*sheet.suggestions[0]);
    EXPECT_EQ (sheet.tagsField.editor.getText(), "Blues, swing, ");
    pumpMessagesFor (30);
    EXPECT_EQ (chipTags (sheet), (std::vector<juce::String> { "ballad" }));

    pressReturn (sheet.tagsField.editor);
    EXPECT_FALSE (model.getNotePrompt().has_value());
    const auto track = savedTrack (1);
    ASSERT_EQ (track.licks.size(), 3u);
    EXPECT_EQ (track.licks[2].name, "Turnaround");
    EXPECT_EQ (track.licks[2].tags, (std::vector<juce::String> { "Blues", "swing" }));
    // The range is that of the loop set in open().
    EXPECT_EQ (track.licks[2].a, 1.0);
    EXPECT_EQ (track.licks[2].b, 2.0);
}

TEST_F (SheetEdits, EditingANoteAndSavingWithAnEmptyName)
{
    auto& model = open();
    model.requestNoteEdit (lib.track (1).licks[0]);
    auto& sheet = shownSheet<NotePromptSheet>();
    EXPECT_EQ (sheet.title, "Edit Note");
    EXPECT_EQ (sheet.tagsField.editor.getText(), "swing, Blues");
    EXPECT_TRUE (chipTags (sheet).empty()) << "Blues, typed in full, is the fragment: only longer tags holding it would do";

    // A name of spaces alone counts as empty: the old name stays, and as nothing else changed, no
    // undo step is recorded.
    typeInto (sheet.nameField.editor, "   ");
    EXPECT_TRUE (sheet.keyPressed (KeyPress (KeyPress::returnKey)));
    EXPECT_FALSE (model.getNotePrompt().has_value()) << "the sheet closes";
    EXPECT_EQ (savedTrack (1).licks[0].name, "Head");
    EXPECT_TRUE (model.getUndoList().empty());
}

TEST_F (SheetEdits, ChipsBeyondTwoRowsAreHiddenButALaterShortOneMayFit)
{
    // Long tags two of which fit in a row of 304 pixels, whatever the font measures.
    juce::String padding;
    // Stops at the first width above 100. Three such chips with two gaps of 4 px need over 308 px,
    // more than the row's 304, while two of at most 120 need no more than 244 and leave room for
    // "zz".
    while (TagSuggestion ("a" + padding).getIdealWidth() <= 100)
        padding << "m";
    ASSERT_LE (TagSuggestion ("a" + padding).getIdealWidth(), 120);

    std::vector<juce::String> tags;
    for (const auto* first : { "a", "b", "c", "d", "e" })
        tags.push_back (first + padding);
    tags.push_back ("zz");

    lib.add (makeTrack (1, "Tags", { makeNote (11, "All", 0.0, 1.0, tags) }));
    auto& model = lib.open (1);
    // Putting the prompt in directly, with no tags typed, leaves all six tags on offer.
    PlayerModelTestAccess::notePrompt (model) = NotePrompt { std::nullopt, "n", "" };
    NotePromptSheet sheet (model);
    sheet.setSize (340, sheet.sheetHeight());

    std::vector<std::pair<int, bool>> placed; // row top and shown, per chip
    for (const auto& chip : sheet.suggestions)
    {
        // A hidden chip is recorded as -1, so whatever position it holds doesn't matter.
        placed.emplace_back (chip->isVisible() ? chip->getY() : -1, chip->isVisible());
        if (chip->isVisible())
        {
            EXPECT_LE (chip->getRight(), 340 - 18) << chip->tag;
        }
    }
    // Rows are 20 px apart: chips 16 px high and a gap of 4.
    const int first = 44 + 90, second = first + 20;
    EXPECT_EQ (placed, (std::vector<std::pair<int, bool>> { { first, true }, { first, true }, { second, true }, { second, true },
                                                            { -1, false }, { second, true } }))
        << "the short tag after a hidden long one";
    // The hidden fifth chip takes no room, so "zz" follows the fourth directly.
    EXPECT_EQ (sheet.suggestions[5]->getX(), sheet.suggestions[3]->getRight() + 4);

    // A sheet squeezed below its content gets no negative sizes.
    sheet.setSize (340, 60);
    for (const auto& chip : sheet.suggestions)
        EXPECT_GE (chip->getHeight(), 0);
    model.cancelNotePrompt();
}

} // namespace
} // namespace quenwick::test
