#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/MediaTestSupport.h"
#include "library/SafeFile.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

std::string bytesIn (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "<unreadable>";
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

WriteResult replaceWithText (const juce::File& file, const std::string& text)
{
    return replaceFileWithData (file, text.data(), text.size());
}

TEST (SafeFile, AFailedWriteIsToldInPlainWords)
{
    const std::pair<int, const char*> cases[] {
        { 0, "" },
        { ENOSPC, "The disk is full." },
        { EDQUOT, "The disk space allowed to you is used up." },
        { EACCES, "Quenwick isn't allowed to write there." },
        { EPERM, "Quenwick isn't allowed to write there." },
        { EROFS, "The disk is read-only." },
        { EIO, "The disk reported an error." },
        { EFBIG, "The file is larger than the disk allows." },
        { ENOENT, "The folder isn't there any more." },
        { EISDIR, "A folder is in the way of the file." },
        { EEXIST, "A file is in the way of the folder." },
    };

    for (const auto& [error, sentence] : cases)
        EXPECT_EQ (describeWriteError (error), sentence) << error;

    // A rare cause in the system's own words, as a sentence.
    EXPECT_EQ (describeWriteError (EXDEV), juce::String (std::strerror (EXDEV)) + ".");

    EXPECT_EQ (withCause ("Couldn't save the library.", ENOSPC), "Couldn't save the library. The disk is full.");
    EXPECT_EQ (withCause ("Couldn't save the library.", 0), "Couldn't save the library.");
}

// A full disk (a file size limit fails writes as ENOSPC would), a folder where the file
// belongs, a folder that is gone: the old file stays whole, nothing is left beside it, and
// the result names the cause.
TEST (SafeFile, AFailedReplaceLeavesTheOldFileAndNamesTheCause)
{
    struct Case
    {
        const char* name;
        const char* target;
        std::function<void (const juce::File& target)> block;
        bool full;
        int error;
    };

    const Case cases[] {
        { "the disk fills up", "file.txt", [] (const juce::File&) {}, true, EFBIG },
        { "a folder in the way", "file.txt", [] (const juce::File& target)
          {
              target.deleteFile();
              target.getChildFile ("keep").create();
          }, false, EISDIR },
        { "the folder is gone", "gone/file.txt", [] (const juce::File&) {}, false, ENOENT },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto target = temp.child (c.target);
        if (target.getParentDirectory().isDirectory())
        {
            ASSERT_TRUE (replaceWithText (target, "old").wasOk());
        }
        c.block (target);
        const auto before = test::modeOf (target);

        WriteResult result;
        {
            std::optional<test::ScopedFileSizeLimit> limit;
            if (c.full)
                limit.emplace (2);
            result = replaceWithText (target, std::string (100, 'n'));
        }

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.error, c.error) << result.detail;
        EXPECT_EQ (test::modeOf (target), before);
        if (target.existsAsFile())
        {
            EXPECT_EQ (bytesIn (target), "old");
        }
        if (temp.path().isDirectory())
        {
            EXPECT_EQ (temp.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), target.getParentDirectory() == temp.path() ? 1 : 0);
        }
    }
}

TEST (SafeFile, FilesAndFoldersAreWritableByTheirOwnerOnlyWhateverTheUmask)
{
    const test::ScopedUmask openUmask (0);
    test::TempFolder temp;

    const auto folder = temp.child ("a/b");
    ASSERT_TRUE (createOwnFolder (folder));
    EXPECT_EQ (test::modeOf (temp.child ("a")), 0755);
    EXPECT_EQ (test::modeOf (folder), 0755);

    // New files, and those replacing an open one, are writable by the owner only; a private one
    // stays private.
    const auto file = folder.getChildFile ("f");
    ASSERT_TRUE (replaceWithText (file, "1").wasOk());
    EXPECT_EQ (test::modeOf (file), 0644);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0666), 0);
    ASSERT_TRUE (replaceWithText (file, "2").wasOk());
    EXPECT_EQ (test::modeOf (file), 0644);
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (replaceFileWithCopy (file, temp.child ("a/b/f")).wasOk());
    EXPECT_EQ (test::modeOf (file), 0600);

    int error = -1;
    const auto streamed = folder.getChildFile ("s");
    ASSERT_NE (FileWriteStream::open (streamed, error), nullptr);
    EXPECT_EQ (error, 0);
    EXPECT_EQ (test::modeOf (streamed), 0644);

    // What an earlier umask left open is closed; a shared sticky folder and a link are not ours
    // to change.
    const auto open = temp.child ("open");
    const auto shared = temp.child ("shared");
    ASSERT_EQ (::mkdir (open.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::mkdir (shared.getFullPathName().toRawUTF8(), 01777), 0);
    ASSERT_TRUE (open.createSymbolicLink (temp.child ("link"), false));
    const auto linkMode = test::modeOf (temp.child ("link"));

    for (const auto* name : { "open", "shared", "link", "a/b/f" })
        removeOthersWriteAccess (temp.child (name));

    EXPECT_EQ (test::modeOf (open), 0755);
    EXPECT_EQ (test::modeOf (shared), 01777);
    EXPECT_EQ (test::modeOf (temp.child ("link")), linkMode);
    EXPECT_EQ (test::modeOf (file), 0600);
}

// The names the crash-safe writes use, and those juce::TemporaryFile used before: a start
// removes exactly these.
TEST (SafeFile, TemporaryNamesAreToldApart)
{
    const std::pair<const char*, const char*> ours[] {
        { "library.json.1a2b3c4d.tmp", "library.json" },
        { "X.peaks.00000000.tmp", "X.peaks" },
        { "library.json.1a2b3c4.tmp", "" },
        { "library.json.1A2B3C4D.tmp", "" },
        { ".1a2b3c4d.tmp", "" },
        { "library.json.1a2b3c4dtmp", "" },
    };

    for (const auto& [name, target] : ours)
        EXPECT_EQ (targetOfTemporaryFile (name), target) << name;

    const std::tuple<const char*, const char*, bool> juces[] {
        { "window-state_temp1f2e.txt", "window-state.txt", true },
        { ".window-state_temp1f2e_temp9.txt", "window-state.txt", true },
        { "library_tempffffff012.json", "library.json", true },
        { "window-state_temp.txt", "window-state.txt", false },
        { "window-state_tempXYZ.txt", "window-state.txt", false },
        { "window-state_temp1_temp2_temp3.txt", "window-state.txt", false },
        { "my-window-state_temp1.txt", "window-state.txt", false },
        { "window-state_temp1.json", "window-state.txt", false },
    };

    for (const auto& [name, target, expected] : juces)
        EXPECT_EQ (isJuceTemporaryFileOf (name, target), expected) << name;
}

// The temporary names owe nothing to the framework's shared generator, which is not safe to
// draw from on several threads: here every name its next draws would give is already taken.
TEST (SafeFile, TemporaryNamesDoNotFollowTheSharedGenerator)
{
    test::TempFolder temp;
    const auto target = temp.child ("library.json");
    juce::Random next (juce::Random::getSystemRandom().getSeed());

    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (temp.child ("library.json." + juce::String::toHexString (next.nextInt()).paddedLeft ('0', 8) + ".tmp").create().wasOk());

    const auto result = replaceWithText (target, "new");
    ASSERT_TRUE (result.wasOk()) << result.detail;
    EXPECT_EQ (bytesIn (target), "new");
}

// A replacement made step by step: the target changes only at the commit; dropped or failed
// before it, the target stays and the temporary file goes.
TEST (SafeFile, AReplacementInStepsChangesTheTargetOnlyWhenCommitted)
{
    test::TempFolder temp;
    const auto target = temp.child ("yt-dlp");
    ASSERT_TRUE (replaceWithText (target, "old").wasOk());
    const auto onlyTheTarget = [&] { return temp.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 1; };

    {
        FileReplacement replacement (target);
        EXPECT_TRUE (replacement.commit().failed()) << "nothing written yet";
        ASSERT_TRUE (replacement.open().wasOk());
        ASSERT_TRUE (replacement.write ("ne", 2).wasOk());
        ASSERT_TRUE (replacement.write ("w", 1).wasOk());
        EXPECT_EQ (replacement.commit().error, EBADF) << "not finished";
        ASSERT_TRUE (replacement.finish().wasOk());
        EXPECT_EQ (bytesIn (replacement.getTemporaryFile()), "new");
        EXPECT_EQ (replacement.getTemporaryFile().getParentDirectory(), temp.path());
        EXPECT_EQ (bytesIn (target), "old");
    }
    EXPECT_EQ (bytesIn (target), "old");
    EXPECT_TRUE (onlyTheTarget()) << "dropped uncommitted";

    FileReplacement replacement (target);
    ASSERT_TRUE (replacement.open().wasOk());
    ASSERT_TRUE (replacement.write ("new", 3).wasOk());
    ASSERT_TRUE (replacement.finish().wasOk());
    ASSERT_TRUE (replacement.commit().wasOk());
    EXPECT_EQ (bytesIn (target), "new");
    EXPECT_TRUE (onlyTheTarget());
    EXPECT_EQ (replacement.getTemporaryFile(), juce::File());
}

// A recording or a rendered excerpt is written front to back with its header last; a full disk
// stops it with the cause kept, and no later write pretends to succeed.
TEST (SafeFile, AStreamKeepsItsFirstError)
{
    test::TempFolder temp;
    const auto file = temp.child ("s.bin");
    int error = -1;
    auto stream = FileWriteStream::open (file, error);
    ASSERT_NE (stream, nullptr);

    const std::string block (100000, 'x');
    ASSERT_TRUE (stream->write (block.data(), block.size()));
    ASSERT_TRUE (stream->setPosition (2));
    ASSERT_TRUE (stream->write ("HD", 2));
    EXPECT_EQ (stream->getPosition(), 4);
    stream->flush();
    EXPECT_EQ (stream->getError(), 0);
    EXPECT_EQ (bytesIn (file).substr (0, 6), "xxHDxx");
    EXPECT_EQ (file.getSize(), 100000);

    ASSERT_TRUE (stream->setPosition (100000));
    {
        const test::ScopedFileSizeLimit limit (150000);
        for (int i = 0; i < 3 && stream->getError() == 0; ++i)
            stream->write (block.data(), block.size());
        stream->flush();
    }

    EXPECT_EQ (stream->getError(), EFBIG);
    EXPECT_FALSE (stream->write ("y", 1));
    stream->flush();
    EXPECT_EQ (stream->getError(), EFBIG);

    EXPECT_EQ (FileWriteStream::open (temp.child ("no/such/folder/f"), error), nullptr);
    EXPECT_EQ (error, ENOENT);
}

} // namespace
} // namespace quenwick
