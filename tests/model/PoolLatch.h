#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// Occupies every thread of a pool, so that jobs added afterwards wait until release().
class PoolLatch
{
public:
    explicit PoolLatch (juce::ThreadPool& pool)
    {
        const auto threads = pool.getNumThreads();

        for (int i = 0; i < threads; ++i)
            pool.addJob (new LatchJob (state), true);

        while (state->running.load() < threads)
            juce::Thread::sleep (1);
    }

    ~PoolLatch() { release(); }

    void release() { state->released = true; }

private:
    struct State
    {
        std::atomic<int> running { 0 };
        std::atomic<bool> released { false };
    };

    class LatchJob : public juce::ThreadPoolJob
    {
    public:
        explicit LatchJob (std::shared_ptr<State> s) : juce::ThreadPoolJob ("latch"), state (std::move (s)) {}

        JobStatus runJob() override
        {
            ++state->running;

            while (! state->released.load() && ! shouldExit())
                juce::Thread::sleep (1);

            return jobHasFinished;
        }

    private:
        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace quenwick::test
