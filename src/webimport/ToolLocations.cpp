/*
 * Finds the external tools and prepares the environment they run in. A lookup tries the library's
 * Tools folder first, then the process's PATH, the folders remembered by addToolFoldersToPath and
 * the extra folders in the home directory. The remembered list is also appended to the PATH of
 * started programs, so adding a folder affects both later searches and later runs; a mutex lets
 * threads share that list. The rest tells where a tool came from, locates the downloads folder and
 * turns the outcome of a run into output, exit code and message.
 */
#include "webimport/ToolLocations.h"

#include <cerrno>
#include <mutex>

#include "library/FileNames.h"
#include "library/LibraryStore.h"
#include "webimport/ProcessRunner.h"

namespace quenwick
{
namespace
{

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// juce::File reports an empty path as a directory, so the path is tested first; otherwise an empty
// string could end up in the PATH.
bool isFolder (const juce::File& folder)
{
    return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
}

// The absolute entries of a PATH value, in order, without repeats.
juce::StringArray absoluteEntries (const juce::String& searchPath)
{
    juce::StringArray entries;

    for (auto entry : juce::StringArray::fromTokens (searchPath, ":", ""))
    {
        // An empty or relative entry would make the result depend on the folder the process
        // happens to be in.
        if (! entry.startsWithChar ('/'))
            continue;

        // Trimming makes repeats comparable: "bin:/usr/bin/:/usr/bin" gives just "/usr/bin". A
        // lone "/" is kept as it is.
        if (entry.length() > 1 && entry.endsWithChar ('/'))
            entry = entry.trimCharactersAtEnd ("/");

        entries.addIfNotAlreadyThere (entry);
    }

    return entries;
}

// Folders that addToolFoldersToPath has made visible to started programs.
struct AddedFolders
{
    std::mutex lock;
    juce::StringArray folders;
};

// Built on first use and kept until the process ends. Hold its lock whenever folders is read or
// changed.
AddedFolders& addedFolders()
{
    static AddedFolders added;
    return added;
}

juce::String ownSearchPath()
{
    // Without a PATH, programs get the usual system folders rather than none at all.
    return juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
}

// The user's own entries stay in front, so a program started by name is taken from there before an
// added folder. Takes the lock, so it must not be called while that is held.
juce::String childSearchPath (const juce::String& ownPath)
{
    auto entries = absoluteEntries (ownPath);

    auto& added = addedFolders();
    const std::lock_guard<std::mutex> guard (added.lock);

    for (const auto& folder : added.folders)
        entries.addIfNotAlreadyThere (folder);

    return entries.joinIntoString (":");
}

} // namespace

juce::File toolsFolder (const juce::File& libraryRoot)
{
    return toolsFolderOf (libraryRoot);
}

juce::File findTool (const juce::String& name, const juce::File& libraryRoot)
{
    // The copy in Tools needs only to be a regular file, so it hides a runnable one on the PATH
    // even when it has lost its execute permission.
    if (const auto own = fileInFolder (toolsFolder (libraryRoot), name); isRegularFile (own))
        return own;

    for (const auto& folder : toolSearchFolders())
        if (const auto candidate = fileInFolder (folder, name); isRunnableFile (candidate))
            return candidate;

    return {};
}

juce::File findYtDlp (const juce::File& libraryRoot)
{
    return findTool (ytDlpToolName, libraryRoot);
}

juce::File findDeno (const juce::File& libraryRoot)
{
    return findTool (denoToolName, libraryRoot);
}

juce::File findFfmpeg (const juce::File& libraryRoot)
{
    return findTool (ffmpegToolName, libraryRoot);
}

juce::Array<juce::File> toolSearchFolders()
{
    juce::Array<juce::File> folders;

    for (const auto& entry : absoluteEntries (childSearchPath (ownSearchPath())))
        folders.add (juce::File (entry));

    // These may already be in the list through addToolFoldersToPath. The repeat does no harm, as
    // findTool stops at the first match.
    folders.addArray (extraToolFolders());
    return folders;
}

juce::Array<juce::File> extraToolFolders()
{
    const auto home = homeFolder();
    return { home.getChildFile (".deno/bin"), home.getChildFile (".local/bin") };
}

// Folders are only ever added: calling again is harmless, but a Tools folder created later needs
// another call, and one from an earlier library root stays on the list.
void addToolFoldersToPath (const juce::File& libraryRoot)
{
    juce::Array<juce::File> candidates { toolsFolder (libraryRoot) };
    candidates.addArray (extraToolFolders());

    auto& added = addedFolders();
    const std::lock_guard<std::mutex> guard (added.lock);

    for (const auto& folder : candidates)
        if (isFolder (folder))
            added.folders.addIfNotAlreadyThere (folder.getFullPathName());
}

juce::StringArray toolProcessEnvironment()
{
    auto environment = currentEnvironment();
    // Only the returned copy is changed. The fallback applies when PATH is missing, not when it is
    // set but empty.
    setEnvironmentValue (environment, "PATH", childSearchPath (environmentValue (environment, "PATH").value_or ("/usr/local/bin:/usr/bin:/bin")));
    return environment;
}

juce::String toolSourceName (const juce::File& executable, const juce::File& libraryRoot)
{
    // Compares paths only, without following links: a link inside Tools counts as "quenwick"
    // wherever it points.
    if (executable.isAChildOf (toolsFolder (libraryRoot)))
        return "quenwick";

    const auto path = executable.getFullPathName();

    if (isHomebrewPath (path))
        return "homebrew";

    if (isWingetPath (path))
        return "winget";

    return "path";
}

bool isWingetPath (const juce::String& path)
{
    return path.containsIgnoreCase ("Microsoft\\WinGet\\") || path.containsIgnoreCase ("Microsoft/WinGet/");
}

bool isHomebrewPath (const juce::String& path)
{
    return path.startsWith ("/home/linuxbrew/.linuxbrew/");
}

juce::File wingetPath()
{
    return {};
}

bool wingetAvailable()
{
    return false;
}

juce::File userDownloadsFolder()
{
    const auto home = homeFolder();
    auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // A relative XDG_CONFIG_HOME is treated like a missing one.
    if (! configHome.startsWithChar ('/'))
        configHome = home.getChildFile (".config").getFullPathName();

    const auto userDirs = juce::File (configHome).getChildFile ("user-dirs.dirs");

    // The size limit keeps an unexpectedly large file from being read into memory.
    if (isRegularFile (userDirs) && userDirs.getSize() < 65536)
    {
        juce::StringArray lines;
        userDirs.readLines (lines);

        for (const auto& raw : lines)
        {
            const auto line = raw.trim();

            // Commented-out settings begin with "#" and so fail this test too.
            if (! line.startsWith ("XDG_DOWNLOAD_DIR="))
                continue;

            // For XDG_DOWNLOAD_DIR="$HOME/Files/New" the value becomes $HOME/Files/New, and
            // dropping the six characters of "$HOME/" leaves Files/New below the home folder. A
            // value that fits neither form is passed over, and the search goes on to the next
            // line.
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

            // "$HOME" alone means the folder is switched off.
            if (value.startsWith ("$HOME/") && value.length() > 6)
                return home.getChildFile (value.substring (6));

            if (value.startsWithChar ('/'))
                return juce::File (value);
        }
    }

    return home.getChildFile ("Downloads");
}

juce::File downloadsYtDlpFile()
{
#if defined(__aarch64__)
    return userDownloadsFolder().getChildFile ("yt-dlp_linux_aarch64");
#else
    return userDownloadsFolder().getChildFile ("yt-dlp_linux");
#endif
}

// On a failed start exitCode is not written, and on a good one launchError is not, so callers
// should initialise both before the call.
juce::String runToolProcess (const juce::StringArray& arguments, int timeoutMs, int* exitCode, juce::String* launchError, bool* timedOut)
{
    ProcessOptions options;
    options.arguments = arguments;
    options.environment = toolProcessEnvironment();

    const auto result = runProcess (options, timeoutMs);

    // Written before the early return, so the flag is valid after a failed start too.
    if (timedOut != nullptr)
        *timedOut = result.timedOut;

    if (! result.started)
    {
        if (launchError != nullptr)
            *launchError = describeLaunchError (result.launchError);
        return {};
    }

    if (exitCode != nullptr)
    {
        // Tested before the signal, because a program stopped at the time-out may also report the
        // signal that ended it. That gives -1, while a program killed by signal 9 on its own gives
        // 137.
        if (result.timedOut || result.cancelled)
            *exitCode = -1;
        else if (result.signal != 0)
            *exitCode = 128 + result.signal;
        else
            *exitCode = result.exitCode;
    }

    return result.output;
}

juce::String describeLaunchError (int errorCode, const juce::String& toolName)
{
    juce::String text;

    switch (errorCode)
    {
        case ENOENT:
        // Linux also reports ENOENT when the file exists but its script interpreter or loader
        // doesn't, hence the two causes in the text.
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            text = "The yt-dlp file isn't there, or the program it needs to run isn't installed.";
            break;

        case EACCES:
        case EPERM:
            text = "Linux refused to run yt-dlp (permission denied). The file may not be allowed to run as a program, "
                   "or it lies on a drive that doesn't allow programs.";
            break;

        case ENOEXEC:
        case ELIBBAD:
            text = "That yt-dlp isn't a program this computer can run. It may be the wrong version, or a download that broke.";
            break;

        default:
            text = "Quenwick couldn't start yt-dlp.";
            break;
    }

    // The texts are written for yt-dlp and the name is swapped here, so each mention must be
    // spelled exactly that way. ENOENT with "deno" gives "The deno file isn't there, ... (error
    // 2)".
    return text.replace ("yt-dlp", toolName) + " (error " + juce::String (errorCode) + ")";
}

} // namespace quenwick
