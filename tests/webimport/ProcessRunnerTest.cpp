/*
 * Runs short shell scripts through runProcess, ProcessRunner and launchDetached and compares what
 * is reported with what the scripts did. The usual path is that writeScript puts a program into a
 * TempFolder, optionsFor or a filled ProcessOptions names it, runProcess returns once it has ended
 * or been ended, and the test checks the flags, exit code and text of the result. Tests about
 * ending a program also take its process id and watch /proc until it is gone. Their time limits
 * lie far below the scripts' 60-second sleeps, so a runner that merely waits for a sleeper fails
 * them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/TempFolder.h"
#include "webimport/ProcessRunner.h"
#include "webimport/WebImportTestSupport.h"

using namespace quenwick;
using namespace quenwick::test;

namespace
{

// The first argument is the program itself. Environment, folder, output mode and grace time stay
// at their defaults, so a test sets just what it is about.
ProcessOptions optionsFor (const juce::StringArray& arguments)
{
    ProcessOptions options;
    options.arguments = arguments;
    return options;
}

// A process that is gone or a zombie (a container's first process may not reap orphans).
bool isGone (int pid)
{
    const juce::File stat ("/proc/" + juce::String (pid) + "/stat");
    if (! stat.exists())
        return true;

    // The state letter follows the command name, which stands in parentheses and may hold spaces
    // or a ")" of its own. Cutting after the last ")" copes with that: "12 (a) b) Z 1" leaves "Z
    // 1". If the file vanishes between the check and the read, the empty text counts as not gone,
    // and becomesGone asks again.
    return stat.loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

// A signalled process disappears a little after the signal, so this polls every 10 ms, 200 times
// at most, about two seconds. The last call covers an end during the final sleep.
bool becomesGone (int pid)
{
    for (int i = 0; i < 200 && ! isGone (pid); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return isGone (pid);
}

} // namespace

// A program that can't be started must be told apart from one that started and failed: started
// stays false, the errno comes back in launchError and there is no output.
TEST (ProcessRunner, StartFailuresReportTheirErrno)
{
    TempFolder temp;
    const auto notExecutable = temp.child ("plain.txt");
    // Written as plain text, the file has no execute permission, which gives EACCES. The temporary
    // folder among the cases gives the same errno.
    notExecutable.replaceWithText ("echo hi\n");
    // Executable, but with neither a "#!" line nor a known program header, so the kernel answers
    // ENOEXEC. A runner that fell back to a shell, as execvp does, would start it and fail this
    // case.
    const auto garbage = writeScript (temp.child ("garbage"), "\x01\x02 not a program\n");
    // The script exists, yet the errno is ENOENT because its interpreter doesn't. ENOENT alone
    // therefore doesn't prove that the program file is missing.
    const auto missingInterpreter = writeScript (temp.child ("needs"), "#!/nonexistent/interpreter\n");

    const struct
    {
        juce::String program;
        int expected;
    } cases[] = {
        { temp.child ("missing").getFullPathName(), ENOENT },
        { "quenwick-no-such-program-anywhere", ENOENT },
        { notExecutable.getFullPathName(), EACCES },
        { garbage.getFullPathName(), ENOEXEC },
        { missingInterpreter.getFullPathName(), ENOENT },
        { temp.path().getFullPathName(), EACCES },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        const auto result = runProcess (optionsFor ({ c.program }), 5000);
        EXPECT_FALSE (result.started);
        EXPECT_EQ (result.launchError, c.expected);
        EXPECT_TRUE (result.output.isEmpty());
    }
}

TEST (ProcessRunner, ArgumentsEnvironmentAndFolderReachTheProgramAsGiven)
{
    TempFolder temp;
    const auto script = writeScript (temp.child ("bin/show"),
                                     "#!/bin/sh\n"
                                     "for a in \"$@\"; do echo \"arg:$a\"; done\n"
                                     "echo \"env:$QW_GREETING\"\n"
                                     "echo \"path:$PATH\"\n"
                                     "pwd\n"
                                     "echo oops >&2\n"
                                     "exit 3\n");

    ProcessOptions options;
    // "show" has no slash, so it has to be looked up in PATH, and its folder stands only in the
    // PATH set on the next line. The other arguments would change if a shell saw them: split at
    // the space, run as a command, dropped when empty, or stripped of their quotes.
    options.arguments = { "show", "two words", "$(touch hacked)", "", "'quoted'" };
    options.environment = juce::StringArray { "QW_GREETING=hello there", "PATH=relative/bin:" + script.getParentDirectory().getFullPathName() };
    options.workingDirectory = temp.path();

    const auto result = runProcess (options, 10000);

    ASSERT_TRUE (result.started);
    EXPECT_EQ (result.exitCode, 3);
    EXPECT_FALSE (result.succeeded());
    // By default both streams land in output, so "oops" from stderr follows the lines of stdout.
    EXPECT_EQ (result.output, "arg:two words\narg:$(touch hacked)\narg:\narg:'quoted'\nenv:hello there\npath:relative/bin:"
                                  + script.getParentDirectory().getFullPathName() + "\n" + temp.path().getFullPathName() + "\noops\n");
    // A shell expanding $(touch hacked) would have left this file in the working directory.
    EXPECT_FALSE (temp.child ("hacked").exists());

    options.output = ProcessOptions::Output::separate;
    const auto separate = runProcess (options, 10000);
    EXPECT_FALSE (separate.output.contains ("oops"));
    EXPECT_EQ (separate.errorOutput, "oops\n");
}

// Each stream carries nearly 290 KB, more than a Linux pipe holds by default. A runner that
// emptied one stream before turning to the other would leave the script blocked on the full one,
// and both would wait until the time-out.
TEST (ProcessRunner, AFloodOfOutputOnBothStreamsNeverDeadlocks)
{
    TempFolder temp;
    const auto script = writeScript (temp.child ("flood"),
                                     "#!/bin/sh\n"
                                     "i=0\n"
                                     "while [ $i -lt 20000 ]; do echo \"out line $i\"; echo \"err line $i\" >&2; i=$((i+1)); done\n"
                                     "echo done\n");

    std::vector<juce::String> seen;
    auto options = optionsFor ({ script.getFullPathName() });
    options.output = ProcessOptions::Output::separate;

    const auto result = runProcess (options, 60000, {}, [&] (const ProcessLine& line) { if (line.stream == ProcessStream::output) seen.push_back (line.text); });

    EXPECT_TRUE (result.succeeded());
    // 20,000 numbered lines and "done". This is an ASSERT because the next line reads index 12345,
    // which a shorter list wouldn't have.
    ASSERT_EQ (seen.size(), 20001u);
    EXPECT_EQ (seen[12345], "out line 12345");
    EXPECT_EQ (seen.back(), "done");
    EXPECT_TRUE (result.errorOutput.endsWith ("err line 19999\n"));
}

TEST (ProcessRunner, EndlessOutputKeepsItsBeginningAndItsEnd)
{
    TempFolder temp;
    // About 12 MB of output in 200,000 lines.
    const auto script = writeScript (temp.child ("endless"),
                                     "#!/bin/sh\n"
                                     "echo first\n"
                                     "yes 'a line of output that repeats over and over, sixty bytes' | head -n 200000\n"
                                     "echo last\n");

    const auto result = runProcess (optionsFor ({ script.getFullPathName() }), 60000);

    EXPECT_TRUE (result.succeeded());
    EXPECT_TRUE (result.output.startsWith ("first\n"));
    EXPECT_TRUE (result.output.endsWith ("\nlast\n"));
    // 5 MiB is less than half of what the script prints, so the middle has to be dropped while
    // both ends stay.
    EXPECT_LT (result.output.getNumBytesAsUTF8(), (size_t) 5 << 20);
}

// A child that sleeps on, holding the output open: ended with its group when the time-out
// passes (the program prints nothing meanwhile), or when the program itself has ended.
TEST (ProcessRunner, TheWholeGroupEndsAfterATimeOutOrWhenTheProgramEnds)
{
    const struct
    {
        const char* what;
        // "wait" keeps the shell alive beside its child until the time-out; "exit 0" leaves the
        // child alone with the open output.
        const char* ending;
        int timeoutMs;
        bool timedOut;
    } cases[] = {
        { "time-out", "wait\n", 700, true },
        { "program ends", "exit 0\n", 30000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder temp;
        const auto pidFile = temp.child ("child.pid");
        const auto script = writeScript (temp.child ("parent"),
                                         "#!/bin/sh\n"
                                         "sleep 60 &\n"
                                         "echo $! > '" + pidFile.getFullPathName() + "'\n"
                                         "echo started\n" + c.ending);

        const auto start = std::chrono::steady_clock::now();
        const auto result = runProcess (optionsFor ({ script.getFullPathName() }), c.timeoutMs);

        EXPECT_TRUE (result.started);
        EXPECT_EQ (result.timedOut, c.timedOut);
        EXPECT_EQ (result.succeeded(), ! c.timedOut);
        EXPECT_EQ (result.output, "started\n");
        // The background sleep inherits stdout, so waiting for the end of the output would take 60
        // seconds. Less than 5 shows that the child was ended, not waited for.
        EXPECT_LT (secondsSince (start), 5.0);
        EXPECT_TRUE (becomesGone (pidFile.loadFileAsString().trim().getIntValue()));
    }
}

TEST (ProcessRunner, AProgramThatIgnoresTheFirstSignalIsKilled)
{
    TempFolder temp;
    // An ignored signal stays ignored in the programs a shell starts, so the sleeps don't react to
    // TERM either.
    const auto script = writeScript (temp.child ("stubborn"), "#!/bin/sh\ntrap '' TERM\necho ready\nwhile true; do sleep 1; done\n");

    auto options = optionsFor ({ script.getFullPathName() });
    // The program gets 300 ms between SIGTERM and SIGKILL, so the run should take about 500 + 300
    // = 800 ms.
    options.terminateGraceMs = 300;

    const auto start = std::chrono::steady_clock::now();
    const auto result = runProcess (options, 500);

    EXPECT_TRUE (result.timedOut);
    EXPECT_EQ (result.signal, SIGKILL);
    EXPECT_LT (secondsSince (start), 5.0);
}

TEST (ProcessRunner, CancelEndsTheProgramSoon)
{
    TempFolder temp;
    const auto script = writeScript (temp.child ("ticker"), "#!/bin/sh\nwhile true; do echo tick; sleep 0.05; done\n");

    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    // The first callback is asked whether to go on and says no from the third tick; a time-out of
    // 0 must not end the run before that. Both callbacks use ticks without a lock, which relies on
    // them being called one at a time.
    const auto result = runProcess (optionsFor ({ script.getFullPathName() }), 0, [&] { return ticks < 3; },
                                    [&] (const ProcessLine& line) { ticks += line.text == "tick" ? 1 : 0; });

    EXPECT_TRUE (result.cancelled);
    EXPECT_FALSE (result.succeeded());
    // More ticks may arrive before the next question, so the count can pass 3.
    EXPECT_GE (ticks, 3);
    EXPECT_LT (secondsSince (start), 5.0);
}

TEST (ProcessRunner, OutputIsDecodedLineByLineWithBrokenBytesReplaced)
{
    TempFolder temp;
    // The doubled backslashes leave the octal escapes to printf, which writes two bytes that are
    // invalid in UTF-8. Each becomes one replacement character. "\r\n" and a lone "\r" both end a
    // line, and the unfinished "last" gets a line end too, which makes three lines.
    const auto script = writeScript (temp.child ("bytes"), "#!/bin/sh\nprintf 'ok \\377\\376 done\\r\\nnext\\rlast'\n");

    const auto result = runProcess (optionsFor ({ script.getFullPathName() }), 10000);
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (result.output, "ok " + replacement + replacement + " done\nnext\nlast\n");
}

TEST (ProcessRunner, ARunnerEndsItsProgramWhenItGoesAway)
{
    TempFolder temp;
    // exec turns the shell into the sleep, so the process id belongs to the sleeper itself.
    const auto script = writeScript (temp.child ("forever"), "#!/bin/sh\necho up\nexec sleep 60\n");

    int pid = 0;
    {
        // The inner scope destroys the runner while its program still runs; the check after the
        // scope shows that the destructor ended it.
        ProcessRunner runner;
        ASSERT_TRUE (runner.start (optionsFor ({ script.getFullPathName() })));
        pid = runner.processId();

        ProcessLine line;
        EXPECT_EQ (runner.readLine (line, 5000), ProcessRunner::ReadResult::line);
        EXPECT_EQ (line.text, "up");
        // A quiet program that still runs gives nothingYet, which callers must be able to tell
        // from the end of the output.
        EXPECT_EQ (runner.readLine (line, 50), ProcessRunner::ReadResult::nothingYet);
        EXPECT_FALSE (runner.hasExited());
    }

    EXPECT_TRUE (becomesGone (pid));
}

TEST (ProcessRunner, ADetachedProgramGetsItsArgumentsAndIsNotWaitedFor)
{
    TempFolder temp;
    const auto record = temp.child ("args.txt");
    // The arguments go to a .tmp file that is then renamed, so once args.txt exists it is
    // complete. The closing sleep of 2 seconds makes a launch that waits for the program miss the
    // 1-second limit below.
    const auto opener = writeScript (temp.child ("xdg-open"),
                                     "#!/bin/sh\n"
                                     "printf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".tmp'\n"
                                     "mv '" + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n"
                                     "sleep 2\n");

    ProcessOptions options;
    // In a shell ${IFS} stands for white space, so this would run "touch x" and leave a file x in
    // the working directory.
    options.arguments = { "xdg-open", "https://open.spotify.com/track/$(touch${IFS}x)" };
    options.environment = juce::StringArray { "PATH=" + temp.path().getFullPathName() + ":/usr/bin:/bin" };
    options.workingDirectory = temp.path();

    const auto start = std::chrono::steady_clock::now();
    // Starts at -1, so the 0 checked below must have been written by launchDetached.
    int error = -1;
    ASSERT_TRUE (launchDetached (options, &error));
    EXPECT_EQ (error, 0);
    EXPECT_LT (secondsSince (start), 1.0);

    for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (record.loadFileAsString(), "1\nhttps://open.spotify.com/track/$(touch${IFS}x)\n");
    EXPECT_FALSE (temp.child ("x").exists());

    // Even without waiting for the program, a failed start must be reported with its errno.
    options.arguments = { "no-such-opener" };
    EXPECT_FALSE (launchDetached (options, &error));
    EXPECT_EQ (error, ENOENT);
}
