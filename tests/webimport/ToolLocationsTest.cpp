/*
 * Builds real files, environment variables and child processes in a temporary folder, then checks
 * how the external tools are found, labelled by origin and run. The lookup tests spread the tools
 * over several folders, so the copy that wins shows the search order. Child processes go through
 * runToolProcess, which is tested here and also used to read the PATH a started program receives.
 * HOME and PATH are replaced by ScopedEnv objects, which have to stay alive while the lookups run.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/TempFolder.h"
#include "webimport/ToolLocations.h"
#include "webimport/WebImportTestSupport.h"

using namespace quenwick;
using namespace quenwick::test;

namespace
{

// Asks a real child for its PATH, since the change made by addToolFoldersToPath doesn't show in
// this process. Empty tokens are kept, so "a::b" gives three entries and the caller can detect an
// empty one.
juce::StringArray childPathEntries()
{
    int exitCode = 1;
    const auto output = runToolProcess ({ "/usr/bin/env" }, 10000, &exitCode, nullptr);
    EXPECT_EQ (exitCode, 0);

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("PATH="))
            return juce::StringArray::fromTokens (line.substring (5), ":", "");

    return {};
}

} // namespace

TEST (ToolLocations, TheOwnCopyWinsThenThePathInOrder)
{
    TempFolder temp;
    const auto root = temp.child ("library");
    const ScopedEnv home ("HOME", temp.child ("home").getFullPathName().toRawUTF8());

    const auto first = temp.child ("first");
    const auto second = temp.child ("second");
    writeScript (second.getChildFile ("yt-dlp"), "#!/bin/sh\n");
    second.getChildFile ("deno").replaceWithText ("not runnable"); // no execute bit: skipped
    writeScript (temp.child ("third/deno"), "#!/bin/sh\n");
    // This folder isn't on the PATH set below, so ffmpeg can be found only through the fallback to
    // .local/bin under HOME.
    writeScript (temp.child ("home/.local/bin/ffmpeg"), "#!/bin/sh\n");
    first.createDirectory();

    // A relative entry would be looked up in whatever folder the program runs in.
    writeScript (temp.child ("relative/yt-dlp"), "#!/bin/sh\n");
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    temp.path().setAsCurrentWorkingDirectory();

    // The double colon and the last colon make empty entries, which a Unix shell reads as the
    // current folder. The relative entry stands first and holds a runnable yt-dlp, so honouring it
    // would beat the copy in second.
    const auto searchPath = "relative::" + first.getFullPathName() + ":" + second.getFullPathName() + ":" + temp.child ("third").getFullPathName() + ":";
    const ScopedEnv path ("PATH", searchPath.toRawUTF8());

    EXPECT_EQ (findYtDlp (root), second.getChildFile ("yt-dlp"));
    EXPECT_EQ (findDeno (root), temp.child ("third/deno"));
    EXPECT_EQ (findFfmpeg (root), temp.child ("home/.local/bin/ffmpeg"));
    EXPECT_EQ (findTool ("no-such-tool", root), juce::File());

    // Written only now, because the lookup above has to see the PATH copy first. The same call
    // must then switch to this one.
    writeScript (toolsFolder (root).getChildFile ("yt-dlp"), "#!/bin/sh\n");
    EXPECT_EQ (findYtDlp (root), root.getChildFile ("Tools/yt-dlp"));

    EXPECT_EQ (toolSourceName (findYtDlp (root), root), "quenwick");
    EXPECT_EQ (toolSourceName (findDeno (root), root), "path");

    const auto folders = toolSearchFolders();
    EXPECT_FALSE (folders.contains (temp.child ("relative")));
    EXPECT_TRUE (folders.contains (first));
    EXPECT_EQ (folders.getLast(), temp.child ("home/.local/bin"));

    // The working directory belongs to the whole process, so later tests would inherit it. The
    // checks above are EXPECTs, so a failing one still reaches this line.
    previousFolder.setAsCurrentWorkingDirectory();
}

TEST (ToolLocations, ToolFoldersReachStartedProgramsNotThisProcess)
{
    TempFolder temp;
    const auto root = temp.child ("library");
    toolsFolder (root).createDirectory();
    temp.child ("home/.local/bin").createDirectory();
    const ScopedEnv home ("HOME", temp.child ("home").getFullPathName().toRawUTF8());
    // Holds an empty entry, a relative one, /usr/bin again with a trailing slash, and an empty
    // end. The child should get /usr/bin and /bin first and the added folders last.
    const ScopedEnv path ("PATH", "/usr/bin::relative:/bin:/usr/bin/:");

    addToolFoldersToPath (root);
    const auto once = childPathEntries();
    addToolFoldersToPath (root);
    const auto twice = childPathEntries();

    EXPECT_EQ (once, twice);
    // An ASSERT, since the lines below index into the array. Positions are counted from both ends,
    // so extra folders in between don't matter.
    ASSERT_GE (once.size(), 4);
    EXPECT_EQ (once[0], "/usr/bin");
    EXPECT_EQ (once[1], "/bin");
    EXPECT_EQ (once.indexOf (toolsFolder (root).getFullPathName()), once.size() - 2);
    EXPECT_EQ (once.getReference (once.size() - 1), temp.child ("home/.local/bin").getFullPathName());
    EXPECT_FALSE (once.contains (temp.child ("home/.deno/bin").getFullPathName()));
    EXPECT_FALSE (once.contains (""));
    EXPECT_FALSE (once.contains ("relative"));

    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("PATH", {}), "/usr/bin::relative:/bin:/usr/bin/:");
}

TEST (ToolLocations, WhereAToolCameFrom)
{
    const juce::File root ("/home/u/lib");

    // The test creates none of these files, so the answers have to come from the paths.
    // "/home/u/lib/Tools2" begins with the same characters as "/home/u/lib/Tools" and still counts
    // as "path", so a bare prefix comparison would fail here.
    const struct
    {
        const char* path;
        const char* source;
        bool homebrew;
        bool winget;
    } cases[] = {
        { "/home/u/lib/Tools/yt-dlp", "quenwick", false, false },
        { "/home/linuxbrew/.linuxbrew/bin/yt-dlp", "homebrew", true, false },
        { "/opt/homebrew/bin/yt-dlp", "path", false, false },
        { "/usr/local/bin/yt-dlp", "path", false, false },
        { "/usr/bin/yt-dlp", "path", false, false },
        { "/home/u/lib/Tools2/yt-dlp", "path", false, false },
        { "/mnt/c/Users/u/AppData/Local/microsoft/winget/Links/yt-dlp", "winget", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (toolSourceName (juce::File (c.path), root), c.source);
        EXPECT_EQ (isHomebrewPath (c.path), c.homebrew);
        EXPECT_EQ (isWingetPath (c.path), c.winget);
    }

    EXPECT_FALSE (wingetAvailable());
    EXPECT_EQ (wingetPath(), juce::File());
}

TEST (ToolLocations, TheDownloadsFolderComesFromTheUsersSettings)
{
    TempFolder temp;
    const auto home = temp.child ("home");
    const ScopedEnv homeVariable ("HOME", home.getFullPathName().toRawUTF8());
    const ScopedEnv config ("XDG_CONFIG_HOME", temp.child ("config").getFullPathName().toRawUTF8());
    const auto userDirs = temp.child ("config/user-dirs.dirs");

    EXPECT_EQ (userDownloadsFolder(), home.getChildFile ("Downloads"));

    const struct
    {
        const char* line;
        juce::File expected;
    } cases[] = {
        { "XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"", home.getChildFile ("Fetched files") },
        { "XDG_DOWNLOAD_DIR=\"/srv/incoming\"", juce::File ("/srv/incoming") },
        { "XDG_DOWNLOAD_DIR=\"$HOME\"", home.getChildFile ("Downloads") },
        { "XDG_DOWNLOAD_DIR=\"relative\"", home.getChildFile ("Downloads") },
        { "# XDG_DOWNLOAD_DIR=\"/commented\"", home.getChildFile ("Downloads") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        userDirs.getParentDirectory().createDirectory();
        // The desktop line comes first, so the reader has to match the key and not take the first
        // folder it meets. The file is replaced for each case, so an answer remembered from an
        // earlier one would fail.
        userDirs.replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + juce::String (c.line) + "\n");
        EXPECT_EQ (userDownloadsFolder(), c.expected);
    }

    EXPECT_EQ (downloadsYtDlpFile().getParentDirectory(), userDownloadsFolder());
    EXPECT_TRUE (downloadsYtDlpFile().getFileName().startsWith ("yt-dlp_linux"));
}

TEST (ToolLocations, RunningAToolReportsStartFailuresTimeOutsAndSignals)
{
    TempFolder temp;

    int exitCode = 1;
    juce::String launchError;
    EXPECT_EQ (runToolProcess ({ temp.child ("missing").getFullPathName(), "--version" }, 5000, &exitCode, &launchError), "");
    EXPECT_EQ (exitCode, 1);
    EXPECT_EQ (launchError, describeLaunchError (ENOENT));
    EXPECT_TRUE (launchError.endsWith (" (error 2)"));

    // With exec, sleep takes over the shell's process, so ending that process leaves no child
    // holding the output open. What was printed before the 500 ms limit is still returned.
    const auto slow = writeScript (temp.child ("slow"), "#!/bin/sh\necho partial\nexec sleep 30\n");
    bool timedOut = false;
    launchError = {};
    EXPECT_EQ (runToolProcess ({ slow.getFullPathName() }, 500, &exitCode, &launchError, &timedOut), "partial\n");
    EXPECT_TRUE (timedOut);
    EXPECT_EQ (exitCode, -1);
    EXPECT_EQ (launchError, "");

    const auto crash = writeScript (temp.child ("crash"), "#!/bin/sh\nkill -SEGV $$\n");
    // timedOut is still true from the run before, so the call has to clear it. Signal 11 is
    // reported the way a shell does it, as 128 + 11 = 139.
    EXPECT_EQ (runToolProcess ({ crash.getFullPathName() }, 5000, &exitCode, nullptr, &timedOut), "");
    EXPECT_FALSE (timedOut);
    EXPECT_EQ (exitCode, 128 + 11);

    const auto fine = writeScript (temp.child ("fine"), "#!/bin/sh\necho \"$1\"\nexit 0\n");
    EXPECT_EQ (runToolProcess ({ fine.getFullPathName(), "a b" }, 5000, &exitCode, nullptr), "a b\n");
    EXPECT_EQ (exitCode, 0);
}

TEST (ToolLocations, LaunchErrorsNameTheToolAndTheCode)
{
    const struct
    {
        int code;
        const char* start;
    } cases[] = {
        { ENOENT, "The yt-dlp file isn't there" },
        { ENOTDIR, "The yt-dlp file isn't there" },
        { EACCES, "Linux refused to run yt-dlp (permission denied)." },
        { EPERM, "Linux refused to run yt-dlp (permission denied)." },
        { ENOEXEC, "That yt-dlp isn't a program this computer can run." },
        { ENOMEM, "Quenwick couldn't start yt-dlp." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto text = describeLaunchError (c.code);
        EXPECT_TRUE (text.startsWith (c.start)) << text;
        EXPECT_TRUE (text.endsWith (" (error " + juce::String (c.code) + ")"));
        // yt-dlp is the name used when none is passed, so a given name has to replace it
        // throughout the sentence.
        EXPECT_FALSE (describeLaunchError (c.code, "deno").contains ("yt-dlp"));
    }
}
