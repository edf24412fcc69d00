#include <gtest/gtest.h>

#include "library/FileNames.h"
#include "support/TempFolder.h"

using namespace quenwick;
using quenwick::test::TempFolder;

// getChildFile reads "~x" as a home folder and follows "..": names from library.json, from
// picked files and from track titles must land in the folder whatever they hold.
TEST (FileNames, EveryNameStaysDirectlyInsideTheFolder)
{
    TempFolder temp;
    const auto folder = temp.path();

    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "take.wav", "take.wav" }, { "~take.wav", "~take.wav" }, { "~", "~" },       { "..", "_" },
        { ".", "_" },               { "", "_" },                  { "a/b.wav", "a_b.wav" }, { "/etc/passwd", "_etc_passwd" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fileInFolder (folder, c.name);
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), c.expected);
    }
}

TEST (FileNames, NonexistentNamesCountUpAsTheFrameworkDoes)
{
    TempFolder temp;
    const auto folder = temp.path();

    for (const auto* taken : { "take.wav", "take2.wav", "mix 1.wav", "~clip.wav" })
        ASSERT_TRUE (fileInFolder (folder, taken).create().wasOk());

    EXPECT_EQ (nonexistentFileInFolder (folder, "new", ".wav").getFileName(), "new.wav");
    EXPECT_EQ (nonexistentFileInFolder (folder, "take", ".wav").getFileName(), "take3.wav");
    EXPECT_EQ (nonexistentFileInFolder (folder, "mix 1", ".wav").getFileName(), "mix 1_2.wav");

    const auto clip = nonexistentFileInFolder (folder, "~clip", ".wav");
    EXPECT_EQ (clip.getParentDirectory(), folder);
    EXPECT_EQ (clip.getFileName(), "~clip2.wav");

    // The same answers as the framework's own for names it handles.
    for (const auto* stem : { "new", "take", "mix 1" })
        EXPECT_EQ (nonexistentFileInFolder (folder, stem, ".wav"), folder.getNonexistentChildFile (stem, ".wav", false)) << stem;
}
