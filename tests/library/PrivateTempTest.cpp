/*
 * Checks which folder privateTempFolder() gives for different values of TMPDIR and different
 * things already standing at the fixed name. Each test sets TMPDIR, may put something at ownName()
 * under it, then calls the function and hands the result to expectPrivateDirectory, which reads it
 * through lstatOf. TMPDIR belongs to the whole process, so it must be set before the first call
 * and stay set until the last.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "library/PrivateTemp.h"
#include "support/TempFolder.h"

using namespace quenwick;
using quenwick::test::ScopedEnv;
using quenwick::test::TempFolder;

namespace
{

// Uses lstat, not stat, so a symlink is reported as itself and can't pass for the folder it points
// to. If the call fails, the zeroed struct comes back and S_ISDIR on it is false.
struct stat lstatOf (const juce::File& f)
{
    struct stat st {};
    EXPECT_EQ (::lstat (f.getFullPathName().toRawUTF8(), &st), 0) << f.getFullPathName();
    return st;
}

void expectPrivateDirectory (const juce::File& folder)
{
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE (folder, juce::File());
    const auto st = lstatOf (folder);
    EXPECT_TRUE (S_ISDIR (st.st_mode));
    EXPECT_EQ (st.st_uid, ::geteuid());
    // The mask drops the file type bits: a folder's 040700 becomes 0700.
    EXPECT_EQ (st.st_mode & 0777, 0700u);
}

juce::String ownName()
{
    return "quenwick-" + juce::String ((int) ::geteuid());
}

} // namespace

TEST (PrivateTemp, MadeUnderTmpdirWithOwnerOnlyAccess)
{
    TempFolder temp;
    ScopedEnv tmpdir ("TMPDIR", temp.path().getFullPathName().toRawUTF8());

    const auto folder = privateTempFolder();
    EXPECT_EQ (folder, temp.child (ownName()));
    expectPrivateDirectory (folder);

    // Stable across calls, and made again after a cleaner removed it.
    EXPECT_EQ (privateTempFolder(), folder);
    ASSERT_TRUE (folder.deleteRecursively());
    EXPECT_EQ (privateTempFolder(), folder);
    expectPrivateDirectory (folder);
}

TEST (PrivateTemp, OwnFolderWithLooserModeIsTightened)
{
    TempFolder temp;
    ScopedEnv tmpdir ("TMPDIR", temp.path().getFullPathName().toRawUTF8());
    const auto named = temp.child (ownName());
    ASSERT_EQ (::mkdir (named.getFullPathName().toRawUTF8(), 0777), 0);
    // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so chmod sets the loose mode
    // for certain.
    ASSERT_EQ (::chmod (named.getFullPathName().toRawUTF8(), 0777), 0);

    EXPECT_EQ (privateTempFolder(), named);
    expectPrivateDirectory (named);
}

// Whatever squats the fixed name, the files go to a fresh private folder, and the squatter is
// left as it was.
TEST (PrivateTemp, NameTakenBySomethingElseIsNeverUsed)
{
    struct Case
    {
        // Also picks out the case that needs root, so the text must match the comparison in the
        // loop.
        const char* what;
        std::function<bool (const juce::File& named, const juce::File& elsewhere)> squat;
    };

    const Case cases[] = {
        { "symlink to another folder", [] (const juce::File& named, const juce::File& elsewhere)
          {
              return elsewhere.createDirectory().wasOk()
                  && ::symlink (elsewhere.getFullPathName().toRawUTF8(), named.getFullPathName().toRawUTF8()) == 0;
          } },
        { "plain file", [] (const juce::File& named, const juce::File&)
          { return named.replaceWithText ("x"); } },
        { "folder of another user", [] (const juce::File& named, const juce::File&)
          {
              return ::mkdir (named.getFullPathName().toRawUTF8(), 0777) == 0
                  && ::chown (named.getFullPathName().toRawUTF8(), 65534, 65534) == 0;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (juce::String (c.what) == "folder of another user" && ::geteuid() != 0)
            continue; // giving a folder away needs root

        TempFolder temp;
        ScopedEnv tmpdir ("TMPDIR", temp.path().getFullPathName().toRawUTF8());
        const auto named = temp.child (ownName());
        const auto elsewhere = temp.child ("elsewhere");
        ASSERT_TRUE (c.squat (named, elsewhere));
        const auto before = lstatOf (named);

        const auto folder = privateTempFolder();
        expectPrivateDirectory (folder);
        EXPECT_NE (folder, named);
        EXPECT_EQ (folder.getParentDirectory(), temp.path());
        // For user 1000 the name starts with "quenwick-1000-", the fixed name plus a suffix.
        EXPECT_TRUE (folder.getFileName().startsWith (ownName() + "-"));
        EXPECT_EQ (privateTempFolder(), folder);

        const auto after = lstatOf (named);
        // st_mode holds the file type too, so a link or file replaced by a folder would show here.
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_uid, before.st_uid);
        EXPECT_FALSE (elsewhere.getChildFile ("x").exists());
        // Tells something only in the symlink case, where files written through the link would
        // land here.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST (PrivateTemp, RelativeTmpdirFallsBackToTmp)
{
    ScopedEnv tmpdir ("TMPDIR", "relative/dir");
    const auto folder = privateTempFolder();
    EXPECT_EQ (folder, juce::File ("/tmp").getChildFile (ownName()));
    expectPrivateDirectory (folder);
}
