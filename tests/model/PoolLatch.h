/*
 * Blocks a work pool for tests: the constructor adds one waiting job per thread and returns once
 * they all run. Release, destruction or the pool's exit request lets them finish.
 */
#pragma once

#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

#include "base/WorkPool.h"

namespace quenwick::test
{

// Occupies every thread of a pool, so that jobs added afterwards wait until release().
class PoolLatch
{
public:
    explicit PoolLatch (WorkPool& pool)
    {
        const auto threads = pool.getNumThreads();

        for (int i = 0; i < threads; ++i)
            pool.addJob ([s = state]
            {
                ++s->running;

                while (! s->released.load() && ! WorkPool::currentJobShouldExit())
                    juce::Thread::sleep (1);
            });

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

    // Shared with the jobs, since one may still read the flag after the latch itself is gone.
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace quenwick::test
