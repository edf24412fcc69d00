/*
 * Reduces a key press to its printable character, or 0 for none.
 */
#include "ui/KeyText.h"

namespace quenwick
{

juce::juce_wchar ownTextCharacter (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    if (key.getModifiers().isCommandDown() || c < 0x20 || c == 0x7f)
        return 0;
    return c;
}

} // namespace quenwick
