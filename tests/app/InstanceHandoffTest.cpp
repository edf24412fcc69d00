#include <cerrno>
#include <csignal>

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

// A file system whose files take no lock (FUSE, sshfs): the flock of the library's folder fails.
int refusedLockError = 0;
int refuseLock (int, int)
{
    errno = refusedLockError;
    return -1;
}

struct FolderLocksFail
{
    explicit FolderLocksFail (int error)
    {
        refusedLockError = error;
        InstanceHandoff::setFolderLockCall (refuseLock);
    }
    ~FolderLocksFail() { InstanceHandoff::setFolderLockCall (nullptr); }
};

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
    const auto library = temp.child ("library");

    InstanceHandoff first (folder, library);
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
        InstanceHandoff second (folder, library);
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_EQ (sendWhilePumping (second, paths), "");
        EXPECT_EQ (sendWhilePumping (second, {}), "");
    }
    ASSERT_EQ (received.size(), 2u);
    EXPECT_EQ (received[0], paths);
    EXPECT_TRUE (received[1].empty());

    // Another library is another instance.
    InstanceHandoff other (folder, temp.child ("other library"));
    EXPECT_EQ (other.claim(), Role::primary);
}

TEST (InstanceHandoff, OnlyAbsolutePathsAreTaken)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto library = temp.child ("library");

    InstanceHandoff first (folder, library);
    ASSERT_EQ (first.claim(), Role::primary);

    std::vector<juce::String> received;
    first.startServing ([&] (const std::vector<juce::String>& paths)
    {
        received = paths;
        return true;
    });

    // A relative path would be taken against the running program's folder, not the sender's.
    InstanceHandoff second (folder, library);
    ASSERT_EQ (second.claim(), Role::secondary);
    EXPECT_EQ (sendWhilePumping (second, { "song.mp3", "/music/a.wav", "../b.wav", "~/c.wav", "\"/music/d.wav\"", "/music/e.wav" }), "");
    EXPECT_EQ (received, (std::vector<juce::String> { "/music/a.wav", "/music/e.wav" }));
}

TEST (InstanceHandoff, ARefusalReachesTheSecondStart)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto library = temp.child ("library");

    InstanceHandoff first (folder, library);
    ASSERT_EQ (first.claim(), Role::primary);
    first.startServing ([] (const std::vector<juce::String>&) { return false; });

    InstanceHandoff second (folder, library);
    ASSERT_EQ (second.claim(), Role::secondary);
    EXPECT_NE (sendWhilePumping (second, { "/music/a.wav" }), "");
}

// The running program stopped (SIGSTOP) queues a connection without taking it: here, a primary
// that listens but has not started serving yet.
TEST (InstanceHandoff, ASenderThatGaveUpLeavesNothingToTake)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto library = temp.child ("library");

    InstanceHandoff first (folder, library);
    ASSERT_EQ (first.claim(), Role::primary);

    InstanceHandoff second (folder, library);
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
    InstanceHandoff again (folder, library);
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
    const auto library = temp.child ("library");
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("quenwick-" + InstanceHandoff::keyForLibraryRoot (library) + "-0123.ticket").create());

    InstanceHandoff first (folder, library);
    ASSERT_EQ (first.claim(), Role::primary);
    EXPECT_TRUE (first.ticketFiles().isEmpty());
}

TEST (InstanceHandoff, TheNextStartTakesOverOnceTheFirstHasEnded)
{
    test::TempFolder temp;
    const auto folder = privateFolder (temp);
    const auto library = temp.child ("library");

    {
        InstanceHandoff first (folder, library);
        ASSERT_EQ (first.claim(), Role::primary);
        first.startServing ([] (const std::vector<juce::String>&) { return true; });
    }
    EXPECT_FALSE (folder.getChildFile ("quenwick-" + InstanceHandoff::keyForLibraryRoot (library) + ".sock").exists());

    // A socket file left by a program that ended without cleaning up is not in the way.
    ASSERT_TRUE (folder.getChildFile ("quenwick-" + InstanceHandoff::keyForLibraryRoot (library) + ".sock").replaceWithText ("stale"));
    InstanceHandoff next (folder, library);
    EXPECT_EQ (next.claim(), Role::primary) << next.getError();
}

// A socket folder others can enter, or one too deep for a socket, gives no hand-off; the
// library is still held, so a later start ends saying so rather than open it a second time.
TEST (InstanceHandoff, WithoutASocketTheLibraryIsStillHeld)
{
    test::TempFolder temp;
    const auto library = temp.child ("library");
    const auto shared = temp.child ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0777);
    const auto deep = privateFolder (temp).getChildFile (juce::String::repeatedString ("k", 120));
    ASSERT_TRUE (deep.createDirectory());
    ::chmod (deep.getFullPathName().toRawUTF8(), 0700);

    const struct { juce::File folder; const char* error; } cases[] {
        { shared, "open to other users" },
        { deep, "too long for a socket" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.error);
        InstanceHandoff handoff (c.folder, library);
        ASSERT_EQ (handoff.claim(), Role::primary);
        EXPECT_TRUE (handoff.getError().contains (c.error)) << handoff.getError();
        EXPECT_FALSE (handoff.socketFile().exists());

        InstanceHandoff second (privateFolder (temp), library);
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_TRUE (second.sendPaths ({ "/music/a.wav" }, 300).contains ("does not answer"));
    }
}

// However a start reaches the library (its own runtime folder, or none and the fallback; a home
// reached through a link), it finds the program running on it and hands over to it.
TEST (InstanceHandoff, EveryStartOnOneLibraryFindsTheOneRunning)
{
    test::TempFolder temp;
    const auto library = temp.child ("home/library");
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (temp.child ("home").createSymbolicLink (temp.child ("linked home"), false));
    const auto otherRuntime = temp.child ("other run");
    ASSERT_TRUE (otherRuntime.createDirectory());
    ::chmod (otherRuntime.getFullPathName().toRawUTF8(), 0700);

    InstanceHandoff first (privateFolder (temp), library);
    ASSERT_EQ (first.claim(), Role::primary) << first.getError();
    std::vector<juce::String> received;
    first.startServing ([&] (const std::vector<juce::String>& paths) { received = paths; return true; });

    const struct { const char* name; juce::File socketFolder; juce::File root; } cases[] {
        { "another runtime folder", otherRuntime, library },
        { "the fallback folder", InstanceHandoff::defaultSocketFolder(), library },
        { "a home through a link", privateFolder (temp), temp.child ("linked home/library") },
        { "a path with dots", otherRuntime, temp.child ("home/../home/./library") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        received.clear();
        InstanceHandoff second (c.socketFolder, c.root);
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_EQ (sendWhilePumping (second, { "/music/" + juce::String (c.name) + ".wav" }), "");
        EXPECT_EQ (received, (std::vector<juce::String> { "/music/" + juce::String (c.name) + ".wav" }));
    }
}

// The lock is the kernel's, on the file in the library's folder: a holder that dies (here a
// process killed while it holds it) leaves nothing in the way, and neither does what a dead
// program wrote into the file.
TEST (InstanceHandoff, ALockOfAnEndedProgramIsNotInTheWay)
{
    test::TempFolder temp;
    const auto library = temp.child ("library");
    ASSERT_TRUE (library.createDirectory());
    const auto lock = library.getChildFile (".quenwick.lock");
    ASSERT_TRUE (lock.replaceWithText (temp.child ("gone/quenwick-0000000000000000.sock").getFullPathName() + "\n"));

    {
        // The holder is the process that sleeps (no fork), so killing it ends every holder.
        test::ChildProgram holder ({ { "flock", "--no-fork", lock.getFullPathName().toStdString(), "sleep", "60" }, {}, {} });
        ASSERT_TRUE (holder.started());
        std::optional<Role> role;
        test::pumpMessagesUntil ([&]
        {
            InstanceHandoff probe (privateFolder (temp), library);
            role = probe.claim();
            return role == Role::secondary;
        }, 10000);
        EXPECT_EQ (role, Role::secondary);

        // Held by something that never listens: the start gives up in its time.
        InstanceHandoff second (privateFolder (temp), library);
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_NE (second.sendPaths ({ "/music/a.wav" }, 300), "");
        holder.signal (SIGKILL);
        holder.waitForExit (10000);
    }

    InstanceHandoff next (privateFolder (temp), library);
    ASSERT_EQ (next.claim(), Role::primary) << next.getError();
    EXPECT_EQ (lock.loadFileAsString(), next.socketFile().getFullPathName() + "\n");
    next.stop();
    EXPECT_EQ (lock.getSize(), 0);
}

// Where the library's folder takes no lock, or its lock file cannot be opened, the local lock
// decides: a later start hands over instead of opening the library a second time, and once the
// first has ended the next start runs it. A start whose folder lock fails meets one whose lock
// there worked, and the other way round.
TEST (InstanceHandoff, WhereTheLibraryFolderTakesNoLockTheLocalLockDecides)
{
    const struct { const char* name; int firstStart; int laterStarts; bool lockFileIsFolder; } cases[] {
        { "no locks (ENOLCK)", ENOLCK, ENOLCK, false },
        { "no flock (ENOSYS)", ENOSYS, ENOSYS, false },
        { "EINVAL", EINVAL, EINVAL, false },
        { "EOPNOTSUPP", EOPNOTSUPP, EOPNOTSUPP, false },
        { "the lock file cannot be opened", 0, 0, true },
        { "only the later start's folder lock fails", 0, ENOLCK, false },
        { "only the first start's folder lock fails", ENOLCK, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto library = temp.child ("library");
        const auto locks = temp.child ("locks");
        const auto otherRuntime = temp.child ("other run");
        ASSERT_TRUE (otherRuntime.createDirectory());
        ::chmod (otherRuntime.getFullPathName().toRawUTF8(), 0700);
        if (c.lockFileIsFolder)
        {
            ASSERT_TRUE (library.getChildFile (".quenwick.lock").createDirectory());
        }

        std::optional<FolderLocksFail> failing;
        if (c.firstStart != 0)
            failing.emplace (c.firstStart);

        auto first = std::make_unique<InstanceHandoff> (privateFolder (temp), library, locks);
        ASSERT_EQ (first->claim(), Role::primary) << first->getError();
        EXPECT_EQ (first->holdsLibraryFolderLock(), c.firstStart == 0 && ! c.lockFileIsFolder);
        std::vector<juce::String> received;
        first->startServing ([&] (const std::vector<juce::String>& paths) { received = paths; return true; });

        failing.reset();
        if (c.laterStarts != 0)
            failing.emplace (c.laterStarts);

        InstanceHandoff second (otherRuntime, library, locks);
        ASSERT_EQ (second.claim(), Role::secondary);
        EXPECT_EQ (sendWhilePumping (second, { "/music/a.wav" }), "");
        EXPECT_EQ (received, (std::vector<juce::String> { "/music/a.wav" }));

        first.reset();
        InstanceHandoff next (otherRuntime, library, locks);
        EXPECT_EQ (next.claim(), Role::primary) << next.getError();
        EXPECT_TRUE (next.getError().isEmpty()) << next.getError();
    }
}

// A library folder that cannot be made is still held by the local lock; with no local lock
// either the program runs alone, and says why.
TEST (InstanceHandoff, ALibraryFolderThatCannotBeMadeIsHeldLocally)
{
    test::TempFolder temp;
    ASSERT_TRUE (temp.child ("a file").replaceWithText ("x"));
    const auto library = temp.child ("a file/library");

    {
        InstanceHandoff first (privateFolder (temp), library, temp.child ("locks"));
        ASSERT_EQ (first.claim(), Role::primary) << first.getError();
        EXPECT_FALSE (first.holdsLibraryFolderLock());
        InstanceHandoff second (privateFolder (temp), library, temp.child ("locks"));
        EXPECT_EQ (second.claim(), Role::secondary);
    }

    const auto shared = temp.child ("shared");
    ASSERT_TRUE (shared.createDirectory());
    ::chmod (shared.getFullPathName().toRawUTF8(), 0777);
    InstanceHandoff alone (privateFolder (temp), library, shared);
    EXPECT_EQ (alone.claim(), Role::unavailable);
    EXPECT_TRUE (alone.getError().contains ("cannot be made")) << alone.getError();
    EXPECT_TRUE (alone.getError().contains ("open to other users")) << alone.getError();
}

TEST (InstanceHandoff, KeysFollowTheLibraryRoot)
{
    test::TempFolder temp;
    ASSERT_TRUE (temp.child ("real/library").createDirectory());
    ASSERT_TRUE (temp.child ("real").createSymbolicLink (temp.child ("link"), false));
    EXPECT_EQ (InstanceHandoff::keyForLibraryRoot (temp.child ("link/library")),
               InstanceHandoff::keyForLibraryRoot (temp.child ("real/library")));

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
    InstanceHandoff running (folder, getLibraryRoot());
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
                                        // Another runtime folder, or none: the library names the running one.
                                        { "XDG_RUNTIME_DIR", std::nullopt } } });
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
