/*
 * Supplies the interface's colours and keeps text readable on them. Theme colours are looked up by
 * isDarkMode on every call, while label and band colours come from fixed tables and are adjusted
 * for fills and text. The second half works on contrast ratios: textContrastNeeded says how much a
 * font size and style needs, legibleTextColour moves a text colour until it reaches that, and
 * legibleGround moves the background instead. Luminance ignores alpha, so the searches make their
 * colours opaque first.
 */
#include "ui/Palette.h"

#include <array>
#include <cmath>

namespace quenwick
{
namespace
{

// Takes the dark theme's value first, whereas themed takes the light one first. The theme is read
// on each call, so a colour stored by a caller does not follow a theme switch.
juce::Colour pick (juce::uint32 darkArgb, juce::uint32 lightArgb)
{
    return juce::Colour (isDarkMode() ? darkArgb : lightArgb);
}

// Entry 0 is label 1, and labelNames must keep the same order. The values carry no alpha; used as
// they are they would be fully transparent, so labelColour sets the top byte.
constexpr juce::uint32 labelTable[numColourLabels] = { 0xe2483c, 0xef8a31, 0xe9b424, 0x59a14f,
                                                       0x19a79a, 0x3585d4, 0x8560c9, 0x9a6b4b };

const char* const labelNames[numColourLabels] = { "red", "orange", "gold", "green",
                                                  "teal", "blue", "violet", "brown" };

constexpr juce::uint32 eqBandTable[5] = { 0x7fb77e, 0x9b8fcb, 0xe07a6e, 0xe9b14c, 0x6fb3b8 };

constexpr juce::uint32 darkInkArgb = 0xff171717;
constexpr juce::uint32 lightInkArgb = 0xffeef1f5;

bool isLabel (int label)
{
    return label >= 1 && label <= numColourLabels;
}

float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

// NaN passes through jlimit, because its comparisons are all false, and is therefore turned into 0
// first.
double strengthClamped (double s)
{
    return std::isnan (s) ? 0.0 : juce::jlimit (0.0, 1.0, s);
}

// Undoes the sRGB curve, as the WCAG luminance formula requires; 0 stays 0 and 255 becomes 1.
double linearChannel (juce::uint8 c)
{
    const auto x = c / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
}

} // namespace

namespace Palette
{
    juce::Colour windowBackground() { return pick (0xff2e3841, 0xffe7e4da); }
    juce::Colour surface()          { return pick (0xff3b4754, 0xfff4f2eb); }
    juce::Colour hover()            { return pick (0xff45525f, 0xffeae7dc); }
    juce::Colour pressed()          { return pick (0xff55636f, 0xffd8d4c5); }
    juce::Colour active()           { return pick (0xff46586e, 0xffb7c3e2); }
    juce::Colour border()           { return pick (0xff4a5867, 0xffc2bfb2); }
    juce::Colour ink()              { return pick (0xffd8dee9, 0xff171717); }
    juce::Colour mutedInk()         { return pick (0xff8a98a8, 0xff6e6c64); }
    juce::Colour strongFill()       { return pick (0xffd8dee9, 0xff2b2a26); }
    juce::Colour noLabel()          { return pick (0xffe5c07b, 0xffffe75c); }
    juce::Colour noLabelInk()       { return pick (0xfff5dfae, 0xffb8890e); }
    juce::Colour heat()             { return pick (0xfff2705c, 0xffc8402f); }
    juce::Colour lightInk()         { return juce::Colour (0xffeef1f5); }
    juce::Colour transparent()      { return juce::Colour (0x00000000); }
}

juce::Colour surfaceColour() { return Palette::surface(); }
juce::Colour activeColour()  { return Palette::active(); }
juce::Colour hoverColour()   { return Palette::hover(); }
juce::Colour pressedColour() { return Palette::pressed(); }
juce::Colour noLabelColour() { return Palette::noLabel(); }

juce::Colour themed (juce::uint32 lightRgb, juce::uint32 darkRgb)
{
    return juce::Colour ((isDarkMode() ? darkRgb : lightRgb) | 0xff000000u);
}

// The order is the precedence: pressed beats active and active beats hovered, so an active button
// does not change under the pointer.
juce::Colour buttonFillColour (bool isActive, bool isHovered, bool isPressed)
{
    if (isPressed)
        return Palette::pressed();
    if (isActive)
        return Palette::active();
    if (isHovered)
        return Palette::hover();
    return Palette::surface();
}

// Drops any alpha byte in rgb, so opacity comes from the alpha argument alone.
juce::Colour colourFromRgb (juce::uint32 rgb, float alpha)
{
    return juce::Colour (rgb & 0x00ffffffu).withAlpha (clamp01 (alpha));
}

std::optional<juce::uint32> labelRgb (int label)
{
    if (! isLabel (label))
        return std::nullopt;
    return labelTable[label - 1];
}

std::optional<juce::Colour> labelColour (int label)
{
    if (auto rgb = labelRgb (label))
        return juce::Colour (*rgb | 0xff000000u);
    return std::nullopt;
}

juce::String labelName (int label)
{
    return isLabel (label) ? juce::String (labelNames[label - 1]) : juce::String();
}

juce::Colour scaleSaturationBrightness (juce::Colour colour, float saturationFactor, float brightnessFactor)
{
    float h = 0, s = 0, b = 0;
    colour.getHSB (h, s, b);
    return juce::Colour::fromHSV (h, clamp01 (s * saturationFactor), clamp01 (b * brightnessFactor),
                                  colour.getFloatAlpha());
}

juce::Colour labelFillColour (int label)
{
    if (auto c = labelColour (label))
        return scaleSaturationBrightness (*c, 0.82f, 1.18f);
    return Palette::noLabel();
}

juce::Colour labelTextColour (int label)
{
    auto c = labelColour (label);
    if (! c)
        return Palette::noLabelInk();

    // Dark mode makes the text paler and brighter, light mode stronger and darker: label 1 drops
    // from brightness 0.886 to 0.55.
    return isDarkMode() ? scaleSaturationBrightness (*c, 0.55f, 1.3f)
                        : scaleSaturationBrightness (*c, 1.15f, 0.62f);
}

// Bands outside 1 to 5 take the nearest end's colour.
juce::Colour eqBandColour (int band)
{
    const auto index = juce::jlimit (1, 5, band) - 1;
    return juce::Colour (eqBandTable[index] | 0xff000000u);
}

juce::Colour heatColour (double strength)
{
    return Palette::heat().withAlpha ((float) (0.75 + 0.25 * strengthClamped (strength)));
}

juce::Colour heatFill (double strength)
{
    return Palette::heat().withAlpha ((float) (0.16 + 0.72 * strengthClamped (strength)));
}

double relativeLuminance (juce::Colour colour)
{
    return 0.2126 * linearChannel (colour.getRed())
         + 0.7152 * linearChannel (colour.getGreen())
         + 0.0722 * linearChannel (colour.getBlue());
}

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero and sets the
// maximum, 1.05 / 0.05 = 21 for black against white.
double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour contrastingInk (juce::Colour background)
{
    const juce::Colour dark (darkInkArgb), light (lightInkArgb);
    return contrastRatio (background, dark) >= contrastRatio (background, light) ? dark : light;
}

juce::Colour mutedTextColourOn (juce::Colour background)
{
    // Mixes 30 percent of the background into the ink. The background is made opaque first, or its
    // transparency would be mixed in as well.
    return contrastingInk (background).interpolatedWith (background.withAlpha (1.0f), 0.3f);
}

juce::Colour readableOn (juce::Colour preferred, juce::Colour background, double minimumContrast)
{
    if (contrastRatio (preferred, background) >= minimumContrast)
        return preferred;

    const auto ink = contrastingInk (background);
    if (contrastRatio (ink, background) >= minimumContrast)
        return ink;

    // The ratios of black and white to one ground multiply to 21, so the better one reaches at
    // least the root of 21, about 4.58. A higher minimum may be missed here.
    const juce::Colour black (0xff000000), white (0xffffffff);
    return contrastRatio (black, background) >= contrastRatio (white, background) ? black : white;
}

double textContrastNeeded (float fontHeight, int fontStyle, bool darkOnLight)
{
    // Measured on the embedded typeface: the contrast whose darkest or lightest text pixel still
    // stands 4.5:1 from the ground, rows 8, 9, 10, 11 and 12 pixels and more high, a little over.
    static constexpr double darkText[3][5] = { { 16.0, 14.0, 11.0, 9.5, 8.0 },
                                               { 14.0, 11.5, 9.5, 8.5, 7.0 },
                                               { 9.0, 7.5, 6.5, 6.0, 5.5 } };
    static constexpr double lightText[3][5] = { { 6.5, 6.0, 6.0, 5.5, 5.0 },
                                                { 6.0, 6.0, 5.5, 5.5, 5.0 },
                                                { 5.5, 5.0, 5.0, 5.0, 5.0 } };
    const auto style = (size_t) juce::jlimit (0, 2, fontStyle);
    // Heights below 8 use the first column and those from 12 up the last. Height 9.7 floors to 9
    // and picks column 1: regular text needs 14 when dark and 6 when light.
    const auto row = (size_t) juce::jlimit (0, 4, (int) std::floor (fontHeight) - 8);
    return darkOnLight ? darkText[style][row] : lightText[style][row];
}

namespace
{
juce::Colour searchLegibleTextColour (juce::Colour preferred, juce::Colour background, float fontHeight, int fontStyle)
{
    const auto ground = background.withAlpha (1.0f);
    const juce::Colour black (0xff000000), white (0xffffffff);

    // Dark text or light: the preferred colour's own side where black or white reaches there,
    // else the side that does (or comes nearer).
    const auto reach = [&] (bool dark)
    {
        return contrastRatio (dark ? black : white, ground) / textContrastNeeded (fontHeight, fontStyle, dark);
    };
    const auto preferredDark = relativeLuminance (preferred) < relativeLuminance (ground);
    // A reach of 1 or more means the side can succeed. For 12 pixel regular text on a ground of
    // luminance 0.18, black scores 4.6 / 8 = 0.58 and white 4.57 / 5 = 0.91; neither suffices, so
    // light is taken as the nearer.
    const auto dark = reach (preferredDark) >= 1.0 ? preferredDark
                    : reach (! preferredDark) >= 1.0 ? ! preferredDark
                                                     : reach (true) >= reach (false);
    const auto ink = juce::Colour (dark ? darkInkArgb : lightInkArgb);
    const auto extreme = dark ? black : white;
    const auto needed = textContrastNeeded (fontHeight, fontStyle, dark);

    // The first step that reads, towards the ink and beyond it to black or white.
    constexpr int steps = 32;
    // Step 0 tests the preferred colour itself, so one that already reads comes back unchanged
    // apart from being opaque.
    for (int i = 0; i <= steps; ++i)
        if (const auto candidate = preferred.withAlpha (1.0f).interpolatedWith (ink, (float) i / steps);
            contrastRatio (candidate, ground) >= needed)
            return candidate;
    // Starts at 1 because the plain ink was the last candidate of the loop above.
    for (int i = 1; i <= steps; ++i)
        if (const auto candidate = ink.interpolatedWith (extreme, (float) i / steps); contrastRatio (candidate, ground) >= needed)
            return candidate;
    return extreme;
}
} // namespace

juce::Colour legibleTextColour (juce::Colour preferred, juce::Colour background, float fontHeight, int fontStyle)
{
    // A list's rows ask for the same few colours on every paint, and the search is long.
    struct Found
    {
        juce::uint32 preferred = 0, background = 0;
        // No real font height is negative, so an unused slot cannot match a request, even one with
        // both colours 0.
        float fontHeight = -1.0f;
        int fontStyle = 0;
        juce::Colour colour;
    };
    // One table per thread, so no lock is needed. The theme is not part of the key because the
    // search uses only its arguments and fixed inks.
    thread_local std::array<Found, 64> found;

    const auto p = preferred.getARGB(), b = background.getARGB();
    // Requests that land on the same slot replace each other; the full comparison below keeps one
    // from receiving the other's colour.
    auto& slot = found[(p * 31u + b * 17u + (juce::uint32) (fontHeight * 4.0f) + (juce::uint32) fontStyle) % found.size()];
    if (slot.preferred != p || slot.background != b || slot.fontHeight != fontHeight || slot.fontStyle != fontStyle)
        slot = { p, b, fontHeight, fontStyle, searchLegibleTextColour (preferred, background, fontHeight, fontStyle) };
    return slot.colour;
}

// Returns the opaque background if black or white text reads on it, else the nearest shade that
// allows this. On the result, searchLegibleTextColour finds a side with a reach of at least 1 for
// the same font.
juce::Colour legibleGround (juce::Colour background, float fontHeight, int fontStyle)
{
    const auto ground = background.withAlpha (1.0f);
    const juce::Colour black (0xff000000), white (0xffffffff);
    const auto reads = [&] (juce::Colour g)
    {
        return contrastRatio (black, g) >= textContrastNeeded (fontHeight, fontStyle, true)
               || contrastRatio (white, g) >= textContrastNeeded (fontHeight, fontStyle, false);
    };
    if (reads (ground))
        return ground;

    constexpr int steps = 32;
    // Tries both directions at each distance, black first, so the smallest shift wins. The last
    // step towards black is black itself, where white stands at 21:1, above every entry in the
    // table, so the loop finds a ground by then.
    for (int i = 1; i <= steps; ++i)
        for (const auto towards : { black, white })
            if (const auto moved = ground.interpolatedWith (towards, (float) i / steps); reads (moved))
                return moved;
    return black;
}

} // namespace quenwick
