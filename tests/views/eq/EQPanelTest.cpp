// The EQ panel's column over a real model: what it says with no track, flat bands, edited bands
// and a band under the pointer, and its reset button.

#include <gtest/gtest.h>

#include "model/TestLibrary.h"
#include "support/Strings.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/eq/EQPanel.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerFixtures.h"

namespace quenwick
{
namespace
{

using test::utf8;

TEST (EQPanel, WithoutATrackItSaysSoAndCannotReset)
{
    // The model is built straight from the library's store and no take is opened, unlike the other
    // tests here, which go through openTake().
    test::TestLibrary lib;
    PlayerModel m (std::move (lib.store));
    EQPanel panel (m);
    panel.setSize (786, 178);
    EXPECT_EQ (panel.statusText(), "No track");
    EXPECT_NEAR (panel.getResetButton().getAlpha(), 0.4f, 0.01f);
    EXPECT_FALSE (panel.getResetButton().isEnabled());
    // Array indices start at 0 and band ids at 1, so the handle placed for defaultEqBands()[2]
    // must be hit as band 3.
    EXPECT_EQ (panel.getGraph().hitTestBand (panel.getGraph().bandHandlePosition (defaultEqBands()[2]))->id, 3)
        << "the graph shows the default bands";
}

TEST (EQPanel, AnEditIsKeptUntilReset)
{
    test::TestLibrary lib;
    auto& m = test::openTake (lib);
    EQPanel panel (m);
    panel.setSize (786, 178);
    // Of the 786 px, the graph gets 626, leaving 160 for the column and the gap before it. The
    // reset button ends flush with the right edge: 762 + 24 = 786.
    EXPECT_EQ (panel.getGraph().getBounds(), juce::Rectangle<int> (0, 0, 626, 178));
    EXPECT_EQ (panel.getResetButton().getBounds(), juce::Rectangle<int> (762, 0, 24, 24));
    EXPECT_EQ (panel.statusText(), "Drag a handle");

    auto& graph = panel.getGraph();
    const auto handle = graph.bandHandlePosition (defaultEqBands()[0]);
    test::PointerDriver (graph).drag (handle, handle.translated (0.0f, -30.0f));
    panel.refresh();
    EXPECT_EQ (panel.statusText(), utf8 ("Per track \xc2\xb7 kept until reset"));
    EXPECT_NEAR (panel.getResetButton().getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (panel.getResetButton().isEnabled());

    // The point is in the button's own coordinates, the middle of its 24 x 24 px.
    test::PointerDriver (panel.getResetButton()).click ({ 12.0f, 12.0f });
    panel.refresh();
    // The bands are read back from the library's track, so the reset has to reach the stored data
    // and not just the panel's text.
    EXPECT_TRUE (eqBandsEqual (lib.track (1).bands, defaultEqBands()));
    EXPECT_EQ (panel.statusText(), "Drag a handle");
    EXPECT_FALSE (panel.getResetButton().isEnabled());
}

TEST (EQPanel, TheBandUnderThePointerIsDescribed)
{
    test::TestLibrary lib;
    // The edits use indices, the cases below ids: bands[1] is band 2 and bands[4] is band 5.
    auto& m = test::openTake (lib, [] (Track& t)
    {
        t.bands[1].frequency = 1500.0;
        t.bands[1].gain = -12.0;
        t.bands[3].gain = 3.45;
        t.bands[4].frequency = 12400.0;
    });
    EQPanel panel (m);
    panel.setSize (786, 178);

    struct Case
    {
        int band;
        const char* line;
        const char* detail;
    };
    // The edited values pin the rounding: a gain of 3.45 reads +3.5, 1500 Hz keeps its decimal as
    // 1.5 kHz, and 12400 Hz reads 12 kHz. The minus sign's literal is split because a hex escape
    // would otherwise swallow the digits of "12.0".
    const Case cases[] = {
        { 1, "80 Hz  +0.0 dB", "Low shelf" },
        { 2, "1.5 kHz  \xe2\x88\x92" "12.0 dB", "Q 1.00 \xc2\xb7 scroll to widen" },
        { 3, "900 Hz  +0.0 dB", "Q 1.00 \xc2\xb7 scroll to widen" },
        { 4, "3 kHz  +3.5 dB", "Q 1.00 \xc2\xb7 scroll to widen" },
        { 5, "12 kHz  +0.0 dB", "High shelf" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.band);
        // The hover is set on the model, with no pointer event and no refresh() before the texts
        // are read.
        m.setHoveredEqBand (c.band);
        EXPECT_EQ (panel.focusedBandText(), utf8 (c.line));
        EXPECT_EQ (panel.focusedBandDetail(), utf8 (c.detail));
    }

    // The dot in the band's colour, left of the line.
    test::ScopedTheme light (false);
    // The loop left band 5 hovered, so band 3 is chosen again before rendering.
    m.setHoveredEqBand (3);
    const auto image = test::renderComponent (panel);
    // The column starts at x = 636, 10 px right of the 626 px graph; the sample lies 4 px into it.
    EXPECT_EQ (image.getPixelAt (636 + 4, 30 + 7), juce::Colour (0xffe07a6e));

    m.setHoveredEqBand (9); // no such band: the plain status again
    EXPECT_EQ (panel.focusedBandText(), "");
}

TEST (EQPanel, ANarrowPanelIsAllColumn)
{
    test::TestLibrary lib;
    auto& m = test::openTake (lib);
    EQPanel panel (m);
    // 100 px is less than the 160 the column and gap take, so the graph's width must stop at 0,
    // while the button still ends at the right edge: 76 + 24 = 100.
    panel.setSize (100, 178);
    EXPECT_EQ (panel.getGraph().getWidth(), 0);
    EXPECT_EQ (panel.getResetButton().getBounds(), juce::Rectangle<int> (76, 0, 24, 24));
}

} // namespace
} // namespace quenwick
