#pragma once

#include <utility>
#include <vector>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// How the kernel schedules one thread of this process, read back from the thread's name and id.
struct ThreadScheduling
{
    int tid = 0;
    juce::String name;
    int policy = -1;      // SCHED_OTHER, SCHED_FIFO, SCHED_RR, SCHED_BATCH, SCHED_IDLE
    int rtPriority = 0;   // 1..99 under a realtime policy
    int nice = 0;         // -20..19 under the others

    bool realtime() const { return policy == SCHED_FIFO || policy == SCHED_RR; }

    // Whether this thread runs ahead of another whenever both want a processor.
    bool above (const ThreadScheduling& other) const
    {
        if (realtime() != other.realtime())
            return realtime();
        return realtime() ? rtPriority > other.rtPriority : nice < other.nice;
    }

    juce::String describe() const
    {
        if (realtime())
            return juce::String (policy == SCHED_FIFO ? "FIFO " : "RR ") + juce::String (rtPriority);
        const char* kind = policy == SCHED_BATCH ? "batch" : policy == SCHED_IDLE ? "idle" : "other";
        return juce::String (kind) + " nice " + juce::String (nice);
    }
};

inline std::vector<ThreadScheduling> threadsOfThisProcess()
{
    std::vector<ThreadScheduling> threads;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
    {
        ThreadScheduling t;
        t.tid = entry.getFile().getFileName().getIntValue();
        t.name = entry.getFile().getChildFile ("comm").loadFileAsString().trimEnd();
        t.policy = sched_getscheduler (t.tid);
        sched_param param {};
        if (sched_getparam (t.tid, &param) == 0)
            t.rtPriority = param.sched_priority;
        errno = 0;
        t.nice = getpriority (PRIO_PROCESS, (id_t) t.tid);
        if (t.policy >= 0 && errno == 0)
            threads.push_back (t);
    }
    return threads;
}

inline std::vector<ThreadScheduling> threadsNamed (const juce::String& name)
{
    std::vector<ThreadScheduling> named;
    for (const auto& t : threadsOfThisProcess())
        if (t.name == name)
            named.push_back (t);
    return named;
}

// Makes the calling thread, and every thread it starts meanwhile, as a user's without realtime
// rights: CAP_SYS_NICE leaves its effective set, and the process's limits on realtime priority
// and nice levels go to 0. All comes back at the end of the scope.
class ScopedOrdinaryUser
{
public:
    ScopedOrdinaryUser()
    {
        for (auto& [resource, saved] : limits)
        {
            getrlimit (resource, &saved);
            rlimit none = saved;
            none.rlim_cur = 0;
            setrlimit (resource, &none);
        }

        if (syscall (SYS_capget, &header, caps) == 0)
        {
            auto changed = caps[0];
            changed.effective &= ~CAP_TO_MASK (CAP_SYS_NICE);
            __user_cap_data_struct both[2] { changed, caps[1] };
            dropped = syscall (SYS_capset, &header, both) == 0;
        }
    }

    ~ScopedOrdinaryUser()
    {
        if (dropped)
            syscall (SYS_capset, &header, caps);
        for (auto& [resource, saved] : limits)
            setrlimit (resource, &saved);
    }

    ScopedOrdinaryUser (const ScopedOrdinaryUser&) = delete;
    ScopedOrdinaryUser& operator= (const ScopedOrdinaryUser&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct caps[2] {};
    bool dropped = false;
    std::pair<int, rlimit> limits[2] { { RLIMIT_RTPRIO, {} }, { RLIMIT_NICE, {} } };
};

} // namespace quenwick::test
