#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "app/InstanceHandoff.h"
#include "library/LibraryStore.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

using Role = InstanceHandoff::Role;

// A folder only this user may enter, as the hand-off requires.
juce::File privateFolder (const test::TempFolder& temp)
{
    const auto folder = temp.child ("run");
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}

// Sends on a thread of its own while the test's message loop delivers to the primary.
juce::String sendWhilePumping (InstanceHandoff& secondary, const std::vector<juce::String>& paths)
{
    auto result = std::async (std::launch::async, [&] { return secondary.sendPaths (paths, 10000); });
    test::pumpMessagesUntil ([&] { return result.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 15000);
    return result.get();
}

TEST (InstanceHandoff, ASecondStartHandsItsPathsToTheFirst)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);

    InstanceHandoff first (folder, "lib");
    ASSERT_EQ (first.claim(), Role::primary) << first.getError();
    EXPECT_TRUE (first.socketFile().exists());

    std::vector<std::vector<juce::String>> received;
    first.startServing ([&] (const std::vector<juce::String>& paths)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        received.push_back (paths);
        return true;
    });

    const std::vector<juce::String> paths { "/music/plain.mp3", juce::String::fromUTF8 ("/music/\xc3\xa9t\xc3\xa9 \"live\".flac"),
                                            "/music/with\nnewline.wav", "/music/with\ttab.ogg" };
    {
        InstanceHandoff second (folder, "lib");
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_EQ (sendWhilePumping (second, paths), "");
        EXPECT_EQ (sendWhilePumping (second, {}), "");
    }
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0], paths);
    EXPECT_TRUE (received[1].empty());

    // Another library is another instance.
    InstanceHandoff other (folder, "other-lib");
    EXPECT_EQ (other.claim(), Role::primary);
}

TEST (InstanceHandoff, OnlyAbsolutePathsAreTaken)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);

    InstanceHandoff first (folder, "lib");
    ASSERT_EQ (first.claim(), Role::primary);

    std::vector<juce::String> received;
    first.startServing ([&] (const std::vector<juce::String>& paths)
    {
        received = paths;
        return true;
    });

    // A relative path would be taken against the running program's folder, not the sender's.
    InstanceHandoff second (folder, "lib");
    ASSERT_EQ (second.claim(), Role::secondary);
    EXPECT_EQ (sendWhilePumping (second, { "song.mp3", "/music/a.wav", "../b.wav", "~/c.wav", "\"/music/d.wav\"", "/music/e.wav" }), "");
    EXPECT_EQ (received, (std::vector<juce::String> { "/music/a.wav", "/music/e.wav" }));
}

TEST (InstanceHandoff, ARefusalReachesTheSecondStart)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);

    InstanceHandoff first (folder, "lib");
    ASSERT_EQ (first.claim(), Role::primary);
    first.startServing ([] (const std::vector<juce::String>&) { return false; });

    InstanceHandoff second (folder, "lib");
    ASSERT_EQ (second.claim(), Role::secondary);
    EXPECT_NE (sendWhilePumping (second, { "/music/a.wav" }), "");
}

// The running program stopped (SIGSTOP) queues a connection without taking it: here, a primary
// that listens but has not started serving yet.
TEST (InstanceHandoff, ASenderThatGaveUpLeavesNothingToTake)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);

    InstanceHandoff first (folder, "lib");
    ASSERT_EQ (first.claim(), Role::primary);

    InstanceHandoff second (folder, "lib");
    ASSERT_EQ (second.claim(), Role::secondary);
    const auto failure = second.sendPaths ({ "/music/a.wav" }, 300);
    EXPECT_TRUE (failure.contains ("did not answer")) << failure;
    EXPECT_TRUE (first.ticketFiles().isEmpty());

    // Resumed, the first reads what was sent, finds the ticket withdrawn and takes nothing.
    int calls = 0;
    first.startServing ([&] (const std::vector<juce::String>&) { ++calls; return true; });
    test::pumpMessagesFor (500);
    EXPECT_EQ (calls, 0);

    // A program that answers within the time takes the next hand-off whole.
    std::vector<juce::String> received;
    first.stop();
    InstanceHandoff again (folder, "lib");
    ASSERT_EQ (again.claim(), Role::primary);
    again.startServing ([&] (const std::vector<juce::String>& paths) { received = paths; return true; });
    EXPECT_EQ (sendWhilePumping (second, { "/music/b.wav" }), "");
    EXPECT_EQ (received, (std::vector<juce::String> { "/music/b.wav" }));
    EXPECT_TRUE (again.ticketFiles().isEmpty());
}

TEST (InstanceHandoff, TicketsLeftByEndedSendersAreClearedAndNeverTaken)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    ASSERT_TRUE (folder.getChildFile ("quenwick-lib-0123.ticket").create());

    InstanceHandoff first (folder, "lib");
    ASSERT_EQ (first.claim(), Role::primary);
    EXPECT_TRUE (first.ticketFiles().isEmpty());
}

TEST (InstanceHandoff, TheNextStartTakesOverOnceTheFirstHasEnded)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);

    {
        InstanceHandoff first (folder, "lib");
        ASSERT_EQ (first.claim(), Role::primary);
        first.startServing ([] (const std::vector<juce::String>&) { return true; });
    }
    EXPECT_FALSE (folder.getChildFile ("quenwick-lib.sock").exists());

    // A socket file left by a program that ended without cleaning up is not in the way.
    ASSERT_TRUE (folder.getChildFile ("quenwick-lib.sock").replaceWithText ("stale"));
    InstanceHandoff next (folder, "lib");
    EXPECT_EQ (next.claim(), Role::primary) << next.getError();
}

TEST (InstanceHandoff, RefusesAFolderOthersCanEnter)
{
    test::TempFolder temp;
    const auto folder = temp.child ("shared");
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);

    InstanceHandoff handoff (folder, "lib");
    EXPECT_EQ (handoff.claim(), Role::unavailable);
    EXPECT_TRUE (handoff.getError().contains ("open to other users"));

    InstanceHandoff tooLong (privateFolder (temp), juce::String::repeatedString ("k", 200));
    EXPECT_EQ (tooLong.claim(), Role::unavailable);
}

TEST (InstanceHandoff, KeysFollowTheLibraryRoot)
{
    EXPECT_EQ (InstanceHandoff::keyForLibraryRoot (juce::File ("/a/library")),
               InstanceHandoff::keyForLibraryRoot (juce::File ("/a/library")));
    EXPECT_NE (InstanceHandoff::keyForLibraryRoot (juce::File ("/a/library")),
               InstanceHandoff::keyForLibraryRoot (juce::File ("/b/library")));
    EXPECT_EQ (InstanceHandoff::keyForLibraryRoot (juce::File ("/a/library")).length(), 16);
}

#ifdef QUENWICK_APP_BINARY

// The application started again, in a folder, against a running program served by this test.
TEST (InstanceHandoff, TheApplicationStartedAgainHandsOverAndEnds)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto root = temp.child ("library");
    const auto music = temp.child ("music");
    const juce::File tilde (music.getFullPathName() + "/~h tilde.wav");
    const auto song = music.getChildFile ("song.mp3");
    const auto elsewhere = temp.child ("elsewhere/take 2.wav");
    ASSERT_TRUE (tilde.create() && song.create() && elsewhere.create());

    test::ScopedEnv rootEnv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8());
    InstanceHandoff running (folder, InstanceHandoff::keyForLibraryRoot (getLibraryRoot()));
    ASSERT_EQ (running.claim(), Role::primary);

    bool accept = true;
    std::vector<juce::String> received;
    running.startServing ([&] (const std::vector<juce::String>& paths)
    {
        received = paths;
        return accept;
    });

    const auto secondStart = [&] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), QUENWICK_APP_BINARY);
        test::ChildProgram program ({ arguments, music,
                                      { { "QUENWICK_LIBRARY_ROOT", root.getFullPathName().toStdString() },
                                        { "XDG_RUNTIME_DIR", folder.getFullPathName().toStdString() } } });
        const auto code = program.waitForExit (30000, true);
        return std::make_pair (code.value_or (-1), program.output());
    };

    // Relative, "~" and absolute paths arrive absolute, in order.
    received.clear();
    const auto [taken, takenOutput] = secondStart ({ "song.mp3", "~h tilde.wav", elsewhere.getFullPathName().toStdString() });
    EXPECT_EQ (taken, 0) << takenOutput;
    EXPECT_EQ (received, (std::vector<juce::String> { song.getFullPathName(), tilde.getFullPathName(), elsewhere.getFullPathName() }));

    // A path that names nothing is named, with a failure, while the others arrive.
    received.clear();
    const auto [partly, partlyOutput] = secondStart ({ "song.mp3", "missing.wav" });
    EXPECT_EQ (partly, 1);
    EXPECT_TRUE (partlyOutput.contains ("missing.wav (no such file or folder)")) << partlyOutput;
    EXPECT_FALSE (partlyOutput.contains ("song.mp3")) << partlyOutput;
    EXPECT_EQ (received, (std::vector<juce::String> { song.getFullPathName() }));

    // When the running program cannot take them, the second start says so and names the files.
    accept = false;
    const auto [refused, refusedOutput] = secondStart ({ "song.mp3" });
    EXPECT_EQ (refused, 1);
    EXPECT_TRUE (refusedOutput.contains ("already running")) << refusedOutput;
    EXPECT_TRUE (refusedOutput.contains (song.getFullPathName())) << refusedOutput;
}

#endif

} // namespace
} // namespace quenwick
