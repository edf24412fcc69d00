#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenwick
{

// Style numbers of getUiFont.
namespace FontStyle
{
    constexpr int regular = 0, medium = 1, bold = 2;
}

// Creates the three embedded JetBrains Mono faces and looks for a preferred system family,
// once per process (again after releaseEmbeddedTypefaces). Message thread.
void loadEmbeddedTypefaces();
void releaseEmbeddedTypefaces();

// The one font of the interface.
juce::Font getUiFont (float height, int style = FontStyle::regular);

// The embedded face of a style (1 medium, 2 bold, else regular), or null when it could not be
// made. Characters the face lacks are drawn from a system fallback face instead of as boxes.
juce::Typeface::Ptr embeddedTypeface (int style);

// The first of the preferred families in the installed list, or empty.
juce::String choosePreferredFamily (const juce::StringArray& installedFamilies);

// getUiFont's choice once the family is known: the system family when given, else the
// embedded face, else the default font.
juce::Font uiFontFor (const juce::String& preferredFamily, float height, int style);

} // namespace quenwick
