#include <gtest/gtest.h>

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::argb;
using test::colourDistance;
using test::renderImage;
using test::ScopedTheme;

// What a text can show in a box is all a paint lays out: a long text is cut to a bound that its
// box's width sets, and what the box shows of it is the same, pixel for pixel, as of the whole.
TEST (UiDrawing, ALongTextIsCutToWhatItsBoxCanShowAndLooksTheSame)
{
    const auto font = getUiFont (11.0f, FontStyle::regular);
    const auto euro = juce::String::charToString (0x20ac);

    struct Case { const char* name; juce::String text; int width; int lines; };
    const Case cases[] = {
        { "a title, one line", juce::String ("Blue Train ").repeatedString ("Blue Train ", 400), 200, 1 },
        { "characters of three bytes", juce::String::repeatedString (euro, 5000), 120, 1 },
        { "words over two lines", juce::String::repeatedString ("so what ", 2000), 240, 2 },
        { "one word over two lines", juce::String::repeatedString ("i", 20000), 240, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto shown = textThatCanShow (c.text, font, (float) c.width, c.lines);

        EXPECT_LT (shown.length(), 40 * c.width * c.lines / 11) << "no more than a few characters a pixel";
        EXPECT_TRUE (c.text.startsWith (shown.dropLastCharacters (1)));
        EXPECT_TRUE (shown.endsWithChar (0x2026)) << "a cut text says there is more";

        const auto draw = [&] (const juce::String& text)
        {
            return test::renderImage (c.width + 20, 40, [&] (juce::Graphics& g)
            {
                g.setColour (juce::Colours::black);
                g.setFont (font);
                if (c.lines == 1)
                    g.drawText (text, 10, 5, c.width, 14, juce::Justification::centredLeft, true);
                else
                    g.drawFittedText (text, 10, 5, c.width, 30, juce::Justification::centredLeft, c.lines);
            });
        };

        const auto whole = draw (c.text), cut = draw (shown);
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != cut.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }

    // What fits comes back whole; a box with no room keeps one character and the ellipsis.
    for (const auto& text : { juce::String(), juce::String ("Blue Train"), juce::String::repeatedString (euro, 20) })
        EXPECT_EQ (textThatCanShow (text, font, 200.0f), text);
    EXPECT_EQ (textThatCanShow ("a", font, 0.0f), "a");
    EXPECT_EQ (textThatCanShow ("ab", font, -5.0f), juce::String ("a") + juce::String::charToString (0x2026));
}

// Sentences that name a file and a folder: every line fits the width, nothing is lost, a long
// name breaks after one of its dividers, and the text's own line breaks stay.
TEST (UiDrawing, WrappedTextFitsItsWidthAndBreaksLongNamesAtDividers)
{
    const auto font = getUiFont (11.0f, FontStyle::regular);
    const juce::String name = "library.unreadable-2026-12-14T17-05-00.123+01-00.json";
    const juce::String folder = "/home/someone/.config/Quenwick";
    const auto text = "A copy was kept as " + name + " in " + folder + ".\nMove it.";

    for (const float width : { 230.0f, 120.0f, 60.0f })
    {
        SCOPED_TRACE (width);
        const auto lines = wrapTextToWidth (text, font, width);
        ASSERT_GE (lines.size(), 3);
        EXPECT_EQ (lines[lines.size() - 1], "Move it.");
        for (const auto& line : lines)
        {
            EXPECT_LE (font.getStringWidthFloat (line), width) << line;
            EXPECT_FALSE (line.startsWith (" ") || line.endsWith (" ")) << line;
        }

        // The words come back whole when the lines are joined, the long ones without spaces.
        const auto joined = lines.joinIntoString (" ");
        EXPECT_TRUE (joined.removeCharacters (" ").contains (name)) << joined;
        EXPECT_TRUE (joined.removeCharacters (" ").contains (folder)) << joined;

        // Broken pieces of the name end at a divider, unless no divider fits in a line.
        for (const auto& line : lines)
        {
            if (name.startsWith (line) && line != name && width >= 120.0f)
            {
                EXPECT_TRUE (juce::String ("/-.").containsChar (line.getLastCharacter())) << line;
            }
        }
    }
}

TEST (UiDrawing, PanelBackgroundFillsAndOutlinesInTheBorderColour)
{
    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);
        const auto fill = juce::Colour (0xff3585d4);

        for (float radius : { 6.0f, 0.0f, -2.0f })
        {
            const auto image = renderImage (40, 30, [&] (juce::Graphics& g)
            {
                drawPanelBackground (g, { 5.0f, 5.0f, 30.0f, 20.0f }, fill, radius);
            });

            EXPECT_EQ (image.getPixelAt (20, 15), fill) << radius;
            // The outline lies on the area's first row and column.
            EXPECT_LE (colourDistance (image.getPixelAt (20, 5), Palette::border()), 2) << radius << argb (image.getPixelAt (20, 5));
            EXPECT_LE (colourDistance (image.getPixelAt (5, 15), Palette::border()), 2) << radius;
            EXPECT_EQ (image.getPixelAt (20, 4).getAlpha(), 0) << radius;
            EXPECT_EQ (image.getPixelAt (36, 15).getAlpha(), 0) << radius;

            // Rounded corners leave the very corner pixel (nearly) empty; square ones fill it.
            const auto corner = image.getPixelAt (5, 5).getAlpha();
            if (radius > 0.0f)
                EXPECT_LT (corner, 100) << radius;
            else
                EXPECT_EQ (corner, 255) << radius;
        }
    }
}

TEST (UiDrawing, SwatchImages)
{
    const auto grey = juce::Colour::greyLevel (0.45f);
    const auto custom = juce::Colour (0xff123456);

    struct Case
    {
        int label;
        bool selected;
        std::optional<juce::Colour> defaultColour;
        std::optional<juce::Colour> centre; // empty: nothing drawn there
        bool diagonal;
    };

    const Case cases[] = {
        { 0, false, std::nullopt, std::nullopt, true },
        { 0, false, custom, custom, false },
        { 12, false, std::nullopt, std::nullopt, false },
        { -1, false, custom, custom, false },
        { 3, false, std::nullopt, juce::Colour (0xffe9b424), false },
        { 8, false, custom, juce::Colour (0xff9a6b4b), false },
    };

    for (const auto& c : cases)
    {
        const auto image = makeSwatchImage (c.label, c.selected, c.defaultColour);
        ASSERT_EQ (image.getWidth(), 18);
        ASSERT_EQ (image.getHeight(), 18);

        // (12, 13) lies off the diagonal and off the tick.
        const auto centre = image.getPixelAt (12, 13);
        if (c.centre)
            EXPECT_EQ (centre, *c.centre) << c.label;
        else
            EXPECT_EQ (centre.getAlpha(), 0) << c.label;

        // The outline: grey at alpha 0.55 along the edge.
        const auto edge = image.getPixelAt (9, 0);
        EXPECT_GT (edge.getAlpha(), 60) << c.label;
        if (! c.centre)
        {
            EXPECT_LE (colourDistance (edge.withAlpha (1.0f), grey), 3) << c.label;
        }

        // (8, 9) lies on the diagonal from (2.5, 15.5) to (15.5, 2.5).
        const auto onDiagonal = image.getPixelAt (8, 9);
        if (c.diagonal)
        {
            EXPECT_LE (colourDistance (onDiagonal.withAlpha (1.0f), grey), 3) << argb (onDiagonal);
            EXPECT_NEAR (onDiagonal.getAlpha(), 0.7 * 255, 12) << argb (onDiagonal);
        }
        else if (c.centre)
            EXPECT_EQ (onDiagonal, *c.centre) << c.label;
        else
            EXPECT_EQ (onDiagonal.getAlpha(), 0) << c.label;
    }

    // The tick crosses (6, 12) in near-black over the label colour.
    const auto plain = makeSwatchImage (6, false, std::nullopt).getPixelAt (6, 12);
    const auto ticked = makeSwatchImage (6, true, std::nullopt).getPixelAt (6, 12);
    EXPECT_EQ (plain, juce::Colour (0xff3585d4));
    EXPECT_LT (ticked.getBrightness(), 0.3f) << argb (ticked);
    EXPECT_EQ (ticked.getAlpha(), 255);
}

TEST (UiDrawing, TintedLabelTags)
{
    const auto base = tintedLabelIcon (0);
    ASSERT_TRUE (base.isValid());
    EXPECT_EQ (base.getWidth(), 24);
    EXPECT_EQ (base.getHeight(), 24);
    EXPECT_EQ (tintedLabelIcon (9), base);
    EXPECT_EQ (tintedLabelIcon (-3), base);

    // Doubled with nearest-neighbour sampling: the picture's pixel (1, 0) is the brown border,
    // its (3, 5) the yellow card, (11, 0) the cut corner.
    for (auto [x, y] : { std::pair (2, 0), std::pair (3, 1) })
        EXPECT_EQ (base.getPixelAt (x, y), juce::Colour (0xff3f260d)) << x << "," << y;
    EXPECT_EQ (base.getPixelAt (5, 9), juce::Colour (0xffffe75c));
    EXPECT_EQ (base.getPixelAt (23, 0).getAlpha(), 0);

    // Card, border and text lines tinted for red and blue, worked out independently.
    struct Case
    {
        int label;
        juce::uint32 card, border, line;
    };

    const Case cases[] = { { 1, 0xfff3776d, 0xff2c0300, 0xff7f0900 }, { 6, 0xff6db1f3, 0xff00162c, 0xff00407f } };

    for (const auto& c : cases)
    {
        const auto tinted = tintedLabelIcon (c.label);
        ASSERT_EQ (tinted.getWidth(), 24);
        EXPECT_LE (colourDistance (tinted.getPixelAt (5, 9), juce::Colour (c.card)), 2) << c.label << argb (tinted.getPixelAt (5, 9));
        EXPECT_LE (colourDistance (tinted.getPixelAt (2, 0), juce::Colour (c.border)), 2) << c.label << argb (tinted.getPixelAt (2, 0));
        EXPECT_LE (colourDistance (tinted.getPixelAt (6, 6), juce::Colour (c.line)), 2) << c.label << argb (tinted.getPixelAt (6, 6));
        EXPECT_EQ (tinted.getPixelAt (23, 0).getAlpha(), 0);
        EXPECT_EQ (tintedLabelIcon (c.label), tinted) << "cached";
    }

    // Drawn into a 12 x 12 box, sharp: the box's first row is the border, the cut corner empty.
    const auto drawn = renderImage (30, 30, [] (juce::Graphics& g) { drawTintedLabelIcon (g, 10.0f, 5.0f, 6); });
    EXPECT_LE (colourDistance (drawn.getPixelAt (11, 5), juce::Colour (0xff00162c)), 2) << argb (drawn.getPixelAt (11, 5));
    EXPECT_LE (colourDistance (drawn.getPixelAt (13, 9), juce::Colour (0xff6db1f3)), 2) << argb (drawn.getPixelAt (13, 9));
    EXPECT_EQ (drawn.getPixelAt (21, 5).getAlpha(), 0);
    EXPECT_EQ (drawn.getPixelAt (9, 9).getAlpha(), 0);
    EXPECT_EQ (drawn.getPixelAt (10, 17).getAlpha(), 0);
}

TEST (UiDrawing, LogoIsDrawnInTheCurrentInk)
{
    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);
        auto logo = makeLogoDrawable();
        ASSERT_NE (logo, nullptr);

        const auto image = renderImage (300, 239, [&] (juce::Graphics& g)
        {
            logo->drawWithin (g, { 0.0f, 0.0f, 300.0f, 239.0f }, juce::RectanglePlacement::centred, 1.0f);
        });

        int inked = 0, other = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getAlpha() == 255)
                    (colourDistance (p, Palette::ink()) <= 1 ? inked : other)++;
            }
        }

        EXPECT_GT (inked, 5000) << dark;
        EXPECT_EQ (other, 0) << dark;
    }

    EXPECT_EQ (makeLogoDrawableFrom ("this is not <svg"), nullptr);
    EXPECT_EQ (makeLogoDrawableFrom (""), nullptr);
}

} // namespace
} // namespace quenwick
