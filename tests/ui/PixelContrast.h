#pragma once

#include <juce_graphics/juce_graphics.h>

#include "ui/Palette.h"

namespace quenwick::test
{

// The WCAG contrast between the darkest and the lightest pixel of a picture: for a picture of
// text on its background, the contrast of the text's strokes (which reach their full colour at
// these sizes) against what lies behind them.
inline double extremeContrast (const juce::Image& picture)
{
    double darkest = 1.0, lightest = 0.0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto luminance = relativeLuminance (picture.getPixelAt (x, y));
            darkest = juce::jmin (darkest, luminance);
            lightest = juce::jmax (lightest, luminance);
        }

    return lightest < darkest ? 1.0 : (lightest + 0.05) / (darkest + 0.05);
}

} // namespace quenwick::test
