/*
 * Checks the look and feel in two ways: by asking it for colours, fonts and sizes, and by having
 * it draw into small images whose pixels are then sampled. Mostly its drawing methods are called
 * directly with chosen states, while buttons are rendered as whole components. The theme is global
 * state that the look and feel copies into its colour table when constructed, so a test that
 * depends on that table sets the theme first. Text colours are sampled inside block characters,
 * which are solid enough to show the full colour, and small colour tolerances allow for blending
 * at edges.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::argb;
using test::block;
using test::colourDistance;
using test::renderComponent;
using test::renderImage;
using test::ScopedTheme;

// Attaches the look and feel to a component for one scope.
struct WithLookAndFeel
{
    // Declare this after both the component and the look and feel: locals are destroyed in reverse
    // order, so the component is detached while both still exist.
    WithLookAndFeel (juce::Component& c, juce::LookAndFeel& lf) : component (c) { c.setLookAndFeel (&lf); }
    // JUCE expects no component to be using a look and feel when that is destroyed, so the link is
    // cleared first.
    ~WithLookAndFeel() { component.setLookAndFeel (nullptr); }
    juce::Component& component;
};

TEST (LookAndFeel, PaletteIsWrittenIntoTheColourTable)
{
    using namespace juce;

    // Holds the palette functions rather than their colours, so that the same rows can be checked
    // again after the theme has changed.
    const std::pair<int, Colour (*)()> table[] = {
        { ResizableWindow::backgroundColourId, Palette::windowBackground },
        { TextEditor::backgroundColourId, Palette::surface },
        { TextEditor::textColourId, Palette::ink },
        { TextEditor::highlightColourId, Palette::active },
        { TextEditor::highlightedTextColourId, Palette::ink },
        { TextEditor::outlineColourId, Palette::border },
        { TextEditor::focusedOutlineColourId, Palette::ink },
        { TextEditor::shadowColourId, Palette::transparent },
        { CaretComponent::caretColourId, Palette::ink },
        { Label::textColourId, Palette::ink },
        { Label::backgroundColourId, Palette::transparent },
        { PopupMenu::backgroundColourId, Palette::surface },
        { PopupMenu::textColourId, Palette::ink },
        { PopupMenu::headerTextColourId, Palette::mutedInk },
        { PopupMenu::highlightedBackgroundColourId, Palette::active },
        { PopupMenu::highlightedTextColourId, Palette::ink },
        { ScrollBar::thumbColourId, Palette::border },
        { ScrollBar::trackColourId, Palette::transparent },
        { ScrollBar::backgroundColourId, Palette::transparent },
        { TextButton::buttonColourId, Palette::surface },
        { TextButton::buttonOnColourId, Palette::active },
        { TextButton::textColourOffId, Palette::ink },
        { TextButton::textColourOnId, Palette::ink },
        { AlertWindow::backgroundColourId, Palette::surface },
        { AlertWindow::textColourId, Palette::ink },
        { AlertWindow::outlineColourId, Palette::border },
        { TooltipWindow::backgroundColourId, Palette::surface },
        { TooltipWindow::textColourId, Palette::ink },
        { TooltipWindow::outlineColourId, Palette::border },
        { ToggleButton::textColourId, Palette::ink },
        { ToggleButton::tickColourId, Palette::ink },
        { ToggleButton::tickDisabledColourId, Palette::mutedInk },
        { ListBox::backgroundColourId, Palette::transparent },
        { ListBox::textColourId, Palette::ink },
    };

    ScopedTheme theme (false);
    // Constructed under the light theme, and the checks that follow rely on the constructor having
    // filled the table without a call to applyPalette.
    QuenwickLookAndFeel lf;
    LookAndFeel_V4 stock;

    for (const auto& [id, role] : table)
        EXPECT_EQ (lf.findColour (id), role()) << std::hex << id;

    // The file choosers' parts (the stock scheme's are white text for a dark box): ink on the
    // fields of the sheets.
    const auto field = Palette::windowBackground().withAlpha ((juce::uint8) 0x80);
    // Unlike the first table this one stores finished colours, taken from the light theme, so it
    // is only valid before the switch to dark.
    const std::pair<int, Colour> browserTable[] = {
        { FileChooserDialogBox::titleTextColourId, Palette::ink() },
        { FileBrowserComponent::currentPathBoxBackgroundColourId, field },
        { FileBrowserComponent::currentPathBoxTextColourId, Palette::ink() },
        { FileBrowserComponent::filenameBoxBackgroundColourId, field },
        { FileBrowserComponent::filenameBoxTextColourId, Palette::ink() },
        { DirectoryContentsDisplayComponent::textColourId, Palette::ink() },
        { DirectoryContentsDisplayComponent::highlightColourId, Palette::active() },
        { DirectoryContentsDisplayComponent::highlightedTextColourId, Palette::ink() },
        { ComboBox::backgroundColourId, field },
        { ComboBox::textColourId, Palette::ink() },
    };
    for (const auto& [id, colour] : browserTable)
        EXPECT_EQ (lf.findColour (id), colour) << std::hex << id;

    // Ids the palette does not cover keep the base class's colours.
    for (auto id : { (int) Slider::thumbColourId, (int) Slider::trackColourId, (int) ProgressBar::foregroundColourId })
        EXPECT_EQ (lf.findColour (id), stock.findColour (id)) << std::hex << id;

    // A theme change shows only after applyPalette.
    setDarkModeFlag (true);
    // Still the light ink, although the palette functions already answer for dark: the table is a
    // copy, not a live view.
    EXPECT_EQ (lf.findColour (TextEditor::textColourId).getARGB(), 0xff171717u);

    lf.applyPalette();
    // role() is called anew here and now gives the dark colours, which the table must have taken
    // over.
    for (const auto& [id, role] : table)
        EXPECT_EQ (lf.findColour (id), role()) << std::hex << id;
    // The literal values keep the test from merely comparing the palette with itself: they prove
    // that ink really changed between the themes.
    EXPECT_EQ (lf.findColour (TextEditor::textColourId).getARGB(), 0xffd8dee9u);

    // And a widget using it sees the new colours.
    Label label;
    // The label has no colour of its own, so its findColour has to go through the look and feel.
    WithLookAndFeel using_ (label, lf);
    EXPECT_EQ (label.findColour (Label::textColourId), Palette::ink());
}

TEST (LookAndFeel, Fonts)
{
    QuenwickLookAndFeel lf;

    juce::Label label ("l", "text");
    // A size and style unlike the expected ones, to show that the label's own font is ignored.
    label.setFont (juce::Font (40.0f, juce::Font::bold | juce::Font::italic));
    const auto labelFont = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 11.0f);
    EXPECT_EQ (labelFont, getUiFont (11.0f));

    juce::TextButton button ("b");
    // The button height of 200 must not influence the text size either.
    EXPECT_EQ (lf.getTextButtonFont (button, 200), getUiFont (11.0f, FontStyle::medium));
    EXPECT_EQ (lf.getAlertWindowTitleFont(), getUiFont (12.0f, FontStyle::bold));
    EXPECT_EQ (lf.getAlertWindowMessageFont(), getUiFont (11.0f));
    EXPECT_EQ (lf.getAlertWindowFont(), getUiFont (11.0f));
    EXPECT_EQ (lf.getPopupMenuFont(), getUiFont (11.0f));
    EXPECT_EQ (lf.getAlertWindowButtonHeight(), 26);
    EXPECT_EQ (lf.getDefaultScrollbarWidth(), 8);
    EXPECT_FALSE (lf.areScrollbarButtonsVisible());
}

TEST (LookAndFeel, TextButtons)
{
    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);
        // Made inside the themed scope, so that each pass starts with a table written for its own
        // theme.
        QuenwickLookAndFeel lf;

        struct Case
        {
            bool on;
            juce::Button::ButtonState state;
            juce::Colour (*expected)();
        };

        // Pressed outranks toggled on, and toggled on outranks the mouse being over: an "on"
        // button under the mouse stays active, but shows pressed once it is held down.
        const Case cases[] = {
            { false, juce::Button::buttonNormal, Palette::surface }, { false, juce::Button::buttonOver, Palette::hover },
            { true, juce::Button::buttonNormal, Palette::active },   { true, juce::Button::buttonOver, Palette::active },
            { true, juce::Button::buttonDown, Palette::pressed },    { false, juce::Button::buttonDown, Palette::pressed },
        };

        for (const auto& c : cases)
        {
            juce::TextButton button;
            WithLookAndFeel using_ (button, lf);
            button.setSize (80, 26);
            // The colour the button was given is ignored.
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
            button.setToggleState (c.on, juce::dontSendNotification);
            button.setState (c.state);
            const auto image = renderComponent (button);
            // The button has no text, so its centre pixel shows the bare fill.
            EXPECT_EQ (image.getPixelAt (40, 13), c.expected()) << dark << " " << c.on << " " << (int) c.state;
            EXPECT_LE (colourDistance (image.getPixelAt (40, 0), Palette::border()), 2);
            // The rounded corner leaves the outermost pixel mostly transparent.
            EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 100);
        }

        // Text: ink when enabled, muted when the button or an ancestor is disabled, whatever
        // its own text colours say.
        juce::Component parent;
        // Two blocks centred in an 80 x 26 button cover its middle, so (40, 13) now samples the
        // text instead of the fill.
        juce::TextButton button (block + block);
        // The parent is there only to be disabled later, since a component counts as enabled only
        // if its ancestors are too.
        parent.addAndMakeVisible (button);
        WithLookAndFeel using_ (button, lf);
        button.setSize (80, 26);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
        EXPECT_LE (colourDistance (renderComponent (button).getPixelAt (40, 13), Palette::ink()), 1);
        button.setEnabled (false);
        EXPECT_LE (colourDistance (renderComponent (button).getPixelAt (40, 13), Palette::mutedInk()), 1);
        // With the button's own flag set again, the parent alone is what mutes the text in the
        // last check.
        button.setEnabled (true);
        parent.setEnabled (false);
        EXPECT_LE (colourDistance (renderComponent (button).getPixelAt (40, 13), Palette::mutedInk()), 1);
    }
}

TEST (LookAndFeel, TextEditors)
{
    ScopedTheme theme (true);
    QuenwickLookAndFeel lf;
    juce::TextEditor editor;
    WithLookAndFeel using_ (editor, lf);
    editor.setSize (100, 24);

    const auto outline = renderImage (100, 24, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 24, editor); });
    EXPECT_LE (colourDistance (outline.getPixelAt (50, 0), Palette::border()), 2);
    // The outline method must leave the inside alone; the background is drawn by a separate call.
    EXPECT_EQ (outline.getPixelAt (50, 12).getAlpha(), 0);

    // Making both outline colours transparent is how an editor gets rid of its border, so the
    // whole top row has to stay empty.
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    const auto none = renderImage (100, 24, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 24, editor); });
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ (none.getPixelAt (x, 0).getAlpha(), 0) << x;

    // The editor's own background wins over the look and feel's, rounded.
    const auto background = renderImage (100, 24, [&] (juce::Graphics& g) { lf.fillTextEditorBackground (g, 100, 24, editor); });
    // The editor has no background colour of its own yet, so the lookup ends at the look and
    // feel's surface colour.
    EXPECT_EQ (background.getPixelAt (50, 12), Palette::surface());
    EXPECT_LT (background.getPixelAt (0, 0).getAlpha(), 100);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff102030));
    const auto own = renderImage (100, 24, [&] (juce::Graphics& g) { lf.fillTextEditorBackground (g, 100, 24, editor); });
    EXPECT_EQ (own.getPixelAt (50, 12), juce::Colour (0xff102030));
}

TEST (LookAndFeel, Tooltips)
{
    QuenwickLookAndFeel lf;
    const juce::String text ("Loop");
    // The text width is cut to whole pixels before the 16 pixels of padding are added. The
    // expected width is built in the same order, as rounding differently could be one pixel off.
    const auto w = (int) getUiFont (10.0f).getStringWidthFloat (text) + 16;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> expected;
    };

    // Each axis picks its side on its own, by comparing the pointer with the parent's centre (500,
    // 400). Up to the centre the tip starts 16 right of and 10 below the pointer; past it, the tip
    // ends 12 left of and 6 above. For (800, 700) the right edge is 800 - 12 = 788 and the top is
    // 700 - 6 - 22 = 672. For (990, 5) only x flips, so the top is 5 + 10 = 15.
    const Case cases[] = {
        { { 100, 100 }, { 116, 110, w, 22 } },                 // upper left: below right
        { { 800, 700 }, { 800 - w - 12, 672, w, 22 } },        // lower right: above left
        { { 500, 400 }, { 516, 410, w, 22 } },                 // on the centre counts as upper left
        { { 501, 401 }, { 501 - w - 12, 373, w, 22 } },
        { { 990, 5 }, { 990 - w - 12, 15, w, 22 } },
        { { 10, 795 }, { 26, 767, w, 22 } },
        { { 995, 790 }, { 995 - w - 12, 762, w, 22 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.getTooltipBounds (text, c.mouse, parent), c.expected) << c.mouse.toString();

    // Near an edge it is moved back inside, and shrunk to a smaller parent.
    EXPECT_EQ (lf.getTooltipBounds (text, { 2, 790 }, { 0, 0, 40, 800 }), juce::Rectangle<int> (40 - w, 762, w, 22));
    const juce::String longText ("a tooltip far wider than its parent window");
    // Pointer x 2 asks for a left edge at 18, but the text is wider than the parent, so the tip
    // takes the full 40 pixels from x 0. The top is 790 - 6 - 22 = 762 as usual.
    EXPECT_EQ (lf.getTooltipBounds (longText, { 2, 790 }, { 0, 0, 40, 800 }), juce::Rectangle<int> (0, 762, 40, 22));
    // The parent is 20 high and the tip wants 22, so the bottom has to stop at the parent's edge.
    EXPECT_EQ (lf.getTooltipBounds (text, { 5, 5 }, { 0, 0, 1000, 20 }).getBottom(), 20);
    // x 30 is exactly the centre of 60, so the tip goes to the right and starts at 46. With its 16
    // pixels of padding it would pass 60, and is pushed back to end there.
    const auto moved = lf.getTooltipBounds (text, { 30, 5 }, { 0, 0, 60, 800 });
    EXPECT_EQ (moved.getRight(), 60);

    ScopedTheme theme (false);
    const auto image = renderImage (60, 22, [&] (juce::Graphics& g) { lf.drawTooltip (g, block + block, 60, 22); });
    // x 10 lies beside the centred blocks and shows the fill, while x 30 lies inside them.
    EXPECT_EQ (image.getPixelAt (10, 11), Palette::surface());
    EXPECT_LE (colourDistance (image.getPixelAt (30, 11), Palette::ink()), 1);
    EXPECT_LE (colourDistance (image.getPixelAt (30, 0), Palette::border()), 2);
}

// A tip with line breaks (the notes board's: range, tags, what a click does) shows one line per
// row, as wide as its widest line.
TEST (LookAndFeel, TooltipLinesShowOnRowsOfTheirOwn)
{
    ScopedTheme theme (false);
    QuenwickLookAndFeel lf;
    // fromUTF8 is needed because the text contains a character outside ASCII, which the plain char
    // constructor does not accept.
    const auto text = juce::String::fromUTF8 ("0:02.0 \xe2\x86\x92 0:06.0\nswing, bebop, ii-V\nClick to play, double-click to open");
    const auto font = getUiFont (10.0f);
    const auto widest = (int) font.getStringWidthFloat ("Click to play, double-click to open") + 16;

    const auto bounds = lf.getTooltipBounds (text, { 100, 100 }, { 0, 0, 1000, 800 });
    EXPECT_EQ (bounds.getWidth(), widest);
    // The first line takes the 22 pixels of a one-line tip and each further line adds 13, so three
    // lines make 48.
    EXPECT_EQ (bounds.getHeight(), 22 + 2 * 13);
    // Below the middle it stands above the pointer, clear of it as a one-line tip is.
    EXPECT_EQ (lf.getTooltipBounds (text, { 800, 700 }, { 0, 0, 1000, 800 }).getBottom(), 694);

    // Rows with ink, separated by rows without: one band per line.
    const auto image = renderImage (bounds.getWidth(), bounds.getHeight(),
                                    [&] (juce::Graphics& g) { lf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight()); });
    int bands = 0;
    bool inBand = false;
    // Starts and ends inside the border, which would otherwise be counted as ink.
    for (int y = 2; y < image.getHeight() - 2; ++y)
    {
        bool ink = false;
        // One clearly different pixel marks the row as inked. Each line has tall characters that
        // bridge the gap under the dot of an "i", so a line does not fall apart into two bands.
        for (int x = 4; x < image.getWidth() - 4 && ! ink; ++x)
            ink = colourDistance (image.getPixelAt (x, y), Palette::surface()) > 60;
        // Only the step from a blank row to an inked one counts, so a band of many rows adds one.
        if (ink && ! inBand)
            ++bands;
        inBand = ink;
    }
    EXPECT_EQ (bands, 3);
}

TEST (LookAndFeel, PopupMenuItems)
{
    ScopedTheme theme (true);
    QuenwickLookAndFeel lf;
    const juce::Rectangle<int> area (0, 0, 200, 22);

    // Draws one item that is not a separator at a fixed 200 x 22, so that the pixel positions
    // below refer to the same layout throughout.
    const auto item = [&] (bool active, bool highlighted, bool ticked, bool subMenu, const juce::String& text,
                           const juce::String& shortcut = {}, const juce::Drawable* icon = nullptr,
                           const juce::Colour* colour = nullptr)
    {
        return renderImage (200, 22, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, area, false, active, highlighted, ticked, subMenu, text, shortcut, icon, colour);
        });
    };

    // Highlighted and active: a rounded fill from x 4 to 196.
    const auto highlighted = item (true, true, false, false, "Rename");
    EXPECT_EQ (highlighted.getPixelAt (10, 11), Palette::active());
    EXPECT_EQ (highlighted.getPixelAt (190, 11), Palette::active());
    EXPECT_EQ (highlighted.getPixelAt (2, 11).getAlpha(), 0);
    // The top left corner of the fill is rounded, so its first pixel is at most partly covered.
    EXPECT_LT (highlighted.getPixelAt (4, 0).getAlpha(), 200);

    // Highlighted but inactive: no fill, muted text.
    const auto inactive = item (false, true, false, false, block + block + block);
    EXPECT_EQ (inactive.getPixelAt (10, 11).getAlpha(), 0);
    // x 41 falls inside the three blocks, since the text starts to the right of the tick column.
    EXPECT_LE (colourDistance (inactive.getPixelAt (41, 11), Palette::mutedInk()), 1) << argb (inactive.getPixelAt (41, 11));
    const auto active = item (true, false, false, false, block + block + block);
    EXPECT_LE (colourDistance (active.getPixelAt (41, 11), Palette::ink()), 1);
    const auto red = juce::Colour (0xffff0000);
    // A colour passed in by the caller wins even on an inactive item, which would otherwise be
    // muted. A single block is narrower, hence the sample at x 34.
    EXPECT_LE (colourDistance (item (false, false, false, false, block, {}, nullptr, &red).getPixelAt (34, 11), red), 1);

    // The tick in its column (x 12 to 32): (c + 7, m + 4) lies on it.
    const auto ticked = item (true, false, true, false, "Sorted");
    // The column starts at x 12 and the item's middle is y 11, which gives 12 + 7 = 19 and 11 + 4
    // = 15.
    EXPECT_GT (ticked.getPixelAt (19, 15).getAlpha(), 150);
    // The same pixel is empty without the tick, so the ink above cannot come from the text.
    EXPECT_EQ (item (true, false, false, false, "Sorted").getPixelAt (19, 15).getAlpha(), 0);

    // A ticked item with an icon shows the icon only.
    juce::DrawableRectangle icon;
    icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
    icon.setFill (juce::FillType (juce::Colours::lime));
    const auto withIcon = item (true, false, true, false, "Sorted", {}, &icon);
    int lime = 0, inked = 0;
    for (int y = 0; y < 22; ++y)
    {
        for (int x = 12; x < 32; ++x)
        {
            const auto p = withIcon.getPixelAt (x, y);
            lime += p == juce::Colours::lime ? 1 : 0;
            inked += (p.getAlpha() > 0 && p.getGreen() < 200) ? 1 : 0;
        }
    }
    // The icon is 10 x 10, or 100 pixels, so more than 200 lime ones prove that it is scaled up to
    // fill its column.
    EXPECT_GT (lime, 200);
    EXPECT_EQ (inked, 0);

    // A submenu arrow at the end of the text area, and the shortcut right-aligned before it.
    const auto sub = item (true, false, false, true, "More");
    EXPECT_GT (sub.getPixelAt (182, 10).getAlpha(), 100);
    // Without a submenu the spot is empty, so the ink found there is the arrow's.
    EXPECT_EQ (item (true, false, false, false, "More").getPixelAt (182, 10).getAlpha(), 0);
    const auto shortcut = item (true, false, false, false, "Undo", block);
    // The shortcut is not drawn in plain muted ink but in the shade legibleTextColour gives for
    // this size and style on the surface colour.
    const auto quiet = legibleTextColour (Palette::mutedInk(), Palette::surface(), 11.0f, FontStyle::regular);
    EXPECT_LE (colourDistance (shortcut.getPixelAt (185, 11), quiet), 1) << argb (shortcut.getPixelAt (185, 11));

    // A separator: one line of the border colour, 8 pixels in from each side.
    const auto separator = renderImage (200, 7, [&] (juce::Graphics& g)
    {
        // All the other flags are set and texts are given, yet the separator flag must override
        // them and leave just the line.
        lf.drawPopupMenuItem (g, { 0, 0, 200, 7 }, true, true, true, true, true, "x", "y", nullptr, nullptr);
    });
    // Row 3 is the middle of the 7 rows. The line runs from x 8 to 191, so the samples at 7 and
    // 192 fall just outside it.
    EXPECT_EQ (separator.getPixelAt (100, 3), Palette::border());
    EXPECT_EQ (separator.getPixelAt (8, 3), Palette::border());
    EXPECT_EQ (separator.getPixelAt (7, 3).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (192, 3).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (100, 2).getAlpha(), 0);

    // A narrow item does not fail.
    renderImage (10, 22, [&] (juce::Graphics& g)
    {
        // At 6 pixels the item is narrower than its own margins, so the areas for text, tick and
        // shortcut have no room left. Nothing is sampled: getting through the call is the test.
        lf.drawPopupMenuItem (g, { 0, 0, 6, 22 }, false, true, true, true, true, "Long text", "Ctrl+X", nullptr, nullptr);
    });

    int w = 0, h = 0;
    // For a separator the text has no say in the size, and neither has the standard height of 40.
    lf.getIdealPopupMenuItemSize ("ignored", true, 40, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 7);
    lf.getIdealPopupMenuItemSize ("Rename", false, 40, w, h);
    // The width is rounded up so that the text is not cut short, then 64 pixels are added for the
    // parts around it.
    EXPECT_EQ (w, (int) std::ceil (getUiFont (11.0f).getStringWidthFloat ("Rename")) + 64);
    // The height is fixed at 22, whatever standard height is passed in.
    EXPECT_EQ (h, 22);

    const auto background = renderImage (100, 60, [&] (juce::Graphics& g) { lf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (background.getPixelAt (50, 30), Palette::surface());
    EXPECT_LE (colourDistance (background.getPixelAt (50, 0), Palette::border()), 2);
    EXPECT_LT (background.getPixelAt (0, 0).getAlpha(), 100);

    // A menu's own window is opaque and filled white before the card is drawn: no white specks
    // are left at its corners, in either theme.
    for (const bool dark : { false, true })
    {
        // The look and feel was made under the dark theme and applyPalette is not called here, so
        // the light pass also shows that the card takes its colours from the current palette and
        // not from the table.
        ScopedTheme scoped (dark);
        const auto shown = renderImage (100, 60, [&] (juce::Graphics& g)
        {
            // Plays the part of the window's white fill. The drawing has to cover the corners
            // outside the rounded card as well, or white would remain there.
            g.fillAll (juce::Colours::white);
            lf.drawPopupMenuBackgroundWithOptions (g, 100, 60, juce::PopupMenu::Options());
        });
        for (const auto corner : { juce::Point<int> (0, 0), { 99, 0 }, { 0, 59 }, { 99, 59 } })
            EXPECT_EQ (shown.getPixelAt (corner.x, corner.y), Palette::windowBackground()) << corner.toString();
        EXPECT_EQ (shown.getPixelAt (50, 30), Palette::surface());
    }
}

TEST (LookAndFeel, ScrollBarsAndResizers)
{
    ScopedTheme theme (false);
    QuenwickLookAndFeel lf;
    juce::ScrollBar bar (true);

    struct Case
    {
        bool over, down;
        int alpha;
    };

    // The opacities are 60%, 85% and 100% of 255: 153, 217 and 255. Pressed decides alone, so the
    // last row is opaque even though the mouse is not over the bar.
    for (const auto& c : { Case { false, false, 153 }, Case { true, false, 217 }, Case { true, true, 255 }, Case { false, true, 255 } })
    {
        // The thumb starts at 20 and is 40 long, so it covers y 20 to 60: y 40 is its middle, and
        // 10 and 65 lie on the empty track.
        const auto vertical = renderImage (8, 100, [&] (juce::Graphics& g) { lf.drawScrollbar (g, bar, 0, 0, 8, 100, true, 20, 40, c.over, c.down); });
        EXPECT_NEAR (vertical.getPixelAt (4, 40).getAlpha(), c.alpha, 1);
        // The opacity is set to full before comparing, so only the colour itself is tested here.
        EXPECT_LE (colourDistance (vertical.getPixelAt (4, 40).withAlpha (1.0f), Palette::border()), 2);
        // The thumb is slimmer than the 8 pixel bar and leaves its edge free.
        EXPECT_EQ (vertical.getPixelAt (1, 40).getAlpha(), 0);
        EXPECT_EQ (vertical.getPixelAt (4, 10).getAlpha(), 0);
        EXPECT_EQ (vertical.getPixelAt (4, 65).getAlpha(), 0);
    }

    // The bar object is a vertical one, so the direction has to come from the flag passed in and
    // not from the bar.
    const auto horizontal = renderImage (100, 8, [&] (juce::Graphics& g) { lf.drawScrollbar (g, bar, 0, 0, 100, 8, false, 20, 40, false, false); });
    EXPECT_GT (horizontal.getPixelAt (40, 4).getAlpha(), 100);
    EXPECT_EQ (horizontal.getPixelAt (40, 1).getAlpha(), 0);
    EXPECT_EQ (horizontal.getPixelAt (70, 4).getAlpha(), 0);

    // Even with the mouse over it and dragging, the resizer stays invisible.
    const auto resizer = renderImage (20, 20, [&] (juce::Graphics& g) { lf.drawCornerResizer (g, 20, 20, true, true); });
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (resizer.getPixelAt (x, y).getAlpha(), 0);
}

TEST (LookAndFeel, CallOutBoxes)
{
    ScopedTheme theme (true);
    QuenwickLookAndFeel lf;

    juce::Component parent, content;
    parent.setSize (400, 300);
    content.setSize (100, 50);
    // The box refers to the content and the parent, so both are declared before it and outlive it.
    juce::CallOutBox box (content, { 150, 10, 20, 20 }, &parent);
    EXPECT_EQ (lf.getCallOutBoxBorderSize (box), 12);
    EXPECT_FLOAT_EQ (lf.getCallOutBoxCornerSize (box), 6.0f);

    juce::Path outline;
    // The half pixel offset puts a one pixel outline exactly on row 10, from 10.0 to 11.0, so the
    // border can be sampled there without being split over two rows.
    outline.addRectangle (10.5f, 10.5f, 80.0f, 40.0f);
    juce::Image cached;
    const auto drawn = renderImage (100, 60, [&] (juce::Graphics& g) { lf.drawCallOutBoxBackground (box, g, outline, cached); });
    EXPECT_EQ (drawn.getPixelAt (50, 30), Palette::surface());
    EXPECT_LE (colourDistance (drawn.getPixelAt (50, 10).withAlpha (1.0f), Palette::border()), 2);
    // No drop shadow outside the path.
    EXPECT_EQ (drawn.getPixelAt (50, 53).getAlpha(), 0);
    // The stock version keeps its rendered shadow in this image. With no shadow to draw, the image
    // must be left untouched.
    EXPECT_FALSE (cached.isValid());
}

} // namespace
} // namespace quenwick
