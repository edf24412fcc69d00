// Tooltips under a real X server, the pointer moved by the server as a mouse would move it:
// the tooltip window exists only while the pointer is over the program's windows.

#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "app/HoverTooltips.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "app/X11Probe.h"
#include "ui/Palette.h"
#include "audio/AudioOutput.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::pumpMessagesFor;
using test::pumpMessagesUntil;

// Outside the 1180 x 760 window at the screen's corner.
const juce::Point<int> outside { 1275, 795 };

void movePointerTo (juce::Point<int> p)
{
    test::runCommand ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y) }, 5000);
}

// A control of that window showing a tooltip, not covered by another, at its centre.
juce::Component* controlWithTip (juce::Component& window)
{
    std::function<juce::Component* (juce::Component&)> search = [&] (juce::Component& c) -> juce::Component*
    {
        if (! c.isShowing())
            return nullptr;
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c);
            client != nullptr && client->getTooltip().isNotEmpty() && c.getWidth() >= 8 && c.getHeight() >= 8
            && window.getComponentAt (window.getLocalPoint (&c, c.getLocalBounds().getCentre())) == &c)
            return &c;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };
    return search (window);
}

class TooltipsOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";

        test::prepareWindows (lookAndFeel);
        rootEnv = std::make_unique<test::ScopedEnv> ("QUENWICK_LIBRARY_ROOT", folder.child ("library").getFullPathName().toRawUTF8());
        ASSERT_TRUE (writeWindowStateText (folder.child ("library").getChildFile ("window-state.txt"), "0 0 1180 760"));
    }

    void TearDown() override
    {
        tips.reset();
        window.reset();
        closeAboutWindow();
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The tooltip window on the screen with exactly that text drawn in it.
    bool showsTip (const juce::String& text)
    {
        auto* tip = tips->getTooltipWindow();
        if (tip == nullptr || ! tip->isOnDesktop() || ! tip->isVisible() || tip->getWidth() <= 0)
            return false;

        // An opaque window's snapshot has no alpha: the corners outside the rounded shape are black.
        const auto drawn = tip->createComponentSnapshot (tip->getLocalBounds(), true, 1.0f);
        juce::Image expected (drawn.getFormat(), tip->getWidth(), tip->getHeight(), true);
        {
            juce::Graphics g (expected);
            lookAndFeel.drawTooltip (g, text, tip->getWidth(), tip->getHeight());
        }
        return test::samePixels (drawn, expected);
    }

    // Moved over the control, its tip shows; the tooltip window stays from then on while the
    // pointer is over the watched windows.
    void hoverAndSeeTip (juce::Component& control, const char* screenshotName = nullptr)
    {
        const auto text = dynamic_cast<juce::TooltipClient&> (control).getTooltip();
        movePointerTo (control.getScreenBounds().getCentre());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &control; }, 5000));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return showsTip (text); }, 10000)) << text;

        if (screenshotName != nullptr && tips->getTooltipWindow() != nullptr)
        {
            tipOnScreen();
            test::X11Probe probe;
            const auto area = control.getScreenBounds().getUnion (tips->getTooltipWindow()->getScreenBounds()).expanded (24);
            const auto folder = test::screenshotFolder();
            folder.createDirectory();
            juce::FileOutputStream out (folder.getChildFile (screenshotName));
            if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
                juce::PNGImageFormat().writeImageToStream (probe.capture (area.getIntersection (probe.screenArea())), out);
        }
    }

    // The tip as the screen shows it, once the server shows what it painted (inside its edges);
    // nothing when it does not within a while.
    std::optional<juce::Image> tipOnScreen()
    {
        test::X11Probe probe;
        auto* tip = tips->getTooltipWindow();
        if (tip == nullptr)
            return std::nullopt;
        const auto inner = tip->getScreenBounds().reduced (4);
        const auto drawn = tip->createComponentSnapshot (tip->getLocalBounds(), true, 1.0f);
        const bool shownWhole = pumpMessagesUntil ([&]
        {
            const auto shown = probe.capture (inner);
            if (shown.getWidth() != inner.getWidth() || shown.getHeight() != inner.getHeight())
                return false;
            for (int y = 0; y < inner.getHeight(); ++y)
                for (int x = 0; x < inner.getWidth(); ++x)
                    if (shown.getPixelAt (x, y).getARGB() != drawn.getPixelAt (x + 4, y + 4).getARGB())
                        return false;
            return true;
        }, 3000);
        if (! shownWhole)
            return std::nullopt;
        return probe.capture (tip->getScreenBounds());
    }

    test::TempFolder folder;
    test::ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    std::unique_ptr<test::ScopedEnv> rootEnv;
    std::unique_ptr<HoverTooltips> tips;
    std::unique_ptr<MainWindow> window;
};

TEST_F (TooltipsOnScreen, TheTooltipWindowExistsOnlyWhileThePointerIsOverTheProgramsWindows)
{
    movePointerTo (outside);
    tips = std::make_unique<HoverTooltips> (700);
    window = std::make_unique<MainWindow>();
    tips->watch (*window);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
    ASSERT_FALSE (window->getScreenBounds().contains (outside));
    // Tips show only for the program that has the keyboard focus.
    window->toFront (true);
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    // Nothing polls the pointer while it is elsewhere: a pointer move outside, handled, leaves
    // no tooltip window behind.
    movePointerTo (outside + juce::Point<int> (-2, 0));
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Desktop::getMousePosition() == outside + juce::Point<int> (-2, 0); }, 5000));
    pumpMessagesFor (50);
    EXPECT_EQ (tips->getTooltipWindow(), nullptr);
    EXPECT_FALSE (test::desktopPollsPointer()) << "the window's text fields leave the pointer alone";

    auto* control = controlWithTip (*window);
    ASSERT_NE (control, nullptr);
    hoverAndSeeTip (*control, "tooltip-over-the-main-window.png");

    // Out again: the tooltip window goes.
    movePointerTo (outside);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return tips->getTooltipWindow() == nullptr; }, 5000));

    // Back in, it works as before.
    hoverAndSeeTip (*control);

    // Straight into the About window, opened later over the main window: still the program's.
    showAboutWindow();
    auto* about = getAboutWindow();
    ASSERT_NE (about, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return about->isShowing(); }, 5000));
    auto* row = controlWithTip (*about);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (window->getScreenBounds().contains (row->getScreenBounds().getCentre()));
    hoverAndSeeTip (*row, "tooltip-over-the-about-window.png");

    movePointerTo (outside);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return tips->getTooltipWindow() == nullptr; }, 5000));
    EXPECT_FALSE (test::desktopPollsPointer());
}

// A tooltip is a window of its own, square where nothing blends windows with what lies below:
// its corners show its outline, not the black of pixels a rounded card leaves unpainted.
TEST_F (TooltipsOnScreen, ATipsCornersShowItsOutlineUnderEveryWindowManager)
{
    test::X11Probe probe;
    std::unique_ptr<test::RunningWindowManager> windowManager;
    for (const juce::String wm : { "none", "jwm", "openbox" })
    {
        SCOPED_TRACE (wm);
        if (wm != "none")
        {
            windowManager.reset();
            juce::String failure;
            windowManager = test::startWindowManager (probe, wm, failure);
            ASSERT_NE (windowManager, nullptr) << failure;
        }

        movePointerTo (outside);
        tips = std::make_unique<HoverTooltips> (700);
        window = std::make_unique<MainWindow>();
        tips->watch (*window);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 10000));
        window->toFront (true);
        ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));
        auto* control = controlWithTip (*window);
        ASSERT_NE (control, nullptr);
        hoverAndSeeTip (*control);

        const auto onScreen = tipOnScreen();
        ASSERT_TRUE (onScreen.has_value());
        const auto& shown = *onScreen;
        const auto outline = shown.getPixelAt (shown.getWidth() / 2, 0);
        EXPECT_EQ (outline, Palette::border()) << "the outline along the top";
        for (const auto corner : { juce::Point<int> (0, 0), { shown.getWidth() - 1, 0 }, { 0, shown.getHeight() - 1 },
                                   { shown.getWidth() - 1, shown.getHeight() - 1 } })
            EXPECT_EQ (shown.getPixelAt (corner.x, corner.y), outline) << corner.toString();

        if (wm == "jwm")
        {
            const auto folder = test::screenshotFolder();
            folder.createDirectory();
            juce::FileOutputStream out (folder.getChildFile ("tooltip-corners-light.png"));
            if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
                juce::PNGImageFormat().writeImageToStream (shown.rescaled (shown.getWidth() * 4, shown.getHeight() * 4,
                                                                           juce::Graphics::lowResamplingQuality), out);
        }

        movePointerTo (outside);
        tips.reset();
        window.reset();
        pumpMessagesFor (50);
    }
}

} // namespace
} // namespace quenwick
