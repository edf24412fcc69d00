#include <atomic>

#include <gtest/gtest.h>

#include "audio/EngineTestRig.h"
#include "audio/ThreadScheduling.h"
#include "base/ThreadPriority.h"
#include "base/WorkPool.h"

namespace quenwick::test
{
namespace
{

// The system's name of the producer: the first 15 bytes of its own.
const juce::String producerName = juce::String ("quenwick.audio.producer").substring (0, 15);

ThreadScheduling threadWithId (int tid)
{
    for (const auto& t : threadsOfThisProcess())
        if (t.tid == tid)
            return t;
    return {};
}

ThreadScheduling thisThread()
{
    return threadWithId ((int) gettid());
}

// The device's thread, the sound server library's thread that carries the device's sound where
// there is one, and the producer run ahead of the pool's threads: realtime where the system
// allows it, else at the highest nice level it allows, the pool lowered where even that is not
// below nice 0. The thread that opened the device gets its own rank back.
TEST (SoundThreadRank, TheThreadsThatMakeSoundRunAheadOfThePool)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    for (const bool ordinaryUser : { false, true })
    {
        SCOPED_TRACE (ordinaryUser ? "as a user without realtime rights" : "as this process may");
        std::unique_ptr<ScopedOrdinaryUser> user;
        if (ordinaryUser)
            user = std::make_unique<ScopedOrdinaryUser>();
        const bool realtime = threadpriority::realtimeAllowed (threadpriority::deviceRealtime);
        const bool belowZero = threadpriority::negativeNiceAllowed();
        if (ordinaryUser)
        {
            ASSERT_FALSE (realtime || belowZero);
        }
        const auto opener = thisThread();

        juce::SharedResourcePointer<AudioOutput> shared;
        auto& output = *shared;
        output.close();
        ASSERT_TRUE (output.ensureOpen());
        const auto afterOpening = thisThread();
        EXPECT_EQ (afterOpening.policy, opener.policy);
        EXPECT_EQ (afterOpening.nice, opener.nice);

        TempFolder temp;
        const auto file = writeRampWav (temp.child ("ramp.wav"), 44100 * 4);
        AudioEngine engine;
        ASSERT_TRUE (engine.loadFile (file, 0.0));
        engine.play();
        ASSERT_TRUE (engine.isPlaying());

        // A pool thread kept busy until the scope ends, however the checks go.
        std::atomic<bool> release { false }, started { false };
        WorkPool pool (1);
        const struct Release { std::atomic<bool>& flag; ~Release() { flag = true; } } releaseAtEnd { release };
        pool.addJob ([&] { started = true; while (! release.load()) juce::Thread::sleep (1); });
        // The producer names itself once it runs, which may come after the device's first call.
        ASSERT_TRUE (waitUntil ([&] { return started.load() && output.deviceThreadId() != 0 && threadsNamed (producerName).size() == 1; }, 20000));

        const auto producers = threadsNamed (producerName);
        const auto pools = threadsNamed ("Pool");
        const auto carriers = threadsNamed ("threaded-ml");
        const auto device = threadWithId (output.deviceThreadId());

        ASSERT_EQ (producers.size(), 1u);
        ASSERT_EQ (pools.size(), 1u);
        // The server's own device talks to the server from its thread; JUCE's ALSA device hands
        // its sound to the thread of ALSA's pulse plugin, which must rise with it.
        if (output.deviceState().typeName == "ALSA")
            ASSERT_FALSE (carriers.empty());
        else
            EXPECT_TRUE (carriers.empty()) << "a thread between the device and the server";
        ASSERT_NE (device.tid, 0);
        const auto& producer = producers[0];
        const auto& poolThread = pools[0];

        EXPECT_EQ (producer.realtime(), realtime) << producer.describe();
        EXPECT_EQ (device.realtime(), realtime) << device.describe();
        EXPECT_EQ (output.deviceThreadRealtime(), realtime);
        if (realtime)
        {
            EXPECT_EQ (producer.rtPriority, threadpriority::producerRealtime);
            EXPECT_EQ (device.rtPriority, threadpriority::deviceRealtime);
        }
        else
        {
            for (const auto& sound : { producer, device })
                EXPECT_TRUE (belowZero ? sound.nice < 0 : sound.nice == 0) << sound.name << ": " << sound.describe();
        }
        EXPECT_FALSE (poolThread.realtime());
        EXPECT_EQ (poolThread.nice, realtime || belowZero ? 0 : threadpriority::backgroundNice);

        for (const auto& sound : { producer, device })
            EXPECT_TRUE (sound.above (poolThread)) << sound.name << ": " << sound.describe() << ", pool: " << poolThread.describe();
        for (const auto& carrier : carriers)
        {
            EXPECT_TRUE (carrier.above (poolThread)) << carrier.describe() << ", pool: " << poolThread.describe();
            EXPECT_FALSE (device.above (carrier)) << "the device's thread would wait on one below it";
        }

        engine.pause();
        output.close();
    }
}

} // namespace
} // namespace quenwick::test
