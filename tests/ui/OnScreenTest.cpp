// Behaviour that needs a real X server: popup menu windows, the mouse pointer, keyboard
// focus and alert windows. Without a display these tests skip; the test run starts them a
// second time under Xvfb.

#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "ui/Fonts.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::colourDistance;
using test::ignoreXErrorsAsAnApplicationDoes;
using test::mouseAt;
using test::pumpMessagesFor;
using test::pumpMessagesUntil;
using test::renderImage;
using test::ScopedTheme;

// SetUp makes lookAndFeel the process-wide default through a raw pointer, and TearDown must take
// it back before the fixture, and that member with it, is destroyed. GoogleTest builds a new
// fixture for each test.
class OnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once. GoogleTest then leaves out the test body but
        // still calls TearDown, which must cope with the lines below not having run.
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        test::ignoreXErrorsAsAnApplicationDoes();

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        // Dismissing only starts the closing of a menu; the rest arrives as messages. They are
        // pumped while lookAndFeel is still the default and alive.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (50);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    QuenwickLookAndFeel lookAndFeel;
};

// Finds the row by the type of its custom component, not by item ID or position. The result is
// borrowed: the menu item holds the component by reference count, so the menu must outlive the use
// of the pointer.
Menus::SwatchRow* swatchRowOf (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto* row = dynamic_cast<Menus::SwatchRow*> (it.getItem().customComponent.get()))
            return row;
    return nullptr;
}

TEST_F (OnScreen, ReleasingOnASwatchClosesTheMenuWithTheRowsItem)
{
    // Two separate answers are watched: picks is filled by the row's callback, result by the
    // menu's. result is optional so that a menu still open can't be mistaken for 0, which JUCE
    // passes when a menu is dismissed without a choice.
    std::vector<int> picks;
    std::optional<int> result;

    juce::PopupMenu menu;
    menu.addItem (2, "Rename");
    Menus::addSwatchRow (menu, 2, std::nullopt, [&] (int label) { picks.push_back (label); });
    auto* row = swatchRowOf (menu);
    ASSERT_NE (row, nullptr);

    // A menu closes as soon as no window of the program has the focus, so one is opened first.
    juce::Component window;
    window.setSize (400, 300);
    window.setWantsKeyboardFocus (true);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    window.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.hasKeyboardFocus (true); }, 5000));

    // The call returns before the menu is on screen. Copies of a menu item share its custom
    // component, so row is the very component the menu window shows and can be asked below whether
    // it is showing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 200, 200, 1, 1 }),
                        [&] (int chosen) { result = chosen; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return row->isShowing(); }, 5000));
    EXPECT_EQ (row->getWidth() >= 218, true);
    EXPECT_EQ (row->getHeight(), 26);

    // Outside the swatches: nothing picked, the menu stays open.
    row->mouseUp (mouseAt (*row, { (float) row->getWidth() - 2.0f, 13.0f }, {}));
    // The release above is right of the last swatch: in a row 218 wide it lands at x 216, and
    // swatch 8 ends at 207. This one is level with a swatch across, but y 40 is below the row's
    // height of 26.
    row->mouseUp (mouseAt (*row, { 50.0f, 40.0f }, {}));
    pumpMessagesFor (100);
    EXPECT_TRUE (row->isShowing());
    EXPECT_FALSE (result.has_value());
    EXPECT_TRUE (picks.empty());

    // On swatch 5: picked at once, and the menu closes with result 1.
    row->mouseUp (mouseAt (*row, { 12.0f + 22 * 5 + 9, 13.0f }, {}));
    // x was 12 + 110 + 9 = 131, inside swatch 5, which reaches from 120 to 141. Label 2 is
    // current, so 5 is a new pick and not a clearing. Nothing is pumped before this check: the
    // callback must run within mouseUp itself.
    EXPECT_EQ (picks, (std::vector<int> { 5 }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result.has_value(); }, 5000));
    EXPECT_EQ (*result, 1);
}

TEST_F (OnScreen, MenuOptionsTargetThePointer)
{
    juce::Desktop::setMousePosition ({ 123, 77 });
    // The move goes through the X server, so the position is polled until it reads back as set,
    // before the options are built from it.
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Desktop::getMousePosition() == juce::Point<int> (123, 77); }, 5000));

    const auto options = Menus::menuOptionsAtMouse();
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (123, 77, 1, 1));
    EXPECT_EQ (options.getTargetComponent(), nullptr);
}

TEST_F (OnScreen, FocusedTextEditorsDrawTheFocusedOutlineUnlessTransparent)
{
    ScopedTheme theme (true);
    lookAndFeel.applyPalette();

    juce::Component window;
    juce::TextEditor editor;
    window.setSize (200, 60);
    window.addAndMakeVisible (editor);
    editor.setBounds (10, 10, 180, 26);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    editor.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor.hasKeyboardFocus (true); }, 5000));

    const auto outline = [&]
    {
        return renderImage (180, 26, [&] (juce::Graphics& g) { lookAndFeel.drawTextEditorOutline (g, 180, 26, editor); });
    };

    EXPECT_LE (colourDistance (outline().getPixelAt (90, 0), Palette::ink()), 2);

    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    const auto none = outline();
    for (int x = 0; x < 180; ++x)
        ASSERT_EQ (none.getPixelAt (x, 0).getAlpha(), 0) << x;

    window.removeFromDesktop();
}

// Searches depth first, because a TextEditor keeps its caret inside nested components and not as a
// direct child. The editor owns the result, which is null if the caret is of another type.
FocusedCaret* caretOf (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* caret = dynamic_cast<FocusedCaret*> (child))
            return caret;
        if (auto* inner = caretOf (*child))
            return inner;
    }
    return nullptr;
}

// A caret blinks on a timer of its own only while its editor has the focus: an idle window
// with text fields runs no timer for them.
TEST_F (OnScreen, ACaretBlinksOnlyWhileItsEditorHasTheFocus)
{
    juce::Component window, other;
    juce::TextEditor editor;
    window.setSize (200, 80);
    window.addAndMakeVisible (editor);
    window.addAndMakeVisible (other);
    editor.setBounds (10, 10, 180, 26);
    other.setBounds (10, 40, 20, 20);
    other.setWantsKeyboardFocus (true);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (true);
    other.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return other.hasKeyboardFocus (false); }, 5000));

    auto* caret = caretOf (editor);
    ASSERT_NE (caret, nullptr) << "the look and feel's caret";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! caret->isBlinking(); }, 5000)) << "laid out but not focused";

    editor.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor.hasKeyboardFocus (true); }, 5000));
    EXPECT_TRUE (caret->isBlinking());
    bool seenShown = false, seenHidden = false;
    // The conditional chooses which flag to set, so each poll records the state at that moment.
    // The wait ends once both have been seen; a caret that stays shown or stays hidden runs into
    // the timeout.
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        (caret->isVisible() ? seenShown : seenHidden) = true;
        return seenShown && seenHidden;
    }, 5000)) << "it blinks";

    other.grabKeyboardFocus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor.hasKeyboardFocus (true); }, 5000));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! caret->isBlinking(); }, 5000));
    // Stopping the timer is not enough: if it stopped in the shown half of a blink, the caret
    // would stay standing in an unfocused field.
    EXPECT_FALSE (caret->isVisible());
    window.removeFromDesktop();
}

// Text fields, focused or not, leave the desktop polling nothing while the program idles.
TEST_F (OnScreen, TextFieldsLeaveTheDesktopPollingNothing)
{
    ASSERT_FALSE (test::desktopPollsPointer());
    {
        juce::Component window;
        juce::TextEditor editor, multiline;
        multiline.setMultiLine (true);
        window.setSize (200, 120);
        window.addAndMakeVisible (editor);
        window.addAndMakeVisible (multiline);
        editor.setBounds (10, 10, 180, 26);
        multiline.setBounds (10, 40, 180, 60);
        window.addToDesktop (0);
        window.setVisible (true);
        editor.grabKeyboardFocus();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor.hasKeyboardFocus (true); }, 5000));
        EXPECT_FALSE (test::desktopPollsPointer());

        editor.setReadOnly (true);
        editor.setReadOnly (false);
        EXPECT_FALSE (test::desktopPollsPointer()) << "a caret made again";

        // Still a field the keys type into.
        editor.insertTextAtCaret ("take 2");
        EXPECT_EQ (editor.getText(), "take 2");
        EXPECT_TRUE (editor.isTextInputActive());
        window.removeFromDesktop();
    }
    EXPECT_FALSE (test::desktopPollsPointer());

    // The check itself sees a listener of the whole desktop.
    struct Listener : juce::MouseListener {} listener;
    // Without this a helper that answered false each time would pass the checks above. The desktop
    // keeps a plain pointer to the listener, so it is removed before the local goes out of scope.
    juce::Desktop::getInstance().addGlobalMouseListener (&listener);
    EXPECT_TRUE (test::desktopPollsPointer());
    juce::Desktop::getInstance().removeGlobalMouseListener (&listener);
    EXPECT_FALSE (test::desktopPollsPointer());
}

TEST_F (OnScreen, AlertBoxesAreFlatCardsWithoutAnIcon)
{
    ScopedTheme theme (false);
    lookAndFeel.applyPalette();

    juce::AlertWindow alert ("Title", "Message", juce::MessageBoxIconType::WarningIcon);
    alert.setSize (240, 120);

    const juce::String block = juce::String::charToString (0x2588);
    juce::AttributedString text;
    text.append (block + block, getUiFont (11.0f), juce::Colours::red);
    juce::TextLayout layout;
    layout.createLayout (text, 100.0f);

    const auto image = renderImage (240, 120, [&] (juce::Graphics& g) { lookAndFeel.drawAlertBox (g, alert, { 60, 50, 100, 20 }, layout); });
    EXPECT_EQ (image.getPixelAt (20, 100), Palette::surface());
    // The alert asks for a warning icon, yet this point and the one above, both left of the text
    // area, must show the plain card colour.
    EXPECT_EQ (image.getPixelAt (20, 20), Palette::surface());
    // The middle of the top edge carries the border, while the corner pixel checked next is mostly
    // empty because the card's corners are rounded.
    EXPECT_LE (colourDistance (image.getPixelAt (120, 0), Palette::border()), 2);
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 100);
    EXPECT_GT (image.getPixelAt (63, 56).getAlpha(), 200);

    EXPECT_EQ (lookAndFeel.getAlertWindowButtonHeight(), 26);
}

} // namespace
} // namespace quenwick
