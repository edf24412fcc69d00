// Which parts of the window a change of the model has repainted: each panel repaints what its own
// state shows, so a change one panel shows leaves the others alone (a key in the library's search
// must not repaint the waveform, the control bar or the notes), and a change a panel shows does
// repaint it. Read from what the main component is asked to paint, with no window.

#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "audio/AudioOutput.h"
#include "library/EqBands.h"
#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/MessageLoop.h"
#include "support/PlayerModelTestAccess.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/RepaintLog.h"

namespace quenwick
{
namespace
{

enum Expect
{
    no,
    yes,
    either
};

struct Case
{
    const char* what;
    std::function<void (PlayerModel&, const std::vector<Track>&)> change;
    Expect sidebar, player, canvas, notes;
};

const Case cases[] = {
    { "a key in the library's search",
      [] (PlayerModel& m, const auto&) { m.setSidebarSearchText ("Track 2"); }, yes, no, no, no },
    { "a key in the notes' search",
      [] (PlayerModel& m, const auto&) { m.setNotesSearchText ("riff"); }, no, no, no, yes },
    { "a track added to the list's selection",
      [] (PlayerModel& m, const auto& t) { m.toggleTrackSelection (t[1].id); }, yes, no, no, no },
    { "the loop's start",
      [] (PlayerModel& m, const auto&) { m.setLoopStart(); }, no, yes, yes, either },
    { "the speed",
      [] (PlayerModel& m, const auto&) { m.setSpeed (0.5); }, no, yes, no, no },
    { "the speed, then a key in the library's search before either is shown",
      [] (PlayerModel& m, const auto&)
      {
          m.setSpeed (0.5);
          m.setSidebarSearchText ("Track 2");
      }, yes, yes, no, no },
    { "an equaliser band",
      [] (PlayerModel& m, const auto&)
      {
          auto band = defaultEqBands()[1];
          band.gain = 6.0;
          m.setEqBand (band);
      }, no, yes, no, no },
    { "the theme",
      [] (PlayerModel& m, const auto&) { m.setDarkMode (true); }, yes, yes, yes, yes },
    { "another track loaded",
      [] (PlayerModel& m, const auto& t) { m.selectTrack (t[1].id, false); }, either, yes, yes, either },
};

class RepaintScopeTest : public ::testing::TestWithParam<size_t>
{
protected:
    void TearDown() override
    {
        main.reset();
        test::pumpMessagesFor (20);
        juce::SharedResourcePointer<AudioOutput>()->close();
    }

    test::TempFolder folder;
    test::ScopedTheme theme { false };
    std::unique_ptr<MainComponent> main;
};

bool touches (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> bounds)
{
    return std::any_of (areas.begin(), areas.end(), [&] (const auto& r) { return r.intersects (bounds); });
}

bool covers (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> bounds)
{
    juce::RectangleList<int> all;
    for (const auto& r : areas)
        all.add (r);
    return all.containsRectangle (bounds);
}

TEST_P (RepaintScopeTest, AChangeRepaintsThePanelsThatShowIt)
{
    const auto& c = cases[GetParam()];
    SCOPED_TRACE (c.what);

    const auto tracks = test::writeLibrary (folder.path(), "Track", { 10.0, 12.0 }, [] (LibraryDocument& d)
    {
        d.notesPanelVisible = true;
        d.eqPanelVisible = true;
    });
    test::ScopedEnv root ("QUENWICK_LIBRARY_ROOT", folder.path().getFullPathName().toRawUTF8());
    main = std::make_unique<MainComponent>();
    main->setVisible (true);
    auto& model = main->getModel();

    // The track's waveform jobs and the start-up checks done, and their results shown.
    auto& pool = PlayerModelTestAccess::pool (model);
    ASSERT_TRUE (test::pumpMessagesUntil ([&]
    {
        return model.getPyramid() != nullptr && ! model.isCheckingMissingMedia() && pool.getNumJobs() == 0
               && pool.getNumIdleThreads() == pool.getNumThreadsStarted();
    }, 20000));
    test::pumpMessagesFor (50);
    // Painted once, as on screen: what a view keeps of its last picture is made.
    test::renderComponent (*main);

    auto* log = new test::RepaintLog (*main);
    main->setCachedComponentImage (log);
    log->take();

    c.change (model, tracks);
    test::pumpMessagesFor (50);
    const auto areas = log->take();
    EXPECT_FALSE (areas.empty());

    auto& canvas = main->getWaveformPanel().getCanvas();
    const struct
    {
        const char* name;
        juce::Rectangle<int> bounds;
        Expect expected;
        bool whole; // its picture changes as a whole, not only where the playhead moved
    } parts[] = {
        { "sidebar", main->getSidebar().getBounds(), c.sidebar, false },
        { "player column", main->getWaveformPanel().getBounds(), c.player, false },
        { "waveform", main->getLocalArea (&canvas, canvas.getLocalBounds()), c.canvas, true },
        { "notes panel", main->getNotesPanel().getBounds(), c.notes, false },
    };

    for (const auto& part : parts)
    {
        if (part.expected == yes)
        {
            EXPECT_TRUE (part.whole ? covers (areas, part.bounds) : touches (areas, part.bounds)) << part.name;
        }
        else if (part.expected == no)
        {
            EXPECT_FALSE (touches (areas, part.bounds)) << part.name;
        }
    }

    main->setCachedComponentImage (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Changes, RepaintScopeTest, ::testing::Range<size_t> (0, std::size (cases)),
                          [] (const auto& info)
                          {
                              juce::String name (cases[info.param].what);
                              return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });

} // namespace
} // namespace quenwick
