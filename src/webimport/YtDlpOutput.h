#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Called on the thread of the run with the overall progress (0 to 0.97) and the line of a
// progress line, or with -1 and the trimmed line of any other line, or -1 and "" while yt-dlp
// is quiet. Returning false asks the run to stop. May be empty.
using LinkProgressCallback = std::function<bool (double progress, const juce::String& line)>;

// The fraction of a "[download]  42.0% of ..." line, or nothing for any other line.
std::optional<double> parseYtDlpProgress (const juce::String& line);

// What the user is told yt-dlp is doing now, judged from one of its lines: "Reading the page",
// "Locating the video", "Downloading", "Combining sound and picture", "Finishing up"; "" when
// the line changes nothing.
juce::String ytDlpStageText (const juce::String& line);

// Follows yt-dlp's lines: keeps what it printed, turns the percentages of its two downloads
// (picture, then sound) into one rising progress, and hands every line to the callback.
class YtDlpOutputFollower
{
public:
    explicit YtDlpOutputFollower (LinkProgressCallback callback);

    // One line as yt-dlp printed it, without its line break.
    void handleYtDlpOutputLine (const juce::String& line);

    // While yt-dlp prints nothing: lets the callback ask for a stop. False once it has.
    bool keepGoing();

    bool cancelRequested() const noexcept { return cancelled; }
    double overallProgress() const noexcept { return overall; }

    // Every line but the percentages (which say nothing about a failure), each followed by
    // "\n"; when it grows very long its oldest lines go, since the last error line matters most.
    const juce::String& output() const noexcept { return kept; }
    bool printedAnything() const noexcept { return printed; }

    static constexpr int expectedStreams = 2;

private:
    void call (double progress, const juce::String& line);

    LinkProgressCallback callback;
    juce::String kept;
    bool printed = false;
    bool cancelled = false;
    int passes = 0;
    double lastFraction = -1.0;
    double overall = -1.0;
};

} // namespace quenwick
