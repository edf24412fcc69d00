#pragma once

#include <optional>

#include <juce_graphics/juce_graphics.h>

#include "base/DarkMode.h"

namespace quenwick
{

// The colour roles of the interface. Each call reads the dark-mode flag, so a colour taken
// after a theme switch is already the new one.
namespace Palette
{
    juce::Colour windowBackground();
    juce::Colour surface();
    juce::Colour hover();
    juce::Colour pressed();
    juce::Colour active();
    juce::Colour border();
    juce::Colour ink();
    juce::Colour mutedInk();
    juce::Colour strongFill();
    juce::Colour noLabel();
    juce::Colour noLabelInk();
    juce::Colour heat();
    juce::Colour lightInk();
    juce::Colour transparent();
}

juce::Colour surfaceColour();
juce::Colour activeColour();
juce::Colour hoverColour();
juce::Colour pressedColour();
juce::Colour noLabelColour();

// One-off colours of a single view: the 24-bit value of the current theme, made opaque.
juce::Colour themed (juce::uint32 lightRgb, juce::uint32 darkRgb);

// Pressed wins over active, active over hovered.
juce::Colour buttonFillColour (bool isActive, bool isHovered, bool isPressed);

juce::Colour colourFromRgb (juce::uint32 rgb, float alpha);

// Colour labels of tracks, groups and notes: 1 to 8 name a colour, anything else means none.
using ColourLabel = int;
constexpr int numColourLabels = 8;

std::optional<juce::Colour> labelColour (int label);
std::optional<juce::uint32> labelRgb (int label);
// "red", "orange", ... for 1 to 8; empty otherwise.
juce::String labelName (int label);
juce::Colour labelFillColour (int label);
juce::Colour labelTextColour (int label);
juce::Colour scaleSaturationBrightness (juce::Colour colour, float saturationFactor, float brightnessFactor);

// Bands 1 to 5; numbers outside give the nearest end.
juce::Colour eqBandColour (int band);
juce::Colour heatColour (double strength);
juce::Colour heatFill (double strength);

// WCAG 2.0 contrast; alpha is ignored.
double relativeLuminance (juce::Colour colour);
double contrastRatio (juce::Colour a, juce::Colour b);
juce::Colour contrastingInk (juce::Colour background);
juce::Colour mutedTextColourOn (juce::Colour background);
// The preferred colour where it reaches the contrast on the background; else the contrasting
// ink, or black or white where even that falls short.
juce::Colour readableOn (juce::Colour preferred, juce::Colour background, double minimumContrast = 4.5);

// The contrast a colour needs against its background for text in the UI font (height, style as
// getUiFont) to stand at 4.5:1 on the screen: the thin strokes of small text never reach their
// full colour, dark ones on a light ground least of all.
double textContrastNeeded (float fontHeight, int fontStyle, bool darkOnLight);

// A text colour that reads on the background it is drawn on: the preferred colour, moved towards
// the contrasting ink only as far as that font needs, so that it keeps its hue where it can.
juce::Colour legibleTextColour (juce::Colour preferred, juce::Colour background, float fontHeight, int fontStyle);

// The background itself where a text colour reads on it in that font; a mid-tone, on which
// neither black nor white does, moved towards black or white (whichever is nearer) only as far
// as a patch behind the text must be.
juce::Colour legibleGround (juce::Colour background, float fontHeight, int fontStyle);

} // namespace quenwick
