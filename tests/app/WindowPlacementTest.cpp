#include <gtest/gtest.h>

#include "app/WindowPlacement.h"

namespace quenwick
{
namespace
{

using Rect = juce::Rectangle<int>;

const std::vector<DisplayArea> laptop { { { 0, 0, 1280, 720 }, { 0, 0, 1280, 695 } } };
const juce::BorderSize<int> jwmFrame (27, 4, 4, 4);
const WindowSizeLimits panels = windowSizeLimits (true, true, true);
// The panels' limits on that desk inside that frame.
const WindowSizeLimits onLaptop = fitLimitsToDesk (panels, laptop[0].user, jwmFrame);

// The window as the X server and its window manager have it, fixed for one step.
struct Seen
{
    bool maximised = false, minimised = false, takenOn = false;
    std::optional<Rect> server = std::nullopt;

    WindowFacts facts() const
    {
        WindowFacts f;
        f.maximised = [m = maximised] { return m; };
        f.minimised = [m = minimised] { return m; };
        f.takenOn = [t = takenOn] { return t; };
        f.serverArea = [s = server] { return s; };
        return f;
    }
};

// Shown at once, framed, where it was saved, at time 0.
WindowPlacement shownWindowed (Rect place)
{
    WindowPlacement p;
    p.start (WindowState { false, place }, {});
    const auto plan = p.planShow (jwmFrame, laptop, panels);
    EXPECT_FALSE (p.shownAt (plan.bounds, true, 0.0));
    return p;
}

TEST (WindowPlacement, ShowsTheSavedPlaceOnTheDeskAndTheFirstStartMaximised)
{
    struct Case
    {
        const char* what;
        std::optional<WindowState> saved;
        std::optional<juce::BorderSize<int>> frame;
        Rect bounds;
        bool maximised;
    };
    const Case cases[] = {
        { "a place that fits", WindowState { false, { 64, 57, 1100, 600 } }, jwmFrame, { 64, 57, 1100, 600 }, false },
        { "lower than the desk, framed", WindowState { false, { 64, 300, 1100, 600 } }, jwmFrame, { 64, 91, 1100, 600 }, false },
        { "no frame known yet", WindowState { false, { 64, 300, 1100, 600 } }, std::nullopt, { 64, 95, 1100, 600 }, false },
        { "off the screen", WindowState { false, { 5000, 5000, 800, 600 } }, jwmFrame, { 476, 91, 800, 600 }, false },
        { "saved maximised", WindowState { true, { 40, 30, 1180, 660 } }, jwmFrame, { 40, 30, 1180, 660 }, true },
        { "a first start", std::nullopt, jwmFrame, { 50, 27, 1180, 664 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowPlacement p;
        p.start (c.saved, { 50, 0, 1180, 760 });
        EXPECT_TRUE (p.isPending());
        EXPECT_EQ (p.stateToSave ({}), c.saved.value_or (WindowState { true, { 50, 0, 1180, 760 } }));
        const auto plan = p.planShow (c.frame, laptop, panels);
        EXPECT_EQ (plan.bounds, c.bounds);
        EXPECT_EQ (plan.limits, fitLimitsToDesk (panels, laptop[0].user, c.frame.value_or (juce::BorderSize<int>())));
        EXPECT_EQ (p.shownAt (plan.bounds, c.frame.has_value(), 0.0), c.maximised);
        EXPECT_FALSE (p.isPending());
        EXPECT_EQ (p.restoredPlace(), c.bounds);
        EXPECT_EQ (p.stateToSave (Seen { .maximised = c.maximised }.facts()), (WindowState { c.maximised, c.bounds }));
    }
}

// A desktop too busy to answer: the window is shown once the frame is known or the wait for it
// is over, and until the window manager has mapped it and taken it on, what is reported is the
// program's own earlier requests granted late: nothing of it is taken as the user's choice.
TEST (WindowPlacement, AWindowManagerThatAnswersLateTakesTheWindowWhereItWasSaved)
{
    const Rect saved { 64, 40, 1100, 640 };

    struct Case
    {
        const char* what;
        bool savedMaximised;
        bool framedAtShow;
        bool shownMaximised;
        bool maximiseOnceTakenOn;
    };
    const Case cases[] = {
        { "framed in time", false, true, false, false },
        { "the wait for the frame over", false, false, false, false },
        { "saved maximised, framed in time", true, true, true, false },
        // The framework reads the frame once: maximised before that, it would learn none.
        { "saved maximised, the wait for the frame over", true, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowPlacement p;
        p.start (WindowState { c.savedMaximised, saved }, {});

        double now = 0.0;
        int ticks = 0;
        while (! p.frameWaitOver (c.framedAtShow, now))
        {
            now += 5.0;
            ASSERT_LT (++ticks, 100);
        }
        EXPECT_EQ (ticks, c.framedAtShow ? 0 : WindowPlacement::frameWaitTicks);
        EXPECT_TRUE (p.isAwaitingWindowManager());

        // Until the frame is told, the limits do not make the saved place larger.
        const auto plan = p.planShow (c.framedAtShow ? std::optional (jwmFrame) : std::nullopt, laptop, panels);
        EXPECT_EQ (plan.bounds, saved);
        EXPECT_LE (plan.limits.minHeight, saved.getHeight());
        EXPECT_EQ (p.shownAt (plan.bounds, c.framedAtShow, now), c.shownMaximised);
        EXPECT_EQ (p.maximiseOnceTakenOn(), c.maximiseOnceTakenOn);
        EXPECT_LE (p.fittedLimits (panels, saved, laptop, jwmFrame).minHeight, saved.getHeight());

        // The earlier requests granted late, the window manager's own placement: neither is kept.
        for (const auto& late : { Rect { 0, 0, 1180, 760 }, saved.translated (0, 27) })
        {
            EXPECT_EQ (p.reported (late, late, panels, now, Seen { .server = late }.facts()), WindowPlacement::Answer::none);
            EXPECT_EQ (p.restoredPlace(), saved);
        }
        // Not yet maximised by the window manager, but on its way there.
        EXPECT_EQ (p.stateToSave (Seen { .maximised = c.shownMaximised }.facts()), (WindowState { c.savedMaximised, saved }));

        // Ticks before it is mapped and taken on change nothing, but the maximise it waits for.
        EXPECT_EQ (p.tick (now += 50.0, Seen {}.facts()), WindowPlacement::Step::none);
        EXPECT_FALSE (p.mapped (Seen {}.facts()));
        EXPECT_EQ (p.tick (now += 50.0, Seen {}.facts()), WindowPlacement::Step::none);
        EXPECT_EQ (p.tick (now += 50.0, Seen { .takenOn = true }.facts()), WindowPlacement::Step::endWait);
        p.endWait();
        EXPECT_FALSE (p.isAwaitingWindowManager());
        EXPECT_FALSE (p.mapped (Seen { .takenOn = true }.facts())) << "mapped again after the wait";

        // Taken on, the place it was put lower by the title bar is asked for once more.
        if (! c.savedMaximised)
        {
            EXPECT_EQ (p.reported (saved.translated (0, 27), saved.translated (0, 27), onLaptop, now, Seen { .server = saved.translated (0, 27) }.facts()),
                       WindowPlacement::Answer::backToPlace);
            EXPECT_EQ (p.watchedPlace(), std::optional (saved));
        }
    }

    // Saved maximised and shown before the frame: maximised as soon as it is taken on, mapped or
    // not; a window manager that never maps it ends the wait after ten seconds.
    WindowPlacement p;
    p.start (WindowState { true, saved }, {});
    for (int i = 0; i <= WindowPlacement::frameWaitTicks; ++i)
        p.frameWaitOver (false, 0.0);
    EXPECT_FALSE (p.shownAt (saved, false, 0.0));
    EXPECT_EQ (p.tick (50.0, Seen { .takenOn = true }.facts()), WindowPlacement::Step::maximise);
    p.maximiseAsked();
    EXPECT_EQ (p.tick (100.0, Seen { .takenOn = true }.facts()), WindowPlacement::Step::none);
    EXPECT_EQ (p.tick (WindowPlacement::windowManagerWaitMs + 1.0, Seen {}.facts()), WindowPlacement::Step::endWait);
}

// Reports of the shown window: what is the user's place, what is asked again, what is ignored.
TEST (WindowPlacement, KeepsThePlaceItWasPutInAndRemembersTheUsersOwn)
{
    const Rect place { 64, 40, 1100, 640 };
    const auto lower = place.translated (0, 27);
    const auto moved = place.translated (100, 10);

    struct Report
    {
        Rect bounds;
        double at;
        Seen seen;
        WindowPlacement::Answer answer;
        Rect remembered;
    };
    struct Case
    {
        const char* what;
        std::vector<Report> reports;
    };
    using A = WindowPlacement::Answer;
    const Case cases[] = {
        { "moved by the user after the watch", { { moved, 2500.0, {}, A::none, moved } } },
        { "put lower by jwm, then where it was asked",
          { { lower, 10.0, {}, A::backToPlace, place }, { place, 20.0, {}, A::none, place } } },
        { "put lower three times: the fourth is kept",
          { { lower, 10.0, {}, A::backToPlace, place },
            { lower, 20.0, {}, A::backToPlace, place },
            { lower, 30.0, {}, A::backToPlace, place },
            { lower, 40.0, {}, A::none, lower } } },
        { "resized during the watch: the user's",
          { { lower.withHeight (660), 10.0, {}, A::none, lower.withHeight (660) },
            { lower, 20.0, {}, A::none, lower } } },
        { "smaller than the limits", { { place.withWidth (700), 2500.0, {}, A::backToLimits, place } } },
        { "an earlier report the server no longer has",
          { { moved, 2500.0, { .server = place }, A::none, place } } },
        { "maximised or minimised",
          { { { 0, 27, 1280, 668 }, 2500.0, { .maximised = true }, A::none, place }, { moved, 2600.0, { .minimised = true }, A::none, place } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = shownWindowed (place);
        for (const auto& r : c.reports)
        {
            auto seen = r.seen;
            if (! seen.server.has_value())
                seen.server = r.bounds;
            EXPECT_EQ (p.reported (r.bounds, r.bounds, onLaptop, r.at, seen.facts()), r.answer) << r.bounds.toString();
            EXPECT_EQ (p.restoredPlace(), r.remembered);
        }
    }

    // Shown maximised, the watch starts when the window is first seen restored.
    WindowPlacement p;
    p.start (WindowState { true, place }, {});
    EXPECT_TRUE (p.shownAt (place, true, 0.0));
    EXPECT_EQ (p.reported (lower, lower, onLaptop, 60000.0, Seen { .server = lower }.facts()), A::backToPlace);
    EXPECT_EQ (p.reported (lower, lower, onLaptop, 62100.0, Seen { .server = lower }.facts()), A::none);
    EXPECT_EQ (p.restoredPlace(), lower);
}

TEST (WindowPlacement, FullScreenCoversTheDisplayAndComesBackAsItWas)
{
    const Rect place { 64, 40, 1100, 640 };
    const Rect screen { 0, 0, 1280, 720 };

    for (const bool maximisedBefore : { false, true })
    {
        SCOPED_TRACE (maximisedBefore ? "from maximised" : "from a place");
        auto p = shownWindowed (place);
        const auto before = p.stateToSave (Seen { .maximised = maximisedBefore }.facts());

        EXPECT_TRUE (p.setFullScreen (true));
        EXPECT_FALSE (p.setFullScreen (true));
        p.enterFullScreen (screen, maximisedBefore);
        EXPECT_EQ (p.stateToSave (Seen {}.facts()), std::nullopt);
        // Kiosk mode only once the window covers the display, as the server has it too: jwm grants
        // the size before it takes the frame away.
        EXPECT_FALSE (p.coversDisplay (screen, Seen { .server = screen.translated (-4, -27) }.facts()));
        EXPECT_FALSE (p.coversDisplay (screen.translated (-4, -27), Seen { .server = screen }.facts()));
        EXPECT_TRUE (p.coversDisplay (screen, Seen { .server = screen }.facts()));
        EXPECT_EQ (p.reported (screen, screen, panels, 100.0, Seen { .server = screen }.facts()), WindowPlacement::Answer::none);

        EXPECT_TRUE (p.setFullScreen (false));
        p.leaveFullScreen (1000.0);
        p.leaveAsked (true, 1000.0);
        EXPECT_EQ (p.maximisedBeforeFullScreen(), maximisedBefore);
        // Still covering the display, not yet maximised again: on its way back.
        EXPECT_TRUE (p.stillLeavingFullScreen (screen, 1100.0, Seen {}.facts()));
        if (maximisedBefore)
        {
            EXPECT_FALSE (p.stillLeavingFullScreen (screen, 1200.0, Seen { .maximised = true }.facts()));
        }
        else
        {
            EXPECT_FALSE (p.stillLeavingFullScreen (place.translated (0, 27), 1200.0, Seen {}.facts()));
            // Where it was before, asked again if the window manager put it lower.
            EXPECT_EQ (p.reported (place.translated (0, 27), place.translated (0, 27), onLaptop, 1200.0,
                                   Seen { .server = place.translated (0, 27) }.facts()),
                       WindowPlacement::Answer::backToPlace);
        }
        EXPECT_FALSE (p.stillLeavingFullScreen (screen, 1300.0, Seen {}.facts())) << "back once";
        EXPECT_EQ (p.stateToSave (Seen { .maximised = maximisedBefore }.facts()), before);
    }

    // Never put back: given up after a while.
    auto p = shownWindowed (place);
    p.setFullScreen (true);
    p.enterFullScreen (screen, false);
    p.setFullScreen (false);
    p.leaveFullScreen (0.0);
    p.leaveAsked (true, 0.0);
    EXPECT_TRUE (p.stillLeavingFullScreen (screen, 1999.0, Seen {}.facts()));
    EXPECT_FALSE (p.stillLeavingFullScreen (screen, 2001.0, Seen {}.facts()));
}

TEST (WindowPlacement, TellsTheWindowManagerTheLimitsOnlyWhenTheyChange)
{
    WindowPlacement p;
    struct Step
    {
        WindowSizeLimits limits;
        juce::BorderSize<int> frame;
        bool tell;
    };
    const Step steps[] = {
        { onLaptop, {}, true },
        { onLaptop, {}, false },
        { onLaptop, jwmFrame, true },
        { onLaptop, jwmFrame, false },
        { panels, jwmFrame, true },
        { onLaptop, jwmFrame, true },
    };
    for (const auto& s : steps)
        EXPECT_EQ (p.limitsToTell (s.limits, s.frame), s.tell);
}

} // namespace
} // namespace quenwick
