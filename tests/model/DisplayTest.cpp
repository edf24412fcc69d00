/*
 * Drives display settings through PlayerModel's setters and checks that each value lands both in
 * the model's getter and in the stored document. Tests open a store in a temporary folder and hand
 * it to the model, so settings start from a fresh library. Where notifications matter, a
 * ChangeCounter watches the model; take() returns the count since the previous take(), so one
 * early call discards what setup caused. Dark mode also lives in a process-wide flag that outlasts
 * the model, so tests that touch it leave it off.
 */
#include <gtest/gtest.h>

#include "audio/TonePlayer.h"
#include "base/DarkMode.h"
#include "model/LibraryFixtures.h"
#include "model/ModelObservers.h"
#include "model/ModelQueries.h"

namespace quenwick::test
{

TEST (DisplaySettings, VolumeIsClampedIntoModelAndDocument)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));

    // The rows share one model and depend on their order: NaN is ignored, so the last row expects
    // the 0.35 left by the row before it.
    const std::vector<std::pair<double, double>> cases { { 1.7, 1.0 }, { -1.0, 0.0 }, { 0.35, 0.35 }, { nan, 0.35 } };

    for (const auto& [value, expected] : cases)
    {
        model.setVolume (value);
        EXPECT_DOUBLE_EQ (model.getVolume(), expected) << value;
        EXPECT_DOUBLE_EQ (storedDocument (model).volume, expected) << value;
    }
}

TEST (DisplaySettings, FlagsAreStoredAndAnUnchangedOneDoesNothing)
{
    // Pairs a setter with two readers, so one loop can check model and document alike. The initial
    // value must equal the fresh library's default, or the first set would count as a change.
    struct Flag
    {
        const char* name;
        std::function<void (PlayerModel&, bool)> set;
        std::function<bool (const PlayerModel&)> member;
        std::function<bool (const LibraryDocument&)> stored;
        bool initial;
    };

    // The heat map alone starts on, so its row tests switching off while the others test switching
    // on.
    const std::vector<Flag> flags {
        { "dark mode", [] (PlayerModel& m, bool on) { m.setDarkMode (on); },
          [] (const PlayerModel& m) { return m.isDarkMode(); }, [] (const LibraryDocument& d) { return d.darkMode; }, false },
        { "notes panel", [] (PlayerModel& m, bool on) { m.setNotesPanelVisible (on); },
          [] (const PlayerModel& m) { return m.isNotesPanelVisible(); }, [] (const LibraryDocument& d) { return d.notesPanelVisible; }, false },
        { "EQ panel", [] (PlayerModel& m, bool on) { m.setEqPanelVisible (on); },
          [] (const PlayerModel& m) { return m.isEqPanelVisible(); }, [] (const LibraryDocument& d) { return d.eqPanelVisible; }, false },
        { "keyboard", [] (PlayerModel& m, bool on) { m.setKeyboardVisible (on); },
          [] (const PlayerModel& m) { return m.isKeyboardVisible(); }, [] (const LibraryDocument& d) { return d.keyboardVisible; }, false },
        { "heat map", [] (PlayerModel& m, bool on) { m.setHeatmapEnabled (on); },
          [] (const PlayerModel& m) { return m.isHeatmapEnabled(); }, [] (const LibraryDocument& d) { return d.heatmapEnabled; }, true },
        { "video", [] (PlayerModel& m, bool on) { m.setVideoVisible (on); },
          [] (const PlayerModel& m) { return m.isVideoVisible(); }, [] (const LibraryDocument& d) { return d.videoVisible; }, false },
    };

    for (const auto& flag : flags)
    {
        SCOPED_TRACE (flag.name);
        // A new folder per flag means library.json can only come from the flag under test.
        TempFolder folder;
        PlayerModel model (openStore (folder.path(), 0.0)); // every store edit saves at once
        ChangeCounter changes (model);
        changes.take();
        const auto libraryFile = folder.child ("library.json");

        // The unchanged value has to go first: once a real change has saved, the file's absence
        // proves nothing.
        flag.set (model, flag.initial);
        EXPECT_EQ (changes.take(), 0);
        EXPECT_FALSE (libraryFile.exists()) << "nothing saved";

        flag.set (model, ! flag.initial);
        EXPECT_EQ (flag.member (model), ! flag.initial);
        EXPECT_EQ (flag.stored (storedDocument (model)), ! flag.initial);
        EXPECT_GE (changes.take(), 1);
        EXPECT_TRUE (libraryFile.existsAsFile());
    }

    // The dark mode row ended with the process-wide flag on, which would leak into later tests.
    setDarkModeFlag (false);
}

TEST (DisplaySettings, DarkModeSetsTheProcessWideFlag)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    model.setDarkMode (true);
    EXPECT_TRUE (isDarkMode());
    model.setDarkMode (false);
    EXPECT_FALSE (isDarkMode());
}

TEST (DisplaySettings, HidingTheKeyboardSilencesAndDetachesTheTone)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));

    model.setKeyboardVisible (true);
    EXPECT_TRUE (model.getTone().isEnabled());

    // 0.05 is below the lowest level and is raised to 0.08; NaN then leaves that 0.08 in place.
    model.setToneLevel (0.05);
    EXPECT_DOUBLE_EQ (model.getTone().getLevel(), 0.08);
    model.setToneLevel (nan);
    EXPECT_DOUBLE_EQ (model.getTone().getLevel(), 0.08);

    // MIDI note 69 is A4, 440 Hz. The tone must be sounding before the keyboard is hidden, or the
    // zero target level below would show nothing.
    model.startTone (69);
    EXPECT_DOUBLE_EQ (model.getTone().getFrequencyHz(), 440.0);
    EXPECT_GT (model.getTone().getTargetLevel(), 0.0);

    model.setKeyboardVisible (false);
    EXPECT_DOUBLE_EQ (model.getTone().getTargetLevel(), 0.0);
    EXPECT_FALSE (model.getTone().isEnabled());
    EXPECT_FALSE (model.getTone().isAttached());
}

TEST (DisplaySettings, VideoFrameAndSearchTexts)
{
    TempFolder folder;
    PlayerModel model (openStore (folder.path()));
    ChangeCounter changes (model);
    changes.take();

    model.setVideoFrame ({ 0.1, 0.2, 0.3 });
    EXPECT_EQ (model.getVideoFrame(), (VideoFrameRect { 0.1, 0.2, 0.3 }));
    EXPECT_EQ (storedDocument (model).videoFrame, (VideoFrameRect { 0.1, 0.2, 0.3 }));
    EXPECT_EQ (changes.take(), 1); // the store's notification

    // An equal frame and one with a single NaN field are both dropped whole, without a
    // notification.
    model.setVideoFrame ({ 0.1, 0.2, 0.3 });
    model.setVideoFrame ({ nan, 0.2, 0.3 });
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (storedDocument (model).videoFrame, (VideoFrameRect { 0.1, 0.2, 0.3 }));

    model.setSidebarSearchText ("riff");
    model.setNotesSearchText ("solo");
    // One notification is expected for the two setters together, not one each.
    EXPECT_EQ (changes.take(), 1);
    model.setSidebarSearchText ("riff");
    model.setNotesSearchText ("solo");
    EXPECT_EQ (changes.take(), 0);
    EXPECT_EQ (model.getSidebarSearchText(), "riff");
    EXPECT_EQ (model.getNotesSearchText(), "solo");
}

TEST (DisplaySettings, VideoPresenceOfTheCurrentTrack)
{
    TempFolder folder;
    auto store = openStore (folder.path());
    const auto a = addTrack (*store, "A", 1.0);
    editTrack (*store, a.id, [] (Track& t) { t.videoFileName = "A.mov"; });
    // The selection is written before the model takes over the store, so the model starts with
    // this track as current.
    store->updateDocument ([&] (LibraryDocument& d) { d.selectedTrackID = a.id; });
    PlayerModel model (std::move (store));

    EXPECT_FALSE (model.currentVideoPresent());
    libraryRootOf (model).getChildFile ("Media/A.mov").createDirectory();
    EXPECT_FALSE (model.currentVideoPresent()) << "a folder is no video";
    // The folder must go before a file can take the same path. The same model then answers
    // differently, so presence follows the disk rather than a value kept from construction.
    libraryRootOf (model).getChildFile ("Media/A.mov").deleteRecursively();
    libraryRootOf (model).getChildFile ("Media/A.mov").replaceWithText ("picture");
    EXPECT_TRUE (model.currentVideoPresent());
}

} // namespace quenwick::test
