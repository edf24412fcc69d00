#pragma once

// Busy child processes that load the processors while a benchmark plays, and the command-line
// helpers of the benchmarks that start them. A benchmark's main starts with
//     if (auto code = quenwick::bench::BusyLoad::runIfChild (args)) return *code;

#include <memory>
#include <optional>
#include <vector>

#include <sched.h>

#include <juce_core/juce_core.h>

#include "BenchSupport.h"

namespace quenwick::bench
{

// The processors this process may run on.
inline std::vector<int> usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    std::vector<int> cpus;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET (i, &set))
                cpus.push_back (i);
    return cpus;
}

class BusyLoad
{
public:
    // Starts `count` copies of this program, each spinning for `seconds`.
    BusyLoad (int count, double seconds)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        for (int i = 0; i < count; ++i)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            children.back()->start (juce::StringArray { self, "--burn", juce::String (seconds) }, 0);
        }
    }

    ~BusyLoad()
    {
        for (auto& child : children)
            child->kill();
    }

    BusyLoad (const BusyLoad&) = delete;
    BusyLoad& operator= (const BusyLoad&) = delete;

    // In a child started above: spins for the time it was given and tells the exit code.
    static std::optional<int> runIfChild (const juce::StringArray& args)
    {
        if (! args.contains ("--burn"))
            return std::nullopt;

        const auto end = juce::Time::getMillisecondCounterHiRes() + argumentAfter (args, "--burn", "1").getDoubleValue() * 1000.0;
        volatile double sink = 0.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            for (int i = 0; i < 100000; ++i)
                sink = sink + (double) i * 1.0e-9;
        return 0;
    }

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
};

} // namespace quenwick::bench
