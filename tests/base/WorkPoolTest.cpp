#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "base/WorkPool.h"

namespace quenwick
{
namespace
{

// Spins (briefly sleeping) until the condition holds; false after ten seconds.
template <typename Condition>
bool waitUntil (Condition condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (1);
    }
    return condition();
}

// The system call each thread of this process named `name` is blocked in, as /proc tells it:
// the number and the arguments. Empty for a thread that is running.
std::vector<juce::StringArray> blockedCallsOfThreads (const juce::String& name)
{
    std::vector<juce::StringArray> calls;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != name)
            continue;
        calls.push_back (juce::StringArray::fromTokens (task.getChildFile ("syscall").loadFileAsString().trim(), " ", ""));
    }
    return calls;
}

TEST (WorkPool, RunsEveryJobOnNoMoreThreadsThanAllowedStartingThemOnlyWhenNeeded)
{
    WorkPool pool (2, "wp-count");
    EXPECT_EQ (pool.getNumThreadsStarted(), 0) << "no threads before there is work";

    std::atomic<bool> release { false };
    std::atomic<int> ran { 0 }, atOnce { 0 }, mostAtOnce { 0 };
    std::mutex idsLock;
    std::set<std::thread::id> ids;

    for (int i = 0; i < 20; ++i)
        pool.addJob ([&]
        {
            const auto now = ++atOnce;
            for (auto most = mostAtOnce.load(); now > most && ! mostAtOnce.compare_exchange_weak (most, now);)
                ;
            {
                const std::lock_guard lock (idsLock);
                ids.insert (std::this_thread::get_id());
            }
            while (! release.load())
                juce::Thread::sleep (1);
            --atOnce;
            ++ran;
        });

    ASSERT_TRUE (waitUntil ([&] { return atOnce.load() == 2; }));
    EXPECT_EQ (pool.getNumJobs(), 20) << "running and waiting jobs both count";
    release = true;

    ASSERT_TRUE (waitUntil ([&] { return pool.getNumJobs() == 0; }));
    EXPECT_EQ (ran.load(), 20);
    EXPECT_EQ (mostAtOnce.load(), 2);
    EXPECT_EQ (ids.size(), 2u);
    EXPECT_EQ (pool.getNumThreadsStarted(), 2);

    // One job at a time later on reuses a waiting thread.
    pool.addJob ([&] { ++ran; });
    ASSERT_TRUE (waitUntil ([&] { return ran.load() == 21 && pool.getNumJobs() == 0; }));
    EXPECT_EQ (pool.getNumThreadsStarted(), 2);
}

TEST (WorkPool, AnIdleThreadSleepsWithoutADeadline)
{
    WorkPool pool (2, "wp-idle");
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 4; ++i)
        pool.addJob ([&] { juce::Thread::sleep (5); ++ran; });

    ASSERT_TRUE (waitUntil ([&] { return ran.load() == 4 && pool.getNumIdleThreads() == 2; }));

    // Both threads blocked in futex (202 on x86-64) waiting for a job. A wait with a deadline
    // passes its timeout as the fourth value; one that only a job or the end wakes passes none.
    std::vector<juce::StringArray> calls;
    ASSERT_TRUE (waitUntil ([&]
    {
        calls = blockedCallsOfThreads ("wp-idle");
        return calls.size() == 2 && std::all_of (calls.begin(), calls.end(), [] (const auto& c) { return c.size() > 4 && c[0] == "202"; });
    })) << "the idle threads never blocked";

    for (const auto& call : calls)
        EXPECT_EQ (call[4], "0x0") << "an idle thread would wake on its own: " << call.joinIntoString (" ");
}

// A job that tells when it starts and runs until its pool asks it to end.
std::function<void()> runUntilAskedToEnd (std::atomic<bool>& started, std::atomic<bool>& sawExit)
{
    return [&started, &sawExit]
    {
        started = true;
        while (! WorkPool::currentJobShouldExit())
            juce::Thread::sleep (1);
        sawExit = true;
    };
}

TEST (WorkPool, RemovingAllJobsDropsTheWaitingOnesAndAsksTheRunningOnesToEnd)
{
    WorkPool pool (1, "wp-remove");
    std::atomic<bool> started { false }, sawExit { false }, waitingRan { false };

    EXPECT_FALSE (WorkPool::currentJobShouldExit()) << "no pool's thread";

    pool.addJob (runUntilAskedToEnd (started, sawExit));
    pool.addJob ([&] { waitingRan = true; });

    ASSERT_TRUE (waitUntil ([&] { return started.load(); }));
    EXPECT_TRUE (pool.removeAllJobs (true, 10000));
    EXPECT_TRUE (sawExit.load());
    EXPECT_EQ (pool.getNumJobs(), 0);

    // A job added afterwards is not asked to end, and runs.
    std::atomic<int> later { -1 };
    pool.addJob ([&] { later = WorkPool::currentJobShouldExit() ? 1 : 0; });
    ASSERT_TRUE (waitUntil ([&] { return later.load() != -1; }));
    EXPECT_EQ (later.load(), 0);
    EXPECT_FALSE (waitingRan.load()) << "the job that waited was dropped";

    // Without interrupting, a running job is waited for until the time is up.
    std::atomic<bool> go { false };
    pool.addJob ([&] { while (! go.load()) juce::Thread::sleep (1); });
    ASSERT_TRUE (waitUntil ([&] { return pool.getNumJobs() == 1 && pool.getNumIdleThreads() == 0; }));
    EXPECT_FALSE (pool.removeAllJobs (false, 20)) << "the job still runs";
    go = true;
    EXPECT_TRUE (pool.removeAllJobs (false, -1));
}

TEST (WorkPool, EndingThePoolDropsWaitingJobsAndEndsTheRunningOne)
{
    std::atomic<bool> started { false }, sawExit { false }, waitingRan { false };
    {
        WorkPool pool (1, "wp-end");
        pool.addJob (runUntilAskedToEnd (started, sawExit));
        pool.addJob ([&] { waitingRan = true; });
        ASSERT_TRUE (waitUntil ([&] { return started.load(); }));
    }
    EXPECT_TRUE (sawExit.load());
    EXPECT_FALSE (waitingRan.load());
}

} // namespace
} // namespace quenwick
