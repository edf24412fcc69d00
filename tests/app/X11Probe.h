#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "app/ChildProgram.h"

namespace quenwick::test
{

// What a test reads of the X server and its window manager, and sends as a desktop would, on a
// connection of its own (Xlib loaded at run time, as the framework loads it).
class X11Probe
{
public:
    // The server DISPLAY names, or the one given (":5").
    explicit X11Probe (const char* displayName = nullptr);
    ~X11Probe();

    X11Probe (const X11Probe&) = delete;
    X11Probe& operator= (const X11Probe&) = delete;

    bool isOpen() const { return display != nullptr; }

    // A window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the root window).
    bool hasWindowManager();
    // The name the running window manager gives itself ("JWM", "Openbox"), or empty text.
    juce::String windowManagerName();
    // Removes what a window manager that went left on the root window (_NET_SUPPORTED and the
    // like), so that what runs next on the display does not take it to be there.
    void forgetWindowManager();

    std::optional<juce::String> utf8Property (unsigned long window, const char* name);
    // A text property of any encoding Xlib writes (STRING, UTF8_STRING).
    std::optional<juce::String> textProperty (unsigned long window, const char* name);
    std::optional<std::vector<long>> longsProperty (unsigned long window, const char* name, bool atoms = false);
    std::vector<juce::String> atomNames (unsigned long window, const char* name);

    // The window's own area in root coordinates, and with the frame its window manager drew.
    juce::Rectangle<int> windowArea (unsigned long window);
    juce::Rectangle<int> frameArea (unsigned long window);
    std::optional<juce::Rectangle<int>> workArea();
    // The window the window manager has made the active one (_NET_ACTIVE_WINDOW), or 0.
    unsigned long activeWindow();
    // WM_NORMAL_HINTS: the minimum size, when the program gave one.
    std::optional<juce::Point<int>> minimumSize (unsigned long window);

    juce::Rectangle<int> screenArea() { return windowArea (root); }
    // What the screen shows there.
    juce::Image capture (juce::Rectangle<int> area);
    // What it shows once it has stopped changing: the same in a few captures in a row (a window
    // is painted whole at once, so a picture seen twice is not half a paint).
    juce::Image stillPicture (juce::Rectangle<int> area, int limitMs = 5000);

    // _NET_WM_ICON, one picture per size given.
    std::vector<juce::Image> icons (unsigned long window);

    bool isMaximised (unsigned long window);
    // What a title bar's maximise button asks of the window manager.
    void setMaximised (unsigned long window, bool maximised);
    // What a window manager tells a program of the frame it will draw around the window before
    // it frames it (_NET_FRAME_EXTENTS: left, right, top, bottom), and the configure event it
    // sends with that, which reports the window where the X server has it.
    void tellFrame (unsigned long window, const std::vector<long>& extents);
    // What a window manager's close button sends.
    void sendDeleteWindow (unsigned long window);

    // The mapped top-level window of that name (WM_NAME), or 0.
    unsigned long topLevelNamed (const juce::String& name);

    // Types a key through the X server, as a keyboard would, to the window that has the focus,
    // and waits until a top-level window of that name is shown (or the one shown goes): how long
    // that took (0 when it already was so), or nothing when it did not happen within the limit.
    // A program shows its windows from its message thread, so this is how long that thread took
    // to handle the key.
    enum class Expect { windowShown, windowGone };
    std::optional<double> typeAndWait (const char* keySymbol, bool withShift, const juce::String& windowName, Expect expect,
                                       int limitMs);

    // The same without waiting.
    void type (const char* keySymbol, bool withShift);
    // Moves the pointer there (root coordinates) and clicks the left button.
    void click (juce::Point<int> where);
    // Waits for the next top-level window to be made: its id, or 0 within the limit.
    unsigned long waitForNewWindow (int limitMs);
    // How often the server has told of that window being mapped since events were last forgotten
    // (or read), every request made before this call counted.
    int timesMapped (unsigned long window);
    // Waits until that window is unmapped or destroyed; false when it was not within the limit.
    bool waitUntilGone (unsigned long window, int limitMs);
    // Forgets what the server has told so far.
    void forgetEvents();

    // Waits until the window manager has handled every event it was sent before this call (it
    // answers a request made now); false when it did not within the limit. Events the probe was
    // told of meanwhile are forgotten.
    bool windowManagerAnswers (int limitMs);
    // No client holds the keyboard (a window manager does while it moves a window): keys typed
    // now reach the window with the focus. Asked by grabbing it for a moment.
    bool keyboardIsFree();

private:
    void sendClientMessage (unsigned long window, unsigned long destination, long mask, const char* type,
                            std::initializer_list<long> data);
    std::optional<long> nextEvent (int type, unsigned long window, double deadline);

    void* library = nullptr;
    void* testLibrary = nullptr;
    void* display = nullptr;
    unsigned long root = 0;
};

// A window manager running on the probe's display for as long as this lives; stopped, it leaves
// nothing on the root window.
class RunningWindowManager
{
public:
    RunningWindowManager (X11Probe& probe, std::unique_ptr<ChildProgram> program);
    ~RunningWindowManager();

    RunningWindowManager (const RunningWindowManager&) = delete;
    RunningWindowManager& operator= (const RunningWindowManager&) = delete;

private:
    X11Probe& probe;
    std::unique_ptr<ChildProgram> program;
};

// Starts that window manager (jwm, openbox) on the probe's display and waits until it runs there;
// nothing, and what it said in failure, when it did not.
std::unique_ptr<RunningWindowManager> startWindowManager (X11Probe& probe, const juce::String& name, juce::String& failure);

} // namespace quenwick::test
