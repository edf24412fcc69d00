// The sidebar in a real window: screenshots of its states in both themes. Without a display
// these tests skip; the test run starts them under Xvfb.

#include <gtest/gtest.h>

#include "audio/AudioOutput.h"
#include "support/PulseServer.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "views/sidebar/SidebarTestLibrary.h"

namespace quenwick::test
{
namespace
{

// Takes sidebars through six states in a desktop window and writes one strip of pictures per
// theme. The fixture prepares the windows, shoot() themes a sidebar and snapshots it, Strip sets
// the snapshots in a row and writePng() stores the result. The first five scenes share one rig, so
// the search is emptied and the drag released before the next state is set up.
bool writePng (const juce::Image& image, const juce::String& name)
{
    const auto folder = screenshotFolder();
    if (! folder.createDirectory())
        return false;
    const auto file = folder.getChildFile (name);
    // FileOutputStream appends to an existing file, so an old picture has to go first or its bytes
    // would stay in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Scenes side by side, each 260 wide with a gap.
class Strip
{
public:
    void add (const juce::Image& scene) { scenes.push_back (scene); }

    juce::Image image() const
    {
        const int gap = 12;
        // One gap leads and one follows each scene: six scenes 260 wide give 12 + 6 * (260 + 12) =
        // 1644 pixels.
        int width = gap, height = 0;
        for (const auto& s : scenes)
        {
            width += s.getWidth() + gap;
            height = juce::jmax (height, s.getHeight());
        }
        juce::Image out (juce::Image::RGB, width, height + 2 * gap, true);
        juce::Graphics g (out);
        g.fillAll (juce::Colour (0xff808080));
        int x = gap;
        for (const auto& s : scenes)
        {
            g.drawImageAt (s, x, gap);
            x += s.getWidth() + gap;
        }
        return out;
    }

private:
    std::vector<juce::Image> scenes;
};

class SidebarOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from here and the test body does not run, but TearDown() still does,
        // so it must cope with windows that were never prepared.
        if (! hasDisplay())
            GTEST_SKIP() << "no display";
        prepareWindows (lookAndFeel);
    }

    void TearDown() override
    {
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        // The default must not outlive the lookAndFeel member, which is destroyed soon after this.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Shows the sidebar in a window of its own, themed, and takes its picture.
    juce::Image shoot (Sidebar& sidebar, PlayerModel& model, bool dark)
    {
        model.setDarkMode (dark);
        lookAndFeel.applyPalette();
        sidebar.applyTheme();
        sidebar.refresh();

        if (! sidebar.isOnDesktop())
        {
            sidebar.setTopLeftPosition (20, 20);
            sidebar.addToDesktop (0);
            sidebar.setVisible (true);
        }
        sidebar.sendLookAndFeelChange();
        // The snapshot is painted by the component, not read from the screen; the waits let the
        // window appear and queued messages be handled first.
        pumpMessagesUntil ([&] { return sidebar.isShowing(); }, 5000);
        pumpMessagesFor (60);
        return sidebar.createComponentSnapshot (sidebar.getLocalBounds());
    }

    QuenwickLookAndFeel lookAndFeel;
    ScopedTheme theme { false };
};

TEST_F (SidebarOnScreen, ScreenshotsOfItsStatesInBothThemes)
{
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        Strip strip;

        // A library of 30 tracks in groups, one of them current, two more selected.
        SidebarRig rig;
        auto& model = *rig.model;
        model.selectTrack (idNumber (3), false);
        model.selectTracks (idSet ({ 3, 4, 5 }));
        // Deleting one media file gives the check exactly one track to report. The check goes on
        // while messages are pumped, so its result is read only once it has finished.
        ASSERT_TRUE (rig.lib.libraryStore().mediaFileFor (*model.findTrack (idNumber (6))).deleteFile());
        model.findMissingMedia();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model.isCheckingMissingMedia(); }, 10000));
        ASSERT_EQ (model.getMissingMedia(), idSet ({ 6 }));
        rig.settle();
        auto library = shoot (*rig.sidebar, model, dark);
        // This pixel lies in the margin outside the search field, so its colour shows whether the
        // theme reached the sidebar's painting.
        EXPECT_EQ (library.getPixelAt (3, 3), juce::Colour (dark ? 0xff2e3841 : 0xffe7e4da));
        strip.add (library);

        // A search with few hits.
        rig.sidebar->getSearchField().setText ("blue", true);
        rig.settle();
        EXPECT_EQ (rig.rows(), (std::vector<juce::String> { "T17", "T22", "T24" }));
        strip.add (shoot (*rig.sidebar, model, dark));
        // Search results are a flat list without group rows, so the search must be emptied before
        // header 102 can be dragged.
        rig.sidebar->getSearchField().setText ({}, true);
        rig.settle();

        // A group lifted and carried up into the first group.
        auto& header = rig.row (102);
        header.mouseDown (mouseAt (header, { 60.0f, 12.0f }));
        header.mouseDrag (mouseAt (header, { 60.0f, -20.0f }));
        // Positions are relative to the header: from the press at 12 the pointer goes 32 pixels
        // up, then 122. The button stays down until the picture is taken, as a release would end
        // the drag.
        header.mouseDrag (mouseAt (header, { 60.0f, -110.0f }));
        ASSERT_TRUE (rig.list().getDrag().has_value());
        strip.add (shoot (*rig.sidebar, model, dark));
        header.mouseUp (mouseAt (header, { 60.0f, -110.0f }));

        // A notice.
        model.showNotice ("Couldn't read \"notes.txt\": it is not an audio or video file.");
        rig.settle();
        strip.add (shoot (*rig.sidebar, model, dark));

        // A running recording that has heard sound.
        ASSERT_EQ (model.startRecording(), juce::String());
        const auto tone = rig.lib.folder.child ("tone.wav");
        ASSERT_TRUE (writeAudioFixture (tone, { 44100.0, 2, 4 * 44100, 16, sineWave (440.0, 44100.0) }));
        juce::ChildProcess player;
        ASSERT_TRUE (player.start (juce::StringArray { "paplay", "--server=" + server.serverString(), tone.getFullPathName() }));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return model.recordingHeardSound() && model.recordingSeconds() >= 1.5; }, 15000));
        rig.settle();
        strip.add (shoot (*rig.sidebar, model, dark));
        model.cancelRecording();

        // An empty library.
        TestLibrary empty;
        auto& emptyModel = empty.open();
        Sidebar emptySidebar (emptyModel, true);
        emptySidebar.setSize (260, 740);
        strip.add (shoot (emptySidebar, emptyModel, dark));

        // EXPECT lets the other theme run even if writing fails, while a failed ASSERT above ends
        // the whole test.
        EXPECT_TRUE (writePng (strip.image(), dark ? "sidebar-dark.png" : "sidebar-light.png"));
    }
}

} // namespace
} // namespace quenwick::test
