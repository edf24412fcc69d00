#include <gtest/gtest.h>

#include "app/WindowState.h"
#include "audio/MediaTestSupport.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

// How window-state.txt reaches the disk: a full disk keeps the state there was (it used to
// leave an empty file, and the window opened maximised); a link at its name is replaced, never
// written through; and the file is writable by its owner only, whatever the umask.
TEST (WindowStateFile, AFullDiskOrALinkLeavesNoDamage)
{
    const test::ScopedUmask openUmask (0);
    test::TempFolder temp;
    const auto file = windowStateFile (temp.path());
    ASSERT_TRUE (writeWindowStateText (file, "fs 40 30 1180 760"));
    EXPECT_EQ (test::modeOf (file), 0644);

    {
        const test::ScopedFileSizeLimit limit (4);
        EXPECT_FALSE (writeWindowStateText (file, "10 20 900 700"));
    }

    EXPECT_EQ (readWindowStateText (file), "fs 40 30 1180 760");
    EXPECT_EQ (temp.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    const auto elsewhere = temp.child ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep me"));
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (elsewhere.createSymbolicLink (file, false));

    ASSERT_TRUE (writeWindowStateText (file, "10 20 900 700"));
    EXPECT_FALSE (file.isSymbolicLink());
    EXPECT_EQ (readWindowStateText (file), "10 20 900 700");
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep me");
}

} // namespace
} // namespace quenwick
