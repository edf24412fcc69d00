// The main window opened while the library is still being read: it shows the panels as loading,
// holds no model meanwhile, and puts the panels in once the read is done, whether the window is
// shown then (the panels come after a paint of the loading view) or hidden (it paints nothing).
// Without a display these tests skip; the test run starts them under Xvfb.

#include <future>

#include <gtest/gtest.h>

#include "app/LoadingView.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"

namespace quenwick::test
{
namespace
{

TEST (LoadingOnScreen, ThePanelsComeOnceTheLibraryIsReadWhetherTheWindowIsShownOrNot)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    for (const bool shown : { true, false })
    {
        SCOPED_TRACE (shown ? "shown" : "hidden");
        QuenwickLookAndFeel lookAndFeel;
        prepareWindows (lookAndFeel);
        TempFolder folder;
        const auto root = folder.child ("library");
        ScopedEnv rootEnv ("QUENWICK_LIBRARY_ROOT", root.getFullPathName().toRawUTF8());
        writeLibrary (root, "Take", { 45.0, 20.0 });
        ASSERT_TRUE (writeWindowStateText (root.getChildFile ("window-state.txt"), "0 0 1180 760"));

        std::promise<void> read;
        auto window = std::make_unique<MainWindow> (read.get_future().share());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));

        EXPECT_NE (dynamic_cast<LoadingView*> (window->getContentComponent()), nullptr);
        if (! shown)
            window->setVisible (false);

        pumpMessagesFor (100);
        EXPECT_EQ (window->getMainComponent(), nullptr) << "a model made before the library was read";

        read.set_value();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->getMainComponent() != nullptr; }, 5000));
        EXPECT_EQ (window->getMainComponent()->getModel().visibleTrackRefs().size(), 2u);

        window.reset();
        pumpMessagesFor (50);
        juce::SharedResourcePointer<AudioOutput>()->close();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}

} // namespace
} // namespace quenwick::test
