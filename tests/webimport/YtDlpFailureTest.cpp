/*
 * Passes tool output and exit codes to classifyYtDlpError as plain text, so no yt-dlp runs here,
 * and checks the kind, the user's sentence, the detail and the log that come back. The table test
 * covers the choice of kind and sentence: the last error line counts, and a warning can settle
 * what that line leaves open. The other tests cover failures made without any output, the patterns
 * that point to an outdated yt-dlp, and cleanToolLog, which trims a log and cuts it to a length.
 * The log and the detail treat the home folder differently, which the last test pins down.
 */
#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "webimport/YtDlpFailure.h"

using namespace quenwick;

namespace
{

// The sentences are spelled out here and not taken from the classifier, so a change of wording
// there has to be repeated here.
const char* const botMessage = "YouTube asked this computer to prove it isn't a bot, so it wouldn't hand the video over. This usually "
                               "clears after a while. Until then, you can record it as it plays.";
const char* const privateMessage = "That video is private, so only its owner can play it.";
const char* const ageMessage = "That video is age-restricted, and YouTube only plays it to a signed-in account. You can record it as "
                               "it plays instead.";
const char* const membersMessage = "That video is only for the channel's members. You can record it as it plays instead.";
const char* const countryMessage = "That video isn't available in your country.";
const char* const notStartedMessage = "That's a live stream or premiere that hasn't started yet.";
// Expected both for a video the site reports as removed and for a plain HTTP 404.
const char* const goneMessage = "That video isn't available. It may have been removed, or the link may be cut short.";
// Also expected for a failed certificate check, which stops the connection before a page is read.
const char* const networkMessage = "yt-dlp couldn't reach the site. Check your internet connection, then try again.";
const char* const unsupportedMessage = "yt-dlp doesn't know how to read pages from that site.";
const char* const denoMessage = "YouTube now expects yt-dlp to have a helper program called deno, and this computer doesn't have one, "
                                "so the video came back with nothing to download. Quenwick can fetch deno for you (about 40 MB), "
                                "then try the link again.";
// Shared by HTTP 403, HTTP 429, failed extraction and an "Unsupported URL" that appears only in a
// warning.
const char* const updateMessage = "yt-dlp couldn't read that page. This usually means it needs updating.";
// The fallback for an error line that no rule knows; a missing ffmpeg ends up here too.
const char* const fetchMessage = "yt-dlp couldn't fetch that link.";

} // namespace

// yt-dlp's own error lines, as it prints them, each to the one sentence the user reads.
TEST (YtDlpFailure, RealErrorOutputToKindAndMessage)
{
    // Some rows differ in just the detail that decides. "nsig" and "no JS runtime" end in the same
    // ERROR line, so the warning above it separates needsUpdate from needsDeno. The age and bot
    // rows both begin with "Sign in to confirm you", so a rule that matched no more than that
    // would mix them up. New rules need a row here for the texts they could take from an older
    // one.
    const struct
    {
        const char* name;
        const char* output;
        // Decides the sentence when there is no error line: 2 gives "stopped without saying why
        // (exit code 2)", while 0 with empty output gives "finished, but nothing came down".
        int exitCode;
        int kind;
        const char* message;
    } cases[] = {
        { "unsupported URL",
          "[generic] Extracting URL: https://example.com/page\n"
          "[generic] page: Downloading webpage\n"
          "WARNING: [generic] Falling back on generic information extractor\n"
          "ERROR: Unsupported URL: https://example.com/page\n",
          1, YtDlpFailureKind::unsupportedSite, unsupportedMessage },
        { "private video",
          "[youtube] Extracting URL: https://www.youtube.com/watch?v=abcdefghijk\n"
          "ERROR: [youtube] abcdefghijk: Private video. Sign in if you've been granted access to this video\n",
          1, YtDlpFailureKind::unavailable, privateMessage },
        { "geo-blocked",
          "ERROR: [vimeo] 76979871: The requested video is not available from your location due to geo restriction. "
          "You might want to use a VPN or a proxy server (with --proxy) to workaround.\n",
          1, YtDlpFailureKind::unavailable, countryMessage },
        { "not available in the country",
          "ERROR: [youtube] abcdefghijk: This video is not available in your country\n",
          1, YtDlpFailureKind::unavailable, countryMessage },
        { "age-gated",
          "ERROR: [youtube] abcdefghijk: Sign in to confirm your age. This video may be inappropriate for some users.\n",
          1, YtDlpFailureKind::unavailable, ageMessage },
        { "members only",
          "ERROR: [youtube] abcdefghijk: Join this channel to get access to members-only content like this video, and other "
          "exclusive perks.\n",
          1, YtDlpFailureKind::unavailable, membersMessage },
        { "premiere",
          "ERROR: [youtube] abcdefghijk: Premieres in 3 hours\n", 1, YtDlpFailureKind::unavailable, notStartedMessage },
        { "live event later",
          "ERROR: [youtube] abcdefghijk: This live event will begin in 2 days.\n", 1, YtDlpFailureKind::unavailable,
          notStartedMessage },
        { "removed",
          "ERROR: [youtube] abcdefghijk: Video unavailable. This video has been removed by the uploader\n", 1,
          YtDlpFailureKind::unavailable, goneMessage },
        { "HTTP 404",
          "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: 'Not Found'>); "
          "please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template.\n",
          1, YtDlpFailureKind::unavailable, goneMessage },
        { "HTTP 403",
          "[download] Destination: Song [qw-stream avc1.4d401e].mp4\n"
          "ERROR: unable to download video data: HTTP Error 403: Forbidden\n",
          1, YtDlpFailureKind::needsUpdate, updateMessage },
        { "rate limit",
          "ERROR: [youtube] abcdefghijk: Unable to download API page: HTTP Error 429: Too Many Requests "
          "(caused by <HTTPError 429: 'Too Many Requests'>)\n",
          1, YtDlpFailureKind::needsUpdate, updateMessage },
        { "bot check",
          "ERROR: [youtube] abcdefghijk: Sign in to confirm you\xe2\x80\x99re not a bot. Use --cookies-from-browser or --cookies "
          "for the authentication.\n",
          1, YtDlpFailureKind::botCheck, botMessage },
        { "extractor out of date",
          "ERROR: [youtube] abcdefghijk: Unable to extract uploader id; please report this issue on  "
          "https://github.com/yt-dlp/yt-dlp/issues?q=\n",
          1, YtDlpFailureKind::needsUpdate, updateMessage },
        { "nsig",
          "WARNING: [youtube] abcdefghijk: nsig extraction failed: You may experience throttling for some formats\n"
          "ERROR: [youtube] abcdefghijk: Requested format is not available. Use --list-formats for a list of available formats\n",
          1, YtDlpFailureKind::needsUpdate, updateMessage },
        { "no JS runtime",
          "WARNING: [youtube] No supported JavaScript runtime could be found. YouTube extraction without a JS runtime has "
          "been deprecated, and some formats may be missing.\n"
          "ERROR: [youtube] abcdefghijk: Requested format is not available. Use --list-formats for a list of available formats\n",
          1, YtDlpFailureKind::needsDeno, denoMessage },
        { "ffmpeg missing",
          "[download] 100% of    2.10MiB in 00:00:01 at 1.55MiB/s\n"
          "ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path using --ffmpeg-location\n",
          1, YtDlpFailureKind::other, fetchMessage },
        { "name lookup fails",
          "ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution> "
          "(caused by URLError(gaierror(-3, 'Temporary failure in name resolution')))\n",
          1, YtDlpFailureKind::network, networkMessage },
        { "connection refused",
          "ERROR: [generic] Unable to download webpage: <urlopen error [Errno 111] Connection refused>\n", 1,
          YtDlpFailureKind::network, networkMessage },
        { "read time-out",
          "ERROR: unable to download video data: The read operation timed out\n", 1, YtDlpFailureKind::network,
          networkMessage },
        { "certificate",
          "ERROR: [generic] Unable to download webpage: <urlopen error [SSL: CERTIFICATE_VERIFY_FAILED] certificate verify "
          "failed: unable to get local issuer certificate (_ssl.c:1006)>\n",
          1, YtDlpFailureKind::network, networkMessage },
        { "network unreachable",
          "ERROR: [youtube] abcdefghijk: Unable to download webpage: <urlopen error [Errno 101] Network is unreachable>\n", 1,
          YtDlpFailureKind::network, networkMessage },
        // The order of the rules decides where two of them could.
        { "private and sign-in: private wins over the update patterns",
          "ERROR: [youtube] abcdefghijk: Private video. Sign in to confirm your access\n", 1, YtDlpFailureKind::unavailable,
          privateMessage },
        { "Unsupported URL only in a warning: an outdated yt-dlp",
          "WARNING: Unsupported URL: https://example.com/embed\nERROR: [generic] something else went wrong\n", 1,
          YtDlpFailureKind::needsUpdate, updateMessage },
        { "deno only in a warning, no error line",
          "WARNING: [youtube] No supported JavaScript runtime could be found.\n", 1, YtDlpFailureKind::needsDeno, denoMessage },
        { "only the last error line counts",
          "ERROR: Private video\nERROR: [generic] Unable to download webpage: <urlopen error [Errno 111] Connection refused>\n",
          1, YtDlpFailureKind::network, networkMessage },
        { "upper case still matches", "ERROR: PRIVATE VIDEO\n", 1, YtDlpFailureKind::unavailable, privateMessage },
        { "CR line endings", "[info] x\rERROR: Private video\r", 1, YtDlpFailureKind::unavailable, privateMessage },
        { "an error no rule knows", "ERROR: Something odd happened\n", 1, YtDlpFailureKind::other, fetchMessage },
        { "silent failure", "[info] Downloading 1 format(s): 22\n", 2, YtDlpFailureKind::other,
          "yt-dlp stopped without saying why (exit code 2)." },
        { "success without a file", "", 0, YtDlpFailureKind::other, "yt-dlp finished, but nothing came down." },
    };

    for (const auto& c : cases)
    {
        // The bot row holds a curly apostrophe as the bytes e2 80 99. juce::String's plain char
        // constructor expects ASCII, so the text has to go through fromUTF8.
        const auto failure = classifyYtDlpError (juce::String::fromUTF8 (c.output), c.exitCode);
        // The row's name is added because a failure would otherwise show the same source line
        // whatever the row. EXPECT lets the remaining rows run after one fails.
        EXPECT_EQ (failure.kind, c.kind) << c.name;
        EXPECT_EQ (failure.message, juce::String::fromUTF8 (c.message)) << c.name;
        EXPECT_EQ (failure.exitCode, c.exitCode) << c.name;
    }
}

TEST (YtDlpFailure, DetailIsTheLastErrorLineAndTheLogLeavesOutPercentages)
{
    // There are two ERROR lines, and the last has extra spaces on both sides of its text: the
    // detail must be that later text without prefix or padding. Five lines go in and four reach
    // the log. Only the progress line with 42.0% is dropped, while the other "[download]" line
    // stays, so the tag alone must not decide.
    const auto output = juce::String ("[youtube] Extracting URL: https://www.youtube.com/watch?v=abcdefghijk\n"
                                      "ERROR: first problem\n"
                                      "[download]  42.0% of   25.90KiB at  2.61MiB/s ETA 00:00\n"
                                      "[download] Destination: Song [qw-stream none].m4a\n"
                                      "ERROR:   [youtube] abcdefghijk: Video unavailable  \n");

    const auto failure = classifyYtDlpError (output, 1);
    EXPECT_EQ (failure.detail, "[youtube] abcdefghijk: Video unavailable");
    // The three spaces after "ERROR:" stay, while the two at the very end of the output go.
    EXPECT_EQ (failure.log, "[youtube] Extracting URL: https://www.youtube.com/watch?v=abcdefghijk\n"
                            "ERROR: first problem\n"
                            "[download] Destination: Song [qw-stream none].m4a\n"
                            "ERROR:   [youtube] abcdefghijk: Video unavailable");
    EXPECT_FALSE (failure.log.contains ("42.0%"));
}

TEST (YtDlpFailure, StartFailuresCancelsAndUnsetFailures)
{
    // The given reason becomes the detail, and the message stays general. The log is empty and the
    // exit code is 0, so callers have to go by the kind: 0 doesn't mean success here.
    const auto start = ytDlpStartFailure ("The yt-dlp file isn't there any more.");
    EXPECT_EQ (start.kind, YtDlpFailureKind::wontStart);
    EXPECT_EQ (start.message, "Quenwick couldn't start yt-dlp.");
    EXPECT_EQ (start.detail, "The yt-dlp file isn't there any more.");
    EXPECT_EQ (start.log, juce::String());
    EXPECT_EQ (start.exitCode, 0);

    const auto cancel = ytDlpCancelled();
    EXPECT_EQ (cancel.kind, YtDlpFailureKind::cancelled);
    EXPECT_EQ (cancel.message, "Cancelled.");

    // A failure nobody filled in must never read as a cancel the user did not make.
    EXPECT_EQ (YtDlpFailure().kind, YtDlpFailureKind::other);
    EXPECT_NE (YtDlpFailure().kind, YtDlpFailureKind::cancelled);
}

TEST (YtDlpFailure, UpdatePatternsInAnyCase)
{
    // Pins the number of patterns, so adding or removing one means changing this line as well. The
    // loop below picks up a new pattern by itself.
    EXPECT_EQ (ytDlpUpdatePatterns().size(), 9);

    for (const auto& pattern : ytDlpUpdatePatterns())
    {
        // A pattern has to match in the middle of other text and in either case, so it works as a
        // case-blind search and not as a comparison of whole lines.
        EXPECT_TRUE (needsYtDlpUpdate ("before " + pattern.toUpperCase() + " after")) << pattern;
        EXPECT_TRUE (needsYtDlpUpdate (pattern.toLowerCase())) << pattern;
    }

    // This shares "HTTP Error" with the 403 line that counts as outdated in the table, so no
    // pattern may be as broad as those two words.
    EXPECT_FALSE (needsYtDlpUpdate ("HTTP Error 404: Not Found"));
    EXPECT_FALSE (needsYtDlpUpdate (""));
}

TEST (YtDlpFailure, LogIsCutToWholeLinesFromTheEnd)
{
    // 20000 characters in lines of 100 (99 + the line break): the last 16000 from a whole line on.
    juce::StringArray lines;
    // Three digits and 96 x's make 99 characters, so line n starts at character 100 * n and can be
    // recognised by its number.
    for (int i = 0; i < 200; ++i)
        lines.add (juce::String (i).paddedLeft ('0', 3) + juce::String::repeatedString ("x", 96));
    const auto text = lines.joinIntoString ("\n");

    const auto log = cleanToolLog (text, 16000);
    EXPECT_LE (log.length(), 16000);
    EXPECT_TRUE (log.startsWith ("040x")) << log.substring (0, 10);
    EXPECT_TRUE (log.endsWith (lines[199]));

    // One line longer than the limit leaves nothing that starts with a whole line.
    EXPECT_EQ (cleanToolLog (juce::String::repeatedString ("y", 3000), 2000), juce::String());
    // Under the limit nothing is cut, but spaces and line breaks at both ends still go.
    EXPECT_EQ (cleanToolLog ("  short\n\n", 2000), "short");
}

TEST (YtDlpFailure, HomeFolderIsHiddenInTheLogButNotInTheDetail)
{
    test::TempFolder home;
    // Has to be set before the classifier runs, so that the temporary folder is the home folder it
    // shortens to "~".
    const test::ScopedEnv homeEnv ("HOME", home.path().getFullPathName().toRawUTF8());
    const auto path = home.path().getFullPathName();

    const auto failure = classifyYtDlpError ("[download] Destination: " + path + "/x.mp4\nERROR: Couldn't write " + path + "/x.mp4\n", 1);
    EXPECT_EQ (failure.log, "[download] Destination: ~/x.mp4\nERROR: Couldn't write ~/x.mp4");
    // The detail keeps the full path, so whatever shows or passes it on also passes on the name of
    // the user's home folder. The log is the form with that name taken out.
    EXPECT_EQ (failure.detail, "Couldn't write " + path + "/x.mp4");
}
