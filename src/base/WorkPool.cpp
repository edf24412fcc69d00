#include "base/WorkPool.h"

#include "base/ThreadPriority.h"

namespace quenwick
{
namespace
{

struct CurrentJob
{
    const std::atomic<juce::uint64>* interruptions = nullptr;
    juce::uint64 startedAt = 0;
};

thread_local CurrentJob currentJob;

} // namespace

class WorkPool::Worker : public juce::Thread
{
public:
    explicit Worker (WorkPool& p) : juce::Thread (p.threadName), pool (p) {}
    ~Worker() override { stopThread (-1); }

private:
    void run() override
    {
        threadpriority::keepBelowSound();
        pool.run();
    }

    WorkPool& pool;
};

WorkPool::WorkPool (int maximum, juce::String name)
    : maximumThreads (std::max (1, maximum)), threadName (std::move (name))
{
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard lock (mutex);
        queue.clear();
        stopping = true;
        ++interruptions;
    }
    wake.notify_all();

    threads.clear(); // each waits for its thread to end
}

void WorkPool::addJob (std::function<void()> job)
{
    {
        const std::lock_guard lock (mutex);
        queue.push_back (std::move (job));

        // Every thread busy: one more, while the pool may grow.
        if (idle < (int) queue.size() && (int) threads.size() < maximumThreads)
        {
            ++idle; // counted before it runs, so the next job does not start another for this one
            threads.push_back (std::make_unique<Worker> (*this));
            threads.back()->startThread();
        }
    }
    wake.notify_one();
}

int WorkPool::getNumJobs() const
{
    const std::lock_guard lock (mutex);
    return (int) queue.size() + running;
}

int WorkPool::getNumThreadsStarted() const
{
    const std::lock_guard lock (mutex);
    return (int) threads.size();
}

int WorkPool::getNumIdleThreads() const
{
    const std::lock_guard lock (mutex);
    return idle;
}

bool WorkPool::removeAllJobs (bool interruptRunningJobs, int timeOutMs)
{
    std::unique_lock lock (mutex);
    queue.clear();

    if (interruptRunningJobs)
        ++interruptions;

    const auto ended = [this] { return running == 0; };

    if (timeOutMs < 0)
    {
        finished.wait (lock, ended);
        return true;
    }

    return finished.wait_for (lock, std::chrono::milliseconds (timeOutMs), ended);
}

bool WorkPool::currentJobShouldExit()
{
    return currentJob.interruptions != nullptr && currentJob.interruptions->load() != currentJob.startedAt;
}

void WorkPool::run()
{
    std::unique_lock lock (mutex);

    for (;;)
    {
        // No deadline: an idle thread wakes only for a job or the end.
        wake.wait (lock, [this] { return stopping || ! queue.empty(); });

        if (stopping)
            return;

        auto job = std::move (queue.front());
        queue.pop_front();
        --idle;
        ++running;
        currentJob = { &interruptions, interruptions.load() };
        lock.unlock();

        if (job)
            job();
        job = nullptr; // what it holds goes before the job counts as done

        lock.lock();
        currentJob = {};
        --running;
        ++idle;
        finished.notify_all();
    }
}

} // namespace quenwick
