#include <gtest/gtest.h>

#include <thread>

#include "audio/AudioFormats.h"
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

std::unique_ptr<LibraryStore> storeIn (const juce::File& root)
{
    LibraryStore::Options options;
    options.root = root;
    options.saveDelaySeconds = 0.0;
    options.probe = probeAudioFile;
    return std::make_unique<LibraryStore> (std::move (options));
}

void onAnotherThread (const std::function<void()>& call)
{
    std::thread (call).join();
}

#if QUENWICK_THREAD_CHECKS

// The death tests start the test program again for the one test, so that the threads of the
// message manager and the store do not meet a fork.
class ThreadCheckDeath : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};

TEST_F (ThreadCheckDeath, AStoreEditFromAnotherThreadEndsTheProgram)
{
    EXPECT_DEATH (
        {
            test::TempFolder temp;
            auto store = storeIn (temp.path());
            onAnotherThread ([&] { store->updateDocument ([] (LibraryDocument& d) { d.volume = 0.5; }); });
        },
        "updateDocument was called off the thread that owns it");
}

TEST_F (ThreadCheckDeath, AModelOperationFromAnotherThreadEndsTheProgram)
{
    EXPECT_DEATH (
        {
            test::TempFolder temp;
            PlayerModel model (storeIn (temp.path()));
            onAnotherThread ([&] { model.setVolume (0.5); });
        },
        "setVolume was called off the message thread");
}

#endif

TEST (ThreadCheck, TheOwningThreadMayEditItsStore)
{
    // A store made on a thread of its own is used there, as a test of a hanging open does.
    test::TempFolder temp;
    double volume = 0.0;

    onAnotherThread ([&]
    {
        auto store = storeIn (temp.path());
        store->updateDocument ([] (LibraryDocument& d) { d.volume = 0.25; });
        volume = store->getDocument().volume;
    });

    EXPECT_EQ (volume, 0.25);
    EXPECT_TRUE (isOnMessageThread());
}

} // namespace
} // namespace quenwick
