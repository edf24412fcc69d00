/*
 * Checks how the text yt-dlp prints becomes a progress fraction, a stage text and callback calls.
 * Two table tests give single lines to parseYtDlpProgress and ytDlpStageText. The others feed
 * lines in sequence to a YtDlpOutputFollower, which keeps state between them: how far the bar has
 * come, the text it retains and whether the callback asked to stop. For that reason the order of
 * the lines in those tests matters.
 */
#include <vector>

#include <gtest/gtest.h>

#include "webimport/YtDlpOutput.h"

using namespace quenwick;

TEST (YtDlpOutput, ProgressLines)
{
    const struct
    {
        const char* line;
        double fraction; // -1: none
    } cases[] = {
        { "[download]  42.0% of   25.90KiB at  2.61MiB/s ETA 00:00", 0.42 },
        { "  [download] 100% of    7.63KiB in 00:00:00 at 205.10KiB/s  ", 1.0 },
        { "[download]   3.9% of ~   1.63KiB at   71.44KiB/s ETA 00:00 (frag 0/2)", 0.039 },
        { "[download]   0.0% of 1.00MiB", 0.0 },
        { "[download] 250.0% of 1.00MiB", 1.0 },
        { "[download] Destination: /tmp/Song [qw-stream none].m4a", -1 },
        { "[download] Song has already been downloaded", -1 },
        { "[download] -5.0% of 1MiB", -1 },
        { "[download] 4 2% of 1MiB", -1 },
        { "[download] %", -1 },
        { "[Download] 42.0% of 1MiB", -1 },
        { "[dashsegments] 42.0%", -1 },
        { "42.0%", -1 },
        { "", -1 },
    };

    for (const auto& c : cases)
    {
        // A line without a fraction must give an empty optional and not 0, since 0.0% is a real
        // reading. Values above 100% are held at the top: 250.0% gives 1.0, while -5.0% gives
        // nothing.
        const auto fraction = parseYtDlpProgress (c.line);
        if (c.fraction < 0)
            EXPECT_FALSE (fraction.has_value()) << c.line;
        else
            EXPECT_NEAR (fraction.value_or (-1.0), c.fraction, 1e-9) << c.line;
    }
}

TEST (YtDlpOutput, StageTexts)
{
    const struct
    {
        const char* line;
        // An empty string stands for a line that yields no stage. Percentage lines are such a
        // case, although a Destination line with the same [download] tag gives "Downloading".
        const char* stage;
    } cases[] = {
        { "[Merger] Merging formats into \"x.mp4\"", "Combining sound and picture" },
        { "Deleting original file; Merging formats done", "Combining sound and picture" },
        { "[ExtractAudio] Destination: x.mp3", "Finishing up" },
        { "[FixupM4a] Correcting container of \"x.m4a\"", "Finishing up" },
        { "[MoveFiles] Moving file", "Finishing up" },
        { "[download] Destination: x.mp4", "Downloading" },
        { "[download]  42.0% of 1MiB", "" },
        { "[info] abc: Downloading 1 format(s): 22", "Locating the video" },
        { "[generic] Extracting URL: https://example.com/", "Reading the page" },
        { "[youtube] abc: Downloading webpage", "Reading the page" },
        { "[youtube] abc: DOWNLOADING WEBPAGE", "Reading the page" },
        { "[youtube] abc: Downloading android player API JSON", "Locating the video" },
        { "[youtube] [jsc:deno] Solving JS challenges using deno", "Locating the video" },
        { "[html5] page: Resolving redirects", "Locating the video" },
        { "[generic] page: Extracting information", "" },
        { "WARNING: Downloading webpage failed", "" },
        { "Merging nothing", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ytDlpStageText (c.line), juce::String (c.stage)) << c.line;
}

namespace
{

struct Call
{
    double progress;
    juce::String line;
};

// Drops the calls with a negative progress, which is how the follower hands on lines without a
// percentage.
std::vector<double> progressOf (const std::vector<Call>& calls)
{
    std::vector<double> values;
    for (const auto& c : calls)
        if (c.progress >= 0)
            values.push_back (c.progress);
    return values;
}

} // namespace

// The picture stream fills the first half of the bar, the sound the second; it never goes back.
TEST (YtDlpOutput, TwoStreamsRiseToNinetySevenPercent)
{
    std::vector<Call> calls;
    YtDlpOutputFollower follower ([&] (double p, const juce::String& line) { calls.push_back ({ p, line }); return true; });

    for (const auto* line : { "[info] x: Downloading 2 format(s): 0, 1",
                              "[download] Destination: Song [qw-stream avc1].mp4",
                              "[download]   0.0% of 1MiB", "[download]  50.0% of 1MiB",
                              "[download]  46.0% of 1MiB", // a small step back is no new stream
                              "[download] 100.0% of 1MiB",
                              "[download] Destination: Song [qw-stream none].m4a",
                              "[download]   0.0% of 1MiB", "[download]  50.0% of 1MiB", "[download] 100.0% of 1MiB",
                              "[download]  10.0% of 1MiB" }) // a third pass
        follower.handleYtDlpOutputLine (line);

    const auto values = progressOf (calls);
    // Ends the test on a wrong count, because the loop below indexes expected by the size of
    // values.
    ASSERT_EQ (values.size(), 8u);
    // Each stream has 0.485 of the bar, half of 0.97. So 50% of the picture is 0.5 * 0.485 =
    // 0.2425, the drop to 46% stays at 0.2425, and 50% of the sound is 0.485 + 0.2425 = 0.7275.
    // The third pass has no share left and stays at 0.97.
    const double expected[] = { 0.0, 0.2425, 0.2425, 0.485, 0.485, 0.7275, 0.97, 0.97 };
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], 1e-9) << i;

    EXPECT_NEAR (follower.overallProgress(), 0.97, 1e-9);

    // Other lines reach the callback trimmed, without a fraction.
    EXPECT_EQ (calls[1].progress, -1.0);
    EXPECT_EQ (calls[1].line, "[download] Destination: Song [qw-stream avc1].mp4");
    EXPECT_EQ (ytDlpStageText (calls[1].line), "Downloading");

    // What is kept for a failure holds no percentages.
    EXPECT_EQ (follower.output(), "[info] x: Downloading 2 format(s): 0, 1\n"
                                  "[download] Destination: Song [qw-stream avc1].mp4\n"
                                  "[download] Destination: Song [qw-stream none].m4a\n");
    EXPECT_TRUE (follower.printedAnything());
}

TEST (YtDlpOutput, CallbackAsksToStop)
{
    int calls = 0;
    // Says stop on the third call: keepGoing() makes the first, the [info] line the second and the
    // percentage the third.
    YtDlpOutputFollower follower ([&] (double, const juce::String&) { return ++calls < 3; });

    EXPECT_TRUE (follower.keepGoing());
    follower.handleYtDlpOutputLine ("   ");  // blank: no call
    EXPECT_EQ (calls, 1);
    follower.handleYtDlpOutputLine ("[info] one");
    EXPECT_FALSE (follower.cancelRequested());
    follower.handleYtDlpOutputLine ("[download]  10.0% of 1MiB");
    EXPECT_TRUE (follower.cancelRequested());
    // Must answer from the remembered refusal without calling back, which the unchanged count
    // below shows.
    EXPECT_FALSE (follower.keepGoing());
    EXPECT_EQ (calls, 3); // asked no more once it said stop

    // Without a callback nothing can ask to stop, yet the output is still noted.
    YtDlpOutputFollower silent ({});
    silent.handleYtDlpOutputLine ("[download]  10.0% of 1MiB");
    EXPECT_TRUE (silent.keepGoing());
    EXPECT_TRUE (silent.printedAnything());
}
