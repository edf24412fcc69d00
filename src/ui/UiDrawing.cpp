/*
 * Draws the small shared pieces of the interface: panels, row lines, label swatches and tags, the
 * logo, cached component pictures, and text cut or wrapped to a width. The label icon is built in
 * stages: the embedded tag is decoded and doubled once, tinted the first time a label is asked
 * for, then served from a cache. paintPicture and drawPicture are a pair and must be given the
 * same scale, since the second undoes what the first applied. Colours come from the palette at the
 * moment of the call, so whatever is kept, such as a picture or a logo, has to be made again to
 * follow a palette change.
 */
#include "ui/UiDrawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "QuenwickResources.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

// The tag doubled with nearest-neighbour sampling, so that it stays sharp at a scale of 2.
const juce::Image& baseTagImage()
{
    static const juce::Image base = []
    {
        const auto picture = juce::ImageFileFormat::loadFrom (QuenwickResources::mnemonictag_png,
                                                              (size_t) QuenwickResources::mnemonictag_pngSize);
        // The empty image is kept in the static like a good one, so a failed decode is not tried
        // again.
        if (! picture.isValid())
            return juce::Image();

        juce::Image doubled (juce::Image::ARGB, picture.getWidth() * 2, picture.getHeight() * 2, true);
        juce::Graphics g (doubled);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImage (picture, 0, 0, doubled.getWidth(), doubled.getHeight(),
                     0, 0, picture.getWidth(), picture.getHeight());
        return doubled;
    }();

    return base;
}

juce::Image tintTagImage (const juce::Image& base, int label)
{
    // Dereferences the label's colour unchecked, so callers must first make sure that the label
    // has one, as tintedLabelIcon does.
    const auto tint = scaleSaturationBrightness (*labelColour (label), 1.5f, 1.0f);
    const auto hue = tint.getHue();
    const auto saturation = tint.getSaturation();

    juce::Image result (juce::Image::ARGB, base.getWidth(), base.getHeight(), true);
    const juce::Image::BitmapData source (base, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dest (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < base.getHeight(); ++y)
    {
        for (int x = 0; x < base.getWidth(); ++x)
        {
            const auto pixel = source.getPixelColour (x, y);

            // The result was created cleared, so skipped pixels stay transparent.
            if (pixel.getAlpha() == 0)
                continue;

            const auto r = pixel.getFloatRed(), g = pixel.getFloatGreen(), b = pixel.getFloatBlue();
            const auto v = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
            // Hue comes from the label, light and dark from the tag. t rises from 0 at a
            // brightness of 0.5 to 1 at 0.9, and bright pixels lose saturation and move towards
            // white. For v = 0.7, t is 0.5, the saturation is multiplied by 0.775 and the
            // brightness becomes 0.7 + 0.3 * 0.25 = 0.775.
            const auto t = juce::jlimit (0.0f, 1.0f, (v - 0.5f) / 0.4f);
            dest.setPixelColour (x, y, juce::Colour (hue, (1.0f - 0.45f * t) * saturation,
                                                     juce::jlimit (0.0f, 1.0f, v + (1.0f - v) * 0.5f * t),
                                                     pixel.getAlpha()));
        }
    }

    return result;
}

} // namespace

juce::Rectangle<float> outlineRect (juce::Rectangle<float> area)
{
    // A stroke reaches half its width to either side of its path. An 18 x 18 area at 0, 0 gives
    // 0.5, 0.5, 17, 17, whose 1-pixel stroke covers exactly 0 to 18. Areas under a pixel wide or
    // high get a size of 0, not a negative one.
    return { area.getX() + 0.5f, area.getY() + 0.5f,
             juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f) };
}

void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, float cornerRadius)
{
    if (cornerRadius > 0.0f)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, cornerRadius);
        g.setColour (Palette::border());
        g.drawRoundedRectangle (outlineRect (area), cornerRadius, 1.0f);
    }
    else if (const auto pixels = area.toNearestInt(); pixels.toFloat() == area)
    {
        // On whole pixels, the same fill without the edge tables a fractional one needs.
        g.setColour (fill);
        g.fillRect (pixels);
        g.setColour (Palette::border());
        g.drawRect (pixels, 1);
    }
    else
    {
        g.setColour (fill);
        g.fillRect (area);
        g.setColour (Palette::border());
        g.drawRect (area, 1.0f);
    }
}

juce::Image makeSwatchImage (int label, bool selected, std::optional<juce::Colour> defaultColour)
{
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    juce::Graphics g (image);

    juce::Path shape;
    shape.addRoundedRectangle (0.5f, 0.5f, 17.0f, 17.0f, 3.0f);

    // The label's own colour wins over the default. With neither, no colour is set here and the
    // fill below is skipped.
    if (auto colour = labelColour (label))
        g.setColour (*colour);
    else if (defaultColour)
        g.setColour (*defaultColour);

    if (labelColour (label) || defaultColour)
        g.fillPath (shape);

    g.setColour (juce::Colour::greyLevel (0.45f).withAlpha (0.55f));
    g.strokePath (shape, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Only label 0 gets the diagonal; another label without a colour shows just the outline.
    if (label == 0 && ! defaultColour)
    {
        g.setColour (juce::Colour::greyLevel (0.45f).withAlpha (0.7f));
        g.drawLine (2.5f, 15.5f, 15.5f, 2.5f, 1.0f);
    }

    if (selected)
    {
        juce::Path tick;
        tick.startNewSubPath (3.5f, 9.0f);
        tick.lineTo (8.5f, 14.5f);
        tick.lineTo (15.0f, 3.5f);
        g.setColour (juce::Colour::greyLevel (0.1f).withAlpha (0.85f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return image;
}

juce::Image tintedLabelIcon (int label)
{
    const auto& base = baseTagImage();

    // Labels without a colour, and a tag that failed to decode, leave here, so the cache holds
    // only real tints.
    if (! labelColour (label) || ! base.isValid())
        return base;

    static std::map<int, juce::Image> cache;

    if (auto found = cache.find (label); found != cache.end())
        return found->second;

    // Copies of a juce::Image share their pixels, so callers must not draw into what they get: it
    // would change the cached icon.
    return cache.emplace (label, tintTagImage (base, label)).first->second;
}

void drawTintedLabelIcon (juce::Graphics& g, float x, float y, int label)
{
    const auto image = tintedLabelIcon (label);

    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The 24-pixel image fills a 12-unit box, so at a display scale of 2 its pixels map one to
    // one.
    g.drawImage (image, { x, y, 12.0f, 12.0f });
}

std::unique_ptr<juce::Drawable> makeLogoDrawableFrom (const juce::String& svgText)
{
    const auto xml = juce::XmlDocument::parse (svgText);

    if (xml == nullptr)
        return nullptr;

    auto drawable = juce::Drawable::createFromSVG (*xml);

    // Only shapes that are exactly black in the SVG take the ink; other colours stay as drawn.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::black, Palette::ink());

    return drawable;
}

std::unique_ptr<juce::Drawable> makeLogoDrawable()
{
    return makeLogoDrawableFrom (juce::String::fromUTF8 (QuenwickResources::logomark_svg,
                                                         QuenwickResources::logomark_svgSize));
}

juce::String textThatCanShow (const juce::String& text, const juce::Font& font, float width, int lines)
{
    // No glyph of a text font is narrower than this share of its height, squeezed as fitted
    // text may be (hair spaces come close; marks that take no room at all are the exception).
    constexpr float narrowestGlyph = 0.06f;
    // The floor of 0.1 keeps the division below from running into zero for a tiny font. At height
    // 10 and scale 1 a glyph counts as 0.6 wide, so a width of 100 holds at most 167 glyphs, and
    // one line allows 168 characters before the cut.
    const auto narrowest = juce::jmax (0.1f, font.getHeight() * font.getHorizontalScale() * narrowestGlyph);
    const auto perLine = (size_t) std::ceil (juce::jmax (0.0f, width) / narrowest);
    const auto most = perLine * (size_t) juce::jmax (1, lines) + 1;

    // Steps through at most that many characters instead of asking for the length, so the cost
    // depends on the width and not on how long the text is.
    auto end = text.getCharPointer();
    for (size_t n = 0; n < most; ++n, ++end)
        if (end.isEmpty())
            return text;

    // Text of exactly the allowed length has nothing left to cut, so it gets no ellipsis.
    if (end.isEmpty())
        return text;

    return juce::String (text.getCharPointer(), end) + juce::String::charToString (0x2026);
}

juce::StringArray wrapTextToWidth (const juce::String& text, const juce::Font& font, float width)
{
    const auto fits = [&font, width] (const juce::String& t) { return font.getStringWidthFloat (t) <= width; };

    // The longest start of a word that fits, ending after a divider when one allows it.
    const auto pieceOf = [&fits] (const juce::String& word)
    {
        // Starts at 1 without measuring: every piece takes at least one character, or the loop
        // that cuts long words would never end in a very narrow width.
        int fitting = 1;
        while (fitting < word.length() && fits (word.substring (0, fitting + 1)))
            ++fitting;

        // Looks back from the longest fit for a divider. For "src/main" with 6 characters fitting,
        // it stops at the slash and returns 4, giving "src/". A divider in first place is not
        // used.
        for (int end = fitting; end > 1; --end)
            if (juce::String ("/-.").containsChar (word[end - 1]))
                return end;
        return fitting;
    };

    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;

        for (auto word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            // Several spaces in a row give empty tokens; skipping them leaves one space between
            // words.
            if (word.isEmpty())
                continue;

            if (line.isNotEmpty() && fits (line + " " + word))
            {
                line << " " << word;
                continue;
            }

            if (line.isNotEmpty())
                lines.add (std::exchange (line, {}));

            // A single character that is still too wide is kept as it is and overflows.
            while (! fits (word) && word.length() > 1)
            {
                const auto end = pieceOf (word);
                lines.add (word.substring (0, end));
                word = word.substring (end);
            }
            // The rest of a cut word starts the new line, so the words after it can still join it.
            line = word;
        }

        // Added even when empty, which is how blank lines in the text survive.
        lines.add (line);
    }

    return lines;
}

void paintPicture (juce::Image& picture, int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint)
{
    // Rounded up so that the last partial pixel is covered: 101 at a scale of 1.5 gives 152. At
    // least 1, as an image without a size is not valid.
    const auto w = std::max (1, (int) std::ceil ((float) width * scale));
    const auto h = std::max (1, (int) std::ceil ((float) height * scale));
    // Opaque: what it shows covers it, and it is copied rather than blended where it is drawn.
    if (! picture.isValid() || picture.getWidth() != w || picture.getHeight() != h)
        picture = juce::Image (juce::Image::RGB, w, h, false);

    // Nothing clears the picture, whether new or reused, so paint has to cover all of it or old
    // pixels show through.
    juce::Graphics g (picture);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
}

void drawPicture (juce::Graphics& g, const juce::Image& picture, float scale)
{
    if (scale == 1.0f)
        g.drawImageAt (picture, 0, 0);
    else
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale));
}

void drawRowBottomLine (juce::Graphics& g, int width, int height)
{
    g.setColour (Palette::border().withAlpha ((juce::uint8) 0x73));
    g.fillRect (0, height - 1, width, 1);
}

} // namespace quenwick
