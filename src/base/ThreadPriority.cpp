#include "base/ThreadPriority.h"

#include <cerrno>

#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quenwick::threadpriority
{
namespace
{

int currentNice()
{
    errno = 0;
    const int nice = getpriority (PRIO_PROCESS, (id_t) gettid());
    return errno == 0 ? nice : 0;
}

// Capabilities belong to each thread: one that gave up CAP_SYS_NICE passes that on to the
// threads it starts.
bool hasSysNice()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall (SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX (CAP_SYS_NICE)].effective & CAP_TO_MASK (CAP_SYS_NICE)) != 0;
}

rlim_t softLimit (int resource)
{
    rlimit limit {};
    return getrlimit (resource, &limit) == 0 ? limit.rlim_cur : 0;
}

} // namespace

bool realtimeAllowed (int realtimePriority)
{
    return hasSysNice() || softLimit (RLIMIT_RTPRIO) >= (rlim_t) realtimePriority;
}

bool negativeNiceAllowed()
{
    // RLIMIT_NICE allows nice levels down to 20 - limit.
    return hasSysNice() || softLimit (RLIMIT_NICE) > 20;
}

bool raiseForSound (int realtimePriority)
{
    // The system call itself: pthread_setschedparam takes a lock, and a device thread calls this.
    sched_param param {};
    param.sched_priority = realtimePriority;
    if (sched_setscheduler (0, SCHED_RR, &param) == 0)
        return true;

    raiseNice();
    return false;
}

void raiseNice()
{
    // The kernel refuses a level beyond what is allowed rather than stopping at it.
    const int current = currentNice();
    for (int nice = -20; nice < current; ++nice)
        if (setpriority (PRIO_PROCESS, (id_t) gettid(), nice) == 0)
            return;
}

ScopedSoundRank::ScopedSoundRank (int realtimePriority)
{
    sched_param param {};
    policy = sched_getscheduler (0);
    saved = policy >= 0 && sched_getparam (0, &param) == 0;
    priority = param.sched_priority;
    nice = currentNice();
    if (saved)
        raiseForSound (realtimePriority);
}

ScopedSoundRank::~ScopedSoundRank()
{
    if (! saved)
        return;
    sched_param param {};
    param.sched_priority = priority;
    sched_setscheduler (0, policy, &param);
    setpriority (PRIO_PROCESS, (id_t) gettid(), nice);
}

void keepBelowSound()
{
    if (realtimeAllowed (deviceRealtime) || negativeNiceAllowed())
        return;
    if (currentNice() < backgroundNice)
        setpriority (PRIO_PROCESS, (id_t) gettid(), backgroundNice);
}

void setSystemName (const juce::String& name)
{
    prctl (PR_SET_NAME, name.toRawUTF8(), 0, 0, 0);
}

} // namespace quenwick::threadpriority
