/*
 * Tells whether the caller is on the message thread, and ends the program with a line on stderr
 * when a thread rule is broken.
 */
#include "base/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include <juce_events/juce_events.h>

namespace quenwick
{

bool isOnMessageThread() noexcept
{
    // Asks without creating, so that the check itself never brings a message manager into being.
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread();
}

namespace
{
[[noreturn]] void fail (const char* function, const char* where) noexcept
{
    std::fprintf (stderr, "Quenwick: %s was called off %s\n", function, where);
    std::fflush (stderr);
    std::abort();
}
} // namespace

void failOffMessageThread (const char* function) noexcept
{
    fail (function, "the message thread");
}

void failOffOwnerThread (const char* function) noexcept
{
    fail (function, "the thread that owns it");
}

} // namespace quenwick
