// Idle cost of the running program: Quenwick started on a library of 500 tracks (the first one
// selected, so its audio is loaded), left alone, and its processor time and thread wake-ups
// counted over a minute. Needs a display (run it under xvfb-run).
//
//   bench_idle [--seconds S] [--tracks N] [--app PATH]

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "library/LibraryJson.h"
#include "library/LibraryRecords.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

extern char** environ;

namespace
{
    juce::String argumentAfter (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    }

    // utime + stime of a process, in clock ticks.
    long long cpuTicks (pid_t pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // After the name: state is field 3, utime 14 and stime 15 of the whole line.
        return fields.size() > 13 ? fields[11].getLargeIntValue() + fields[12].getLargeIntValue() : -1;
    }

    // Context switches of each thread, by thread name (threads of the same name summed).
    std::map<std::string, long long> wakeUps (pid_t pid)
    {
        std::map<std::string, long long> result;
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
            long long switches = 0;
            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.contains ("ctxt_switches"))
                    switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            result[name] += switches;
        }
        return result;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const double seconds = argumentAfter (args, "--seconds", "60").getDoubleValue();
    const int tracks = argumentAfter (args, "--tracks", "500").getIntValue();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto app = juce::File (argumentAfter (args, "--app", self.getParentDirectory().getSiblingFile ("src/app/Quenwick").getFullPathName()));

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("needs a display: run it under xvfb-run\n");
        return 1;
    }
    if (! app.existsAsFile())
    {
        std::printf ("no program at %s\n", app.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quenwick::test::TempFolder root;
    const auto media = root.child ("Media");
    media.createDirectory();

    const auto first = media.getChildFile ("track-0.wav");
    quenwick::test::FixtureAudio audio;
    audio.channels = 2;
    audio.frames = 44100 * 2;
    audio.sample = quenwick::test::sineWave (220.0, 44100.0, 0.3f);
    if (! quenwick::test::writeAudioFixture (first, audio))
        return 1;

    quenwick::LibraryDocument document;
    for (int i = 0; i < tracks; ++i)
    {
        const auto name = "track-" + juce::String (i) + ".wav";
        if (i > 0)
            first.copyFileTo (media.getChildFile (name));
        document.tracks.emplace_back (name, "Track " + juce::String (i), "Soloist " + juce::String (i % 17), "Guitar",
                                      1960 + i % 50, 2.0, juce::Uuid());
    }
    document.selectedTrackID = document.tracks.front().id;
    root.child ("library.json").replaceWithText (quenwick::writeLibraryText (document), false, false, "\n");

    setenv ("QUENWICK_LIBRARY_ROOT", root.path().getFullPathName().toRawUTF8(), 1);
    const std::string appPath = app.getFullPathName().toStdString();
    char* childArgs[] = { const_cast<char*> (appPath.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawn (&pid, appPath.c_str(), nullptr, nullptr, childArgs, environ) != 0)
        return 1;

    std::printf ("started the program on %d tracks; letting it settle for 10 s...\n", tracks);
    std::fflush (stdout);
    juce::Thread::sleep (10000);

    const auto ticksBefore = cpuTicks (pid);
    const auto wakeBefore = wakeUps (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep ((int) (seconds * 1000.0));
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto ticksAfter = cpuTicks (pid);
    const auto wakeAfter = wakeUps (pid);

    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);

    if (ticksBefore < 0 || ticksAfter < 0)
    {
        std::printf ("the program ended early\n");
        return 1;
    }

    const double cpu = (double) (ticksAfter - ticksBefore) / (double) sysconf (_SC_CLK_TCK) / elapsed * 100.0;
    std::printf ("idle over %.0f s: %.3f %% of a core (clock ticks of 1/%ld s)\n", elapsed, cpu, sysconf (_SC_CLK_TCK));
    long long total = 0;
    for (const auto& [name, after] : wakeAfter)
    {
        const auto it = wakeBefore.find (name);
        const auto n = after - (it != wakeBefore.end() ? it->second : 0);
        total += n;
        if (n > 0)
            std::printf ("  %-24s %8.1f wake-ups a second\n", name.c_str(), (double) n / elapsed);
    }
    std::printf ("  %-24s %8.1f wake-ups a second\n", "all threads", (double) total / elapsed);
    std::printf ("target: under 0.1 %% of a core\n");
    return 0;
}
