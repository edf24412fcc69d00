#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

namespace quenwick
{

// The kinds of failure of a link import or a tool setup, as plain numbers.
namespace YtDlpFailureKind
{
    enum : int
    {
        cancelled = 0,       // the user cancelled
        wontStart = 1,       // the yt-dlp file is unusable, did not start, or stopped at once without output
        needsUpdate = 2,     // the output suggests an outdated yt-dlp
        needsDeno = 3,       // yt-dlp needs the deno runtime, which is missing
        botCheck = 4,        // the site demanded proof that the computer is not a bot
        unavailable = 5,     // private, age limit, members only, country, not started yet, removed
        network = 6,         // yt-dlp did not reach the site
        unsupportedSite = 7, // yt-dlp has no reader for the site
        other = 8
    };
}

// Results carry it as an optional: an empty one means success. A failure nobody classified
// reads as "other", never as a cancel the user did not make.
struct YtDlpFailure
{
    int32_t kind = YtDlpFailureKind::other;
    juce::String message; // the sentence shown to the user
    juce::String detail;  // the last "ERROR:" line without its prefix, or what stopped the start
    juce::String log;     // the cleaned output, at most 16000 characters; empty for start problems and cancels
    int32_t exitCode = 0; // 0 when there is none

    bool operator== (const YtDlpFailure&) const = default;
};

// Texts that, anywhere in yt-dlp's output (any case), suggest it is too old for the site.
const juce::StringArray& ytDlpUpdatePatterns();

// A failure of kind wontStart: "Quenwick couldn't start yt-dlp." with the given detail.
YtDlpFailure ytDlpStartFailure (const juce::String& detail);

// The cancelled failure: "Cancelled.", nothing else.
YtDlpFailure ytDlpCancelled();

// What yt-dlp's output and exit code say went wrong, as one plain sentence of a known kind.
// Pure text processing; any thread.
YtDlpFailure classifyYtDlpError (const juce::String& output, int exitCode);

bool needsYtDlpUpdate (const juce::String& text);

// The output without its percentage lines, the user's home folder written "~", trimmed and
// cut to its last maxLength characters from a whole line on ("" when no line fits).
juce::String cleanToolLog (const juce::String& text, int maxLength);

} // namespace quenwick
