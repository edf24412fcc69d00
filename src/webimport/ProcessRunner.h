#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

#include "webimport/TextLines.h"

namespace quenwick
{

// How to start a program. Nothing goes through a shell: every argument reaches the program
// as it stands.
struct ProcessOptions
{
    // The program first: a path, or a bare name looked up in the PATH of the environment below
    // (absolute entries only, as a shell would, but never the working folder).
    juce::StringArray arguments;

    // "NAME=value" entries; none means this process's own environment.
    std::optional<juce::StringArray> environment;

    // Empty: this process's own working folder.
    juce::File workingDirectory;

    enum class Output { merged, separate, discarded };
    Output output = Output::merged;

    // Time between SIGTERM and SIGKILL when the program is ended early.
    int terminateGraceMs = 2000;
};

enum class ProcessStream { output, error };

struct ProcessLine
{
    ProcessStream stream = ProcessStream::output;
    juce::String text;
};

// One child process in a process group of its own, with close-on-exec pipes. The destructor
// ends the whole group and reaps the child, so nothing outlives its runner. Never throws.
class ProcessRunner
{
public:
    ProcessRunner() = default;
    ~ProcessRunner();

    ProcessRunner (const ProcessRunner&) = delete;
    ProcessRunner& operator= (const ProcessRunner&) = delete;

    // False when the program could not be started; launchError() then holds the errno of
    // the failure (ENOENT, EACCES, ENOEXEC...), including that of the exec in the child.
    bool start (const ProcessOptions& options);
    int launchError() const noexcept { return startErrno; }
    int processId() const noexcept { return pid; }

    enum class ReadResult { line, nothingYet, finished };

    // Waits at most timeoutMs for one complete line of output (decoded as UTF-8, invalid bytes
    // replaced). finished: every pipe is closed and every line was handed out.
    ReadResult readLine (ProcessLine& line, int timeoutMs);

    // True once the program itself has ended (it is not reaped yet, so its group id stays ours).
    bool hasExited();

    // Ends what is left of the group: when the program still runs, SIGTERM to the group, then
    // SIGKILL after the grace time; when it has ended, SIGKILL to any stragglers. Then reaps.
    void endGroup();

    // After endGroup(): how the program ended.
    std::optional<int> exitCode() const noexcept { return exitStatus; }
    int terminatingSignal() const noexcept { return endSignal; }

private:
    struct Pipe
    {
        int fd = -1;
        ProcessStream stream = ProcessStream::output;
        LineSplitter lines;
    };

    bool takeLine (ProcessLine& line);
    bool readAvailable (int timeoutMs);
    void reap();
    void closePipes();

    int pid = -1;
    int startErrno = 0;
    int graceMs = 2000;
    bool reaped = false;
    std::optional<int> exitStatus;
    int endSignal = 0;
    Pipe pipes[2];
};

struct ProcessResult
{
    bool started = false;
    int launchError = 0;        // errno of a failed start
    int exitCode = -1;          // the program's own exit code, when it ended by itself
    int signal = 0;             // the signal that ended it, if one did
    bool timedOut = false;
    bool cancelled = false;
    juce::String output;        // every line followed by "\n" (both streams when merged)
    juce::String errorOutput;   // standard error, when kept separate

    bool succeeded() const noexcept { return started && ! timedOut && ! cancelled && signal == 0 && exitCode == 0; }
};

// Runs a program to its end. timeoutMs <= 0 waits without limit; the time-out holds while the
// program prints nothing. keepGoing is asked about every 50 ms; false ends the program. onLine
// sees each line as it comes. A program that ends while something it started keeps its output
// open gets a moment, then the rest of its group is ended. Very long output keeps its first
// and last parts.
ProcessResult runProcess (const ProcessOptions& options,
                          int timeoutMs,
                          const std::function<bool()>& keepGoing = {},
                          const std::function<void (const ProcessLine&)>& onLine = {});

// Starts a program that may outlive the call (a browser, a file manager): its output goes
// nowhere, it is not waited for, and it is reaped when it ends. False with the errno in
// launchError when it could not be started.
bool launchDetached (const ProcessOptions& options, int* launchError = nullptr);

// A regular file (or a link to one) that this user may run.
bool isRunnableFile (const juce::File& file);

// This process's environment as "NAME=value" entries.
juce::StringArray currentEnvironment();

// The value of NAME in such a list, or none.
std::optional<juce::String> environmentValue (const juce::StringArray& environment, const juce::String& name);

// Sets NAME in such a list, replacing an earlier value.
void setEnvironmentValue (juce::StringArray& environment, const juce::String& name, const juce::String& value);

} // namespace quenwick
