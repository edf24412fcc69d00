#include <atomic>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/LinkJobs.h"
#include "model/PlayerModel.h"
#include "model/TracksInOutRig.h"

namespace quenwick::test
{

// Each job has its own cancel request: cancelling one never stops another.
TEST (LinkJobs, CancelTokensAreOwnedByOneJobEach)
{
    TracksInOutRig rig;
    const auto state = std::make_shared<ModelJobState>();
    const JobProgress first (&rig.m(), state, makeCancelToken());
    const JobProgress second (&rig.m(), state, makeCancelToken());

    first.token()->store (true);
    EXPECT_FALSE (first.keepGoing());
    EXPECT_TRUE (second.keepGoing());

    state->alive = false;
    EXPECT_FALSE (second.keepGoing()) << "nothing goes on once the model is gone";
}

// Status posts of a job count only while it owns the status line.
TEST (LinkJobs, OnlyTheJobOnTheStatusLineSetsIt)
{
    TracksInOutRig rig;
    auto& model = rig.m();
    const auto shown = makeCancelToken();
    const auto other = makeCancelToken();
    PlayerModelTestAccess::statusJob (model) = shown;

    model.setLinkJobStatus (other, "Downloading", 0.5);
    EXPECT_EQ (model.getImportStatus(), juce::String());
    model.setLinkJobStatus (shown, "Downloading", 0.5);
    EXPECT_EQ (model.importStatusText(), "Downloading 50%");

    // cancelLinkImport asks the job on the line, and only it.
    model.cancelLinkImport();
    EXPECT_TRUE (shown->load());
    EXPECT_FALSE (other->load());
}

// Percentages reach the model at most every 200 ms; a stage only when it changes.
TEST (LinkJobs, ProgressPostsAreThinnedOut)
{
    TracksInOutRig rig;
    auto& model = rig.m();
    PlayerModelTestAccess::statusJob (model) = makeCancelToken();
    JobProgress progress (&model, PlayerModelTestAccess::jobState (model), model.getStatusJob());

    std::vector<juce::String> seen;
    struct Log : juce::ChangeListener
    {
        PlayerModel& m;
        std::vector<juce::String>& out;
        Log (PlayerModel& model, std::vector<juce::String>& o) : m (model), out (o) { m.addChangeListener (this); }
        ~Log() override { m.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { out.push_back (m.importStatusText()); }
    } log (model, seen);

    progress.downloading (0.101);  // first: posted at once
    progress.downloading (0.5);    // within 200 ms: dropped
    progress.stage ("Finishing up");
    progress.stage ("Finishing up"); // the same stage again: dropped
    pumpMessagesFor (50);
    ASSERT_EQ (seen.size(), 1u) << "the change messages of one turn are coalesced";
    EXPECT_TRUE (seen.back().startsWith ("Finishing up."));
    EXPECT_EQ (model.getImportProgress(), -1.0);

    juce::Thread::sleep (250);
    progress.downloading (0.999);
    pumpMessagesFor (50);
    EXPECT_EQ (model.importStatusText(), "Downloading 99%") << "whole percentages, truncated";
}

TEST (LinkJobs, ThreadsAreWaitedForAndAskedToExit)
{
    std::atomic<int> finished { 0 };
    std::atomic<bool> release { false };
    {
        JobThreads threads;
        threads.start ("quick", [&] { ++finished; });
        threads.start ("until released", [&] { while (! release) juce::Thread::sleep (1); ++finished; });
        threads.start ("until asked", [&] { while (! juce::Thread::currentThreadShouldExit()) juce::Thread::sleep (1); ++finished; });
        ASSERT_TRUE (waitUntil ([&] { return finished == 1; }, 5000));
        EXPECT_EQ (threads.running(), 2);

        release = true;
        ASSERT_TRUE (waitUntil ([&] { return threads.running() == 1; }, 5000));
    }
    EXPECT_EQ (finished, 3) << "the last job ended when its thread was asked to exit, before the owner went";
}

} // namespace quenwick::test
