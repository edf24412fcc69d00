/*
 * Checks the colour functions of the palette against fixed ARGB values, in the dark and the light
 * theme. The theme is a global flag that the functions read when they are called, so a test sets
 * it, through ScopedTheme or setDarkModeFlag, before asking for a themed colour. Tables of cases
 * drive most of the checks, with a small tolerance where scaling or blending rounds the channels.
 * Labels, equaliser bands and heat strengths are also tried outside their ranges, and the ink
 * chosen for a background is compared with the other ink by contrast ratio.
 */
#include <gtest/gtest.h>

#include "ui/Palette.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::argb;
using test::colourDistance;
using test::ScopedTheme;

struct RoleCase
{
    const char* name;
    // A pointer to the function, not a colour: the table is built once, and a stored colour would
    // keep the theme in force at that moment. One table can so be run through in both themes.
    juce::Colour (*role)();
    juce::uint32 dark, light;
};

// Columns are dark, then light. The last five rows are free functions that must give the same
// values as the Palette roles they repeat. lightInk and transparent are the same in both themes.
const RoleCase roleCases[] = {
    { "windowBackground", Palette::windowBackground, 0xff2e3841, 0xffe7e4da },
    { "surface", Palette::surface, 0xff3b4754, 0xfff4f2eb },
    { "hover", Palette::hover, 0xff45525f, 0xffeae7dc },
    { "pressed", Palette::pressed, 0xff55636f, 0xffd8d4c5 },
    { "active", Palette::active, 0xff46586e, 0xffb7c3e2 },
    { "border", Palette::border, 0xff4a5867, 0xffc2bfb2 },
    { "ink", Palette::ink, 0xffd8dee9, 0xff171717 },
    { "mutedInk", Palette::mutedInk, 0xff8a98a8, 0xff6e6c64 },
    { "strongFill", Palette::strongFill, 0xffd8dee9, 0xff2b2a26 },
    { "noLabel", Palette::noLabel, 0xffe5c07b, 0xffffe75c },
    { "noLabelInk", Palette::noLabelInk, 0xfff5dfae, 0xffb8890e },
    { "heat", Palette::heat, 0xfff2705c, 0xffc8402f },
    { "lightInk", Palette::lightInk, 0xffeef1f5, 0xffeef1f5 },
    { "transparent", Palette::transparent, 0x00000000, 0x00000000 },
    { "surfaceColour", surfaceColour, 0xff3b4754, 0xfff4f2eb },
    { "activeColour", activeColour, 0xff46586e, 0xffb7c3e2 },
    { "hoverColour", hoverColour, 0xff45525f, 0xffeae7dc },
    { "pressedColour", pressedColour, 0xff55636f, 0xffd8d4c5 },
    { "noLabelColour", noLabelColour, 0xffe5c07b, 0xffffe75c },
};

TEST (Palette, EveryRoleFollowsTheFlagAtTheMomentOfTheCall)
{
    ScopedTheme theme (false);
    EXPECT_FALSE (isDarkMode());

    for (const auto& c : roleCases)
        EXPECT_EQ (c.role().getARGB(), c.light) << c.name;

    setDarkModeFlag (true);
    EXPECT_TRUE (isDarkMode());

    for (const auto& c : roleCases)
        EXPECT_EQ (c.role().getARGB(), c.dark) << c.name;

    // A colour taken before a switch keeps the theme it was taken in.
    const auto kept = Palette::ink();
    setDarkModeFlag (false);
    EXPECT_EQ (kept.getARGB(), 0xffd8dee9u);
    EXPECT_EQ (Palette::ink().getARGB(), 0xff171717u);
}

TEST (Palette, ThemedButtonFillAndRgbHelpers)
{
    {
        ScopedTheme theme (false);
        EXPECT_EQ (themed (0x112233, 0x445566).getARGB(), 0xff112233u);
    }
    {
        ScopedTheme theme (true);
        EXPECT_EQ (themed (0x112233, 0x445566).getARGB(), 0xff445566u);

        // Pressed before active before hovered before surface, in all eight combinations.
        for (int bits = 0; bits < 8; ++bits)
        {
            // Bit 0 is active, bit 1 hovered, bit 2 pressed. With bits = 3 the button is active
            // and hovered and must be filled as active; with bits = 6 it is hovered and pressed,
            // and pressed wins.
            const bool active = bits & 1, hovered = bits & 2, pressed = bits & 4;
            const auto expected = pressed ? Palette::pressed() : active ? Palette::active()
                                : hovered ? Palette::hover() : Palette::surface();
            EXPECT_EQ (buttonFillColour (active, hovered, pressed), expected) << bits;
        }
    }

    EXPECT_EQ (colourFromRgb (0x3585d4, 1.0f).getARGB(), 0xff3585d4u);
    // The alpha argument replaces the top byte of the number: 0xff with alpha 0 ends as 0x00. In
    // the next check 0.5 * 255 = 127.5 is rounded up to 128.
    EXPECT_EQ (colourFromRgb (0xff3585d4, 0.0f).getARGB(), 0x003585d4u);
    EXPECT_EQ (colourFromRgb (0x3585d4, 0.5f).getAlpha(), 128);
}

TEST (Palette, LabelsAndTheirDerivedColours)
{
    struct LabelCase
    {
        int label;
        const char* name;
        // fill is expected in both themes, while the text tint depends on the theme. Green's
        // largest channel goes from 161 to 190 in the fill, a factor of about 1.18. The same
        // factor would take red's 226 to about 267, so red stops at 255.
        juce::uint32 rgb, fill, darkText, lightText;
    };

    // Fill and text tints worked out independently (HSV scaling, channels rounded).
    const LabelCase cases[] = {
        { 1, "red", 0xe2483c, 0xff7165, 0xff9f98, 0x8c1e16 },
        { 2, "orange", 0xef8a31, 0xffa759, 0xffc490, 0x944c0d },
        { 3, "gold", 0xe9b424, 0xffcf4e, 0xffdf88, 0x906b04 },
        { 4, "green", 0x59a14f, 0x78be6f, 0x9ed197, 0x306429 },
        { 5, "teal", 0x19a79a, 0x3cc5b8, 0x74d9d0, 0x02685e },
        { 6, "blue", 0x3585d4, 0x60aefa, 0x96cbff, 0x124b83 },
        { 7, "violet", 0x8560c9, 0xab88ed, 0xd0b6ff, 0x4c327d },
        { 8, "brown", 0x9a6b4b, 0xb68869, 0xc8a790, 0x5f3e27 },
    };

    for (const auto& c : cases)
    {
        // Has to be an ASSERT: the lines below dereference the optionals, which is undefined when
        // they are empty.
        ASSERT_TRUE (labelRgb (c.label).has_value());
        EXPECT_EQ (*labelRgb (c.label), c.rgb) << c.label;
        EXPECT_EQ (labelColour (c.label)->getARGB(), 0xff000000u | c.rgb) << c.label;
        EXPECT_EQ (labelName (c.label), c.name);

        for (bool dark : { false, true })
        {
            ScopedTheme theme (dark);
            EXPECT_LE (colourDistance (labelFillColour (c.label), juce::Colour (0xff000000u | c.fill)), 1)
                << c.label << " " << argb (labelFillColour (c.label));
            const auto text = dark ? c.darkText : c.lightText;
            EXPECT_LE (colourDistance (labelTextColour (c.label), juce::Colour (0xff000000u | text)), 1)
                << c.label << " dark " << dark << " " << argb (labelTextColour (c.label));
        }
    }

    // Labels run from 1 to 8. Outside that range the lookups return nothing, whereas the fill and
    // text functions checked after this loop fall back to the colours for no label.
    for (int outside : { 0, 9, -1, 1000 })
    {
        EXPECT_FALSE (labelColour (outside).has_value()) << outside;
        EXPECT_FALSE (labelRgb (outside).has_value()) << outside;
        EXPECT_TRUE (labelName (outside).isEmpty()) << outside;
    }

    {
        ScopedTheme theme (true);
        EXPECT_EQ (labelFillColour (9), Palette::noLabel());
        EXPECT_EQ (labelTextColour (0).getARGB(), 0xfff5dfaeu);
    }
    {
        ScopedTheme theme (false);
        EXPECT_EQ (labelFillColour (0), Palette::noLabel());
        EXPECT_EQ (labelTextColour (0).getARGB(), 0xffb8890eu);
        EXPECT_EQ (labelTextColour (-4).getARGB(), 0xffb8890eu);
    }
}

TEST (Palette, ScaleSaturationBrightnessClampsAndKeepsHueAndAlpha)
{
    const auto base = juce::Colour (0x803585d4);
    const auto paler = scaleSaturationBrightness (base, 0.5f, 1.0f);
    EXPECT_NEAR (paler.getHue(), base.getHue(), 0.01f);
    EXPECT_NEAR (paler.getSaturation(), base.getSaturation() * 0.5f, 0.01f);
    EXPECT_EQ (paler.getAlpha(), 0x80);

    // The base has saturation 0.75 and brightness 212 / 255 = 0.83, so a factor of 10 would give
    // 7.5 and 8.3. Both must stop at 1.
    const auto clamped = scaleSaturationBrightness (base, 10.0f, 10.0f);
    EXPECT_NEAR (clamped.getSaturation(), 1.0f, 0.01f);
    EXPECT_NEAR (clamped.getBrightness(), 1.0f, 0.01f);

    // Negative factors stop at 0. Brightness 0 is black whatever the hue, and the base's alpha of
    // 0x80 is still kept.
    EXPECT_EQ (scaleSaturationBrightness (base, -1.0f, -1.0f).getARGB(), 0x80000000u);
}

TEST (Palette, EqBandAndHeatColours)
{
    const juce::uint32 bands[] = { 0xff7fb77e, 0xff9b8fcb, 0xffe07a6e, 0xffe9b14c, 0xff6fb3b8 };

    for (int band = 1; band <= 5; ++band)
        EXPECT_EQ (eqBandColour (band).getARGB(), bands[band - 1]) << band;

    // Bands below 1 take the first colour and bands above 5 the last, so a number out of range
    // never reads past the table.
    EXPECT_EQ (eqBandColour (0).getARGB(), bands[0]);
    EXPECT_EQ (eqBandColour (-20).getARGB(), bands[0]);
    EXPECT_EQ (eqBandColour (7).getARGB(), bands[4]);

    struct HeatCase
    {
        double strength;
        float colourAlpha, fillAlpha;
    };

    // Between strengths 0 and 1 both alphas rise in a straight line: at 0.5 they are 0.75 + 0.25 *
    // 0.5 = 0.875 and 0.16 + 0.72 * 0.5 = 0.52. Strengths outside are held at the ends, so -3
    // equals 0 and 5 equals 1.
    const HeatCase cases[] = { { -3.0, 0.75f, 0.16f }, { 0.0, 0.75f, 0.16f }, { 0.5, 0.875f, 0.52f },
                               { 1.0, 1.0f, 0.88f }, { 5.0, 1.0f, 0.88f } };

    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);

        for (const auto& c : cases)
        {
            EXPECT_NEAR (heatColour (c.strength).getFloatAlpha(), c.colourAlpha, 1.0f / 255) << c.strength;
            EXPECT_NEAR (heatFill (c.strength).getFloatAlpha(), c.fillAlpha, 1.0f / 255) << c.strength;
            EXPECT_EQ (heatFill (c.strength).withAlpha (1.0f), Palette::heat());
        }
    }
}

TEST (Palette, ContrastFollowsWcag)
{
    const auto white = juce::Colour (0xffffffff), black = juce::Colour (0xff000000);

    EXPECT_DOUBLE_EQ (relativeLuminance (white), 1.0);
    EXPECT_DOUBLE_EQ (relativeLuminance (black), 0.0);
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the largest possible, and swapping the two
    // colours must not change it.
    EXPECT_NEAR (contrastRatio (white, black), 21.0, 1e-12);
    EXPECT_NEAR (contrastRatio (black, white), 21.0, 1e-12);
    EXPECT_NEAR (contrastRatio (juce::Colour (0xff777777), juce::Colour (0xff777777)), 1.0, 1e-12);

    // Pure red, green and blue weigh by the standard coefficients; alpha is ignored.
    EXPECT_NEAR (relativeLuminance (juce::Colour (0xffff0000)), 0.2126, 1e-12);
    EXPECT_NEAR (relativeLuminance (juce::Colour (0x0000ff00)), 0.7152, 1e-12);
    EXPECT_NEAR (relativeLuminance (juce::Colour (0xff0000ff)), 0.0722, 1e-12);
    // Mid grey 0x77 = 119: ((119/255 + 0.055) / 1.055)^2.4.
    EXPECT_NEAR (relativeLuminance (juce::Colour (0xff777777)), 0.18447, 1e-4);
    // Below the linear threshold: 10/255 / 12.92.
    EXPECT_NEAR (relativeLuminance (juce::Colour (0xff0a0a0a)), 10.0 / 255 / 12.92, 1e-12);

    EXPECT_EQ (contrastingInk (white).getARGB(), 0xff171717u);
    EXPECT_EQ (contrastingInk (black).getARGB(), 0xffeef1f5u);

    // Across the greys the choice flips once, from light ink to dark ink, and at every grey
    // it is the ink with the larger (or equal) ratio.
    int flips = 0;
    // Starts with the ink for black, the same colour as level 0 in the loop, so the first pass
    // can't count as a flip.
    auto previous = contrastingInk (juce::Colour::greyLevel (0.0f));

    for (int level = 0; level <= 255; ++level)
    {
        const auto bg = juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level);
        const auto ink = contrastingInk (bg);
        const auto other = ink.getARGB() == 0xff171717u ? juce::Colour (0xffeef1f5) : juce::Colour (0xff171717);
        EXPECT_GE (contrastRatio (bg, ink), contrastRatio (bg, other)) << level;
        flips += ink != previous ? 1 : 0;
        previous = ink;
    }

    EXPECT_EQ (flips, 1);
    EXPECT_EQ (previous.getARGB(), 0xff171717u);
}

TEST (Palette, MutedTextIsTheInkBlendedTowardsTheBackground)
{
    struct Case
    {
        juce::uint32 background, ink;
    };

    // The third background is half transparent. Its expected ink and blend are those of the opaque
    // colour, which is why bg below is given full alpha.
    const Case cases[] = { { 0xffffffff, 0xff171717 }, { 0xff000000, 0xffeef1f5 }, { 0x803585d4, 0xff171717 },
                           { 0xff8560c9, 0xffeef1f5 } };

    for (const auto& c : cases)
    {
        const auto bg = juce::Colour (c.background).withAlpha (1.0f);
        const auto ink = juce::Colour (c.ink);
        const auto muted = mutedTextColourOn (juce::Colour (c.background));
        EXPECT_EQ (contrastingInk (juce::Colour (c.background)).getARGB(), c.ink);

        // Muted text lies 30 percent of the way from the ink to the background. On white with ink
        // 0x17 = 23, a channel is 23 + 0.3 * (255 - 23) = 92.6; the tolerance of 2 leaves room for
        // rounding.
        auto expectChannel = [] (int inkChannel, int bgChannel) { return inkChannel + 0.3 * (bgChannel - inkChannel); };
        EXPECT_NEAR (muted.getRed(), expectChannel (ink.getRed(), bg.getRed()), 2.0) << c.background;
        EXPECT_NEAR (muted.getGreen(), expectChannel (ink.getGreen(), bg.getGreen()), 2.0) << c.background;
        EXPECT_NEAR (muted.getBlue(), expectChannel (ink.getBlue(), bg.getBlue()), 2.0) << c.background;
        EXPECT_EQ (muted.getAlpha(), 255);
    }
}

} // namespace
} // namespace quenwick
