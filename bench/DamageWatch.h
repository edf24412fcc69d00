#pragma once

// What a window puts on the screen, heard from the X server's damage reports on a connection
// of the benchmark's own: frames a second and pixels a second. A frame is one burst of
// rectangles; JUCE blits a frame's rectangles back to back, and its frames are at least a
// 60 Hz tick apart. Include it after every JUCE header: Xlib's macros clash with JUCE's names.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace quenwick::bench
{

// The next event of a connection, waiting at most pollMs for one; false when none came.
inline bool nextXEvent (Display* display, XEvent& event, int pollMs)
{
    if (XPending (display) == 0)
    {
        pollfd p { ConnectionNumber (display), POLLIN, 0 };
        ::poll (&p, 1, pollMs);
        if (XPending (display) == 0)
            return false;
    }
    XNextEvent (display, &event);
    return true;
}

struct ScreenDamage
{
    double seconds = 0.0;
    double framesPerSecond = 0.0;
    double pixelsPerSecond = 0.0;
    // Pixels a second by rectangle (x, y, width, height), for finding who repaints.
    std::map<std::tuple<int, int, int, int>, double> byRectangle;
};

class DamageWatch
{
public:
    // Starts listening at once; the window is an X window id as xdotool prints it.
    explicit DamageWatch (const juce::String& window)
    {
        display = XOpenDisplay (nullptr);
        int error = 0;
        if (display == nullptr || XDamageQueryExtension (display, &damageEvent, &error) == 0)
            return;
        damage = XDamageCreate (display, (::Window) window.getLargeIntValue(), XDamageReportRawRectangles);
        // A new damage object reports the whole window once: that is no paint.
        XSync (display, False);
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
        }
        started = juce::Time::getMillisecondCounterHiRes();
        listener = std::thread ([this] { listen(); });
    }

    ~DamageWatch() { stop(); }

    DamageWatch (const DamageWatch&) = delete;
    DamageWatch& operator= (const DamageWatch&) = delete;

    bool isListening() const { return listener.joinable(); }

    ScreenDamage stop()
    {
        if (listener.joinable())
        {
            stopping = true;
            listener.join();
            result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            if (result.seconds > 0.0)
            {
                result.framesPerSecond = frames / result.seconds;
                result.pixelsPerSecond = pixels / result.seconds;
                for (auto& [rect, total] : result.byRectangle)
                    total /= result.seconds;
            }
        }
        if (display != nullptr)
        {
            if (damage != 0)
                XDamageDestroy (display, damage);
            XCloseDisplay (display);
            display = nullptr;
        }
        return result;
    }

private:
    void listen()
    {
        Time lastEvent = 0;
        bool any = false;
        while (! stopping)
        {
            XEvent event;
            if (! nextXEvent (display, event, 50))
                continue;
            if (event.type != damageEvent + XDamageNotify)
                continue;

            const auto& d = *reinterpret_cast<const XDamageNotifyEvent*> (&event);
            // Server milliseconds: a frame's rectangles come within one or two of each other.
            if (! any || d.timestamp - lastEvent > 4)
                ++frames;
            any = true;
            lastEvent = d.timestamp;
            const auto area = (double) d.area.width * (double) d.area.height;
            pixels += area;
            result.byRectangle[{ d.area.x, d.area.y, d.area.width, d.area.height }] += area;
        }
    }

    Display* display = nullptr;
    int damageEvent = 0;
    ::Damage damage = 0;
    std::thread listener;
    std::atomic<bool> stopping { false };
    double started = 0.0;
    double frames = 0.0, pixels = 0.0;
    ScreenDamage result;
};

// The rectangles that cost most, largest share first.
inline void printDamage (const ScreenDamage& d, int rows = 8, const char* indent = "    ")
{
    std::vector<std::pair<double, std::tuple<int, int, int, int>>> sorted;
    for (const auto& [rect, perSecond] : d.byRectangle)
        sorted.emplace_back (perSecond, rect);
    std::sort (sorted.rbegin(), sorted.rend());
    for (int i = 0; i < rows && i < (int) sorted.size(); ++i)
    {
        const auto& [perSecond, rect] = sorted[(size_t) i];
        const auto& [x, y, w, h] = rect;
        std::printf ("%s%4d,%4d %4d x %4d  %9.0f px/s\n", indent, x, y, w, h, perSecond);
    }
}

} // namespace quenwick::bench
