#pragma once

#include <juce_core/juce_core.h>

#include "webimport/HttpDownload.h"

namespace quenwick
{

// The release files of this processor ("yt-dlp_linux", "deno-x86_64-unknown-linux-gnu.zip");
// "" when the tool publishes none for it.
juce::String ytDlpReleaseFileName();
juce::String denoReleaseFileName();

// The folders (ending in "/") that the latest release files and their checksums are fetched
// from. Built in; the environment variables QUENWICK_YTDLP_RELEASE_FOLDER and
// QUENWICK_DENO_RELEASE_FOLDER replace them, for tests that serve releases locally.
juce::String ytDlpReleaseFolder();
juce::String denoReleaseFolder();

// Every operation below blocks (run it on a pool thread), returns "" on success or a message
// for the user, and never throws. Only one of them works on the Tools folder at a time; the
// others wait. Staged files get unique names, and the installed tool is replaced by one
// atomic rename only after its replacement was checked, so a failure leaves the old tool as
// it was.

// Downloads the yt-dlp release and its checksum list, checks the file against the list before
// it is ever run, then installs it with installYtDlpFile. Sets installedPath on success.
juce::String fetchYtDlp (const juce::File& libraryRoot, juce::String& installedPath, const ToolProgressCallback& progress);

// Installs a yt-dlp file (downloaded, chosen or dropped) as Tools/yt-dlp: copies it under a
// staging name, checks what it is, makes it executable, asks it for its version, then renames
// it into place. A source elsewhere is moved to the trash afterwards, one inside Tools deleted.
juce::String installYtDlpFile (const juce::File& source, const juce::File& libraryRoot, juce::String& installedPath);

// "" when the file looks like a yt-dlp this computer can run (a program for this processor,
// or a script with an interpreter line), else what it is instead.
juce::String verifyYtDlpFile (const juce::File& file);

// The version the tool prints for "--version", or "" with problem (when given) saying why.
juce::String probeToolVersion (const juce::File& executable, juce::String* problem);

// Downloads the deno release archive and its checksum, checks it, unpacks its "deno", checks
// and tries that, then renames it into place as Tools/deno. Sets installedPath on success.
juce::String fetchDeno (const juce::File& libraryRoot, juce::String& installedPath, const ToolProgressCallback& progress);

// There is no winget on Linux: always "winget couldn't install yt-dlp.", nothing is run.
juce::String installYtDlpWithWinget();

// Updates the yt-dlp in use: Quenwick's own copy with its "-U", a Homebrew one with
// "brew upgrade yt-dlp". One from the system or another installer is left alone; the answer
// then says so and offers Quenwick's own copy. The result is yt-dlp's last line, "yt-dlp
// updated.", or a failure starting with "Update failed: " or "yt-dlp isn't installed.".
juce::String updateYtDlp (const juce::File& ytDlp, const juce::File& libraryRoot);

// Whether updateYtDlp updates this yt-dlp: Quenwick's own copy in Tools, or a Homebrew one.
// One from the system's packages, pip or ~/.local/bin is left to its installer: for it the
// way forward is Quenwick's own copy (fetchYtDlp), which is then found first.
bool canUpdateYtDlp (const juce::File& ytDlp, const juce::File& libraryRoot);

// True for the failures of updateYtDlp.
bool isUpdateFailure (const juce::String& updateResult);

} // namespace quenwick
