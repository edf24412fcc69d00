#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The area a 1-pixel outline is stroked along, so that it lies on whole pixels inside the area.
juce::Rectangle<float> outlineRect (juce::Rectangle<float> area);

// The start of text that can show in the width, on so many lines at most, in the font: laying
// out a text costs its whole length at every paint, seen or not. Longer text is cut and ends in
// an ellipsis, so that it still says there is more; text that fits is given back as it is.
// Draw and measure what it gives instead of the text, with the same font and width.
juce::String textThatCanShow (const juce::String& text, const juce::Font& font, float width, int lines = 1);

// The lines that a text of a few sentences takes in the width, broken between words; a word too
// wide for a line (a file name, a folder's path) is broken after a '/', '-' or '.' where it can,
// else anywhere. Line breaks in the text are kept.
juce::StringArray wrapTextToWidth (const juce::String& text, const juce::Font& font, float width);

// A picture of a component of that size kept at the display's pixel scale: painted into through
// paint (in the component's coordinates), made again only when its size in pixels changes, and
// drawn at the component's origin.
void paintPicture (juce::Image& picture, int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint);
void drawPicture (juce::Graphics& g, const juce::Image& picture, float scale);

// The faint line under a list row, on its last pixel row.
void drawRowBottomLine (juce::Graphics& g, int width, int height);

// A rounded (or, with a radius of 0 or less, square) panel with its 1-pixel border.
void drawPanelBackground (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, float cornerRadius);

// The 18 x 18 cell of a colour row: the label's colour (or the default colour for no label),
// a diagonal for no colour, a tick when selected.
juce::Image makeSwatchImage (int label, bool selected, std::optional<juce::Colour> defaultColour);

// The note-card tag tinted for a label (untinted outside 1..8), 24 x 24 for a 12 x 12 box;
// empty when the picture cannot be decoded. Cached per label.
juce::Image tintedLabelIcon (int label);
void drawTintedLabelIcon (juce::Graphics& g, float x, float y, int label);

// The product's mark in the current ink, or null when its SVG does not parse.
std::unique_ptr<juce::Drawable> makeLogoDrawable();

// The mark parsed from the given SVG text (the embedded one in makeLogoDrawable).
std::unique_ptr<juce::Drawable> makeLogoDrawableFrom (const juce::String& svgText);

} // namespace quenwick
