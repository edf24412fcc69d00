#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "app/WindowState.h"

namespace quenwick
{

// What the placement asks of the window as the X server and its window manager have it now. Each
// answer may cost a round trip to the server, so each is asked only where it decides something.
struct WindowFacts
{
    // Maximised as the window manager shows it (without one, as the framework was told).
    std::function<bool()> maximised = [] { return false; };
    std::function<bool()> minimised = [] { return false; };
    // Framed by a window manager that has given it WM_STATE.
    std::function<bool()> takenOn = [] { return false; };
    // Where the X server has the window's own area now; nothing when it cannot tell.
    std::function<std::optional<juce::Rectangle<int>>()> serverArea = [] { return std::optional<juce::Rectangle<int>>(); };
};

// Where the main window goes and what it saves, told what happens to the window: shown, framed,
// mapped, taken on by its window manager, moved or resized (by anyone), full screen on and off.
// It answers with what to ask for next; the window carries that out. Times are milliseconds of
// one clock, given by the caller.
//
// A window manager may answer late (a desktop too busy), grant the program's earlier requests
// after it placed the window, put a window lower by its title bar (jwm) or take the frame away for
// full screen after the size was granted: until it has taken the window on, and for a while after
// the window was put somewhere, what is reported is not taken as the user's choice.
class WindowPlacement
{
public:
    // How long a place is kept after the window is put there, and how long the window manager
    // is given to take the window on once it is shown.
    static constexpr double placeWatchMs = 2000.0;
    static constexpr double windowManagerWaitMs = 10000.0;
    // Ticks of the wait for the frame before the window is shown without it.
    static constexpr int frameWaitTicks = 60;

    // Where and how to show the window: as saved, else maximised at the bounds given.
    void start (std::optional<WindowState> saved, juce::Rectangle<int> firstBounds);

    //==============================================================================
    // Until shown.
    bool isPending() const noexcept { return pending.has_value(); }

    // A tick of the wait for the frame: true when the window is to be shown now (framed, or
    // waited long enough). From then its window manager is awaited.
    bool frameWaitOver (bool framed, double now);

    struct Show
    {
        juce::Rectangle<int> bounds;
        WindowSizeLimits limits;
    };
    // The place saved, kept on the screen and inside what panels and docks leave free, and the
    // panels' limits lowered to that free part.
    Show planShow (std::optional<juce::BorderSize<int>> frame, const std::vector<DisplayArea>& displays,
                   WindowSizeLimits panelLimits) const;

    // Shown at those bounds (as the window took them), framed or not yet. True when it is to be
    // shown maximised now (through the window manager, else the framework); a window shown
    // before its frame was known is maximised once taken on instead (see maximiseOnceTakenOn).
    bool shownAt (juce::Rectangle<int> bounds, bool framed, double now);

    //==============================================================================
    // The window manager's answers after the window was shown.
    bool isAwaitingWindowManager() const noexcept { return awaiting; }

    enum class Step { none, endWait, maximise };
    // A tick while shown and awaited.
    Step tick (double now, const WindowFacts& facts);
    // Mapped by the window manager: true when the wait is over.
    bool mapped (const WindowFacts& facts);
    void endWait() noexcept { awaiting = false; }

    bool maximiseOnceTakenOn() const noexcept { return maximiseWhenTakenOn; }
    void maximiseAsked() noexcept { maximiseWhenTakenOn = false; }

    //==============================================================================
    // Moves and sizes reported.

    // The panels' limits lowered to the free part of the display the window is on (where it
    // returns to); while the window manager is awaited, they allow the place being kept.
    WindowSizeLimits fittedLimits (WindowSizeLimits panelLimits, juce::Rectangle<int> bounds,
                                   const std::vector<DisplayArea>& displays, juce::BorderSize<int> frame) const;

    // True when the window manager is to be told these limits: they or the frame changed since
    // it was last told. (The framework keeps telling the same limits at every move itself.)
    bool limitsToTell (WindowSizeLimits limits, juce::BorderSize<int> frame);

    enum class Answer
    {
        none,
        // Made smaller than its limits from outside: back into them.
        backToLimits,
        // Put elsewhere than it was asked to be: asked once more (see watchedPlace).
        backToPlace
    };
    // The shown window, not full screen, now at these bounds; the peer's are the bounds the
    // framework last heard of. Remembers them as the place to return to when they are the
    // user's choice.
    Answer reported (juce::Rectangle<int> bounds, juce::Rectangle<int> peerBounds, WindowSizeLimits limits, double now,
                     const WindowFacts& facts);

    // For a while: back to that place when a window manager puts the window elsewhere.
    void keepPlaceFor (juce::Rectangle<int> place, double now);
    std::optional<juce::Rectangle<int>> watchedPlace() const;

    // The bounds it returns to from maximised or full screen.
    juce::Rectangle<int> restoredPlace() const noexcept { return restoredBounds; }

    //==============================================================================
    // Full screen.
    bool isFullScreen() const noexcept { return fullScreenWanted; }
    // False when it already is so.
    bool setFullScreen (bool fullScreen);
    // On: the display it is to cover, and whether it was maximised.
    void enterFullScreen (juce::Rectangle<int> displayArea, bool maximisedNow);
    // Covers the display, as the framework and the X server have it.
    bool coversDisplay (juce::Rectangle<int> bounds, const WindowFacts& facts) const;
    // Off, before anything is asked of anyone: the place it was in is kept.
    void leaveFullScreen (double now);
    // Off, asked of the window manager (or not, without one).
    void leaveAsked (bool byWindowManager, double now);
    bool maximisedBeforeFullScreen() const noexcept { return maximisedBefore; }
    // True while the window manager is still putting the window back as it was.
    bool stillLeavingFullScreen (juce::Rectangle<int> bounds, double now, const WindowFacts& facts);

    //==============================================================================
    // What to save now: nothing in full screen.
    std::optional<WindowState> stateToSave (const WindowFacts& facts) const;

private:
    bool keepPlace (juce::Rectangle<int> bounds, double now);

    // Until the window is shown: where and how to show it.
    std::optional<WindowState> pending;
    int frameWaits = 0;
    // Shown before its window manager answered: until it has taken the window on, what the X
    // server reports of the window are the program's own earlier requests, granted late.
    bool awaiting = false;
    bool mappedByWindowManager = false;
    double awaitingUntil = 0.0;
    // Saved maximised and shown before the frame was told: maximised once taken on, so that the
    // framework, which reads the frame once, learns the frame of the restored window.
    bool maximiseWhenTakenOn = false;
    // The bounds it returns to from maximised, as last seen while it was not.
    juce::Rectangle<int> restoredBounds;

    // After the window is shown, and again after it is first restored from maximised: where it
    // was asked to be, until it is there (for a while, and a few requests at most).
    struct PlaceWatch
    {
        juce::Rectangle<int> place;
        double until = 0.0; // 0: not yet seen restored
        int corrections = 0;
    };
    std::optional<PlaceWatch> placeWatch;

    bool fullScreenWanted = false;
    bool maximisedBefore = false;
    bool leaving = false;
    double leavingUntil = 0.0;
    juce::Rectangle<int> fullScreenArea;

    std::optional<std::pair<WindowSizeLimits, juce::BorderSize<int>>> limitsTold;
};

} // namespace quenwick
