/*
 * Puts yt-dlp and deno into the Tools folder of a library and keeps yt-dlp up to date. A download
 * passes through fetchCheckedRelease, which takes the job lock, prepares the folder, fetches the
 * published checksum and compares the file with it. The program is then written to a staged file,
 * checked by its first bytes, made executable and run with "--version"; the commit comes last, so
 * a failure before it leaves the installed tool as it was. The public functions own the lock for
 * the whole job, and installYtDlpLocked relies on that. Install functions return "" or the message
 * to show, while updateYtDlp returns text either way and isUpdateFailure tells the two apart.
 */
#include "webimport/ToolInstall.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <cerrno>
#include <sys/stat.h>

#include <juce_cryptography/juce_cryptography.h>

#include "library/FileNames.h"
#include "library/SafeFile.h"
#include "library/Trash.h"
#include "webimport/ProcessRunner.h"
#include "webimport/TextLines.h"
#include "webimport/ToolLocations.h"

namespace quenwick
{
namespace
{

// isUpdateFailure recognises a failure by this text, so failure messages of updateYtDlp must be
// built with it.
const char* const updateFailedPrefix = "Update failed: ";
const char* const notInstalled = "yt-dlp isn't installed.";

#if defined(__x86_64__)
constexpr int hostElfMachine = 62; // EM_X86_64
const char* const ytDlpAsset = "yt-dlp_linux";
const char* const denoAsset = "deno-x86_64-unknown-linux-gnu.zip";
#elif defined(__aarch64__)
constexpr int hostElfMachine = 183; // EM_AARCH64
const char* const ytDlpAsset = "yt-dlp_linux_aarch64";
const char* const denoAsset = "deno-aarch64-unknown-linux-gnu.zip";
#else
// The two header bytes it is compared with make 0 to 65535, so on such a processor no ELF file
// matches.
constexpr int hostElfMachine = -1;
const char* const ytDlpAsset = "";
const char* const denoAsset = "";
#endif

// The environment variable wins over the built-in address. The result ends in "/", because callers
// append the file name directly.
juce::String releaseFolder (const char* variable, const char* builtIn)
{
    auto folder = juce::SystemStats::getEnvironmentVariable (variable, {});

    if (folder.isEmpty())
        folder = builtIn;

    return folder.endsWithChar ('/') ? folder : folder + "/";
}

// One job at a time in the Tools folder. A waiting job can still be cancelled.
class ToolJobLock
{
public:
    // Constructed unlocked: acquire does the waiting, and the destructor releases the mutex if it
    // was taken.
    ToolJobLock() : lock (mutex(), std::defer_lock) {}

    // Asks the callback about every 100 ms while another job runs; false means cancelled and not
    // locked. Without a callback it waits as long as needed and returns true.
    bool acquire (const ToolProgressCallback& progress)
    {
        while (! lock.try_lock_for (std::chrono::milliseconds (100)))
            if (progress && ! progress (-1.0))
                return false;

        return true;
    }

private:
    // One mutex for the whole process, so jobs for different library folders wait for each other
    // too.
    static std::timed_mutex& mutex()
    {
        static std::timed_mutex m;
        return m;
    }

    std::unique_lock<std::timed_mutex> lock;
};

// What jobs ended by a crash left behind: the temporary files of the tools' and the release
// files' replacements, and the staged "<tool...>.<8 hex digits>.new" or ".download" files that
// earlier versions made. Only called while the job lock is held, so none of them is in use.
void removeLeftoverStagedFiles (const juce::File& tools)
{
    for (const auto* name : { ytDlpToolName, denoToolName, ytDlpAsset, denoAsset })
        removeLeftoverTemporaryFiles (tools, name);

    for (const auto& entry : juce::RangedDirectoryIterator (tools, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const bool staged = name.endsWith (".new") || name.endsWith (".download");
        // "yt-dlp.0a1b2c3d.new" gives the stem "yt-dlp.0a1b2c3d" and the tag "0a1b2c3d", so it
        // goes. "yt-dlp_linux.download", perhaps a browser's, has no second dot: its tag is the
        // whole stem of 12 characters, and the file stays.
        const auto stem = name.upToLastOccurrenceOf (".", false, false);
        const auto tag = stem.fromLastOccurrenceOf (".", false, false);

        if (staged && (name.startsWith (ytDlpToolName) || name.startsWith (denoToolName))
            && tag.length() == 8 && tag.containsOnly ("0123456789abcdef"))
            entry.getFile().deleteFile();
    }
}

// Runnable by whoever may read it, writable by its owner only: another user who could
// change it would run anything as this user.
bool makeExecutable (const juce::File& file)
{
    // lstat doesn't follow links, so a link is refused here and the chmod below can't change a
    // file elsewhere.
    struct stat st {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return false;

    // The mask drops write access for others and the set-user-id bits. 0664 becomes 0644, then
    // 0744 for the owner, and the read bits of group and others add their execute bits: 0755. A
    // private 0600 ends as 0700.
    auto mode = (st.st_mode & 0755) | S_IRUSR | S_IWUSR | S_IXUSR;
    if ((mode & S_IRGRP) != 0)
        mode |= S_IXGRP;
    if ((mode & S_IROTH) != 0)
        mode |= S_IXOTH;

    return ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
}

// Tools, made writable by this user only: the tools in it run as this user.
bool makeToolsFolder (const juce::File& tools)
{
    if (! createOwnFolder (tools))
        return false;

    // Done on each call, so a Tools folder that was there before is covered as well.
    removeOthersWriteAccess (tools);
    return true;
}

// Texts that differ between the two tools.
struct ToolWording
{
    juce::String tool;   // "yt-dlp"
    juce::String needed; // what this computer needs instead
};

ToolWording ytDlpWording()
{
    return { ytDlpToolName, ytDlpAsset };
}

// The deno release is a zip with the program inside, so the message names the zip as the source
// and not as the program itself.
ToolWording denoWording()
{
    return { denoToolName, juce::String ("the deno from ") + denoAsset };
}

bool startsWithBytes (const juce::uint8* bytes, size_t count, std::initializer_list<int> expected)
{
    // count is the number of bytes really read, so a short file fails here and the zeros behind
    // its content are not compared.
    if (count < expected.size())
        return false;

    size_t i = 0;
    for (const int b : expected)
        if (bytes[i++] != (juce::uint8) b)
            return false;

    return true;
}

// Returns "" when the first 64 bytes look like something this computer can run, else a message
// that says what the file is instead. It proves no more than that; whether the program works shows
// when it is run with "--version".
juce::String verifyToolFile (const juce::File& file, const ToolWording& words)
{
    const auto say = [&words] (const char* text) { return juce::String (text).replace ("{tool}", words.tool).replace ("{needed}", words.needed); };

    if (! isRegularFile (file))
        return say ("The {tool} file isn't there any more.");

    if (file.getSize() == 0)
        return say ("The {tool} file is empty, so the download didn't finish.");

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return say ("Quenwick isn't allowed to read the {tool} file.");

    juce::uint8 bytes[64] = {};
    // A failed read gives -1, which becomes 0 bytes. None of the patterns match then, and the last
    // message is returned.
    const auto count = (size_t) juce::jmax (0, input.read (bytes, (int) sizeof (bytes)));

    // Trimmed and in lower case, so a page that begins with a blank line and "<!DOCTYPE html>" is
    // still recognised. The "{" catches a JSON answer from a server.
    const auto text = decodeUtf8Lossy (reinterpret_cast<const char*> (bytes), count).trimStart().toLowerCase();

    for (const auto* start : { "<!doctype", "<html", "<?xml", "{" })
        if (text.startsWith (start))
            return say ("That file is a web page, not the {tool} program, so the download didn't work.");

    if (startsWithBytes (bytes, count, { 0x7f, 'E', 'L', 'F' }))
    {
        // Bytes 18 and 19 hold the machine number, low byte first: 0x3e 0x00 is 62 and 0xb7 0x00
        // is 183. The count of 20 makes sure that both were read.
        const bool forThisComputer = count >= 20 && bytes[4] == 2 /* 64-bit */ && bytes[5] == 1 /* little-endian */
                                     && (bytes[18] | (bytes[19] << 8)) == hostElfMachine;

        return forThisComputer ? juce::String() : say ("That's {tool} for a different kind of processor. This computer needs {needed}.");
    }

    // A script is accepted without looking at the interpreter it names; if that is missing here,
    // the version run fails.
    if (startsWithBytes (bytes, count, { '#', '!' }))
        return {};

    if (startsWithBytes (bytes, count, { 'M', 'Z' }))
        return say ("That's the Windows version of {tool}. Linux needs {needed}.");

    for (const auto& magic : { std::initializer_list<int> { 0xcf, 0xfa, 0xed, 0xfe }, { 0xce, 0xfa, 0xed, 0xfe },
                               { 0xca, 0xfe, 0xba, 0xbe }, { 0xbe, 0xba, 0xfe, 0xca } })
        if (startsWithBytes (bytes, count, magic))
            return say ("That's the Mac version of {tool}. Linux needs {needed}.");

    // Reached by a bare zip. The same zip with a "#!" line in front was accepted above as a
    // script.
    if (startsWithBytes (bytes, count, { 'P', 'K' }))
        return say ("That's the Python zip of {tool}, which can't run by itself. Linux needs {needed}.");

    return say ("That file isn't a Linux program. Linux needs {needed}.");
}

// The checksum published for fileName: a "<64 hex digits>  <name>" line (the name may be left
// out when the list is about that one file). "" when there is none.
juce::String checksumFor (const juce::String& list, const juce::String& fileName, bool nameMayBeMissing)
{
    for (const auto& raw : juce::StringArray::fromLines (list))
    {
        const auto line = raw.trim();
        // Cutting at a space and then at a tab accepts either as the separator. A line with
        // nothing but the hash is left whole.
        const auto hash = line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);

        // Skips headings, blank lines and hashes of another length.
        if (hash.length() != 64 || ! hash.containsOnly ("0123456789abcdefABCDEF"))
            continue;

        auto name = line.substring (hash.length()).trim();
        // Checksum tools put "*" before the name of a file read in binary mode; it isn't part of
        // the name.
        if (name.startsWithChar ('*'))
            name = name.substring (1);

        // The whole name has to match, so "yt-dlp_linux" doesn't pick up the hash of
        // "yt-dlp_linux_aarch64". A path in front, as in "./yt-dlp_linux", is accepted. Lower case
        // is needed for the later comparison with the computed hash.
        if (name == fileName || name.endsWith ("/" + fileName) || (name.isEmpty() && nameMayBeMissing))
            return hash.toLowerCase();
    }

    return {};
}

// Reads the published checksum; "" on success with expected set, else the message.
juce::String fetchChecksum (const juce::String& address,
                            const juce::String& fileName,
                            bool nameMayBeMissing,
                            const ToolWording& words,
                            const ToolProgressCallback& progress,
                            juce::String& expected)
{
    // The message for a list that is too large names this limit as 1 MB, so the two belong
    // together.
    constexpr size_t maxListBytes = 1 << 20;

    HttpRequest request;
    request.url = address;
    const auto response = fetchHttpResponse (request, maxListBytes, [&progress] { return ! progress || progress (-1.0); });
    const auto couldNotDownload = "Couldn't download " + words.tool + ": ";

    switch (response.outcome)
    {
        // Complete means that the whole answer arrived, not that the server had the file; the
        // status is looked at below.
        case HttpOutcome::complete: break;
        case HttpOutcome::stoppedByHandler: return couldNotDownload + downloadMessages::cancelled;
        case HttpOutcome::unreachable: return couldNotDownload + downloadMessages::unreachable;
        case HttpOutcome::tooManyRedirects: return couldNotDownload + downloadMessages::tooManyRedirects;
        case HttpOutcome::cutShort: return couldNotDownload + downloadMessages::cutShort;
        case HttpOutcome::stalled: return couldNotDownload + downloadMessages::stalled;
        case HttpOutcome::tooLarge:
            return "Couldn't check the " + words.tool + " download: its checksum list is larger than 1 MB, "
                   "far more than a list of checksums holds, so Quenwick didn't download it.";
    }

    // The body of an error answer isn't searched. expected then stays empty and leads to the
    // message about a missing checksum, so it has to be empty when this function is called.
    if (response.head.status < 400)
        expected = checksumFor (decodeUtf8Lossy (response.body), fileName, nameMayBeMissing);

    if (expected.isEmpty())
        return "Couldn't check the " + words.tool + " download: its release lists no checksum for " + fileName + ".";

    return {};
}

// Where a tool's release file and its checksum come from.
struct ReleaseSource
{
    juce::String fileName;
    // Ends in "/", since the file name is appended as it stands.
    juce::String folder;
    juce::String checksumAddress;
    bool checksumListIsForThisFile; // a list for the one file may leave out its name
    ToolWording words;
};

// Takes the job lock, makes Tools, clears what crashed jobs left there, and downloads the
// release file into a temporary file (a replacement never committed, deleted with it),
// compared with its published checksum before anything runs it. "" with download set, or the
// message.
juce::String fetchCheckedRelease (const juce::File& libraryRoot,
                                  const ReleaseSource& source,
                                  const ToolProgressCallback& progress,
                                  ToolJobLock& lock,
                                  std::unique_ptr<FileReplacement>& download)
{
    const auto couldNotDownload = "Couldn't download " + source.words.tool + ": ";

    // Tested before the lock, so this answer doesn't have to wait for another job.
    if (source.fileName.isEmpty())
        return "There is no " + source.words.tool + " download for this kind of processor.";

    // The lock belongs to the caller and stays held after this function returns, through the
    // installation that follows.
    if (! lock.acquire (progress))
        return couldNotDownload + downloadMessages::cancelled;

    const auto tools = toolsFolder (libraryRoot);
    // errno is read straight after the failure, before another call can change it.
    if (! makeToolsFolder (tools))
        return couldNotDownload + withCause (downloadMessages::cannotWrite, errno);

    // Must come after the lock: without it, this could delete the temporary file of a job still
    // running.
    removeLeftoverStagedFiles (tools);

    juce::String expected;
    // The small list is fetched before the large file, so a release without a checksum costs no
    // download.
    if (const auto failure = fetchChecksum (source.checksumAddress, source.fileName, source.checksumListIsForThisFile, source.words, progress, expected);
        failure.isNotEmpty())
        return failure;

    download = std::make_unique<FileReplacement> (fileInFolder (tools, source.fileName));

    if (const auto failure = downloadUrlToReplacement (source.folder + source.fileName, *download, progress); failure.isNotEmpty())
        return couldNotDownload + failure;

    // Both sides are lower-case hex, so a plain comparison does. On a mismatch the caller returns
    // and its download object removes the file.
    if (juce::SHA256 (download->getTemporaryFile()).toHexString() != expected)
        return "The " + source.words.tool + " download didn't match its published checksum, so Quenwick didn't use it.";

    return {};
}

// The caller must hold the job lock. source can be a checked download, a file the user chose or
// even the installed yt-dlp itself, so it is copied and left alone until the copy is in place.
// label is the name that messages use for it, and installedPath is set on success alone.
juce::String installYtDlpLocked (const juce::File& source, const juce::String& label, const juce::File& libraryRoot, juce::String& installedPath)
{
    const auto tools = toolsFolder (libraryRoot);
    const auto couldNotCopy = "Couldn't copy " + source.getFileName() + " into Quenwick's folder.";

    // Needed here as well, because installYtDlpFile comes without having made the folder.
    if (! makeToolsFolder (tools))
        return withCause (couldNotCopy, errno);

    // An empty file has nothing to copy; say what it is.
    if (source.getSize() == 0)
        return label + " can't be used. " + verifyYtDlpFile (source);

    const auto installed = fileInFolder (tools, ytDlpToolName);
    // Each return before the commit drops this staged copy and leaves the installed yt-dlp
    // untouched.
    FileReplacement staged (installed);
    {
        juce::FileInputStream input (source);
        int writeError = 0;

        if (! input.openedOk() || writeStreamToReplacement (input, staged, {}, &writeError).isNotEmpty())
            return withCause (couldNotCopy, writeError);
    }

    // Checks the copy rather than the source, so the bytes examined are the ones that will be run
    // later.
    if (const auto problem = verifyYtDlpFile (staged.getTemporaryFile()); problem.isNotEmpty())
        return label + " can't be used. " + problem;

    // Has to happen before the version run, which executes the staged file.
    if (! makeExecutable (staged.getTemporaryFile()))
        return withCause (couldNotCopy, errno);

    juce::String problem;
    if (probeToolVersion (staged.getTemporaryFile(), &problem).isEmpty())
        return label + " doesn't run as yt-dlp on this computer. " + problem;

    if (const auto placed = staged.commit(); placed.failed())
        return withCause ("Couldn't put yt-dlp in place.", placed.error);

    // If the user picked the installed yt-dlp itself, removing the source would delete the tool
    // just put in place.
    if (source != installed)
    {
        // A file inside Tools, such as a download's temporary file, is deleted outright. A file
        // from elsewhere is the user's own and goes to the trash, where it can be recovered.
        if (source.isAChildOf (tools))
            source.deleteFile();
        else
            moveFileToTrash (source); // when the trash refuses, the file simply stays
    }

    installedPath = installed.getFullPathName();
    return {};
}

} // namespace

juce::String ytDlpReleaseFileName()
{
    return ytDlpAsset;
}

juce::String denoReleaseFileName()
{
    return denoAsset;
}

juce::String ytDlpReleaseFolder()
{
    return releaseFolder ("QUENWICK_YTDLP_RELEASE_FOLDER", "https://github.com/yt-dlp/yt-dlp/releases/latest/download/");
}

juce::String denoReleaseFolder()
{
    return releaseFolder ("QUENWICK_DENO_RELEASE_FOLDER", "https://github.com/denoland/deno/releases/latest/download/");
}

juce::String verifyYtDlpFile (const juce::File& file)
{
    return verifyToolFile (file, ytDlpWording());
}

// Returns the version, or "" with the reason in problem when the caller asked for one. On success
// problem is left as it was.
juce::String probeToolVersion (const juce::File& executable, juce::String* problem)
{
    const auto fail = [problem] (const juce::String& text)
    {
        if (problem != nullptr)
            *problem = text;

        return juce::String();
    };

    if (! isRegularFile (executable))
        return fail ("The yt-dlp file isn't there.");

    // Starts as a failure, so a run that doesn't set it isn't mistaken for a success.
    int exitCode = 1;
    juce::String launchError;
    bool timedOut = false;
    // The 60000 ms are the minute that the time-out message speaks of.
    const auto output = runToolProcess ({ executable.getFullPathName(), "--version" }, 60000, &exitCode, &launchError, &timedOut).trim();

    if (launchError.isNotEmpty())
        return fail (launchError);

    if (timedOut)
        return fail ("It didn't answer within a minute.");

    const auto candidate = output.upToFirstOccurrenceOf ("\n", false, false).trim();

    // Digits and dots alone count as a version: "1.2.3" passes, while "1.2.3 beta" or a line of
    // error text doesn't. That also turns away other programs that exit with 0.
    if (exitCode == 0 && candidate.isNotEmpty() && candidate.containsOnly ("0123456789."))
        return candidate;

    if (exitCode != 0 && output.isEmpty())
        return fail ("It stopped straight away without printing anything (exit code " + juce::String (exitCode) + ").");

    auto lines = juce::StringArray::fromLines (output);
    lines.removeEmptyStrings (true);

    // The last line is the one quoted, since programs tend to end with the actual error after a
    // longer trace. It is cut to 200 characters to fit a message.
    if (! lines.isEmpty())
        return fail ("It said: " + lines[lines.size() - 1].trim().substring (0, 200));

    // Left for exit code 0 with no output at all: a failure without output was answered above, and
    // trimmed output that isn't empty has a line to quote.
    return fail ("It stopped without saying anything (exit code " + juce::String (exitCode) + ").");
}

juce::String fetchYtDlp (const juce::File& libraryRoot, juce::String& installedPath, const ToolProgressCallback& progress)
{
    const auto folder = ytDlpReleaseFolder();
    // SHA2-256SUMS covers several files, so a hash without a name isn't accepted (the false).
    const ReleaseSource source { ytDlpAsset, folder, folder + "SHA2-256SUMS", false, ytDlpWording() };

    // Declared before the download, so it is destroyed after it: the temporary file is gone before
    // another job can enter.
    ToolJobLock lock;
    std::unique_ptr<FileReplacement> download;

    if (const auto failure = fetchCheckedRelease (libraryRoot, source, progress, lock, download); failure.isNotEmpty())
        return failure;

    return installYtDlpLocked (download->getTemporaryFile(), source.fileName, libraryRoot, installedPath);
}

juce::String installYtDlpFile (const juce::File& source, const juce::File& libraryRoot, juce::String& installedPath)
{
    if (! isRegularFile (source))
        return "There's no file there.";

    ToolJobLock lock;
    // Without a callback the wait can't be cancelled, so the result is true and needs no check.
    lock.acquire ({});

    auto label = source.getFileName();
    // Messages leave out the ending of an unfinished or renamed download: "yt-dlp_linux.download"
    // is called "yt-dlp_linux".
    if (label.contains (".download"))
        label = label.upToLastOccurrenceOf (".download", false, false);

    return installYtDlpLocked (source, label, libraryRoot, installedPath);
}

juce::String fetchDeno (const juce::File& libraryRoot, juce::String& installedPath, const ToolProgressCallback& progress)
{
    const auto folder = denoReleaseFolder();
    // The list is about this one zip, so a line with just the hash is enough (the true).
    const ReleaseSource source { denoAsset, folder, folder + denoAsset + ".sha256sum", true, denoWording() };

    ToolJobLock lock;
    std::unique_ptr<FileReplacement> archive;

    if (const auto failure = fetchCheckedRelease (libraryRoot, source, progress, lock, archive); failure.isNotEmpty())
        return failure;

    const auto installed = fileInFolder (toolsFolder (libraryRoot), denoToolName);
    FileReplacement staged (installed);
    {
        // The block closes the zip and its stream before the archive is discarded below.
        juce::ZipFile zip (archive->getTemporaryFile());
        const auto* entry = zip.getEntry (denoToolName);
        // A file that is no zip has no entries, so it ends in the same message as a zip without a
        // deno in it.
        std::unique_ptr<juce::InputStream> stream (entry != nullptr ? zip.createStreamForEntry (*entry) : nullptr);

        if (stream == nullptr)
            return "The deno download wasn't the zip it should be.";

        int writeError = 0;
        if (writeStreamToReplacement (*stream, staged, {}, &writeError).isNotEmpty())
            return withCause ("Couldn't unpack deno into Quenwick's folder.", writeError);
    }

    // The archive has served its purpose once deno is unpacked; dropping it now frees its space
    // before the checks.
    archive->discard();

    if (const auto problem = verifyToolFile (staged.getTemporaryFile(), denoWording()); problem.isNotEmpty())
        return "deno can't be used. " + problem;

    if (! makeExecutable (staged.getTemporaryFile()))
        return withCause ("Couldn't unpack deno into Quenwick's folder.", errno);

    int exitCode = 1;
    juce::String launchError;
    bool timedOut = false;
    // probeToolVersion doesn't fit here: it wants a bare number, while deno's first line starts
    // with "deno ".
    const auto output = runToolProcess ({ staged.getTemporaryFile().getFullPathName(), "--version" }, 60000, &exitCode, &launchError, &timedOut);

    // The launch message may speak of yt-dlp, so the name is swapped.
    if (launchError.isNotEmpty())
        return "deno doesn't run on this computer. " + launchError.replace (ytDlpToolName, denoToolName);

    if (timedOut)
        return "deno doesn't run on this computer. It didn't answer within a minute.";

    if (exitCode != 0 || ! output.trimStart().startsWith ("deno "))
        return "deno doesn't run on this computer. It stopped with exit code " + juce::String (exitCode) + ".";

    if (const auto placed = staged.commit(); placed.failed())
        return withCause ("Couldn't put deno in place.", placed.error);

    installedPath = installed.getFullPathName();
    return {};
}

// Reports failure without trying anything, as winget is a Windows program.
juce::String installYtDlpWithWinget()
{
    return "winget couldn't install yt-dlp.";
}

// Returns the text to show for success and failure alike; callers tell them apart with
// isUpdateFailure. The lock is taken just before the updater runs, so an install can't replace the
// file during the update.
juce::String updateYtDlp (const juce::File& ytDlp, const juce::File& libraryRoot)
{
    if (! isRegularFile (ytDlp))
        return notInstalled;

    const auto path = ytDlp.getFullPathName();

    if (! canUpdateYtDlp (ytDlp, libraryRoot))
    {
        // Its own installer (the system's packages, pip...) keeps it; "-U" would fight it.
        return updateFailedPrefix + ("this yt-dlp (" + path + ") came with the system or another installer, "
                                     "so Quenwick leaves updating it to that. Quenwick can download its own copy instead.");
    }

    juce::StringArray command;

    if (isHomebrewPath (path))
    {
        // Homebrew links its own command into the same folder as the tools it installs, so this
        // finds it even when PATH doesn't. The bare name is the fallback and goes through PATH.
        const auto brew = ytDlp.getSiblingFile ("brew");
        command = { isRunnableFile (brew) ? brew.getFullPathName() : juce::String ("brew"), "upgrade", "yt-dlp" };
    }
    else
    {
        // "-U" is yt-dlp's own updater. After the check above, a copy inside Tools is what gets
        // here.
        command = { path, "-U" };
    }

    ToolJobLock lock;
    lock.acquire ({});

    int exitCode = 1;
    juce::String launchError;
    bool timedOut = false;
    // 180000 ms are the 3 minutes named in the time-out message.
    const auto output = runToolProcess (command, 180000, &exitCode, &launchError, &timedOut).trim();

    if (launchError.isNotEmpty())
        return updateFailedPrefix + launchError;

    if (timedOut)
        return juce::String (updateFailedPrefix) + "it didn't finish within 3 minutes.";

    auto lines = juce::StringArray::fromLines (output);
    lines.trim();
    lines.removeEmptyStrings (true);
    // Both updaters print progress first, so the last line that isn't blank serves as the result
    // to show.
    const auto lastLine = lines.isEmpty() ? juce::String() : lines[lines.size() - 1];

    // yt-dlp's own "is up to date" line, or Homebrew's "Warning: yt-dlp <version> already installed".
    const bool upToDate = std::any_of (lines.begin(), lines.end(), [] (const juce::String& line)
    {
        return line.startsWith ("yt-dlp is up to date") || (line.startsWith ("Warning: yt-dlp ") && line.endsWith (" already installed"));
    });

    // Having nothing to update isn't a failure, even if the updater ends with another exit code
    // than 0.
    if (exitCode != 0 && ! upToDate)
        return updateFailedPrefix + (lastLine.isNotEmpty() ? lastLine : juce::String ("no details"));

    return lastLine.isNotEmpty() ? lastLine : juce::String ("yt-dlp updated.");
}

// True for a Homebrew copy or one at any depth inside Tools. The test for an empty File keeps an
// unset path from getting that far.
bool canUpdateYtDlp (const juce::File& ytDlp, const juce::File& libraryRoot)
{
    return ytDlp != juce::File() && (isHomebrewPath (ytDlp.getFullPathName()) || ytDlp.isAChildOf (toolsFolder (libraryRoot)));
}

bool isUpdateFailure (const juce::String& updateResult)
{
    // The message for a missing yt-dlp has no prefix, so it is compared by itself.
    return updateResult.startsWith (updateFailedPrefix) || updateResult == notInstalled;
}

} // namespace quenwick
