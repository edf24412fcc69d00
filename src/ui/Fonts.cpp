/*
 * Supplies the interface font: an installed preferred family if there is one, else the embedded
 * face for the style, else JUCE's default font. The first getUiFont() loads the faces into one
 * shared state, which releaseEmbeddedTypefaces() empties again. When the fallback family is
 * installed, each embedded face is wrapped so that text is split into runs by coverage, and every
 * glyph number tells which of the two faces must draw it.
 */
#include "ui/Fonts.h"

#include <algorithm>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "QuenwickResources.h"

namespace quenwick
{
namespace
{

// The system face that draws what JetBrains Mono lacks (installed with fonts-dejavu-core).
const char* const fallbackFamily = "DejaVu Sans";

// Glyph numbers of the fallback face are moved above every Unicode code point, so that the
// two faces' numbers never meet.
constexpr int fallbackGlyphOffset = 0x200000;

std::vector<juce::juce_wchar> charactersInFontData (const void* data, size_t size)
{
    std::vector<juce::juce_wchar> chars;
    FT_Library library = nullptr;

    // A failure here or on opening the face gives an empty list, not an error.
    if (FT_Init_FreeType (&library) != 0)
        return chars;

    FT_Face face = nullptr;

    if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0)
    {
        FT_UInt glyphIndex = 0;

        // FreeType marks the end of the character map with glyph index 0, so the index ends the
        // loop, not the character code.
        for (auto c = FT_Get_First_Char (face, &glyphIndex); glyphIndex != 0; c = FT_Get_Next_Char (face, c, &glyphIndex))
            chars.push_back ((juce::juce_wchar) c);

        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    // usesPrimary() searches this list by halves and needs it sorted.
    std::sort (chars.begin(), chars.end());
    return chars;
}

// JUCE 7 on Linux draws a missing character as the face's empty-glyph box. This face sends
// every character the embedded face lacks to the system fallback face instead.
class FallbackTypeface final : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primaryFace, std::vector<juce::juce_wchar> coveredChars,
                      juce::Typeface::Ptr fallbackFace)
        : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
          primary (std::move (primaryFace)),
          covered (std::move (coveredChars)),
          fallback (std::move (fallbackFace))
    {
    }

    // Line metrics come from the main face alone, so a line keeps its height when some of its
    // characters are drawn by the fallback.
    float getAscent() const override                { return primary->getAscent(); }
    float getDescent() const override               { return primary->getDescent(); }
    float getHeightToPointsFactor() const override  { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override                  { return primary->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        // The last offset is the end of the text; for an empty text it is the leading 0.
        return offsets.getLast();
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        // There is always one offset more than glyphs. A run with offsets 0, 6, 12 followed by a
        // fallback run with 0, 8 gives 0, 6, 12, 20.
        offsets.add (0.0f);
        float x = 0.0f;

        // Runs of characters of one face, so that kerning inside a run is kept.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto runStart = p;
            const bool fromPrimary = usesPrimary (*p);

            while (! p.isEmpty() && usesPrimary (*p) == fromPrimary)
                ++p;

            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            auto& face = fromPrimary ? primary : fallback;
            face->getGlyphPositions (juce::String (runStart, p), runGlyphs, runOffsets);

            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                // The shift marks the glyph's face for the drawing methods below: fallback glyph
                // 0x24 is passed on as 0x200024.
                glyphs.add (fromPrimary ? runGlyphs[i] : runGlyphs[i] + fallbackGlyphOffset);
                // Starts at i + 1, since a run's first offset is the previous run's end, which is
                // already in the list.
                offsets.add (x + runOffsets[i + 1]);
            }

            x += runOffsets[runGlyphs.size()];
        }
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override
    {
        // The fallback face knows only its own numbers, so the shift is taken off before asking
        // it.
        if (isFallbackGlyph (glyphNumber))
            return fallback->getOutlineForGlyph (glyphNumber - fallbackGlyphOffset, path);
        return primary->getOutlineForGlyph (glyphNumber, path);
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        if (isFallbackGlyph (glyphNumber))
            return fallback->getEdgeTableForGlyph (glyphNumber - fallbackGlyphOffset, transform, fontHeight);
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

private:
    bool usesPrimary (juce::juce_wchar c) const
    {
        // Control characters stay with the main face: they are measured, never drawn.
        return fallback == nullptr || c < 0x20 || std::binary_search (covered.begin(), covered.end(), c);
    }

    bool isFallbackGlyph (int glyphNumber) const
    {
        return fallback != nullptr && glyphNumber >= fallbackGlyphOffset;
    }

    juce::Typeface::Ptr primary;
    std::vector<juce::juce_wchar> covered;
    juce::Typeface::Ptr fallback;
};

// The faces are indexed by the FontStyle constants. The preferred family is kept when the faces
// are released.
struct TypefaceState
{
    bool loaded = false;
    juce::Typeface::Ptr faces[3];
    juce::String preferredFamily;
};

TypefaceState& state()
{
    static TypefaceState s;
    return s;
}

juce::String fallbackStyleFor (int style, const juce::StringArray& styles)
{
    // Regular and medium both look for Book, then Regular. If no wanted name is there, the first
    // listed style is taken.
    const char* const wanted[] = { style == FontStyle::bold ? "Bold" : "Book", style == FontStyle::bold ? "Bold" : "Regular" };

    for (auto* name : wanted)
        if (styles.contains (name))
            return name;

    return styles.isEmpty() ? juce::String() : styles[0];
}

juce::Typeface::Ptr makeFace (const char* data, int size, int style, bool fallbackInstalled)
{
    // A null result is not fatal: uiFontFor() then falls through to the default font.
    if (data == nullptr || size <= 0)
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    // A face that FreeType could not read has no name and no glyphs.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    if (! fallbackInstalled)
        return face;

    const auto fallbackStyle = fallbackStyleFor (style, juce::Font::findAllTypefaceStyles (fallbackFamily));
    auto fallbackFace = juce::Font (fallbackFamily, fallbackStyle, 1.0f).getTypefacePtr();

    if (fallbackFace == nullptr)
        return face;

    // The same bytes are read once more for their character list, which decides face by face what
    // goes to the fallback.
    return new FallbackTypeface (face, charactersInFontData (data, (size_t) size), fallbackFace);
}

} // namespace

juce::String choosePreferredFamily (const juce::StringArray& installedFamilies)
{
    // The order is the preference; an empty result means that the embedded faces are used.
    for (auto* family : { "Lucida Grande", "Lucida Sans Unicode", "Lucida Sans" })
        if (installedFamilies.contains (family))
            return family;

    return {};
}

void loadEmbeddedTypefaces()
{
    auto& s = state();

    if (s.loaded)
        return;

    // Set before loading, so a face that failed is not tried again at every getUiFont(), only
    // after a release.
    s.loaded = true;

    const auto installed = juce::Font::findAllTypefaceNames();
    const bool fallbackInstalled = installed.contains (fallbackFamily);

    s.faces[FontStyle::regular] = makeFace (QuenwickResources::JetBrainsMonoRegular_ttf,
                                            QuenwickResources::JetBrainsMonoRegular_ttfSize,
                                            FontStyle::regular, fallbackInstalled);
    s.faces[FontStyle::medium] = makeFace (QuenwickResources::JetBrainsMonoMedium_ttf,
                                           QuenwickResources::JetBrainsMonoMedium_ttfSize,
                                           FontStyle::medium, fallbackInstalled);
    s.faces[FontStyle::bold] = makeFace (QuenwickResources::JetBrainsMonoBold_ttf,
                                         QuenwickResources::JetBrainsMonoBold_ttfSize,
                                         FontStyle::bold, fallbackInstalled);

    if (s.preferredFamily.isEmpty())
        s.preferredFamily = choosePreferredFamily (installed);
}

void releaseEmbeddedTypefaces()
{
    auto& s = state();

    // Only this state's references are dropped; a Font still holding a face keeps it alive.
    for (auto& face : s.faces)
        face = nullptr;

    s.loaded = false;
}

juce::Typeface::Ptr embeddedTypeface (int style)
{
    // An unknown style number becomes regular, which keeps the index within the array. Nothing is
    // loaded here, so the result is null before loadEmbeddedTypefaces().
    const auto index = (style == FontStyle::bold || style == FontStyle::medium) ? style : FontStyle::regular;
    return state().faces[index];
}

juce::Font uiFontFor (const juce::String& preferredFamily, float height, int style)
{
    // With an installed family, only bold is told apart; medium is drawn plain.
    if (preferredFamily.isNotEmpty())
        return juce::Font (preferredFamily, height, style == FontStyle::bold ? juce::Font::bold : juce::Font::plain);

    if (auto face = embeddedTypeface (style))
        return juce::Font (face).withHeight (height);

    return juce::Font (height);
}

juce::Font getUiFont (float height, int style)
{
    // Returns at once when the faces are loaded, so callers may ask for a font at every paint.
    loadEmbeddedTypefaces();
    return uiFontFor (state().preferredFamily, height, style);
}

} // namespace quenwick
