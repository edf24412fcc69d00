#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// File names of the external programs.
inline const char* const ytDlpToolName = "yt-dlp";
inline const char* const denoToolName = "deno";
inline const char* const ffmpegToolName = "ffmpeg";

// libraryRoot / "Tools": where the program keeps its own copies of yt-dlp and deno.
juce::File toolsFolder (const juce::File& libraryRoot);

// The first of: Tools / name (any regular file), then name in each folder of
// toolSearchFolders() (a regular file this user may run). The empty file when there is none.
juce::File findTool (const juce::String& name, const juce::File& libraryRoot);
juce::File findYtDlp (const juce::File& libraryRoot);
juce::File findDeno (const juce::File& libraryRoot);
juce::File findFfmpeg (const juce::File& libraryRoot);

// The absolute folders of the PATH that started programs get (relative and empty entries are
// skipped), then extraToolFolders().
juce::Array<juce::File> toolSearchFolders();

// ~/.deno/bin and ~/.local/bin, whether they exist or not.
juce::Array<juce::File> extraToolFolders();

// Makes libraryRoot / "Tools" and the extra folders that exist visible on the PATH of every
// program started afterwards through toolProcessEnvironment(), after the user's own entries.
// This process's own PATH is left alone: pool threads read the environment meanwhile.
void addToolFoldersToPath (const juce::File& libraryRoot);

// This process's environment, its PATH without empty or relative entries and with the folders
// added by addToolFoldersToPath() at the end. Any thread.
juce::StringArray toolProcessEnvironment();

// "quenwick" (inside Tools), "homebrew", "winget" or "path": where a found tool came from.
juce::String toolSourceName (const juce::File& executable, const juce::File& libraryRoot);

bool isWingetPath (const juce::String& path);
bool isHomebrewPath (const juce::String& path); // under /home/linuxbrew/.linuxbrew/

// There is no winget on Linux: no file, never available.
juce::File wingetPath();
bool wingetAvailable();

// The user's downloads folder from XDG (XDG_DOWNLOAD_DIR in user-dirs.dirs), else ~/Downloads.
juce::File userDownloadsFolder();

// Where a yt-dlp that the user downloaded would normally lie: the file chooser starts there.
juce::File downloadsYtDlpFile();

// Runs a tool to its end with toolProcessEnvironment() and returns everything it printed
// (standard output and error together, each line followed by "\n"). A start failure leaves
// the output empty and exitCode untouched and sets launchError to describeLaunchError() of the
// errno. A program ended by the time-out sets timedOut and an exit code of -1, never 0; one
// ended by a signal reads as 128 + the signal. Every out pointer may be null.
juce::String runToolProcess (const juce::StringArray& arguments,
                             int timeoutMs,
                             int* exitCode,
                             juce::String* launchError,
                             bool* timedOut = nullptr);

// The user's text for a failed start with this errno, naming the tool.
juce::String describeLaunchError (int errorCode, const juce::String& toolName = ytDlpToolName);

} // namespace quenwick
