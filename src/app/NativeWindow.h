#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick::nativeWindow
{

// What the framework does not tell an X11 window manager, said through X calls of our own. Each
// call does nothing when the component has no native window, and the queries answer nothing when
// no window manager gives the answer (a bare X server). Message thread.

// The title as UTF-8 in _NET_WM_NAME and _NET_WM_ICON_NAME, which desktops read instead of WM_NAME.
void setTitle (juce::Component& window, const juce::String& title);

// The picture in the sizes task bars and window switchers ask for (_NET_WM_ICON), and the
// frame's icon through the window's peer.
void setIcon (juce::Component& window, const juce::Image& picture);
// The sizes setIcon gives, smallest first.
const std::vector<int>& iconSizes();

// Where the X server has the window's own area now, in the units of its peer's bounds; nothing
// without a native window.
std::optional<juce::Rectangle<int>> area (juce::Component& window);

// What the running window manager says it understands (_NET_SUPPORTED), read when first asked and
// kept until forgotten: a window manager that takes the window on (another one started, say) maps
// it anew, and the owner forgets the list then.
class WindowManagerFeatures
{
public:
    bool has (juce::Component& window, const char* feature);
    void forget() noexcept { supported.reset(); }

private:
    std::optional<std::vector<long>> supported;
};

// The smallest and largest size of the window's own area, as the window manager should enforce
// them, with the current position marked as chosen by the program.
void setSizeLimits (juce::Component& window, int minWidth, int minHeight, int maxWidth, int maxHeight);

// Whether the window manager shows the window maximised; nothing without a window manager that
// tells.
std::optional<bool> isMaximised (juce::Component& window, WindowManagerFeatures& features);

// Asks the window manager to show the shown window over the whole screen, without its frame
// and above panels (or to stop). False when there is none that understands the request.
bool setFullScreenState (juce::Component& window, WindowManagerFeatures& features, bool fullScreen);

// Asks the window manager to maximise the shown window. False when there is none that
// understands the request.
bool maximise (juce::Component& window, WindowManagerFeatures& features);

// Before the window is first shown: asks the window manager to show it maximised. False when
// there is none that understands the request.
bool maximiseWhenShown (juce::Component& window, WindowManagerFeatures& features);

// Whether a window manager has taken the window on (WM_STATE, which it sets as it frames and
// shows it).
bool isManaged (juce::Component& window);

// Before the window is first shown: asks the window manager to tell the frame it will put
// around the window, which the window's peer then learns from its events. False when there is
// none that answers such a request.
bool requestFrameSize (juce::Component& window, WindowManagerFeatures& features);

// The framework follows the modifier keys by their presses and releases: a release it never
// saw (Alt of an Alt+F4 that closed another of its windows) leaves the key held for it, and
// Return arrives as Alt+Return. Drops every modifier the X server says is up; true when one was
// held only for the framework.
bool forgetReleasedModifierKeys (juce::Component& window);

// The framework decides whether a window has the focus by asking the X server where the focus
// is when it handles a FocusIn or FocusOut, not where that event put it: a window opened and
// left again before the program caught up (the About window, then a click on the main window)
// keeps the framework's keys, though the X server sends them to the other window. A key that
// reached this window so is handed to the program's window that has the X focus, which takes
// the keys back first; false when no other window of the program has it.
bool handKeyToWindowWithFocus (juce::Component& window, const juce::KeyPress& key);

// Xlib reads every event the server has sent whenever the program waits for a reply, and keeps
// them queued; the framework hears of events only when its connection has data to read, so
// events read during its own round trips (made outside its event handler: a window opened from a
// posted message, say) would wait for the next event to arrive, a key for seconds. This checks the
// queue at each of the window's display refreshes, which the framework ticks anyway (no timer of
// its own, so no wake-up of its own), and when events wait there has the framework's handler of
// its connection take them.
class QueuedEventWaker
{
public:
    explicit QueuedEventWaker (juce::Component& window);

private:
    void check();

    juce::Component& window;
    std::shared_ptr<bool> wakePending = std::make_shared<bool> (false); // a handling is posted
    juce::VBlankAttachment refreshes;
};

} // namespace quenwick::nativeWindow
