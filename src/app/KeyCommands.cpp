/*
 * Turns a key press into a player command by a chain of tests in which the first match returns.
 * Keys with a code of their own, such as the arrows, are settled first; what remains is matched by
 * the character it types. The held modifiers are reduced to one class, so a row can ask for one
 * exact combination. No state is kept, and a key without a row gives PlayerKey::none.
 */
#include "app/KeyCommands.h"

namespace quenwick
{
namespace
{

juce::juce_wchar upper (juce::juce_wchar c)
{
    return juce::CharacterFunctions::toUpperCase (c);
}

} // namespace

ModifierClass modifierClassOf (juce::ModifierKeys modifiers)
{
    const bool shift = modifiers.isShiftDown();
    const bool ctrl = modifiers.isCommandDown();
    const bool alt = modifiers.isAltDown();

    if (! shift && ! ctrl && ! alt) return ModifierClass::none;
    if (shift && ! ctrl && ! alt)   return ModifierClass::shiftOnly;
    if (ctrl && ! shift && ! alt)   return ModifierClass::ctrlOnly;
    if (alt && ! shift && ! ctrl)   return ModifierClass::altOnly;
    // Two or more modifiers at once end here: Ctrl+Shift is neither ctrlOnly nor shiftOnly, so
    // rows that ask for one class refuse it.
    return ModifierClass::other;
}

juce::juce_wchar typedCharacter (const juce::KeyPress& key)
{
    if (const auto c = ownTextCharacter (key))
        return c;

    const auto code = key.getKeyCode();
    // Codes outside 1 to 0x10ffff, the last Unicode code point, cannot be characters; the 0
    // returned matches no row of playerKeyFor.
    if (code <= 0 || code > 0x10ffff)
        return 0;

    const auto c = (juce::juce_wchar) code;
    return juce::CharacterFunctions::isLetter (c) ? upper (c) : c;
}

bool isFullScreenKey (const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::F11Key && modifierClassOf (key.getModifiers()) == ModifierClass::none;
}

PlayerKeyCommand playerKeyFor (const juce::KeyPress& key, PointerRegion region)
{
    const auto mods = modifierClassOf (key.getModifiers());
    const bool none = mods == ModifierClass::none;
    const bool shiftOnly = mods == ModifierClass::shiftOnly;
    const bool ctrlOnly = mods == ModifierClass::ctrlOnly;
    const bool altOnly = mods == ModifierClass::altOnly;
    // Looser than ctrlOnly: true with Shift held too, because '+' needs Shift on many keyboards
    // and Ctrl+Shift would otherwise class as other and not zoom.
    const bool ctrlHeld = key.getModifiers().isCommandDown();
    const auto code = key.getKeyCode();

    // Only the unmodified arrows use this. A region without a list of its own leaves the switch
    // and changes the speed.
    const auto verticalStep = [&] (bool up) -> PlayerKey
    {
        switch (region)
        {
            case PointerRegion::notesPanel: return up ? PlayerKey::previousNote : PlayerKey::nextNote;
            case PointerRegion::sidebar:    return up ? PlayerKey::previousTrack : PlayerKey::nextTrack;
            case PointerRegion::elsewhere:  break;
        }
        return up ? PlayerKey::speedUp : PlayerKey::speedDown;
    };

    // By key code.
    if (code == juce::KeyPress::spaceKey)
        return { none ? PlayerKey::togglePlayback : PlayerKey::none };

    // Both arrow blocks return on every path, so an arrow with an unlisted combination, such as
    // Ctrl+Left, gives none and never reaches the character tests.
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const bool right = code == juce::KeyPress::rightKey;
        if (altOnly)   return { right ? PlayerKey::nudgeLoopEdgeForward : PlayerKey::nudgeLoopEdgeBack };
        if (shiftOnly) return { right ? PlayerKey::seekForward1 : PlayerKey::seekBack1 };
        if (none)      return { right ? PlayerKey::seekForward5 : PlayerKey::seekBack5 };
        return {};
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const bool up = code == juce::KeyPress::upKey;
        if (ctrlOnly) return { up ? PlayerKey::semitoneUp : PlayerKey::semitoneDown };
        if (altOnly)  return { up ? PlayerKey::centUp : PlayerKey::centDown };
        if (none)     return { verticalStep (up) };
        return {};
    }

    if (code == juce::KeyPress::returnKey)
        return { none ? PlayerKey::editTrackInfo : PlayerKey::none };
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return { none ? PlayerKey::deleteSelection : PlayerKey::none };
    if (code == juce::KeyPress::homeKey)
        return { none ? PlayerKey::seekToStart : PlayerKey::none };
    if (code == juce::KeyPress::endKey)
        return { none ? PlayerKey::seekToEnd : PlayerKey::none };

    // By typed character.
    const auto c = typedCharacter (key);

    if (ctrlHeld && (c == '+' || c == '='))
        return { PlayerKey::zoomIn };
    if (ctrlHeld && (c == '-' || c == '_'))
        return { PlayerKey::zoomOut };
    if (c == '0')
        return { none ? PlayerKey::resetSpeed : ctrlOnly ? PlayerKey::resetPitch : PlayerKey::none };
    // '3' minus '0' is 3, so the digit's value is the marker number. With a modifier held the
    // whole command stays empty, its number 0.
    if (c >= '1' && c <= '9')
        return none ? PlayerKeyCommand { PlayerKey::jumpToMarker, (int) (c - '0') } : PlayerKeyCommand {};
    // No modifier test, since many layouts type '?' with Shift.
    if (c == '?')
        return { PlayerKey::toggleCheatSheet };
    if (c == '[')
        return { none ? PlayerKey::setLoopStart : PlayerKey::none };
    if (c == ']')
        return { none ? PlayerKey::setLoopEnd : PlayerKey::none };

    // Letters whose rows name one case only.
    if (c == 'm' && none)
        return { PlayerKey::addMarker };
    if (c == 'n' && none)
        return { PlayerKey::newNote };

    // Folding the case lets 'f' and 'F' share a row, so Caps Lock does not matter there; the
    // modifier class still decides.
    switch (upper (c))
    {
        case 'F': return { none || shiftOnly ? PlayerKey::toggleZoomToLoop : PlayerKey::none };
        case 'G': return { none || shiftOnly ? PlayerKey::newGroup : PlayerKey::none };
        case 'L':
            if (none || shiftOnly) return { PlayerKey::toggleLoop };
            if (ctrlOnly)          return { PlayerKey::jumpToLoopStart };
            return {};
        // Plain 'm' has returned above. A capital from Caps Lock alone arrives with class none and
        // gives no command; Shift is required.
        case 'M': return { shiftOnly ? PlayerKey::removeNearestMarker : PlayerKey::none };
        case 'O': return { ctrlOnly ? PlayerKey::addFiles : PlayerKey::none };
        case 'R': return { ctrlOnly ? PlayerKey::toggleRecording : PlayerKey::none };
        case 'V': return { none ? PlayerKey::toggleVideo : PlayerKey::none };
        case 'Z': return { ctrlOnly ? PlayerKey::undo : PlayerKey::none };
        default:  break;
    }

    return {};
}

} // namespace quenwick
