// Start-up of the real application on generated libraries: the empty library, 10,000 tracks with
// 100,000 notes, and 50,000 tracks with 500,000 notes. For each it starts the program with a
// private library root, waits for the first paint of its window that is not blank (a screenshot
// taken with ImageMagick's import every few milliseconds) and prints the time from start to
// that paint and the program's peak memory (VmHWM) against the size of library.json.
//
// Targets at 10,000 tracks: first paint within 0.5 s; peak memory at most 3 times library.json;
// at 50,000 tracks no figure more than 5 times its 10,000-track figure.
//
// Needs an X server: run it as
//   xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" build/bench/bench_startup [path to Quenwick]
// The libraries are written once into a folder in /tmp and reused by later runs.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/LibraryStore.h"
#include "support/AudioFixtures.h"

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

juce::File libraryRoot (const Library& library)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("quenwick-bench-startup")
        .getChildFile (library.name);
}

// Written once: a later run finds library.json and keeps it.
juce::File writeLibrary (const Library& library)
{
    const auto root = libraryRoot (library);
    const auto json = root.getChildFile ("library.json");

    if (library.tracks == 0 || json.existsAsFile())
        return root;

    root.createDirectory();
    LibraryStore::Options options;
    options.root = root;
    options.saveDelaySeconds = 3600.0;
    LibraryStore store (std::move (options));

    juce::Random random (7);
    store.updateDocument ([&] (LibraryDocument& d)
    {
        d.tracks.reserve ((size_t) library.tracks);

        for (int t = 0; t < library.tracks; ++t)
        {
            Track track;
            track.id = juce::Uuid();
            track.title = "Take " + juce::String (t);
            track.soloist = "Player " + juce::String (t % 97);
            track.instrument = "Tenor Sax";
            track.fileName = track.title + ".wav";
            track.duration = 60.0 + random.nextDouble() * 300.0;

            for (int n = 0; n < library.notesPerTrack; ++n)
                track.licks.push_back ({ juce::Uuid(), "Phrase " + juce::String (n), n * 4.0, n * 4.0 + 2.0, n % 8, { "bebop" } });

            d.tracks.push_back (std::move (track));
        }

        for (int g = 0; g < library.tracks / 100; ++g)
        {
            std::vector<juce::Uuid> members;
            for (int k = 0; k < 50; ++k)
                members.push_back (d.tracks[(size_t) (g * 100 + k)].id);
            d.groups.emplace_back (juce::Uuid(), "Group " + juce::String (g), std::move (members));
        }
    });
    store.save();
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

// Whether the window shows something: a blank or unmapped window is one colour.
bool windowIsPainted (const juce::String& windowId, const juce::File& shot)
{
    shot.deleteFile();
    test::runCommand ({ "import", "-silent", "-window", windowId, shot.getFullPathName() }, 5000);
    const auto image = juce::ImageFileFormat::loadFrom (shot);

    if (! image.isValid())
        return false;

    const auto first = image.getPixelAt (0, 0);
    int differing = 0;

    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            if (image.getPixelAt (x, y) != first)
                ++differing;

    return differing > 100;
}

juce::String windowOf (pid_t pid)
{
    const auto result = test::runCommand ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String ((int) pid) }, 5000);

    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            return line;

    return {};
}

struct Figures
{
    double firstPaintSeconds = -1.0;
    double peakMegabytes = -1.0;
    double fileMegabytes = 0.0;
};

Figures measure (const juce::File& program, const Library& library)
{
    const auto root = writeLibrary (library);
    root.createDirectory();
    root.getChildFile ("window-state.txt").deleteFile();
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

    const auto shot = root.getSiblingFile (juce::String (library.name) + "-shot.png");
    juce::String window;

    while (Clock::now() - start < std::chrono::seconds (60))
    {
        if (window.isEmpty())
            window = windowOf (pid);

        if (window.isNotEmpty() && windowIsPainted (window, shot))
        {
            figures.firstPaintSeconds = std::chrono::duration<double> (Clock::now() - start).count();
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // What the program holds once its start-up work (waveforms, the missing-media check) is done.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    figures.peakMegabytes = (double) peakKilobytes (pid) / 1024.0;

    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    shot.deleteFile();
    return figures;
}

const char* verdict (bool met) { return met ? "met" : "NOT met"; }

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    const auto program = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]))
                                  : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                        .getParentDirectory().getSiblingFile ("src").getChildFile ("app").getChildFile ("Quenwick");

    if (! program.existsAsFile() || std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("needs the built program (%s) and an X server (run under xvfb-run)\n", program.getFullPathName().toRawUTF8());
        return 1;
    }

    const Library libraries[] = { { "empty", 0, 0 }, { "10000", 10000, 10 }, { "50000", 50000, 10 } };
    Figures figures[3];

    for (int i = 0; i < 3; ++i)
    {
        figures[i] = measure (program, libraries[i]);
        std::printf ("%-6s library (%d tracks, %d notes, library.json %.1f MB): first paint %.3f s, peak memory %.0f MB (%.1f times the file)\n",
                     libraries[i].name, libraries[i].tracks, libraries[i].tracks * libraries[i].notesPerTrack,
                     figures[i].fileMegabytes, figures[i].firstPaintSeconds, figures[i].peakMegabytes,
                     libraries[i].tracks > 0 ? figures[i].peakMegabytes / figures[i].fileMegabytes : 0.0);
    }

    const auto& ten = figures[1];
    const auto& fifty = figures[2];
    std::printf ("\nat 10,000 tracks: first paint %.3f s (target 0.5 s: %s); peak memory %.1f times library.json (target 3: %s)\n",
                 ten.firstPaintSeconds, verdict (ten.firstPaintSeconds >= 0.0 && ten.firstPaintSeconds <= 0.5),
                 ten.peakMegabytes / ten.fileMegabytes, verdict (ten.peakMegabytes <= 3.0 * ten.fileMegabytes));
    std::printf ("at 50,000 tracks: first paint %.1f times, peak memory %.1f times the 10,000-track figures (target 5: %s)\n",
                 fifty.firstPaintSeconds / ten.firstPaintSeconds, fifty.peakMegabytes / ten.peakMegabytes,
                 verdict (fifty.firstPaintSeconds >= 0.0 && fifty.firstPaintSeconds <= 5.0 * ten.firstPaintSeconds
                          && fifty.peakMegabytes <= 5.0 * ten.peakMegabytes));
    std::printf ("(a screenshot takes some tens of milliseconds: first-paint times are that much late at most)\n");
    return 0;
}
