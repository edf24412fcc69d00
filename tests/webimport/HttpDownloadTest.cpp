/*
 * Runs the HTTP download code against a local HttpServer and checks the returned message, the file
 * on disk and the progress calls. A test first registers routes that answer well or badly, then
 * calls downloadUrlToFile or downloadMediaLink, which return an empty string on success and a
 * message for the user otherwise. The lower-level tests call performHttpRequest with a Collector,
 * or fetchHttpResponse, and look at the outcome, head and body. Targets live in a TempFolder, so
 * what a failed download leaves behind can be checked. The last test needs no server: it feeds
 * names straight to safeDownloadFileName.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "audio/MediaTestSupport.h"
#include "support/HttpServer.h"
#include "support/TempFolder.h"
#include "webimport/HttpDownload.h"
#include "webimport/WebImportTestSupport.h"

using namespace quenwick;
using namespace quenwick::test;

namespace
{

// Records the fractions a download reports and always lets it go on. The callback captures this,
// so a copied or moved Progress would still write into the vector of the first one; create it in
// place and keep it alive until the download returns.
struct Progress
{
    std::vector<double> fractions;
    ToolProgressCallback callback = [this] (double f) { fractions.push_back (f); return true; };
};

// Collects the head and body of a response.
struct Collector : HttpResponseHandler
{
    HttpResponseHead head;
    std::string body;
    // Counts responseStarted calls. As head is overwritten each time, only this number shows
    // whether a redirect's own response was handed over too.
    int heads = 0;

    bool responseStarted (const HttpResponseHead& h) override
    {
        head = h;
        ++heads;
        return true;
    }

    // A body may come in several pieces, so they are joined in order. Passing the size keeps zero
    // bytes, which appending a plain C string would stop at.
    bool bodyReceived (const char* data, size_t size) override
    {
        body.append (data, size);
        return true;
    }
};

// Lists hidden entries too, so that a leftover partial file with a leading dot is seen. The first
// pass skips hidden entries and the second takes only names that start with a dot, so on Linux
// "a.mp3" comes from the first, ".a.part" from the second, and neither is listed twice.
juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Directory order is not defined, so the names are sorted, here with regard to case.
    names.sort (false);
    return names;
}

} // namespace

TEST (HttpDownload, FileArrivesWholeWithRisingProgress)
{
    HttpServer server;
    ASSERT_TRUE (server.isRunning());
    const auto body = noise (300000);

    server.route ("/files/big.bin", HttpRoute::trickling (body, 50000, 5));

    TempFolder temp;
    // Nothing here creates sub/folder, so the download has to make the missing parent folders.
    const auto target = temp.child ("sub/folder/big.bin");
    Progress progress;

    EXPECT_EQ (downloadUrlToFile (server.url ("/files/big.bin"), target, progress.callback), "");
    EXPECT_EQ (fileText (target), body);

    // Stops the test here if no call came, because back() on an empty vector is undefined.
    ASSERT_FALSE (progress.fractions.empty());
    // Equal neighbours count as sorted, so reporting the same fraction twice is fine; only a step
    // back fails.
    EXPECT_TRUE (std::is_sorted (progress.fractions.begin(), progress.fractions.end()));
    EXPECT_DOUBLE_EQ (progress.fractions.back(), 1.0);
    // A lone start and end value would pass the checks above; a third call shows that progress was
    // reported on the way.
    EXPECT_GT (progress.fractions.size(), 2u);
}

TEST (HttpDownload, WithoutALengthProgressStaysAtZeroAndTheDownloadCompletes)
{
    HttpServer server;
    HttpRoute unsized;
    unsized.body = noise (200000, 2);
    // Without an announced length there is no total to divide by, so no true fraction can be
    // worked out.
    unsized.announceLength = false;
    unsized.chunkBytes = 40000;
    server.route ("/stream", unsized);

    TempFolder temp;
    Progress progress;
    EXPECT_EQ (downloadUrlToFile (server.url ("/stream"), temp.child ("out"), progress.callback), "");
    EXPECT_EQ (fileText (temp.child ("out")), unsized.body);
    ASSERT_FALSE (progress.fractions.empty());
    // Together with the checks below this fixes the order: -1, -1, 0, 0 passes, while 0, -1 fails
    // because it falls.
    EXPECT_TRUE (std::is_sorted (progress.fractions.begin(), progress.fractions.end()));
    EXPECT_EQ (progress.fractions.back(), 0.0);
    for (const auto f : progress.fractions)
        EXPECT_TRUE (f == 0.0 || f == -1.0) << f << ": -1 only before the answer";
}

TEST (HttpDownload, FailuresLeaveNoFileAndSayWhatHappened)
{
    HttpServer server;

    HttpRoute cut;
    cut.body = noise (100000, 3);
    cut.cutAfterBytes = 40000;
    server.route ("/cut", cut);

    // Same body as the route above, but ending after 3 instead of 40000, so a break right at the
    // start is covered as well.
    HttpRoute cutEarly = cut;
    cutEarly.cutAfterBytes = 3;
    server.route ("/cut-early", cutEarly);

    HttpRoute empty;
    server.route ("/empty", empty);

    // The two chains sit on either side of the limit: eight redirects are followed to the file,
    // the ninth is refused.
    server.redirectChain ("/eight", 8, "/final");
    server.redirectChain ("/nine", 9, "/final");
    server.serveFile ("/final", "the file");

    // A redirect must not lead from the web to a file on this computer; the case expects the same
    // message as for a server that can't be reached.
    HttpRoute toFile;
    toFile.status = 302;
    toFile.headers = { { "Location", "file:///etc/hostname" } };
    server.route ("/to-file", toFile);

    // The error page has a body, which must not end up in the target as if it were the download.
    HttpRoute broken;
    broken.status = 500;
    broken.body = "<html>oops</html>";
    server.route ("/broken", broken);

    // A port that was free a moment ago: nothing listens there.
    int closedPort = 0;
    {
        // The port has to be read while the server exists. The inner block then destroys the
        // server before any case runs.
        HttpServer gone;
        closedPort = gone.port();
    }

    const struct
    {
        juce::String address;
        // An empty text stands for success and also decides whether the file must exist
        // afterwards.
        juce::String expected;
    } cases[] = {
        { server.url ("/eight"), "" },
        { server.url ("/nine"), downloadMessages::tooManyRedirects },
        { server.url ("/missing"), "That link answered with an error (404)." },
        { server.url ("/broken"), "That link answered with an error (500)." },
        { server.url ("/cut"), downloadMessages::cutShort },
        { server.url ("/cut-early"), downloadMessages::cutShort },
        { server.url ("/empty"), downloadMessages::empty },
        { server.url ("/to-file"), downloadMessages::unreachable },
        { "http://127.0.0.1:" + juce::String (closedPort) + "/x", downloadMessages::unreachable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        // A new folder for each case, so that a file left by one can't satisfy or spoil the check
        // of the next.
        TempFolder temp;
        const auto target = temp.child ("download.bin");
        // The empty braces pass a default-constructed callback, so these cases also cover a
        // download that nobody watches.
        EXPECT_EQ (downloadUrlToFile (c.address, target, {}), c.expected);
        // Checks both directions at once: success must leave a file, and failure must not leave a
        // partial one.
        EXPECT_EQ (target.existsAsFile(), c.expected.isEmpty());
    }
}

// A download the disk cannot hold says why (a file size limit fails writes as a full disk does).
TEST (HttpDownload, AWriteFailureNamesItsCause)
{
    HttpServer server;
    server.serveFile ("/big.bin", noise (1000000, 7));
    TempFolder temp;

    {
        const auto target = temp.child ("big.bin");
        // Declared outside the block below so that the checks run after the limit has been lifted.
        juce::String result;
        {
            // The body has 1000000 bytes, so writing fails after a good part of it has already
            // been stored. That part must be gone afterwards.
            const ScopedFileSizeLimit limit (100000);
            result = downloadUrlToFile (server.url ("/big.bin"), target, {});
        }
        EXPECT_EQ (result, "Couldn't write the download. The file is larger than the disk allows.");
        EXPECT_FALSE (target.exists());
    }

    // Puts a plain file where the next download needs a folder. It is an ASSERT because without
    // that file the download would have nothing in its way.
    ASSERT_TRUE (temp.child ("a file").replaceWithText ("x"));
    EXPECT_EQ (downloadUrlToFile (server.url ("/big.bin"), temp.child ("a file/big.bin"), {}),
               "Couldn't write the download. A file is in the way of the folder.");
}

TEST (HttpDownload, CancelStopsASlowOrSilentServerPromptly)
{
    HttpServer server;

    server.route ("/slow", HttpRoute::trickling (noise (1000000, 4), 1000, 50));

    HttpRoute silent;
    silent.body = "never sent";
    silent.holdOpen = true;
    server.route ("/silent", silent);

    for (const auto* path : { "/slow", "/silent" })
    {
        SCOPED_TRACE (path);
        TempFolder temp;
        const auto target = temp.child ("d.bin");
        const auto start = std::chrono::steady_clock::now();
        int calls = 0;

        // The callback returns true for calls 1 to 3 and false for the fourth, which cancels. For
        // the silent route this only works if the callback is also called while no data arrives.
        const auto result = downloadUrlToFile (server.url (path), target, [&] (double) { return ++calls < 4; });

        EXPECT_EQ (result, "Cancelled.");
        EXPECT_FALSE (target.exists());
        EXPECT_LT (secondsSince (start), 5.0);
    }
}

TEST (HttpDownload, ATransferThatStallsEnds)
{
    HttpServer server;
    HttpRoute silent;
    silent.body = "never sent";
    silent.holdOpen = true;
    server.route ("/silent", silent);

    HttpRequest request;
    request.url = server.url ("/silent");
    // No progress callback takes part here, so only this timeout can end the request. The limit of
    // 5 seconds below leaves ample room above 0.3.
    request.stallTimeoutMs = 300;
    Collector collector;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (performHttpRequest (request, collector), HttpOutcome::stalled);
    EXPECT_LT (secondsSince (start), 5.0);
}

TEST (HttpDownload, TheHeadIsThatOfTheFinalResponseWithItsFirstHeader)
{
    HttpServer server;
    HttpRoute hop;
    hop.status = 301;
    // X-Hop is sent by the redirect alone. Finding it in the collected head would mean that
    // headers of two responses were mixed.
    hop.headers = { { "X-Hop", "1" }, { "Location", server.url ("/end").toStdString() } };
    server.route ("/start", hop);

    HttpRoute end;
    end.headers = { { "Content-Type", "audio/mpeg" }, { "X-Second", "yes" } };
    end.body = "abc";
    server.route ("/end", end);

    HttpRequest request;
    request.url = server.url ("/start");
    Collector collector;

    EXPECT_EQ (performHttpRequest (request, collector), HttpOutcome::complete);
    EXPECT_EQ (collector.heads, 1);
    EXPECT_EQ (collector.head.status, 200);
    EXPECT_EQ (collector.head.contentLength, 3);
    // Asked for in lower case although the server sends "Content-Type": header names are matched
    // without regard to case.
    EXPECT_EQ (collector.head.headers.getValue ("content-type", {}), "audio/mpeg");
    EXPECT_EQ (collector.head.headers.getValue ("X-Second", {}), "yes");
    // The fallback "absent" tells a missing header from one with an empty value.
    EXPECT_EQ (collector.head.headers.getValue ("X-Hop", "absent"), "absent");
    EXPECT_EQ (collector.body, "abc");
}

TEST (HttpDownload, APostCarriesItsBodyAndHeaders)
{
    HttpServer server;
    server.serveFile ("/api/report.php", "{\"ok\": true}", "application/json");

    HttpRequest request;
    request.url = server.url ("/api/report.php");
    request.method = "POST";
    request.headers.add ("Content-Type: application/json");
    request.body = "{\"topic\":\"link\"}";

    // The second argument is the largest body accepted. The answer has 12 bytes, so 1000 lets it
    // through and the 4 used at the end does not.
    const auto response = fetchHttpResponse (request, 1000);
    EXPECT_EQ (response.outcome, HttpOutcome::complete);
    EXPECT_EQ (response.head.status, 200);
    EXPECT_EQ (response.body, "{\"ok\": true}");

    // A copy taken before the second fetch below, so exactly one request is expected in it.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].body, "{\"topic\":\"link\"}");
    EXPECT_NE (std::find (requests[0].headers.begin(), requests[0].headers.end(),
                          std::pair<std::string, std::string> ("Content-Type", "application/json")),
               requests[0].headers.end());

    // An answer larger than allowed is not read whole, and says so.
    EXPECT_EQ (fetchHttpResponse (request, 4).outcome, HttpOutcome::tooLarge);
}

TEST (HttpDownload, MediaLinksAreSavedUnderTheServersOrTheLinksName)
{
    HttpServer server;

    HttpRoute named;
    // The name in this header wins over "get" from the link, and the size parameter after the
    // closing quote must not become part of it.
    named.headers = { { "Content-Disposition", "attachment; filename=\"Take Five.mp3\"; size=5" }, { "Content-Type", "audio/mpeg" } };
    named.body = "audio";
    server.route ("/get", named);

    server.serveFile ("/files/My+Song%20%C3%A9.mp3", "tune", "audio/mpeg");

    HttpRoute illegal;
    // No character of this name may appear in a file name, so nothing remains and "download" takes
    // its place.
    illegal.headers = { { "Content-Disposition", "attachment; filename=\"<>|?*\"" } };
    illegal.body = "x";
    server.route ("/illegal", illegal);

    HttpRoute escaping;
    // Dropping the slashes leaves "....outside.sh"; as that starts with a dot, "download" goes in
    // front.
    escaping.headers = { { "Content-Disposition", "attachment; filename=\"../../outside.sh\"" } };
    escaping.body = "#!/bin/sh\n";
    server.route ("/escape", escaping);

    TempFolder temp;
    // Shared by all cases on purpose: the second link finds "Take Five.mp3" taken and gets "Take
    // Five2.mp3". The order of the first two cases therefore matters.
    const auto folder = temp.child ("link-1");

    const struct
    {
        juce::String link;
        // UTF-8 bytes. In the third link "+" and "%20" both become spaces, "%C3%A9" becomes one
        // accented letter, and the query and fragment are left out.
        const char* savedName;
    } cases[] = {
        { server.url ("/get"), "Take Five.mp3" },
        { server.url ("/get?again=1"), "Take Five2.mp3" },
        { server.url ("/files/My+Song%20%C3%A9.mp3?token=abc#frag"), "My Song \xc3\xa9.mp3" },
        { server.url ("/illegal"), "download" },
        { server.url ("/escape"), "download....outside.sh" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        juce::String saved;
        Progress progress;
        EXPECT_EQ (downloadMediaLink (c.link, folder, saved, progress.callback), "");

        const juce::File file (saved);
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), juce::String::fromUTF8 (c.savedName));
        EXPECT_TRUE (file.existsAsFile());
    }

    EXPECT_FALSE (temp.child ("outside.sh").exists());
}

TEST (HttpDownload, MediaLinksThatAreNotFilesLeaveTheFolderEmpty)
{
    HttpServer server;

    HttpRoute page;
    // Mixed case and a charset parameter: the page must still be recognised, even though its path
    // ends in .mp4.
    page.headers = { { "Content-Type", "Text/HTML; charset=utf-8" } };
    page.body = "<html><video src=x></html>";
    server.route ("/page/clip.mp4", page);

    auto slow = HttpRoute::trickling (noise (500000, 5), 1000, 20);
    slow.headers = { { "Content-Disposition", "attachment; filename=\"slow.mp3\"" } };
    server.route ("/slow.mp3", slow);

    const struct
    {
        const char* path;
        juce::String expected;
        bool cancel;
    } cases[] = {
        { "/page/clip.mp4", downloadMessages::webPage, false },
        { "/gone/clip.mp4", "That link answered with an error (404).", false },
        { "/slow.mp3", downloadMessages::cancelled, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        TempFolder temp;
        const auto folder = temp.child ("link");
        // A marker value, so that any write to the result on failure shows up.
        juce::String saved = "unchanged";
        int calls = 0;

        // Without cancel the first half is true and calls stays at 0. With cancel, calls 1 and 2
        // go on and the third returns false.
        EXPECT_EQ (downloadMediaLink (server.url (c.path), folder, saved, [&] (double) { return ! c.cancel || ++calls < 3; }), c.expected);
        EXPECT_EQ (saved, "unchanged");
        EXPECT_TRUE (fileNamesIn (folder).isEmpty()) << fileNamesIn (folder).joinIntoString (", ");
    }
}

TEST (HttpDownload, NamesFromServersAndLinksStayInsideTheirFolder)
{
    // Separators, quotes, colons and control characters are dropped, outer spaces trimmed, and a
    // name starting with a dot gets "download" in front; names of dots alone become just
    // "download". The literal with \x01 is split because a hex escape would otherwise take in the
    // following "e".
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "song.mp3", "song.mp3" },
        { "", "download" },
        { ".", "download" },
        { "..", "download" },
        { "...", "download" },
        { "../../etc/passwd", "download....etcpasswd" },
        { "/etc/passwd", "etcpasswd" },
        { ".bashrc", "download.bashrc" },
        { ".mp3", "download.mp3" },
        { "a\nb\rc\td\x01" "e\x7f.mp3", "abcde.mp3" },
        { "  spaced.mp3  ", "spaced.mp3" },
        { "C:\\Windows\\evil.mp3", "CWindowsevil.mp3" },
        { "\"quoted\".mp3", "quoted.mp3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (safeDownloadFileName (juce::String::fromUTF8 (c.name)), juce::String::fromUTF8 (c.expected));
    }

    // Long names, also of many-byte characters, keep their extension and fit a file name.
    for (const auto& stem : { juce::String::repeatedString ("a", 400), juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x97\xa5"), 150) })
    {
        // With the extension the two names have 405 and 455 bytes. The second has only 155
        // characters, so a limit counted in characters would let it pass uncut.
        const auto safe = safeDownloadFileName (stem + ".flac");
        EXPECT_TRUE (safe.endsWith (".flac"));
        EXPECT_LE (safe.getNumBytesAsUTF8(), 200u);
        // Guards against cutting far more than the limit asks for.
        EXPECT_GE (safe.getNumBytesAsUTF8(), 120u);
    }
}
