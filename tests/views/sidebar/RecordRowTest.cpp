// The record row against the real recorder, through a private sound server.

#include <gtest/gtest.h>

#include "library/PrivateTemp.h"
#include "model/TracksInOutRig.h"
#include "support/PulseServer.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/sidebar/RecordRow.h"
#include "views/sidebar/Sidebar.h"

namespace quenwick::test
{
namespace
{

using juce::ModifierKeys;

// Drives the sidebar's record row with synthetic clicks against a model that really records, while
// paplay feeds tones to a sound server. The tests judge the outcome by the model's state, by
// whether the row's timer runs, by pixels of the rendered row and by the files left behind. Where
// a test records, the server is created before the rig, so it outlives the row and the model when
// the scope ends. Waits pump the message loop rather than sleep, so timers and posted messages run
// meanwhile.
struct RecordRowRig : public TracksInOutRig
{
    // The base class is built first, so the model exists here, and this row is destroyed before
    // it.
    RecordRow row { model.get() };

    RecordRowRig()
    {
        addTrack ("Before", 2.0);
        // The fixed pixel and click positions in these tests depend on this size.
        row.setSize (238, 40);
    }

    void click (ModifierKeys mods = ModifierKeys::leftButtonModifier)
    {
        row.mouseDown (mouseAt (row, { 100.0f, 20.0f }, mods));
        row.mouseUp (mouseAt (row, { 100.0f, 20.0f }, mods));
    }

    // Red pixels along the level bar (the row is 40 high, so the bar lies at y 26).
    int levelBarLength()
    {
        // Each call paints the row afresh, so the count reflects the level at that moment. The
        // tolerance of 30 lets in slightly blended reds but not the dot's faint halo.
        const auto image = renderComponent (row);
        int red = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            red += colourDistance (image.getPixelAt (x, 27), juce::Colour (RecordRow::recordingRed)) < 30 ? 1 : 0;
        return red;
    }

    // Searches subfolders and matches every name, so an empty result means that no file of any
    // kind is left.
    juce::Array<juce::File> looseRecordings() { return privateTempFolder().findChildFiles (juce::File::findFiles, true, "*"); }
    juce::Array<juce::File> excerptFiles() { return excerptFolder().findChildFiles (juce::File::findFiles, true, "*"); }

    // A tone of that many seconds, played through the server while the test goes on.
    bool startTone (const PulseServer& server, double seconds)
    {
        const auto file = temp.child ("tone.wav");
        file.deleteFile();
        // The player starts only if the file was written. Three seconds make 132300 frames.
        return writeAudioFixture (file, { 44100.0, 2, (juce::int64) (seconds * 44100.0), 16, sineWave (440.0, 44100.0) })
            && player.start (juce::StringArray { "paplay", "--server=" + server.serverString(), file.getFullPathName() });
    }

    // Kept in the rig so that a test can wait for the tone's end after startTone has returned.
    juce::ChildProcess player;
};

TEST (RecordRow, TheFirstLineTellsMinutesAndSeconds)
{
    const auto tail = juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\x94  Stop & Save"));
    // Part seconds are cut, not rounded: 1199.7 gives 19 minutes and 59 seconds, not 20:00.
    // Negative and non-finite times fall back to zero.
    const std::vector<std::pair<double, const char*>> cases {
        { 0.0, "0:00" }, { 0.99, "0:00" }, { 65.0, "1:05" }, { 1199.7, "19:59" }, { -3.0, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" }, { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (recordingLineText (seconds), text + tail) << seconds;
}

TEST (RecordRow, IdleItIsASurfaceWithAFullDotAndRightClicksDoNothing)
{
    ScopedTheme light (false);
    RecordRowRig rig;
    const auto image = renderComponent (rig.row);
    EXPECT_EQ (rig.row.getTooltip(), "Record what this computer is playing, straight into the library");
    EXPECT_EQ (image.getPixelAt (120, 4), Palette::surface());
    EXPECT_EQ (image.getPixelAt (22, 20), juce::Colour (RecordRow::recordingRed)) << "the dot";
    // The halo is the red at alpha 41 of 255, about 16 percent, over the surface. A difference of
    // 2 allows for rounding in the blend.
    EXPECT_LE (colourDistance (image.getPixelAt (22, 12), Palette::surface().overlaidWith (juce::Colour (RecordRow::recordingRed).withAlpha ((juce::uint8) 41))), 2)
        << "the halo";

    EXPECT_EQ (rig.row.buildContextMenu().getNumItems(), 0);
    rig.click (ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (rig.m().isRecording());
    EXPECT_FALSE (rig.row.isTicking());
}

TEST (RecordRow, StartsShowsStopsIntoTheSheetAndCancelsWithoutAFile)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    RecordRowRig rig;
    auto& m = rig.m();

    rig.click();
    ASSERT_TRUE (m.isRecording());
    EXPECT_TRUE (rig.row.isTicking());
    EXPECT_EQ (rig.levelBarLength(), 0) << "no bar before any sound";

    // The time and the level move while something plays.
    ASSERT_TRUE (rig.startTone (server, 3.0));
    // Waiting for one second of a three-second tone leaves sound playing for the level check
    // below.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return m.recordingHeardSound() && m.recordingSeconds() >= 1.0; }, 20000));
    int longest = 0;
    // The level rises and falls between paints, so the longest bar seen is kept. The wait's own
    // result is ignored because the next check reports the length reached.
    pumpMessagesUntil ([&] { longest = juce::jmax (longest, rig.levelBarLength()); return longest > 40; }, 3000);
    EXPECT_GT (longest, 40) << "a half-loud tone fills a good part of the bar";
    const auto earlier = m.recordingSeconds();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return m.recordingSeconds() > earlier; }, 10000));

    rig.click();
    EXPECT_FALSE (m.isRecording());
    EXPECT_FALSE (rig.row.isTicking());
    ASSERT_TRUE (rig.waitUntilImported());
    ASSERT_TRUE (m.getImportNamingPrompt().has_value());
    ASSERT_EQ (m.getImportNamingPrompt()->size(), 1u);
    EXPECT_EQ (m.getImportTitle(), "Name Recording");
    // The next startTone rewrites the same tone.wav and reuses this process object, so the first
    // player has to finish before that.
    rig.player.waitForProcessToFinish (10000);
    // Closes the first recording's prompt, so that the later check for no prompt speaks for the
    // discarded recording alone.
    m.cancelImportNaming();

    // The right button while recording offers only the discard, which leaves no file.
    rig.click();
    ASSERT_TRUE (m.isRecording());
    ASSERT_TRUE (rig.startTone (server, 1.0));
    // Sound must have arrived first, so the discard has captured audio to throw away.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return m.recordingHeardSound(); }, 20000));
    const auto menu = rig.row.buildContextMenu();
    ASSERT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator item (menu);
    ASSERT_TRUE (item.next());
    EXPECT_EQ (item.getItem().text, "Cancel Recording (discard)");
    // Runs the item's action directly, without opening the menu.
    item.getItem().action();
    EXPECT_FALSE (m.isRecording());
    EXPECT_FALSE (m.getImportNamingPrompt().has_value());
    rig.player.waitForProcessToFinish (10000);
    // Lets messages already posted be handled before the folders are checked.
    pumpMessagesFor (50);
    EXPECT_TRUE (rig.looseRecordings().isEmpty());
    EXPECT_TRUE (rig.excerptFiles().isEmpty());

    // Its timer stops by itself once the recording is gone.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.row.isTicking(); }, 2000));
}

// A recording started or stopped elsewhere (the banner, a key, the time limit) moves the row's
// timer too.
TEST (RecordRow, ItsTimerFollowsRecordingsStartedElsewhere)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();
    RecordRowRig rig;
    Sidebar sidebar (rig.m(), true);
    sidebar.setSize (260, 740);
    auto& row = *sidebar.getRecordRow();

    ASSERT_EQ (rig.m().startRecording(), juce::String());
    pumpMessagesFor (20);
    sidebar.refresh();
    EXPECT_TRUE (row.isTicking());

    rig.m().cancelRecording();
    // The cancel goes through the model and not the row, so the timer may stop a little later. The
    // toggle at the end goes through the row and must stop it at once.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! row.isTicking(); }, 2000));

    ASSERT_EQ (rig.m().startRecording(), juce::String());
    // No messages are pumped between start and refresh here, so the timer has to be running by the
    // time refresh returns.
    sidebar.refresh();
    EXPECT_TRUE (row.isTicking());
    row.toggleRecording();
    EXPECT_FALSE (row.isTicking());
    EXPECT_FALSE (rig.m().isRecording());
}

TEST (RecordRow, AFailedStartLeavesTheRowIdleAndTheReasonInTheNoticeStrip)
{
    RecordRowRig rig;
    // Points the sound client at a socket that does not exist, so the start fails whether or not
    // the machine has a sound server.
    ScopedEnv nowhere ("PULSE_SERVER", ("unix:" + rig.temp.child ("no-socket").getFullPathName()).toRawUTF8());
    Sidebar sidebar (rig.m(), true);
    sidebar.setSize (260, 740);

    sidebar.getRecordRow()->toggleRecording();
    EXPECT_FALSE (rig.m().isRecording());
    EXPECT_FALSE (sidebar.getRecordRow()->isTicking());
    ASSERT_TRUE (rig.m().getNotice().has_value());
    EXPECT_TRUE (rig.m().getNotice()->isNotEmpty());
    // The strip is compared with the model's notice only after a refresh has carried it over.
    sidebar.refresh();
    EXPECT_EQ (sidebar.getNoticeText(), *rig.m().getNotice());
}

} // namespace
} // namespace quenwick::test
