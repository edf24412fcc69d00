// A keystroke in the sidebar's search field, as the user waits for it: the real program on a
// library of 10,000 and of 50,000 tracks (ten notes each, as BenchLibrary.h writes a musician's
// library), its window on an X server, the field clicked and keys typed into it through the
// X server (XTest), as a keyboard types them. For every key: the message thread's processor time
// from the key until the thread is quiet again, its idle use over the same time subtracted.
//
// Beside it, two floors doing the same typing: a bare JUCE window holding only a text field at
// the same place (bench_window_floor --text-field), what any JUCE program pays for a key; and
// the program on a library of 100 tracks, what the program pays for a key when the library costs
// nothing. Target: every key at most one frame (16 ms) of the message thread at 50,000 tracks.
//
// The keys: "blue" typed letter by letter (the first leaves the grouped list for the flat one,
// the others narrow it), erased again (the last Backspace goes back to the groups), "bebop" (a
// tag of notes only, in no title) and Escape. Rounds and sizes are interleaved; the figures are
// medians over rounds for each key, and the worst key's median is held to the target.
//
// Needs an X server with XTest: run it as
//   xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bench/bench_sidebar [--app PATH] [--rounds R] [--sizes 10000,50000]
// The libraries are written once into folders in /tmp and reused by later runs.
//
// With --scroll [TRACKS] [FILE] it measures instead, without a display, the frames of a scroll of
// the sidebar's list from its top to its end, three rows a step, over a library of TRACKS
// (10,000, as BenchLibrary.h writes them): the list's area painted at each step. Target: a median frame under
// 4 ms. With FILE, every frame's time is written there, one a line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "BenchLibrary.h"
#include "ProgramBench.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/TempFolder.h"
#include "ui/Fonts.h"
#include "views/sidebar/Sidebar.h"

namespace
{

using namespace quenwick;
using namespace quenwick::bench;
using Clock = std::chrono::steady_clock;

// The search field of the program's sidebar, in a window at the screen's corner (and the floor's
// text field at the same place).
constexpr int fieldX = 80, fieldY = 56;
constexpr int quietMs = 120;

struct Key
{
    const char* label;
    KeySym symbol;
};

const Key script[] = {
    { "b", XK_b }, { "l", XK_l }, { "u", XK_u }, { "e", XK_e },
    { "Backspace", XK_BackSpace }, { "Backspace", XK_BackSpace }, { "Backspace", XK_BackSpace }, { "Backspace (empty)", XK_BackSpace },
    { "b", XK_b }, { "e", XK_e }, { "b", XK_b }, { "o", XK_o }, { "p", XK_p }, { "Escape", XK_Escape },
};
constexpr int keyCount = (int) std::size (script);

// Processor time of the process's main thread (its message thread), in milliseconds.
double mainThreadMs (pid_t pid)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/task/%d/schedstat", (int) pid, (int) pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1.0;
    char text[128] {};
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    return got > 0 ? (double) std::strtoull (text, nullptr, 10) * 1.0e-6 : -1.0;
}

double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

struct Sample
{
    double atMs, cpuMs;
};

// Waits until the main thread has used no more than its idle rate (plus half a millisecond)
// over quietMs; returns the sample where that quiet began. Polls every 2 ms.
Sample waitForQuiet (pid_t pid, Clock::time_point start, double idlePerMs, double timeoutMs)
{
    std::vector<Sample> samples { { 0.0, mainThreadMs (pid) } };

    for (;;)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        const Sample now { msSince (start), mainThreadMs (pid) };
        samples.push_back (now);

        // The latest sample at least quietMs before now.
        const Sample* from = nullptr;
        for (auto it = samples.rbegin(); it != samples.rend(); ++it)
            if (now.atMs - it->atMs >= quietMs)
            {
                from = &*it;
                break;
            }

        if (from != nullptr && now.cpuMs - from->cpuMs <= idlePerMs * (now.atMs - from->atMs) + 0.5)
        {
            // Back to the last sample where the thread still worked.
            auto end = *from;
            for (auto it = samples.rbegin(); it != samples.rend() && it->atMs >= from->atMs; ++it)
                if (it->cpuMs - from->cpuMs > idlePerMs * (it->atMs - from->atMs) + 0.25)
                {
                    end = *it;
                    break;
                }
            return end;
        }

        if (now.atMs > timeoutMs)
            return now;
    }
}

struct Run
{
    bool ok = false;
    std::vector<double> keys; // message thread ms, idle subtracted
};

class Keyboard
{
public:
    Keyboard() : display (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        usable = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    ~Keyboard()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isUsable() const { return usable; }

    void press (KeySym symbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);
        XFlush (display);
    }

private:
    Display* display;
    bool usable = false;
};

// Starts the command, clicks into the field once its window has settled and types the script.
// With a library root, the window has settled only once the library is read: the window shows
// before, while its message thread idles, and the store makes root/Waveforms when it is made.
Run typeInto (Keyboard& keyboard, const std::vector<std::string>& command, double startTimeoutMs,
              const juce::File& libraryRoot = {})
{
    Run run;
    Child child (command);
    if (child.pid <= 0 || waitForWindow (child.pid, 60000).isEmpty())
        return run;

    const auto started = Clock::now();
    // Start-up work (a large library's checks and overviews) done: the thread near idle for 1 s.
    for (;;)
    {
        const auto before = mainThreadMs (child.pid);
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const bool libraryRead = libraryRoot == juce::File() || waveformsFolderOf (libraryRoot).isDirectory();
        if ((libraryRead && mainThreadMs (child.pid) - before < 20.0) || msSince (started) > startTimeoutMs)
            break;
    }

    runXdotool ({ "mousemove", juce::String (fieldX), juce::String (fieldY), "click", "1" });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    // The idle rate with the field focused (its caret blinks).
    const auto idleFrom = Clock::now();
    const auto idleCpu = mainThreadMs (child.pid);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto idlePerMs = juce::jmax (0.0, (mainThreadMs (child.pid) - idleCpu) / msSince (idleFrom));

    for (const auto& key : script)
    {
        const auto at = Clock::now();
        const auto cpu = mainThreadMs (child.pid);
        keyboard.press (key.symbol);
        const auto end = waitForQuiet (child.pid, at, idlePerMs, 10000.0);
        run.keys.push_back (juce::jmax (0.0, end.cpuMs - cpu - idlePerMs * end.atMs));
    }

    run.ok = child.isRunning();
    return run;
}

// A fresh root holding a copy of the generated library and a window at the screen's corner.
juce::File freshRoot (int tracks)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quenwick-bench-sidebar-run").getChildFile (juce::String (tracks));
    root.deleteRecursively();
    root.createDirectory();
    bench::libraryFolderFor ("quenwick-bench-library", tracks, tracks * 10)
        .getChildFile ("library.json")
        .copyFileTo (root.getChildFile ("library.json"));
    root.getChildFile ("window-state.txt").replaceWithText ("0 0 1180 760", false, false, "\n");
    return root;
}

struct Column
{
    juce::String name;
    std::vector<std::vector<double>> cpu; // by key, one value per round

    Column() : cpu ((size_t) keyCount) {}

    void add (const Run& run)
    {
        for (size_t k = 0; k < run.keys.size(); ++k)
            cpu[k].push_back (run.keys[k]);
    }

    double cpuMedian (int key) const { return medianOf (cpu[(size_t) key]); }

    double worstCpu() const
    {
        double worst = 0.0;
        for (int k = 0; k < keyCount; ++k)
            worst = std::max (worst, cpuMedian (k));
        return worst;
    }
};

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, fraction * (double) (values.size() - 1) + 0.5)];
}

int measureScroll (int trackCount, const juce::String& framesFile)
{
    juce::ScopedJuceInitialiser_GUI gui;
    loadEmbeddedTypefaces();
    {
        test::TempFolder folder;
        LibraryStore::Options options;
        options.root = folder.path();
        options.saveDelaySeconds = 3600.0;
        auto store = std::make_unique<LibraryStore> (std::move (options));
        auto document = bench::makeLibrary (trackCount, trackCount * 10);
        store->updateDocument ([&] (LibraryDocument& d) { d = std::move (document); });

        PlayerModel model (std::move (store));
        Sidebar sidebar (model, true);
        sidebar.setSize (260, 740);
        auto& list = sidebar.getList();
        auto& viewport = sidebar.getViewport();
        juce::Image frame (juce::Image::RGB, sidebar.getWidth(), sidebar.getHeight(), true);
        std::vector<double> frames;
        const int end = list.getHeight() - viewport.getMaximumVisibleHeight();

        for (int y = 0;; y = std::min (end, y + 3 * SidebarList::trackRowHeight))
        {
            const auto start = Clock::now();
            viewport.setViewPosition (0, y);
            {
                juce::Graphics g (frame);
                g.reduceClipRegion (viewport.getBounds());
                sidebar.paintEntireComponent (g, true);
            }
            frames.push_back (msSince (start));

            if (y >= end)
                break;
        }

        const auto median = percentile (frames, 0.5);
        std::printf ("%d tracks, %d rows: scroll of %d frames of the list's area: median %.2f ms, 90%% %.2f ms, 99%% %.2f ms,"
                     " max %.2f ms (target: median under 4 ms: %s)\n",
                     trackCount, list.getNumRows(), (int) frames.size(), median, percentile (frames, 0.9), percentile (frames, 0.99),
                     percentile (frames, 1.0), median < 4.0 ? "met" : "NOT met");

        if (framesFile.isNotEmpty())
        {
            juce::String lines;
            for (const auto ms : frames)
                lines << juce::String (ms, 3) << "\n";
            juce::File::getCurrentWorkingDirectory().getChildFile (framesFile).replaceWithText (lines, false, false, "\n");
        }
    }
    releaseEmbeddedTypefaces();
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args[0] == "--scroll")
        return measureScroll (args.size() > 1 ? juce::jmax (100, args[1].getIntValue()) : 10000, args[2]);

    const auto app = juce::File (argumentAfter (args, "--app", defaultApp().getFullPathName()));
    const auto floorProgram = siblingProgram ("bench_window_floor");
    const int rounds = juce::jmax (1, argumentAfter (args, "--rounds", "3").getIntValue());
    std::vector<int> sizes;
    for (const auto& s : juce::StringArray::fromTokens (argumentAfter (args, "--sizes", "10000,50000"), ",", ""))
        sizes.push_back (juce::jmax (100, s.getIntValue()));

    Keyboard keyboard;
    if (std::getenv ("DISPLAY") == nullptr || ! keyboard.isUsable() || ! app.existsAsFile() || ! floorProgram.existsAsFile())
    {
        std::printf ("needs an X server with XTest (run it under xvfb-run), the program (%s) and the floor (%s)\n",
                     app.getFullPathName().toRawUTF8(), floorProgram.getFullPathName().toRawUTF8());
        return 1;
    }

    printMachineLoad();
    std::printf ("program %s; %d interleaved rounds\n", app.getFullPathName().toRawUTF8(), rounds);
    std::fflush (stdout);

    std::vector<int> programSizes { 100 };
    programSizes.insert (programSizes.end(), sizes.begin(), sizes.end());

    Column floor;
    floor.name = "bare text field";
    std::map<int, Column> programs;
    for (auto n : programSizes)
        programs[n].name = juce::String (n) + " tracks";

    for (int round = 0; round < rounds; ++round)
    {
        auto bare = typeInto (keyboard, { floorProgram.getFullPathName().toStdString(), "--text-field" }, 10000.0);
        if (! bare.ok)
            std::printf ("round %d: the floor did not run\n", round + 1);
        floor.add (bare);

        for (auto n : programSizes)
        {
            const auto root = freshRoot (n);
            setenv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8(), 1);
            const auto run = typeInto (keyboard, { app.getFullPathName().toStdString() }, 120000.0, root);
            if (! run.ok)
                std::printf ("round %d: the program on %d tracks did not run\n", round + 1, n);
            programs[n].add (run);

            std::printf ("round %d, %d tracks: keys of the message thread (ms):", round + 1, n);
            for (const auto k : run.keys)
                std::printf (" %.1f", k);
            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    std::printf ("\nmedians over %d rounds: message thread ms from the key until quiet, idle subtracted\n", rounds);
    std::printf ("%-18s %16s", "key", floor.name.toRawUTF8());
    for (auto n : programSizes)
        std::printf (" %16s", programs[n].name.toRawUTF8());
    std::printf ("\n");

    for (int k = 0; k < keyCount; ++k)
    {
        std::printf ("%-18s %16.2f", script[k].label, floor.cpuMedian (k));
        for (auto n : programSizes)
            std::printf (" %16.2f", programs[n].cpuMedian (k));
        std::printf ("\n");
    }

    std::printf ("%-18s %16.2f", "worst key", floor.worstCpu());
    for (auto n : programSizes)
        std::printf (" %16.2f", programs[n].worstCpu());
    std::printf ("\n\n");

    const auto small = programs[100].worstCpu();
    for (auto n : sizes)
    {
        const auto worst = programs[n].worstCpu();
        std::printf ("%d tracks: worst key %.2f ms of the message thread, %.1f times the bare text field's (%.2f ms),"
                     " %.1f times the program's on 100 tracks (%.2f ms)%s\n",
                     n, worst, worst / juce::jmax (floor.worstCpu(), 0.01), floor.worstCpu(), worst / juce::jmax (small, 0.01), small,
                     n >= 50000 ? (worst <= 16.0 ? "; target 16 ms: met" : "; target 16 ms: NOT met") : "");
    }

    printMachineLoad();
    return 0;
}
