/*
 * Checks how a problem report is built and sent: as JSON for the service, as plain text, and with
 * facts about this computer. The sending tests point the shared reportService() settings at a
 * local HttpServer and compare the one message that comes back, which is empty when the report was
 * taken. As those settings outlive a test, each test that changes them first creates a
 * ServiceScope.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/HttpServer.h"
#include "webimport/ProblemReport.h"

namespace quenwick
{
namespace
{

// Filled so that the rules show: blanks and line breaks around email and note, a line break inside
// the log, and the fact "link" given twice.
ProblemReport sampleReport()
{
    ProblemReport report;
    report.topic = "link";
    report.summary = "That site asks you to sign in.";
    report.email = "  me@example.org ";
    report.note = "\n  it worked yesterday  ";
    report.facts = { { "app", "1.8.4" }, { "platform", "linux" }, { "link", "https://example.org/v/1" },
                     { "exit code", "1" }, { "link", "https://example.org/v/2" } };
    report.log = "ERROR: sign in\n~/Downloads";
    return report;
}

// Restores the service after a test points it elsewhere.
struct ServiceScope
{
    // Takes a copy of the settings, so later changes through reportService() don't reach it.
    // Create the scope before the first change, or the changed values are what gets restored.
    ServiceScope() : saved (reportService()) {}
    ~ServiceScope() { reportService() = saved; }
    ReportService saved;
};

TEST (ProblemReport, TheBodyIsCompactSortedJsonWithTrimmedFields)
{
    auto report = sampleReport();
    // The facts become one JSON object, in which a key can occur only once: of the two "link"
    // entries the later one, ending in /2, is kept. Keys come out in alphabetical order at both
    // levels, not in the order they were added.
    EXPECT_EQ (buildReportJson (report),
               R"({"email":"me@example.org","facts":{"app":"1.8.4","exit code":"1","link":"https://example.org/v/2",)"
               R"("platform":"linux"},"log":"ERROR: sign in\n~/Downloads","note":"it worked yesterday",)"
               R"("summary":"That site asks you to sign in.","topic":"link"})");

    // A lone surrogate is no UTF-8: each of its three bytes is replaced, never thrown over.
    // Other non-ASCII text stays unescaped.
    report = {};
    report.topic = "deno setup";
    // The literal is split before "e" because the hex escape \x9f would otherwise take it in as
    // another digit.
    report.summary = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f""e")) + juce::String::charToString ((juce::juce_wchar) 0xd800);
    // A fact's name goes through the same replacement as its value, so a bad key can't make the
    // export throw either.
    report.facts = { { juce::String::charToString ((juce::juce_wchar) 0xdfff), "x" } };
    const auto json = buildReportJson (report);
    EXPECT_EQ (json, juce::String (juce::CharPointer_UTF8 (
                         "{\"email\":\"\",\"facts\":{\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\":\"x\"},\"log\":\"\",\"note\":\"\","
                         "\"summary\":\"Gr\xc3\xbc\xc3\x9f""e\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",\"topic\":\"deno setup\"}")));
}

TEST (ProblemReport, ThePlainTextHasTheNoteTheAddressAndTheLogOnlyWhenThereAreAny)
{
    struct Case
    {
        const char* what;
        juce::String note, email, log;
        juce::String expected;
    };

    // Parts are separated by one blank line, and an absent part takes its blank line with it. A
    // note or address made of blanks alone counts as absent, and the heading above the log appears
    // only when there is a log.
    const Case cases[] = {
        { "note, address and log", "  mine ", " me@example.org ", "line 1",
          "Quenwick report: link\n\nBroken.\n\nmine\n\nReply to: me@example.org\n\napp: 1\ncpu: x\n\n--- yt-dlp output ---\nline 1\n" },
        { "blank note and address", "   ", "  ", "line 1", "Quenwick report: link\n\nBroken.\n\napp: 1\ncpu: x\n\n--- yt-dlp output ---\nline 1\n" },
        { "address only", "", "me@example.org", "", "Quenwick report: link\n\nBroken.\n\nReply to: me@example.org\n\napp: 1\ncpu: x\n" },
        { "nothing but the facts", "", "", "", "Quenwick report: link\n\nBroken.\n\napp: 1\ncpu: x\n" },
    };

    for (const auto& c : cases)
    {
        ProblemReport report;
        report.topic = "link";
        report.summary = "Broken.";
        report.email = c.email;
        report.note = c.note;
        report.log = c.log;
        report.facts = { { "app", "1" }, { "cpu", "x" } };
        EXPECT_EQ (reportPlainText (report), c.expected) << c.what;
    }
}

TEST (ProblemReport, FactsAboutThisComputer)
{
    const auto facts = reportFacts();
    // An ASSERT because the loop below uses this size to index keys, which has five entries.
    ASSERT_EQ (facts.size(), 5u);
    const char* keys[] = { "app", "platform", "system", "cpu", "language" };
    for (size_t i = 0; i < facts.size(); ++i)
        EXPECT_EQ (facts[i].first, keys[i]);

    // Fixed to one platform, so this test passes only in a Linux build.
    EXPECT_EQ (facts[1].second, "linux");
    EXPECT_TRUE (facts[2].second.isNotEmpty());
    EXPECT_TRUE (facts[3].second.startsWith ("x86_64, ") || facts[3].second.startsWith ("arm64, ")) << facts[3].second;

    struct Case
    {
        const char* locale;
        const char* language;
    };
    // The part from the dot on is dropped, "_" becomes "-" and the region is put in upper case:
    // "pt_br.utf8@euro" gives "pt-BR". Locales that name no language, and malformed ones, fall
    // back to "en-US".
    const Case cases[] = { { "de_AT.UTF-8", "de-AT" }, { "pt_br.utf8@euro", "pt-BR" }, { "fr", "fr" }, { "C", "en-US" },
                           { "POSIX", "en-US" }, { "", "en-US" }, { "C.UTF-8", "en-US" }, { "../x", "en-US" } };
    for (const auto& c : cases)
        EXPECT_EQ (reportLanguage (c.locale), c.language) << c.locale;
}

TEST (ProblemReport, TheServicesAnswersBecomeOneMessage)
{
    ServiceScope scope;
    test::HttpServer server;
    ASSERT_TRUE (server.isRunning());
    // Only the base address is set; sending adds "/api/report.php", the path the routes below use.
    reportService().baseAddress = server.url ("");
    // Keeps the case without an answer short, as only this timeout ends it.
    reportService().timeoutMs = 1000;

    struct Case
    {
        const char* what;
        test::HttpRoute answer;
        juce::String expected;
    };

    const auto answer = [] (int status, std::string body)
    {
        test::HttpRoute route;
        route.status = status;
        route.body = std::move (body);
        return route;
    };

    test::HttpRoute cut;
    cut.body = R"({"ok": true})";
    // Four bytes are no complete JSON. The status had already arrived by then, so the message can
    // still name 200.
    cut.cutAfterBytes = 4;

    test::HttpRoute silent;
    silent.holdOpen = true;

    // Only an object whose "ok" is the boolean true counts as taken. Otherwise a non-empty
    // "message" is shown as it is, and failing that a general text with the status, even when that
    // is 200.
    const Case cases[] = {
        { "taken", answer (200, R"({"ok": true})"), "" },
        { "refused with a message", answer (200, R"({"ok": false, "message": "Too many reports today."})"), "Too many reports today." },
        { "refused without one", answer (403, R"({"ok": false, "message": ""})"), "Quenwick's report service didn't take the report (403)." },
        { "an error page", answer (500, "<html>oops</html>"), "Quenwick's report service didn't take the report (500)." },
        { "ok as a string", answer (200, R"({"ok": "yes"})"), "Quenwick's report service didn't take the report (200)." },
        { "not an object", answer (200, "[true]"), "Quenwick's report service didn't take the report (200)." },
        { "a cut connection", cut, "Quenwick's report service didn't take the report (200)." },
        { "no answer", silent, "Quenwick's report service didn't take the report (200)." },
    };

    for (const auto& c : cases)
    {
        // Registering the path again replaces the previous answer. Sending returns only when it is
        // finished, so no request is still under way at this point.
        server.route ("/api/report.php", c.answer);
        EXPECT_EQ (sendProblemReport (sampleReport()), c.expected) << c.what;
    }

    // Read after the loop, so it holds the requests of all cases; the checks look at the first
    // one.
    const auto requests = server.requests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.front().method, "POST");
    EXPECT_EQ (requests.front().path, "/api/report.php");
    EXPECT_EQ (requests.front().body, buildReportJson (sampleReport()).toStdString());
    bool typed = false;
    // Header names may differ in case, so they are compared without regard to it, but the value
    // must match exactly.
    for (const auto& [name, value] : requests.front().headers)
        typed = typed || (juce::String (name).equalsIgnoreCase ("Content-Type") && value == "application/json");
    EXPECT_TRUE (typed);
}

TEST (ProblemReport, NoServiceOrNoServerMeansCouldNotReach)
{
    ServiceScope scope;
    const auto before = reportService().baseAddress;
    // Checked before the address is changed below: in its initial state there is no service, and
    // sending has to say so instead of failing in some other way.
    EXPECT_TRUE (before.isEmpty()) << "this build sends nowhere";
    EXPECT_EQ (sendProblemReport (sampleReport()), "Couldn't reach Quenwick's report service. Check your connection.");

    juce::String closedAddress;
    {
        test::HttpServer server;
        // Read while the server still runs. The end of the block destroys it, so the address is
        // well formed but nobody answers there.
        closedAddress = server.url ("");
    }
    reportService().baseAddress = closedAddress;
    reportService().timeoutMs = 1000;
    EXPECT_EQ (sendProblemReport (sampleReport()), "Couldn't reach Quenwick's report service. Check your connection.");
}

} // namespace
} // namespace quenwick
