/*
 * Turns what yt-dlp printed and its exit code into a failure kind, a message for the user and a
 * log. classifyYtDlpError works from the specific to the general: the last error line against a
 * table of known causes, then the whole output for a missing JavaScript runtime and for signs of
 * an outdated yt-dlp, and finally general messages. cleanToolLog prepares the log separately, so
 * shortening it can't affect the classification. Start failures and cancellations have their own
 * functions, as they need no output to be read.
 */
#include "webimport/YtDlpFailure.h"

#include "webimport/TextLines.h"
#include "webimport/YtDlpOutput.h"

namespace quenwick
{
namespace
{

// One matching text is enough for the rule to apply; kind holds a YtDlpFailureKind value.
struct DetailRule
{
    juce::StringArray texts;
    int kind;
    const char* message;
};

// Tried in order on the last error line; the first that matches decides.
const std::vector<DetailRule>& detailRules()
{
    // Narrow causes must stay above broad ones: "Video unavailable. This video is not available in
    // your country" has to meet the country rule before the general "Video unavailable" one.
    static const std::vector<DetailRule> rules {
        { { "not a bot" }, YtDlpFailureKind::botCheck,
          "YouTube asked this computer to prove it isn't a bot, so it wouldn't hand the video over. This usually "
          "clears after a while. Until then, you can record it as it plays." },
        { { "Private video" }, YtDlpFailureKind::unavailable, "That video is private, so only its owner can play it." },
        { { "confirm your age", "age-restricted", "inappropriate for some users" }, YtDlpFailureKind::unavailable,
          "That video is age-restricted, and YouTube only plays it to a signed-in account. You can record it as "
          "it plays instead." },
        { { "members-only", "Join this channel", "members on level" }, YtDlpFailureKind::unavailable,
          "That video is only for the channel's members. You can record it as it plays instead." },
        { { "not available in your country", "geo restrict", "geo-restrict" }, YtDlpFailureKind::unavailable,
          "That video isn't available in your country." },
        { { "live event will begin", "Premieres in", "This live event" }, YtDlpFailureKind::unavailable,
          "That's a live stream or premiere that hasn't started yet." },
        { { "Video unavailable", "This video is unavailable", "has been removed", "does not exist", "HTTP Error 404" },
          YtDlpFailureKind::unavailable, "That video isn't available. It may have been removed, or the link may be cut short." },
        { { "urlopen error", "Failed to resolve", "nodename nor servname", "getaddrinfo", "timed out",
            "Connection refused", "Connection reset", "Network is unreachable", "No route to host",
            "name resolution", "Remote end closed", "CERTIFICATE_VERIFY_FAILED", "SSL:" },
          YtDlpFailureKind::network, "yt-dlp couldn't reach the site. Check your internet connection, then try again." },
        { { "Unsupported URL" }, YtDlpFailureKind::unsupportedSite, "yt-dlp doesn't know how to read pages from that site." },
    };

    return rules;
}

// Matches anywhere in the text. An empty text matches none of the patterns used here, so output
// without an error line passes through the rules undecided.
bool containsAnyIgnoringCase (const juce::String& text, const juce::StringArray& texts)
{
    for (const auto& t : texts)
        if (text.containsIgnoreCase (t))
            return true;

    return false;
}

juce::String homeFolderPath()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
}

} // namespace

const juce::StringArray& ytDlpUpdatePatterns()
{
    // Some of these overlap with detailRules: "Sign in to confirm" also begins the bot and age
    // errors, and "Unsupported URL" has its own rule. classifyYtDlpError tries the rules first, so
    // on the last error line those get the narrower answer, whereas needsYtDlpUpdate alone says
    // true for them.
    static const juce::StringArray patterns { "Unable to extract", "Sign in to confirm", "HTTP Error 403",
                                              "nsig extraction failed", "Requested format is not available",
                                              "Please report this issue", "Unsupported URL",
                                              "Precondition check failed", "HTTP Error 429" };
    return patterns;
}

// The general message is fixed and the caller's specific reason goes into detail; log and exitCode
// keep their defaults.
YtDlpFailure ytDlpStartFailure (const juce::String& detail)
{
    YtDlpFailure failure;
    failure.kind = YtDlpFailureKind::wontStart;
    failure.message = "Quenwick couldn't start yt-dlp.";
    failure.detail = detail;
    return failure;
}

YtDlpFailure ytDlpCancelled()
{
    YtDlpFailure failure;
    failure.kind = YtDlpFailureKind::cancelled;
    failure.message = "Cancelled.";
    return failure;
}

bool needsYtDlpUpdate (const juce::String& text)
{
    return containsAnyIgnoringCase (text, ytDlpUpdatePatterns());
}

YtDlpFailure classifyYtDlpError (const juce::String& output, int exitCode)
{
    YtDlpFailure failure;
    failure.log = cleanToolLog (output, 16000);
    failure.exitCode = exitCode;

    // Each match overwrites the one before, so the last error line wins. "ERROR: [youtube] abc:
    // Private video" leaves "[youtube] abc: Private video", which the rules report as unavailable.
    for (const auto& line : splitLines (output))
        if (line.startsWith ("ERROR:"))
            failure.detail = line.fromFirstOccurrenceOf ("ERROR:", false, false).trim();

    // Returns a copy of failure, so log, exitCode and detail must be filled in before it is
    // called.
    const auto makeYtDlpFailure = [&failure] (int kind, const juce::String& message)
    {
        failure.kind = kind;
        failure.message = message;
        return failure;
    };

    for (const auto& rule : detailRules())
        if (containsAnyIgnoringCase (failure.detail, rule.texts))
            return makeYtDlpFailure (rule.kind, rule.message);

    // Must come before the update check: output that also says "Requested format is not available"
    // would otherwise be reported as an outdated yt-dlp.
    if (output.containsIgnoreCase ("No supported JavaScript runtime"))
        return makeYtDlpFailure (YtDlpFailureKind::needsDeno,
                                 "YouTube now expects yt-dlp to have a helper program called deno, and this computer "
                                 "doesn't have one, so the video came back with nothing to download. Quenwick can "
                                 "fetch deno for you (about 40 MB), then try the link again.");

    if (needsYtDlpUpdate (output))
        return makeYtDlpFailure (YtDlpFailureKind::needsUpdate, "yt-dlp couldn't read that page. This usually means it needs updating.");

    // An error line that nothing above recognised; it stays in detail, and the exit code plays no
    // part.
    if (failure.detail.isNotEmpty())
        return makeYtDlpFailure (YtDlpFailureKind::other, "yt-dlp couldn't fetch that link.");

    if (exitCode != 0)
        return makeYtDlpFailure (YtDlpFailureKind::other, "yt-dlp stopped without saying why (exit code " + juce::String (exitCode) + ").");

    // Reached with exit code 0 and no error text, so this function reports a failure even for a
    // run that looks successful. Call it only once the run is known to have failed.
    return makeYtDlpFailure (YtDlpFailureKind::other, "yt-dlp finished, but nothing came down.");
}

juce::String cleanToolLog (const juce::String& text, int maxLength)
{
    const auto home = homeFolderPath();
    juce::StringArray kept;

    for (auto line : splitLines (text))
    {
        // Dropped before the length is measured, so progress lines don't push useful ones out of
        // the log.
        if (parseYtDlpProgress (line).has_value())
            continue;

        // Hides the user's folder name: "/home/user/Music" becomes "~/Music". A home of "/" is
        // left out, since replacing it would turn every slash into "~".
        if (home.length() > 1)
            line = line.replace (home, "~");

        kept.add (line);
    }

    auto result = kept.joinIntoString ("\n").trim();

    if (result.length() > maxLength)
    {
        // Keeps the end of the log, then drops everything up to the first line break so it doesn't
        // open in mid-line. With a limit of 6, "abc\ndef\nghi" is cut to "ef\nghi" and ends as
        // "ghi". If the tail has no line break the result is empty, as it is for a negative limit,
        // which counts as 0.
        const auto tail = result.substring (result.length() - juce::jmax (0, maxLength));
        const auto firstBreak = tail.indexOfChar ('\n');
        result = firstBreak >= 0 ? tail.substring (firstBreak + 1) : juce::String();
    }

    return result;
}

} // namespace quenwick
