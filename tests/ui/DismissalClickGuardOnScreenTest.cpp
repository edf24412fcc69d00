// The guard under a popup, with real presses through the X server: the press that closes the
// popup and its release reach nothing beneath, the next click does, and an open popup leaves
// the desktop polling nothing.

#include <gtest/gtest.h>

#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "ui/DismissalClickGuard.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

struct Counting : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    int downs = 0, ups = 0;
};

// Closes as a menu does, on a press outside it.
struct Popup : juce::Component
{
    void inputAttemptWhenModal() override
    {
        exitModalState (0);
        setVisible (false);
    }
};

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "/usr/bin/xdotool" };
    command.addArray (arguments);
    return test::runCommand (command, 5000).exitCode == 0;
}

class DismissalClickGuardOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
        test::ignoreXErrorsAsAnApplicationDoes();

        window.setBounds (40, 40, 300, 200);
        window.addAndMakeVisible (beneath);
        beneath.setBounds (window.getLocalBounds());
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));
    }

    void TearDown() override
    {
        popup.removeFromDesktop();
        window.removeFromDesktop();
    }

    void open()
    {
        popup.setBounds (200, 60, 100, 60);
        popup.addToDesktop (0);
        popup.setVisible (true);
        DismissalClickGuard::guard (popup, window);
        popup.enterModalState (false);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return popup.isShowing(); }, 5000));
        ASSERT_NE (lastChild(), nullptr) << "the guard is in the window";
    }

    // The guard, while it is there: the window's only other child.
    juce::Component* lastChild()
    {
        const int n = window.getNumChildComponents();
        return n > 1 ? window.getChildComponent (n - 1) : nullptr;
    }

    bool modalStateIsOver()
    {
        return lastChild() == nullptr && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
    }

    juce::Point<int> onBeneath() const { return window.localPointToGlobal (juce::Point<int> (60, 100)); }

    juce::Component window;
    Counting beneath;
    Popup popup;
};

TEST_F (DismissalClickGuardOnScreen, ThePressThatClosesThePopupAndItsReleaseReachNothing)
{
    open();
    // Open and idle, nothing listens to the whole desktop.
    EXPECT_FALSE (test::desktopPollsPointer());

    const auto at = onBeneath();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y), "mousedown", "1" }));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! popup.isVisible(); }, 5000)) << "the press closes the popup";
    test::pumpMessagesFor (100);
    EXPECT_NE (lastChild(), nullptr) << "the guard stays while the button is down";

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return modalStateIsOver(); }, 5000)) << "the release takes the guard";
    EXPECT_EQ (beneath.downs, 0);
    EXPECT_EQ (beneath.ups, 0);
    EXPECT_FALSE (test::desktopPollsPointer());

    // The next click is the window's again.
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return beneath.ups == 1; }, 5000));
    EXPECT_EQ (beneath.downs, 1);
}

TEST_F (DismissalClickGuardOnScreen, APopupClosedWithNoButtonDownTakesTheGuardAtOnce)
{
    open();
    popup.exitModalState (0);
    popup.setVisible (false);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return modalStateIsOver(); }, 5000));

    const auto at = onBeneath();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }));
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return beneath.ups == 1; }, 5000));
    EXPECT_EQ (beneath.downs, 1);
}

} // namespace
} // namespace quenwick
