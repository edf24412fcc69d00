/*
 * Runs moveFileToTrash on real files and then inspects the disk: the item under files, its record
 * under info, and the source that should be gone or untouched. Each test first points
 * XDG_DATA_HOME, and in one case HOME, at a scratch place, because the trash folder is found
 * through the environment at the time of the move. readTrashInfo and childrenOf turn the resulting
 * folder back into values to compare. The cases run from a plain move through name clashes,
 * fallback folders and failures to copying between file systems and over-long names.
 */
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include "library/Trash.h"
#include "support/TempFolder.h"

using namespace quenwick;
using quenwick::test::ScopedEnv;
using quenwick::test::TempFolder;

namespace
{

// Values are kept exactly as written, so path is still percent-encoded; a key the record lacks
// leaves its string empty.
struct TrashInfo
{
    juce::String path;
    juce::String deletionDate;
};

// A missing or empty record gives an empty first line, so the header expectation fails while the
// caller still gets a TrashInfo with empty fields.
TrashInfo readTrashInfo (const juce::File& infoFile)
{
    juce::StringArray lines;
    lines.addLines (infoFile.loadFileAsString());

    TrashInfo info;
    EXPECT_EQ (lines[0], "[Trash Info]");

    // Keys are matched on any line, so their order in the record is not checked here.
    for (const auto& line : lines)
    {
        if (line.startsWith ("Path="))
            info.path = line.fromFirstOccurrenceOf ("=", false, false);
        else if (line.startsWith ("DeletionDate="))
            info.deletionDate = line.fromFirstOccurrenceOf ("=", false, false);
    }

    return info;
}

// Looks one level deep and returns folders as well as files, so a stray subfolder would also be
// counted. A folder that does not exist gives an empty list.
std::vector<juce::File> childrenOf (const juce::File& folder)
{
    std::vector<juce::File> result;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        result.push_back (entry.getFile());

    return result;
}

// Keeps only the nine permission bits, dropping the file type, so the result can be compared with
// an octal mode. A failed stat gives -1, which no mode can equal.
int modeOf (const juce::File& f)
{
    struct stat st;
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
}

} // namespace

TEST (Trash, MovesFileAndWritesTrashInfo)
{
    TempFolder temp;
    ScopedEnv dataHome ("XDG_DATA_HOME", temp.child ("data").getFullPathName().toRawUTF8());

    // The space, the two-byte letter, the percent sign and the hash all need escaping in the
    // record, while the trashed file keeps the name as it is.
    const auto source = temp.child (juce::CharPointer_UTF8 ("My Songs/Take 1 \xc3\xa9%#.wav"));
    ASSERT_TRUE (source.create().wasOk());
    ASSERT_TRUE (source.replaceWithText ("sound"));

    // Taken before the move, so that together with a second reading afterwards it brackets the
    // deletion date.
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (moveFileToTrash (source));
    EXPECT_FALSE (source.exists());

    const auto trash = temp.child ("data/Trash");
    // Only the owner may read, write or enter the trash folder.
    EXPECT_EQ (modeOf (trash), 0700);

    const auto trashed = trash.getChildFile ("files").getChildFile (source.getFileName());
    EXPECT_EQ (trashed.loadFileAsString(), "sound");

    const auto info = readTrashInfo (trash.getChildFile ("info").getChildFile (source.getFileName() + ".trashinfo"));
    // Escaping works on UTF-8 bytes: the accented letter becomes %C3%A9, a literal percent sign
    // becomes %25, and the slashes between folders stay as they are.
    EXPECT_EQ (info.path, temp.path().getFullPathName() + "/My%20Songs/Take%201%20%C3%A9%25%23.wav");

    // Local time, to the second, without zone.
    const auto after = juce::Time::getCurrentTime();
    // Comparing text is enough here: the fields have fixed width and run from year down to second,
    // so alphabetical order is time order.
    EXPECT_GE (info.deletionDate, before.formatted ("%Y-%m-%dT%H:%M:%S"));
    EXPECT_LE (info.deletionDate, after.formatted ("%Y-%m-%dT%H:%M:%S"));
    // Fourteen digits and five separators make 19 characters; a zone suffix or fractions of a
    // second would make it longer.
    EXPECT_EQ (info.deletionDate.length(), 19);
}

// The three moves get take.mp3, take.2.mp3 and take.4.mp3: the number goes before the extension,
// starts at 2, and skips 3 because the stray file already holds that name.
TEST (Trash, SameNameTwiceKeepsBothAndNeverOverwrites)
{
    TempFolder temp;
    ScopedEnv dataHome ("XDG_DATA_HOME", temp.child ("data").getFullPathName().toRawUTF8());
    const auto files = temp.child ("data/Trash/files");
    const auto infos = temp.child ("data/Trash/info");

    // A stray entry without its .trashinfo still owns its name.
    ASSERT_TRUE (files.getChildFile ("take.3.mp3").create().wasOk());
    ASSERT_TRUE (files.getChildFile ("take.3.mp3").replaceWithText ("stray"));

    for (int i = 0; i < 3; ++i)
    {
        // Separate source folders let equal file names have different paths, so each record can be
        // matched to its own source.
        const auto source = temp.child ("folder" + juce::String (i) + "/take.mp3");
        ASSERT_TRUE (source.create().wasOk());
        ASSERT_TRUE (source.replaceWithText ("take " + juce::String (i)));
        ASSERT_TRUE (moveFileToTrash (source));
    }

    EXPECT_EQ (files.getChildFile ("take.3.mp3").loadFileAsString(), "stray");
    EXPECT_FALSE (infos.getChildFile ("take.3.mp3.trashinfo").exists());

    const std::pair<const char*, int> expected[] = { { "take.mp3", 0 }, { "take.2.mp3", 1 }, { "take.4.mp3", 2 } };

    for (const auto& [name, i] : expected)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (files.getChildFile (name).loadFileAsString(), "take " + juce::String (i));
        EXPECT_EQ (readTrashInfo (infos.getChildFile (juce::String (name) + ".trashinfo")).path,
                   temp.child ("folder" + juce::String (i) + "/take.mp3").getFullPathName());
    }

    // One record for each move and none for the stray file.
    EXPECT_EQ (childrenOf (infos).size(), 3u);
}

// A relative XDG_DATA_HOME is treated like an unset one: both lead to .local/share/Trash under
// HOME.
TEST (Trash, FallsBackToHomeWhenDataHomeUnsetOrRelative)
{
    const std::pair<const char*, const char*> cases[] = { { "unset", nullptr }, { "relative", "relative/data" } };

    for (const auto& [label, value] : cases)
    {
        SCOPED_TRACE (label);
        // A new folder for each case keeps the trash empty at the start; otherwise the second
        // a.wav would be given a numbered name.
        TempFolder temp;
        ScopedEnv home ("HOME", temp.child ("home").getFullPathName().toRawUTF8());
        ScopedEnv dataHome ("XDG_DATA_HOME", value);

        const auto source = temp.child ("a.wav");
        ASSERT_TRUE (source.replaceWithText ("x"));
        ASSERT_TRUE (moveFileToTrash (source));
        EXPECT_TRUE (temp.child ("home/.local/share/Trash/files/a.wav").existsAsFile());
        EXPECT_TRUE (temp.child ("home/.local/share/Trash/info/a.wav.trashinfo").existsAsFile());
    }
}

// A refused move must return false and leave the trash without a record that names nothing.
TEST (Trash, FailureLeavesFileAndNoTrashInfo)
{
    TempFolder temp;

    {
        SCOPED_TRACE ("missing file");
        ScopedEnv dataHome ("XDG_DATA_HOME", temp.child ("data").getFullPathName().toRawUTF8());
        EXPECT_FALSE (moveFileToTrash (temp.child ("nothing.wav")));
        EXPECT_FALSE (moveFileToTrash (juce::File()));
    }

    {
        // A folder cannot move into its own trash, whoever runs the test.
        SCOPED_TRACE ("rename refused");
        const auto folder = temp.child ("outer");
        ASSERT_TRUE (folder.getChildFile ("keep.txt").create().wasOk());
        ScopedEnv dataHome ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8());

        // The trash lies inside the folder being moved, at outer/data/Trash, so the system refuses
        // the rename whatever the user's rights.
        EXPECT_FALSE (moveFileToTrash (folder));
        EXPECT_TRUE (folder.getChildFile ("keep.txt").existsAsFile());
        EXPECT_TRUE (childrenOf (folder.getChildFile ("data/Trash/info")).empty());
    }
}

// A rename cannot cross file systems, so the content has to be copied and the source removed. The
// test needs two different devices and is skipped where it cannot find them.
TEST (Trash, MovesAcrossFileSystemsByCopying)
{
    const juce::File shm ("/dev/shm");
    struct stat tmpStat, shmStat;
    TempFolder temp;

    // The order matters: the device numbers are compared only after both stat calls have succeeded
    // and filled their structures.
    if (::stat (shm.getFullPathName().toRawUTF8(), &shmStat) != 0
        || ::stat (temp.path().getFullPathName().toRawUTF8(), &tmpStat) != 0 || shmStat.st_dev == tmpStat.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    const auto dataFolder = shm.getNonexistentChildFile ("quenwick-trash-test", {}, false);
    ASSERT_TRUE (dataFolder.createDirectory().wasOk());
    // This folder lies outside TempFolder, so it needs its own removal. A destructor also runs
    // when a failed ASSERT returns early.
    struct Cleanup
    {
        juce::File f;
        ~Cleanup() { f.deleteRecursively(); }
    } cleanup { dataFolder };

    ScopedEnv dataHome ("XDG_DATA_HOME", dataFolder.getFullPathName().toRawUTF8());

    const auto source = temp.child ("song.flac");
    // Seven is odd, so the pattern passes through all 256 byte values before repeating, zero bytes
    // included.
    juce::MemoryBlock data (200000);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7);
    ASSERT_TRUE (source.replaceWithData (data.getData(), data.getSize()));

    ASSERT_TRUE (moveFileToTrash (source));
    EXPECT_FALSE (source.exists());

    juce::MemoryBlock moved;
    ASSERT_TRUE (dataFolder.getChildFile ("Trash/files/song.flac").loadFileAsData (moved));
    EXPECT_TRUE (moved == data);
    EXPECT_EQ (readTrashInfo (dataFolder.getChildFile ("Trash/info/song.flac.trashinfo")).path,
               source.getFullPathName());
}

TEST (Trash, LongNamesAreShortenedRatherThanRefused)
{
    // NAME.trashinfo must fit in a file name; a file whose own name nearly fills one used to
    // be refused, and the library then deleted it for good. The .trashinfo keeps the full path.
    TempFolder temp;
    ScopedEnv dataHome ("XDG_DATA_HOME", temp.child ("data").getFullPathName().toRawUTF8());
    const auto files = temp.child ("data/Trash/files");
    const auto infos = temp.child ("data/Trash/info");

    // The limit counts bytes, not characters: 83 characters of three bytes plus the extension make
    // 253 bytes in only 87 characters.
    juce::String cjk;
    for (int i = 0; i < 83; ++i)
        cjk += juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")); // three bytes each

    // The last case repeats the first name, so the shortened name is already taken and a different
    // one that still fits has to be found.
    const std::pair<const char*, juce::String> cases[] = {
        { "ASCII, 255 bytes", juce::String::repeatedString ("a", 251) + ".mp3" },
        { "CJK, 253 bytes", cjk + ".mp3" },
        { "the same name again", juce::String::repeatedString ("a", 251) + ".mp3" },
    };

    // The shortened name is not predicted; the new arrival is recognised as the one file whose
    // name was not seen in an earlier round.
    std::set<juce::String> trashedNames;

    for (const auto& [label, name] : cases)
    {
        SCOPED_TRACE (label);
        const auto source = temp.child ("music").getChildFile (name);
        ASSERT_TRUE (source.getParentDirectory().createDirectory());
        ASSERT_TRUE (source.appendText (label)); // replaceWithText would need a longer name
        ASSERT_LE (name.getNumBytesAsUTF8(), (size_t) 255);

        ASSERT_TRUE (moveFileToTrash (source));
        EXPECT_FALSE (source.exists());

        juce::File trashed;
        for (const auto& f : childrenOf (files))
            if (trashedNames.count (f.getFileName()) == 0)
                trashed = f;

        ASSERT_NE (trashed, juce::File());
        trashedNames.insert (trashed.getFileName());

        EXPECT_EQ (trashed.loadFileAsString(), label);
        EXPECT_TRUE (trashed.getFileName().endsWith (".mp3"));
        // The 10 is the length of ".trashinfo", so the record's name fits in 255 bytes too.
        EXPECT_LE (trashed.getFileName().getNumBytesAsUTF8() + 10, (size_t) 255);

        const auto info = infos.getChildFile (trashed.getFileName() + ".trashinfo");
        ASSERT_TRUE (info.existsAsFile());
        EXPECT_EQ (juce::URL::removeEscapeChars (readTrashInfo (info).path), source.getFullPathName());
    }

    EXPECT_EQ (childrenOf (files).size(), 3u);
    EXPECT_EQ (childrenOf (infos).size(), 3u);
}
