// Start-up of the real application on generated libraries: the empty library, 10,000 tracks with
// 100,000 notes, and 50,000 tracks with 500,000 notes, each as the program writes a musician's
// library (BenchLibrary.h). For each it starts the program with a private copy of the library as
// its root, waits for the first paint of its window that is not blank and prints the time from
// start to that paint and the program's peak memory (VmHWM) against the size of library.json.
//
// The paint is seen without polling: the benchmark's own X connection hears the window being
// mapped (a child of the root window) and then the X server's damage reports of that window;
// on each report it reads the window's pixels once, and the first report after which they are
// not all one colour is the first paint. With a large library that is the window showing its
// panels as loading: it does not wait for library.json, which fills them once read. The time is taken when the report arrives, before
// the pixels are read, so reading them does not make the paint late.
//
// Targets at 10,000 tracks: first paint within 0.5 s and within 1.5 times the empty library's;
// peak memory at most 3 times library.json; at 50,000 tracks no figure more than 5 times its
// 10,000-track figure. The empty library's first paint is the floor: the program's own start-up
// without a library.
//
// Needs an X server: run it as
//   xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bench/bench_startup [path to Quenwick] [ROUNDS] [another Quenwick]
// With another build of the program, both are measured in turns and their figures printed apart.
// The libraries are written once into folders in /tmp and reused by later runs.

#include <chrono>
#include <cstdio>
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

// The benchmark's own X connection: it hears windows being mapped and the damage reports of
// the window it watches.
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

    // Seconds from start to the first paint of a window of that process that is not blank; -1
    // when none came in time.
    double waitForFirstPaint (pid_t pid, Clock::time_point start, double timeoutSeconds)
    {
        Window window = 0;
        Damage damage = 0;
        double found = -1.0;

        while (found < 0.0 && Clock::now() - start < std::chrono::duration<double> (timeoutSeconds))
        {
            if (XPending (display) == 0)
            {
                pollfd p { ConnectionNumber (display), POLLIN, 0 };
                ::poll (&p, 1, 100);
                continue;
            }

            XEvent event;
            XNextEvent (display, &event);
            const auto arrived = Clock::now();

            if (event.type == MapNotify && window == 0 && pidOf (event.xmap.window) == pid && isLarge (event.xmap.window))
            {
                window = event.xmap.window;
                damage = XDamageCreate (display, window, XDamageReportNonEmpty);
                // A paint that came before the damage was made would never be reported.
                if (isPainted (window))
                    found = std::chrono::duration<double> (arrived - start).count();
            }
            else if (window != 0 && event.type == damageEvent + XDamageNotify)
            {
                XDamageSubtract (display, damage, None, None);
                if (isPainted (window))
                    found = std::chrono::duration<double> (arrived - start).count();
            }
        }

        if (damage != 0)
            XDamageDestroy (display, damage);
        XSync (display, False);
        return found;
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

    // Whether the window shows something: a blank window is one colour.
    bool isPainted (Window w)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, w, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        auto* image = XGetImage (display, w, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;

        const auto first = XGetPixel (image, 0, 0);
        int differing = 0;
        for (int y = 0; y < image->height; y += 4)
            for (int x = 0; x < image->width; x += 4)
                if (XGetPixel (image, x, y) != first)
                    ++differing;

        XDestroyImage (image);
        return differing > 100;
    }

    Display* display = nullptr;
    Window root = 0;
    Atom pidAtom = None;
    int damageEvent = 0;
    bool hasDamage = false;
};

struct Figures
{
    double firstPaintSeconds = -1.0;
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

    figures.firstPaintSeconds = watch.waitForFirstPaint (pid, start, 60.0);

    // What the program holds once its start-up work (waveforms, the missing-media check, a save
    // a second after the start, which takes a few seconds at 50,000 tracks) is done.
    std::this_thread::sleep_for (std::chrono::seconds (5));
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
    std::vector<std::vector<double>> paint (programs.size() * 3), peak (programs.size() * 3);
    double fileMegabytes[3] {};

    // The libraries (and programs) in turns, so that each meets the same load of the machine.
    for (int r = 0; r < rounds; ++r)
    {
        for (size_t p = 0; p < programs.size(); ++p)
        {
            for (int i = 0; i < 3; ++i)
            {
                const auto f = measure (watch, programs[p], libraries[i]);
                paint[p * 3 + (size_t) i].push_back (f.firstPaintSeconds);
                peak[p * 3 + (size_t) i].push_back (f.peakMegabytes);
                fileMegabytes[i] = f.fileMegabytes;
            }
        }
    }

    for (size_t p = 0; p < programs.size(); ++p)
    {
        Figures figures[3];
        std::printf ("\n%s\n", programs[p].getFullPathName().toRawUTF8());

        for (int i = 0; i < 3; ++i)
        {
            figures[i] = { bench::median (paint[p * 3 + (size_t) i]), bench::median (peak[p * 3 + (size_t) i]), fileMegabytes[i] };
            std::printf ("%-6s library (%d tracks, %d notes, library.json %.1f MB): first paint %.3f s, peak memory %.0f MB (%.1f times the file)\n",
                         libraries[i].name, libraries[i].tracks, libraries[i].tracks * libraries[i].notesPerTrack,
                         figures[i].fileMegabytes, figures[i].firstPaintSeconds, figures[i].peakMegabytes,
                         libraries[i].tracks > 0 ? figures[i].peakMegabytes / figures[i].fileMegabytes : 0.0);
        }

        const auto& empty = figures[0];
        const auto& ten = figures[1];
        const auto& fifty = figures[2];
        const auto ratio = ten.firstPaintSeconds / empty.firstPaintSeconds;
        std::printf ("at 10,000 tracks: first paint %.3f s (target 0.5 s: %s; floor, the empty library, %.3f s: ratio %.2f,"
                     " target 1.5: %s); peak memory %.1f times library.json (target 3: %s)\n",
                     ten.firstPaintSeconds, verdict (ten.firstPaintSeconds >= 0.0 && ten.firstPaintSeconds <= 0.5),
                     empty.firstPaintSeconds, ratio, verdict (ten.firstPaintSeconds >= 0.0 && ratio <= 1.5),
                     ten.peakMegabytes / ten.fileMegabytes, verdict (ten.peakMegabytes <= 3.0 * ten.fileMegabytes));
        std::printf ("at 50,000 tracks: first paint %.1f times, peak memory %.1f times the 10,000-track figures (target 5: %s)\n",
                     fifty.firstPaintSeconds / ten.firstPaintSeconds, fifty.peakMegabytes / ten.peakMegabytes,
                     verdict (fifty.firstPaintSeconds >= 0.0 && fifty.firstPaintSeconds <= 5.0 * ten.firstPaintSeconds
                              && fifty.peakMegabytes <= 5.0 * ten.peakMegabytes));
    }

    std::printf ("\nmedians of %d interleaved rounds; load average %.2f\n", rounds,
                 juce::File ("/proc/loadavg").loadFileAsString().getDoubleValue());
    return 0;
}
