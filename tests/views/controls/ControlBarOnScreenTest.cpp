// The whole player column in the real main window under Xvfb, with the EQ panel and the keyboard
// shown and a heat map on the keys, at widths that give the control bar one, two and three rows;
// saved as screenshots in both themes.

#include <gtest/gtest.h>

#include "model/ModelQueries.h"
#include "model/RecordBuilders.h"
#include "support/PulseServer.h"
#include "views/fixtures/PlayerWindow.h"

namespace quenwick
{
namespace
{

class ControlBarOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE (server.isRunning()) << server.error();
    }

    void TearDown() override { player.window.reset(); } // before the sound server goes

    // "Blues in G" with a loop over plucked notes, an edited EQ, the EQ panel and keyboard on.
    void writeLibrary()
    {
        auto store = test::openStore (player.root(), 0.0);
        auto track = test::addTrack (*store, "Blues in G", 45.0, test::pluckedMusic());
        store->updateTrack (track.id, [] (Track& t)
        {
            t.soloist = "Grant Green";
            t.instrument = "Guitar";
            t.loopA = 12.0;
            t.loopB = 18.0;
            t.loopEnabled = true;
            t.speed = 0.75;
            t.semitones = -2;
            t.cents = 15;
            t.bands[1].gain = 6.0;
            t.bands[3].gain = -4.5;
            t.bands[3].q = 2.5;
        });
        store->updateDocument ([&] (LibraryDocument& d)
        {
            d.selectedTrackID = track.id;
            d.eqPanelVisible = true;
            d.keyboardVisible = true;
        });
        store->save();
    }

    test::PulseServer server;
    test::PlayerWindow player;
};

TEST_F (ControlBarOnScreen, TheColumnWithEqAndKeyboardInOneTwoAndThreeRows)
{
    writeLibrary();

    const std::pair<const char*, ControlBarLayoutMode> widths[] = {
        { "1400", oneRow }, { "1180", twoRows }, { "850", threeRows },
    };
    for (const auto& [width, mode] : widths)
    {
        SCOPED_TRACE (width);
        auto& window = player.open (juce::String ("0 0 ") + width + " 800");
        // A saved place wider than this 1280-pixel screen is fitted to it when the window opens;
        // the one-row bar needs a wider window, which the user can still make by hand.
        window.setBounds (0, 0, juce::String (width).getIntValue(), 800);
        ASSERT_TRUE (player.waitForWaveform());
        auto& model = player.model();
        auto& panel = player.panel();
        ASSERT_TRUE (test::pumpMessagesUntil ([&]
        {
            return ! model.isHeatAnalysisPending() && model.getTransposedHeat().has_value() && ! model.getTransposedHeat()->heat.empty();
        }, 30000)) << "the loop's heat map";
        model.seek (14.0);
        model.setHoveredEqBand (4);
        model.sendChangeMessage();
        test::pumpMessagesFor (200);

        auto& bar = panel.getControlBar();
        EXPECT_EQ (ControlBar::layoutModeForWidth (bar.getWidth()), mode) << bar.getWidth();
        EXPECT_TRUE (panel.getEqPanel().isShowing());
        EXPECT_TRUE (panel.getKeyboard().isShowing());
        EXPECT_FALSE (panel.getKeyboard().getChips().empty());

        for (const bool dark : { false, true })
        {
            model.setDarkMode (dark);
            EXPECT_TRUE (test::saveScreenshot (player.shootPanel(),
                                               juce::String ("player-controls-") + width + (dark ? "-dark" : "-light")));
        }
        model.setDarkMode (false);
        player.window.reset();
        test::pumpMessagesFor (50);
    }
}

} // namespace
} // namespace quenwick
