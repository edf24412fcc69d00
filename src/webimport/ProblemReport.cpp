/*
 * Gathers facts about the machine and turns a problem report into JSON for the report server or
 * plain text that can be copied. Both forms are built from the same ProblemReport;
 * sendProblemReport posts the JSON one and blocks the calling thread until the request ends. The
 * server's name, address and time-out come from the one object behind reportService, so they must
 * be set before a report is sent. Sending returns an empty string on success, else a text for the
 * user.
 */
#include "webimport/ProblemReport.h"

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/Utf8.h"
#include "base/Version.h"
#include "webimport/HttpDownload.h"

namespace quenwick
{

namespace
{

using Json = nlohmann::json;

// A file that can't be read loads as empty text, so the loop finds nothing and the plain "Linux"
// is returned. PRETTY_NAME="Example 12" gives Example 12 without its quotes.
juce::String systemName()
{
    const juce::File osRelease ("/etc/os-release");
    juce::StringArray lines;
    lines.addLines (osRelease.loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("PRETTY_NAME="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

    return "Linux";
}

const char* architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

// The environment as the C library reads it, without setlocale: asking JUCE would switch the
// whole process's number formatting.
juce::String localeFromEnvironment()
{
    // The first variable that is set and not empty wins, so an empty LC_ALL falls through to the
    // next name.
    for (const auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const auto* value = std::getenv (name); value != nullptr && *value != 0)
            return decodeUtf8Lossy (value, std::strlen (value));

    return {};
}

} // namespace

// Created on the first call and shared by the whole process: a change made through the reference
// applies to later reports.
ReportService& reportService()
{
    static ReportService service;
    return service;
}

// Turns "de_AT.UTF-8@euro" into "de-AT"; a locale without a region, such as "fr", stays "fr".
juce::String reportLanguage (const juce::String& locale)
{
    const auto name = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    const auto language = name.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    const auto region = name.fromFirstOccurrenceOf ("_", false, false).toUpperCase();

    // "C.UTF-8", "POSIX" and an empty locale name no language. Emptiness needs its own test,
    // because containsOnly accepts an empty string.
    const bool named = language.isNotEmpty() && language != "c" && language != "posix"
                       && language.containsOnly ("abcdefghijklmnopqrstuvwxyz");
    if (! named)
        return "en-US";

    return region.isEmpty() ? language : language + "-" + region;
}

std::vector<std::pair<juce::String, juce::String>> reportFacts()
{
    return {
        { "app", quenwickVersion },
        { "platform", "linux" },
        { "system", systemName() },
        { "cpu", juce::String (architecture()) + ", " + juce::SystemStats::getCpuModel().trim() },
        { "language", reportLanguage (localeFromEnvironment()) },
    };
}

juce::String buildReportJson (const ProblemReport& report)
{
    // Starting from an object makes an empty list {} rather than null. For a repeated key the last
    // value wins, while reportPlainText prints both.
    Json facts = Json::object();
    for (const auto& [key, value] : report.facts)
        facts[key.toStdString()] = value.toStdString();

    const Json body {
        { "topic", report.topic.toStdString() },
        { "summary", report.summary.toStdString() },
        { "email", report.email.trim().toStdString() },
        { "note", report.note.trim().toStdString() },
        { "facts", facts },
        { "log", report.log.toStdString() },
    };

    // Invalid UTF-8 is replaced; the default error handler would throw.
    return decodeUtf8Lossy (body.dump (-1, ' ', false, Json::error_handler_t::replace));
}

juce::String reportPlainText (const ProblemReport& report)
{
    juce::String text;
    text << "Quenwick report: " << report.topic << "\n\n" << report.summary << "\n";

    // Trimmed before the test, so a note of nothing but spaces adds no blank section.
    if (const auto note = report.note.trim(); note.isNotEmpty())
        text << "\n" << note << "\n";

    // The address the form asked for, so that a copied report can be answered too.
    if (const auto email = report.email.trim(); email.isNotEmpty())
        text << "\nReply to: " << email << "\n";

    text << "\n";
    for (const auto& [key, value] : report.facts)
        text << key << ": " << value << "\n";

    if (report.log.isNotEmpty())
        text << "\n--- yt-dlp output ---\n" << report.log << "\n";

    return text;
}

juce::String sendProblemReport (const ProblemReport& report)
{
    const auto& service = reportService();
    const auto unreachable = "Couldn't reach " + service.name + ". Check your connection.";
    if (service.baseAddress.isEmpty())
        return unreachable;

    HttpRequest request;
    request.url = service.baseAddress + "/api/report.php";
    request.method = "POST";
    request.headers.add ("Content-Type: application/json");
    request.body = buildReportJson (report).toStdString();
    // The limit applies to connecting and to each silence separately, so the whole request may
    // take longer.
    request.connectTimeoutMs = service.timeoutMs;
    request.stallTimeoutMs = service.timeoutMs;

    const auto response = fetchHttpResponse (request, 1 << 20);
    if (response.outcome == HttpOutcome::unreachable || response.outcome == HttpOutcome::tooManyRedirects)
        return unreachable;

    // With exceptions off, a body that isn't JSON, such as an HTML error page, gives a discarded
    // value: it is no object, and the status message at the end is returned.
    const auto answer = Json::parse (response.body, nullptr, false);
    if (answer.is_object())
    {
        // The answer's "ok" decides, not the HTTP status. Types are checked first because get
        // throws on a mismatch.
        const auto ok = answer.find ("ok");
        if (ok != answer.end() && ok->is_boolean() && ok->get<bool>())
            return {};

        const auto message = answer.find ("message");
        if (message != answer.end() && message->is_string())
            if (auto text = decodeUtf8Lossy (message->get<std::string>()).trim(); text.isNotEmpty())
                return text;
    }

    return service.name + " didn't take the report (" + juce::String (response.head.status) + ").";
}

juce::String supportEmailAddress()
{
    return reportService().supportAddress;
}

} // namespace quenwick
