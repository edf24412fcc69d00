#pragma once

#include <functional>

namespace quenwick::test
{

// Runs the message loop on the calling (message) thread until the condition holds or the
// time is up. Returns whether the condition held.
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs);

// Polls the condition from the calling thread, without running the message loop (so no posted
// message is handled meanwhile), until it holds or the time is up. Returns whether it held.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// Runs the message loop for a fixed time, for checking that something does *not* happen.
void pumpMessagesFor (int milliseconds);

} // namespace quenwick::test
