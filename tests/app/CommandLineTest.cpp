#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

TEST (CommandLine, SplitsAtWhiteSpaceAndKeepsDoubleQuotedStretchesWhole)
{
    struct Case
    {
        const char* line;
        juce::StringArray tokens;
    };
    const Case cases[] = {
        { "", {} },
        { "   \t\r\n ", {} },
        { "a.mp3 b.wav", { "a.mp3", "b.wav" } },
        { "a.mp3\tb.wav\nc.flac\r\nd.ogg", { "a.mp3", "b.wav", "c.flac", "d.ogg" } },
        { "\"/music/My Song.mp3\" next.wav", { "\"/music/My Song.mp3\"", "next.wav" } },
        { "'/music/My Song.mp3'", { "'/music/My", "Song.mp3'" } },
        { "  lead   \"two  spaces\"trail ", { "lead", "\"two  spaces\"trail" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        EXPECT_EQ (splitCommandLine (c.line), c.tokens);
    }
}

TEST (CommandLine, UnquotesOneMatchingPair)
{
    const std::pair<const char*, const char*> cases[] = {
        { "\"a b\"", "a b" },
        { "'a b'", "a b" },
        { "\"\"a\"\"", "\"a\"" },
        { "\"a'", "\"a'" },
        { "\"", "\"" },
        { "''", "" },
        { "plain", "plain" },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (unquoteToken (in), out) << in;
}

TEST (CommandLine, KeepsTheExistingPathsInOrderAndDropsTheRestSilently)
{
    test::TempFolder folder;
    const auto first = folder.child ("first.wav");
    const auto spaced = folder.child ("with space.mp3");
    const auto second = folder.child ("sub/second.flac");
    ASSERT_TRUE (first.create() && spaced.create() && second.create());

    const auto line = first.getFullPathName() + " \"" + spaced.getFullPathName() + "\" "
                      + folder.child ("missing.wav").getFullPathName() + " sub/second.flac sub";
    const auto paths = existingPathsOf (splitCommandLine (line), folder.path());

    EXPECT_EQ (paths, (std::vector<juce::String> { first.getFullPathName(), spaced.getFullPathName(), second.getFullPathName(),
                                                   folder.child ("sub").getFullPathName() }));

    // In single quotes the path was split at its space first, so neither half exists.
    EXPECT_TRUE (existingPathsOf (splitCommandLine ("'" + spaced.getFullPathName() + "'"), folder.path()).empty());
    EXPECT_TRUE (existingPathsOf (splitCommandLine (""), folder.path()).empty());
    EXPECT_TRUE (existingPathsOf ({ "\"\"", "''" }, folder.path()).empty());
}

} // namespace
} // namespace quenwick
