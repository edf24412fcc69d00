#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// A program started from an argument list (never through a shell), in a folder of the test's
// choosing and with changes to the environment, its output and errors collected together. Its
// process id is known, so a test can stop, resume or end it. Ended (SIGKILL) when destroyed.
class ChildProgram
{
public:
    struct Options
    {
        std::vector<std::string> arguments; // the program first (a bare name is looked up on PATH)
        juce::File workingFolder;           // none: the test's own
        // Each name set to the value, or removed from the environment when there is none.
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    };

    explicit ChildProgram (const Options& options);
    ~ChildProgram();

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }
    bool isRunning();
    void signal (int signalNumber);

    // The exit code once it ends within the time (running the message loop meanwhile when asked,
    // for a test whose own message thread must answer the program); nothing when it did not, or
    // when a signal ended it.
    std::optional<int> waitForExit (int timeoutMs, bool pumpMessages = false);

    // What it has written so far, to its output and error streams together.
    juce::String output() const;

private:
    void reap (bool block);

    pid_t pid = -1;
    int exitStatus = 0;
    bool reaped = false;
    int readEnd = -1;
    std::thread reader;
    std::atomic<bool> readerDone { false };
    mutable std::mutex outputLock;
    std::string collected;
};

} // namespace quenwick::test
