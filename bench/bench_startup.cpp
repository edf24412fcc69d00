// Start-up of the real application on generated libraries: the empty library, 10,000 tracks with
// 100,000 notes, and 50,000 tracks with 500,000 notes, each as the program writes a musician's
// library (BenchLibrary.h). For each it starts the program with a private copy of the library as
// its root and times, from the start: the first paint of its window that is not blank, and the
// filled list, the first paint that shows the sidebar's list as the user works with it (its top
// rows holding tracks, and the drop zone below, which only the main component paints; for the
// empty library, that drop zone). It prints the program's peak memory (VmHWM) against the size of
// library.json, and the longest the message thread left the window unanswered while the list
// filled (from the window's first paint to the filled list) and in the two seconds after.
//
// The paints are seen without polling: the benchmark's own X connection hears the window being
// mapped (a child of the root window) and then every rectangle the X server reports drawn in it
// (damage). A first paint is the first report after which the window's pixels are not all one
// colour, a filled list the first after which the list's top rows and the drop zone are not. Each
// time is taken when the report arrives, before the pixels are read.
//
// The message thread's gaps: from the window's first paint on, the benchmark asks the window to
// repaint one pixel at its corner (an Expose event, which the framework answers with a repaint at
// its next frame) and asks again as soon as that pixel is drawn; the longest wait for an answer
// is the longest the program would leave a key or a click waiting. A window answers within about
// one frame (17 ms) when its thread is free. The wait from the map to the first paint, which any
// start has (the X server reads the window's new shared image for the first time), is printed
// apart as the first answer. The damage the X server reports as a window maps is no answer, and
// the pixels this benchmark reads are read before it asks again, not while the program answers.
//
// Targets: the filled list at 10,000 tracks within 1.5 times the empty library's, at 50,000
// within 2.5 times; no wait for the message thread over 50 ms while the list fills; the first
// paint at 10,000 tracks within 0.5 s and within 1.5 times the empty library's; peak memory at
// most 3 times library.json; at 50,000 tracks no first paint or memory more than 5 times its
// 10,000-track figure. The empty library is the floor: the program's own start-up without a
// library.
//
// Needs an X server: run it as
//   xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bench/bench_startup [path to Quenwick] [ROUNDS] [another Quenwick]
// With another build of the program, both are measured in turns and their figures printed apart.
// The libraries are written once into folders in /tmp and reused by later runs.

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <juce_core/juce_core.h>

#include "BenchLibrary.h"
#include "DamageWatch.h"
#include "BenchSupport.h"

extern char** environ;

namespace
{

using namespace quenwick;
using Clock = std::chrono::steady_clock;

struct Library
{
    const char* name;
    int tracks;
    int notesPerTrack;
};

// A fresh root holding a copy of the generated library.json, so that what the program writes
// (its first save, window state, folders) never reaches the next run.
juce::File freshRoot (const Library& library)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quenwick-bench-startup-run").getChildFile (library.name);
    root.deleteRecursively();
    root.createDirectory();

    if (library.tracks > 0)
        bench::libraryFolderFor ("quenwick-bench-library", library.tracks, library.tracks * library.notesPerTrack)
            .getChildFile ("library.json")
            .copyFileTo (root.getChildFile ("library.json"));

    return root;
}

juce::int64 peakKilobytes (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String ((int) pid) + "/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

// Where the benchmark looks in the program's window, in window pixels: below the 24-pixel menu
// bar the main component, whose sidebar stands 10 pixels in from its left, top and bottom and is
// 260 wide (MainLayout); the list starts 44 pixels down the sidebar, the drop zone 10 pixels into
// the 190-pixel block at its bottom.
struct WindowAreas
{
    explicit WindowAreas (int height)
    {
        const int sidebarTop = 24 + 10;
        const int sidebarHeight = height - 24 - 20;
        listTop = { 11, (short) (sidebarTop + 44), 250, 3 * 36 };
        dropzone = { 21, (short) (sidebarTop + sidebarHeight - 1 - 190 + 10), 238, 58 };
    }

    XRectangle listTop {}, dropzone {};
};

bool contains (const XRectangle& r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

bool intersects (const XRectangle& a, const XRectangle& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct Start
{
    double firstPaint = -1.0, filledList = -1.0; // seconds from the start
    double longestWaitWhileFilling = -1.0, longestWaitAfter = -1.0; // ms
    double longestWaitBegan = -1.0; // seconds from the start, of the longest wait while filling
    double firstAnswer = -1.0; // ms from the map to the first probe answered
};

// The benchmark's own X connection: it hears windows being mapped and the damage reports of
// the window it watches, and sends that window its Expose probes.
class PaintWatch
{
public:
    PaintWatch()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        root = DefaultRootWindow (display);
        pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        XSelectInput (display, root, SubstructureNotifyMask);
        int error = 0;
        hasDamage = XDamageQueryExtension (display, &damageEvent, &error) != 0;
        XSync (display, False);
    }

    ~PaintWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isReady() const { return display != nullptr && hasDamage; }

    // Watches the start of that process until its list is filled and two seconds more, or until
    // the time-out; times of what never came stay -1.
    Start watchStart (pid_t pid, Clock::time_point start, bool withTracks, double timeoutSeconds)
    {
        Start result;
        Window window = 0;
        Damage damage = 0;
        std::optional<WindowAreas> areas;
        std::optional<Clock::time_point> probeSent, filledAt, mappedAt;
        std::vector<std::pair<double, double>> waits; // (answered at, waited ms)
        const auto secondsSince = [start] (Clock::time_point t) { return std::chrono::duration<double> (t - start).count(); };

        const auto sendProbe = [&]
        {
            XEvent expose {};
            expose.xexpose.type = Expose;
            expose.xexpose.display = display;
            expose.xexpose.window = window;
            expose.xexpose.x = probeX;
            expose.xexpose.y = probeY;
            expose.xexpose.width = 1;
            expose.xexpose.height = 1;
            XSendEvent (display, window, False, ExposureMask, &expose);
            XFlush (display);
            probeSent = Clock::now();
        };

        while (Clock::now() - start < std::chrono::duration<double> (timeoutSeconds))
        {
            if (filledAt.has_value() && Clock::now() - *filledAt > std::chrono::seconds (2))
                break;

            XEvent event;
            if (! bench::nextXEvent (display, event, 5))
                continue;
            const auto arrived = Clock::now();

            if (event.type == MapNotify && window == 0 && pidOf (event.xmap.window) == pid && isLarge (event.xmap.window))
            {
                window = event.xmap.window;
                XWindowAttributes attributes {};
                XGetWindowAttributes (display, window, &attributes);
                areas.emplace (attributes.height);
                probeX = attributes.width - 3;
                probeY = attributes.height - 3;
                damage = XDamageCreate (display, window, XDamageReportRawRectangles);
                XSync (display, False);
                mappedAt = arrived;
                // A paint that came before the damage was made would never be reported.
                if (isPainted (window, nullptr))
                    result.firstPaint = secondsSince (arrived);
                if (result.firstPaint >= 0.0 && isFilled (window, *areas, withTracks))
                {
                    result.filledList = result.firstPaint;
                    filledAt = arrived;
                }
                if (result.firstPaint >= 0.0)
                    sendProbe();
            }
            else if (window != 0 && event.type == damageEvent + XDamageNotify)
            {
                const auto& report = reinterpret_cast<const XDamageNotifyEvent&> (event);
                const auto& area = report.area;

                const bool answered = probeSent.has_value() && contains (area, probeX, probeY);
                if (answered)
                    waits.emplace_back (secondsSince (arrived), std::chrono::duration<double, std::milli> (arrived - *probeSent).count());

                const bool firstPaintNow = result.firstPaint < 0.0 && isPainted (window, nullptr);
                if (firstPaintNow)
                    result.firstPaint = secondsSince (arrived);

                if (result.firstPaint >= 0.0 && ! filledAt.has_value()
                    && (intersects (area, areas->listTop) || intersects (area, areas->dropzone))
                    && isFilled (window, *areas, withTracks))
                {
                    result.filledList = secondsSince (arrived);
                    filledAt = arrived;
                }

                // Sent once this benchmark has read the pixels it needs: the X server reads them
                // for it in turn with the program's paints, which a probe sent first would wait for.
                if (answered || (firstPaintNow && ! probeSent.has_value()))
                    sendProbe();
            }
        }

        if (damage != 0)
            XDamageDestroy (display, damage);
        XSync (display, False);

        // A probe still unanswered at the end waited at least this long.
        if (probeSent.has_value())
            waits.emplace_back (secondsSince (Clock::now()), std::chrono::duration<double, std::milli> (Clock::now() - *probeSent).count());

        if (mappedAt.has_value() && result.firstPaint >= 0.0)
            result.firstAnswer = 1000.0 * result.firstPaint - 1000.0 * secondsSince (*mappedAt);

        if (result.filledList >= 0.0)
        {
            result.longestWaitWhileFilling = result.longestWaitAfter = 0.0;
            for (const auto& [at, ms] : waits)
            {
                // A wait that ended after the list filled but began before counts for the filling.
                const auto began = at - ms / 1000.0;
                auto& longest = began <= result.filledList ? result.longestWaitWhileFilling : result.longestWaitAfter;
                if (ms > longest && began <= result.filledList)
                    result.longestWaitBegan = began;
                longest = std::max (longest, ms);
            }
        }

        return result;
    }

private:
    pid_t pidOf (Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;

        if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr && count == 1 && format == 32)
            pid = (pid_t) *reinterpret_cast<unsigned long*> (data);

        if (data != nullptr)
            XFree (data);
        return pid;
    }

    bool isLarge (Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.width >= 200 && attributes.height >= 200;
    }

    // Whether the window (or that part of it) shows something: a blank area is one colour.
    // Every fourth pixel of the whole window, every pixel of a part.
    bool isPainted (Window w, const XRectangle* part, int enough = 100)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, w, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        const XRectangle whole { 0, 0, (unsigned short) attributes.width, (unsigned short) attributes.height };
        const auto& r = part != nullptr ? *part : whole;
        const int step = part != nullptr ? 1 : 4;
        auto* image = XGetImage (display, w, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;

        const auto first = XGetPixel (image, 0, 0);
        int differing = 0;
        for (int y = 0; y < image->height; y += step)
            for (int x = 0; x < image->width; x += step)
                if (XGetPixel (image, x, y) != first)
                    ++differing;

        XDestroyImage (image);
        return differing > enough;
    }

    // The list as the user works with it: tracks in its top rows (text drawn there; a list still
    // loading is blank at its top), and the drop zone of the main component.
    bool isFilled (Window w, const WindowAreas& areas, bool withTracks)
    {
        return isPainted (w, &areas.dropzone) && (! withTracks || isPainted (w, &areas.listTop, 200));
    }

    Display* display = nullptr;
    Window root = 0;
    Atom pidAtom = None;
    int damageEvent = 0;
    bool hasDamage = false;
    int probeX = 0, probeY = 0;
};

struct Figures
{
    Start start;
    double peakMegabytes = -1.0;
    double fileMegabytes = 0.0;
};

Figures measure (PaintWatch& watch, const juce::File& program, const Library& library)
{
    const auto root = freshRoot (library);
    Figures figures;
    figures.fileMegabytes = (double) root.getChildFile ("library.json").getSize() / (1024.0 * 1024.0);

    setenv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8(), 1);
    const std::string path = program.getFullPathName().toStdString();
    char* const argv[] = { const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = 0;

    const auto start = Clock::now();

    if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
    {
        std::printf ("could not start %s\n", path.c_str());
        return figures;
    }

    figures.start = watch.watchStart (pid, start, library.tracks > 0, 60.0);

    // What the program holds once its start-up work (waveforms, the missing-media check, a save
    // a second after the start, which takes a few seconds at 50,000 tracks) is done.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    figures.peakMegabytes = (double) peakKilobytes (pid) / 1024.0;

    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    return figures;
}

const char* verdict (bool met) { return met ? "met" : "NOT met"; }

} // namespace

int main (int argc, char** argv)
{
    const auto program = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]))
                                  : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                        .getParentDirectory().getSiblingFile ("src").getChildFile ("app").getChildFile ("Quenwick");

    if (! program.existsAsFile() || std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("needs the built program (%s) and an X server (run under xvfb-run)\n", program.getFullPathName().toRawUTF8());
        return 1;
    }

    PaintWatch watch;
    if (! watch.isReady())
    {
        std::printf ("the X server has no damage extension\n");
        return 1;
    }

    const int rounds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;
    std::vector<juce::File> programs { program };
    if (argc > 3)
        programs.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[3])));

    const Library libraries[] = { { "empty", 0, 0 }, { "10000", 10000, 10 }, { "50000", 50000, 10 } };
    // By program and library: each round's figures.
    std::vector<std::vector<Figures>> runs (programs.size() * 3);
    double fileMegabytes[3] {};

    // The libraries (and programs) in turns, so that each meets the same load of the machine.
    for (int r = 0; r < rounds; ++r)
    {
        for (size_t p = 0; p < programs.size(); ++p)
        {
            for (int i = 0; i < 3; ++i)
            {
                const auto f = measure (watch, programs[p], libraries[i]);
                runs[p * 3 + (size_t) i].push_back (f);
                fileMegabytes[i] = f.fileMegabytes;
                std::printf ("round %d, %s library: first paint %.3f s (%.0f ms after the map), filled list %.3f s,"
                             " longest wait %.0f ms while filling (from %.3f s), %.0f ms after\n",
                             r + 1, libraries[i].name, f.start.firstPaint, f.start.firstAnswer, f.start.filledList,
                             f.start.longestWaitWhileFilling, f.start.longestWaitBegan, f.start.longestWaitAfter);
                std::fflush (stdout);
            }
        }
    }

    for (size_t p = 0; p < programs.size(); ++p)
    {
        Figures figures[3];
        double worstWait[3] {};
        std::printf ("\n%s\n", programs[p].getFullPathName().toRawUTF8());

        for (int i = 0; i < 3; ++i)
        {
            const auto& all = runs[p * 3 + (size_t) i];
            const auto medianOf = [&all] (auto field)
            {
                std::vector<double> v;
                for (const auto& f : all)
                    v.push_back (field (f));
                return bench::median (v);
            };
            auto& f = figures[i];
            f.fileMegabytes = fileMegabytes[i];
            f.start.firstPaint = medianOf ([] (const Figures& x) { return x.start.firstPaint; });
            f.start.filledList = medianOf ([] (const Figures& x) { return x.start.filledList; });
            f.start.longestWaitWhileFilling = medianOf ([] (const Figures& x) { return x.start.longestWaitWhileFilling; });
            f.start.longestWaitAfter = medianOf ([] (const Figures& x) { return x.start.longestWaitAfter; });
            f.start.firstAnswer = medianOf ([] (const Figures& x) { return x.start.firstAnswer; });
            f.peakMegabytes = medianOf ([] (const Figures& x) { return x.peakMegabytes; });
            for (const auto& x : all)
                worstWait[i] = std::max (worstWait[i], x.start.longestWaitWhileFilling);

            std::printf ("%-6s library (%d tracks, %d notes, library.json %.1f MB): first paint %.3f s (%.0f ms after the map), filled list %.3f s,"
                         " longest wait for the message thread %.0f ms while filling (worst round %.0f ms), %.0f ms in the 2 s after;"
                         " peak memory %.0f MB (%.1f times the file)\n",
                         libraries[i].name, libraries[i].tracks, libraries[i].tracks * libraries[i].notesPerTrack,
                         f.fileMegabytes, f.start.firstPaint, f.start.firstAnswer, f.start.filledList, f.start.longestWaitWhileFilling, worstWait[i],
                         f.start.longestWaitAfter, f.peakMegabytes,
                         libraries[i].tracks > 0 ? f.peakMegabytes / f.fileMegabytes : 0.0);
        }

        const auto& empty = figures[0];
        const auto& ten = figures[1];
        const auto& fifty = figures[2];
        const auto floor = empty.start.filledList;

        for (int i = 1; i < 3; ++i)
        {
            const auto& f = figures[i];
            const auto goal = i == 1 ? 1.5 : 2.5;
            const auto ratio = f.start.filledList / floor;
            std::printf ("at %s tracks: filled list %.3f s, floor (the empty library's) %.3f s: ratio %.2f, goal %.1f: %s;"
                         " longest wait while filling %.0f ms (worst round %.0f ms), goal 50 ms: %s"
                         " (the empty library's longest in its first 2 s: %.0f ms); first paint %.0f ms after the map"
                         " (the empty library's %.0f ms)\n",
                         libraries[i].name, f.start.filledList, floor, ratio, goal,
                         verdict (f.start.filledList >= 0.0 && floor > 0.0 && ratio <= goal),
                         f.start.longestWaitWhileFilling, worstWait[i],
                         verdict (f.start.longestWaitWhileFilling >= 0.0 && worstWait[i] <= 50.0), empty.start.longestWaitAfter,
                         f.start.firstAnswer, empty.start.firstAnswer);
        }

        const auto ratio = ten.start.firstPaint / empty.start.firstPaint;
        std::printf ("at 10,000 tracks: first paint %.3f s (target 0.5 s: %s; floor, the empty library, %.3f s: ratio %.2f,"
                     " target 1.5: %s); peak memory %.1f times library.json (target 3: %s)\n",
                     ten.start.firstPaint, verdict (ten.start.firstPaint >= 0.0 && ten.start.firstPaint <= 0.5),
                     empty.start.firstPaint, ratio, verdict (ten.start.firstPaint >= 0.0 && ratio <= 1.5),
                     ten.peakMegabytes / ten.fileMegabytes, verdict (ten.peakMegabytes <= 3.0 * ten.fileMegabytes));
        std::printf ("at 50,000 tracks: first paint %.1f times, peak memory %.1f times the 10,000-track figures (target 5: %s)\n",
                     fifty.start.firstPaint / ten.start.firstPaint, fifty.peakMegabytes / ten.peakMegabytes,
                     verdict (fifty.start.firstPaint >= 0.0 && fifty.start.firstPaint <= 5.0 * ten.start.firstPaint
                              && fifty.peakMegabytes <= 5.0 * ten.peakMegabytes));
    }

    std::printf ("\nmedians of %d interleaved rounds; load average %.2f\n", rounds,
                 juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue());
    return 0;
}
