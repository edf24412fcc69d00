// The EQ graph in a real window under Xvfb, turned by the X server's own wheel: the notches a
// mouse sends, as the framework reports them on this platform.

#include <cmath>

#include <gtest/gtest.h>

#include "model/TestLibrary.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/eq/EQGraph.h"
#include "views/fixtures/PlayerFixtures.h"

namespace quenwick
{
namespace
{

bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "/usr/bin/xdotool" };
    command.addArray (arguments);
    return test::runCommand (command, 5000).exitCode == 0;
}

TEST (EQGraphOnScreen, AWheelNotchIsASmallStepOfAPeaksWidth)
{
    if (! test::hasDisplay())
        GTEST_SKIP() << "no display";

    QuenwickLookAndFeel lookAndFeel;
    test::prepareWindows (lookAndFeel);
    test::TestLibrary lib;
    auto& model = test::openTake (lib);
    const auto width = [&] { return findBand (lib.track (1).bands, 3)->q; };

    {
        EQGraph graph (model);
        graph.setSize (626, 178);
        graph.setTopLeftPosition (60, 60);
        graph.addToDesktop (0);
        graph.setVisible (true);
        graph.toFront (true);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return graph.isShowing() && graph.getPeer() != nullptr; }, 5000));
        test::pumpMessagesFor (200);

        // The pointer over band 3, a peak of width 1.
        const auto over = graph.localPointToGlobal (graph.bandHandlePosition (*findBand (lib.track (1).bands, 3)).toInt());
        ASSERT_TRUE (xdotool ({ "mousemove", juce::String (over.x), juce::String (over.y) }));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model.getHoveredEqBand() == std::optional<int> (3); }, 5000));
        ASSERT_DOUBLE_EQ (width(), 1.0);

        // Each notch (button 4 up, 5 down) is one step of about 8 %: ten up and ten down pass
        // through ten widths between, and come back where they started.
        std::vector<double> widths { width() };
        for (const auto* button : { "4", "5" })
            for (int notch = 0; notch < 10; ++notch)
            {
                const auto before = width();
                ASSERT_TRUE (xdotool ({ "click", button }));
                ASSERT_TRUE (test::pumpMessagesUntil ([&] { return width() != before; }, 5000)) << button << " " << notch;
                widths.push_back (width());
            }

        for (size_t i = 1; i < widths.size(); ++i)
            EXPECT_NEAR (std::max (widths[i] / widths[i - 1], widths[i - 1] / widths[i]), std::exp (0.08), 1.0e-3)
                << widths[i - 1] << " to " << widths[i];
        EXPECT_NEAR (widths[10], std::exp (0.8), 1.0e-3);
        EXPECT_NEAR (widths.back(), 1.0, 1.0e-9);
    }

    test::pumpMessagesFor (50);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
} // namespace quenwick
