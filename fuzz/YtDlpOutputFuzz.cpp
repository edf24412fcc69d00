// yt-dlp's output as a run reads it: bytes cut into lines across reads of any size, each line
// followed for progress and stage, and the whole classified as a failure. The lines do not
// depend on where the reads fell, progress never falls or leaves 0 to 0.97, and every failure
// is one known kind with a bounded log free of percentages.

#include <cstdlib>

#include "FuzzInputs.h"
#include "base/Utf8.h"
#include "webimport/TextLines.h"
#include "webimport/YtDlpFailure.h"
#include "webimport/YtDlpOutput.h"

namespace
{

using namespace quenwick;

// Calls abort(), which the fuzzer takes as a crash and saves the input for. Unlike assert, it also
// works in a build with NDEBUG.
void check (bool condition)
{
    if (! condition)
        std::abort();
}

// Feeds the bytes to a splitter in pieces of pieceSize, the last one shorter, and drains the
// complete lines after each piece. pieceSize must be above zero or the loop would not advance.
juce::StringArray linesReadInPieces (const char* bytes, size_t size, size_t pieceSize)
{
    LineSplitter splitter;
    juce::StringArray lines;
    juce::String line;

    for (size_t at = 0; at < size; at += pieceSize)
    {
        splitter.append (bytes + at, std::min (pieceSize, size - at));
        while (splitter.nextLine (line))
            lines.add (line);
    }

    // Text after the last line break comes out only once the input has ended, so the rest is taken
    // after the loop.
    while (splitter.takeRest (line))
        lines.add (line);

    return lines;
}

bool hasProgressLine (const juce::String& text)
{
    for (const auto& line : splitLines (text))
        if (parseYtDlpProgress (line).has_value())
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < fuzz::ytDlpOutputHeaderSize)
        return 0;

    // From 1 to 64 and never 0: a byte of 63 gives 64, a byte of 64 gives 1.
    const size_t pieceSize = 1 + data[0] % 64;
    // Read as signed, so a byte of 255 becomes -1 and negative exit codes are tried too.
    const int exitCode = (int) (int8_t) data[1];
    // From 0 to 2040 in steps of 8; a limit of 0 demands an empty log.
    const int logLimit = data[2] * 8;
    const auto* bytes = reinterpret_cast<const char*> (data + fuzz::ytDlpOutputHeaderSize);
    size -= fuzz::ytDlpOutputHeaderSize;

    const auto lines = linesReadInPieces (bytes, size, pieceSize);
    // A piece of size + 1 bytes takes the whole input in one read, the reference for the cut one.
    check (lines == linesReadInPieces (bytes, size, size + 1));

    static const juce::StringArray stages { "", "Reading the page", "Locating the video", "Downloading",
                                            "Combining sound and picture", "Finishing up" };
    double lastProgress = 0.0;
    YtDlpOutputFollower follower ([&] (double progress, const juce::String& line)
    {
        if (progress >= 0.0)
        {
            // lastProgress starts at 0, so this also refuses a first value below 0. After 0.5, a
            // report of 0.4 aborts.
            check (progress <= 0.97 && progress >= lastProgress);
            lastProgress = progress;
        }
        else
        {
            check (progress == -1.0 && line.isNotEmpty() && line == line.trim());
        }
        return true;
    });

    for (const auto& line : lines)
    {
        check (juce::CharPointer_UTF8::isValidString (line.toRawUTF8(), -1));
        check (! line.containsAnyOf ("\r\n"));

        if (const auto fraction = parseYtDlpProgress (line))
            check (*fraction >= 0.0 && *fraction <= 1.0);

        // The empty string in the list stands for a line that names no stage.
        check (stages.contains (ytDlpStageText (line)));
        follower.handleYtDlpOutputLine (line);
    }

    check (! follower.cancelRequested() && ! hasProgressLine (follower.output()));

    const auto failure = classifyYtDlpError (follower.output(), exitCode);
    // Tested by the order of the enumerators, so a kind declared outside needsUpdate to other
    // aborts here.
    check (failure.kind >= YtDlpFailureKind::needsUpdate && failure.kind <= YtDlpFailureKind::other);
    check (failure.message.isNotEmpty() && failure.exitCode == exitCode);
    check (failure.log.length() <= 16000 && ! hasProgressLine (failure.log));
    check (! failure.detail.containsAnyOf ("\r\n"));

    const auto whole = decodeUtf8Lossy (bytes, size);
    // The raw text still has its progress lines, which the follower's output has lost, so here
    // cleanToolLog itself must drop them.
    const auto log = cleanToolLog (whole, logLimit);
    check (log.length() <= logLimit && ! hasProgressLine (log));

    return 0;
}
