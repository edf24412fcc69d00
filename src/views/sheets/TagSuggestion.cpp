/*
 * Draws the tag chips and holds the text rules behind them. Both text functions split the tags
 * text at its last comma: what follows is the fragment being typed, what precedes it is settled.
 * suggestedTags() picks what to offer, and textWithTag() builds the new text once one is chosen.
 */
#include "views/sheets/TagSuggestion.h"

#include <algorithm>
#include <cmath>

#include "model/RowModels.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

constexpr float chipFontHeight = 9.0f;
constexpr int chipFontStyle = FontStyle::medium;

juce::Font chipFont()
{
    return getUiFont (chipFontHeight, chipFontStyle);
}

juce::String chipText (const juce::String& tag)
{
    return "+ " + tag;
}

} // namespace

TagSuggestion::TagSuggestion (juce::String tagToOffer) : tag (std::move (tagToOffer))
{
    // Both settings are needed for a click to leave the caret in the tags field.
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

TagSuggestion::~TagSuggestion() = default;

int TagSuggestion::getIdealWidth() const
{
    // Rounded up so the text is not cut, plus 6 pixels on either side of the centred text.
    return (int) std::ceil (chipFont().getStringWidthFloat (chipText (tag))) + 12;
}

void TagSuggestion::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    const auto ground = isHovered ? Palette::hover() : Palette::windowBackground();
    g.setColour (ground);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Palette::border());
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    g.setColour (legibleTextColour (isHovered ? Palette::ink() : Palette::mutedInk(), ground, chipFontHeight, chipFontStyle));
    g.setFont (chipFont());
    g.drawText (chipText (tag), getLocalBounds(), juce::Justification::centred, false);
}

std::vector<juce::String> suggestedTags (const std::vector<juce::String>& knownTags, const juce::String& tagsText)
{
    const auto lastComma = tagsText.lastIndexOfChar (',');
    // Leading # signs and letter case do not count: "blues, #Be" gives the fragment "be".
    const auto fragment = (lastComma >= 0 ? tagsText.substring (lastComma + 1) : tagsText)
                              .trim().trimCharactersAtStart ("#").trim().toLowerCase();

    std::vector<juce::String> typed;
    for (const auto& t : parseTagList (lastComma >= 0 ? tagsText.substring (0, lastComma) : tagsText))
        typed.push_back (t.toLowerCase());

    std::vector<juce::String> offered;
    for (const auto& tag : knownTags)
    {
        const auto lower = tag.toLowerCase();
        const bool alreadyTyped = std::find (typed.begin(), typed.end(), lower) != typed.end();

        // With known tags Blues, ii-V and Bebop, the text "blues, b" offers only Bebop: Blues is
        // already typed and ii-V has no "b". An empty fragment filters nothing, so after a
        // trailing comma all the tags not yet typed are offered.
        if (alreadyTyped || lower == fragment || (fragment.isNotEmpty() && ! lower.contains (fragment)))
            continue;

        offered.push_back (tag);
    }
    return offered;
}

juce::String textWithTag (const juce::String& tagsText, const juce::String& tag)
{
    const auto lastComma = tagsText.lastIndexOfChar (',');
    auto prefix = lastComma >= 0 ? tagsText.substring (0, lastComma + 1) : juce::String();

    if (prefix.isNotEmpty())
        prefix = prefix.trimEnd() + " ";

    // "blues,be" with Bebop becomes "blues, Bebop, ", and "be" alone becomes "Bebop, ". The
    // closing comma leaves an empty fragment, ready for the next tag.
    return prefix + tag + ", ";
}

} // namespace quenwick
