// The model's tool jobs end to end: releases served from 127.0.0.1, stand-in yt-dlp scripts in
// the library's Tools folder, and a local report service.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/PlayerModelTestAccess.h"
#include "model/ModelObservers.h"
#include "model/TracksInOutRig.h"
#include "support/HttpServer.h"
#include "webimport/ProblemReport.h"
#include "webimport/ToolInstall.h"
#include "webimport/ReleaseServer.h"
#include "webimport/ToolLocations.h"
#include "webimport/WebImportTestSupport.h"
#include "webimport/YtDlpTestSupport.h"

namespace quenwick::test
{
namespace
{

// Builds a one-file zip in memory. The builder takes ownership of the entry's stream, and the
// stream keeps its own copy of the content.
std::string zipOf (const std::string& name, const std::string& content)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), 9, name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    // The length is passed along because zip data holds zero bytes, at which a plain C string
    // would end.
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// A model whose tool downloads go to a local server and whose HOME and PATH lie in the temporary
// folder, so tools installed on the machine don't decide a result. The server comes before the
// variables because their values are built from its address.
struct ToolRig : public TracksInOutRig
{
    HttpServer server;
    ScopedEnv ytDlpFolder { "QUENWICK_YTDLP_RELEASE_FOLDER", server.url ("/yt-dlp/releases/").toRawUTF8() };
    ScopedEnv denoFolder { "QUENWICK_DENO_RELEASE_FOLDER", server.url ("/deno/releases").toRawUTF8() };
    ScopedEnv home { "HOME", madeFolder (temp.child ("home")) };
    ScopedEnv path { "PATH", madeFolder (temp.child ("bin")) }; // no system tools
    std::optional<juce::String> outcome;

    juce::File tools() { return temp.child ("library/Tools"); }

    // Captures the rig itself, so the rig must outlive the job that holds this callback.
    PlayerModel::ToolJobCallback catcher()
    {
        return [this] (const juce::String& text) { outcome = text; };
    }

    // Keeps messages running while it waits. It returns at once if an outcome is already there, so
    // a second job on the same rig needs outcome.reset() first.
    bool waitForOutcome() { return pumpMessagesUntil ([this] { return outcome.has_value(); }, 60000); }

};

} // namespace

TEST (ToolJobs, DownloadsInstallTheToolAndClearTheStatusLine)
{
    enum Tool { ytDlp, deno, ytDlpBadChecksum };

    const struct
    {
        const char* what;
        Tool tool;
        juce::String status;
        juce::String expected;
        const char* installed; // in Tools, or nullptr
    } cases[] = {
        { "yt-dlp", ytDlp, "Downloading yt-dlp", "", "yt-dlp" },
        { "deno", deno, "Downloading deno", "", "deno" },
        { "yt-dlp with a wrong checksum", ytDlpBadChecksum, "Downloading yt-dlp",
          "The yt-dlp download didn't match its published checksum, so Quenwick didn't use it.", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case, so a tool installed by one case can't satisfy the next.
        ToolRig rig;
        StatusLog log (rig.m());
        const auto script = ytDlpScript ("2024.08.06");
        // Only the deno callback writes this, which is why the last check of the loop expects
        // false for both yt-dlp cases.
        bool toolsOnPathAtCallback = false;

        if (c.tool == deno)
        {
            const auto archive = zipOf ("deno", "#!/bin/sh\necho 'deno 1.46.3 (stable, release, x86_64-unknown-linux-gnu)'\n");
            const auto asset = denoReleaseFileName().toStdString();
            rig.server.serveFile ("/deno/releases/" + asset, archive);
            // The usual checksum line: the hash, two spaces, the file name.
            rig.server.serveFile ("/deno/releases/" + asset + ".sha256sum", sha256Of (archive) + "  " + asset + "\n");
            rig.m().beginDenoDownload ([&] (const juce::String& text)
            {
                // Read inside the callback, not after it: by the time the caller hears of the
                // install, newly started tools must already find the Tools folder in their
                // environment.
                toolsOnPathAtCallback = toolProcessEnvironment().joinIntoString ("\n").contains (rig.tools().getFullPathName());
                rig.outcome = text;
            });
        }
        else
        {
            // For the bad case the published hash belongs to other text, so the download itself
            // succeeds and the comparison fails.
            publishYtDlpRelease (rig.server, script, c.tool == ytDlpBadChecksum ? sha256Of ("something else") : sha256Of (script));
            rig.m().beginYtDlpDownload (rig.catcher());
        }

        // Read before any message is pumped, so the begin call itself must set the status line. A
        // download starts at 0.0, whereas an update shows a negative progress.
        EXPECT_EQ (rig.m().getImportStatus(), c.status);
        EXPECT_EQ (rig.m().getImportProgress(), 0.0);
        ASSERT_TRUE (rig.waitForOutcome());
        EXPECT_EQ (*rig.outcome, c.expected);
        EXPECT_EQ (rig.m().getImportStatus(), juce::String());
        // The listeners must hear of the clearing too; an empty getter alone would leave the old
        // text on screen.
        EXPECT_EQ (log.statuses[log.statuses.size() - 1], juce::String());

        if (c.installed != nullptr)
        {
            EXPECT_TRUE (rig.tools().getChildFile (c.installed).existsAsFile());
        }
        else
        {
            EXPECT_FALSE (rig.tools().getChildFile ("yt-dlp").exists());
        }

        EXPECT_EQ (toolsOnPathAtCallback, c.tool == deno);
    }
}

TEST (ToolJobs, CancellingADownloadStopsOnlyThatJob)
{
    ToolRig rig;
    auto body = ytDlpScript ("2024.08.06");
    // The padding is a shell comment, so the script stays valid while the body grows by about
    // 400000 bytes, enough to cancel it midway.
    body += "# " + std::string (400000, 'x') + "\n";
    rig.server.route ("/yt-dlp/releases/" + ytDlpReleaseFileName().toStdString(), HttpRoute::trickling (body, 4096, 20));
    // The checksum is right, so a missing yt-dlp at the end comes from the cancel and not from a
    // refused file.
    rig.server.serveFile ("/yt-dlp/releases/SHA2-256SUMS", sha256Of (body) + "  " + ytDlpReleaseFileName().toStdString() + "\n");

    const auto token = rig.m().beginYtDlpDownload (rig.catcher());
    // Waits until bytes have arrived, so the cancel meets a running transfer and not one that
    // hasn't begun.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.m().getImportProgress() > 0.0; }, 30000));
    EXPECT_EQ (rig.m().getImportStatus(), "Downloading yt-dlp");
    EXPECT_TRUE (rig.m().importStatusText().startsWith ("Downloading yt-dlp "));

    // The link field's cancel reaches the job that the status line shows.
    rig.m().cancelLinkImport();
    // The token returned by the begin call is the job's cancel flag, and cancelLinkImport must
    // have set it.
    EXPECT_TRUE (token->load());
    ASSERT_TRUE (rig.waitForOutcome());
    EXPECT_EQ (*rig.outcome, "Couldn't download yt-dlp: Cancelled.");
    EXPECT_EQ (rig.m().getImportStatus(), juce::String());
    EXPECT_FALSE (rig.tools().getChildFile ("yt-dlp").exists());
}

TEST (ToolJobs, UpdateOutcomes)
{
    // An empty outcome means success, whether yt-dlp was updated or already current. A failing
    // exit gives the error output behind "Update failed: ".
    const struct
    {
        const char* what;
        const char* script; // the stand-in in Tools, or nullptr for none
        juce::String expected;
    } cases[] = {
        { "updated", "#!/bin/sh\necho 'Updating to 2024.09.01'\necho 'yt-dlp updated.'\n", "" },
        { "already current", "#!/bin/sh\necho 'Latest version: 2024.08.06'\necho 'yt-dlp is up to date (2024.08.06)'\n", "" },
        { "failed", "#!/bin/sh\necho 'ERROR: Unable to write to the file' >&2\nexit 1\n", "Update failed: ERROR: Unable to write to the file" },
        { "missing", nullptr, "yt-dlp isn't installed." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ToolRig rig;

        if (c.script != nullptr)
            writeScript (rig.tools().getChildFile ("yt-dlp"), c.script);

        rig.m().beginYtDlpUpdate (rig.catcher());
        // Holds for the missing tool as well: its error comes later through the callback, not from
        // within the begin call.
        EXPECT_EQ (rig.m().getImportStatus(), "Updating yt-dlp");
        // Negative because an update has no known fraction done.
        EXPECT_LT (rig.m().getImportProgress(), 0.0);
        ASSERT_TRUE (rig.waitForOutcome());
        EXPECT_EQ (*rig.outcome, c.expected);
        EXPECT_EQ (rig.m().getImportStatus(), juce::String());
    }
}

TEST (ToolJobs, ACheckedFileIsInstalledAndAWrongOneIsNot)
{
    ToolRig rig;
    const auto good = writeScript (rig.temp.child ("home/Downloads/yt-dlp_linux"), ytDlpScript ("2024.08.06"));
    const auto page = rig.temp.child ("home/Downloads/page");
    // What a browser may save in place of the program: an HTML page, which must be refused by its
    // content.
    page.replaceWithText ("<!DOCTYPE html><html>not a program</html>");

    rig.m().checkYtDlp (page.getFullPathName(), rig.catcher());
    ASSERT_TRUE (rig.waitForOutcome());
    EXPECT_TRUE (rig.outcome->contains ("web page")) << *rig.outcome;
    EXPECT_FALSE (rig.tools().getChildFile ("yt-dlp").exists());
    // A refused file stays where the user put it.
    EXPECT_TRUE (page.existsAsFile());

    rig.outcome.reset();
    rig.m().checkYtDlp (good.getFullPathName(), rig.catcher());
    ASSERT_TRUE (rig.waitForOutcome());
    EXPECT_EQ (*rig.outcome, "");
    EXPECT_TRUE (rig.tools().getChildFile ("yt-dlp").existsAsFile());
    // The model must now use the copy in Tools, not the file in Downloads that was checked.
    EXPECT_EQ (rig.m().ytDlpPath(), rig.tools().getChildFile ("yt-dlp").getFullPathName());
}

TEST (ToolJobs, ACompletionAfterTheModelWentTouchesNothing)
{
    ToolRig rig;
    // The sleep keeps the job running while the model is destroyed. It is called by its full path
    // because the rig's PATH has no system tools.
    writeScript (rig.tools().getChildFile ("yt-dlp"), "#!/bin/sh\n/bin/sleep 1\necho 'yt-dlp updated.'\n");
    bool called = false;
    rig.m().beginYtDlpUpdate ([&] (const juce::String&) { called = true; });
    rig.model.reset(); // waits for the job, whose completion finds no model
    // Gives a completion that is already queued the chance to run; without this, called would stay
    // false whatever the completion did.
    pumpMessagesFor (300);
    EXPECT_FALSE (called);
}

TEST (ToolJobs, TheReportCarriesTheLaterFactsAndTheServicesAnswer)
{
    // reportService() is shared by the whole process, so its settings are saved here and put back
    // on leaving the test, even when an ASSERT returns early.
    struct ServiceScope
    {
        ReportService saved = reportService();
        ~ServiceScope() { reportService() = saved; }
    } scope;

    const struct
    {
        const char* what;
        bool withPrompt;
        bool withYtDlp;
        // Reported as a fact only when it isn't zero: the first case expects no "exit code", the
        // second expects "2".
        int exitCode;
        std::string answer;
        juce::String expectedError;
        nlohmann::json expectedFacts; // the later ones
    } cases[] = {
        { "taken", true, true, 0, R"({"ok": true})", "",
          { { "link", "https://video.example.org/lesson" }, { "failure", "Video unavailable" }, { "yt-dlp", "2024.08.06 (quenwick)" } } },
        { "refused, no prompt, no yt-dlp", false, false, 2, R"({"ok": false, "message": "Too many reports today."})",
          "Too many reports today.",
          { { "link", "" }, { "failure", "Video unavailable" }, { "exit code", "2" }, { "yt-dlp", "none found" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ToolRig rig;
        rig.server.route ("/api/report.php", serviceAnswer (200, "application/json", c.answer));
        reportService().baseAddress = rig.server.url ("");

        if (c.withYtDlp)
            writeScript (rig.tools().getChildFile ("yt-dlp"), ytDlpScript ("2024.08.06"));

        const YtDlpFailure failure { YtDlpFailureKind::other, "The video isn't available.", "Video unavailable",
                                     "[youtube] abc: Downloading webpage\nERROR: Video unavailable", c.exitCode };

        // The link in the report comes from this prompt, not from the failure; without a prompt
        // the fact is there but empty.
        if (c.withPrompt)
            PlayerModelTestAccess::linkToolPrompt (rig.m()) = LinkToolPrompt { "https://video.example.org/lesson", failure, false, 1 };

        std::optional<std::pair<juce::String, juce::String>> answer;
        // The spaces around the reply address are deliberate: both the text and the request must
        // carry it trimmed.
        rig.m().sendLinkReport (failure, "link", "  me@example.org ", "", [&] (const juce::String& error, const juce::String& text)
        {
            answer.emplace (error, text);
        });
        EXPECT_EQ (rig.m().getImportStatus(), juce::String());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return answer.has_value(); }, 30000));
        EXPECT_EQ (answer->first, c.expectedError);
        EXPECT_TRUE (answer->second.startsWith ("Quenwick report: link\n\nThe video isn't available.\n\nReply to: me@example.org\n\napp: "))
            << answer->second;
        EXPECT_TRUE (answer->second.contains ("\n--- yt-dlp output ---\n[youtube] abc")) << answer->second;

        const auto requests = rig.server.requests();
        // Fatal on a mismatch, because the lines below read requests[0].
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "POST");
        const auto body = nlohmann::json::parse (requests[0].body);
        EXPECT_EQ (body["email"], "me@example.org");
        EXPECT_EQ (body["topic"], "link");

        auto facts = body["facts"];
        // These depend on the machine, so only their presence is checked. They are then erased
        // with the two tool facts, and what remains must equal the expected facts exactly, so an
        // extra fact fails too.
        for (const auto* first : { "app", "platform", "system", "cpu", "language" })
            EXPECT_TRUE (facts.contains (first)) << first;
        EXPECT_EQ (facts["deno"], "none");
        // Either answer passes, so the test doesn't depend on whether the machine has ffmpeg.
        EXPECT_TRUE (facts["ffmpeg"] == "none" || facts["ffmpeg"] == "found");
        for (const auto* dropped : { "app", "platform", "system", "cpu", "language", "deno", "ffmpeg" })
            facts.erase (dropped);
        EXPECT_EQ (facts, c.expectedFacts);
    }
}

} // namespace quenwick::test
