/*
 * Follows audio files through the library: scanning turns paths into import items, importing
 * copies them into Media and adds tracks, and removing takes tracks out with a record that can
 * restore them or have their files trashed. The tests run on temporary folders, many through
 * StoreFixture, which joins a store to a listener that records its notifications. Saves are handed
 * to a writer, so a test waits for them before it reads library.json. Importing does not decode
 * the sound, which is why plain text under an audio name is enough for many tests.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/AudioFormats.h"
#include "audio/MediaTestSupport.h"
#include "library/FileNames.h"
#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "support/Collect.h"
#include "support/AudioFixtures.h"
#include "support/TempFolder.h"

using namespace quenwick;
using quenwick::test::ScopedEnv;
using quenwick::test::TempFolder;
using quenwick::test::idsOf;

namespace
{

struct RecordingListener : LibraryStore::Listener
{
    void libraryChanged() override { ++changes; }
    void filesCouldNotBeImported (const std::vector<juce::String>& names) override { failures.push_back (names); }

    // A failure report is kept as one list per call, so a test can tell a single report of two
    // names from two reports of one name.
    int changes = 0;
    std::vector<std::vector<juce::String>> failures;
};

// A store on its own root, with the real probe and the application's save delay, so that
// anything on disk right after a call was written at once.
struct StoreFixture
{
    // Members are built in the order they are declared: root must precede store, which takes its
    // path, and is destroyed after it. The listener is declared last and so dies first, which is
    // why the destructor has to unregister it before the members go.
    StoreFixture() : store (LibraryStore::Options { root.path(), 1.0, probeAudioFile })
    {
        store.addListener (&listener);
    }

    ~StoreFixture() { store.removeListener (&listener); }

    juce::File media (const juce::String& name) const { return fileInFolder (root.child ("Media"), name); }

    // The library once the saves handed to the writer are on disk.
    std::optional<LibraryDocument> savedDocument()
    {
        store.waitForSaves();
        const auto file = root.child ("library.json");
        // A missing file gives no value. Tests that delete library.json first rely on this to show
        // that the next call wrote it again.
        return file.existsAsFile() ? parseLibraryText (file.loadFileAsString()) : std::nullopt;
    }

    TempFolder root;
    LibraryStore store;
    RecordingListener listener;
};

bool writeWav (const juce::File& file, juce::int64 frames = 4410)
{
    test::FixtureAudio audio;
    audio.frames = frames;
    audio.sample = test::sineWave (440.0, audio.sampleRate);
    return file.getParentDirectory().createDirectory().wasOk() && test::writeAudioFixture (file, audio);
}

// For files whose content is never decoded, or must fail to decode. The text also serves as a mark
// that shows which source ended up under which name.
bool writeBytes (const juce::File& file, const juce::String& text)
{
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText (text);
}

// The source is not looked at here, so an item may name a file that does not exist. An empty title
// makes the store take one from the file name, and the duration is passed on without being
// measured.
ImportItem itemFor (const juce::File& source, const juce::String& title = "Title")
{
    ImportItem item;
    item.sourceFile = source;
    item.title = title;
    item.durationSeconds = 1.5;
    return item;
}

// Paths are compared relative to a base because the temporary folder's own name is not known
// beforehand. The order is kept, so the order of the files is tested too.
std::vector<juce::String> relativePaths (const std::vector<juce::File>& files, const juce::File& base)
{
    std::vector<juce::String> result;

    for (const auto& f : files)
        result.push_back (f.getRelativePathFrom (base));

    return result;
}

template <typename Tracks>
std::vector<juce::String> fileNamesOf (const Tracks& tracks)
{
    return test::collect (tracks, [] (const Track& t) { return t.fileName; });
}

// Links are removed before the temporary folder goes, so that nothing walks a cycle then.
struct ScopedLinks
{
    ~ScopedLinks()
    {
        // unlink removes the link itself and leaves its target alone, even where the target is a
        // folder.
        for (const auto& link : links)
            ::unlink (link.getFullPathName().toRawUTF8());
    }

    // The target is text and not a File because a relative one, such as "..", is stored as written
    // and resolved from the link's own folder. The link is noted before it is made; if making it
    // fails, the later unlink finds nothing.
    bool add (const juce::String& target, const juce::File& link)
    {
        links.push_back (link);
        return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    std::vector<juce::File> links;
};

using Names = std::vector<juce::String>;

} // namespace

TEST (ImportText, SupportedAudioExtensions)
{
    // The name alone decides, for none of these files exists. The part after the last dot counts,
    // in either case: "a.flac.mp3" is accepted, "a.wav.txt" is not, and "wav" has no extension.
    // Video types such as mp4 are refused here although the file chooser offers them.
    const std::pair<const char*, bool> cases[] = {
        { "a.mp3", true },  { "a.MP3", true },    { "a.m4a", true },   { "a.aac", true },
        { "a.Wav", true },  { "a.aif", true },    { "a.AIFF", true },  { "a.flac", true },
        { "a.caf", true },  { "a.ogg", true },    { "a.OPUS", true },  { "a.webm", true },
        { "a.wma", true },  { "a.bwf", true },    { "a.mp4", false },  { "a.wmv", false },
        { "notes.txt", false }, { "wav", false }, { "a.wav.txt", false }, { "a.flac.mp3", true },
        { "a.oga", true },  { "a.OGA", true },  { "a.mid", false },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (isSupportedAudioFile (juce::File ("/music").getChildFile (name)), expected) << name;
}

TEST (ImportText, TheChoosersPatternsNameEveryAudioAndVideoType)
{
    auto patterns = juce::StringArray::fromTokens (importFilePatterns(), ";", "");
    juce::StringArray expected;

    for (const auto& extension : audioFileExtensions())
        expected.add ("*." + extension);
    for (const auto& extension : videoFileExtensions())
        expected.add ("*." + extension);

    // The arrays are compared in order, so the audio patterns must come first and the video
    // patterns after them, without extras or repeats.
    EXPECT_EQ (patterns, expected);
    EXPECT_TRUE (patterns.contains ("*.ogg") && patterns.contains ("*.opus") && patterns.contains ("*.mp4"));

    // The two lists must not overlap, or a file would count as both sound and video.
    for (const auto& extension : videoFileExtensions())
        EXPECT_FALSE (audioFileExtensions().contains (extension)) << extension;
}

TEST (ImportText, CapitaliseWords)
{
    // A letter is raised at the start and after a space, "/" or "-", and the others stay as they
    // are: "mcCoy" becomes "McCoy" and "BASS" is unchanged. Outer white space is trimmed while the
    // double space in "a  b" remains. The accented case shows that this is not limited to ASCII.
    const std::pair<const char*, const char*> cases[] = {
        { "electric guitar", "Electric Guitar" },
        { "lead/rhythm", "Lead/Rhythm" },
        { "BASS", "BASS" },
        { "  rhythm guitar \t", "Rhythm Guitar" },
        { "slide-guitar", "Slide-Guitar" },
        { "a  b", "A  B" },
        { "mcCoy tyner", "McCoy Tyner" },
        { "\xc3\xa9lan vital", "\xc3\x89lan Vital" },
        { "", "" },
        { "   ", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (capitaliseWords (juce::CharPointer_UTF8 (input)), juce::String (juce::CharPointer_UTF8 (expected)))
            << input;
}

TEST (ImportScan, FolderFileAndMissingPaths)
{
    StoreFixture f;
    TempFolder drop;

    ASSERT_TRUE (writeWav (drop.child ("album/a.wav")));
    ASSERT_TRUE (writeWav (drop.child ("album/B.wav"), 22050));
    ASSERT_TRUE (writeBytes (drop.child ("album/notes.txt"), "liner notes"));
    ASSERT_TRUE (writeWav (drop.child ("album/sub/c.flac")));
    ASSERT_TRUE (test::writeTags (drop.child ("album/sub/c.flac"), { juce::String ("Blue Train"), juce::String ("Coltrane") }));

    const auto expanded = expandImportPaths ({ drop.child ("album") });
    // Sorting goes by character code, so "B.wav" precedes "a.wav". The text file is passed over
    // silently because it was found inside a folder; given directly, as further down, it is
    // reported.
    EXPECT_EQ (relativePaths (expanded, drop.child ("album")), (Names { "B.wav", "a.wav", "sub/c.flac" }));

    const auto folder = f.store.scanForImport ({ drop.child ("album") });
    ASSERT_EQ (folder.items.size(), 3u);
    EXPECT_TRUE (folder.rejectedFileNames.empty());

    // Without tags the title is the file name less its extension and the soloist is empty. The
    // tagged file below shows that tags win over the name.
    EXPECT_EQ (folder.items[0].title, "B");
    EXPECT_EQ (folder.items[0].soloist, "");
    EXPECT_DOUBLE_EQ (folder.items[0].durationSeconds, 0.5);
    EXPECT_EQ (folder.items[0].sourceFile, drop.child ("album/B.wav"));
    EXPECT_EQ (folder.items[0].videoFile, juce::File());
    EXPECT_EQ (folder.items[0].instrument, "");
    EXPECT_EQ (folder.items[1].title, "a");
    EXPECT_EQ (folder.items[2].title, "Blue Train");
    EXPECT_EQ (folder.items[2].soloist, "Coltrane");
    EXPECT_NE (folder.items[0].id, folder.items[1].id);

    // Given paths keep their order; a file dropped directly is reported whatever it is; a
    // missing or empty path vanishes without a trace.
    const auto mixed = f.store.scanForImport ({ drop.child ("album/notes.txt"), drop.child ("gone.wav"), juce::File(),
                                                drop.child ("album/a.wav") });
    ASSERT_EQ (mixed.items.size(), 1u);
    EXPECT_EQ (mixed.items[0].sourceFile, drop.child ("album/a.wav"));
    EXPECT_EQ (mixed.rejectedFileNames, (Names { "notes.txt" }));
}

TEST (ImportScan, UnreadableSupportedFilesAreRejected)
{
    StoreFixture f;
    TempFolder drop;

    test::FixtureAudio audio;
    audio.sample = test::sineWave (440.0, audio.sampleRate);
    ASSERT_TRUE (test::writeAudioFixture (drop.child ("real.m4a"), audio));
    ASSERT_TRUE (writeBytes (drop.child ("junk.m4a"), "this is not an MP4 file"));
    ASSERT_TRUE (writeBytes (drop.child ("junk.wav"), "this is not a RIFF file"));
    // A WAV without a single frame is a well-formed file, yet there is nothing to play, so it is
    // rejected like the two that cannot be read. The rejected names keep the order in which the
    // paths were given.
    ASSERT_TRUE (writeWav (drop.child ("empty.wav"), 0));

    const auto result = f.store.scanForImport ({ drop.child ("real.m4a"), drop.child ("junk.m4a"), drop.child ("junk.wav"),
                                                 drop.child ("empty.wav") });
    ASSERT_EQ (result.items.size(), 1u);
    EXPECT_EQ (result.items[0].sourceFile, drop.child ("real.m4a"));
    EXPECT_EQ (result.rejectedFileNames, (Names { "junk.m4a", "junk.wav", "empty.wav" }));
}

TEST (ImportScan, WithoutProbeEveryFileIsUnreadable)
{
    TempFolder root, drop;
    ASSERT_TRUE (writeWav (drop.child ("a.wav")));

    // The empty third option leaves the store without a probe. A good WAV is then listed as
    // rejected instead of being imported with an unknown duration.
    LibraryStore store (LibraryStore::Options { root.path(), 1.0, {} });
    const auto result = store.scanForImport ({ drop.child ("a.wav") });
    EXPECT_TRUE (result.items.empty());
    EXPECT_EQ (result.rejectedFileNames, (Names { "a.wav" }));
}

TEST (ImportScan, NamedPipesAreNeverOpened)
{
    StoreFixture f;
    TempFolder drop;

    ASSERT_TRUE (writeWav (drop.child ("folder/real.wav")));
    // Opening a pipe for reading waits until something opens it for writing, which never happens
    // here, so a mistake would show as a test that hangs. The name has a supported extension on
    // purpose: the kind of file has to be checked before it is opened.
    ASSERT_EQ (::mkfifo (drop.child ("folder/pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // Reading either pipe would block for ever.
    const auto result = f.store.scanForImport ({ drop.child ("folder"), drop.child ("folder/pipe.wav") });
    ASSERT_EQ (result.items.size(), 1u);
    EXPECT_EQ (result.items[0].sourceFile, drop.child ("folder/real.wav"));
    // The pipe is met twice but named once: inside the folder it is skipped in silence, and the
    // path given directly is what gets reported.
    EXPECT_EQ (result.rejectedFileNames, (Names { "pipe.wav" }));

    // Nor is one copied into the library.
    const auto tracks = f.store.importItems ({ itemFor (drop.child ("folder/pipe.wav")) });
    EXPECT_TRUE (tracks.empty());
    ASSERT_EQ (f.listener.failures.size(), 1u);
    EXPECT_EQ (f.listener.failures[0], (Names { "pipe.wav" }));
}

TEST (ImportScan, FolderLinksNeitherLoopNorRepeatFiles)
{
    TempFolder temp;
    ScopedLinks links;
    const auto root = temp.child ("root");
    const auto outside = temp.child ("outside");

    ASSERT_TRUE (writeBytes (root.getChildFile ("x.wav"), "x"));
    ASSERT_TRUE (writeBytes (root.getChildFile (".hidden.wav"), "h"));
    ASSERT_TRUE (writeBytes (root.getChildFile ("sub/y.wav"), "y"));
    ASSERT_TRUE (writeBytes (outside.getChildFile ("ext.wav"), "e"));

    // The first three links lead back into folders already being walked. The next two are second
    // names for files that the walk also finds under their real names, then two links share one
    // outside folder, and the last has no target.
    ASSERT_TRUE (links.add ("..", root.getChildFile ("sub/up")));
    ASSERT_TRUE (links.add (".", root.getChildFile ("sub/self")));
    ASSERT_TRUE (links.add (root.getFullPathName(), root.getChildFile ("sub/root")));
    ASSERT_TRUE (links.add ("x.wav", root.getChildFile ("alias.wav")));
    ASSERT_TRUE (links.add ("sub/y.wav", root.getChildFile ("a-link.wav")));
    ASSERT_TRUE (links.add (outside.getFullPathName(), root.getChildFile ("linked")));
    ASSERT_TRUE (links.add (outside.getFullPathName(), root.getChildFile ("linked2")));
    ASSERT_TRUE (links.add ("nowhere.wav", root.getChildFile ("broken.wav")));

    // A real file wins over a link to it even where the link sorts first: "x.wav" is listed and
    // "alias.wav" is not. Of two links to one folder, the first by name, "linked", supplies the
    // path. Hidden files are included, and the link without a target leaves no entry.
    EXPECT_EQ (relativePaths (expandImportPaths ({ root }), root),
               (Names { ".hidden.wav", "linked/ext.wav", "sub/y.wav", "x.wav" }));

    // A link given directly is a folder like any other.
    ASSERT_TRUE (writeBytes (temp.child ("solo/s.wav"), "s"));
    ASSERT_TRUE (links.add (".", temp.child ("solo/me")));
    // The link leads to the folder that contains it, and the result keeps the path through the
    // link, "solo/me/s.wav", instead of the resolved one.
    EXPECT_EQ (relativePaths (expandImportPaths ({ temp.child ("solo/me") }), temp.path()), (Names { "solo/me/s.wav" }));
}

// A good WAV whose name is not text (bytes FF FE), found in a dropped folder, is read through a
// link with a readable name, and its copy in Media takes that name: JUCE's File, which holds
// text, would name no file at all. What cannot be read is named, and its link removed; without a
// folder for links every such file is named.
TEST (ImportScan, FilesWhoseNamesAreNotTextAreReadThroughAReadableLink)
{
    StoreFixture f;
    TempFolder drop, links;
    const auto base = drop.path().getFullPathName().toStdString();

    // The new path is passed as raw bytes straight to rename, because a juce::File could not hold
    // it. The files are therefore made under readable names first and moved afterwards.
    const auto moveTo = [] (const juce::File& from, const std::string& to)
    {
        return ::rename (from.getFullPathName().toRawUTF8(), to.c_str()) == 0;
    };

    ASSERT_TRUE (writeWav (drop.child ("made/take.wav"), 8820));
    ASSERT_TRUE (writeWav (drop.child ("made/inner.wav")));
    ASSERT_TRUE (writeBytes (drop.child ("made/junk.wav"), "not audio"));
    ASSERT_TRUE (drop.child ("album").createDirectory().wasOk());
    // Here the folder has the unreadable name. "inner.wav" is plain text itself, but its whole
    // path is not, so it needs a link just as the others do.
    ASSERT_EQ (::mkdir ((base + "/album/set\xff").c_str(), 0700), 0);
    ASSERT_TRUE (moveTo (drop.child ("made/take.wav"), base + "/album/take\xff\xfe.wav"));
    ASSERT_TRUE (moveTo (drop.child ("made/inner.wav"), base + "/album/set\xff/inner.wav"));
    ASSERT_TRUE (moveTo (drop.child ("made/junk.wav"), base + "/album/junk\xff.wav"));

    // A byte that is not valid UTF-8 is shown as one replacement character, U+FFFD. The two bytes
    // FF FE in the take's name therefore become two of them.
    const auto replacement = juce::String::charToString (0xfffd);
    const auto scan = scanForImport ({ drop.child ("album") }, probeAudioFile, links.path());

    ASSERT_EQ (scan.items.size(), 2u);
    EXPECT_EQ (scan.items[0].title, "inner");
    EXPECT_EQ (scan.items[1].title, "take" + replacement + replacement);
    EXPECT_DOUBLE_EQ (scan.items[1].durationSeconds, 0.2);
    EXPECT_EQ (scan.rejectedFileNames, (Names { "junk" + replacement + ".wav" }));
    // The links are handed back in item order, and they are the items' source files. They have to
    // exist until the import has copied from them, which is why importItems runs below while the
    // links folder is still there.
    EXPECT_EQ (scan.readableLinks, (std::vector<juce::File> { scan.items[0].sourceFile, scan.items[1].sourceFile }));
    EXPECT_EQ (links.path().getNumberOfChildFiles (juce::File::findDirectories), 2) << "the rejected file's link is gone";

    const auto tracks = f.store.importItems (scan.items);
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (tracks[1].fileName, "take" + replacement + replacement + ".wav");
    // The size is that of the audio behind the link: 8820 frames take more than 8820 bytes,
    // whereas a link's own size would be just the length of its target path. The next two checks
    // show that Media received the sound and not another link.
    EXPECT_GT (scan.items[1].sourceFile.getSize(), 8820);
    EXPECT_EQ (f.media (tracks[1].fileName).getSize(), scan.items[1].sourceFile.getSize());
    EXPECT_FALSE (f.media (tracks[1].fileName).isSymbolicLink());
    EXPECT_EQ (f.savedDocument()->tracks.size(), 2u);

    // No folder for links is passed this time. The rejected files come in path order, "junk", then
    // the file inside "set", then "take", and just the file's own name is shown, so "inner.wav"
    // looks ordinary although its folder is what made it unreadable.
    const auto unlinked = scanForImport ({ drop.child ("album") }, probeAudioFile);
    EXPECT_TRUE (unlinked.items.empty());
    EXPECT_EQ (unlinked.rejectedFileNames, (Names { "junk" + replacement + ".wav", "inner.wav", "take" + replacement + replacement + ".wav" }));
}

TEST (ImportText, OneLineFields)
{
    // A run of line breaks becomes one space, and breaks at either end vanish: "a\n\n\nb" gives "a
    // b". Tabs and the Unicode line, paragraph and next-line characters count as well. Ordinary
    // spaces at the ends are kept, so this is not a trim.
    const std::pair<const char*, const char*> cases[] = {
        { "Two\nLines", "Two Lines" },
        { "Dos\r\nLines", "Dos Lines" },
        { "\nTitle\n\n", "Title" },
        { "a\n\n\nb", "a b" },
        { "tab\there", "tab here" },
        { "line\xe2\x80\xa8separator\xe2\x80\xa9paragraph", "line separator paragraph" },
        { "next\xc2\x85line", "next line" },
        { " kept as it is ", " kept as it is " },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (singleLine (juce::CharPointer_UTF8 (input)), juce::String (juce::CharPointer_UTF8 (expected))) << input;
}

TEST (ImportScan, TitlesFromNamesAndTagsTakeNoLineBreaks)
{
    StoreFixture f;
    TempFolder drop;
    ASSERT_TRUE (writeWav (drop.child ("Night\nTrain.wav")));
    ASSERT_TRUE (writeWav (drop.child ("tagged.flac")));
    ASSERT_TRUE (test::writeTags (drop.child ("tagged.flac"), { juce::String ("Blue\nTrain"), juce::String ("John\r\nColtrane") }));

    const auto scan = f.store.scanForImport ({ drop.child ("Night\nTrain.wav"), drop.child ("tagged.flac") });
    ASSERT_EQ (scan.items.size(), 2u);
    EXPECT_EQ (scan.items[0].title, "Night Train");
    EXPECT_EQ (scan.items[1].title, "Blue Train");
    EXPECT_EQ (scan.items[1].soloist, "John Coltrane");

    // What arrives at the store by another way is made one line too.
    auto item = itemFor (drop.child ("Night\nTrain.wav"), "");
    // The title was left empty above, so the name with the line break is used and has to be
    // cleaned too. For the instrument the break must turn into a space before words are
    // capitalised, or "guitar" would not be seen as a word of its own.
    item.soloist = "Oscar\nPeterson";
    item.instrument = "rhythm\nguitar";
    const auto tracks = f.store.importItems ({ item });
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].title, "Night Train");
    EXPECT_EQ (tracks[0].soloist, "Oscar Peterson");
    EXPECT_EQ (tracks[0].instrument, "Rhythm Guitar");
}

// A tag, or a text pasted into the import sheet, longer than anyone types is cut between two
// characters, as the library file's are when read.
TEST (ImportScan, ShownTextsLongerThanAnyoneTypesAreCut)
{
    StoreFixture f;
    TempFolder drop;
    ASSERT_TRUE (writeWav (drop.child ("take.wav")));

    // The euro sign takes three bytes, so the text is 9000 bytes long, and a limit counted in
    // bytes can fall inside a character. That startsWith holds shows the cut left no broken
    // character at the end; the lower bound of 1000 characters rules out a cut that throws away
    // nearly everything.
    const auto euros = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 3000);
    const auto cut = cutToShownLength (euros);
    ASSERT_LE ((size_t) cut.getNumBytesAsUTF8(), maxShownTextBytes);
    ASSERT_TRUE (euros.startsWith (cut) && cut.length() > 1000);

    // The probe is replaced by one that returns the long text as title and soloist, so no real tag
    // of that length has to be written. The duration of 1.0 lets the file pass as playable.
    const auto scan = scanForImport ({ drop.child ("take.wav") }, [&] (const juce::File&)
    {
        return std::optional<AudioFileInfo> (AudioFileInfo { 1.0, euros, euros });
    });
    ASSERT_EQ (scan.items.size(), 1u);
    EXPECT_EQ (scan.items[0].title, cut);
    EXPECT_EQ (scan.items[0].soloist, cut);

    auto item = itemFor (drop.child ("take.wav"), euros);
    item.soloist = euros;
    // An instrument also goes through capitalisation. Euro signs have no capitals, so the same
    // expected text serves for the three fields.
    item.instrument = euros;
    const auto tracks = f.store.importItems ({ item });
    ASSERT_EQ (tracks.size(), 1u);
    EXPECT_EQ (tracks[0].title, cut);
    EXPECT_EQ (tracks[0].soloist, cut);
    EXPECT_EQ (tracks[0].instrument, cut);
}

TEST (ImportItems, CopiesAreWholeOrNotThere)
{
    TempFolder root;
    TempFolder drop;
    ASSERT_TRUE (writeBytes (drop.child ("small.wav"), "small"));
    const auto big = drop.child ("big.wav");
    {
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        // Five mebibytes are enough for the copy to be interrupted partway, both by the callback
        // and by the file size limit below.
        ASSERT_TRUE (out.writeRepeatedByte (7, 5u << 20));
    }
    const std::vector<ImportItem> items { itemFor (drop.child ("small.wav")), itemFor (big) };
    const auto media = root.child ("Media");
    const auto filesInMedia = [&media]
    {
        Names names;
        // The search includes folders and hidden files, so an unfinished part, whose name starts
        // with a dot, would be seen. The result is sorted because a directory listing has no
        // promised order.
        for (const auto& file : media.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            names.push_back (file.getFileName());
        std::sort (names.begin(), names.end());
        return names;
    };

    // Stopped in the middle of the second file: the first goes again, and no part stays.
    int asked = 0;
    // The callback says whether to go on: it returns true three times and false on the fourth. No
    // value comes back then, which sets a stopped import apart from one where a file could not be
    // copied. The count checked next proves that the copy really got as far as the refusal.
    EXPECT_FALSE (copyImportItems (root.path(), items, [&asked] { return ++asked < 4; }).has_value());
    EXPECT_GE (asked, 4);
    EXPECT_TRUE (filesInMedia().empty());

    // Failing in the middle, as on a full disk: that item is not copied, and leaves nothing.
    {
        // The limit is 1 MiB, which the five-byte file fits in and the 5 MiB file does not. It
        // holds for the block alone, so that the later copies can succeed.
        test::ScopedFileSizeLimit limit (1 << 20);
        const auto copied = copyImportItems (root.path(), items, [] { return true; });
        ASSERT_TRUE (copied.has_value());
        // The failed item keeps its place with an empty name, so results still match the items by
        // position.
        EXPECT_EQ (test::collect (*copied, [] (const CopiedImportItem& c) { return c.mediaFileName; }), (Names { "small.wav", "" }));
    }
    EXPECT_EQ (filesInMedia(), (Names { "small.wav" }));

    // A part a killed program left goes with the next copy; one still being written, and a
    // hidden file of the user's, stay.
    const auto abandoned = media.getChildFile ("." + juce::Uuid().toDashedString() + ".part");
    const auto recent = media.getChildFile ("." + juce::Uuid().toDashedString() + ".part");
    const auto users = media.getChildFile (".draft.part");
    for (const auto& file : { abandoned, recent, users })
        ASSERT_TRUE (writeBytes (file, "part"));
    // Name and age both count. The user's file is as old as the abandoned part but has no UUID in
    // its name, and the recent part has the right form but is new; just the one that meets both
    // conditions may be deleted.
    for (const auto& file : { abandoned, users })
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    // Whole, under the next free names, in item order.
    const auto copied = copyImportItems (root.path(), items, [] { return true; });
    ASSERT_TRUE (copied.has_value());
    // "small.wav" is still there from the limited run, so this copy becomes "small-2.wav". The big
    // file left nothing behind when it failed, so its plain name is free.
    EXPECT_EQ (test::collect (*copied, [] (const CopiedImportItem& c) { return c.mediaFileName; }), (Names { "small-2.wav", "big.wav" }));
    EXPECT_EQ ((*copied)[1].item, items[1]);
    EXPECT_EQ (media.getChildFile ("big.wav").getSize(), big.getSize());
    Names left { ".draft.part", recent.getFileName(), "big.wav", "small-2.wav", "small.wav" };
    std::sort (left.begin(), left.end());
    EXPECT_EQ (filesInMedia(), left);
}

TEST (ImportItems, NameClashesGetNumbers)
{
    StoreFixture f;
    TempFolder drop;

    std::vector<ImportItem> items;

    for (int i = 0; i < 3; ++i)
    {
        // Three folders hold a file of the same name with different text, which later tells the
        // copies apart: "take-3.mp3" must contain "take 2", the third source counted from zero.
        const auto source = drop.child ("take" + juce::String (i) + "/take.mp3");
        ASSERT_TRUE (writeBytes (source, "take " + juce::String (i)));
        items.push_back (itemFor (source));
    }

    EXPECT_EQ (fileNamesOf (f.store.importItems ({ items[0] })), (Names { "take.mp3" }));
    // Both items belong to one call, so the second must see the name the first has just taken,
    // besides the one already in Media.
    EXPECT_EQ (fileNamesOf (f.store.importItems ({ items[1], items[2] })), (Names { "take-2.mp3", "take-3.mp3" }));
    EXPECT_EQ (fileNamesOf (f.store.getDocument().tracks), (Names { "take.mp3", "take-2.mp3", "take-3.mp3" }));
    EXPECT_EQ (f.media ("take-3.mp3").loadFileAsString(), "take 2");

    // Without an extension, and with a folder in the way.
    ASSERT_TRUE (writeBytes (f.media ("take"), "x"));
    ASSERT_TRUE (f.media ("solo-2.wav").createDirectory().wasOk());
    ASSERT_TRUE (writeBytes (f.media ("solo.wav"), "x"));
    EXPECT_EQ (f.store.uniqueMediaFile ("take"), f.media ("take-2"));
    // The number starts at 2 and goes before the extension. A folder blocks a name as a file does:
    // "solo.wav" and "solo-2.wav" are both taken, which leaves "solo-3.wav".
    EXPECT_EQ (f.store.uniqueMediaFile ("solo.wav"), f.media ("solo-3.wav"));
    EXPECT_EQ (f.store.uniqueMediaFile ("new.flac"), f.media ("new.flac"));
}

TEST (ImportItems, FailedCopiesAreReportedOnceAndTheRestImported)
{
    StoreFixture f;
    TempFolder drop;

    ASSERT_TRUE (writeBytes (drop.child ("one.wav"), "1"));
    ASSERT_TRUE (writeBytes (drop.child ("gone.wav"), "g"));
    ASSERT_TRUE (writeBytes (drop.child ("two.wav"), "2"));

    const std::vector<ImportItem> items { itemFor (drop.child ("one.wav")), itemFor (drop.child ("gone.wav")),
                                          itemFor (drop.child ("two.wav")),
                                          // Its own target once the name is free: still nothing to import.
                                          itemFor (f.media ("ghost.wav")) };
    // The file goes after its item was made, as when something is deleted between scan and import.
    // The failure must not stop "two.wav", which follows it.
    ASSERT_TRUE (drop.child ("gone.wav").deleteFile());

    const auto tracks = f.store.importItems (items);

    EXPECT_EQ (fileNamesOf (tracks), (Names { "one.wav", "two.wav" }));
    EXPECT_EQ (idsOf (f.store.getDocument().tracks), idsOf (tracks));
    EXPECT_FALSE (f.media ("gone.wav").exists());
    EXPECT_FALSE (f.media ("ghost.wav").exists());

    ASSERT_EQ (f.listener.failures.size(), 1u);
    // Both failures arrive in a single report, in item order, and the import as a whole causes one
    // change notification.
    EXPECT_EQ (f.listener.failures[0], (Names { "gone.wav", "ghost.wav" }));
    EXPECT_EQ (f.listener.changes, 1);

    const auto saved = f.savedDocument();
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (idsOf (saved->tracks), idsOf (tracks));

    // Nothing to import still saves and notifies, and reports no failure.
    ASSERT_TRUE (f.root.child ("library.json").deleteFile());
    EXPECT_TRUE (f.store.importItems ({}).empty());
    EXPECT_TRUE (f.savedDocument().has_value());
    EXPECT_EQ (f.listener.changes, 2);
    EXPECT_EQ (f.listener.failures.size(), 1u);
}

TEST (ImportItems, ItemsNotCopiedAreHandedBackInOrder)
{
    StoreFixture f;
    TempFolder drop;

    // Two sources under one name: the store's numbered copy must not be mistaken for the other.
    ASSERT_TRUE (writeBytes (drop.child ("a/take.wav"), "a"));
    ASSERT_TRUE (writeBytes (drop.child ("b/take.wav"), "b"));
    const std::vector<ImportItem> items { itemFor (drop.child ("gone.wav"), "First"), itemFor (drop.child ("a/take.wav")),
                                          itemFor (drop.child ("missing/take.wav")), itemFor (drop.child ("b/take.wav")) };

    // Passing this list makes importItems hand back the items that failed, whole and not just by
    // name, so that a caller can offer them again.
    std::vector<ImportItem> notCopied;
    const auto tracks = f.store.importItems (items, &notCopied);

    EXPECT_EQ (fileNamesOf (tracks), (Names { "take.wav", "take-2.wav" }));
    // Three of the four sources are called "take.wav", so a comparison by name could not tell the
    // failed one from the two that were copied as "take.wav" and "take-2.wav".
    EXPECT_EQ (notCopied, (std::vector<ImportItem> { items[0], items[2] }));
    ASSERT_EQ (f.listener.failures.size(), 1u);
    EXPECT_EQ (f.listener.failures[0], (Names { "gone.wav", "take.wav" }));
}

TEST (ImportItems, TrackFieldsFromTheItem)
{
    StoreFixture f;
    TempFolder drop;
    ASSERT_TRUE (writeBytes (drop.child ("Night Train.flac"), "n"));

    auto item = itemFor (drop.child ("Night Train.flac"), "");
    item.soloist = "Oscar";
    item.instrument = "  rhythm guitar ";
    item.durationSeconds = 187.25;

    const auto tracks = f.store.importItems ({ item });
    ASSERT_EQ (tracks.size(), 1u);
    const auto& t = tracks[0];

    EXPECT_EQ (t.title, "Night Train");
    EXPECT_EQ (t.soloist, "Oscar");
    EXPECT_EQ (t.instrument, "Rhythm Guitar");
    EXPECT_EQ (t.fileName, "Night Train.flac");
    EXPECT_EQ (t.videoFileName, "");
    EXPECT_FALSE (t.year.has_value());
    EXPECT_DOUBLE_EQ (t.duration, 187.25);
    // The track gets an id of its own instead of the item's. The same item is imported again
    // below, and sharing the id would give two tracks one identity.
    EXPECT_NE (t.id, item.id);
    EXPECT_DOUBLE_EQ (t.speed, 1.0);
    EXPECT_TRUE (eqBandsEqual (t.bands, defaultEqBands()));

    item.title = "Given";
    EXPECT_EQ (f.store.importItems ({ item })[0].title, "Given");
}

TEST (ImportItems, VideoIsCopiedBesideTheSound)
{
    StoreFixture f;
    TempFolder drop;
    ASSERT_TRUE (writeBytes (drop.child ("clip.wav"), "sound"));
    ASSERT_TRUE (writeBytes (drop.child ("clip.mp4"), "pictures"));
    ASSERT_TRUE (drop.child ("folder.mp4").createDirectory().wasOk());

    auto withVideo = [&] (const juce::File& video)
    {
        auto item = itemFor (drop.child ("clip.wav"));
        item.videoFile = video;
        return item;
    };

    // The same video given twice is copied twice, so neither track depends on the other's file. A
    // missing video, or a folder in its place, costs the track its picture but not its sound, and
    // is not reported as a failed import.
    const auto tracks = f.store.importItems ({ withVideo (drop.child ("clip.mp4")), withVideo (drop.child ("clip.mp4")),
                                               withVideo (drop.child ("missing.mp4")), withVideo (drop.child ("folder.mp4")) });
    ASSERT_EQ (tracks.size(), 4u);
    EXPECT_EQ (tracks[0].videoFileName, "clip.mp4");
    EXPECT_EQ (tracks[1].videoFileName, "clip-2.mp4");
    EXPECT_EQ (tracks[2].videoFileName, "");
    EXPECT_EQ (tracks[3].videoFileName, "");
    EXPECT_EQ (f.media ("clip-2.mp4").loadFileAsString(), "pictures");
    EXPECT_TRUE (drop.child ("clip.mp4").existsAsFile());
    EXPECT_TRUE (f.listener.failures.empty());
}

namespace
{

// Five imported tracks t0..t4; group "both" = {t1, t2}, group "alone" = {t3}; t3 selected.
struct RemovalFixture : StoreFixture
{
    // The base class is complete before this body runs, so the store can be used here. Import
    // keeps item order, which is what lets tracks[i] stand for the title "t" plus i. The snapshot
    // and the reset of the counter come last, so tests compare with the finished state and count
    // just their own changes.
    RemovalFixture()
    {
        std::vector<ImportItem> items;

        for (int i = 0; i < 5; ++i)
        {
            const auto source = drop.child ("t" + juce::String (i) + ".wav");
            writeBytes (source, "track " + juce::String (i));
            items.push_back (itemFor (source, "t" + juce::String (i)));
        }

        tracks = store.importItems (items);
        store.createGroup ("both", { tracks[1].id, tracks[2].id });
        store.createGroup ("alone", { tracks[3].id });
        store.updateDocument ([this] (LibraryDocument& d) { d.selectedTrackID = tracks[3].id; });
        before = store.getDocument();
        listener.changes = 0;
    }

    TempFolder drop;
    std::vector<Track> tracks;
    LibraryDocument before;
};

} // namespace

TEST (RemoveTracks, RemovalAndRestoreBringBackTracksGroupsAndSelection)
{
    RemovalFixture f;
    ASSERT_EQ (f.before.groups.size(), 2u);
    ASSERT_TRUE (f.root.child ("library.json").deleteFile());

    // The ids are given out of order along with a new one that matches no track. The record lists
    // the two matches in document order, with the positions 1 and 3 they had before either was
    // taken out; restoring depends on those original positions.
    const auto record = f.store.removeTracks ({ f.tracks[3].id, f.tracks[1].id, juce::Uuid() });

    ASSERT_EQ (record.removed.size(), 2u);
    EXPECT_EQ (record.removed[0].index, 1);
    EXPECT_EQ (record.removed[0].track, f.tracks[1]);
    EXPECT_EQ (record.removed[1].index, 3);
    // The record keeps the groups as they were before the removal, including "alone", which loses
    // its one track and disappears from the document. Without that copy the group could not be
    // brought back.
    EXPECT_EQ (record.groups, f.before.groups);
    EXPECT_EQ (record.selectedTrackID, f.tracks[3].id);

    const auto& doc = f.store.getDocument();
    EXPECT_EQ (idsOf (doc.tracks), (std::vector<juce::Uuid> { f.tracks[0].id, f.tracks[2].id, f.tracks[4].id }));
    ASSERT_EQ (doc.groups.size(), 1u);
    EXPECT_EQ (doc.groups[0].name, "both");
    EXPECT_EQ (doc.groups[0].trackIDs, (std::vector<juce::Uuid> { f.tracks[2].id }));
    // The selected track was among those removed, so the selection is cleared instead of pointing
    // to a track that is gone.
    EXPECT_FALSE (doc.selectedTrackID.has_value());
    EXPECT_EQ (f.listener.changes, 1);
    f.store.waitForSaves();
    ASSERT_TRUE (f.savedDocument().has_value());
    EXPECT_EQ (f.savedDocument()->tracks.size(), 3u);

    f.store.restoreRemovedTracks (record);
    // The whole document is compared, so order, groups and selection must come back exactly, not
    // just the tracks.
    EXPECT_EQ (f.store.getDocument(), f.before);
    EXPECT_EQ (f.listener.changes, 2);
    f.store.waitForSaves();
    EXPECT_EQ (*f.savedDocument(), f.before);

    // A second restore of the same record must not duplicate ids.
    f.store.restoreRemovedTracks (record);
    EXPECT_EQ (f.store.getDocument(), f.before);

    // Nothing matched: still saved and notified, nothing recorded.
    const auto none = f.store.removeTracks ({ juce::Uuid() });
    EXPECT_TRUE (none.removed.empty());
    // The four notifications are the removal, the two restores and this call: the two that changed
    // nothing notified as well.
    EXPECT_EQ (f.listener.changes, 4);
    EXPECT_EQ (f.store.getDocument().tracks.size(), 5u);
}

TEST (RemoveTracks, RestoreInsertsAtMostAtTheEnd)
{
    RemovalFixture f;

    // The record says index 4. By the time it is restored, t0 and t1 are gone too and two tracks
    // remain, so the index is limited to 2 and t4 goes to the end.
    const auto last = f.store.removeTracks ({ f.tracks[4].id });
    f.store.removeTracks ({ f.tracks[0].id, f.tracks[1].id });
    f.store.restoreRemovedTracks (last);

    EXPECT_EQ (idsOf (f.store.getDocument().tracks),
               (std::vector<juce::Uuid> { f.tracks[2].id, f.tracks[3].id, f.tracks[4].id }));

    // A damaged record with a negative index lands at the front instead of out of range.
    auto damaged = f.store.removeTracks ({ f.tracks[3].id });
    damaged.removed[0].index = -7;
    f.store.restoreRemovedTracks (damaged);
    EXPECT_EQ (f.store.getDocument().tracks.front().id, f.tracks[3].id);
}

TEST (PurgeRemovedTracks, TrashesMediaDeletesPeaksAndKeepsSharedFiles)
{
    RemovalFixture f;
    // The trash lies below XDG_DATA_HOME, so this moves it into the temporary folder. Without it
    // the test would put files into the real trash of whoever runs it.
    ScopedEnv dataHome ("XDG_DATA_HOME", f.drop.child ("data").getFullPathName().toRawUTF8());
    const auto trashFiles = f.drop.child ("data/Trash/files");
    const auto trashInfo = f.drop.child ("data/Trash/info");

    // t0 owns its video; t1 shares its media name with t2; t3 shares its video with t4.
    ASSERT_TRUE (writeBytes (f.media ("own.mp4"), "own video"));
    ASSERT_TRUE (writeBytes (f.media ("shared.mp4"), "shared video"));
    f.store.updateTrack (f.tracks[0].id, [] (Track& t) { t.videoFileName = "own.mp4"; });
    // This track names the video of t0 as well, but it is removed along with t0, so its use does
    // not hold the file back. No track names "t1.wav" after this change, which is why that file
    // outlasts the purge.
    f.store.updateTrack (f.tracks[1].id, [&] (Track& t) { t.fileName = f.tracks[2].fileName; t.videoFileName = "own.mp4"; });
    f.store.updateTrack (f.tracks[3].id, [] (Track& t) { t.videoFileName = "shared.mp4"; });
    f.store.updateTrack (f.tracks[4].id, [] (Track& t) { t.videoFileName = "shared.mp4"; });

    // The overviews are written after the names were changed, so they lie where the store will
    // look for them when it purges.
    for (const auto& t : f.tracks)
        ASSERT_TRUE (writeBytes (f.store.peaksFileFor (t), "peaks"));

    const auto record = f.store.removeTracks ({ f.tracks[0].id, f.tracks[1].id, f.tracks[3].id });
    std::vector<Track> removed;

    for (const auto& r : record.removed)
        removed.push_back (r.track);

    // The tracks must have left the document before this call: a file stays if a remaining track
    // still names it, as t2 and t4 do here.
    f.store.deleteFilesOfRemovedTracks (removed);

    // t0: sound and video to the trash, with their .trashinfo; the overview gone for good.
    EXPECT_FALSE (f.media ("t0.wav").exists());
    EXPECT_EQ (trashFiles.getChildFile ("t0.wav").loadFileAsString(), "track 0");
    EXPECT_TRUE (trashInfo.getChildFile ("t0.wav.trashinfo").loadFileAsString()
                     .contains ("Path=" + f.media ("t0.wav").getFullPathName() + "\n"));
    EXPECT_FALSE (f.media ("own.mp4").exists());
    EXPECT_EQ (trashFiles.getChildFile ("own.mp4").loadFileAsString(), "own video");
    EXPECT_FALSE (f.store.peaksFileFor (f.tracks[0]).exists());
    EXPECT_FALSE (trashFiles.getChildFile (f.store.peaksFileFor (f.tracks[0]).getFileName()).exists());

    // t1 shares its sound with t2, which stays: every one of its files stays.
    EXPECT_EQ (f.media ("t2.wav").loadFileAsString(), "track 2");
    EXPECT_TRUE (f.store.peaksFileFor (f.tracks[1]).existsAsFile());

    // t3's sound goes, its video stays for t4.
    EXPECT_FALSE (f.media ("t3.wav").exists());
    EXPECT_TRUE (trashFiles.getChildFile ("t3.wav").existsAsFile());
    EXPECT_EQ (f.media ("shared.mp4").loadFileAsString(), "shared video");
    EXPECT_FALSE (f.store.peaksFileFor (f.tracks[3]).exists());

    // The rest is untouched.
    EXPECT_TRUE (f.media ("t1.wav").existsAsFile());
    EXPECT_TRUE (f.media ("t4.wav").existsAsFile());
    EXPECT_TRUE (f.store.peaksFileFor (f.tracks[4]).existsAsFile());
}

TEST (PurgeRemovedTracks, DeletesWhenTrashFailsAndNeverLeavesMedia)
{
    RemovalFixture f;

    // The trash cannot be made under a plain file.
    ASSERT_TRUE (writeBytes (f.drop.child ("blocker"), "x"));
    // The path runs through a plain file, so the trash folder cannot be created. The purge then
    // has to delete the media outright, which shows in "t0.wav" being gone with no trash to hold
    // it.
    ScopedEnv dataHome ("XDG_DATA_HOME", f.drop.child ("blocker/data").getFullPathName().toRawUTF8());

    // Stored names that would reach outside Media.
    ASSERT_TRUE (writeBytes (f.root.child ("precious.txt"), "keep"));
    // Seen from Media, these names lead to library.json and to a file of the user's in the root,
    // and the ".." below names the root itself. Being named by a removed track must not be enough
    // to get them deleted.
    f.store.updateTrack (f.tracks[1].id, [] (Track& t) { t.fileName = "../library.json"; t.videoFileName = "../precious.txt"; });
    f.store.updateTrack (f.tracks[2].id, [] (Track& t) { t.fileName = ".."; });
    f.store.save();

    const auto record = f.store.removeTracks ({ f.tracks[0].id, f.tracks[1].id, f.tracks[2].id });
    std::vector<Track> removed;

    for (const auto& r : record.removed)
        removed.push_back (r.track);

    f.store.deleteFilesOfRemovedTracks (removed);

    EXPECT_FALSE (f.media ("t0.wav").exists());
    EXPECT_FALSE (f.drop.child ("blocker/data").exists());
    EXPECT_TRUE (f.root.child ("library.json").existsAsFile());
    EXPECT_EQ (f.root.child ("precious.txt").loadFileAsString(), "keep");
    EXPECT_TRUE (f.root.child ("Media").isDirectory());
    EXPECT_TRUE (f.media ("t1.wav").existsAsFile());
}

namespace
{

// The calls that delete files take plain tracks, while a removal record also holds their
// positions.
std::vector<Track> tracksOf (const RemovedTracks& record)
{
    return test::collect (record.removed, [] (const RemovedTrack& r) { return r.track; });
}

// The names that entered the root (a replaced library.json) and left Media, in the order the
// kernel saw them.
struct FolderEvents
{
    // Both folders are watched through one descriptor because its queue gives the events of both
    // in the order they happened, which two descriptors would not. The descriptor is non-blocking,
    // so take() ends when the queue is empty. Media is watched for moves and for deletions, since
    // a file may leave it either way.
    FolderEvents (const juce::File& root, const juce::File& media)
        : fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)),
          rootWatch (::inotify_add_watch (fd, root.getFullPathName().toRawUTF8(), IN_MOVED_TO)),
          mediaWatch (::inotify_add_watch (fd, media.getFullPathName().toRawUTF8(), IN_MOVED_FROM | IN_DELETE))
    {
    }

    ~FolderEvents() { ::close (fd); }

    bool watching() const { return fd >= 0 && rootWatch >= 0 && mediaWatch >= 0; }

    // "+name" for what entered the root, "-name" for what left Media.
    std::vector<juce::String> take()
    {
        std::vector<juce::String> names;
        // The kernel writes event records into this buffer and they are read in place, so it needs
        // their alignment.
        alignas (inotify_event) char buffer[16384];

        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            // An empty queue gives -1 on a non-blocking descriptor, so this is the normal way out
            // as well as the one for errors.
            if (got <= 0)
                return names;

            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                if (event->len > 0)
                    names.push_back ((event->wd == rootWatch ? "+" : "-") + juce::String (juce::CharPointer_UTF8 (event->name)));
                // Records vary in length: the fixed part is followed by len bytes holding the name
                // and its padding. Stepping by the fixed size alone would read part of a name as
                // the next record.
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

    const int fd, rootWatch, mediaWatch;
};

} // namespace

// A removal's files go only once library.json has lost the tracks: trashed before the save, they
// would be gone while a crash brings the tracks back.
TEST (PurgeRemovedTracks, TrashesOnlyAfterTheRemovalReachedTheDisk)
{
    RemovalFixture f;
    ScopedEnv dataHome ("XDG_DATA_HOME", f.drop.child ("data").getFullPathName().toRawUTF8());
    // Saves left from setting up the fixture must be finished before the watch starts. Otherwise
    // one of them could put an early "+library.json" into the list, and the order would look right
    // whatever the removal did.
    f.store.waitForSaves();
    FolderEvents events (f.root.path(), f.root.child ("Media"));
    ASSERT_TRUE (events.watching());

    const auto record = f.store.removeTracks ({ f.tracks[0].id });
    // The ticket stands for the save that carries this removal. It is passed on below so that the
    // files wait for that save.
    ASSERT_NE (record.saveTicket, 0u);
    f.store.deleteFilesOfRemovedTracksOnceSaved (tracksOf (record), {}, record.saveTicket);
    f.store.waitForSaves();

    EXPECT_FALSE (f.media ("t0.wav").exists());
    EXPECT_TRUE (f.drop.child ("data/Trash/files/t0.wav").existsAsFile());
    ASSERT_TRUE (f.savedDocument().has_value());
    EXPECT_EQ (f.savedDocument()->tracks.size(), 4u);

    const auto seen = events.take();
    const auto saved = std::find (seen.begin(), seen.end(), "+library.json") - seen.begin();
    const auto trashed = std::find (seen.begin(), seen.end(), "-t0.wav") - seen.begin();
    // A name that is not found gives the size of the list, so this check proves that the file was
    // seen leaving. If library.json were missing from the list, the comparison below would fail by
    // itself.
    ASSERT_LT (trashed, (std::ptrdiff_t) seen.size());
    EXPECT_LT (saved, trashed) << "the file left Media before library.json lost its track";
}

// A removal whose save failed is still named by library.json: its files wait for a later save
// that succeeds (which holds the removal too), and stay for good when none does.
TEST (PurgeRemovedTracks, WaitForASaveThatHoldsTheRemoval)
{
    RemovalFixture f;
    ScopedEnv dataHome ("XDG_DATA_HOME", f.drop.child ("data").getFullPathName().toRawUTF8());
    f.store.waitForSaves();
    ASSERT_FALSE (f.store.didLastSaveFail()); // a save before the removal succeeded

    // library.json becomes a link into a disk that is not mounted: every save fails.
    const auto json = f.root.child ("library.json");
    const auto disk = f.drop.child ("disk");
    ASSERT_TRUE (disk.createDirectory());
    ASSERT_TRUE (json.moveFileTo (disk.getChildFile ("library.json")));
    // The link's target lies in a folder that does not exist yet. The real file was moved to
    // "disk", which is renamed to "unmounted" later, so the same link then leads to it and saving
    // works again.
    ASSERT_TRUE (f.drop.child ("unmounted/library.json").createSymbolicLink (json, true));

    const auto record = f.store.removeTracks ({ f.tracks[0].id });
    f.store.deleteFilesOfRemovedTracksOnceSaved (tracksOf (record), {}, record.saveTicket);
    f.store.waitForSaves();
    ASSERT_TRUE (f.store.didLastSaveFail());
    EXPECT_TRUE (f.media ("t0.wav").existsAsFile());

    // An unrelated change followed by another failed save: reaching the end of a later save is not
    // enough to release the files, it has to succeed.
    f.store.updateTrack (f.tracks[1].id, [] (Track& t) { t.title = "Later"; });
    f.store.saveInBackground();
    f.store.waitForSaves();
    EXPECT_TRUE (f.media ("t0.wav").existsAsFile());

    // The disk is back: the next save carries the removal, and then the files go.
    ASSERT_TRUE (disk.moveFileTo (f.drop.child ("unmounted")));
    // Nothing is asked for again here. The request made with the ticket is still waiting, and this
    // save, which was started for no particular removal, fulfils it.
    f.store.saveInBackground();
    f.store.waitForSaves();
    ASSERT_FALSE (f.store.didLastSaveFail());
    ASSERT_TRUE (f.savedDocument().has_value());
    EXPECT_EQ (f.savedDocument()->tracks.size(), 4u);
    EXPECT_FALSE (f.media ("t0.wav").exists());
    EXPECT_TRUE (f.drop.child ("data/Trash/files/t0.wav").existsAsFile());

    // A store that ends before any save holds the removal keeps the files.
    {
        LibraryStore other (LibraryStore::Options { f.drop.child ("second"), 1.0, probeAudioFile });
        const auto source = f.drop.child ("solo.wav");
        ASSERT_TRUE (writeBytes (source, "solo"));
        const auto added = other.importItems ({ itemFor (source) });
        ASSERT_EQ (added.size(), 1u);
        // The import's own save, handed to the writer, would replace the broken file below.
        other.waitForSaves();
        const auto otherJson = f.drop.child ("second/library.json");
        ASSERT_TRUE (otherJson.deleteFile());
        ASSERT_TRUE (f.drop.child ("gone/library.json").createSymbolicLink (otherJson, true));

        const auto removed = other.removeTracks ({ added.front().id });
        other.deleteFilesOfRemovedTracksOnceSaved (tracksOf (removed), {}, removed.saveTicket);
        // The last save fails on the broken link, and the store is destroyed at the end of this
        // block with the request still unmet. The file is checked after that, so deletion during
        // shutdown would be noticed too.
        other.finishSaves();
    }
    EXPECT_TRUE (f.drop.child ("second/Media/solo.wav").existsAsFile());
}

// getChildFile reads a leading "~" as a home folder: a copy would land outside Media and a
// purge would trash whatever that names.
TEST (ImportItems, NamesStartingWithATildeStayInsideMediaAndTheTrash)
{
    StoreFixture f;
    TempFolder drop;
    ScopedEnv dataHome ("XDG_DATA_HOME", drop.child ("data").getFullPathName().toRawUTF8());

    // The source path is built with fileInFolder as well, since the usual child lookup would turn
    // this name into a home folder before the import even saw it.
    const auto source = fileInFolder (drop.path(), "~take.wav");
    ASSERT_TRUE (writeBytes (source, "take"));

    const auto first = f.store.importItems ({ itemFor (source) });
    const auto second = f.store.importItems ({ itemFor (source) });
    ASSERT_EQ (fileNamesOf (first), (Names { "~take.wav" }));
    // The number is added without touching the tilde, so the second copy needs the same care with
    // its name as the first.
    ASSERT_EQ (fileNamesOf (second), (Names { "~take-2.wav" }));
    EXPECT_EQ (f.store.mediaFileFor (first.front()), f.media ("~take.wav"));
    EXPECT_EQ (f.media ("~take.wav").loadFileAsString(), "take");

    f.store.removeTracks ({ first.front().id });
    // Just the first track is purged. Its name has to be taken literally twice, once to find the
    // file in Media and once to place it in the trash, while the numbered copy next to it remains.
    f.store.deleteFilesOfRemovedTracks (first);

    EXPECT_FALSE (f.media ("~take.wav").exists());
    EXPECT_TRUE (f.media ("~take-2.wav").existsAsFile());
    EXPECT_EQ (fileInFolder (drop.child ("data/Trash/files"), "~take.wav").loadFileAsString(), "take");
    EXPECT_TRUE (fileInFolder (drop.child ("data/Trash/info"), "~take.wav.trashinfo").existsAsFile());
}
