/*
 * Runs a child process with its output and error streams on one socket, which a reader thread
 * drains into a string under a lock. The child's exit is noticed only when reap calls waitpid:
 * isRunning polls through it, and signal and waitForExit build on isRunning. The reaped flag keeps
 * a process id that was already collected from being waited for or signalled again. The destructor
 * kills and reaps first, then stops the reader, then closes the socket.
 */
#include "app/ChildProgram.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/MessageLoop.h"

extern char** environ;

namespace quenwick::test
{
namespace
{

std::vector<std::string> environmentWith (const ChildProgram::Options& options)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));
        // Whole names are compared and a match is dropped, so with HOME=/a inherited and HOME set
        // to /b, only HOME=/b is passed on.
        const bool changed = std::any_of (options.environment.begin(), options.environment.end(),
                                          [&name] (const auto& change) { return change.first == name; });
        if (! changed)
            result.push_back (text);
    }

    for (const auto& [name, value] : options.environment)
        if (value.has_value())
            result.push_back (name + "=" + *value);

    return result;
}

} // namespace

ChildProgram::ChildProgram (const Options& options)
{
    // A socket rather than a pipe, so that the reader can be woken when a grandchild keeps it open.
    int fds[2];
    // Leaving here keeps pid and readEnd at -1 and the thread unstarted, which the destructor
    // checks for.
    if (options.arguments.empty() || ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The duplicates on 1 and 2 survive the exec, while the close-on-exec originals do not.
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    if (options.workingFolder != juce::File())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingFolder.getFullPathName().toRawUTF8());

    std::vector<char*> argv;
    // These pointers borrow from options, which outlives the spawn call.
    for (const auto& argument : options.arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    const auto environment = environmentWith (options);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));
    envp.push_back (nullptr);

    if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    // The parent's copy of the child's end must be closed too, or the reader would never see end
    // of stream. After a failed spawn this ends the reader at once.
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    readEnd = fds[0];

    reader = std::thread ([this]
    {
        char buffer[4096];
        for (;;)
        {
            const auto got = ::read (readEnd, buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                readerDone = true;
                return;
            }
            const std::lock_guard<std::mutex> lock (outputLock);
            collected.append (buffer, (size_t) got);
        }
    });
}

ChildProgram::~ChildProgram()
{
    if (started() && ! reaped)
    {
        ::kill (pid, SIGKILL);
        reap (true);
    }

    // A grandchild holding the socket would keep the reader waiting: it is shut under it.
    if (reader.joinable())
    {
        ::shutdown (readEnd, SHUT_RDWR);
        reader.join();
    }

    // Closed only after the join, as the thread reads from this descriptor.
    if (readEnd >= 0)
        ::close (readEnd);
}

void ChildProgram::reap (bool block)
{
    if (! started() || reaped)
        return;

    int status = 0;
    // With WNOHANG a child still running gives 0, which leaves the state untouched.
    const auto result = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    if (result == pid)
    {
        reaped = true;
        exitStatus = status;
    }
}

bool ChildProgram::isRunning()
{
    reap (false);
    return started() && ! reaped;
}

void ChildProgram::signal (int signalNumber)
{
    if (isRunning())
        ::kill (pid, signalNumber);
}

std::optional<int> ChildProgram::waitForExit (int timeoutMs, bool pumpMessages)
{
    const auto ended = [this] { return ! isRunning(); };
    const bool done = pumpMessages ? pumpMessagesUntil (ended, timeoutMs) : waitUntil (ended, timeoutMs);

    if (! done || ! reaped || ! WIFEXITED (exitStatus))
        return std::nullopt;

    // Everything it wrote is read once its end of the socket is closed.
    waitUntil ([this] { return readerDone.load(); }, 1000);

    // If a grandchild still holds the socket, the wait above gives up after a second and the code
    // is returned anyway.
    return WEXITSTATUS (exitStatus);
}

juce::String ChildProgram::output() const
{
    const std::lock_guard<std::mutex> lock (outputLock);
    return juce::String::fromUTF8 (collected.data(), (int) collected.size());
}

} // namespace quenwick::test
