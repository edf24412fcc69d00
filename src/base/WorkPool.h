#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Runs jobs on up to a fixed number of threads, in the order they were added. A thread starts
// when a job finds none free, and an idle one sleeps until the next job comes: an idle program
// wakes for nothing here.
class WorkPool
{
public:
    explicit WorkPool (int maximumThreads, juce::String threadName = "Pool");
    // Drops the jobs not started, asks the running ones to end and waits for them.
    ~WorkPool();

    WorkPool (const WorkPool&) = delete;
    WorkPool& operator= (const WorkPool&) = delete;

    void addJob (std::function<void()> job);

    // Waiting and running.
    int getNumJobs() const;
    int getNumThreads() const { return maximumThreads; }
    // Threads started so far.
    int getNumThreadsStarted() const;
    // Threads waiting for a job.
    int getNumIdleThreads() const;

    // Drops the jobs not started; with `interruptRunningJobs` the running ones see
    // currentJobShouldExit. Waits up to timeOutMs (-1: for ever) for the running ones to end and
    // tells whether they did.
    bool removeAllJobs (bool interruptRunningJobs, int timeOutMs);

    // On a pool's thread: the job it runs was asked to end. Elsewhere false.
    static bool currentJobShouldExit();

private:
    void run();

    const int maximumThreads;
    const juce::String threadName;

    mutable std::mutex mutex;
    std::condition_variable wake, finished;
    std::deque<std::function<void()>> queue;
    class Worker;
    std::vector<std::unique_ptr<Worker>> threads;
    int running = 0, idle = 0;
    bool stopping = false;
    std::atomic<juce::uint64> interruptions { 0 }; // a running job that began before the latest is to end
};

} // namespace quenwick
