/*
 * Each wait takes one deadline from the high-resolution millisecond counter and then advances in
 * short steps. The two conditional waits test before their first step, so a condition that already
 * holds returns true even with a timeout of 0.
 */
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace quenwick::test
{

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        // One last test at the deadline, so a condition that came true just after the loop's own
        // test still counts.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();
        // Short slices, because the condition is looked at between them.
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();
        juce::Thread::sleep (1);
    }
    return true;
}

void pumpMessagesFor (int milliseconds)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        mm->runDispatchLoopUntil (5);
}

} // namespace quenwick::test
