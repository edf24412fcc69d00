/*
 * Feeds single key presses to the functions that turn them into characters, modifier classes and
 * commands, and compares the answers, with no window or model involved. The first tests cover the
 * helpers that sort modifiers and recover a character from a press; the later ones run tables
 * through viewerKeyFor and playerKeyFor. Presses come either from typed, which works out the
 * character from the letter and the modifiers, or from key, which is given key code, modifiers and
 * character separately. The player's table also passes the region under the pointer, because plain
 * Up and Down mean different things in different columns.
 */
#include <gtest/gtest.h>

#include "app/KeyCommands.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using juce::KeyPress;
using juce::ModifierKeys;

using test::alt;
using test::ctrl;
using test::key;
using test::shift;

// A modifier mask of zero, for rows that hold nothing down. It is an input, unlike
// ModifierClass::none and PlayerKey::none, which are answers.
constexpr int none = 0;

// A letter as X11 delivers it: its own key code and the character it types; with Ctrl the
// character is the control character.
KeyPress typed (juce::juce_wchar c, int mods = none)
{
    const bool ctrlHeld = (mods & ctrl) != 0;
    const bool letter = juce::CharacterFunctions::isLetter (c);
    // Both cases of a letter give the same control character: 'r' and 'R' become 0x52 - 0x40 =
    // 0x12, and only the key code still tells them apart. Symbols and digits keep their own
    // character under Ctrl, so a press like Ctrl+[ that types something else has to be built with
    // key.
    return KeyPress ((int) c, ModifierKeys (mods), ctrlHeld && letter ? (juce::juce_wchar) (juce::CharacterFunctions::toUpperCase (c) - '@') : c);
}

// The three single classes need exactly one modifier. Two held together give other, so Ctrl+Shift
// can pass neither for Ctrl nor for Shift.
TEST (KeyCommands, ModifierClasses)
{
    EXPECT_EQ (modifierClassOf (ModifierKeys (none)), ModifierClass::none);
    EXPECT_EQ (modifierClassOf (ModifierKeys (shift)), ModifierClass::shiftOnly);
    EXPECT_EQ (modifierClassOf (ModifierKeys (ctrl)), ModifierClass::ctrlOnly);
    EXPECT_EQ (modifierClassOf (ModifierKeys (alt)), ModifierClass::altOnly);
    EXPECT_EQ (modifierClassOf (ModifierKeys (ctrl | shift)), ModifierClass::other);
    EXPECT_EQ (modifierClassOf (ModifierKeys (alt | shift)), ModifierClass::other);
    // Mouse buttons are not modifiers of a key.
    EXPECT_EQ (modifierClassOf (ModifierKeys (ModifierKeys::leftButtonModifier)), ModifierClass::none);
}

// ownTextCharacter answers 0 when a press typed no text of its own, and typedCharacter then falls
// back to the key code. A letter recovered this way comes back as a capital, even from the key
// code 'r'.
TEST (KeyCommands, TypedCharacterFallsBackToTheKeyCodeForControlCharacters)
{
    // Text that was really typed keeps its case, which is what lets the player's table give 'm'
    // and 'M' different commands.
    EXPECT_EQ (typedCharacter (typed ('m')), 'm');
    EXPECT_EQ (typedCharacter (typed ('M', shift)), 'M');
    // X11: Ctrl+R types 0x12 and carries the key code 'r'.
    EXPECT_EQ (typedCharacter (typed ('r', ctrl)), 'R');
    // The answer is the same as without Shift, so a caller that must separate Ctrl+R from
    // Ctrl+Shift+R has to look at the modifiers.
    EXPECT_EQ (typedCharacter (typed ('R', ctrl | shift)), 'R');
    // Ctrl+[ types Escape.
    EXPECT_EQ (typedCharacter (key ('[', ctrl, 0x1b)), '[');
    // With Ctrl held even a printable character counts as not typed.
    EXPECT_EQ (ownTextCharacter (key ('=', ctrl, '=')), 0);
    EXPECT_EQ (typedCharacter (key ('=', ctrl, '=')), '=');
    // 0x7f is a control character and counts as no text, but the key code has the same value, so
    // the fallback still returns it.
    EXPECT_EQ (typedCharacter (key (0x7f, none, 0x7f)), 0x7f);
    EXPECT_EQ (ownTextCharacter (key (0x7f, none, 0x7f)), 0);
}

// Key code and modifiers must both match: Shift+F11 is refused just as F10 is.
TEST (KeyCommands, FullScreenIsF11WithoutModifiers)
{
    EXPECT_TRUE (isFullScreenKey (key (KeyPress::F11Key)));
    EXPECT_FALSE (isFullScreenKey (key (KeyPress::F11Key, shift)));
    EXPECT_FALSE (isFullScreenKey (key (KeyPress::F10Key)));
}

// Escape and Space give the same answer here with modifiers held, while F stops working under
// Ctrl. Zoom is the reverse of the player's: '=' alone zooms in and Ctrl with '+' does nothing,
// whereas the player's table wants Ctrl for it.
TEST (KeyCommands, NotesViewerKeys)
{
    struct Case
    {
        KeyPress press;
        ViewerKey expected;
    };
    const Case cases[] = {
        { key (KeyPress::escapeKey, none, 0x1b), ViewerKey::close },
        { key (KeyPress::escapeKey, ctrl | shift, 0x1b), ViewerKey::close },
        { typed ('z', ctrl), ViewerKey::undo },
        { typed ('Z', ctrl | shift), ViewerKey::undo },
        { typed ('z'), ViewerKey::nothing },
        { key (KeyPress::spaceKey, none, ' '), ViewerKey::togglePlayback },
        { key (KeyPress::spaceKey, alt | shift, ' '), ViewerKey::togglePlayback },
        { typed ('f'), ViewerKey::frameAll },
        { typed ('F', shift), ViewerKey::frameAll },
        { typed ('f', ctrl), ViewerKey::nothing },
        { typed ('+', shift), ViewerKey::zoomIn },
        { typed ('='), ViewerKey::zoomIn },
        { key ('+', ctrl, '+'), ViewerKey::nothing },
        { typed ('-'), ViewerKey::zoomOut },
        { typed ('l'), ViewerKey::nothing },
        { key (KeyPress::returnKey, none, '\r'), ViewerKey::nothing },
    };

    for (const auto& c : cases)
    {
        // The rows share one expectation, so the trace is what names the failing press.
        SCOPED_TRACE (c.press.getTextDescription());
        EXPECT_EQ (viewerKeyFor (c.press), c.expected);
    }
}

// The first rows are keys known by their key code, the later ones keys known by the character they
// type. Shift is treated letter by letter: F, G and L do the same with it, M changes from adding a
// marker to removing one, and V and N do nothing.
TEST (KeyCommands, PlayerKeysByKeyCodeAndCharacter)
{
    using P = PlayerKey;
    struct Case
    {
        KeyPress press;
        PointerRegion region;
        // A row that names only the command leaves markerNumber at its default, and the loop
        // compares that as well, so a stray number on another command would fail.
        PlayerKeyCommand expected;
    };

    const auto elsewhere = PointerRegion::elsewhere;
    const Case cases[] = {
        { key (KeyPress::spaceKey, none, ' '), elsewhere, { P::togglePlayback } },
        { key (KeyPress::spaceKey, shift, ' '), elsewhere, { P::none } },
        { key (KeyPress::leftKey, alt), elsewhere, { P::nudgeLoopEdgeBack } },
        { key (KeyPress::leftKey, shift), elsewhere, { P::seekBack1 } },
        { key (KeyPress::leftKey), elsewhere, { P::seekBack5 } },
        { key (KeyPress::leftKey, ctrl | shift), elsewhere, { P::none } },
        { key (KeyPress::rightKey, alt), elsewhere, { P::nudgeLoopEdgeForward } },
        { key (KeyPress::rightKey, shift), elsewhere, { P::seekForward1 } },
        { key (KeyPress::rightKey), elsewhere, { P::seekForward5 } },
        { key (KeyPress::upKey, ctrl), elsewhere, { P::semitoneUp } },
        { key (KeyPress::upKey, alt), elsewhere, { P::centUp } },
        { key (KeyPress::upKey), PointerRegion::notesPanel, { P::previousNote } },
        { key (KeyPress::upKey), PointerRegion::sidebar, { P::previousTrack } },
        { key (KeyPress::upKey), elsewhere, { P::speedUp } },
        { key (KeyPress::upKey, shift), elsewhere, { P::none } },
        { key (KeyPress::downKey, ctrl), elsewhere, { P::semitoneDown } },
        { key (KeyPress::downKey, alt), elsewhere, { P::centDown } },
        { key (KeyPress::downKey), PointerRegion::notesPanel, { P::nextNote } },
        { key (KeyPress::downKey), PointerRegion::sidebar, { P::nextTrack } },
        { key (KeyPress::downKey), elsewhere, { P::speedDown } },
        { key (KeyPress::returnKey, none, '\r'), elsewhere, { P::editTrackInfo } },
        { key (KeyPress::returnKey, shift, '\r'), elsewhere, { P::none } },
        { key (KeyPress::backspaceKey, none, 8), elsewhere, { P::deleteSelection } },
        { key (KeyPress::deleteKey), elsewhere, { P::deleteSelection } },
        { key (KeyPress::homeKey), elsewhere, { P::seekToStart } },
        { key (KeyPress::endKey), elsewhere, { P::seekToEnd } },
        { key (KeyPress::escapeKey, none, 0x1b), elsewhere, { P::none } },

        // Zoom with Ctrl held, whatever else is held.
        { key ('=', ctrl, '='), elsewhere, { P::zoomIn } },
        { key ('+', ctrl | shift, '+'), elsewhere, { P::zoomIn } },
        { key ('-', ctrl, '-'), elsewhere, { P::zoomOut } },
        { key ('_', ctrl | shift, 0x1f), elsewhere, { P::zoomOut } },
        { typed ('='), elsewhere, { P::none } },
        { typed ('0'), elsewhere, { P::resetSpeed } },
        { key ('0', ctrl, '0'), elsewhere, { P::resetPitch } },
        { key (')', ctrl | shift, ')'), elsewhere, { P::none } },
        { typed ('1'), elsewhere, { P::jumpToMarker, 1 } },
        { typed ('9'), elsewhere, { P::jumpToMarker, 9 } },
        { key ('1', alt, '1'), elsewhere, { P::none } },
        { typed ('?', shift), elsewhere, { P::toggleCheatSheet } },
        { key ('?', ctrl | shift, '?'), elsewhere, { P::toggleCheatSheet } },
        { key ('?', alt | shift, '?'), elsewhere, { P::toggleCheatSheet } },
        { typed ('f'), elsewhere, { P::toggleZoomToLoop } },
        { typed ('F', shift), elsewhere, { P::toggleZoomToLoop } },
        { typed ('f', ctrl), elsewhere, { P::none } },
        { typed ('g'), elsewhere, { P::newGroup } },
        { typed ('G', shift), elsewhere, { P::newGroup } },
        { typed ('l'), elsewhere, { P::toggleLoop } },
        { typed ('L', shift), elsewhere, { P::toggleLoop } },
        { typed ('l', ctrl), elsewhere, { P::jumpToLoopStart } },
        { typed ('l', alt), elsewhere, { P::none } },
        { typed ('m'), elsewhere, { P::addMarker } },
        { typed ('M', shift), elsewhere, { P::removeNearestMarker } },
        // Caps lock: a capital without Shift is neither row.
        { typed ('M'), elsewhere, { P::none } },
        { typed ('o', ctrl), elsewhere, { P::addFiles } },
        { typed ('o'), elsewhere, { P::none } },
        { typed ('r', ctrl), elsewhere, { P::toggleRecording } },
        { typed ('R', ctrl | shift), elsewhere, { P::none } },
        { typed ('v'), elsewhere, { P::toggleVideo } },
        { typed ('V', shift), elsewhere, { P::none } },
        { typed ('z', ctrl), elsewhere, { P::undo } },
        { typed ('z'), elsewhere, { P::none } },
        { typed ('['), elsewhere, { P::setLoopStart } },
        { typed (']'), elsewhere, { P::setLoopEnd } },
        { key ('[', ctrl, 0x1b), elsewhere, { P::none } },
        { typed ('n'), elsewhere, { P::newNote } },
        { typed ('N', shift), elsewhere, { P::none } },
        { typed ('x'), elsewhere, { P::none } },
    };

    for (const auto& c : cases)
    {
        // The description leaves out the region, so the three rows for plain Up read alike here
        // and are told apart by the expected command.
        SCOPED_TRACE (c.press.getTextDescription());
        const auto got = playerKeyFor (c.press, c.region);
        // Compared as int, so a failure prints the position of the command in the enum.
        EXPECT_EQ ((int) got.command, (int) c.expected.command);
        EXPECT_EQ (got.markerNumber, c.expected.markerNumber);
    }
}

} // namespace
} // namespace quenwick
