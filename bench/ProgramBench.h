#pragma once

// Measuring whole programs from outside, as a user's machine runs them: the real Quenwick, and
// the floors it is compared with, each a process of its own on the same display and sound
// server. Processor time comes from the kernel's per-thread run time (nanoseconds), wake-ups
// from each thread's voluntary context switches: a thread that blocks and is woken again. Being
// preempted is no wake-up, and is shown apart.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include "BenchSupport.h"

#include "library/LibraryJson.h"
#include "library/LibraryRecords.h"
#include "support/AudioFixtures.h"

extern char** environ;

namespace quenwick::bench
{

//==============================================================================
struct ThreadSample
{
    std::string name;
    double cpuSeconds = 0.0;
    long long voluntary = 0, involuntary = 0;
};

struct ProcessSample
{
    double wallSeconds = 0.0;
    std::map<int, ThreadSample> threads; // by thread id
};

inline long long statusField (const juce::StringArray& lines, const char* key)
{
    for (const auto& line : lines)
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

inline ProcessSample sampleProcess (pid_t pid)
{
    ProcessSample sample;
    sample.wallSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        ThreadSample t;
        t.name = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
        const auto schedstat = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", "");
        t.cpuSeconds = schedstat.isEmpty() ? 0.0 : (double) schedstat[0].getLargeIntValue() * 1.0e-9;
        const auto status = juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString());
        t.voluntary = statusField (status, "voluntary_ctxt_switches");
        t.involuntary = statusField (status, "nonvoluntary_ctxt_switches");
        sample.threads[task.getFileName().getIntValue()] = t;
    }
    return sample;
}

inline std::vector<std::string> threadNames (pid_t pid)
{
    std::vector<std::string> names;
    for (const auto& [tid, t] : sampleProcess (pid).threads)
        names.push_back (t.name);
    return names;
}

// What a process did between two samples. Threads that ended in between are not counted.
struct Usage
{
    double seconds = 0.0;
    double cpuPercent = 0.0;     // of one core, all threads
    double messagePercent = 0.0; // the main thread, which runs the message loop
    double wakeUps = 0.0;        // voluntary context switches a second, all threads
    double preemptions = 0.0;    // involuntary ones, a second
    std::map<std::string, double> wakeUpsByThread, cpuByThread; // by name ("message thread" for the main one)
};

inline Usage usageBetween (pid_t pid, const ProcessSample& a, const ProcessSample& b)
{
    Usage u;
    u.seconds = b.wallSeconds - a.wallSeconds;
    if (u.seconds <= 0.0)
        return u;

    for (const auto& [tid, after] : b.threads)
    {
        const auto it = a.threads.find (tid);
        const ThreadSample before = it != a.threads.end() ? it->second : ThreadSample {};
        const auto name = tid == (int) pid ? std::string ("message thread") : after.name;
        const auto cpu = (after.cpuSeconds - before.cpuSeconds) / u.seconds * 100.0;
        const auto wakes = (double) (after.voluntary - before.voluntary) / u.seconds;
        u.cpuPercent += cpu;
        u.wakeUps += wakes;
        u.preemptions += (double) (after.involuntary - before.involuntary) / u.seconds;
        u.cpuByThread[name] += cpu;
        u.wakeUpsByThread[name] += wakes;
        if (tid == (int) pid)
            u.messagePercent = cpu;
    }
    return u;
}

inline Usage measureFor (pid_t pid, double seconds)
{
    const auto before = sampleProcess (pid);
    juce::Thread::sleep ((int) (seconds * 1000.0));
    return usageBetween (pid, before, sampleProcess (pid));
}

inline double medianOf (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The median of each figure over rounds; per thread, of the threads every round had.
inline Usage medianUsage (const std::vector<Usage>& rounds)
{
    Usage m;
    if (rounds.empty())
        return m;
    const auto of = [&] (auto field)
    {
        std::vector<double> v;
        for (const auto& r : rounds)
            v.push_back (field (r));
        return medianOf (v);
    };
    m.seconds = of ([] (const Usage& u) { return u.seconds; });
    m.cpuPercent = of ([] (const Usage& u) { return u.cpuPercent; });
    m.messagePercent = of ([] (const Usage& u) { return u.messagePercent; });
    m.wakeUps = of ([] (const Usage& u) { return u.wakeUps; });
    m.preemptions = of ([] (const Usage& u) { return u.preemptions; });
    for (const auto& [name, unused] : rounds.front().wakeUpsByThread)
    {
        m.wakeUpsByThread[name] = of ([&name] (const Usage& u) { const auto i = u.wakeUpsByThread.find (name); return i != u.wakeUpsByThread.end() ? i->second : 0.0; });
        m.cpuByThread[name] = of ([&name] (const Usage& u) { const auto i = u.cpuByThread.find (name); return i != u.cpuByThread.end() ? i->second : 0.0; });
    }
    return m;
}

inline void printThreads (const Usage& u, const char* indent = "    ")
{
    for (const auto& [name, wakes] : u.wakeUpsByThread)
    {
        const auto cpu = u.cpuByThread.at (name);
        if (wakes >= 0.05 || cpu >= 0.005)
            std::printf ("%s%-22s %7.3f %% %8.1f wake-ups/s\n", indent, name.c_str(), cpu, wakes);
    }
}

//==============================================================================
// A child process started with an argument list, ended with SIGTERM (SIGKILL after 10 s).
class Child
{
public:
    explicit Child (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid = 0;
    }

    ~Child() { stop(); }

    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    bool isRunning() const
    {
        if (pid <= 0)
            return false;
        int status = 0;
        return waitpid (pid, &status, WNOHANG) == 0;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000 && waitpid (pid, &status, WNOHANG) == 0; ++i)
            juce::Thread::sleep (10);
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        pid = 0;
    }

    pid_t pid = 0;
};

inline juce::String runXdotool (const juce::StringArray& arguments)
{
    auto args = arguments;
    args.insert (0, "xdotool");
    return test::runCommand (args, 10000).output;
}

// The first visible window of the process, waiting at most `timeoutMs`.
inline juce::String waitForWindow (pid_t pid, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        for (const auto& line : juce::StringArray::fromLines (runXdotool ({ "search", "--onlyvisible", "--pid", juce::String ((int) pid) })))
            if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                return line;
        juce::Thread::sleep (100);
    }
    return {};
}

// The pointer outside the 1180 x 760 windows at the screen's corner, as when their user works
// elsewhere: over the program's window its tooltips would poll it.
inline void parkPointer()
{
    runXdotool ({ "mousemove", "1275", "795" });
}

inline void pressKey (const juce::String& window, const char* key)
{
    runXdotool ({ "windowfocus", "--sync", window });
    runXdotool ({ "key", key });
}

// Waits until the process has (or no longer has) a thread of that name.
inline bool waitForThread (pid_t pid, const std::string& name, bool present, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto names = threadNames (pid);
        if ((std::find (names.begin(), names.end(), name) != names.end()) == present)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

// The thread that feeds the open output device: the sound server's own device, as a server runs
// in every benchmark.
inline const std::string deviceThread = "quenwick.output";

//==============================================================================
// A library root for the program: `tracks` tracks that all play one stereo 44.1 kHz WAV of
// `seconds`, the first selected at `speed`, and a 1180 x 760 window at the screen's corner, so
// that the waveform is the strip the window floor repaints.
inline bool writeProgramLibrary (const juce::File& root, int tracks, double seconds, double speed,
                                 const std::function<float (int, juce::int64)>& sound)
{
    const auto media = root.getChildFile ("Media");
    media.createDirectory();
    const auto file = media.getChildFile ("track.wav");
    if (! file.existsAsFile())
    {
        test::FixtureAudio audio;
        audio.frames = (juce::int64) (seconds * audio.sampleRate);
        audio.sample = sound;
        if (! test::writeAudioFixture (file, audio))
            return false;
    }

    LibraryDocument document;
    for (int i = 0; i < tracks; ++i)
        document.tracks.emplace_back ("track.wav", "Track " + juce::String (i), "Soloist " + juce::String (i % 17), "Guitar",
                                      1960 + i % 50, seconds, juce::Uuid());
    document.tracks.edit (0).speed = speed;
    document.selectedTrackID = document.tracks.front().id;
    root.getChildFile ("Waveforms").createDirectory();
    return root.getChildFile ("library.json").replaceWithText (writeLibraryText (document), false, false, "\n")
        && root.getChildFile ("window-state.txt").replaceWithText ("0 0 1180 760", false, false, "\n");
}

// The program's waveform in that window, and so the floor's strip.
constexpr int canvasWidth = 854;

inline juce::File siblingProgram (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
}

inline juce::File defaultApp()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("src/app/Quenwick");
}

inline void printMachineLoad()
{
    const auto load = juce::File ("/proc/loadavg").loadFileAsString().trim();
    std::printf ("machine: %d processors, load average %s\n", juce::SystemStats::getNumCpus(), load.toRawUTF8());
}

} // namespace quenwick::bench
