#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// How the kernel ranks the threads that make sound. On a machine whose processors are all busy,
// a thread of ordinary rank waits its turn behind every busy process, and a device that waits
// too long runs dry: the sound server plays silence and the stream starts anew. So the device
// thread and the producer that feeds it run realtime where the system allows it (CAP_SYS_NICE,
// or an RLIMIT_RTPRIO that reaches their priority), else at the highest nice level it allows,
// and background work stays below them. Every function acts on the calling thread.
namespace threadpriority
{
    // SCHED_RR priorities, the lowest there are: above every ordinary thread, below a sound
    // server's own realtime threads (5). The device thread has the nearer deadline.
    inline constexpr int producerRealtime = 1;
    inline constexpr int deviceRealtime = 2;
    // JUCE's realtime option for the producer: its scale 0..10 maps 0 to SCHED_RR 1.
    inline constexpr int producerJuceRealtime = 0;

    // Where background work goes when the threads that make sound cannot rise above nice 0.
    inline constexpr int backgroundNice = 10;

    // SCHED_RR at the given priority when allowed, else the highest nice level allowed (down
    // to -20). Returns whether the thread is now realtime.
    bool raiseForSound (int realtimePriority);

    // The highest nice level allowed, down to -20; the thread's ordinary rank if none is higher.
    void raiseNice();

    // Whether the system lets this thread take a realtime priority, or a nice level below 0.
    bool realtimeAllowed (int realtimePriority);
    bool negativeNiceAllowed();

    // Lends the calling thread the rank of the threads that make sound while it lives, and puts
    // its own back afterwards: a thread a library starts meanwhile, with the scheduling of the
    // thread that starts it, takes that rank too. The sound server's client library starts the
    // thread that carries a device's sound to the server when the device opens.
    class ScopedSoundRank
    {
    public:
        explicit ScopedSoundRank (int realtimePriority);
        ~ScopedSoundRank();

        ScopedSoundRank (const ScopedSoundRank&) = delete;
        ScopedSoundRank& operator= (const ScopedSoundRank&) = delete;

    private:
        int policy = 0, priority = 0, nice = 0;
        bool saved = false;
    };

    // For pool threads: below the threads that make sound. Those are realtime, or below nice 0,
    // wherever the system allows either; only where it allows neither does this lower the
    // calling thread to backgroundNice.
    void keepBelowSound();

    // The name the system shows for the thread (ps, top, /proc): at most 15 bytes of it.
    // JUCE names a thread only when the whole name fits.
    void setSystemName (const juce::String& name);
}

} // namespace quenwick
