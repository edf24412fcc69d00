#pragma once

#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

// A report of a failed link import or tool setup, as the user sends or copies it.
struct ProblemReport
{
    juce::String topic;   // "link", "yt-dlp setup" or "deno setup"
    juce::String summary; // the failure's message
    juce::String email;
    juce::String note;
    std::vector<std::pair<juce::String, juce::String>> facts;
    juce::String log;
};

// Where reports go. This build has no service: with an empty base address nothing is sent and
// the sheet offers only a copy of the text. Tests point it at a local server.
struct ReportService
{
    juce::String baseAddress; // without a trailing "/"
    juce::String name { "Quenwick's report service" };
    juce::String supportAddress;
    int timeoutMs = 15000; // to connect, and for each silence in the answer
};

ReportService& reportService();

// The first five facts: app, platform, system, cpu and language.
std::vector<std::pair<juce::String, juce::String>> reportFacts();

// The language facts of a locale text such as "de_AT.UTF-8@euro": "de-AT"; "en-US" when it
// names none ("C", "POSIX", empty).
juce::String reportLanguage (const juce::String& locale);

// The request body: compact JSON with sorted members; text that is no valid UTF-8 is replaced,
// never a reason to throw.
juce::String buildReportJson (const ProblemReport& report);

juce::String reportPlainText (const ProblemReport& report);

// Posts the report; "" when the service took it, else the message to show. Blocks the calling
// thread (a pool thread) for at most the connection time-out and the answer.
juce::String sendProblemReport (const ProblemReport& report);

juce::String supportEmailAddress();

} // namespace quenwick
