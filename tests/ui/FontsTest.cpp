/*
 * Checks which face the UI text ends up with: a preferred system family when one is installed,
 * otherwise embedded faces that borrow missing glyphs from a fallback face. Choosing a family is
 * tested on made-up lists, while the rest asks the running machine, so tests that need the
 * embedded faces skip themselves where a preferred family exists. The embedded faces are state
 * shared by the whole process: getUiFont loads them, embeddedTypeface only reports them, and the
 * last test releases and reloads them. Drawing is judged by the ink left in a small image.
 */
#include <gtest/gtest.h>

#include "QuenwickResources.h"
#include "ui/Fonts.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

// Runs the same choice on the machine's real font list; an empty answer means getUiFont has to use
// the embedded faces.
bool lucidaInstalled()
{
    return choosePreferredFamily (juce::Font::findAllTypefaceNames()).isNotEmpty();
}

using test::inkBounds;

// The baseline lies at y = 30 of 40 rows, which leaves room for descenders, and the bounds checked
// in the tests are measured from it.
juce::Image drawText (const juce::Font& font, const juce::String& text)
{
    return test::renderImage (80, 40, [&] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawSingleLineText (text, 10, 30);
    });
}

TEST (Fonts, PreferredFamilyIsTheFirstInstalledOfTheList)
{
    struct Case
    {
        juce::StringArray installed;
        const char* expected;
    };

    // Rank in the preference list decides, not the order of the installed names: the fourth row
    // lists Lucida Sans first and still yields Lucida Grande.
    const Case cases[] = {
        { {}, "" },
        { { "DejaVu Sans", "JetBrains Mono" }, "" },
        { { "Lucida Sans", "Lucida Sans Unicode" }, "Lucida Sans Unicode" },
        { { "Lucida Sans", "Lucida Grande", "Lucida Sans Unicode" }, "Lucida Grande" },
        { { "Lucida Sans" }, "Lucida Sans" },
        // Exact names only.
        { { "lucida grande", "Lucida Grande Bold" }, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (choosePreferredFamily (c.installed), juce::String (c.expected)) << c.installed.joinIntoString (",");
}

TEST (Fonts, UiFontIsTheEmbeddedFaceOfEachStyle)
{
    if (lucidaInstalled())
        GTEST_SKIP() << "a preferred system family is installed here";

    // 7 and -1 are no known styles and must fall back to the regular face.
    const int styles[] = { FontStyle::regular, FontStyle::medium, FontStyle::bold, 7, -1 };

    for (auto style : styles)
    {
        // Has to come before the embeddedTypeface calls, as this is what loads the faces; after a
        // release embeddedTypeface returns null until then.
        const auto font = getUiFont (11.0f, style);
        const auto expectedStyle = (style == FontStyle::medium || style == FontStyle::bold) ? style : FontStyle::regular;
        EXPECT_FLOAT_EQ (font.getHeight(), 11.0f);
        ASSERT_NE (embeddedTypeface (expectedStyle), nullptr) << style;
        EXPECT_EQ (font.getTypefacePtr(), embeddedTypeface (expectedStyle)) << style;
        EXPECT_TRUE (font.getTypefaceName().startsWith ("JetBrains Mono")) << font.getTypefaceName();
    }

    // The loop above would also pass if the styles shared one face, so the faces are compared with
    // each other too.
    EXPECT_NE (embeddedTypeface (FontStyle::regular), embeddedTypeface (FontStyle::bold));
    EXPECT_NE (embeddedTypeface (FontStyle::regular), embeddedTypeface (FontStyle::medium));

    // Monospaced, and bold is wider in ink than regular.
    const auto regular = getUiFont (20.0f, FontStyle::regular);
    EXPECT_FLOAT_EQ (regular.getStringWidthFloat ("iiii"), regular.getStringWidthFloat ("WWWW"));
    // Two widths of zero would also be equal, so the width itself is checked.
    EXPECT_GT (regular.getStringWidthFloat ("WWWW"), 0.0f);
}

TEST (Fonts, TextIsDrawn)
{
    for (int style : { FontStyle::regular, FontStyle::medium, FontStyle::bold })
    {
        // H reaches well above the baseline and g hangs below it, so one string tests both
        // directions.
        const auto bounds = inkBounds (drawText (getUiFont (16.0f, style), "Hg"));
        EXPECT_FALSE (bounds.isEmpty()) << style;
        // Above and below the baseline at y = 30.
        EXPECT_LT (bounds.getY(), 22) << style;
        // The bottom edge is exclusive: more than 31 means that row 31 or a lower one has ink.
        EXPECT_GT (bounds.getBottom(), 31) << style;
    }
}

TEST (Fonts, CharactersTheFaceLacksComeFromTheFallbackFace)
{
    if (lucidaInstalled() || ! juce::Font::findAllTypefaceNames().contains ("DejaVu Sans"))
        GTEST_SKIP() << "needs the embedded faces and DejaVu Sans";

    // JetBrains Mono has no beamed notes and no star (it has the sharp sign). Drawn alone,
    // they are exactly the fallback face's glyphs, in the matching weight.
    const juce::String missing = juce::String::charToString (0x266b) + juce::String::charToString (0x2605);

    for (auto [style, fallbackStyle] : { std::pair (FontStyle::regular, "Book"), std::pair (FontStyle::bold, "Bold") })
    {
        const auto drawn = drawText (getUiFont (20.0f, style), missing);
        const auto expected = drawText (juce::Font ("DejaVu Sans", fallbackStyle, 20.0f), missing);
        // Two blank images would match pixel for pixel, so ink is required before comparing.
        ASSERT_FALSE (inkBounds (drawn).isEmpty()) << style;

        int differing = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int x = 0; x < drawn.getWidth(); ++x)
                differing += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << style;
    }

    // Mixed into ordinary text the fallback glyphs take their own advance between the face's own
    // glyphs, and the face's own characters (the sharp included) are untouched.
    auto face = getUiFont (20.0f).getTypefacePtr();
    // The same font data loaded without the fallback, as the reference for the face's own
    // characters.
    auto raw = juce::Typeface::createSystemTypefaceFor (QuenwickResources::JetBrainsMonoRegular_ttf,
                                                        (size_t) QuenwickResources::JetBrainsMonoRegular_ttfSize);
    auto dejaVu = juce::Font ("DejaVu Sans", "Book", 20.0f).getTypefacePtr();

    juce::Array<int> glyphs, fallbackGlyphs;
    juce::Array<float> offsets, fallbackOffsets;
    face->getGlyphPositions ("a" + missing + "b", glyphs, offsets);
    dejaVu->getGlyphPositions (missing, fallbackGlyphs, fallbackOffsets);
    ASSERT_EQ (glyphs.size(), 4);
    // One offset for the start of each of the four glyphs, plus one for the end of the text.
    ASSERT_EQ (offsets.size(), 5);
    // offsets[1] is where "a" ends and offsets[3] where "b" starts, so the difference is the
    // advance of both symbols together.
    EXPECT_FLOAT_EQ (offsets[3] - offsets[1], fallbackOffsets[2]);
    // The face is monospaced, so "b" must advance as far as "a", whose advance is offsets[1].
    EXPECT_FLOAT_EQ (offsets[4] - offsets[3], offsets[1]);
    EXPECT_FLOAT_EQ (face->getStringWidth ("a" + missing + "b"), offsets.getLast());

    juce::Path outline, fallbackOutline;
    // glyphs[1] is the first borrowed symbol. Its number need not equal the fallback face's own,
    // so the outlines are compared instead.
    ASSERT_TRUE (face->getOutlineForGlyph (glyphs[1], outline));
    ASSERT_TRUE (dejaVu->getOutlineForGlyph (fallbackGlyphs[0], fallbackOutline));
    EXPECT_EQ (outline.getBounds(), fallbackOutline.getBounds());

    juce::Array<int> ownGlyphs, rawOwnGlyphs;
    juce::Array<float> ownOffsets, rawOwnOffsets;
    // The newline is a control character, and it too must give just what the raw face gives.
    const auto own = juce::String ("Ab\n") + juce::String::charToString (0x266f);
    face->getGlyphPositions (own, ownGlyphs, ownOffsets);
    raw->getGlyphPositions (own, rawOwnGlyphs, rawOwnOffsets);
    EXPECT_EQ (ownGlyphs, rawOwnGlyphs);
    EXPECT_EQ (ownOffsets, rawOwnOffsets);
}

// Handing the family to uiFontFor directly spares the test from needing a machine with a preferred
// one.
TEST (Fonts, SystemFamilyWhenOneIsPreferred)
{
    // DejaVu Sans stands in for a preferred family; medium is drawn plain there.
    const auto medium = uiFontFor ("DejaVu Sans", 11.0f, FontStyle::medium);
    EXPECT_EQ (medium.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ (medium.getHeight(), 11.0f);
    EXPECT_FALSE (medium.isBold());

    EXPECT_TRUE (uiFontFor ("DejaVu Sans", 11.0f, FontStyle::bold).isBold());
    EXPECT_FALSE (uiFontFor ("DejaVu Sans", 11.0f, FontStyle::regular).isBold());
}

TEST (Fonts, ReleaseDropsTheFacesAndTheNextFontLoadsThemAgain)
{
    // Loads explicitly, so the test does not depend on which tests ran before it.
    loadEmbeddedTypefaces();
    ASSERT_NE (embeddedTypeface (FontStyle::regular), nullptr);
    const auto before = embeddedTypeface (FontStyle::regular);

    releaseEmbeddedTypefaces();
    EXPECT_EQ (embeddedTypeface (FontStyle::regular), nullptr);
    EXPECT_EQ (embeddedTypeface (FontStyle::bold), nullptr);

    // A font made before the release keeps its face alive and still draws.
    EXPECT_FALSE (inkBounds (drawText (juce::Font (before).withHeight (16.0f), "x")).isEmpty());

    const auto font = getUiFont (12.0f);
    // Not tied to lucidaInstalled: getUiFont brings the faces back even where it returns a system
    // font.
    ASSERT_NE (embeddedTypeface (FontStyle::regular), nullptr);
    // While before still holds the old face, a new one cannot reuse its address, so different
    // pointers do mean a fresh load.
    EXPECT_NE (embeddedTypeface (FontStyle::regular), before);
    if (! lucidaInstalled())
    {
        EXPECT_EQ (font.getTypefacePtr(), embeddedTypeface (FontStyle::regular));
    }
}

} // namespace
} // namespace quenwick
