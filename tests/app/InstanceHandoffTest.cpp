#include <sys/stat.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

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

struct AppRun
{
    int exitCode = -1;
    juce::String output;
};

// Starts the application binary in a folder, with the library root and runtime folder given,
// and pumps this thread's messages until it ends.
AppRun runSecondStart (const juce::File& workingFolder, const juce::StringArray& arguments)
{
    juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workingFolder.getFullPathName(), QUENWICK_APP_BINARY };
    command.addArray (arguments);

    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    juce::String output;
    const bool ended = test::pumpMessagesUntil ([&] { return ! child.isRunning(); }, 30000);
    output = child.readAllProcessOutput();
    if (! ended)
        child.kill();
    return { ended ? (int) child.getExitCode() : -1, output };
}

TEST (InstanceHandoff, TheApplicationStartedAgainHandsOverAndEnds)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto root = temp.child ("library");
    const auto music = temp.child ("music");
    ASSERT_TRUE (music.createDirectory());

    test::ScopedEnv rootEnv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8());
    test::ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8());

    InstanceHandoff running (folder, InstanceHandoff::keyForLibraryRoot (getLibraryRoot()));
    ASSERT_EQ (running.claim(), Role::primary);

    bool accept = true;
    std::vector<juce::String> received;
    running.startServing ([&] (const std::vector<juce::String>& paths)
    {
        received = paths;
        return accept;
    });

    // Relative paths arrive made absolute against the second start's folder.
    const auto taken = runSecondStart (music, { "song.mp3", "/elsewhere/take 2.wav" });
    EXPECT_EQ (taken.exitCode, 0) << taken.output;
    EXPECT_EQ (received, (std::vector<juce::String> { music.getChildFile ("song.mp3").getFullPathName(), "/elsewhere/take 2.wav" }));

    // When the running program cannot take them, the second start says so and names the files.
    accept = false;
    const auto refused = runSecondStart (music, { "song.mp3" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("already running")) << refused.output;
    EXPECT_TRUE (refused.output.contains (music.getChildFile ("song.mp3").getFullPathName())) << refused.output;
}

#endif

} // namespace
} // namespace quenwick
