// A text field in a real window under Xvfb, another real window beside it. When the field's window
// loses the focus and gets it back, typing goes on where the caret was; the focus moving to it
// inside its window selects its text. The windows' focus changes go through their peers as the
// X server's focus events do, and the keys as its key events do.

#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/TextField.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

// A top-level window that takes the focus itself when nothing in it has it, as the main
// window does.
struct Window : juce::Component
{
    Window (int x)
    {
        setWantsKeyboardFocus (true);
        setBounds (x, 40, 300, 120);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

class TextFieldOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        test::prepareWindows (lookAndFeel);
        for (auto* field : { &field, &second })
        {
            field->setSelectAllWhenFocused (true);
            main.addAndMakeVisible (*field);
        }
        field.setBounds (10, 10, 280, 24);
        second.setBounds (10, 50, 280, 24);

        for (auto* window : { &main, &other })
        {
            window->addToDesktop (0);
            window->setVisible (true);
        }
        main.toFront (true);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return main.getPeer() != nullptr && main.getPeer()->isFocused(); }, 5000));
    }

    void TearDown() override
    {
        main.removeFromDesktop();
        other.removeFromDesktop();
        test::pumpMessagesFor (50);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void press (const juce::KeyPress& key) { main.getPeer()->handleKeyPress (key); }

    void type (const juce::String& text)
    {
        for (const auto c : text)
            press (juce::KeyPress ((int) c, {}, c));
    }

    QuenwickLookAndFeel lookAndFeel;
    Window main { 40 }, other { 400 };
    TextField field, second;
};

TEST_F (TextFieldOnScreen, TypingGoesOnAtTheCaretAfterAnotherWindowHadTheFocus)
{
    struct Way
    {
        const char* name;
        std::function<void()> away, back;
    };

    // In this order: the framework remembers the field a window lost the focus from, and only a
    // window that lost it to another program has told it.
    const Way ways[] = {
        // Another window of the program takes the focus from the field itself.
        { "another window took the focus",
          [&] { other.grabKeyboardFocus(); },
          [&] { main.getPeer()->handleFocusGain(); } },
        // The X server tells the window it lost the focus (another program's window has it),
        // then that it has it again (its title bar clicked).
        { "the window lost the focus",
          [&] { main.getPeer()->handleFocusLoss(); },
          [&] { main.getPeer()->handleFocusGain(); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        field.setText ("Take", false);

        // The first focus selects the text: typing replaces it.
        second.grabKeyboardFocus();
        field.grabKeyboardFocus();
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        type ("Abc");
        EXPECT_EQ (field.getText(), juce::String ("Abc"));
        press (juce::KeyPress (juce::KeyPress::leftKey));
        press (juce::KeyPress (juce::KeyPress::leftKey));

        way.away();
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! field.hasKeyboardFocus (false); }, 5000));
        way.back();
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return field.hasKeyboardFocus (false); }, 5000)) << "the field has the focus back";

        type ("X");
        EXPECT_EQ (field.getText(), juce::String ("AXbc"));
        test::pumpMessagesFor (50);
    }
}

TEST_F (TextFieldOnScreen, FocusComingInsideTheWindowSelectsTheText)
{
    field.setText ("Take", false);
    field.grabKeyboardFocus();
    type ("Abc");

    // A window's focus coming back leaves the text as it is; Tab or a click inside the window
    // selects it again.
    main.getPeer()->handleFocusLoss();
    main.getPeer()->handleFocusGain();
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    second.grabKeyboardFocus();
    field.grabKeyboardFocus();
    type ("Z");
    EXPECT_EQ (field.getText(), juce::String ("Z"));
}

} // namespace
} // namespace quenwick
