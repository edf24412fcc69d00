// Playback under CPU load: a private PulseAudio server with a null sink, a track of chords played
// by the engine through the shared output while N busy child processes load the processors, for
// increasing N. Beside it, its floor: a bare callback writing a sine through the same output under
// the same load. Each is run with the threads that make sound at the rank the program gives them
// ("realtime", where the system allows it) and at ordinary rank ("ordinary", as a user without
// realtime rights has them), the runs of one load taking turns. For each run: the holes heard in
// the sink's monitor, the device blocks the engine could not fill (its under-runs) and the longest
// wait between two device callbacks; at the end, the highest load each rank held without a hole
// or an under-run.
//
//   bench_underruns [--seconds S] [--loads 0,8,16,24,32] [--cpus K] [--rounds R] [--speed X]
//                   [--buffer FRAMES] [--ranks realtime,ordinary]
//
// --cpus (4 by default) pins this process, its server and its busy processes to K of the
// processors it may use, so that a large machine shared with others behaves like a small one (0:
// all of them); --speed below 1 plays the track stretched, the producer's heaviest work;
// --buffer overrides the output's device buffer, to compare sizes.
//
//   bench_underruns --stalls 0.1,0.25,0.5 [--rounds R]
//
// measures instead what a stop of the whole sound path costs: a child process plays a steady
// tone through the engine and the shared output, is stopped (SIGSTOP) for each time given and let
// go on (SIGCONT), and the monitor (recorded as parecord records it) tells the silence heard
// after the stop. Its floor: a bare libpulse client writing a sine with blocking writes
// (pa_simple), asking for the output's buffer; pa_simple has the server hold its whole latency
// in it, so it keeps less margin.
//
//   bench_underruns --stalls 0.1,0.25,0.5 --program [--app PATH] [--beside PATH] [--rounds R] [--ordinary]
//
// does the same to the whole running program, as its user has it (needs a display: run it under
// xvfb-run): with a home of its own it imports a music-like MP3 that ffmpeg makes, plays it, sets
// a loop of a few seconds around the playhead with [ and ], and is stopped while the loop plays;
// the monitor is recorded as parecord records it, in the server's default fragments. --beside
// takes a second build (an older output, say), measured in turns with the first; --ordinary
// starts the programs without realtime rights (setpriv and prlimit), as most users run them.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <sched.h>

#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

#include "BenchSupport.h"
#include "BusyLoad.h"
#include "ProgramBench.h"
#include "audio/AudioEngine.h"
#include "audio/AudioOutput.h"
#include "audio/GapMonitor.h"
#include "audio/PulseConnection.h"
#include "audio/ThreadScheduling.h"
#include "base/ThreadPriority.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace
{
using namespace quenwick;

using bench::argumentAfter;
using bench::usableProcessors;

// The last K processors this process may use, for it and everything it starts from now on.
bool pinTo (int count)
{
    const auto cpus = usableProcessors();
    if (count <= 0 || count > (int) cpus.size())
        return false;
    cpu_set_t set;
    CPU_ZERO (&set);
    for (int i = (int) cpus.size() - count; i < (int) cpus.size(); ++i)
        CPU_SET (cpus[(size_t) i], &set);
    return sched_setaffinity (0, sizeof (set), &set) == 0;
}

juce::String loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
}

// Watches the device's pace from its own thread: the longest time between two callbacks.
class CadenceProbe : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);

        const auto now = juce::Time::getHighResolutionTicks();
        const auto before = last.exchange (now);
        if (before != 0)
        {
            const auto gap = juce::Time::highResolutionTicksToSeconds (now - before);
            if (gap > longest.load())
                longest = gap;
        }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override { reset(); }
    void audioDeviceStopped() override {}

    void reset()
    {
        last = 0;
        longest = 0.0;
    }

    double longestSeconds() const { return longest.load(); }

private:
    std::atomic<juce::int64> last { 0 };
    std::atomic<double> longest { 0.0 };
};

// The floor: nothing but a sine written straight into the device's buffers.
class BareSine : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        const double step = juce::MathConstants<double>::twoPi * 440.0 / rate;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = (float) (0.5 * std::sin (phase));
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = v;
        }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        rate = device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 44100.0;
    }
    void audioDeviceStopped() override {}

private:
    double phase = 0.0, rate = 44100.0;
};

// The device's first callbacks after it opens come late on this server: the pace counts from
// the first sound heard.
struct ProbeArming
{
    ProbeArming (CadenceProbe& p, const test::GapMonitor& m) : probe (p), monitor (m) {}

    void check()
    {
        if (! armed && monitor.heardTone())
        {
            probe.reset();
            armed = true;
            heardAfterMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        }
    }

    CadenceProbe& probe;
    const test::GapMonitor& monitor;
    bool armed = false;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    double heardAfterMs = 0.0;
};

struct Outcome
{
    bool played = false;
    int gaps = 0;
    double holeMs = 0.0, longestHoleMs = 0.0;
    int underruns = -1; // the engine's own count; -1 for the floor
    double longestCallbackGapMs = 0.0;
    double firstSoundMs = 0.0; // from play to the first sound the monitor heard, its own delay included
    juce::String threads, holes;
};

Outcome summarise (const test::GapMonitor& monitor, const CadenceProbe& probe)
{
    Outcome o;
    for (const auto& gap : monitor.gaps())
    {
        ++o.gaps;
        const double ms = gap.frames / 44.1;
        o.holeMs += ms;
        o.longestHoleMs = std::max (o.longestHoleMs, ms);
    }
    o.longestCallbackGapMs = 1000.0 * probe.longestSeconds();
    o.holes = monitor.describe();
    return o;
}

double cpuSeconds (int tid)
{
    const auto stat = juce::File ("/proc/self/task/" + juce::String (tid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    return fields.size() > 13 ? (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / 100.0 : 0.0;
}

juce::String describeThreads()
{
    juce::String text;
    for (const auto& t : test::threadsOfThisProcess())
        if (t.name.startsWith ("quenwick.audio") || t.name == "quenwick.output" || t.name == "JUCE ALSA" || t.name == "threaded-ml")
            text << t.name << " " << t.describe() << " " << juce::String (cpuSeconds (t.tid), 2) << " s; ";
    return text;
}

// Waits until what the last run left in the server has played out, so that the next run's
// monitor does not hear its end followed by the quiet before its own sound.
void drain (const test::PulseServer& server)
{
    test::MonitorCapture capture (server);
    capture.watchLevel (0.01f);
    if (capture.start())
        test::pumpMessagesUntil ([&] { return capture.framesCaptured() >= 13230
                                              && (capture.loudFrames() == 0 || capture.quietFramesSinceLoud() >= 13230); }, 10000);
}

Outcome playFloor (const test::PulseServer& server, double seconds, CadenceProbe& probe)
{
    juce::SharedResourcePointer<AudioOutput> shared;
    auto& output = *shared;
    test::GapMonitor monitor (server);
    if (! monitor.start() || ! output.ensureOpen())
        return {};

    BareSine sine;
    // It sounds throughout: the output keeps its device.
    output.watchSounding (&sine, [] { return true; });
    output.addCallback (&sine);
    ProbeArming arming (probe, monitor);
    const bool played = test::pumpMessagesUntil ([&] { arming.check(); return monitor.framesSinceTone() >= (juce::int64) (seconds * 44100.0); },
                                                 (int) (seconds * 1000.0) + 60000);
    const auto threads = describeThreads();
    monitor.stop();
    output.removeCallback (&sine);
    output.unwatchSounding (&sine);

    auto o = summarise (monitor, probe);
    o.played = played;
    o.threads = threads;
    return o;
}

Outcome playEngine (const test::PulseServer& server, const juce::File& track, double seconds, double speed,
                    CadenceProbe& probe)
{
    test::GapMonitor monitor (server);
    AudioEngine engine;
    if (! monitor.start() || ! engine.loadFile (track, 0.0))
        return {};
    engine.setSpeed (speed);

    ProbeArming arming (probe, monitor);
    engine.play();
    const bool played = engine.isPlaying()
                     && test::pumpMessagesUntil ([&] { arming.check(); return engine.getPosition() >= seconds * speed || ! engine.isPlaying(); },
                                                 (int) (seconds * 1000.0) + 60000);
    const auto threads = describeThreads();
    monitor.stop();
    engine.pause();

    auto o = summarise (monitor, probe);
    o.played = played && monitor.heardTone();
    o.underruns = engine.deviceUnderruns();
    o.firstSoundMs = arming.heardAfterMs;
    o.threads = threads;
    return o;
}

juce::String line (const Outcome& o)
{
    if (! o.played)
        return "did not play";
    juce::String s;
    s << o.gaps << " holes (" << juce::String (juce::roundToInt (o.holeMs)) << " ms, longest " << juce::String (juce::roundToInt (o.longestHoleMs)) << " ms)";
    if (o.underruns >= 0)
        s << ", " << o.underruns << " engine under-runs, heard " << juce::String (juce::roundToInt (o.firstSoundMs)) << " ms after play";
    s << ", longest wait between callbacks " << juce::String (juce::roundToInt (o.longestCallbackGapMs)) << " ms";
    if (o.gaps > 0)
        s << "\n          " << o.holes;
    return s;
}

struct Tally
{
    int rounds = 0, holes = 0, underruns = 0, failed = 0;
    double holeMs = 0.0, worstWaitMs = 0.0;

    void add (const Outcome& o)
    {
        ++rounds;
        if (! o.played)
        {
            ++failed;
            return;
        }
        holes += o.gaps;
        holeMs += o.holeMs;
        underruns += std::max (0, o.underruns);
        worstWaitMs = std::max (worstWaitMs, o.longestCallbackGapMs);
    }

    bool clean() const { return failed == 0 && holes == 0 && underruns == 0; }
};

//==============================================================================
// The stall runs' children (bench::Child), each a process of its own that plays until it is ended.

int playEngineChild (const juce::File& tone, bool ordinary)
{
    std::unique_ptr<test::ScopedOrdinaryUser> user;
    if (ordinary)
        user = std::make_unique<test::ScopedOrdinaryUser>();
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<AudioOutput> output;
    AudioEngine engine;
    if (! engine.loadFile (tone, 0.0))
        return 1;
    engine.play();
    if (! engine.isPlaying())
        return 1;
    test::pumpMessagesUntil ([&] { return ! engine.isPlaying(); }, 600000);
    return 0;
}

// Blocking writes of a sine, in blocks of the output's size into a buffer four of them long:
// as little as a client of the server can be.
int playFloorChild (bool ordinary)
{
    std::unique_ptr<test::ScopedOrdinaryUser> user;
    if (ordinary)
        user = std::make_unique<test::ScopedOrdinaryUser>();
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = 44100;
    spec.channels = 2;
    constexpr int block = AudioOutput::bufferFrames;
    const auto attr = playbackBufferAttr (block * 2 * sizeof (float), 4);

    pa_simple* stream = nullptr;
    {
        // Its client thread starts with this rank.
        const threadpriority::ScopedSoundRank rank (threadpriority::deviceRealtime);
        stream = pa_simple_new (nullptr, "bench-floor", PA_STREAM_PLAYBACK, nullptr, "sine", &spec, nullptr, &attr, nullptr);
    }
    if (stream == nullptr)
        return 1;
    threadpriority::raiseForSound (threadpriority::deviceRealtime);

    std::vector<float> samples (2 * block);
    double phase = 0.0;
    const double step = juce::MathConstants<double>::twoPi * 440.0 / 44100.0;
    for (;;)
    {
        for (int i = 0; i < block; ++i)
        {
            samples[(size_t) (2 * i)] = samples[(size_t) (2 * i + 1)] = (float) (0.5 * std::sin (phase));
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
        }
        if (pa_simple_write (stream, samples.data(), samples.size() * sizeof (float), nullptr) < 0)
            break;
    }
    pa_simple_free (stream);
    return 1;
}

struct StallTally
{
    int runs = 0, failed = 0;
    double stoppedMs = 0.0, silenceMs = 0.0, worstMs = 0.0;

    void add (const test::StallHeard& h)
    {
        ++runs;
        if (! h.heard)
        {
            ++failed;
            return;
        }
        stoppedMs += h.stoppedMs;
        silenceMs += h.silenceMs;
        worstMs = std::max (worstMs, h.silenceMs);
    }

    juce::String describe() const
    {
        const int n = runs - failed;
        if (n == 0)
            return "did not play";
        return juce::String (juce::roundToInt (stoppedMs / n)) + " ms stopped, " + juce::String (juce::roundToInt (silenceMs / n))
             + " ms silence (worst " + juce::String (juce::roundToInt (worstMs)) + " ms)" + (failed > 0 ? ", " + juce::String (failed) + " runs did not play" : juce::String());
    }
};

// What every run plays through: the framework, a private sound server and a folder for its files.
struct SoundRig
{
    bool ready() const
    {
        if (! server.isRunning())
            std::printf ("no sound server: %s\n", server.error().toRawUTF8());
        return server.isRunning();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    test::PulseServer server;
    test::TempFolder folder;
};

int runStalls (const std::vector<double>& stalls, int rounds, const juce::StringArray& ranks)
{
    SoundRig rig;
    if (! rig.ready())
        return 1;
    auto& server = rig.server;
    auto& folder = rig.folder;
    const auto tone = folder.child ("tone.wav");
    if (! test::writeSteadyTone (tone, 120.0))
        return 1;

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::printf ("stalls of the whole sound path: a child plays a steady tone, is stopped and let go on; "
                 "the silence the sink's monitor heard after the stop (%d rounds, load %s)\n",
                 rounds, loadAverage().toRawUTF8());
    std::fflush (stdout);

    std::map<std::tuple<double, bool, juce::String>, StallTally> tallies;
    for (int round = 0; round < rounds; ++round)
    {
        for (const double stall : stalls)
        {
            for (const auto& rank : ranks)
            {
                for (const bool engine : { true, false })
                {
                    drain (server);
                    // Recorded as parecord records it: 10 ms fragments would keep the sink's
                    // pace short and hide a path that starts its stream anew.
                    test::GapMonitor monitor (server, test::MonitorCapture::Fragments::serverDefault);
                    if (! monitor.start())
                        return 1;
                    std::vector<std::string> arguments { self };
                    if (engine)
                        arguments.insert (arguments.end(), { "--play-engine", tone.getFullPathName().toStdString() });
                    else
                        arguments.push_back ("--play-floor");
                    if (rank == "ordinary")
                        arguments.push_back ("--ordinary");
                    const bench::Child child (arguments);
                    const auto heard = test::listenThroughStall (monitor, child.pid, stall, 5.0);
                    tallies[{ stall, engine, rank }].add (heard);
                    std::printf ("  round %d, %.2f s stop, %s, %s: %s\n", round + 1, stall, engine ? "program" : "floor  ", rank.toRawUTF8(),
                                 heard.heard ? (juce::String (heard.stoppedMs, 0) + " ms stopped, " + juce::String (heard.silenceMs, 0)
                                                + " ms silence").toRawUTF8()
                                             : ("did not play: " + monitor.describe()).toRawUTF8());
                    std::fflush (stdout);
                }
            }
        }
    }

    std::printf ("\nstop, rank | program: silence after it | floor (bare pa_simple client): silence after it\n");
    bool held = true;
    for (const double stall : stalls)
    {
        for (const auto& rank : ranks)
        {
            const auto& p = tallies[{ stall, true, rank }];
            const auto& f = tallies[{ stall, false, rank }];
            std::printf ("%.2f s, %-8s | %s | %s\n", stall, rank.toRawUTF8(), p.describe().toRawUTF8(), f.describe().toRawUTF8());
            held = held && p.failed == 0 && p.worstMs <= 1000.0 * stall;
        }
    }
    std::printf ("target: no more silence than the stop itself\n");
    return held ? 0 : 2;
}

//==============================================================================
// The whole program: what a user hears when it stops while a loop plays.

// A minute of something like music: two voices stepping through chords at different rates over
// a bed of noise, loud enough to be heard at once and never quiet for a millisecond.
bool writeMusicLike (const juce::File& target)
{
    const juce::String left = "0.3*sin(2*PI*t*220*pow(2,floor(mod(t*2,8))/12))*(0.6+0.4*sin(2*PI*t*2))"
                              "+0.15*sin(2*PI*t*330*pow(2,floor(mod(t,5))/12))+0.05*(random(0)-0.5)";
    const juce::String right = "0.3*sin(2*PI*t*165*pow(2,floor(mod(t*3,7))/12))*(0.6+0.4*cos(2*PI*t*1.5))"
                               "+0.15*sin(2*PI*t*440*pow(2,floor(mod(t,3))/12))+0.05*(random(1)-0.5)";
    return test::runCommand ({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               // The quotes are the filter graph's own: its commas would part filters.
                               "aevalsrc=exprs='" + left + "|" + right + "':s=44100:d=60", "-c:a", "libmp3lame", "-b:a", "192k",
                               target.getFullPathName() }, 60000).exitCode == 0
        && target.existsAsFile();
}

// Starts the program on a home of its own with the file to import, names the track, plays it
// and loops a few seconds of it, as its user would with the keys; the stalls are then measured
// on it. Empty when something along the way did not happen.
std::vector<test::StallHeard> stallProgram (const juce::File& app, const juce::File& music, const std::vector<double>& stalls,
                                            const test::PulseServer& server, const juce::File& home, bool ordinary)
{
    home.deleteRecursively();
    const auto runtime = home.getChildFile ("runtime");
    for (const auto& folder : { home.getChildFile (".config"), home.getChildFile (".local/share"), runtime })
        folder.createDirectory();
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    const test::ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
    const test::ScopedEnv configEnv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8());
    const test::ScopedEnv dataEnv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8());
    const test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8());
    const test::ScopedEnv rootEnv ("QUENWICK_LIBRARY_ROOT", nullptr);

    drain (server);
    std::vector<std::string> arguments { app.getFullPathName().toStdString(), music.getFullPathName().toStdString() };
    if (ordinary) // each runs the next in its own place, so the program keeps the process id
        arguments.insert (arguments.begin(), { "/usr/bin/setpriv", "--bounding-set", "-sys_nice", "/usr/bin/prlimit", "--rtprio=0:0", "--nice=0:0" });
    bench::Child program (arguments);
    const auto window = bench::waitForWindow (program.pid);
    if (window.isEmpty())
        return {};

    // The import asks for the track's name first; its sheet takes the keys once it is painted.
    test::GapMonitor start (server);
    if (! start.start())
        return {};
    const auto heard = [&start] (double seconds) { return start.framesSinceTone() >= (juce::int64) (seconds * test::MonitorCapture::sampleRate); };
    for (int attempt = 0; attempt < 20 && ! heard (0.5); ++attempt)
    {
        bench::runXdotool ({ "windowfocus", "--sync", window });
        if (attempt == 0)
        {
            juce::Thread::sleep (1500);
            bench::runXdotool ({ "type", "--delay", "20", "Tune" });
            bench::pressKey (window, "Return");
            juce::Thread::sleep (1500);
        }
        bench::pressKey (window, "space");
        test::waitUntil ([&] { return heard (0.5); }, 5000);
    }
    if (! heard (0.5))
        return {};
    bench::pressKey (window, "bracketleft");
    const auto loopStart = start.framesSinceTone();
    test::waitUntil ([&] { return start.framesSinceTone() >= loopStart + (juce::int64) (5.0 * test::MonitorCapture::sampleRate); }, 20000);
    bench::pressKey (window, "bracketright");
    bench::pressKey (window, "ctrl+l"); // back to the loop's start: the playhead is past its end by now
    start.stop();

    std::vector<test::StallHeard> results;
    for (const double stall : stalls)
    {
        test::GapMonitor monitor (server, test::MonitorCapture::Fragments::serverDefault);
        if (! monitor.start())
            return {};
        // Past the monitor's fragments of up to two seconds.
        results.push_back (test::listenThroughStall (monitor, program.pid, stall, 5.0));
    }
    return results;
}

int runProgramStalls (const std::vector<double>& stalls, int rounds, const juce::StringArray& args)
{
    const auto app = juce::File (argumentAfter (args, "--app", bench::defaultApp().getFullPathName()));
    const auto beside = argumentAfter (args, "--beside", {});
    if (std::getenv ("DISPLAY") == nullptr || ! app.existsAsFile() || (beside.isNotEmpty() && ! juce::File (beside).existsAsFile()))
    {
        std::printf ("needs a display (run it under xvfb-run) and the program (%s%s)\n", app.getFullPathName().toRawUTF8(),
                     beside.isNotEmpty() ? (" and " + beside).toRawUTF8() : "");
        return 1;
    }

    SoundRig rig;
    if (! rig.ready())
        return 1;
    const auto music = rig.folder.child ("music.mp3");
    if (! writeMusicLike (music))
    {
        std::printf ("ffmpeg did not make the music\n");
        return 1;
    }

    std::vector<juce::File> programs { app };
    if (beside.isNotEmpty())
        programs.push_back (juce::File (beside));

    std::printf ("stalls of the whole running program while a loop plays, %s: the silence the sink's monitor heard after "
                 "each stop (%d rounds in turns, load %s)\n", args.contains ("--ordinary") ? "without realtime rights" : "at the rank it takes",
                 rounds, loadAverage().toRawUTF8());
    std::fflush (stdout);

    std::map<std::pair<size_t, double>, StallTally> tallies;
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t p = 0; p < programs.size(); ++p)
        {
            const auto heard = stallProgram (programs[p], music, stalls, rig.server, rig.folder.child ("home"), args.contains ("--ordinary"));
            if (heard.size() != stalls.size())
            {
                std::printf ("  round %d, %s: the program did not play its loop\n", round + 1, programs[p].getFullPathName().toRawUTF8());
                for (const double stall : stalls)
                    tallies[{ p, stall }].add ({});
                continue;
            }
            for (size_t i = 0; i < stalls.size(); ++i)
            {
                tallies[{ p, stalls[i] }].add (heard[i]);
                if (heard[i].heard)
                    std::printf ("  round %d, program %zu, %.2f s stop: %.0f ms stopped, %.0f ms silence (load %s)\n", round + 1, p + 1,
                                 stalls[i], heard[i].stoppedMs, heard[i].silenceMs, loadAverage().toRawUTF8());
                else
                    std::printf ("  round %d, program %zu, %.2f s stop: did not play on (load %s)\n", round + 1, p + 1, stalls[i],
                                 loadAverage().toRawUTF8());
            }
            std::fflush (stdout);
        }
    }

    std::printf ("\nstop | program 1 (%s): silence after it", app.getFullPathName().toRawUTF8());
    if (programs.size() > 1)
        std::printf (" | program 2 (%s): silence after it", beside.toRawUTF8());
    std::printf ("\n");
    bool held = true;
    for (const double stall : stalls)
    {
        const auto& first = tallies[{ 0, stall }];
        std::printf ("%.2f s | %s", stall, first.describe().toRawUTF8());
        if (programs.size() > 1)
            std::printf (" | %s", tallies[{ 1, stall }].describe().toRawUTF8());
        std::printf ("\n");
        held = held && first.failed == 0 && first.worstMs <= 1000.0 * stall;
    }
    std::printf ("target (program 1): no more silence than the stop itself; load %s\n", loadAverage().toRawUTF8());
    return held ? 0 : 2;
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (const auto code = bench::BusyLoad::runIfChild (args))
        return *code;
    if (args.contains ("--play-engine"))
        return playEngineChild (juce::File (argumentAfter (args, "--play-engine", {})), args.contains ("--ordinary"));
    if (args.contains ("--play-floor"))
        return playFloorChild (args.contains ("--ordinary"));
    if (args.contains ("--stalls"))
    {
        std::vector<double> stalls;
        for (const auto& s : juce::StringArray::fromTokens (argumentAfter (args, "--stalls", "0.1,0.25,0.5"), ",", ""))
            stalls.push_back (s.getDoubleValue());
        const int rounds = std::max (1, argumentAfter (args, "--rounds", "2").getIntValue());
        if (args.contains ("--program"))
            return runProgramStalls (stalls, rounds, args);
        return runStalls (stalls, rounds,
                          juce::StringArray::fromTokens (argumentAfter (args, "--ranks", "realtime,ordinary"), ",", ""));
    }

    const double seconds = argumentAfter (args, "--seconds", "30").getDoubleValue();
    const int rounds = std::max (1, argumentAfter (args, "--rounds", "2").getIntValue());
    const double speed = juce::jlimit (0.25, 2.0, argumentAfter (args, "--speed", "1").getDoubleValue());
    const int cpus = std::min (argumentAfter (args, "--cpus", "4").getIntValue(), (int) usableProcessors().size());
    const int buffer = argumentAfter (args, "--buffer", "0").getIntValue();
    std::vector<int> loads;
    for (const auto& n : juce::StringArray::fromTokens (argumentAfter (args, "--loads", "0,8,16,24,32"), ",", ""))
        loads.push_back (n.getIntValue());
    const auto ranks = juce::StringArray::fromTokens (argumentAfter (args, "--ranks", "realtime,ordinary"), ",", "");

    // Before any thread exists, so that every thread and child inherits it.
    if (cpus > 0 && ! pinTo (cpus))
    {
        std::printf ("cannot pin to %d processors\n", cpus);
        return 1;
    }
    const int processors = (int) usableProcessors().size();

    SoundRig rig;
    if (! rig.ready())
        return 1;
    auto& server = rig.server;
    auto& folder = rig.folder;
    const auto track = folder.child ("chords.wav");
    test::FixtureAudio audio;
    audio.frames = (juce::int64) ((seconds * speed + 5.0) * 44100.0);
    audio.sample = bench::chordSample;
    if (! test::writeAudioFixture (track, audio))
        return 1;

    juce::SharedResourcePointer<AudioOutput> shared;
    auto& output = *shared;
    if (! output.ensureOpen())
    {
        std::printf ("the output did not open\n");
        return 1;
    }
    CadenceProbe probe;
    output.addCallback (&probe);
    auto* device = output.currentDevice();
    std::printf ("device \"%s\" (%s): %d frames a block at %.0f Hz; %d processors; %.0f s a playback at speed %.2f; "
                 "realtime rank %s here\n",
                 device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(), buffer > 0 ? buffer : device->getCurrentBufferSizeSamples(),
                 device->getCurrentSampleRate(), processors, seconds, speed,
                 threadpriority::realtimeAllowed (threadpriority::deviceRealtime) ? "allowed" : "not allowed");
    std::fflush (stdout);

    std::map<std::tuple<juce::String, bool, int>, Tally> tallies;

    for (int round = 0; round < rounds; ++round)
    {
        for (const int load : loads)
        {
            const bench::BusyLoad busy (load, 2.0 * ranks.size() * (seconds + 30.0));

            std::printf ("round %d, %d busy processes on %d processors (machine load %s):\n", round + 1, load, processors,
                         loadAverage().toRawUTF8());
            std::fflush (stdout);

            // Floor and engine, at each rank, take turns going first.
            const int runs = 2 * ranks.size();
            for (int turn = 0; turn < runs; ++turn)
            {
                const int which = (turn + round) % runs;
                const auto& rank = ranks[which / 2];
                const bool engine = which % 2 == 1;

                drain (server);
                std::unique_ptr<test::ScopedOrdinaryUser> ordinary;
                if (rank == "ordinary")
                    ordinary = std::make_unique<test::ScopedOrdinaryUser>();
                // A device opened now, so that its thread starts at this rank.
                output.close();
                output.ensureOpen();
                if (buffer > 0)
                    output.restart (output.deviceState().sampleRate, buffer);

                const auto o = engine ? playEngine (server, track, seconds, speed, probe) : playFloor (server, seconds, probe);
                std::printf ("  %s, %s: %s\n    %s\n", engine ? "engine" : "floor", rank.toRawUTF8(), line (o).toRawUTF8(),
                             o.threads.toRawUTF8());
                std::fflush (stdout);
                tallies[{ rank, engine, load }].add (o);
            }
        }
    }

    output.removeCallback (&probe);

    std::printf ("\nbusy processes, rank | engine: holes, hole time, under-runs, worst wait between callbacks | floor: holes, hole time, worst wait\n");
    std::map<juce::String, int> held;
    for (const auto& rank : ranks)
    {
        bool heldSoFar = true;
        held[rank] = -1;
        for (const int load : loads)
        {
            const auto& e = tallies[{ rank, true, load }];
            const auto& f = tallies[{ rank, false, load }];
            std::printf ("%4d, %-8s | %d, %.0f ms, %d, %.0f ms | %d, %.0f ms, %.0f ms%s\n", load, rank.toRawUTF8(),
                         e.holes, e.holeMs, e.underruns, e.worstWaitMs, f.holes, f.holeMs, f.worstWaitMs,
                         e.failed + f.failed > 0 ? " (a run did not play)" : "");
            heldSoFar = heldSoFar && e.clean();
            if (heldSoFar)
                held[rank] = load;
        }
    }
    for (const auto& rank : ranks)
    {
        if (held[rank] >= 0)
            std::printf ("%s: the playback holds %d busy processes on %d processors without a hole or an under-run\n",
                         rank.toRawUTF8(), held[rank], processors);
        else
            std::printf ("%s: the playback had a hole or an under-run at the lightest load measured\n", rank.toRawUTF8());
    }
    std::printf ("target: no hole and no under-run at any load\n");

    output.close();
    return held[ranks[0]] == loads.back() ? 0 : 2;
}
