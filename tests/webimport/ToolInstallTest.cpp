/*
 * Installs, checks and updates yt-dlp and deno in temporary libraries, with small shell scripts
 * standing in for the tools. For downloads, ReleaseFixture starts a local HTTP server, points the
 * two release-folder variables at it and publishes a file with its checksum; fetchYtDlp or
 * fetchDeno then works on the fixture's Tools folder. The tests compare the returned text, the
 * names left in that folder and the version the installed script prints. From fetching and
 * installing, an empty text means success. Failure texts are mostly compared word for word, so a
 * change of wording in the installer has to be made here too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

#include "support/HttpServer.h"
#include "support/TempFolder.h"
#include "webimport/ToolInstall.h"
#include "webimport/ToolLocations.h"
#include "webimport/WebImportTestSupport.h"

using namespace quenwick;
using namespace quenwick::test;

namespace
{

// Looks at the owner's execute bit alone; modeOf serves the tests that care about the other
// permissions.
bool isExecutable (const juce::File& file)
{
    struct stat st;
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && (st.st_mode & 0100) != 0;
}

// Really runs the tool, so a match also shows that the installed file starts. The exit code isn't
// looked at.
juce::String versionOf (const juce::File& tool)
{
    int exitCode = 1;
    return runToolProcess ({ tool.getFullPathName(), "--version" }, 10000, &exitCode, nullptr).trim();
}

// Lists files and folders alike, so a leftover download or unpacked file makes a comparison fail.
// Directory order isn't fixed, hence the sorting, which is case-sensitive.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Writes the bytes as they are, zero bytes included. The old file is deleted first because
// appendData adds to the end, and create makes sure that empty content still leaves a file.
juce::File writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    file.create();
    file.appendData (bytes.data(), bytes.size());
    return file;
}

// Builds the archive in memory. The builder owns the streams it is given, and the true makes each
// stream keep its own copy of the content.
std::string zipOf (const std::vector<std::pair<std::string, std::string>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), 9, name, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// The start of a 64-bit little-endian ELF file, padded with zeros to the 64 bytes of a full
// header. Bytes 18 and 19 hold the machine number, low byte first: 40 gives 0x28 and 0x00. The
// first literal is split so that the E isn't read as part of the hex escape.
std::string elfHeader (int machine)
{
    std::string header ("\x7f" "ELF\x02\x01\x01", 7);
    header.resize (64, '\0');
    header[18] = (char) (machine & 0xff);
    header[19] = (char) (machine >> 8);
    return header;
}

// A library root, a local release server standing in for the tools' download folders, and a
// marker file that each stand-in touches when it runs.
struct ReleaseFixture
{
    // One folder is given with a closing slash and the other without; both have to lead to the
    // paths published below.
    ReleaseFixture()
        : ytDlpFolder ("QUENWICK_YTDLP_RELEASE_FOLDER", server.url ("/yt-dlp/releases/").toRawUTF8()),
          denoFolder ("QUENWICK_DENO_RELEASE_FOLDER", server.url ("/deno/releases").toRawUTF8())
    {
    }

    juce::File tools() const { return toolsFolder (root); }

    // The list opens with an entry for another file and a different hash, so the installer has to
    // pick the line by file name and not take the first. Passing listedHash publishes a checksum
    // that needn't fit the body.
    void publishYtDlp (const std::string& body, const std::optional<std::string>& listedHash = {})
    {
        server.serveFile ("/yt-dlp/releases/" + ytDlpReleaseFileName().toStdString(), body);
        server.serveFile ("/yt-dlp/releases/SHA2-256SUMS",
                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  yt-dlp.exe\n"
                              + listedHash.value_or (sha256Of (body)) + "  " + ytDlpReleaseFileName().toStdString() + "\n");
    }

    // Unlike yt-dlp's shared list, deno's checksum lies in a file of its own beside the archive.
    // It covers the zip, not the program inside.
    void publishDeno (const std::string& archive, const std::optional<std::string>& listedHash = {})
    {
        const auto asset = denoReleaseFileName().toStdString();
        server.serveFile ("/deno/releases/" + asset, archive);
        server.serveFile ("/deno/releases/" + asset + ".sha256sum", listedHash.value_or (sha256Of (archive)) + "  " + asset + "\n");
    }

    std::string marked (const std::string& version) const { return ytDlpScript (version, ran); }

    // The order of these members matters: the constructor asks server for its addresses to set the
    // two variables, and root and ran are made from temp. Members are initialised in the order
    // they are declared, so server must stay before the variables and temp before the files.
    HttpServer server;
    ScopedEnv ytDlpFolder, denoFolder;
    TempFolder temp;
    juce::File root = temp.child ("library");
    juce::File ran = temp.child ("ran");
};

} // namespace

TEST (ToolInstall, FetchingYtDlpChecksItThenPutsItInPlace)
{
    ReleaseFixture f;
    f.publishYtDlp (ytDlpScript ("2024.08.06"));

    // Left behind by a job that never finished.
    writeScript (f.tools().getChildFile ("yt-dlp.0badc0de.new"), "#!/bin/sh\n");
    f.tools().getChildFile ("yt-dlp_linux.12345678.download").replaceWithText ("partial");
    // The two leftovers must be missing from the folder listing below, while this file, which
    // isn't the installer's, must survive the clean-up.
    f.tools().getChildFile ("notes.txt").replaceWithText ("mine");

    std::vector<double> progress;
    juce::String installed;
    EXPECT_EQ (fetchYtDlp (f.root, installed, [&] (double p) { progress.push_back (p); return true; }), "");

    const auto tool = f.tools().getChildFile ("yt-dlp");
    EXPECT_EQ (installed, tool.getFullPathName());
    EXPECT_TRUE (isExecutable (tool));
    EXPECT_EQ (versionOf (tool), "2024.08.06");
    EXPECT_EQ (namesIn (f.tools()), juce::StringArray ({ "notes.txt", "yt-dlp" }));
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE (progress.empty());
    EXPECT_DOUBLE_EQ (progress.back(), 1.0);
}

// The tools run as the user: no other user may change them or their folder, whatever the umask.
TEST (ToolInstall, ToolsAreWritableByTheirOwnerOnlyWhateverTheUmask)
{
    // With the common umask 022, a folder requested as 0777 ends up as 0755 by luck. A umask of 0
    // takes that help away, so the modes below must come from the installer itself. It is set
    // before the fixture so that whatever is made from here on falls under it.
    const ScopedUmask openUmask (0);
    ReleaseFixture f;
    f.publishYtDlp (ytDlpScript ("2024.08.06"));
    f.publishDeno (zipOf ({ { "deno", "#!/bin/sh\necho 'deno 1.46.3'\n" } }));

    juce::String installed;
    ASSERT_EQ (fetchYtDlp (f.root, installed, {}), "");
    ASSERT_EQ (fetchDeno (f.root, installed, {}), "");

    EXPECT_EQ (test::modeOf (f.root), 0755);
    EXPECT_EQ (test::modeOf (f.tools()), 0755);
    EXPECT_EQ (test::modeOf (f.tools().getChildFile ("yt-dlp")), 0755);
    EXPECT_EQ (test::modeOf (f.tools().getChildFile ("deno")), 0755);

    // A Tools folder an earlier run left open is closed by the next install.
    ASSERT_EQ (::chmod (f.tools().getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (fetchYtDlp (f.root, installed, {}), "");
    EXPECT_EQ (test::modeOf (f.tools()), 0755);
}

// Each row publishes a release that is broken in one way, or cancels the download, and then checks
// that the old tool is still there and still works, that nothing else is left in the folder, and
// that the caller's path is untouched.
TEST (ToolInstall, AFailedFetchNeverRunsTheNewFileAndKeepsTheOldTool)
{
    const auto asset = ytDlpReleaseFileName();
    const auto noListEntry = "Couldn't check the yt-dlp download: its release lists no checksum for " + asset + ".";

    // Says how the release is laid out on the server. With published, list and file agree, so the
    // fault lies in the body itself.
    enum Setup { published, wrongChecksum, noList, listWithoutEntry, noFile, slowFile, hugeList };

    const struct
    {
        const char* what;
        // Empty stands for a working yt-dlp script that touches the marker file when it runs.
        std::string body;
        Setup setup;
        juce::String expected;
    } cases[] = {
        { "wrong checksum", "", wrongChecksum, "The yt-dlp download didn't match its published checksum, so Quenwick didn't use it." },
        { "Windows build", std::string ("MZ\x90\x00", 4) + "rest of a program", published,
          asset + " can't be used. That's the Windows version of yt-dlp. Linux needs " + asset + "." },
        { "another processor", elfHeader (40), published,
          asset + " can't be used. That's yt-dlp for a different kind of processor. This computer needs " + asset + "." },
        { "error page", "  <!DOCTYPE html><html>rate limited</html>", published,
          asset + " can't be used. That file is a web page, not the yt-dlp program, so the download didn't work." },
        { "not yt-dlp", "#!/bin/sh\necho hello\n", published, asset + " doesn't run as yt-dlp on this computer. It said: hello" },
        { "no checksum list", "", noList, noListEntry },
        { "no entry in the list", "", listWithoutEntry, noListEntry },
        { "no release file", "", noFile, "Couldn't download yt-dlp: That link answered with an error (404)." },
        { "cancelled half-way", "", slowFile, "Couldn't download yt-dlp: Cancelled." },
        { "checksum list over 1 MiB", "", hugeList,
          "Couldn't check the yt-dlp download: its checksum list is larger than 1 MB, far more than a list of checksums "
          "holds, so Quenwick didn't download it." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new fixture for each row, so files, routes and request counts don't carry over.
        ReleaseFixture f;
        writeScript (f.tools().getChildFile ("yt-dlp"), "#!/bin/sh\necho 2023.01.01\n");

        const auto body = c.body.empty() ? f.marked ("2024.08.06") : c.body;
        const auto assetPath = "/yt-dlp/releases/" + asset.toStdString();

        switch (c.setup)
        {
            case published: f.publishYtDlp (body); break;
            // A well-formed entry for the right file name, but with the hash of other content.
            case wrongChecksum: f.publishYtDlp (body, sha256Of ("something else")); break;
            case noList: f.server.serveFile (assetPath, body); break;
            case listWithoutEntry:
                // Publishes everything, then replaces the list with one that names just the macOS
                // file. The hash in it is the right one, so a match by hash alone must not be
                // enough.
                f.publishYtDlp (body);
                f.server.serveFile ("/yt-dlp/releases/SHA2-256SUMS", sha256Of (body) + "  yt-dlp_macos\n");
                break;
            // The list is there and correct, but the file isn't served, which gives the 404 in the
            // expected text.
            case noFile: f.server.serveFile ("/yt-dlp/releases/SHA2-256SUMS", sha256Of (body) + "  " + asset.toStdString() + "\n"); break;
            case hugeList:
                f.publishYtDlp (body);
                // The filler alone is one byte over 1 MiB, and a correct entry follows it. The
                // list must be refused for its size, even though reading on would find the
                // checksum.
                f.server.serveFile ("/yt-dlp/releases/SHA2-256SUMS",
                                    std::string ((1 << 20) + 1, '#') + "\n" + sha256Of (body) + "  " + asset.toStdString() + "\n");
                break;
            case slowFile:
            {
                // The padding makes the download long enough to be stopped on the way.
                // publishYtDlp lists the hash of the padded body, and the next line serves the
                // same bytes slowly, so cancelling is the one thing that goes wrong.
                f.publishYtDlp (body + std::string (400000, '#'));
                f.server.route (assetPath, HttpRoute::trickling (body + std::string (400000, '#'), 2000, 10));
                break;
            }
        }

        int calls = 0;
        juce::String installed = "unchanged";
        // The callback's answer decides whether the download goes on. For slowFile it says yes
        // four times and no on the fifth call; for the other rows the left side is true and calls
        // stays 0.
        EXPECT_EQ (fetchYtDlp (f.root, installed, [&] (double) { return c.setup != slowFile || ++calls < 5; }), c.expected);

        EXPECT_EQ (installed, "unchanged");
        // Tells something for the rows with an empty body, since only their script touches the
        // marker.
        EXPECT_FALSE (f.ran.exists());
        EXPECT_EQ (namesIn (f.tools()), juce::StringArray ("yt-dlp"));
        EXPECT_EQ (versionOf (f.tools().getChildFile ("yt-dlp")), "2023.01.01");

        if (c.setup == noList || c.setup == listWithoutEntry || c.setup == hugeList)
        {
            // Without a usable checksum the program isn't even requested, so the list has to be
            // fetched first.
            EXPECT_EQ (f.server.requestCount (assetPath), 0);
        }
    }
}

TEST (ToolInstall, FetchingDenoUnpacksChecksAndInstallsIt)
{
    ReleaseFixture f;
    // Like the real deno, the script prints more than one line for --version, and that must be
    // accepted.
    f.publishDeno (zipOf ({ { "deno", "#!/bin/sh\necho 'deno 1.46.3 (stable, release, x86_64-unknown-linux-gnu)'\necho 'v8 12.9'\n" } }));

    juce::String installed;
    EXPECT_EQ (fetchDeno (f.root, installed, {}), "");

    const auto tool = f.tools().getChildFile ("deno");
    EXPECT_EQ (installed, tool.getFullPathName());
    EXPECT_TRUE (isExecutable (tool));
    EXPECT_TRUE (versionOf (tool).startsWith ("deno 1.46.3"));
    // Neither the zip nor a half-unpacked file may stay beside the tool.
    EXPECT_EQ (namesIn (f.tools()), juce::StringArray ("deno"));
}

TEST (ToolInstall, AFailedDenoFetchKeepsTheOldDeno)
{
    // A deno that would install without trouble, so in the "wrong checksum" row the listed hash is
    // the sole reason for the refusal.
    const auto good = zipOf ({ { "deno", "#!/bin/sh\necho 'deno 2.0.0'\n" } });

    const struct
    {
        const char* what;
        std::string archive;
        // Left unset, publishDeno lists the archive's true hash, so the row passes the checksum
        // and fails at a later step.
        std::optional<std::string> listedHash;
        // "bin/deno" and "Deno" don't count as deno: the entry must lie at the top of the zip and
        // match in case. "answers wrongly" is refused despite exit code 0, so what the program
        // prints matters as well. In the last row, error 2 is ENOENT for the interpreter, although
        // deno itself has been unpacked.
        juce::String expected;
    } cases[] = {
        { "no top-level deno", zipOf ({ { "bin/deno", "#!/bin/sh\necho 'deno 2.0.0'\n" }, { "Deno", "x" } }), {},
          "The deno download wasn't the zip it should be." },
        { "not a zip", "just some bytes", {}, "The deno download wasn't the zip it should be." },
        { "wrong checksum", good, sha256Of ("other"), "The deno download didn't match its published checksum, so Quenwick didn't use it." },
        { "Windows deno", zipOf ({ { "deno", "MZ...." } }), {},
          "deno can't be used. That's the Windows version of deno. Linux needs the deno from " + denoReleaseFileName() + "." },
        { "answers wrongly", zipOf ({ { "deno", "#!/bin/sh\necho hello\n" } }), {}, "deno doesn't run on this computer. It stopped with exit code 0." },
        { "fails", zipOf ({ { "deno", "#!/bin/sh\nexit 4\n" } }), {}, "deno doesn't run on this computer. It stopped with exit code 4." },
        { "missing interpreter", zipOf ({ { "deno", "#!/nonexistent/sh\n" } }), {},
          "deno doesn't run on this computer. The deno file isn't there, or the program it needs to run isn't installed. (error 2)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ReleaseFixture f;
        writeScript (f.tools().getChildFile ("deno"), "#!/bin/sh\necho 'deno 1.0.0'\n");
        f.publishDeno (c.archive, c.listedHash);

        juce::String installed;
        EXPECT_EQ (fetchDeno (f.root, installed, {}), c.expected);
        EXPECT_EQ (installed, "");
        EXPECT_EQ (namesIn (f.tools()), juce::StringArray ("deno"));
        EXPECT_EQ (versionOf (f.tools().getChildFile ("deno")), "deno 1.0.0");
    }
}

TEST (ToolInstall, AChosenFileIsInstalledAndItsOriginalGoesToTheTrash)
{
    TempFolder temp;
    // The desktop trash lies below XDG_DATA_HOME, so this keeps the test out of the real user's
    // trash and lets it look inside.
    const ScopedEnv data ("XDG_DATA_HOME", temp.child ("data").getFullPathName().toRawUTF8());
    const auto root = temp.child ("library");
    const auto chosen = temp.child ("Downloads/yt-dlp_linux");
    chosen.getParentDirectory().createDirectory();
    // The line end is given explicitly because a carriage return after "#!/bin/sh" would become
    // part of the interpreter's name.
    chosen.replaceWithText (ytDlpScript ("2024.09.01"), false, false, "\n"); // downloaded: not executable yet

    juce::String installed;
    EXPECT_EQ (installYtDlpFile (chosen, root, installed), "");
    EXPECT_EQ (installed, toolsFolder (root).getChildFile ("yt-dlp").getFullPathName());
    EXPECT_EQ (versionOf (juce::File (installed)), "2024.09.01");
    // After a successful install the chosen file is gone from its place, but can still be found in
    // the trash.
    EXPECT_FALSE (chosen.exists());
    EXPECT_TRUE (temp.child ("data/Trash/files/yt-dlp_linux").existsAsFile());

    // The installed file itself: checked and put back, not thrown away.
    EXPECT_EQ (installYtDlpFile (juce::File (installed), root, installed), "");
    EXPECT_EQ (versionOf (juce::File (installed)), "2024.09.01");
    EXPECT_EQ (namesIn (toolsFolder (root)), juce::StringArray ("yt-dlp"));
}

// Files that fail the check of their kind or their trial run. They must stay where the user picked
// them, and nothing may appear in Tools.
TEST (ToolInstall, AFileThatWontDoIsNotInstalled)
{
    TempFolder temp;
    const auto root = temp.child ("library");

    const struct
    {
        // The name also appears in the message, without a ".download" ending: "warns.download" is
        // reported as "warns".
        const char* name;
        std::string content;
        // A version that comes after other output doesn't count. The message quotes the last line
        // of normal output, even if that is the version: "warns" prints a warning and then
        // 2024.01.01, is refused, and is said to have answered 2024.01.01.
        juce::String expected;
    } cases[] = {
        { "warns.download", "#!/bin/sh\necho 'WARNING: Python 3.7 is no longer supported'\necho 2024.01.01\necho 'WARNING: last words'\n",
          "warns doesn't run as yt-dlp on this computer. It said: WARNING: last words" },
        { "warns", "#!/bin/sh\necho 'WARNING: Python 3.7 is no longer supported'\necho 2024.01.01\n",
          "warns doesn't run as yt-dlp on this computer. It said: 2024.01.01" },
        { "warns-first", "#!/bin/sh\necho 'WARNING: old Python'\necho 2024.01.01 >&2\necho 'still here'\n",
          "warns-first doesn't run as yt-dlp on this computer. It said: still here" },
        { "silent", "#!/bin/sh\nexit 1\n", "silent doesn't run as yt-dlp on this computer. It stopped straight away without printing anything (exit code 1)." },
        { "mac", std::string ("\xcf\xfa\xed\xfe", 4) + "mach-o", "mac can't be used. That's the Mac version of yt-dlp. Linux needs " + ytDlpReleaseFileName() + "." },
        { "empty", "", "empty can't be used. The yt-dlp file is empty, so the download didn't finish." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeBytes (temp.child (juce::String ("picked/") + c.name), c.content);

        juce::String installed;
        const auto result = installYtDlpFile (file, root, installed);

        EXPECT_EQ (result, c.expected);

        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (namesIn (toolsFolder (root)).isEmpty());
    }

    // A missing file, a folder and an empty juce::File get the same answer.
    juce::String installed;
    EXPECT_EQ (installYtDlpFile (temp.child ("nothing"), root, installed), "There's no file there.");
    EXPECT_EQ (installYtDlpFile (temp.path(), root, installed), "There's no file there.");
    EXPECT_EQ (installYtDlpFile (juce::File(), root, installed), "There's no file there.");
}

// verifyYtDlpFile goes by the content: the file is called "candidate" in each row, so its name
// can't help.
TEST (ToolInstall, WhatAFileIsDecidesWhetherItCanBeYtDlp)
{
    TempFolder temp;
    const auto asset = ytDlpReleaseFileName();

    const struct
    {
        const char* what;
        // The first bytes decide. Web pages are recognised after leading white space and in
        // capitals, as in "\n\t <HTML>". Two bytes "MZ" are enough for Windows, while a single "M"
        // is just not a Linux program. The "32-bit" row is filled up to 7 + 57 = 64 bytes, so it
        // is refused for its class byte and not for being short; "cut ELF" ends before the machine
        // number and gets the same answer.
        std::string content;
        juce::String expected;
    } cases[] = {
        { "script", "#!/usr/bin/env python3\nimport yt_dlp\n", "" },
        { "web page", "\n\t <HTML><body>404</body></html>", "That file is a web page, not the yt-dlp program, so the download didn't work." },
        { "xml", "<?xml version=\"1.0\"?><Error/>", "That file is a web page, not the yt-dlp program, so the download didn't work." },
        { "json", "  {\"message\": \"Not Found\"}", "That file is a web page, not the yt-dlp program, so the download didn't work." },
        { "windows", "MZ", "That's the Windows version of yt-dlp. Linux needs " + asset + "." },
        { "mac 32", std::string ("\xce\xfa\xed\xfe", 4), "That's the Mac version of yt-dlp. Linux needs " + asset + "." },
        { "mac universal", std::string ("\xca\xfe\xba\xbe", 4), "That's the Mac version of yt-dlp. Linux needs " + asset + "." },
        { "mac universal swapped", std::string ("\xbe\xba\xfe\xca", 4), "That's the Mac version of yt-dlp. Linux needs " + asset + "." },
        { "arm", elfHeader (40), "That's yt-dlp for a different kind of processor. This computer needs " + asset + "." },
        { "32-bit", std::string ("\x7f" "ELF\x01\x01\x01", 7) + std::string (57, '\0'), "That's yt-dlp for a different kind of processor. This computer needs " + asset + "." },
        { "cut ELF", "\x7f" "ELF", "That's yt-dlp for a different kind of processor. This computer needs " + asset + "." },
        { "zip", "PK\x03\x04", "That's the Python zip of yt-dlp, which can't run by itself. Linux needs " + asset + "." },
        { "one M", "M", "That file isn't a Linux program. Linux needs " + asset + "." },
        { "text", "hello", "That file isn't a Linux program. Linux needs " + asset + "." },
        { "empty", "", "The yt-dlp file is empty, so the download didn't finish." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeBytes (temp.child ("candidate"), c.content);
        EXPECT_EQ (verifyYtDlpFile (file), c.expected);
    }

    // Accepted although it isn't yt-dlp: this check tells kinds of files apart, and whether a
    // program answers as yt-dlp is left to the trial run during an install.
    EXPECT_EQ (verifyYtDlpFile (juce::File ("/bin/true")), ""); // a real program of this computer
    // The wording differs from installYtDlpFile's "There's no file there."; a folder counts as
    // missing here too.
    EXPECT_EQ (verifyYtDlpFile (temp.child ("gone")), "The yt-dlp file isn't there any more.");
    EXPECT_EQ (verifyYtDlpFile (temp.path()), "The yt-dlp file isn't there any more.");
}

TEST (ToolInstall, UpdatesRunOnlyWhereQuenwickMayUpdate)
{
    TempFolder temp;
    const auto root = temp.child ("library");
    const auto ran = temp.child ("ran");
    // A shell line that leaves a trace when it runs. Only the system copy further down contains
    // it.
    const auto mark = "touch '" + ran.getFullPathName() + "'\n";

    const struct
    {
        const char* what;
        juce::String script; // run with "-U"
        // The answer is the last line that isn't empty, or a fixed text when nothing was printed.
        // In "up to date, odd exit" an empty line follows the message and is passed over.
        juce::String expected;
        // The exit code doesn't decide alone. Exit 1 after "yt-dlp is up to date (...)" is no
        // failure, but an ERROR line that merely contains "up to date" is.
        bool failure;
    } cases[] = {
        { "up to date", "echo 'Current version: stable@2024.08.06'\necho 'yt-dlp is up to date (stable@2024.08.06 from yt-dlp/yt-dlp)'\n",
          "yt-dlp is up to date (stable@2024.08.06 from yt-dlp/yt-dlp)", false },
        { "updated silently", "exit 0\n", "yt-dlp updated.", false },
        { "up to date, odd exit", "echo 'yt-dlp is up to date (stable@2024.08.06 from yt-dlp/yt-dlp)'\necho\nexit 1\n",
          "yt-dlp is up to date (stable@2024.08.06 from yt-dlp/yt-dlp)", false },
        { "fails silently", "exit 1\n", "Update failed: no details", true },
        { "fails saying already", "echo 'ERROR: Unable to write: file already exists'\nexit 1\n", "Update failed: ERROR: Unable to write: file already exists", true },
        { "fails mentioning up to date", "echo 'ERROR: could not check whether yt-dlp is up to date'\nexit 100\n",
          "Update failed: ERROR: could not check whether yt-dlp is up to date", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row replaces the tool in the same place. Started with another first argument than
        // -U, the script exits with 9 and prints nothing, so the row's expected text would not
        // come back.
        const auto tool = writeScript (toolsFolder (root).getChildFile ("yt-dlp"),
                                       "#!/bin/sh\n[ \"$1\" = \"-U\" ] || exit 9\n" + c.script);
        const auto result = updateYtDlp (tool, root);
        EXPECT_EQ (result, c.expected);
        // isUpdateFailure sees just the text, so the texts of updateYtDlp and its test must change
        // together.
        EXPECT_EQ (isUpdateFailure (result), c.failure);
    }

    EXPECT_EQ (updateYtDlp (temp.child ("none"), root), "yt-dlp isn't installed.");
    // Counts as a failure although it doesn't begin with "Update failed".
    EXPECT_TRUE (isUpdateFailure ("yt-dlp isn't installed."));

    // One from the system or pip: not touched, and the answer offers Quenwick's own copy.
    const auto system = writeScript (temp.child ("usr/bin/yt-dlp"), "#!/bin/sh\n" + mark + "echo updated\n");
    const auto result = updateYtDlp (system, root);
    EXPECT_TRUE (result.startsWith ("Update failed: this yt-dlp (" + system.getFullPathName() + ")")) << result;
    EXPECT_TRUE (result.contains ("its own copy"));
    // The marker is missing, so the refusal came before the program was started.
    EXPECT_FALSE (ran.exists());

    // winget is a Windows tool, so on Linux this call has to end in its failure text.
    EXPECT_EQ (installYtDlpWithWinget(), "winget couldn't install yt-dlp.");
}

// Being called yt-dlp, or lying in some folder named Tools, isn't enough: apart from Homebrew's,
// the file must lie in the Tools folder of this very library.
TEST (ToolInstall, OnlyQuenwicksOwnOrAHomebrewYtDlpIsOfferedAnUpdate)
{
    TempFolder temp;
    const auto root = temp.child ("library");

    const struct
    {
        const char* what;
        // The files below temp are never created, so the answer for them rests on the path alone.
        juce::File ytDlp;
        bool canUpdate;
    } cases[] = {
        { "Quenwick's own", toolsFolder (root).getChildFile ("yt-dlp"), true },
        { "Homebrew's", juce::File ("/home/linuxbrew/.linuxbrew/bin/yt-dlp"), true },
        { "Debian's package", juce::File ("/usr/bin/yt-dlp"), false },
        { "pip's, for this user", temp.child ("home/.local/bin/yt-dlp"), false },
        { "beside the library, not in Tools", root.getChildFile ("yt-dlp"), false },
        { "a Tools folder of another library", temp.child ("other/Tools/yt-dlp"), false },
        { "none found", juce::File(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (canUpdateYtDlp (c.ytDlp, root), c.canUpdate) << c.what;
}

TEST (ToolInstall, OneToolJobAtATimeAndAWaitingOneCanBeCancelled)
{
    ReleaseFixture f;
    // The padding and the slow route below keep the first job busy while the second one waits. The
    // route serves the same bytes that publishYtDlp listed, so the checksum still fits.
    const auto body = ytDlpScript ("2024.08.06") + std::string (300000, '#');
    f.publishYtDlp (body);
    f.server.route ("/yt-dlp/releases/" + ytDlpReleaseFileName().toStdString(), HttpRoute::trickling (body, 10000, 20));
    f.publishDeno (zipOf ({ { "deno", "#!/bin/sh\necho 'deno 2.0.0'\n" } }));

    // Set by the job's thread and read by this one, hence atomic. The first progress call shows
    // that the yt-dlp job is under way, so the deno job can't get in before it.
    std::atomic<bool> downloading { false };
    // The job's thread writes both strings, so they may be read only after join.
    juce::String first = "not finished", installed;
    std::thread job ([&] { first = fetchYtDlp (f.root, installed, [&] (double) { downloading = true; return true; }); });

    while (! downloading)
        std::this_thread::yield();

    // The deno job waits for the yt-dlp job; the user gives up waiting.
    int asked = 0;
    // A string of its own, since the running job may still write to installed.
    juce::String denoPath;
    // The callback is asked during the wait as well: it says yes twice and no the third time,
    // which ends the wait with the usual text for a cancelled download.
    EXPECT_EQ (fetchDeno (f.root, denoPath, [&] (double) { return ++asked < 3; }), "Couldn't download deno: Cancelled.");
    // The job gave up while waiting, so the deno archive was never requested.
    EXPECT_EQ (f.server.requestCount ("/deno/releases/" + denoReleaseFileName().toStdString()), 0);

    job.join();
    EXPECT_EQ (first, "");
    EXPECT_EQ (versionOf (f.tools().getChildFile ("yt-dlp")), "2024.08.06");

    // Works now that the first job is done, which also shows that the cancelled wait left nothing
    // locked.
    EXPECT_EQ (fetchDeno (f.root, denoPath, {}), "");
    EXPECT_EQ (namesIn (f.tools()), juce::StringArray ({ "deno", "yt-dlp" }));
}
