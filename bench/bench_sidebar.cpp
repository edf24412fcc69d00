// A keystroke in the sidebar's search field, as the user waits for it: the real program on a
// library of 10,000 and of 50,000 tracks (ten notes each, as BenchLibrary.h writes a musician's
// library), its window on an X server, the field clicked and keys typed into it through the
// X server (XTest), as a keyboard types them. For every key: the work of the process (its
// processor time, nearly all of it on the message thread) from the key to the last paint of the
// field and list the X server reports drawn (damage) before they have been left alone for a
// while, and beside it the wall time to that paint. A key after which the list shows the same
// rows is done once the field shows it: a program need not paint a list that did not change.
//
// Why the work and not the wall time is held to the target: the framework paints a window only
// on its frame clock, a timer at the display's rate (60 Hz here) on the message thread, so a
// key's wall time holds a wait for the next tick that depends only on where the key fell between
// two ticks (0 to 16.7 ms, whatever the program does). Over a few rounds that phase decides a
// key's median more than the program does. The work is the wall time with that wait (and the
// machine's other load) taken out, measured the same way for program and floor.
//
// Beside it, the floor doing the same typing: a bare JUCE window holding a text field and a list
// box of the same library's tracks at the same places (bench_window_floor --search-list), which
// filters the rows anew on every key, and the framework's tooltip window, which the program has
// while the pointer is over it (--tooltips): what any JUCE program pays for a key and a list of
// that size. Target: every key at 50,000 tracks within 1.2 times the floor's work for that key.
//
// The keys: "blue" typed letter by letter (the first leaves the grouped list for the flat one,
// the others narrow it), erased again (the last Backspace goes back to the groups), "bebop" (a
// tag of notes only, in no title) and Escape. Rounds and sizes are interleaved; the figures are
// medians over rounds for each key, held to the target, and the worst key seen in any round.
//
// With --other PATH, a second build of the program (the one before a change, say) types the same
// keys in the same rounds, in turns with the first, and its medians are printed beside.
//
// Needs an X server with XTest and DAMAGE: run it as
//   xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bench/bench_sidebar [--app PATH] [--other PATH] [--rounds R] [--sizes 10000,50000]
// The libraries are written once into folders in /tmp and reused by later runs.
//
// With --scroll [TRACKS] [FILE] it measures instead, without a display, the frames of a scroll of
// the sidebar's list from its top to its end, three rows a step, over a library of TRACKS
// (10,000, as BenchLibrary.h writes them): the list's area painted at each step. Target: a median frame under
// 4 ms. With FILE, every frame's time is written there, one a line.
//
// With --keys [TRACKS] it takes a key apart, without a display, over a library of TRACKS (50,000):
// for each key of the script, medians over rounds of the sidebar's refresh (the search, the rows)
// and of the paint of the list's area, in the program's own code; where a key's time goes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <poll.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include "BenchLibrary.h"
#include "DamageWatch.h"
#include "ProgramBench.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "model/TrackSearch.h"
#include "support/TempFolder.h"
#include "ui/Fonts.h"
#include "views/sidebar/Sidebar.h"

namespace
{

using namespace quenwick;
using namespace quenwick::bench;
using Clock = std::chrono::steady_clock;

// The search field of the program's sidebar, in a window at the screen's corner (and the floor's
// text field at the same place); the list below it, in window pixels.
constexpr int fieldX = 80, fieldY = 56;
const XRectangle listArea { 11, 78, 258, 480 };
const XRectangle fieldArea { 42, 45, 226, 22 };
// How long the list must be left alone after its last paint for a key to be done with.
constexpr int quietMs = 250;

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

// The process's processor time, all its threads, in milliseconds: exact at any moment, where
// a thread's figure in /proc lags while the thread runs. -1 when the process is gone.
double processMs (pid_t pid)
{
    const auto clock = (clockid_t) ((~(clockid_t) pid) * 8 + 2); // the kernel's CPUCLOCK_SCHED of a process
    timespec t {};
    return ::clock_gettime (clock, &t) == 0 ? (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6 : -1.0;
}

double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

// One key: from the key to the field and list painted, ms of the process's work and of
// wall time; both -1 when neither was painted.
struct KeyTime
{
    double work = -1.0, wall = -1.0;
};

struct Run
{
    bool ok = false;
    std::vector<KeyTime> keys;
};

// Keys through XTest, and the damage reports of the window typed into, each on a connection of
// its own.
class Keyboard
{
public:
    Keyboard() : display (XOpenDisplay (nullptr)), watch (XOpenDisplay (nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        usable = display != nullptr && watch != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor)
              && XDamageQueryExtension (watch, &damageEvent, &error);
    }

    ~Keyboard()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        if (watch != nullptr)
            XCloseDisplay (watch);
    }

    bool isUsable() const { return usable; }

    void watchWindow (Window window)
    {
        if (damage != 0)
            XDamageDestroy (watch, damage);
        damage = window != 0 ? XDamageCreate (watch, window, XDamageReportRawRectangles) : 0;
        XSync (watch, False);
    }

    // Presses and releases the key into the process's window and waits for the last paint of
    // the field or the list before they were left alone for quietMs.
    KeyTime pressAndWaitForPaint (pid_t pid, KeySym symbol, double timeoutMs = 10000.0)
    {
        drain();
        const auto code = XKeysymToKeycode (display, symbol);
        const auto workBefore = processMs (pid);
        const auto sent = Clock::now();
        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);
        XFlush (display);

        KeyTime key;
        for (;;)
        {
            const auto now = msSince (sent);
            if (now > timeoutMs || (key.wall >= 0.0 && now - key.wall > quietMs) || (key.wall < 0.0 && now > 3000.0))
                break;

            XEvent event;
            if (! bench::nextXEvent (watch, event, 5) || event.type != damageEvent + XDamageNotify)
                continue;

            const auto& area = reinterpret_cast<const XDamageNotifyEvent&> (event).area;
            const auto meets = [&area] (const XRectangle& r)
            {
                return area.x < r.x + r.width && r.x < area.x + area.width && area.y < r.y + r.height && r.y < area.y + area.height;
            };
            if (meets (listArea) || meets (fieldArea))
            {
                key.wall = msSince (sent);
                key.work = processMs (pid) - workBefore;
            }
        }

        return key;
    }

private:
    void drain()
    {
        XSync (watch, False);
        while (XPending (watch) > 0)
        {
            XEvent event;
            XNextEvent (watch, &event);
        }
    }

    Display* display;
    Display* watch;
    int damageEvent = 0;
    Damage damage = 0;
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
    const auto window = child.pid > 0 ? waitForWindow (child.pid, 60000) : juce::String();
    if (window.isEmpty())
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
    keyboard.watchWindow ((Window) window.getLargeIntValue());

    for (const auto& key : script)
        run.keys.push_back (keyboard.pressAndWaitForPaint (child.pid, key.symbol));

    keyboard.watchWindow (0);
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
    // by key, one value per round
    std::vector<std::vector<double>> work = std::vector<std::vector<double>> ((size_t) keyCount),
                                     wall = std::vector<std::vector<double>> ((size_t) keyCount);

    void add (const Run& run)
    {
        for (size_t k = 0; k < run.keys.size(); ++k)
        {
            if (run.keys[k].work >= 0.0)
                work[k].push_back (run.keys[k].work);
            if (run.keys[k].wall >= 0.0)
                wall[k].push_back (run.keys[k].wall);
        }
    }

    double median (int key) const { return medianOf (work[(size_t) key]); }
    double wallMedian (int key) const { return medianOf (wall[(size_t) key]); }

    // The slowest key of any round, and which key it was.
    static std::pair<double, int> worstOf (const std::vector<std::vector<double>>& ms)
    {
        std::pair<double, int> worst { 0.0, 0 };
        for (int k = 0; k < keyCount; ++k)
            for (const auto v : ms[(size_t) k])
                if (v > worst.first)
                    worst = { v, k };
        return worst;
    }
    std::pair<double, int> worstSeen() const { return worstOf (work); }
    std::pair<double, int> worstWallSeen() const { return worstOf (wall); }
};

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, fraction * (double) (values.size() - 1) + 0.5)];
}

// A generated library's model and its sidebar, drawn without a window.
struct SidebarOnLibrary
{
    explicit SidebarOnLibrary (int trackCount)
        : model (makeStore (folder, trackCount)), sidebar (model, true)
    {
        sidebar.setSize (260, 740);
    }

    static std::unique_ptr<LibraryStore> makeStore (const test::TempFolder& root, int trackCount)
    {
        LibraryStore::Options options;
        options.root = root.path();
        options.saveDelaySeconds = 3600.0;
        auto store = std::make_unique<LibraryStore> (std::move (options));
        auto document = bench::makeLibrary (trackCount, trackCount * 10);
        store->updateDocument ([&] (LibraryDocument& d) { d = std::move (document); });
        return store;
    }

    test::TempFolder folder;
    PlayerModel model;
    Sidebar sidebar;
};

int measureScroll (int trackCount, const juce::String& framesFile)
{
    juce::ScopedJuceInitialiser_GUI gui;
    loadEmbeddedTypefaces();
    {
        SidebarOnLibrary bench (trackCount);
        auto& sidebar = bench.sidebar;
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

int measureKeyParts (int trackCount, int rounds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    loadEmbeddedTypefaces();
    {
        SidebarOnLibrary bench (trackCount);
        auto& model = bench.model;
        auto& sidebar = bench.sidebar;
        auto& viewport = sidebar.getViewport();
        juce::Image frame (juce::Image::RGB, sidebar.getWidth(), sidebar.getHeight(), true);

        // A key typed before the folding of the library's texts, queued as the model was made,
        // has come back; then the rounds, once it has.
        {
            const auto start = Clock::now();
            model.setSidebarSearchText ("b");
            sidebar.refresh();
            std::printf ("the first key, typed at once: %.2f ms\n", msSince (start));
            model.setSidebarSearchText ({});
            sidebar.refresh();
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);

        // What a key typed before that fold came back would pay on the message thread at most.
        {
            std::vector<double> foldMs;
            for (int i = 0; i < 5; ++i)
            {
                TrackSearchIndex index;
                const auto start = Clock::now();
                index.foldAll (model.getDocument().tracks, [] { return true; });
                foldMs.push_back (msSince (start));
            }
            std::printf ("the fold of every track's searched texts: median of 5 %.2f ms, least %.2f ms\n", percentile (foldMs, 0.5),
                         percentile (foldMs, 0.0));
            TrackSearchIndex index;
            index.foldAll (model.getDocument().tracks, [] { return true; });
            std::vector<double> updateMs;
            for (int i = 0; i < 21; ++i)
            {
                const auto start = Clock::now();
                index.update (model.getDocument().tracks);
                updateMs.push_back (msSince (start));
            }
            std::printf ("a search's look for changed tracks, none changed: median of 21 %.3f ms\n", percentile (updateMs, 0.5));
        }

        std::vector<std::vector<double>> refreshMs ((size_t) keyCount), paintMs ((size_t) keyCount);
        for (int round = -1; round < rounds; ++round) // the first round warms up
        {
            juce::String text;
            for (int k = 0; k < keyCount; ++k)
            {
                const auto symbol = script[k].symbol;
                if (symbol == XK_BackSpace)
                    text = text.dropLastCharacters (1);
                else if (symbol == XK_Escape)
                    text.clear();
                else
                    text << juce::String::charToString ((juce::juce_wchar) symbol);

                const auto start = Clock::now();
                model.setSidebarSearchText (text);
                sidebar.refresh();
                const auto refreshed = msSince (start);
                {
                    juce::Graphics g (frame);
                    g.reduceClipRegion (viewport.getBounds());
                    sidebar.paintEntireComponent (g, true);
                }
                const auto painted = msSince (start) - refreshed;
                if (round >= 0)
                {
                    refreshMs[(size_t) k].push_back (refreshed);
                    paintMs[(size_t) k].push_back (painted);
                }
            }
        }

        printMachineLoad();
        std::printf ("%d tracks, medians over %d rounds, ms: the sidebar's refresh (search, rows) and the paint of the list\n",
                     trackCount, rounds);
        std::printf ("%-18s %9s %9s\n", "key", "refresh", "paint");
        for (int k = 0; k < keyCount; ++k)
            std::printf ("%-18s %9.2f %9.2f\n", script[k].label, percentile (refreshMs[(size_t) k], 0.5),
                         percentile (paintMs[(size_t) k], 0.5));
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

    if (args[0] == "--keys")
        return measureKeyParts (args.size() > 1 ? juce::jmax (100, args[1].getIntValue()) : 50000, 5);

    if (args[0] == "--scroll")
        return measureScroll (args.size() > 1 ? juce::jmax (100, args[1].getIntValue()) : 10000, args[2]);

    const auto app = juce::File (argumentAfter (args, "--app", defaultApp().getFullPathName()));
    const auto other = juce::File (argumentAfter (args, "--other", {}));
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
    const bool compare = other != juce::File() && other.existsAsFile();
    if (compare)
        std::printf ("other program %s, in turns with it\n", other.getFullPathName().toRawUTF8());
    std::fflush (stdout);

    std::map<int, Column> floors, programs, others;
    for (auto n : sizes)
    {
        floors[n].name = "floor " + juce::String (n);
        programs[n].name = juce::String (n) + " tracks";
        others[n].name = "other " + juce::String (n);
    }

    const auto printRun = [] (const char* what, int round, int n, const Run& run)
    {
        std::printf ("round %d, %s on %d tracks: ms from the key to the field and list painted, work/wall:", round, what, n);
        for (const auto& k : run.keys)
            std::printf (" %.1f/%.1f", k.work, k.wall);
        std::printf ("%s\n", run.ok ? "" : " (did not run)");
        std::fflush (stdout);
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (auto n : sizes)
        {
            const auto bare = typeInto (keyboard, { floorProgram.getFullPathName().toStdString(), "--tooltips", "--search-list", std::to_string (n) }, 60000.0);
            printRun ("the floor", round + 1, n, bare);
            floors[n].add (bare);

            const auto typeIntoProgram = [&] (const juce::File& program, const char* what, Column& column)
            {
                const auto root = freshRoot (n);
                setenv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8(), 1);
                const auto run = typeInto (keyboard, { program.getFullPathName().toStdString() }, 120000.0, root);
                printRun (what, round + 1, n, run);
                column.add (run);
            };

            // In turns, so that neither always comes first after the floor.
            if (compare && round % 2 == 1)
                typeIntoProgram (other, "the other program", others[n]);
            typeIntoProgram (app, "the program", programs[n]);
            if (compare && round % 2 == 0)
                typeIntoProgram (other, "the other program", others[n]);
            printMachineLoad();
        }
    }

    const auto ratio = [] (double a, double b) { return a / juce::jmax (b, 0.01); };

    for (auto n : sizes)
    {
        auto& floor = floors[n];
        auto& program = programs[n];
        std::printf ("\n%d tracks, medians over %d rounds, ms from the key to the field and list painted: the process's"
                     " work (goal: the program's within 1.2 times the floor's), and the wall time\n", n, rounds);
        std::printf ("%-18s %8s %8s %6s %5s %10s %10s", "key", "program", "floor", "ratio", "goal", "wall prog", "wall floor");
        if (compare)
            std::printf (" %8s %6s", "other", "ratio");
        std::printf ("\n");

        double worstRatio = 0.0;
        int worstKey = 0;
        for (int k = 0; k < keyCount; ++k)
        {
            const auto r = ratio (program.median (k), floor.median (k));
            if (r > worstRatio)
            {
                worstRatio = r;
                worstKey = k;
            }
            std::printf ("%-18s %8.2f %8.2f %6.2f %5s %10.1f %10.1f", script[k].label, program.median (k), floor.median (k), r,
                         r <= 1.2 ? "1.2" : "1.2 !", program.wallMedian (k), floor.wallMedian (k));
            if (compare)
                std::printf (" %8.2f %6.2f", others[n].median (k), ratio (others[n].median (k), floor.median (k)));
            std::printf ("\n");
        }

        const auto [programWorst, programKey] = program.worstSeen();
        const auto [floorWorst, floorKey] = floor.worstSeen();
        const auto [programWall, programWallKey] = program.worstWallSeen();
        const auto [floorWall, floorWallKey] = floor.worstWallSeen();
        std::printf ("%d tracks: worst key seen, work: program %.2f ms (%s), floor %.2f ms (%s), %.2f times; wall: program %.1f ms (%s),"
                     " floor %.1f ms (%s)\n",
                     n, programWorst, script[programKey].label, floorWorst, script[floorKey].label, ratio (programWorst, floorWorst),
                     programWall, script[programWallKey].label, floorWall, script[floorWallKey].label);
        std::printf ("%d tracks: the key furthest from the floor: %s, %.2f ms against %.2f ms, %.2f times; goal every key within 1.2"
                     " times: %s\n",
                     n, script[worstKey].label, program.median (worstKey), floor.median (worstKey), worstRatio,
                     worstRatio <= 1.2 ? "met" : "NOT met");

        if (compare)
        {
            double otherWorstRatio = 0.0;
            for (int k = 0; k < keyCount; ++k)
                otherWorstRatio = std::max (otherWorstRatio, ratio (others[n].median (k), floor.median (k)));
            std::printf ("%d tracks, the other program: worst key seen, work %.2f ms (%s); the key furthest from the floor %.2f times\n",
                         n, others[n].worstSeen().first, script[others[n].worstSeen().second].label, otherWorstRatio);
        }
    }

    printMachineLoad();
    return 0;
}
