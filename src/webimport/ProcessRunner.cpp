/*
 * Starts programs without a shell, reads their output line by line and ends them together with
 * what they started. spawnProcess does the launch for both ProcessRunner::start and
 * launchDetached; start takes over the pid and the read ends of the pipes, which readLine polls
 * and feeds into one LineSplitter per stream. The child stays unreaped until endGroup, because an
 * unreaped pid keeps its group id from being reused: hasExited just peeks, and reap follows the
 * last kill. runProcess shows the full order: start, read until exit, time-out or cancel, end the
 * group, drain the pipes, then take the exit code.
 */
#include "webimport/ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/Utf8.h"

extern char** environ;

namespace quenwick
{
namespace
{

// Milliseconds from a running counter, not the time of day, so setting the clock can't stretch or
// cut a deadline.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The -1 makes a second call do nothing. Otherwise a repeated close could hit a descriptor whose
// number has since been given to something else.
void closeFd (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

// The file to exec for the program named first: a name with a slash as it stands, a bare name
// from the absolute entries of PATH (as execvp would, minus its fallbacks). Empty with err set
// when there is none.
std::string resolveProgram (const juce::String& program, const juce::StringArray& environment, int& err)
{
    err = ENOENT;

    if (program.isEmpty())
        return {};

    if (program.containsChar ('/'))
        return program.toStdString();

    // PATH comes from the environment the child will get, which may differ from this process's
    // own. The built-in list stands in when that environment has no PATH entry.
    const auto searchPath = environmentValue (environment, "PATH").value_or ("/usr/local/bin:/usr/bin:/bin");

    for (const auto& entry : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        // An empty entry, as in the middle of "/usr/bin::/bin", traditionally means the current
        // folder; it is skipped here together with relative ones.
        if (! entry.startsWithChar ('/'))
            continue;

        const juce::File candidate ((entry.endsWithChar ('/') ? entry : entry + "/") + program);

        if (isRunnableFile (candidate))
            return candidate.getFullPathName().toStdString();

        // A file that is there but can't be run turns the answer from ENOENT into EACCES. The
        // search goes on, since a later entry may still have a runnable one.
        if (candidate.existsAsFile())
            err = EACCES;
    }

    return {};
}

std::vector<std::string> toStrings (const juce::StringArray& items)
{
    std::vector<std::string> strings;
    strings.reserve ((size_t) items.size());

    for (const auto& item : items)
        strings.push_back (item.toStdString());

    return strings;
}

// The pointers lead into the given strings, so those must outlive the result and stay unchanged
// until the spawn is done. The closing null is how exec finds the end of the list.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve (strings.size() + 1);

    for (auto& s : strings)
        pointers.push_back (s.data());

    pointers.push_back (nullptr);
    return pointers;
}

struct Spawned
{
    int pid = -1;
    int outputFd = -1;
    int errorFd = -1;
};

// Starts the program in a process group of its own, with default signal handling and no
// blocked signals, standard input from /dev/null. Returns 0 or the errno of the failure.
int spawnProcess (const ProcessOptions& options, Spawned& spawned)
{
    if (options.arguments.isEmpty())
        return ENOENT;

    const auto environment = options.environment.value_or (currentEnvironment());
    int err = 0;
    const auto program = resolveProgram (options.arguments[0], environment, err);

    if (program.empty())
        return err;

    auto argumentStrings = toStrings (options.arguments);
    auto environmentStrings = toStrings (environment);
    auto argv = pointersTo (argumentStrings);
    auto envp = pointersTo (environmentStrings);

    int outputPipe[2] = { -1, -1 };
    int errorPipe[2] = { -1, -1 };
    // Starting everything at -1 lets cleanUp run at any point, whichever descriptors are open by
    // then.
    int nullOutput = -1;

    const auto cleanUp = [&]
    {
        for (int* fd : { &outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1], &nullOutput })
            closeFd (*fd);
    };

    if (options.output == ProcessOptions::Output::discarded)
    {
        nullOutput = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullOutput < 0)
            return errno;
    }
    else
    {
        // Close-on-exec keeps these descriptors out of the child and of other programs started
        // meanwhile. The copies that dup2 makes as 1 and 2 don't carry the flag, so those stay
        // open.
        if (::pipe2 (outputPipe, O_CLOEXEC) != 0)
            return errno;

        if (options.output == ProcessOptions::Output::separate && ::pipe2 (errorPipe, O_CLOEXEC) != 0)
        {
            // Saved first, because the closes in cleanUp may overwrite errno.
            const int e = errno;
            cleanUp();
            return e;
        }
    }

    const int outputTarget = nullOutput >= 0 ? nullOutput : outputPipe[1];
    // Merged output has no error pipe, so both streams share one pipe and keep the order in which
    // they were written. Discarded output sends both to /dev/null.
    const int errorTarget = errorPipe[1] >= 0 ? errorPipe[1] : outputTarget;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);

    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, outputTarget, 1);
    ::posix_spawn_file_actions_adddup2 (&actions, errorTarget, 2);

    // The child changes folder before the exec, so a program given as a relative path with a slash
    // is looked up from this folder.
    const auto folder = options.workingDirectory.getFullPathName().toStdString();
    if (! folder.empty())
        ::posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    // Whatever this process ignores or blocks (SIGPIPE, say) must not carry over.
    sigset_t noSignals, everySignal;
    sigemptyset (&noSignals);
    sigfillset (&everySignal);
    // The handling of these two signals can't be changed, so they are left out of the set to
    // reset.
    sigdelset (&everySignal, SIGKILL);
    sigdelset (&everySignal, SIGSTOP);
    ::posix_spawnattr_setsigmask (&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault (&attributes, &everySignal);
    ::posix_spawnattr_setpgroup (&attributes, 0);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than setting errno.
    const int result = ::posix_spawn (&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());

    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);

    // The parent must give up its write ends. While it held one, reading would never reach the end
    // of the stream, even with the child gone.
    closeFd (outputPipe[1]);
    closeFd (errorPipe[1]);
    closeFd (nullOutput);

    if (result != 0)
    {
        cleanUp();
        return result;
    }

    // The flag is set on the read ends alone. A pipe's write end has flags of its own, so the
    // child's writes still block as programs expect.
    for (int fd : { outputPipe[0], errorPipe[0] })
        if (fd >= 0)
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);

    // From here the caller owns the read ends and has to reap the pid.
    spawned.pid = pid;
    spawned.outputFd = outputPipe[0];
    spawned.errorFd = errorPipe[0];
    return 0;
}

// Keeps the first and the last part of a flood of output, so memory stays bounded.
class OutputCollector
{
public:
    void add (const juce::String& line)
    {
        auto text = line.toStdString();
        text += '\n';

        // Once a line has gone to the tail, later ones follow it there even if they would still
        // fit in the head; otherwise the text would come out in the wrong order.
        if (tail.empty() && head.size() + text.size() <= headLimit)
        {
            head += text;
            return;
        }

        tailBytes += text.size();
        tail.push_back (std::move (text));

        // With the tail at its limit of 3145728 bytes, a new 100-byte line makes 3145828, so two
        // 60-byte lines at the front go and leave 3145708. The newest line stays even if it alone
        // is over the limit.
        while (tailBytes > tailLimit && tail.size() > 1)
        {
            tailBytes -= tail.front().size();
            tail.pop_front();
            dropped = true;
        }
    }

    juce::String text() const
    {
        std::string all = head;

        // The mark appears just where lines were dropped; without a drop, head and tail join
        // without a gap.
        if (dropped)
            all += "\xe2\x80\xa6\n";

        for (const auto& line : tail)
            all += line;

        return decodeUtf8Lossy (all);
    }

private:
    static constexpr size_t headLimit = 1 << 20;
    static constexpr size_t tailLimit = 3 << 20;

    std::string head;
    std::deque<std::string> tail;
    size_t tailBytes = 0;
    bool dropped = false;
};

} // namespace

// Can take up to the grace time while the program still runs. The pipes close last, so a program
// that writes while it shuts down isn't hit by SIGPIPE.
ProcessRunner::~ProcessRunner()
{
    endGroup();
    closePipes();
}

bool ProcessRunner::start (const ProcessOptions& options)
{
    // pid is not reset when the program ends, so a runner serves one successful start. After a
    // failed start it can be tried again.
    if (pid > 0)
    {
        startErrno = EBUSY;
        return false;
    }

    Spawned spawned;
    startErrno = spawnProcess (options, spawned);

    if (startErrno != 0)
        return false;

    pid = spawned.pid;
    graceMs = options.terminateGraceMs;
    pipes[0].fd = spawned.outputFd;
    pipes[0].stream = ProcessStream::output;
    // Stays -1 unless the streams are separate, so the second pipe then counts as closed from the
    // beginning.
    pipes[1].fd = spawned.errorFd;
    pipes[1].stream = ProcessStream::error;
    return true;
}

bool ProcessRunner::takeLine (ProcessLine& line)
{
    for (auto& pipe : pipes)
    {
        // An unfinished line is handed out only after its pipe has closed, when no more bytes can
        // complete it. Standard output is looked at first, so separate streams don't come in the
        // order they were written.
        if (pipe.lines.nextLine (line.text) || (pipe.fd < 0 && pipe.lines.takeRest (line.text)))
        {
            line.stream = pipe.stream;
            return true;
        }
    }

    return false;
}

bool ProcessRunner::readAvailable (int timeoutMs)
{
    pollfd fds[2];
    Pipe* owners[2];
    nfds_t count = 0;

    for (auto& pipe : pipes)
    {
        if (pipe.fd >= 0)
        {
            fds[count] = { pipe.fd, POLLIN, 0 };
            owners[count++] = &pipe;
        }
    }

    if (count == 0)
        return false;

    // A poll interrupted by a signal also lands here; readLine then polls again if time is left.
    if (::poll (fds, count, timeoutMs) <= 0)
        return false;

    bool anything = false;
    char buffer[65536];

    for (nfds_t i = 0; i < count; ++i)
    {
        // Not tested for POLLIN alone: a hang-up or an error is reported as well, and the read
        // below is what turns it into a closed pipe.
        if (fds[i].revents == 0)
            continue;

        auto& pipe = *owners[i];
        const auto n = ::read (pipe.fd, buffer, sizeof (buffer));

        if (n > 0)
        {
            pipe.lines.append (buffer, (size_t) n);
            anything = true;
        }
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        {
            // End of the stream or a lasting read error. This counts as progress, so that readLine
            // looks again and finds the unfinished last line or the finished state.
            closeFd (pipe.fd);
            anything = true;
        }
    }

    return anything;
}

// Buffered lines go out before any polling, so one large read can serve many calls. A time-out of
// 0 still polls once, without waiting.
ProcessRunner::ReadResult ProcessRunner::readLine (ProcessLine& line, int timeoutMs)
{
    const auto deadline = nowMs() + juce::jmax (0, timeoutMs);

    for (;;)
    {
        if (takeLine (line))
            return ReadResult::line;

        if (pipes[0].fd < 0 && pipes[1].fd < 0)
            return ReadResult::finished;

        const auto remaining = (int) juce::jmax (0.0, deadline - nowMs());

        if (! readAvailable (remaining) && nowMs() >= deadline)
            return takeLine (line) ? ReadResult::line : ReadResult::nothingYet;
    }
}

// WNOWAIT leaves the child to be reaped later. waitid also returns 0 when nothing has ended yet,
// so the zeroed si_pid is what tells the two apart. A runner that was never started counts as
// exited.
bool ProcessRunner::hasExited()
{
    if (pid <= 0 || reaped)
        return true;

    siginfo_t info {};
    return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void ProcessRunner::endGroup()
{
    if (pid <= 0 || reaped)
        return;

    if (! hasExited())
    {
        ::kill (-pid, SIGTERM);
        // Waits for the program itself, not for the whole group: once it has ended, stragglers get
        // SIGKILL without the rest of the grace time.
        const auto deadline = nowMs() + graceMs;

        while (! hasExited() && nowMs() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    // The program is not reaped yet, so the group id cannot have passed to anyone else.
    ::kill (-pid, SIGKILL);
    reap();
}

void ProcessRunner::reap()
{
    int status = 0;
    pid_t result;

    do
        result = ::waitpid (pid, &status, 0);
    while (result < 0 && errno == EINTR);

    // Set even when the wait failed, so that later calls don't signal a pid that may belong to
    // another process.
    reaped = true;

    if (result != pid)
        return;

    // One of the two is filled in: a program ended by SIGKILL leaves exitStatus empty and
    // endSignal at 9.
    if (WIFEXITED (status))
        exitStatus = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        endSignal = WTERMSIG (status);
}

void ProcessRunner::closePipes()
{
    for (auto& pipe : pipes)
        closeFd (pipe.fd);
}

ProcessResult runProcess (const ProcessOptions& options,
                          int timeoutMs,
                          const std::function<bool()>& keepGoing,
                          const std::function<void (const ProcessLine&)>& onLine)
{
    ProcessResult result;
    ProcessRunner runner;

    if (! runner.start (options))
    {
        result.launchError = runner.launchError();
        return result;
    }

    result.started = true;

    const bool separate = options.output == ProcessOptions::Output::separate;
    OutputCollector output, errorOutput;

    const auto take = [&] (const ProcessLine& line)
    {
        (separate && line.stream == ProcessStream::error ? errorOutput : output).add (line.text);

        if (onLine)
            onLine (line);
    };

    const auto started = nowMs();
    // Set when the program is first seen to have ended with a pipe still open. The 250 ms are
    // checked when a read brings no line, so lines that keep coming are still taken.
    double exitedAt = -1.0;

    for (;;)
    {
        // Cancel and time-out are checked before each read, so a program that prints without pause
        // can't outrun them.
        if (keepGoing && ! keepGoing())
        {
            result.cancelled = true;
            break;
        }

        if (timeoutMs > 0 && nowMs() - started >= timeoutMs)
        {
            result.timedOut = true;
            break;
        }

        ProcessLine line;
        const auto read = runner.readLine (line, 50);

        if (read == ProcessRunner::ReadResult::line)
        {
            take (line);
            continue;
        }

        if (runner.hasExited())
        {
            if (read == ProcessRunner::ReadResult::finished)
                break;

            // Something the program started still holds its output open.
            if (exitedAt < 0)
                exitedAt = nowMs();
            else if (nowMs() - exitedAt >= 250)
                break;
        }
        else if (read == ProcessRunner::ReadResult::finished)
        {
            // The program closed its output but runs on. readLine returns at once in this state,
            // so without the pause the loop would spin.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    runner.endGroup();

    // What the group wrote before it ended; a member that left the group may hold the pipe.
    const auto drainUntil = nowMs() + 1000;
    // These lines reach onLine too, even after a cancel or a time-out.
    for (ProcessLine line; runner.readLine (line, (int) juce::jmax (0.0, drainUntil - nowMs())) == ProcessRunner::ReadResult::line;)
        take (line);

    // A program that answers SIGTERM by exiting with 0 gives exit code 0 here even when it timed
    // out, which is why succeeded() looks at the flags as well.
    if (const auto code = runner.exitCode())
        result.exitCode = *code;

    result.signal = runner.terminatingSignal();
    result.output = output.text();
    result.errorOutput = errorOutput.text();
    return result;
}

bool launchDetached (const ProcessOptions& options, int* launchError)
{
    auto detached = options;
    // Discarded output creates no pipes, so there are no read ends to close here.
    detached.output = ProcessOptions::Output::discarded;

    Spawned spawned;
    const int err = spawnProcess (detached, spawned);

    if (launchError != nullptr)
        *launchError = err;

    if (err != 0)
        return false;

    const pid_t pid = spawned.pid;

    // The program already runs at this point, so failing to create the thread must not be reported
    // as a failed start.
    try
    {
        std::thread ([pid]
        {
            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
    catch (...)
    {
        // No thread to wait with: the child stays a zombie until this process ends.
    }

    return true;
}

// stat follows links. The test for a regular file is needed because on a folder the execute
// permission means that it may be entered.
bool isRunnableFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat st;
    return ! path.empty() && ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (path.c_str(), X_OK) == 0;
}

juce::StringArray currentEnvironment()
{
    juce::StringArray entries;

    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.add (decodeUtf8Lossy (*entry, std::strlen (*entry)));

    return entries;
}

std::optional<juce::String> environmentValue (const juce::StringArray& environment, const juce::String& name)
{
    // The "=" keeps a search for "PATH" from matching an entry such as "PATHS=x". Searching from
    // the end makes the last of several entries count.
    const auto prefix = name + "=";

    for (int i = environment.size(); --i >= 0;)
        if (environment[i].startsWith (prefix))
            return environment[i].substring (prefix.length());

    return std::nullopt;
}

void setEnvironmentValue (juce::StringArray& environment, const juce::String& name, const juce::String& value)
{
    const auto prefix = name + "=";

    // Going backwards, a removal doesn't shift the entries still to be looked at, so duplicates
    // all go.
    for (int i = environment.size(); --i >= 0;)
        if (environment[i].startsWith (prefix))
            environment.remove (i);

    environment.add (prefix + value);
}

} // namespace quenwick
