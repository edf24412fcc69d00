/*
 * Checks the main window's layout arithmetic without opening a window: each table row gives a size
 * and a notes flag, and one loop compares all six computed rectangles with it.
 */
#include <gtest/gtest.h>

#include "app/MainLayout.h"

namespace quenwick
{
namespace
{

using R = juce::Rectangle<int>;

TEST (MainLayout, PlacesTheColumnsAndTheViewerSlot)
{
    struct Case
    {
        int w, h;
        bool notes;
        // The rows fill these by position and all share one type, so a swapped pair still
        // compiles.
        R sidebar, waveform, notesPanel, viewer, overlays, slot;
    };

    // At 1180 wide, the 10-pixel margins leave 1160; sidebar 260, notes 220 and two 10-pixel gaps
    // leave the waveform 660, or 890 without notes.
    const Case cases[] = {
        { 1180, 760, true, { 10, 10, 260, 740 }, { 280, 10, 660, 740 }, { 950, 10, 220, 740 }, { 10, 10, 1160, 740 },
          { 0, 0, 1180, 760 }, { 951, 665, 198, 40 } },
        { 1180, 760, false, { 10, 10, 260, 740 }, { 280, 10, 890, 740 }, {}, { 10, 10, 1160, 740 },
          { 0, 0, 1180, 760 }, { 951, 665, 198, 40 } },
        // Too narrow for anything: no negative size anywhere, the overlays still cover it.
        { 15, 760, true, { 10, 10, 0, 740 }, { 10, 10, 0, 740 }, { 10, 10, 0, 740 }, { 10, 10, 0, 740 },
          { 0, 0, 15, 760 }, { 11, 665, 0, 40 } },
        { 0, 0, true, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 0, 0, 0, 0 },
          { 11, 1, 0, 0 } },
        // Between the sidebar and the notes panel there is less room than the gaps.
        { 290, 100, true, { 10, 10, 260, 80 }, { 280, 10, 0, 80 }, { 280, 10, 0, 80 }, { 10, 10, 270, 80 },
          { 0, 0, 290, 100 }, { 61, 5, 198, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h) + (c.notes ? " with notes" : ""));
        const auto layout = computeMainLayout (c.w, c.h, c.notes);
        // Equality includes position, so even a zero-width rectangle must sit at the expected x
        // and y.
        EXPECT_EQ (layout.sidebar, c.sidebar);
        EXPECT_EQ (layout.waveformPanel, c.waveform);
        EXPECT_EQ (layout.notesPanel, c.notesPanel);
        EXPECT_EQ (layout.notesViewer, c.viewer);
        EXPECT_EQ (layout.overlays, c.overlays);
        EXPECT_EQ (layout.viewerToggleSlot, c.slot);
    }
}

} // namespace
} // namespace quenwick
