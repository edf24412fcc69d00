#pragma once

#include <thread>

namespace quenwick
{

// True on the message thread, and wherever no message manager exists (a tool without one has
// no message thread to keep to).
bool isOnMessageThread() noexcept;

// Says which function was called off the message thread, then ends the program: a record or a
// component touched from two threads can corrupt what the user is working on.
[[noreturn]] void failOffMessageThread (const char* function) noexcept;

// The thread an object was made on, for objects that must be used only there (in the program,
// the message thread; a test may make and use one on a thread of its own).
class OwnerThread
{
public:
    bool isCurrent() const noexcept { return std::this_thread::get_id() == owner; }

private:
    std::thread::id owner = std::this_thread::get_id();
};

[[noreturn]] void failOffOwnerThread (const char* function) noexcept;

} // namespace quenwick

// At the entry of code that only the message thread may run. Checked in every build but the
// release build (QUENWICK_THREAD_CHECKS), so that the tests catch a wrong-thread call.
#if QUENWICK_THREAD_CHECKS
 #define QUENWICK_ASSERT_MESSAGE_THREAD()                    \
     do                                                      \
     {                                                       \
         if (! ::quenwick::isOnMessageThread())              \
             ::quenwick::failOffMessageThread (__func__);    \
     } while (false)

 #define QUENWICK_ASSERT_OWNER_THREAD(ownerThread)          \
     do                                                      \
     {                                                       \
         if (! (ownerThread).isCurrent())                    \
             ::quenwick::failOffOwnerThread (__func__);      \
     } while (false)
#else
 #define QUENWICK_ASSERT_MESSAGE_THREAD() do {} while (false)
 #define QUENWICK_ASSERT_OWNER_THREAD(ownerThread) do {} while (false)
#endif
