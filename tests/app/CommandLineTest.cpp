#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST (CommandLine, ARelativeArgumentIsTakenLiterallyAgainstTheWorkingFolder)
{
    const juce::File here ("/work/music");
    const std::pair<const char*, const char*> cases[] = {
        { "take.wav", "/work/music/take.wav" },
        { "~h tilde.wav", "/work/music/~h tilde.wav" }, // not the home folder of a user "h tilde.wav"
        { "~/take.wav", "/work/music/~/take.wav" },     // a shell has already expanded the "~" it meant
        { "sub/../take.wav", "/work/music/take.wav" },
        { "/elsewhere/take.wav", "/elsewhere/take.wav" },
    };

    for (const auto& [argument, path] : cases)
        EXPECT_EQ (absolutePathOf (argument, here).getFullPathName(), path) << argument;

    // Without a working folder, only an absolute path names anything.
    EXPECT_EQ (absolutePathOf ("take.wav", juce::File()), juce::File());
    EXPECT_EQ (absolutePathOf ("/a.wav", juce::File()).getFullPathName(), "/a.wav");
}

TEST (CommandLine, ASecondStartHandsOverWhatExistsAndNamesTheRest)
{
    test::TempFolder folder;
    // Not child(): getChildFile takes "~h tilde.wav" for a home folder.
    const juce::File tilde (folder.path().getFullPathName() + "/~h tilde.wav");
    const auto plain = folder.child ("plain.wav");
    const auto absolute = folder.child ("sub/abs.flac");
    ASSERT_TRUE (tilde.create() && plain.create() && absolute.create());

    const std::string notUtf8 ("bad\xff.wav");
    const std::string overlong ("bad\xc0\xaf.wav"); // "/" written long, which JUCE's own check lets through
    const auto handOver = pathsToHandOver ({ "~h tilde.wav", "plain.wav", absolute.getFullPathName().toStdString(),
                                             "missing.wav", notUtf8, "", overlong },
                                           folder.path());

    EXPECT_EQ (handOver.paths, (std::vector<juce::String> { tilde.getFullPathName(), plain.getFullPathName(),
                                                            absolute.getFullPathName() }));
    ASSERT_EQ (handOver.refused.size(), 4u);
    EXPECT_EQ (handOver.refused[0].argument, "missing.wav");
    EXPECT_EQ (handOver.refused[0].reason, "no such file or folder");
    EXPECT_EQ (handOver.refused[1].argument, notUtf8);
    EXPECT_EQ (handOver.refused[1].reason, "no such file or folder");
    EXPECT_EQ (handOver.refused[2].argument, "");
    EXPECT_EQ (handOver.refused[3].argument, overlong);
    EXPECT_EQ (handOver.refused[3].reason, "no such file or folder");

    // A first start's own command line reads "~" the same way.
    EXPECT_EQ (existingPathsOf ({ "~h tilde.wav" }, folder.path()), (std::vector<juce::String> { tilde.getFullPathName() }));
}

// A file whose name is not text (bytes FF FE) is handed over through a link with a readable
// name, which leads to it; a folder so named as the files below it. The name is never made text
// on the way, nor does a link lead to a folder, whose removal would take the user's files along.
TEST (CommandLine, AFileWhoseNameIsNotTextIsHandedOverThroughAReadableLink)
{
    test::TempFolder folder, links;
    const auto base = folder.path().getFullPathName().toStdString();

    const auto make = [] (const std::string& path, const std::string& content)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const bool ok = fd >= 0 && ::write (fd, content.data(), content.size()) == (ssize_t) content.size();
        return ::close (fd) == 0 && ok;
    };

    ASSERT_TRUE (make (base + "/take\xff\xfe.wav", "take"));
    ASSERT_EQ (::mkdir ((base + "/set\xff").c_str(), 0700), 0);
    ASSERT_TRUE (make (base + "/set\xff/inner.wav", "inner"));
    ASSERT_TRUE (make (base + "/set\xff/notes.txt", "notes"));

    const auto handOver = pathsToHandOver ({ "take\xff\xfe.wav", base + "/set\xff", "gone\xff.wav" }, folder.path(), links.path());

    ASSERT_EQ (handOver.paths.size(), 2u);
    const auto replacement = juce::String::charToString (0xfffd);
    const juce::File take (handOver.paths[0]), inner (handOver.paths[1]);
    EXPECT_EQ (take.getFileName(), "take" + replacement + replacement + ".wav");
    EXPECT_EQ (inner.getFileName(), "inner.wav");

    for (const auto& [file, content] : { std::pair { take, "take" }, std::pair { inner, "inner" } })
    {
        EXPECT_TRUE (file.isAChildOf (links.path())) << file.getFullPathName();
        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_EQ (file.loadFileAsString(), content);
    }

    ASSERT_EQ (handOver.refused.size(), 1u);
    EXPECT_EQ (handOver.refused[0].argument, "gone\xff.wav");
    EXPECT_EQ (handOver.refused[0].reason, "no such file or folder");

    // Without a folder for links the file is named, not lost without a word.
    const auto unlinked = pathsToHandOver ({ "take\xff\xfe.wav" }, folder.path());
    EXPECT_TRUE (unlinked.paths.empty());
    ASSERT_EQ (unlinked.refused.size(), 1u);
    EXPECT_EQ (unlinked.refused[0].reason, "its name is not valid UTF-8");
}

} // namespace
} // namespace quenwick
