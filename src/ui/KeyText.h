#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The character the press typed itself: none with Ctrl held, and none for the control
// characters that X11 delivers for Ctrl+letter.
juce::juce_wchar ownTextCharacter (const juce::KeyPress& key);

} // namespace quenwick
