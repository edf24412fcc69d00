#include "app/WindowPlacement.h"

namespace quenwick
{
namespace
{

// Until the window manager tells its frame, how much of the desk the window takes is unknown:
// the place asked for, which fitted when it was saved, is not made larger on a guess.
WindowSizeLimits allowing (WindowSizeLimits limits, juce::Rectangle<int> place)
{
    limits.minWidth = juce::jmin (limits.minWidth, place.getWidth());
    limits.minHeight = juce::jmin (limits.minHeight, place.getHeight());
    return limits;
}

} // namespace

void WindowPlacement::start (std::optional<WindowState> saved, juce::Rectangle<int> firstBounds)
{
    *this = WindowPlacement();
    pending = saved.has_value() ? *saved : WindowState { true, firstBounds };
}

bool WindowPlacement::frameWaitOver (bool framed, double now)
{
    // The window is not kept from the user for more than a few hundred milliseconds. Framed or
    // not, it is watched until its window manager has taken it on: a busy one grants the
    // program's requests late and places the window after that.
    if (! framed && ++frameWaits <= frameWaitTicks)
        return false;

    awaiting = true;
    awaitingUntil = now + windowManagerWaitMs;
    return true;
}

WindowPlacement::Show WindowPlacement::planShow (std::optional<juce::BorderSize<int>> frame,
                                                 const std::vector<DisplayArea>& displays, WindowSizeLimits panelLimits) const
{
    jassert (pending.has_value());
    const auto border = frame.value_or (juce::BorderSize<int>());
    // Restored or first, the window fits inside what panels and docks leave of the screen; a
    // place that fits is kept as it is.
    const auto bounds = fitIntoUserArea (keepOnScreen (pending->bounds, displays), displays, border);
    const auto limits = fitLimitsToDesk (panelLimits, userAreaAt (bounds, displays), border);
    return { bounds, awaiting ? allowing (limits, bounds) : limits };
}

bool WindowPlacement::shownAt (juce::Rectangle<int> bounds, bool framed, double now)
{
    jassert (pending.has_value());
    const bool maximised = pending->maximised;
    restoredBounds = bounds;
    pending.reset();
    // Maximised, the place is watched from the first time the window is seen restored; with a
    // window manager, from when it has taken the window on.
    placeWatch = PlaceWatch { bounds, maximised || awaiting ? 0.0 : now + placeWatchMs };

    // A window shown maximised by its window manager needs no later request, which would race
    // with the window manager taking it on. Shown before the frame was told, the framework would
    // learn the frame of the maximised window (none, under some window managers) and place the
    // restored one off by it.
    maximiseWhenTakenOn = maximised && awaiting && ! framed;
    return maximised && ! maximiseWhenTakenOn;
}

WindowPlacement::Step WindowPlacement::tick (double now, const WindowFacts& facts)
{
    // Mapped before the frame was told, or a window manager that never tells.
    if (! awaiting || (mappedByWindowManager && facts.takenOn()) || now > awaitingUntil)
        return Step::endWait;
    if (maximiseWhenTakenOn && facts.takenOn())
        return Step::maximise;
    return Step::none;
}

bool WindowPlacement::mapped (const WindowFacts& facts)
{
    // The window manager has handled every earlier request by now, and the moves they made have
    // all been reported.
    if (! awaiting)
        return false;
    mappedByWindowManager = true;
    return facts.takenOn();
}

WindowSizeLimits WindowPlacement::fittedLimits (WindowSizeLimits panelLimits, juce::Rectangle<int> bounds,
                                                const std::vector<DisplayArea>& displays, juce::BorderSize<int> frame) const
{
    const auto limits = fitLimitsToDesk (panelLimits, userAreaAt (restoredBounds.isEmpty() ? bounds : restoredBounds, displays), frame);
    return awaiting && placeWatch.has_value() ? allowing (limits, placeWatch->place) : limits;
}

bool WindowPlacement::limitsToTell (WindowSizeLimits limits, juce::BorderSize<int> frame)
{
    const auto told = std::make_pair (limits, frame);
    if (limitsTold == told)
        return false;
    limitsTold = told;
    return true;
}

WindowPlacement::Answer WindowPlacement::reported (juce::Rectangle<int> bounds, juce::Rectangle<int> peerBounds,
                                                   WindowSizeLimits limits, double now, const WindowFacts& facts)
{
    if (awaiting || fullScreenWanted || facts.minimised() || facts.maximised())
        return Answer::none;

    // Bounds the X server no longer has are an earlier report, read while the window manager
    // caught up (say): the report of where the window is now is on its way, and acted on then.
    if (const auto actual = facts.serverArea(); actual.has_value() && *actual != peerBounds)
        return Answer::none;

    // Made smaller than its limits from outside (a window manager that ignored them, another
    // program): back to them, and never saved that way.
    if (bounds.getWidth() < limits.minWidth || bounds.getHeight() < limits.minHeight)
        return Answer::backToLimits;

    if (keepPlace (bounds, now))
        return Answer::backToPlace;

    restoredBounds = bounds;
    return Answer::none;
}

void WindowPlacement::keepPlaceFor (juce::Rectangle<int> place, double now)
{
    placeWatch = PlaceWatch { place, now + placeWatchMs };
}

std::optional<juce::Rectangle<int>> WindowPlacement::watchedPlace() const
{
    if (! placeWatch.has_value())
        return std::nullopt;
    return placeWatch->place;
}

bool WindowPlacement::keepPlace (juce::Rectangle<int> bounds, double now)
{
    if (! placeWatch.has_value())
        return false;

    if (placeWatch->until == 0.0)
        placeWatch->until = now + placeWatchMs;

    // Resized meanwhile (by the user, another program): the place is theirs now.
    if (bounds.getWidth() != placeWatch->place.getWidth() || bounds.getHeight() != placeWatch->place.getHeight())
    {
        placeWatch.reset();
        return false;
    }

    if (now > placeWatch->until || bounds == placeWatch->place || placeWatch->corrections >= 3)
    {
        if (now > placeWatch->until || placeWatch->corrections >= 3)
            placeWatch.reset();
        return false;
    }

    // A window manager that checks whether the frame fits by the window's own corner but places
    // it by the frame's (jwm) puts a window that ends near the desk's bottom lower by the title
    // bar, and restores it there from maximised: asked once more, it goes where it was asked to.
    ++placeWatch->corrections;
    return true;
}

bool WindowPlacement::setFullScreen (bool fullScreen)
{
    if (fullScreen == fullScreenWanted)
        return false;
    fullScreenWanted = fullScreen;
    return true;
}

void WindowPlacement::enterFullScreen (juce::Rectangle<int> displayArea, bool maximisedNow)
{
    fullScreenArea = displayArea;
    maximisedBefore = maximisedNow;
}

bool WindowPlacement::coversDisplay (juce::Rectangle<int> bounds, const WindowFacts& facts) const
{
    return bounds == fullScreenArea && facts.serverArea() == std::optional<juce::Rectangle<int>> (fullScreenArea);
}

void WindowPlacement::leaveFullScreen (double now)
{
    // The window manager puts the window back where it was (maximised or not) when it went full
    // screen.
    if (! maximisedBefore)
        keepPlaceFor (restoredBounds, now);
}

void WindowPlacement::leaveAsked (bool byWindowManager, double now)
{
    leaving = byWindowManager;
    leavingUntil = now + placeWatchMs;
}

bool WindowPlacement::stillLeavingFullScreen (juce::Rectangle<int> bounds, double now, const WindowFacts& facts)
{
    // On its way back from full screen, until the window manager has put it back as it was, what
    // it reports is neither the user's choice nor where the window stays.
    if (! leaving)
        return false;
    const bool back = maximisedBefore ? facts.maximised() : bounds != fullScreenArea;
    if (! back && now < leavingUntil)
        return true;
    leaving = false;
    return false;
}

std::optional<WindowState> WindowPlacement::stateToSave (const WindowFacts& facts) const
{
    if (fullScreenWanted)
        return std::nullopt;
    if (pending.has_value())
        return pending;
    return WindowState { facts.maximised() || maximiseWhenTakenOn, restoredBounds };
}

} // namespace quenwick
