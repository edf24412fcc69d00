// Xlib reads into its queue every event that arrives while it waits for a reply, and the
// framework looks at its connection only when there is data to read there. A window's events
// queued so must still be handled, also when a round trip follows every display refresh, as the
// framework's own timers make them. Without a display these tests skip; the test run starts
// them under Xvfb.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include "app/NativeWindow.h"
#include "support/MessageLoop.h"
#include "support/Display.h"
#include "ui/UiTestUtils.h"

namespace quenwick::test
{
namespace
{

struct CountedPaints : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

TEST (QueuedEventsOnScreen, AnEventARoundTripQueuedIsHandledThoughARoundTripFollowsEveryRefresh)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    ignoreXErrorsAsAnApplicationDoes();

    CountedPaints window;
    window.setSize (240, 120);
    window.addToDesktop (0);
    window.setVisible (true);

    auto* x = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto roundTrip = [&]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xSync (display, False);
    };
    // A refresh calls the last attached first: attached before the waker, this runs after it.
    juce::VBlankAttachment busyRefreshes (&window, roundTrip);
    nativeWindow::QueuedEventWaker waker (window);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.paints > 0; }, 5000));
    pumpMessagesFor (300); // the map's own exposures are painted

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        const auto before = window.paints;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XEvent expose {};
            expose.xexpose.type = Expose;
            expose.xexpose.window = (::Window) window.getPeer()->getNativeHandle();
            expose.xexpose.width = 10;
            expose.xexpose.height = 10;
            x->xSendEvent (display, expose.xexpose.window, False, ExposureMask, &expose);
        }
        // The server's answer comes after the event: the event is queued, nothing left to read.
        roundTrip();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return window.paints > before; }, 5000)) << "the exposure was never painted";
    }
}

} // namespace
} // namespace quenwick::test
