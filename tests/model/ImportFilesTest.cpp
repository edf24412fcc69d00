#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/MediaTestSupport.h"
#include "library/SafeFile.h"
#include "model/ImportMessages.h"
#include "model/TracksInOutRig.h"
#include "support/Collect.h"

namespace quenwick::test
{
namespace
{

std::vector<juce::String> titlesOf (const std::vector<ImportItem>& items)
{
    return collect (items, [] (const ImportItem& i) { return i.title; });
}

std::vector<juce::String> namesOf (const std::vector<ImportItem>& items)
{
    return collect (items, [] (const ImportItem& i) { return i.sourceFile.getFileName(); });
}

VideoFixture videoOfSeconds (double seconds)
{
    VideoFixture video;
    video.seconds = seconds;
    return video;
}

} // namespace

TEST (ImportFiles, AFolderTreeAndLooseFilesBecomeTracksThroughTheSheet)
{
    TracksInOutRig rig;
    const auto folder = rig.temp.child ("drop");
    rig.writeWav (folder.getChildFile ("a.wav"), 1.0);
    rig.writeWav (folder.getChildFile ("B.wav"), 1.0);
    rig.writeWav (folder.getChildFile ("sub/c.wav"), 1.5);
    folder.getChildFile ("notes.txt").replaceWithText ("not audio");
    folder.getChildFile ("broken.flac").replaceWithText ("not a flac");

    const auto tagged = rig.temp.child ("loose/take.mp3");
    tagged.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeAudioFixture (tagged, { 44100.0, 2, 44100, 16, sineWave (330.0, 44100.0) }, { "Blue Train", "John Coltrane" }));
    const auto text = rig.temp.child ("loose/readme.txt");
    text.replaceWithText ("x");

    rig.m().importFiles ({ folder.getFullPathName(), tagged.getFullPathName(), text.getFullPathName() }, {}, {});
    EXPECT_TRUE (rig.m().isImportBusy());
    ASSERT_TRUE (rig.waitUntilImported());

    // The folder's audio in path order, the loose file with its tags; the rest named in one notice.
    const auto items = rig.pending();
    EXPECT_EQ (namesOf (items), (std::vector<juce::String> { "B.wav", "a.wav", "c.wav", "take.mp3" }));
    EXPECT_EQ (titlesOf (items), (std::vector<juce::String> { "B", "a", "c", "Blue Train" }));
    EXPECT_EQ (items[3].soloist, "John Coltrane");
    EXPECT_NEAR (items[2].durationSeconds, 1.5, 0.01);
    EXPECT_EQ (rig.m().getNotice(), juce::String ("skipped 2: broken.flac, readme.txt"));
    EXPECT_EQ (rig.m().getImportTitle(), "");
    EXPECT_TRUE (rig.m().hasPendingPrompt());
    EXPECT_TRUE (rig.tracks().empty());

    // Save with the names typed into the sheet: no track was current, so the first new one is.
    auto edited = items;
    edited[0].title = "First";
    edited[0].instrument = "electric guitar";
    ASSERT_TRUE (rig.saveSheet (edited));

    ASSERT_EQ (rig.tracks().size(), 4u);
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_EQ (rig.tracks()[0].title, "First");
    EXPECT_EQ (rig.tracks()[0].instrument, "Electric Guitar");
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.tracks()[0].id));
    EXPECT_FALSE (rig.m().isPlaying());
    EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
    for (const auto& track : rig.tracks())
        EXPECT_TRUE (rig.media (track.fileName).existsAsFile()) << track.fileName;

    // Handed to the writer at once: once it is written, a second store over the same root sees the tracks.
    rig.store().waitForSaves();
    LibraryStore reread (LibraryStore::Options { rig.temp.child ("library"), 1.0, probeAudioFile });
    EXPECT_EQ (reread.getDocument().tracks.size(), 4u);

    // The user's own files are copies in the library, never moved or deleted.
    EXPECT_TRUE (folder.getChildFile ("a.wav").existsAsFile());
    EXPECT_TRUE (tagged.existsAsFile());

    // With a track current, a further import leaves it current.
    const auto current = rig.m().getCurrentTrackId();
    ASSERT_TRUE (rig.drop ({ folder.getChildFile ("a.wav") }));
    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 5u);
    EXPECT_EQ (rig.tracks()[4].fileName, "a-2.wav");
    EXPECT_EQ (rig.m().getCurrentTrackId(), current);
}

TEST (ImportFiles, SkippedFilesAreNamedInOneNotice)
{
    struct Case { int count; const char* notice; };
    const Case cases[] = {
        { 1, "skipped 1: n1.txt" },
        { 4, "skipped 4: n1.txt, n2.txt, n3.txt, n4.txt" },
        { 5, "skipped 5: n1.txt, n2.txt, n3.txt, n4.txt +1 more" },
        { 6, "skipped 6: n1.txt, n2.txt, n3.txt, n4.txt +2 more" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        TracksInOutRig rig;
        std::vector<juce::File> files;
        for (int i = 1; i <= c.count; ++i)
        {
            files.push_back (rig.temp.child ("n" + juce::String (i) + ".txt"));
            files.back().replaceWithText ("x");
        }

        ASSERT_TRUE (rig.drop (files));
        EXPECT_EQ (rig.m().getNotice(), juce::String (c.notice));
        EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value()); // nothing readable: no sheet
    }

    // Paths that vanished are passed over without a word; nothing at all to do does nothing.
    TracksInOutRig rig;
    ASSERT_TRUE (rig.drop ({ rig.temp.child ("gone.wav") }));
    EXPECT_FALSE (rig.m().getNotice().has_value());
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());

    rig.m().importFiles ({}, {}, {});
    EXPECT_FALSE (rig.m().isImportBusy());
}

// A video's sound is imported through a WAV in the excerpt folder, with the video attached.
TEST (ImportFiles, VideoSoundComesThroughTheExcerptFolder)
{
    TracksInOutRig rig;
    const auto mp3 = rig.temp.child ("in/song.mp3");
    mp3.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeAudioFixture (mp3, { 44100.0, 1, 44100, 16, sineWave (330.0, 44100.0) }));
    const auto mov = rig.temp.child ("in/clip.mov");
    ASSERT_TRUE (writeVideoFixture (mov, {}));
    const auto junkVideo = rig.temp.child ("in/junk.mp4");
    junkVideo.replaceWithText ("not a video");

    ASSERT_TRUE (rig.drop ({ mp3, mov, junkVideo }));
    EXPECT_EQ (rig.m().getNotice(), juce::String ("skipped 1: junk.mp4"));

    const auto items = rig.pending();
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].sourceFile, mp3);
    EXPECT_EQ (items[0].videoFile, juce::File());
    const auto wav = items[1].sourceFile;
    EXPECT_TRUE (wav.isAChildOf (rig.excerpts()));
    EXPECT_EQ (wav.getFileExtension(), ".wav");
    EXPECT_EQ (items[1].videoFile, mov);
    EXPECT_NEAR (items[1].durationSeconds, 2.0, 0.1);

    ASSERT_TRUE (rig.saveSheet (items));
    ASSERT_EQ (rig.tracks().size(), 2u);
    const auto& videoTrack = rig.tracks()[1];
    EXPECT_EQ (videoTrack.videoFileName, "clip.mov");
    EXPECT_TRUE (rig.media ("clip.mov").existsAsFile());
    EXPECT_TRUE (rig.media (videoTrack.fileName).existsAsFile());
    rig.store().waitForSaves(); // the excerpt goes once library.json names its copy
    EXPECT_FALSE (wav.exists());
    EXPECT_TRUE (mov.existsAsFile());
    EXPECT_TRUE (mp3.existsAsFile());

    // Cancelling instead removes the extracted sound and nothing of the user's.
    ASSERT_TRUE (rig.drop ({ mov }));
    const auto second = rig.pending();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_TRUE (second[0].sourceFile.existsAsFile());
    rig.m().cancelImportNaming();
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_FALSE (second[0].sourceFile.exists());
    EXPECT_TRUE (mov.existsAsFile());
    EXPECT_EQ (rig.tracks().size(), 2u);
}

// A download whose picture came as a file of its own: the sound is read whatever its name.
TEST (ImportFiles, ADownloadedSoundWithASeparatePicture)
{
    TracksInOutRig rig;
    const auto linkFolder = rig.excerpts().getChildFile ("link-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (linkFolder.createDirectory());
    const auto sound = linkFolder.getChildFile ("Some Song.m4a");
    ASSERT_TRUE (writeAudioFixture (sound, { 44100.0, 2, 44100, 16, sineWave (330.0, 44100.0) }));
    const auto picture = linkFolder.getChildFile ("Some Song.mp4");
    ASSERT_TRUE (writeVideoFixture (picture, { 1.0, 80, 16, 25, "libx264", {}, false }));

    ASSERT_TRUE (rig.drop ({ sound }, "Name Downloaded Video", picture.getFullPathName()));
    EXPECT_EQ (rig.m().getImportTitle(), "Name Downloaded Video");
    EXPECT_FALSE (sound.exists()); // its WAV replaces it

    const auto items = rig.pending();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].videoFile, picture);
    EXPECT_TRUE (items[0].sourceFile.isAChildOf (rig.excerpts()));

    ASSERT_TRUE (rig.saveSheet (items));
    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_EQ (rig.tracks()[0].videoFileName, "Some Song.mp4");
    EXPECT_TRUE (rig.excerptFiles().isEmpty()); // the WAV, the picture and the emptied link folder
}

// Whatever arrives while the sheet waits joins it: nothing the user asked for is dropped.
TEST (ImportFiles, LaterResultsJoinThePendingSheet)
{
    TracksInOutRig rig;
    const auto a = rig.writeWav (rig.temp.child ("in/a.wav"), 1.0);
    const auto b = rig.writeWav (rig.temp.child ("in/b.wav"), 1.0);
    const auto c = rig.writeWav (rig.temp.child ("in/c.wav"), 1.0);
    const auto d = rig.writeWav (rig.temp.child ("in/d.wav"), 1.0);

    ASSERT_TRUE (rig.drop ({ a }, "Name Recording"));
    EXPECT_EQ (rig.m().getImportTitle(), "Name Recording");
    ASSERT_TRUE (rig.drop ({ b }));
    EXPECT_EQ (namesOf (rig.pending()), (std::vector<juce::String> { "a.wav", "b.wav" }));
    EXPECT_EQ (rig.m().getImportTitle(), ""); // the sheet's own heading fits both

    // A result of an older job still brings its files, but the newer job keeps the busy flag.
    const auto newer = rig.pending();
    rig.m().importFiles ({ c.getFullPathName() }, {}, {});
    ImportResultMessage older;
    older.model = rig.model.get();
    older.generation = rig.m().getImportGeneration() - 1;
    older.items = { newer[0] };
    older.items[0].id = juce::Uuid();
    older.items[0].sourceFile = d;
    rig.m().applyImportResults (older);
    EXPECT_TRUE (rig.m().isImportBusy());
    EXPECT_EQ (rig.pending().size(), 3u);

    ASSERT_TRUE (rig.waitUntilImported());
    EXPECT_EQ (namesOf (rig.pending()), (std::vector<juce::String> { "a.wav", "b.wav", "d.wav", "c.wav" }));
}

// A file already waiting for its name, dropped again (alone or with its folder), gets no second
// row: saving would otherwise make two tracks of it.
TEST (ImportFiles, AFileAlreadyPendingIsNotOfferedTwice)
{
    TracksInOutRig rig;
    const auto folder = rig.temp.child ("in");
    const auto a = rig.writeWav (folder.getChildFile ("a.wav"), 1.0);
    const auto b = rig.writeWav (folder.getChildFile ("b.wav"), 1.0);

    ASSERT_TRUE (rig.drop ({ a }));
    ASSERT_TRUE (rig.drop ({ a }));
    EXPECT_EQ (namesOf (rig.pending()), (std::vector<juce::String> { "a.wav" }));

    ASSERT_TRUE (rig.drop ({ folder, b }));
    EXPECT_EQ (namesOf (rig.pending()), (std::vector<juce::String> { "a.wav", "b.wav" }));

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    EXPECT_EQ (rig.tracks().size(), 2u);
}

// Two imports started back to back both reach the sheet, whichever finishes first.
TEST (ImportFiles, ABackToBackImportIsNotLost)
{
    TracksInOutRig rig;
    const auto mov = rig.temp.child ("in/clip.mov");
    mov.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeVideoFixture (mov, videoOfSeconds (3.0)));
    const auto wav = rig.writeWav (rig.temp.child ("in/quick.wav"), 1.0);

    rig.m().importFiles ({ mov.getFullPathName() }, {}, {});
    rig.m().importFiles ({ wav.getFullPathName() }, {}, {});
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.pending().size() == 2; }, 60000));
    EXPECT_FALSE (rig.m().isImportBusy());
}

TEST (ImportFiles, FilesThatCouldNotBeCopiedAreNamed)
{
    TracksInOutRig rig;
    const auto kept = rig.writeWav (rig.temp.child ("in/kept.wav"), 1.0);
    const auto vanishing = rig.writeWav (rig.temp.child ("in/vanishing.wav"), 1.0);
    const auto recording = rig.writeWav (rig.excerpts().getChildFile ("Recording 01 Jan 10.00.wav"), 20.0, 44100.0, 2);

    ASSERT_TRUE (rig.drop ({ kept, vanishing, recording }));
    auto items = rig.pending();
    ASSERT_EQ (items.size(), 3u);
    ASSERT_TRUE (vanishing.deleteFile());
    items[2].title = "My take";

    {
        // The recording is larger than any file may now grow, so its copy fails like on a full disk.
        ScopedFileSizeLimit limit (1 << 20);
        ASSERT_TRUE (rig.saveSheet (items));
    }

    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_EQ (rig.tracks()[0].title, "kept");
    EXPECT_EQ (rig.m().getNotice(), juce::String ("Couldn't copy 2 files into the library: vanishing.wav, Recording 01 Jan 10.00.wav. "
                                             "The file is larger than the disk allows."));

    // The recording exists nowhere else: it stays, waiting on the sheet under its new name.
    EXPECT_TRUE (recording.existsAsFile());
    ASSERT_EQ (rig.pending().size(), 1u);
    EXPECT_EQ (rig.pending()[0].title, "My take");

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 2u);
    EXPECT_EQ (rig.tracks()[1].title, "My take");
    rig.store().waitForSaves(); // the recording goes once library.json names its copy
    EXPECT_FALSE (recording.exists());
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
}

// A recording exists nowhere but in the excerpt folder until library.json names its copy: while
// the library cannot be saved it stays, and goes with the first save that reaches the disk.
TEST (ImportFiles, ARecordingStaysUntilTheLibraryNamingItsCopyIsSaved)
{
    TracksInOutRig rig;
    rig.addTrack ("Already there");
    const auto json = rig.temp.child ("library/library.json");
    const auto disk = rig.temp.child ("disk");
    ASSERT_TRUE (rig.unmountLibrary());

    const auto recording = rig.writeWav (rig.excerpts().getChildFile ("Recording 01 Jan 10.00.wav"), 2.0);
    ASSERT_TRUE (rig.drop ({ recording }));
    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 2u);
    rig.store().waitForSaves();
    ASSERT_TRUE (lastSaveFailed (rig.store()));
    EXPECT_TRUE (recording.existsAsFile()) << "gone while library.json does not name its copy";

    // The disk is back: the next save names the copy, and the recording goes.
    ASSERT_TRUE (json.deleteFile());
    ASSERT_TRUE (disk.getChildFile ("library.json").moveFileTo (json));
    ASSERT_TRUE (rig.drop ({ rig.writeWav (rig.temp.child ("in/later.wav"), 1.0) }));
    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    rig.store().waitForSaves();
    EXPECT_FALSE (lastSaveFailed (rig.store()));
    EXPECT_EQ (documentOnDisk (rig.temp.child ("library"))->tracks.size(), 3u);
    EXPECT_FALSE (recording.exists());
}

// On a full disk (a file size limit fails writes as the disk would) the import's own failure is
// what the user reads, with its cause, not only a word about saving the library; Media keeps no
// part of a failed copy.
TEST (ImportFiles, AnImportOnAFullDiskSaysItFailedAndWhy)
{
    const auto cause = describeWriteError (EFBIG);
    EXPECT_EQ (describeWriteError (ENOSPC), "The disk is full.");

    struct Case { const char* name; std::vector<double> seconds; size_t added; juce::String notice; };
    const Case cases[] = {
        { "nothing comes in", { 1.0 }, 0, "Couldn't copy take-0.wav into the library. " + cause + " Couldn't save the library either." },
        // The small file fits, the library file with it no longer does.
        { "some comes in", { 0.005, 1.0 }, 1, "Couldn't copy take-1.wav into the library. " + cause + " Couldn't save the library either." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TracksInOutRig rig;
        rig.addTrack ("Already there");
        std::vector<juce::File> files;
        for (const auto seconds : c.seconds)
            files.push_back (rig.writeWav (rig.temp.child ("in/take-" + juce::String ((int) files.size()) + ".wav"), seconds));
        ASSERT_TRUE (rig.drop (files));
        ASSERT_EQ (rig.pending().size(), files.size());
        if (c.added > 0)
        {
            ASSERT_LT (files[0].getSize(), 512);
        }

        {
            ScopedFileSizeLimit limit (512);
            ASSERT_GT (rig.temp.child ("library/library.json").getSize(), 512);
            ASSERT_TRUE (rig.saveSheet (rig.pending()));
            pumpMessagesFor (200); // the model's tick, which tells of a failed save
        }

        EXPECT_EQ (rig.tracks().size(), 1 + c.added);
        EXPECT_EQ (rig.temp.child ("library/Media").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), (int) (1 + c.added));
        EXPECT_EQ (rig.m().getNotice(), std::optional<juce::String> (c.notice));

        // With room again the file comes in, and what was added is saved.
        ASSERT_TRUE (rig.drop ({ files.back() }));
        ASSERT_TRUE (rig.saveSheet (rig.pending()));
        EXPECT_EQ (rig.tracks().size(), 2 + c.added);
        rig.store().waitForSaves();
        EXPECT_FALSE (lastSaveFailed (rig.store()));
        EXPECT_EQ (documentOnDisk (rig.temp.child ("library"))->tracks.size(), 2 + c.added);
    }
}

// A good WAV whose name is not text (bytes FF FE) comes in from a dropped folder under its name
// with the bad bytes replaced, beside a named pipe, which is skipped by name. The link it was read
// through goes once the sheet is saved; the file itself stays where it was.
TEST (ImportFiles, AFileWhoseNameIsNotTextComesInUnderAReadableName)
{
    TracksInOutRig rig;
    const auto folder = rig.temp.child ("drop");
    const auto made = rig.writeWav (folder.getChildFile ("made.wav"), 1.0);
    const auto raw = folder.getFullPathName().toStdString() + "/take\xff\xfe.wav";
    ASSERT_EQ (::rename (made.getFullPathName().toRawUTF8(), raw.c_str()), 0);
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE (rig.drop ({ folder, folder.getChildFile ("pipe.wav") }));
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (rig.m().getNotice(), juce::String ("skipped 1: pipe.wav"));
    ASSERT_EQ (rig.pending().size(), 1u);
    EXPECT_EQ (rig.pending()[0].title, "take" + replacement + replacement);

    ASSERT_TRUE (rig.saveSheet (rig.pending()));
    ASSERT_EQ (rig.tracks().size(), 1u);
    EXPECT_EQ (rig.tracks()[0].title, "take" + replacement + replacement);
    EXPECT_EQ (rig.tracks()[0].fileName, "take" + replacement + replacement + ".wav");
    EXPECT_TRUE (rig.media (rig.tracks()[0].fileName).existsAsFile());
    EXPECT_TRUE (checkedMissingMedia (rig.m()).empty());
    EXPECT_TRUE (rig.excerptFiles().isEmpty());
    struct stat st;
    EXPECT_EQ (::stat (raw.c_str(), &st), 0) << "the user's file stays";
}

TEST (ImportFiles, SavingAnEmptySheetDiscardsItsFiles)
{
    TracksInOutRig rig;
    const auto excerpt = rig.writeWav (rig.excerpts().getChildFile ("Song excerpt.wav"), 1.0);
    ASSERT_TRUE (rig.drop ({ excerpt }));
    ASSERT_EQ (rig.pending().size(), 1u);

    rig.m().commitImportNaming ({});
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_FALSE (excerpt.exists());
    EXPECT_TRUE (rig.tracks().empty());

    // Without a pending sheet, cancelling and saving nothing change nothing.
    rig.m().cancelImportNaming();
    rig.m().commitImportNaming ({});
    EXPECT_TRUE (rig.tracks().empty());
}

TEST (ImportFiles, CleanUpTouchesOnlyTheExcerptFolder)
{
    TracksInOutRig rig;
    const auto folder = rig.excerpts();
    const auto link = folder.getChildFile ("link-aaaa");
    const auto busyLink = folder.getChildFile ("link-bbbb");
    const auto outside = rig.temp.child ("user/song.wav");

    for (const auto& f : { folder.getChildFile ("a.wav"), link.getChildFile ("b.wav"), busyLink.getChildFile ("c.wav"),
                           busyLink.getChildFile ("other.part"), outside, rig.temp.child ("user/escape.wav") })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("x"));
    }

    auto item = [] (const juce::File& source, const juce::File& video)
    {
        ImportItem i;
        i.sourceFile = source;
        i.videoFile = video;
        return i;
    };

    cleanUpExcerptFiles ({ item (folder.getChildFile ("a.wav"), outside),
                           item (link.getChildFile ("b.wav"), {}),
                           item (busyLink.getChildFile ("c.wav"), folder.getChildFile ("missing.wav")),
                           item (juce::File (folder.getFullPathName() + "/../../user/escape.wav"), {}) });

    EXPECT_FALSE (folder.getChildFile ("a.wav").exists());
    EXPECT_FALSE (link.exists());                       // emptied, so removed
    EXPECT_FALSE (busyLink.getChildFile ("c.wav").exists());
    EXPECT_TRUE (busyLink.getChildFile ("other.part").exists()); // not empty, so kept
    EXPECT_TRUE (folder.isDirectory());                 // the folder itself stays
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (rig.temp.child ("user/escape.wav").existsAsFile());
}

// A recording or a download waiting for its sheet exists nowhere else: quitting before the sheet
// opens keeps it, as quitting with the sheet open does.
TEST (ImportFiles, AModelDestroyedBeforeTheSheetOpensKeepsTheUsersFiles)
{
    TracksInOutRig rig;
    const auto recording = rig.writeWav (rig.excerpts().getChildFile ("Recording 01 Jan 10.00.wav"), 1.0);

    rig.m().importFiles ({ recording.getFullPathName() }, "Name Recording", {});
    // The scan is done and its result posted, but not yet delivered.
    for (int i = 0; i < 6000 && PlayerModelTestAccess::pool (rig.m()).getNumJobs() > 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (PlayerModelTestAccess::pool (rig.m()).getNumJobs(), 0);
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    rig.model.reset();
    pumpMessagesFor (200);
    EXPECT_TRUE (recording.existsAsFile());
}

// Work still running when the model goes leaves nothing behind in the excerpt folder.
TEST (ImportFiles, AModelDestroyedMidImportLeavesNoFiles)
{
    TracksInOutRig rig;
    const auto mov = rig.temp.child ("in/clip.mov");
    mov.getParentDirectory().createDirectory();
    ASSERT_TRUE (writeVideoFixture (mov, videoOfSeconds (2.0)));

    rig.m().importFiles ({ mov.getFullPathName() }, {}, {});
    rig.model.reset();
    pumpMessagesFor (200);
    EXPECT_TRUE (rig.excerptFiles().isEmpty());
}

} // namespace quenwick::test
