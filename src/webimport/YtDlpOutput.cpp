/*
 * Reads yt-dlp's printed lines one at a time, as plain text, for progress, stage and errors. A
 * line goes first through the percentage parser; if that yields a fraction it only moves the
 * progress, otherwise it joins the kept text. Both paths end in the callback, whose refusal is
 * remembered and never taken back.
 */
#include "webimport/YtDlpOutput.h"

namespace quenwick
{
namespace
{

// Far more than any failure needs; a run that prints without end cannot fill the memory.
constexpr int maxKeptCharacters = 1 << 20;

} // namespace

std::optional<double> parseYtDlpProgress (const juce::String& line)
{
    const auto trimmed = line.trim();

    if (! trimmed.startsWith ("[download]"))
        return std::nullopt;

    const auto text = trimmed.fromFirstOccurrenceOf ("[download]", false, false).trim();

    if (! text.containsChar ('%'))
        return std::nullopt;

    // In "[download] Destination: 50%.mp4" the text before "%" is "Destination: 50", so a percent
    // sign in a file name is no progress.
    const auto number = text.upToFirstOccurrenceOf ("%", false, false).trim();

    if (number.isEmpty() || ! number.containsOnly ("0123456789."))
        return std::nullopt;

    return juce::jlimit (0.0, 1.0, number.getDoubleValue() / 100.0);
}

juce::String ytDlpStageText (const juce::String& line)
{
    const auto t = line.trim();

    if (t.startsWith ("[Merger]") || t.contains ("Merging formats"))
        return "Combining sound and picture";

    if (t.startsWith ("[ExtractAudio]") || t.startsWith ("[Fixup") || t.startsWith ("[MoveFiles]"))
        return "Finishing up";

    // Must come before the plain "[download]" test, which would swallow it and return "".
    if (t.startsWith ("[download] Destination"))
        return "Downloading";

    if (t.startsWith ("[download]"))
        return {};

    if (t.startsWith ("[info]"))
        return "Locating the video";

    if (! t.startsWith ("["))
        return {};

    if (t.containsIgnoreCase ("Downloading webpage") || t.containsIgnoreCase ("Extracting URL"))
        return "Reading the page";

    if (t.containsIgnoreCase ("Downloading") || t.containsIgnoreCase ("Solving") || t.containsIgnoreCase ("Resolving"))
        return "Locating the video";

    return {};
}

YtDlpOutputFollower::YtDlpOutputFollower (LinkProgressCallback cb) : callback (std::move (cb)) {}

void YtDlpOutputFollower::handleYtDlpOutputLine (const juce::String& line)
{
    const auto trimmed = line.trim();
    // Set before the percentage check, so a run that printed only percentages still counts as
    // having printed.
    printed = printed || trimmed.isNotEmpty();

    if (const auto fraction = parseYtDlpProgress (line))
    {
        // A percentage well below the last one starts the next stream (or a restart).
        if (lastFraction >= 0.0 && *fraction < lastFraction - 0.05)
            ++passes;

        lastFraction = *fraction;
        // With two streams expected, 50% of the first gives 0.5 / 2 * 0.97 = 0.2425, and 50% of
        // the second 1.5 / 2 * 0.97 = 0.7275. A third pass divides by 3, and the maximum below
        // stops the bar falling back.
        const auto share = (passes + *fraction) / juce::jmax (expectedStreams, passes + 1);
        overall = juce::jmax (overall, juce::jmin (0.97, share * 0.97));
        call (overall, line);
        return;
    }

    kept << line << "\n";

    if (kept.length() > maxKeptCharacters)
    {
        // Cuts to about half, at a line break, so that the next cut is far off.
        const auto from = kept.indexOfChar (kept.length() - maxKeptCharacters / 2, '\n');
        kept = from >= 0 ? kept.substring (from + 1) : juce::String();
    }

    if (trimmed.isNotEmpty())
        call (-1.0, trimmed);
}

bool YtDlpOutputFollower::keepGoing()
{
    if (! cancelled)
        call (-1.0, {});

    return ! cancelled;
}

void YtDlpOutputFollower::call (double progress, const juce::String& line)
{
    if (callback && ! callback (progress, line))
        cancelled = true;
}

} // namespace quenwick
