#include <set>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/WindowState.h"
#include "audio/MediaTestSupport.h"
#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "library/WaveformPeaks.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

LibraryStore::Options optionsFor (const juce::File& root, double delaySeconds = 1.0)
{
    LibraryStore::Options options;
    options.root = root;
    options.saveDelaySeconds = delaySeconds;
    return options;
}

// Raw bytes as a std::string: comparable, printable, and safe when empty.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "<unreadable>";
    return data.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (data.getData()), data.getSize());
}

void writeBytes (const juce::File& file, const std::string& data)
{
    // replaceWithData deletes the file when given no bytes.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (data.empty() ? file.create().wasOk() : file.replaceWithData (data.data(), data.size()));
    ASSERT_TRUE (file.existsAsFile());
}

void writeDocument (const juce::File& file, const LibraryDocument& doc)
{
    writeBytes (file, writeLibraryText (doc).toStdString());
}

LibraryDocument documentWithVolume (double volume)
{
    LibraryDocument doc;
    doc.volume = volume;
    return doc;
}

std::optional<LibraryDocument> readDocument (const juce::File& file)
{
    const auto data = bytesOf (file);
    return parseLibraryText (juce::String::fromUTF8 (data.data(), (int) data.size()));
}

std::set<juce::String> namesIn (const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.insert (entry.getFile().getFileName());
    return names;
}

void setVolume (LibraryStore& store, double volume)
{
    store.updateDocument ([volume] (LibraryDocument& d) { d.volume = volume; });
}

struct CountingListener : LibraryStore::Listener
{
    void libraryChanged() override { ++count; }
    int count = 0;
};

TEST (LibraryStore, NewRootGivesDefaultDocumentAndWritesNothing)
{
    test::TempFolder temp;
    const auto root = temp.child ("lib");

    LibraryStore store (optionsFor (root, 0.05));

    EXPECT_EQ (store.getRoot(), root);
    EXPECT_EQ (store.getDocument(), LibraryDocument {});
    EXPECT_TRUE (root.getChildFile ("Media").isDirectory());
    EXPECT_TRUE (root.getChildFile ("Waveforms").isDirectory());
    EXPECT_FALSE (store.isReadOnly());
    EXPECT_FALSE (store.didLastSaveFail());

    test::pumpMessagesFor (300);
    EXPECT_EQ (namesIn (root), (std::set<juce::String> { "Media", "Waveforms" }));
}

TEST (LibraryStore, EditsInQuickSuccessionGiveOneSaveAfterTheLast)
{
    // A loaded machine may pump past the whole countdown before the second edit: that attempt
    // shows nothing, and the next starts afresh.
    for (int attempt = 0;; ++attempt)
    {
        ASSERT_LT (attempt, 10) << "the second edit never came within the countdown";
        test::TempFolder temp;
        LibraryStore store (optionsFor (temp.path(), 1.0));
        const auto file = temp.child ("library.json");

        setVolume (store, 0.1);
        const auto firstEdit = juce::Time::getMillisecondCounterHiRes();
        test::pumpMessagesFor (400);
        if (file.exists())
            continue;

        setVolume (store, 0.2);
        const auto secondEdit = juce::Time::getMillisecondCounterHiRes();

        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return file.existsAsFile(); }, 10000));
        const auto written = juce::Time::getMillisecondCounterHiRes();

        // A countdown that was not restarted would have written a second after the first edit.
        EXPECT_GE (written - secondEdit, 900.0) << "the second edit came " << secondEdit - firstEdit << " ms after the first";
        ASSERT_TRUE (readDocument (file).has_value());
        EXPECT_EQ (readDocument (file)->volume, 0.2);

        // One write only: nothing comes back once it is gone.
        file.deleteFile();
        test::pumpMessagesFor (1500);
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (store.didLastSaveFail());
        return;
    }
}

TEST (LibraryStore, ExplicitSaveWritesAtOnceAndCancelsThePendingOne)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path(), 0.3));
    const auto file = temp.child ("library.json");

    setVolume (store, 0.4);
    store.save();

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (readDocument (file)->volume, 0.4);

    file.deleteFile();
    test::pumpMessagesFor (1000);
    EXPECT_FALSE (file.exists());
}

TEST (LibraryStore, ZeroDelaySavesAtOnce)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path(), 0.0));

    setVolume (store, 0.6);

    EXPECT_EQ (readDocument (temp.child ("library.json"))->volume, 0.6);
}

TEST (LibraryStore, DestroyingWithASavePendingWritesNothing)
{
    test::TempFolder temp;
    {
        LibraryStore store (optionsFor (temp.path(), 0.2));
        setVolume (store, 0.3);
    }

    test::pumpMessagesFor (800);
    EXPECT_FALSE (temp.child ("library.json").exists());
}

TEST (LibraryStore, LoadsTheDocumentAndBacksItUpOncePerRun)
{
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    const auto backup = temp.child ("library.json.bak");
    writeDocument (file, documentWithVolume (0.3));
    const auto original = bytesOf (file);

    {
        LibraryStore store (optionsFor (temp.path()));
        EXPECT_EQ (store.getDocument().volume, 0.3);
        EXPECT_FALSE (backup.exists());

        setVolume (store, 0.5);
        store.save();
        EXPECT_EQ (bytesOf (backup), original);
        EXPECT_EQ (readDocument (file)->volume, 0.5);

        setVolume (store, 0.6);
        store.save();
        EXPECT_EQ (bytesOf (backup), original);
        EXPECT_EQ (readDocument (file)->volume, 0.6);
    }

    const auto endOfFirstRun = bytesOf (file);
    LibraryStore nextRun (optionsFor (temp.path()));
    setVolume (nextRun, 0.7);
    nextRun.save();
    EXPECT_EQ (bytesOf (backup), endOfFirstRun);
}

// A quit saves; with nothing changed it writes nothing: a large library is not rewritten for
// seconds, the backup keeps the run before, and what reading adjusted (a title cut to its
// limit) is not written without an action of the user's.
TEST (LibraryStore, ASaveWithNothingChangedLeavesTheFileAndItsBackupAlone)
{
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    const auto backup = temp.child ("library.json.bak");
    auto doc = documentWithVolume (0.3);
    Track track;
    track.fileName = "a.wav";
    track.title = juce::String::repeatedString ("t", 6000);
    doc.tracks.push_back (track);
    writeDocument (file, doc);
    writeBytes (backup, "the run before");
    const auto original = bytesOf (file);

    const auto inodeOf = [] (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : (ino_t) 0;
    };
    const auto inode = inodeOf (file);

    {
        LibraryStore store (optionsFor (temp.path()));
        ASSERT_LT (store.getDocument().tracks.at (0).title.length(), 6000);
        store.save();
        store.finishSaves();
        EXPECT_EQ (inodeOf (file), inode);
        EXPECT_EQ (bytesOf (file), original);
        EXPECT_EQ (bytesOf (backup), "the run before");

        // A change is written, by the quit's save as by any other.
        setVolume (store, 0.5);
        store.finishSaves();
        EXPECT_NE (inodeOf (file), inode);
        EXPECT_EQ (readDocument (file)->volume, 0.5);
        EXPECT_EQ (bytesOf (backup), original);
    }

    // Written by a countdown already, it is not written again.
    LibraryStore again (optionsFor (temp.path(), 0.05));
    setVolume (again, 0.6);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return readDocument (file)->volume == 0.6; }, 5000));
    again.waitForSaves();
    const auto saved = inodeOf (file);
    again.save();
    EXPECT_EQ (inodeOf (file), saved);
}

// In a large library the notes are looked over by several threads at once: a repeated note id
// is found wherever its track stands, among two notes or among many.
TEST (LibraryStore, RepeatedNoteIdsAreFoundAnywhereInALargeLibrary)
{
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    const std::vector<size_t> repeating { 0, 1249, 1250, 2600, 3751, 4999 };

    LibraryDocument doc;
    for (size_t t = 0; t < 5000; ++t)
    {
        Track track;
        track.fileName = "track " + juce::String ((int) t) + ".wav";
        const bool repeats = std::find (repeating.begin(), repeating.end(), t) != repeating.end();
        const int notes = t == 2600 ? 40 : 2;
        for (int n = 0; n < notes; ++n)
        {
            Lick lick;
            lick.name = "n" + juce::String (n);
            if (repeats && n == notes - 1)
                lick.id = track.licks.front().id;
            track.licks.push_back (lick);
        }
        doc.tracks.push_back (track);
    }
    writeDocument (file, doc);

    for (const bool readEarly : { false, true })
    {
        SCOPED_TRACE (readEarly ? "read early" : "read by the store");
        if (readEarly)
            startReadingLibrary (temp.path()).wait();
        LibraryStore store (optionsFor (temp.path()));
        const auto& tracks = store.getDocument().tracks;
        ASSERT_EQ (tracks.size(), 5000u);

        for (const auto t : repeating)
        {
            std::set<juce::Uuid> ids;
            for (const auto& lick : tracks[t].licks)
                ids.insert (lick.id);
            EXPECT_EQ (ids.size(), tracks[t].licks.size()) << "track " << t;
        }
        EXPECT_EQ (tracks[1].licks[0].id, doc.tracks[1].licks[0].id);
        EXPECT_EQ (tracks[1].licks[1].id, doc.tracks[1].licks[1].id);
        store.waitForSaves();
    }
}

// Two tracks with one id (a file edited or merged by hand) would be selected, deleted and
// trashed together: the later one gets an id of its own, so does a note sharing another's id,
// the groups that listed the id list both, and the file is saved with the new ids: whether the
// store reads the file or takes the read started with the program.
TEST (LibraryStore, RepeatedIdsInTheFileGetNewOnesAndNothingIsLost)
{
  for (const bool readEarly : { false, true })
  {
    SCOPED_TRACE (readEarly ? "read early" : "read by the store");
    test::TempFolder temp;
    const auto file = temp.child ("library.json");

    const juce::Uuid shared, sharedLick;
    LibraryDocument doc;
    for (const auto* name : { "first.wav", "second.wav" })
    {
        Track track;
        track.id = shared;
        track.fileName = name;
        doc.tracks.push_back (track);
    }
    Track other;
    other.fileName = "other.wav";
    Lick lick;
    lick.id = sharedLick;
    lick.name = "a";
    other.licks.push_back (lick);
    lick.name = "b";
    other.licks.push_back (lick);
    other.noteGroups.push_back (ItemGroup (juce::Uuid(), "notes", { sharedLick }));
    doc.tracks.push_back (other);
    doc.groups.push_back (ItemGroup (juce::Uuid(), "group", { shared }));
    doc.selectedTrackID = shared;
    writeDocument (file, doc);

    juce::Uuid second, secondLick;
    if (readEarly)
        startReadingLibrary (temp.path()).wait();
    {
        LibraryStore store (optionsFor (temp.path()));
        const auto& tracks = store.getDocument().tracks;
        ASSERT_EQ (tracks.size(), 3u);
        EXPECT_EQ (tracks[0].id, shared);
        EXPECT_EQ (tracks[0].fileName, "first.wav");
        second = tracks[1].id;
        EXPECT_NE (second, shared);
        EXPECT_FALSE (second.isNull());
        EXPECT_EQ (tracks[1].fileName, "second.wav");
        EXPECT_EQ (store.getDocument().selectedTrackID, shared);
        EXPECT_EQ (store.getDocument().groups.at (0).trackIDs, (std::vector<juce::Uuid> { shared, second }));

        const auto& licks = tracks[2].licks;
        EXPECT_EQ (licks[0].id, sharedLick);
        secondLick = licks[1].id;
        EXPECT_NE (secondLick, sharedLick);
        EXPECT_EQ (tracks[2].noteGroups[0].trackIDs, (std::vector<juce::Uuid> { sharedLick, secondLick }));

        EXPECT_TRUE (store.hasUnsavedChanges());

        // One track's removal takes one track.
        const auto removed = store.removeTracks ({ shared });
        ASSERT_EQ (removed.removed.size(), 1u);
        EXPECT_EQ (removed.removed[0].track.fileName, "first.wav");
        store.restoreRemovedTracks (removed);
    }

    const auto reread = readDocument (file);
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ (reread->tracks.at (1).id, second);
    EXPECT_EQ (reread->tracks.at (2).licks[1].id, secondLick);

    // Saved with them: the next start finds nothing to change.
    if (readEarly)
        startReadingLibrary (temp.path()).wait();
    LibraryStore next (optionsFor (temp.path()));
    EXPECT_FALSE (next.hasUnsavedChanges());
    EXPECT_EQ (next.getDocument().tracks.at (1).id, second);
  }
}

// A large library.json is read a piece at a time: the store holds what one pass over the whole
// file gives, whoever reads it, also where the pieces cannot be cut (another layout) and where
// the text is refused (then as one pass says why).
TEST (LibraryStore, ALargeLibraryIsReadWholeWhateverItsLayout)
{
    LibraryDocument doc;
    for (int t = 0; t < 1300; ++t)
    {
        Track track;
        track.fileName = "take " + juce::String (t) + ".wav";
        track.title = "Take \"" + juce::String (t) + "\"\n    },\n    {";
        for (int n = 0; n < 10; ++n)
            track.licks.push_back ({ juce::Uuid(), "Phrase " + juce::String (n), n * 4.0, n * 4.0 + 2.0, n % 8, { "bebop" } });
        doc.tracks.push_back (track);
    }
    doc.selectedTrackID = doc.tracks[700].id;
    const auto written = writeLibraryText (doc).toStdString();
    ASSERT_GT (written.size(), (size_t) 4 << 20); // larger than what is read in one pass

    std::string relaidOut = written;
    for (size_t at = 0; (at = relaidOut.find ("\n    }", at)) != std::string::npos; at += 6)
        relaidOut.replace (at, 6, "\n   }");
    // After the tracks, what looks like the place between two of them, and more text after it
    // than a piece holds.
    auto listAfter = written;
    listAfter.insert (listAfter.rfind ("\"version\""), "\"zz\": [\n    {\n    },\n    {\n    }\n  ],\n  \"zzz\": \""
                                                       + std::string ((size_t) 2 << 20, 'z') + "\",\n  ");
    const auto cut = written.substr (0, written.size() * 2 / 3);

    struct Case { const char* name; const std::string& text; };
    for (const auto& c : { Case { "as written", written }, Case { "laid out otherwise", relaidOut },
                           Case { "a list after the tracks", listAfter }, Case { "cut short", cut } })
    {
        const auto inOnePass = readLibraryBytesInOnePass (c.text.data(), c.text.size());
        for (const bool readEarly : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (readEarly ? ", read early" : ", read by the store"));
            test::TempFolder temp;
            writeBytes (temp.child ("library.json"), c.text);
            if (readEarly)
                startReadingLibrary (temp.path()).wait();

            LibraryStore store (optionsFor (temp.path()));
            ASSERT_EQ (store.isReadOnly(), inOnePass.failed());
            if (inOnePass.wasOk())
                EXPECT_TRUE (store.getDocument() == inOnePass.get());
            else
                EXPECT_EQ (store.getLoadResult().getErrorMessage(), inOnePass.getErrorMessage());
        }
    }
}

// A copy into Media cut short by a kill leaves its hidden part, which goes at the next start
// whatever its age when the library is held alone; a user's files, even hidden ones named
// alike, stay. Where another program may be copying into it (no lock held), a part goes only
// once it has lain untouched for a while.
TEST (LibraryStore, WhatAKilledImportLeftInMediaGoesAtStart)
{
    const struct { const char* name; bool heldAlone; bool freshPartStays; } cases[] {
        { "held alone", true, false },
        { "not held alone", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto media = temp.child ("Media");
        const auto fresh = media.getChildFile ("." + juce::Uuid().toDashedString() + ".part");
        const auto old = media.getChildFile ("." + juce::Uuid().toDashedString() + ".part");
        writeBytes (fresh, "a song being copied");
        writeBytes (old, "half a song");
        ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        for (const auto* name : { ".draft.part", "song.part", "song.wav", ".not-a-uuid.part" })
            writeBytes (media.getChildFile (name), "the user's");

        auto options = optionsFor (temp.path());
        options.heldAlone = c.heldAlone;
        LibraryStore store (std::move (options));

        std::set<juce::String> left { ".draft.part", ".not-a-uuid.part", "song.part", "song.wav" };
        if (c.freshPartStays)
            left.insert (fresh.getFileName());
        EXPECT_EQ (namesIn (media), left);
    }
}

TEST (LibraryStore, ALinkedLibraryStaysLinked)
{
    // A library.json kept elsewhere (a synced folder) through a link: saves must reach that
    // file, not put a file of their own in place of the link.
    test::TempFolder temp;
    const auto root = temp.child ("root");
    const auto elsewhere = temp.child ("synced/library.json");
    const auto link = root.getChildFile ("library.json");
    writeDocument (elsewhere, documentWithVolume (0.3));
    const auto original = bytesOf (elsewhere);
    ASSERT_TRUE (root.createDirectory());
    ASSERT_EQ (::symlink ("../synced/library.json", link.getFullPathName().toRawUTF8()), 0);

    {
        LibraryStore store (optionsFor (root, 0.0));
        EXPECT_EQ (store.getDocument().volume, 0.3);

        setVolume (store, 0.5);
        EXPECT_FALSE (store.didLastSaveFail());
        EXPECT_EQ (bytesOf (root.getChildFile ("library.json.bak")), original);

        // The far end gone meanwhile: the save fails and the link stays.
        ASSERT_TRUE (elsewhere.getParentDirectory().moveFileTo (temp.child ("away")));
        setVolume (store, 0.6);
        EXPECT_TRUE (store.didLastSaveFail());
        ASSERT_TRUE (temp.child ("away").moveFileTo (elsewhere.getParentDirectory()));
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getNativeLinkedTarget(), "../synced/library.json");
    EXPECT_EQ (readDocument (elsewhere)->volume, 0.5);
    EXPECT_EQ (namesIn (elsewhere.getParentDirectory()), (std::set<juce::String> { "library.json" }));
}

// A link to library.json that another user planted (in a root an earlier umask left open to
// them) must neither be read, which could copy a private file aside as an unreadable library,
// nor be written through; the save replaces it.
TEST (LibraryStore, ALinkAnotherUserPlantedIsReplacedNotFollowed)
{
    const std::pair<const char*, std::string> cases[] {
        { "a private file", "my private notes" },
        { "another library", writeLibraryText (documentWithVolume (0.9)).toStdString() },
    };

    for (const auto& [name, content] : cases)
    {
        SCOPED_TRACE (name);
        test::TempFolder temp;
        const auto root = temp.child ("lib");
        const auto victim = temp.child ("private/file");
        const auto link = root.getChildFile ("library.json");
        writeBytes (victim, content);
        ASSERT_TRUE (root.createDirectory());
        ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

        if (::lchown (link.getFullPathName().toRawUTF8(), 65534, 65534) != 0)
            GTEST_SKIP() << "only the superuser can make a link owned by another user";

        {
            LibraryStore store (optionsFor (root, 0.0));
            EXPECT_FALSE (store.isReadOnly());
            EXPECT_EQ (store.getUnreadableCopy(), juce::File());
            EXPECT_EQ (store.getDocument(), LibraryDocument {});

            setVolume (store, 0.4);
            EXPECT_FALSE (store.didLastSaveFail());
        }

        EXPECT_EQ (bytesOf (victim), content);
        EXPECT_FALSE (link.isSymbolicLink());
        ASSERT_TRUE (readDocument (link).has_value());
        EXPECT_EQ (readDocument (link)->volume, 0.4);
        EXPECT_EQ (namesIn (root), (std::set<juce::String> { "library.json", "Media", "Waveforms" }));
    }
}

// Under an open umask every folder and file of the library would be writable by any local
// user, who could replace a tool before it runs or plant a link where a save writes. Folders
// and files an earlier run left open are closed again.
TEST (LibraryStore, TheLibraryIsWritableByItsOwnerOnlyWhateverTheUmask)
{
    const test::ScopedUmask openUmask (0);
    test::TempFolder temp;
    const auto root = temp.child ("lib");
    ASSERT_EQ (::mkdir (root.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (::mkdir (root.getChildFile ("Tools").getFullPathName().toRawUTF8(), 0777), 0);
    writeDocument (root.getChildFile ("library.json"), documentWithVolume (0.2));
    writeBytes (root.getChildFile ("window-state.txt"), "10 20 900 700");
    for (const auto* name : { "library.json", "window-state.txt" })
        ASSERT_EQ (::chmod (root.getChildFile (name).getFullPathName().toRawUTF8(), 0666), 0);

    {
        LibraryStore store (optionsFor (root, 0.0));
        setVolume (store, 0.5);
        EXPECT_FALSE (store.didLastSaveFail());
    }

    for (const auto* name : { "", "Media", "Waveforms", "Tools" })
        EXPECT_EQ (test::modeOf (root.getChildFile (name)), 0755) << name;
    for (const auto* name : { "library.json", "library.json.bak", "window-state.txt" })
        EXPECT_EQ (test::modeOf (root.getChildFile (name)), 0644) << name;

    // A file its owner keeps private stays private when a save replaces it.
    ASSERT_EQ (::chmod (root.getChildFile ("library.json").getFullPathName().toRawUTF8(), 0600), 0);
    {
        LibraryStore store (optionsFor (root, 0.0));
        setVolume (store, 0.6);
    }
    EXPECT_EQ (test::modeOf (root.getChildFile ("library.json")), 0600);
    EXPECT_EQ (readDocument (root.getChildFile ("library.json"))->volume, 0.6);
}

TEST (LibraryStore, SavedTextIsUtf8WithBareLineFeeds)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path()));

    Track track;
    track.title = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x95");
    track.notes = "first line\r\nsecond line\rthird";
    store.updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); });
    store.save();

    const auto data = bytesOf (temp.child ("library.json"));
    ASSERT_GT (data.size(), 3u);

    EXPECT_NE (data.substr (0, 3), "\xef\xbb\xbf");
    EXPECT_EQ (std::count (data.begin(), data.end(), '\r'), 0);
    EXPECT_GT (std::count (data.begin(), data.end(), '\n'), 0);
    EXPECT_NE (data.find ("Caf\xc3\xa9 \xe2\x98\x95"), std::string::npos);

    // Carriage returns inside texts are escaped, so the round trip keeps them.
    const auto reread = readDocument (temp.child ("library.json"));
    ASSERT_TRUE (reread.has_value());
    EXPECT_EQ (*reread, store.getDocument());
}

TEST (LibraryStore, AByteOrderMarkDoesNotStopLoading)
{
    test::TempFolder temp;
    writeBytes (temp.child ("library.json"), "\xef\xbb\xbf" + writeLibraryText (documentWithVolume (0.25)).toStdString());

    LibraryStore store (optionsFor (temp.path()));

    EXPECT_FALSE (store.isReadOnly());
    EXPECT_EQ (store.getDocument().volume, 0.25);
}

TEST (LibraryStore, UnparseableLibraryIsCopiedAsideAndNeverOverwritten)
{
    const std::vector<std::pair<const char*, std::string>> cases {
        { "broken JSON", "{ \"tracks\": [" },
        { "not a document", "[1, 2, 3]" },
        { "not UTF-8", "{ \"version\": 1, \"x\": \"\xff\xfe\" }" },
        { "empty file", "" },
    };

    for (const auto& [name, content] : cases)
    {
        SCOPED_TRACE (name);
        test::TempFolder temp;
        const auto file = temp.child ("library.json");
        writeBytes (file, content);

        LibraryStore store (optionsFor (temp.path(), 0.05));
        CountingListener listener;
        store.addListener (&listener);

        EXPECT_TRUE (store.isReadOnly());
        EXPECT_EQ (store.getDocument(), LibraryDocument {});

        const auto copy = store.getUnreadableCopy();
        EXPECT_EQ (copy.getParentDirectory(), temp.path());
        EXPECT_TRUE (copy.getFileName().startsWith ("library.unreadable-"));
        EXPECT_TRUE (copy.getFileName().endsWith (".json"));
        EXPECT_FALSE (copy.getFileName().containsChar (':'));
        EXPECT_EQ (bytesOf (copy), content);

        // Edits still reach the listener, never the disk.
        setVolume (store, 0.9);
        EXPECT_EQ (listener.count, 1);
        test::pumpMessagesFor (300);
        store.save();

        EXPECT_EQ (bytesOf (file), content);
        EXPECT_EQ (namesIn (temp.path()),
                   (std::set<juce::String> { "library.json", copy.getFileName(), "Media", "Waveforms" }));
        store.removeListener (&listener);
    }
}

TEST (LibraryStore, LibraryThatCannotBeReadIsLeftAlone)
{
    // A file whose reported size differs from what reading it yields fails to load; so do
    // the kernel's status files, which are readable even by root.
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    ASSERT_TRUE (juce::File ("/proc/self/status").createSymbolicLink (file, false));

    LibraryStore store (optionsFor (temp.path(), 0.0));
    setVolume (store, 0.9);
    store.save();

    EXPECT_TRUE (store.isReadOnly());
    EXPECT_EQ (store.getUnreadableCopy(), juce::File());
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_EQ (file.getLinkedTarget(), juce::File ("/proc/self/status"));
    EXPECT_EQ (namesIn (temp.path()), (std::set<juce::String> { "library.json", "Media", "Waveforms" }));
}

TEST (LibraryStore, LibraryThatIsNoPlainFileIsNeitherOpenedNorReplaced)
{
    // A named pipe would block the start for ever; a link whose target is gone (a library on
    // an unmounted disk) would be replaced by an empty library at the first save.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& file)> make;
        bool isPipe;
    };

    const std::vector<Case> cases {
        { "named pipe", [] (const juce::File& file)
          {
              ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
          }, true },
        { "link to a missing file", [] (const juce::File& file)
          {
              ASSERT_TRUE (file.getSiblingFile ("gone/library.json").createSymbolicLink (file, false));
          }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto file = temp.child ("library.json");
        c.make (file);

        auto opened = std::async (std::launch::async, [&temp]
        {
            LibraryStore store (optionsFor (temp.path(), 0.0));
            setVolume (store, 0.9);
            store.save();
            return store.isReadOnly();
        });

        if (opened.wait_for (std::chrono::seconds (3)) != std::future_status::ready && c.isPipe)
        {
            ADD_FAILURE() << "the store waited for a writer on the pipe";

            // Let every blocked open see the end of the pipe so that the test can finish.
            while (opened.wait_for (std::chrono::milliseconds (50)) != std::future_status::ready)
                if (const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);
        }

        EXPECT_TRUE (opened.get());

        struct stat st;
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (S_ISFIFO (st.st_mode), c.isPipe);
        EXPECT_EQ (S_ISLNK (st.st_mode), ! c.isPipe);
        EXPECT_EQ (namesIn (temp.path()), (std::set<juce::String> { "library.json", "Media", "Waveforms" }));
    }
}

TEST (LibraryStore, FailedSaveIsRecordedAndClearedByTheNextGoodOne)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& root)> block, unblock;
        int error; // the cause the store keeps for the user
    };

    const std::vector<Case> cases {
        { "library.json cannot be replaced",
          [] (const juce::File& root) { root.getChildFile ("library.json/keep").create(); },
          [] (const juce::File& root) { root.getChildFile ("library.json").deleteRecursively(); }, EISDIR },
        { "temporary file cannot be created",
          [] (const juce::File& root) { root.deleteRecursively(); root.create(); },
          [] (const juce::File& root) { root.deleteFile(); root.createDirectory(); }, ENOTDIR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto root = temp.child ("lib");
        LibraryStore store (optionsFor (root));

        setVolume (store, 0.7);
        c.block (root);
        store.save();
        EXPECT_TRUE (store.didLastSaveFail());
        EXPECT_EQ (store.getLastSaveError(), c.error);
        EXPECT_EQ (store.getDocument().volume, 0.7);

        c.unblock (root);
        store.save();
        EXPECT_FALSE (store.didLastSaveFail());
        EXPECT_EQ (store.getLastSaveError(), 0);
        ASSERT_TRUE (readDocument (root.getChildFile ("library.json")).has_value());
        EXPECT_EQ (readDocument (root.getChildFile ("library.json"))->volume, 0.7);

        // No temporary files are left behind by either attempt.
        EXPECT_EQ (namesIn (root).count ("library.json"), 1u);
        EXPECT_LE (namesIn (root).size(), 3u);
    }
}

TEST (LibraryRoot, DefaultAndOverride)
{
    test::TempFolder temp;
    const auto home = temp.child ("home");
    const auto data = temp.child ("data");
    const auto other = temp.child ("elsewhere");
    const auto homeDefault = home.getChildFile (".local/share/Quenwick");

    struct Case
    {
        const char* name;
        const char* xdgDataHome;
        juce::String override;
        bool overrideSet;
        juce::File expectedRoot;
        bool optionsCarryRoot;
    };

    const std::vector<Case> cases {
        { "home fallback", nullptr, {}, false, homeDefault, false },
        { "XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), {}, false, data.getChildFile ("Quenwick"), false },
        { "relative XDG_DATA_HOME ignored", "rel/data", {}, false, homeDefault, false },
        { "empty XDG_DATA_HOME ignored", "", {}, false, homeDefault, false },
        { "empty override", nullptr, "", true, homeDefault, false },
        { "override elsewhere", nullptr, other.getFullPathName(), true, other, true },
        { "override naming the default", nullptr, homeDefault.getFullPathName() + "/", true, homeDefault, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
        test::ScopedEnv xdgEnv ("XDG_DATA_HOME", c.xdgDataHome);
        test::ScopedEnv overrideEnv ("QUENWICK_LIBRARY_ROOT", c.overrideSet ? c.override.toRawUTF8() : nullptr);

        EXPECT_EQ (getLibraryRoot(), c.expectedRoot);

        const auto options = makeLibraryStoreOptions (nullptr);
        EXPECT_EQ (options.saveDelaySeconds, 1.0);
        EXPECT_EQ (options.root.has_value(), c.optionsCarryRoot);
        if (options.root.has_value())
        {
            EXPECT_EQ (*options.root, c.expectedRoot);
        }
    }
}

TEST (LibraryRoot, LegacyFolderMovesIntoAMissingRoot)
{
    const struct { const char* name; bool rootExists; bool moved; } cases[] {
        { "root missing", false, true },
        { "root present", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto root = temp.child ("Quenwick");
        const auto legacy = temp.child ("Brackmoor");
        writeDocument (legacy.getChildFile ("library.json"), documentWithVolume (0.35));
        ASSERT_TRUE (legacy.getChildFile ("Media/song.mp3").create());

        // An empty folder is in the way as much as a full one: it may be the one another start
        // has just made.
        if (c.rootExists)
        {
            ASSERT_TRUE (root.createDirectory());
        }

        migrateLegacyLibraryFolder (root);
        LibraryStore store (optionsFor (root));

        EXPECT_EQ (legacy.isDirectory(), ! c.moved);
        EXPECT_EQ (root.getChildFile ("Media/song.mp3").existsAsFile(), c.moved);
        EXPECT_EQ (store.getDocument().volume, c.moved ? 0.35 : 0.8);
        EXPECT_TRUE (root.getChildFile ("Waveforms").isDirectory());
    }
}

TEST (LibraryStore, PathsOfATrack)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path()));
    const auto media = temp.child ("Media");

    Track track;
    track.id = uuidFromString ("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    track.fileName = "song.mp3";

    const auto peaks = store.peaksFileFor (track);
    EXPECT_EQ (peaks.getParentDirectory(), temp.child ("Waveforms"));
    EXPECT_EQ (peaks.getFileName(), "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D.peaks");
    EXPECT_EQ (peaks.getFileName().length(), 42);

    EXPECT_EQ (store.mediaFileFor (track), media.getChildFile ("song.mp3"));
    EXPECT_EQ (store.videoFileFor (track), juce::File());
    EXPECT_FALSE (store.isMediaFilePresent (track));
    EXPECT_FALSE (store.isVideoFilePresent (track));

    ASSERT_TRUE (media.getChildFile ("song.mp3").create());
    EXPECT_TRUE (store.isMediaFilePresent (track));

    track.videoFileName = "clip.mp4";
    EXPECT_EQ (store.videoFileFor (track), media.getChildFile ("clip.mp4"));
    ASSERT_TRUE (media.getChildFile ("clip.mp4").createDirectory());
    EXPECT_FALSE (store.isVideoFilePresent (track)) << "a folder is not a video file";
}

TEST (LibraryStore, OnlyPlainFilesCountAsPresentMedia)
{
    // Loading a track opens its media file on the message thread: a named pipe there would
    // block the program for ever.
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path()));
    const auto media = temp.child ("Media");

    ASSERT_TRUE (media.getChildFile ("real.wav").replaceWithText ("x"));
    ASSERT_EQ (::mkfifo (media.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (media.getChildFile ("real.wav").createSymbolicLink (media.getChildFile ("to-real.wav"), false));
    ASSERT_TRUE (media.getChildFile ("pipe.wav").createSymbolicLink (media.getChildFile ("to-pipe.wav"), false));
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (media.getChildFile ("to-device.wav"), false));

    const std::vector<std::pair<const char*, bool>> cases {
        { "real.wav", true },
        { "to-real.wav", true },
        { "pipe.wav", false },
        { "to-pipe.wav", false },
        { "to-device.wav", false },
    };

    for (const auto& [name, present] : cases)
    {
        SCOPED_TRACE (name);
        Track track;
        track.fileName = name;
        track.videoFileName = name;

        EXPECT_EQ (store.isMediaFilePresent (track), present);
        EXPECT_EQ (store.isVideoFilePresent (track), present);
    }
}

TEST (LibraryStore, StoredFileNamesStayInsideMedia)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path()));
    const auto media = temp.child ("Media");

    for (const auto* name : { "~tune.mp3", "../library.json", "..", ".", "", "/etc/passwd", "a/b.mp3" })
    {
        SCOPED_TRACE (name);
        Track track;
        track.fileName = name;
        track.videoFileName = name;

        EXPECT_EQ (store.mediaFileFor (track).getParentDirectory(), media);
        if (juce::String (name).isNotEmpty())
        {
            EXPECT_EQ (store.videoFileFor (track).getParentDirectory(), media);
        }
    }

    Track tilde;
    tilde.fileName = "~tune.mp3";
    EXPECT_EQ (store.mediaFileFor (tilde).getFileName(), "~tune.mp3");
}

// A library of many tracks, so that its text takes a while to write.
LibraryDocument bigDocument (const juce::String& firstTitle)
{
    LibraryDocument doc;
    for (int i = 0; i < 200; ++i)
    {
        Track t;
        t.fileName = "t" + juce::String (i) + ".wav";
        t.title = i == 0 ? firstTitle : t.fileName;
        t.notes = juce::String::repeatedString ("do re mi ", 40);
        doc.tracks.push_back (t);
    }
    return doc;
}

juce::String firstTitleIn (const juce::File& file)
{
    const auto doc = readDocument (file);
    return doc.has_value() && ! doc->tracks.empty() ? doc->tracks.front().title : juce::String ("<unreadable>");
}

TEST (LibraryStore, LeftoversOfKilledSavesAreRemovedAtStartAndNothingElse)
{
    test::TempFolder temp;
    const std::vector<const char*> leftovers {
        "library.json.1a2b3c4d.tmp", "library.json.bak.0000abcd.tmp",
        "library.unreadable-2026-12-09T15-20-33.123+01-00.json.89abcdef.tmp",
        "library_temp5f3e2a1b.json", "library_tempffffff012.json",
        "window-state.txt.0badf00d.tmp", "window-state_temp1f2e3d.txt", ".window-state_temp1f2e3d_temp7a8b9c0d.txt",
        "Waveforms/0B5E7A2C-1D3F-4E5A-8B9C-0D1E2F3A4B5C.peaks.12ab34cd.tmp",
        "Waveforms/0B5E7A2C-1D3F-4E5A-8B9C-0D1E2F3A4B5C_temp5e6f.peaks",
        "Waveforms/.0B5E7A2C-1D3F-4E5A-8B9C-0D1E2F3A4B5C_temp5e6f_temp9a.peaks",
    };
    const std::vector<const char*> others {
        "library.json.bak", "library.json.notes.tmp", "library.json.1a2b3c4.tmp", "library.json.1A2B3C4D.tmp",
        "my-library_temp1234.json", "library_temp.json", "library.unreadable-2026-12-09T15-20-33.123+01-00.json",
        "window-state.txt", "window-state.txt.notes.tmp", "my-window-state_temp12.txt", "window-state_temp12.json",
        "Waveforms/0B5E7A2C-1D3F-4E5A-8B9C-0D1E2F3A4B5C.peaks", "Waveforms/notes.txt.12ab34cd.tmp",
        "Waveforms/take_temp1.wav", "Waveforms/x.peaks.12AB34CD.tmp",
    };
    for (auto* name : leftovers)
        writeBytes (temp.child (name), "{");
    for (auto* name : others)
        writeBytes (temp.child (name), "{");
    writeDocument (temp.child ("library.json"), documentWithVolume (0.3));

    LibraryStore store (optionsFor (temp.path()));
    EXPECT_EQ (store.getDocument().volume, 0.3);

    for (auto* name : leftovers)
        EXPECT_FALSE (temp.child (name).exists()) << name;
    for (auto* name : others)
        EXPECT_TRUE (temp.child (name).exists()) << name;
}

TEST (LibraryStore, AFullDiskLeavesTheLibraryAndItsBackupReadable)
{
    struct Case { const char* name; bool roomForTheBackup; };
    for (const auto& c : { Case { "no room at all", false }, Case { "room for the backup only", true } })
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto file = temp.child ("library.json");
        const auto backup = temp.child ("library.json.bak");
        writeDocument (file, bigDocument ("current"));
        writeDocument (backup, bigDocument ("older"));

        LibraryStore store (optionsFor (temp.path()));
        store.updateDocument ([] (LibraryDocument& d)
        {
            d.tracks.edit (0).title = "edited";
            d.tracks.edit (0).notes += " and more";
        });

        {
            // Writes fail with EFBIG past this size, as they fail with ENOSPC on a full disk.
            const test::ScopedFileSizeLimit limit ((rlim_t) (c.roomForTheBackup ? file.getSize() + 1 : 4096));
            store.save();
        }

        EXPECT_TRUE (store.didLastSaveFail());
        EXPECT_EQ (store.getLastSaveError(), EFBIG);
        EXPECT_EQ (firstTitleIn (file), "current");
        EXPECT_EQ (firstTitleIn (backup), c.roomForTheBackup ? "current" : "older");
        EXPECT_EQ (namesIn (temp.path()), (std::set<juce::String> { "library.json", "library.json.bak", "Media", "Waveforms" }));

        store.save();
        EXPECT_FALSE (store.didLastSaveFail());
        EXPECT_EQ (firstTitleIn (file), "edited");
    }
}

TEST (LibraryStore, AnUnreadableLibraryIsCopiedAsideOnceNotAtEveryStart)
{
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    writeBytes (file, "{ \"tracks\": [");

    const auto copies = [&]
    {
        return temp.path().findChildFiles (juce::File::findFiles, false, "library.unreadable-*").size();
    };

    for (int start = 0; start < 3; ++start)
    {
        LibraryStore store (optionsFor (temp.path()));
        EXPECT_TRUE (store.isReadOnly());
        EXPECT_EQ (bytesOf (store.getUnreadableCopy()), "{ \"tracks\": [");
        EXPECT_EQ (copies(), 1);
    }

    // Another unreadable text is another file to keep.
    writeBytes (file, "{ \"tracks\": [1");
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    LibraryStore store (optionsFor (temp.path()));
    EXPECT_EQ (bytesOf (store.getUnreadableCopy()), "{ \"tracks\": [1");
    EXPECT_EQ (copies(), 2);
}

TEST (LibraryStore, ALibraryTooLargeOrHoldingAZeroByteIsNotRead)
{
    struct Case { const char* name; std::string content; };
    const Case cases[] {
        // Valid JSON up to its end, padded with spaces past the size limit.
        { "over 64 MB", "{}" + std::string ((size_t) 64 * 1024 * 1024, ' ') },
        { "a zero byte after the document", std::string ("{\"volume\": 0.5}\0garbage", 24) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto file = temp.child ("library.json");
        writeBytes (file, c.content);

        // The limit of the program is far larger; a test file of that size would cost seconds.
        auto options = optionsFor (temp.path());
        options.maxLibraryBytes = 64 * 1024 * 1024;
        LibraryStore store (std::move (options));
        EXPECT_TRUE (store.isReadOnly());
        EXPECT_EQ (store.getDocument(), LibraryDocument {});
        EXPECT_EQ (store.getUnreadableCopy().getSize(), (juce::int64) c.content.size());

        store.save();
        EXPECT_EQ (file.getSize(), (juce::int64) c.content.size());
    }
}

// Starts the save loop (tests/helpers) on a root, waits until it is ready and kills it at a
// random moment. The moments stretch while runs end before the child reported a write and
// shrink back while they end after one, so that a loaded or sanitized machine, slow to write,
// is still killed inside its writes about as often as before them.
struct KillLoop
{
    KillLoop (juce::File rootFolder, const char* modeArgument, int shortestMaxDelayMs, unsigned seed)
        : root (std::move (rootFolder)), mode (modeArgument), baseDelayMs (shortestMaxDelayMs),
          maxDelayMs (shortestMaxDelayMs), random (seed)
    {
    }

    // The last number the killed child reported, 0 when it reported none; -1 when it did not
    // start as it should.
    int runOnce()
    {
        // Spawned rather than forked: copying this (large, and when sanitized, far larger) test
        // process for each of hundreds of runs cost more than the child's own start.
        const auto rootPath = root.getFullPathName().toStdString();
        std::vector<char*> argv { const_cast<char*> (QUENWICK_SAVE_LOOP_BINARY), const_cast<char*> (rootPath.c_str()) };
        if (*mode != 0)
            argv.push_back (const_cast<char*> (mode));
        argv.push_back (nullptr);

        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
        pid_t pid = -1;
        const bool spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        if (! spawned)
        {
            ::close (fds[0]);
            return -1;
        }

        const auto readByte = [&] (char& c)
        {
            for (;;)
            {
                const auto got = ::read (fds[0], &c, 1);
                if (got < 0 && errno == EINTR)
                    continue;
                return got == 1;
            }
        };

        char c = 0;
        juce::String first;
        while (readByte (c) && c != '\n')
            first += c;

        if (first == "ready")
            std::this_thread::sleep_for (std::chrono::milliseconds (std::uniform_int_distribution<int> (0, maxDelayMs) (random)));

        ::kill (pid, SIGKILL);
        std::string rest;
        for (char buffer[4096];;)
        {
            const auto got = ::read (fds[0], buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            rest.append (buffer, (size_t) got);
        }
        ::close (fds[0]);
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

        if (first != "ready")
            return -1;

        const auto output = juce::String (rest).trim();
        const auto lines = juce::StringArray::fromLines (output);
        const int reported = output.isEmpty() ? 0 : lines[lines.size() - 1].getIntValue();
        maxDelayMs = reported == 0 ? std::min (maxDelayMs * 3 / 2 + 1, 2000) : std::max (baseDelayMs, maxDelayMs * 2 / 3);
        return reported;
    }

    const juce::File root;
    const char* const mode;
    const int baseDelayMs;
    int maxDelayMs;
    std::mt19937 random;
};

// A child process saving in a loop is killed at random moments, again and again: every save it
// reported stays, both files always parse, and the next start leaves no temporary file. The
// background mode hands snapshots to the writer thread without waiting for each.
TEST (LibraryStore, KilledWhileSavingLosesNoCompletedSave)
{
    struct Mode
    {
        const char* argument;
        int runs;
        int maxDelayMs;
    };

    for (const auto& mode : { Mode { "", 200, 30 }, Mode { "background", 100, 60 } })
    {
        SCOPED_TRACE (mode.argument);
        test::TempFolder temp;
        const auto file = temp.child ("library.json");
        const auto backup = temp.child ("library.json.bak");
        KillLoop kills (temp.path(), mode.argument, mode.maxDelayMs, 1212);

        int lastReported = 0;

        // A loaded machine saves less per run: more runs until the saves are enough to test.
        for (int run = 0; run < mode.runs || (lastReported <= 20 && run < mode.runs * 5); ++run)
        {
            const int reported = kills.runOnce();
            ASSERT_GE (reported, 0) << "run " << run << ": the child did not start";
            lastReported = std::max (lastReported, reported);

            if (! file.exists())
                continue; // killed before its first save
            const auto stored = firstTitleIn (file);
            ASSERT_TRUE (stored.startsWith ("save ") || (stored == "" && lastReported == 0)) << "run " << run << ": " << stored;
            EXPECT_GE (stored.getTrailingIntValue(), lastReported) << "run " << run;
            if (backup.exists())
            {
                EXPECT_NE (firstTitleIn (backup), "<unreadable>") << "run " << run;
            }
        }

        EXPECT_GT (lastReported, 20) << "the child saved too rarely to test anything";

        LibraryStore store (optionsFor (temp.path()));
        EXPECT_FALSE (store.isReadOnly());
        EXPECT_EQ (namesIn (temp.path()), (std::set<juce::String> { "library.json", "library.json.bak", "Media", "Waveforms" }));
    }
}

// The window's state and the overviews go through the same crash-safe steps: a child writing
// one of them in a loop is killed at random moments; after each kill the file is a whole one
// holding at least the last write it reported, and the next start leaves no temporary file.
TEST (LibraryStore, KilledWhileWritingTheWindowStateOrAnOverviewLeavesAWholeFile)
{
    struct Mode
    {
        const char* argument;
        juce::String relativePath;
        std::function<std::optional<int> (const juce::File&)> countIn; // nothing when not whole
    };

    const Mode modes[] {
        { "window-state", "window-state.txt", [] (const juce::File& file) -> std::optional<int>
          {
              const auto text = readWindowStateText (file);
              const auto state = parseWindowState (text);
              if (! state.has_value() || text != formatWindowState (*state))
                  return std::nullopt;
              const auto count = state->bounds.getWidth() - 1000;
              return state->maximised == (count % 2 == 0) ? std::optional<int> (count) : std::nullopt;
          } },
        { "peaks", "Waveforms/kill-test.peaks", [] (const juce::File& file) -> std::optional<int>
          {
              const auto peaks = readPeaksFile (file);
              if (! peaks.has_value())
                  return std::nullopt;
              return juce::roundToInt (peaks->maxs[0] * 65536.0f);
          } },
    };

    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.argument);
        test::TempFolder temp;
        const auto file = temp.child (mode.relativePath);
        KillLoop kills (temp.path(), mode.argument, 15, 3131);
        int lastReported = 0;

        for (int run = 0; run < 80 || (lastReported <= 20 && run < 400); ++run)
        {
            const int reported = kills.runOnce();
            ASSERT_GE (reported, 0) << "run " << run << ": the child did not start";
            lastReported = std::max (lastReported, reported);

            if (! file.exists())
                continue; // killed before its first write

            const auto stored = mode.countIn (file);
            ASSERT_TRUE (stored.has_value()) << "run " << run << ": a file cut or mixed";
            EXPECT_GE (*stored, lastReported) << "run " << run;
        }

        EXPECT_GT (lastReported, 20) << "the child wrote too rarely to test anything";

        LibraryStore store (optionsFor (temp.path()));
        const auto expected = file.getParentDirectory() == temp.path()
                                  ? std::set<juce::String> { "window-state.txt", "Media", "Waveforms" }
                                  : std::set<juce::String> { "Media", "Waveforms" };
        EXPECT_EQ (namesIn (temp.path()), expected);
        EXPECT_EQ (namesIn (temp.child ("Waveforms")),
                   file.getParentDirectory() == temp.path() ? std::set<juce::String>() : std::set<juce::String> { "kill-test.peaks" });
    }
}

// The playhead kept while playing starts no save and tells no listener; it is written with the
// next save, and snapshots handed on in quick succession reach the disk in order.
TEST (LibraryStore, UnsavedChangesWaitForTheNextSave)
{
    test::TempFolder temp;
    LibraryStore store (optionsFor (temp.path(), 0.05));
    const auto file = temp.child ("library.json");
    CountingListener listener;

    Track track;
    track.fileName = "a.wav";
    store.updateDocument ([&] (LibraryDocument& d) { d.tracks.push_back (track); });
    store.save();
    file.deleteFile();
    store.addListener (&listener);

    store.updateTrackUnsaved (track.id, [] (Track& t) { t.lastPosition = 12.5; });
    EXPECT_TRUE (store.hasUnsavedChanges());
    test::pumpMessagesFor (300);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (listener.count, 0);

    store.saveUnsavedChanges();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return file.existsAsFile(); }, 5000));
    store.waitForSaves();
    EXPECT_EQ (readDocument (file)->tracks.at (0).lastPosition, 12.5);
    EXPECT_FALSE (store.hasUnsavedChanges());

    // Nothing unsaved: nothing is written.
    file.deleteFile();
    store.saveUnsavedChanges();
    test::pumpMessagesFor (300);
    EXPECT_FALSE (file.exists());

    for (int i = 1; i <= 50; ++i)
    {
        store.updateTrackUnsaved (track.id, [i] (Track& t) { t.lastPosition = i; });
        store.saveInBackground();
    }
    store.waitForSaves();
    EXPECT_EQ (readDocument (file)->tracks.at (0).lastPosition, 50.0);

    // The last save before the end writes what is still unsaved, and then what is pending.
    store.updateTrackUnsaved (track.id, [] (Track& t) { t.lastPosition = 7.0; });
    store.finishSaves();
    EXPECT_EQ (readDocument (file)->tracks.at (0).lastPosition, 7.0);
    setVolume (store, 0.25);
    store.finishSaves();
    EXPECT_EQ (readDocument (file)->volume, 0.25);
    store.removeListener (&listener);
}


TEST (LibraryStore, ALargeLibraryIsReadWholeAndACutOneIsRefused)
{
    // A library of several megabytes.
    test::TempFolder temp;
    LibraryDocument document;

    for (int t = 0; t < 4000; ++t)
    {
        Track track;
        track.id = juce::Uuid();
        track.title = "Take " + juce::String (t);
        track.fileName = track.title + ".wav";
        for (int n = 0; n < 6; ++n)
            track.licks.push_back ({ juce::Uuid(), "Phrase " + juce::String (n), n * 4.0, n * 4.0 + 2.0, n % 8, { "bebop" } });
        document.tracks.push_back (std::move (track));
    }

    const auto file = temp.child ("library.json");
    writeDocument (file, document);
    ASSERT_GT (file.getSize(), (juce::int64) 4 << 20);

    {
        LibraryStore store (optionsFor (temp.path()));
        EXPECT_FALSE (store.isReadOnly());
        EXPECT_TRUE (store.getDocument() == document);
    }

    // The last track cut off: an unreadable library, kept aside.
    const auto text = file.loadFileAsString().toStdString();
    writeBytes (file, text.substr (0, text.size() - 300));
    LibraryStore cut (optionsFor (temp.path()));
    EXPECT_TRUE (cut.isReadOnly());
    EXPECT_NE (cut.getUnreadableCopy(), juce::File());
}

// The read of library.json started with the program gives the store the library it read, and
// is passed over when the file changed since, so that nothing written after it is lost.
TEST (LibraryStore, TheReadStartedWithTheProgramIsTakenOnlyForTheFileAsItIsNow)
{
    test::TempFolder temp;
    const auto file = temp.child ("library.json");
    const auto titleRead = [&]
    {
        LibraryStore store (optionsFor (temp.path()));
        EXPECT_FALSE (store.isReadOnly());
        return store.getDocument().tracks.empty() ? juce::String ("<none>") : store.getDocument().tracks[0].title;
    };
    const auto libraryOf = [] (const juce::String& title)
    {
        LibraryDocument document;
        document.tracks.push_back (Track (title + ".wav", title, {}, {}, std::nullopt, 1.0, juce::Uuid()));
        return document;
    };

    writeDocument (file, libraryOf ("Read early"));
    startReadingLibrary (temp.path()).wait();
    EXPECT_EQ (titleRead(), "Read early");

    // Saved over after the read, as a save does: a new file in its place.
    writeDocument (file, libraryOf ("First"));
    startReadingLibrary (temp.path()).wait();
    writeDocument (file, libraryOf ("Saved after the read"));
    EXPECT_EQ (titleRead(), "Saved after the read");

    // Written over in place, to the same length.
    writeDocument (file, libraryOf ("Take A"));
    startReadingLibrary (temp.path()).wait();
    {
        const auto text = file.loadFileAsString().replace ("Take A", "Take B").toStdString();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0);
        out.write (text.data(), text.size());
    }
    EXPECT_EQ (file.loadFileAsString().contains ("Take B"), true);
    EXPECT_EQ (titleRead(), "Take B");

    // Gone since the read: a new, empty library.
    startReadingLibrary (temp.path()).wait();
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (titleRead(), "<none>");

    // A read of another library's file is not this one's.
    writeDocument (file, libraryOf ("Its own"));
    test::TempFolder other;
    writeDocument (other.child ("library.json"), libraryOf ("Another"));
    startReadingLibrary (other.path()).wait();
    EXPECT_EQ (titleRead(), "Its own");
}

// The theme the window shows while the library is read comes from the start of library.json,
// where the program writes it; any other start gives no answer rather than a wrong one.
TEST (LibraryStore, TheThemeIsReadFromTheStartOfTheLibraryFile)
{
    struct Case
    {
        const char* text;
        std::optional<bool> dark;
    };
    const Case cases[] = {
        { "{\n  \"darkMode\": true,\n  \"eqPanelVisible\": false", true },
        { "{\n  \"darkMode\": false,\n  \"groups\": []", false },
        { "\r\n\t{ \"darkMode\" :\ttrue }", true },
        { "{\n  \"eqPanelVisible\": false,\n  \"darkMode\": true", std::nullopt },
        { "{\n  \"darkMode\": null", std::nullopt },
        { "{\n  \"darkMode\": \"true\"", std::nullopt },
        { "{\n  \"darkMode\": tr", std::nullopt },
        { "[\"darkMode\", true]", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        test::TempFolder temp;
        writeBytes (temp.child ("library.json"), c.text);
        EXPECT_EQ (darkModeAtStartOf (temp.path()), c.dark) << c.text;
    }

    // A library written by the program itself.
    test::TempFolder temp;
    {
        LibraryStore store (optionsFor (temp.path()));
        store.updateDocument ([] (LibraryDocument& d) { d.darkMode = true; });
        store.save();
    }
    EXPECT_EQ (darkModeAtStartOf (temp.path()), std::optional<bool> (true));
    EXPECT_EQ (darkModeAtStartOf (temp.child ("none")), std::nullopt);
}

} // namespace
} // namespace quenwick
