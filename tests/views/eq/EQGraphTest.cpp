// The EQ graph: its mappings of frequency and gain to pixels and back, the bands it finds under
// the pointer, the drags, wheel and menu over a real model, and what a band set from the graph
// does to a tone heard through the private sound server.

#include <cmath>

#include <gtest/gtest.h>

#include "audio/AudioOutput.h"
#include "model/TestLibrary.h"
#include "support/PulseServer.h"
#include "ui/WheelNotches.h"
#include "views/eq/EQGraph.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/MenuItems.h"
#include "views/fixtures/PlayerFixtures.h"

namespace quenwick
{
namespace
{

class EQGraphTest : public ::testing::Test
{
protected:
    PlayerModel& open (const std::function<void (Track&)>& edit = {})
    {
        auto& m = test::openTake (lib, edit);
        graph = std::make_unique<EQGraph> (m);
        // As in a 786-pixel EQ panel: 150 for the column and 10 of gap off.
        graph->setSize (626, 178);
        return m;
    }

    EqBand band (int id) const { return *findBand (lib.track (1).bands, id); }

    test::TestLibrary lib;
    std::unique_ptr<EQGraph> graph;
};

TEST (FormatFrequency, HertzBelowAThousandThenKilohertz)
{
    const std::tuple<double, bool, const char*> cases[] = {
        { 80.0, false, "80 Hz" },    { 250.5, false, "251 Hz" }, { 900.0, false, "900 Hz" },
        { 1500.0, false, "1.5 kHz" }, { 3000.0, false, "3 kHz" }, { 12400.0, false, "12 kHz" },
        { 12500.0, false, "13 kHz" }, { 20.0, true, "20" },      { 1000.0, true, "1k" },
        { 2000.0, true, "2k" },       { 10000.0, true, "10k" },  { 20000.0, true, "20k" },
    };
    for (const auto& [hz, compact, text] : cases)
        EXPECT_EQ (formatFrequency (hz, compact), text) << hz;
}

TEST_F (EQGraphTest, FrequencyAndGainMapToPixelsAndBack)
{
    open();
    EXPECT_EQ (graph->plotArea(), juce::Rectangle<float> (0.0f, 15.0f, 600.0f, 163.0f));

    // Three decades over 600 pixels; out of range clamps to the ends.
    const std::pair<double, float> frequencies[] = {
        { 20.0, 0.0f }, { 200.0, 200.0f }, { 2000.0, 400.0f }, { 20000.0, 600.0f }, { 5.0, 0.0f }, { 40000.0, 600.0f },
    };
    for (const auto& [hz, x] : frequencies)
        EXPECT_NEAR (graph->frequencyToX (hz), x, 1.0e-3) << hz;
    for (const auto x : { 0.0f, 37.5f, 300.0f, 512.25f, 600.0f })
        EXPECT_NEAR (graph->frequencyToX (graph->xToFrequency (x)), x, 1.0e-3) << x;
    EXPECT_DOUBLE_EQ (graph->xToFrequency (-40.0f), 20.0);
    EXPECT_DOUBLE_EQ (graph->xToFrequency (900.0f), 20000.0);

    // +18 dB 12 pixels under the plot's top, -18 dB 12 above its bottom.
    const std::pair<double, float> gains[] = {
        { 18.0, 27.0f }, { 0.0, 96.5f }, { -18.0, 166.0f }, { 30.0, 27.0f }, { -30.0, 166.0f },
    };
    for (const auto& [db, y] : gains)
        EXPECT_NEAR (graph->gainToY (db), y, 1.0e-3) << db;
    for (const auto y : { 27.0f, 50.0f, 96.5f, 140.0f, 166.0f })
        EXPECT_NEAR (graph->gainToY (graph->yToGain (y)), y, 1.0e-3) << y;
    EXPECT_DOUBLE_EQ (graph->yToGain (0.0f), 18.0);
    EXPECT_DOUBLE_EQ (graph->yToGain (178.0f), -18.0);

    // Only 20 pixels high: every gain falls on one line, and nothing divides by zero.
    graph->setSize (626, 20);
    EXPECT_NEAR (graph->gainToY (18.0), 27.0f, 1.0e-3);
    EXPECT_NEAR (graph->gainToY (-18.0), 28.0f, 1.0e-3);
    EXPECT_TRUE (std::isfinite (graph->yToGain (27.5f)));
}

TEST_F (EQGraphTest, ThePointerFindsTheNearestHandleWithin24Pixels)
{
    // Bands 2 and 3 on one spot: the later one is found.
    open ([] (Track& t) { t.bands[1].frequency = 900.0; });
    const auto spot = graph->bandHandlePosition (band (3));
    ASSERT_EQ (graph->bandHandlePosition (band (2)), spot);
    ASSERT_TRUE (graph->hitTestBand (spot).has_value());
    EXPECT_EQ (graph->hitTestBand (spot)->id, 3);
    EXPECT_EQ (graph->hitTestBand (spot.translated (0.0f, 24.0f))->id, 3);
    EXPECT_FALSE (graph->hitTestBand (spot.translated (0.0f, 30.0f)).has_value());

    // A press 30 pixels from every handle: no focus, no drag, no change.
    auto& m = *lib.model;
    test::PointerDriver pointer (*graph);
    pointer.drag (spot.translated (0.0f, 30.0f), { 300.0f, 40.0f });
    EXPECT_FALSE (m.getHoveredEqBand().has_value());
    EXPECT_TRUE (eqBandsEqual (lib.track (1).bands, [&] { auto b = defaultEqBands(); b[1].frequency = 900.0; return b; }()));
}

TEST_F (EQGraphTest, DraggingAHandleSetsFrequencyAndGainWithinTheirLimits)
{
    auto& m = open();
    test::PointerDriver pointer (*graph);

    // Grabbed 5 pixels off its centre, the handle keeps that offset.
    const auto start = graph->bandHandlePosition (band (3)).translated (5.0f, -3.0f);
    pointer.drag (start, start.translated (100.0f, -40.0f));
    const auto moved = band (3);
    EXPECT_NEAR (graph->frequencyToX (moved.frequency), graph->frequencyToX (900.0) + 100.0f, 1.0e-3);
    EXPECT_NEAR (graph->gainToY (moved.gain), graph->gainToY (0.0) - 40.0f, 1.0e-3);
    EXPECT_DOUBLE_EQ (moved.q, 1.0);
    EXPECT_EQ (m.getHoveredEqBand(), 3) << "focus stays after the release";

    // Beyond the plot: +18 dB and 20 Hz, then 20 kHz; the low shelf's gain moves like any band's.
    struct Case
    {
        int id;
        juce::Point<float> by;
        double frequency, gain;
    };
    const Case cases[] = {
        { 1, { -500.0f, -300.0f }, 20.0, 18.0 },
        { 5, { 900.0f, 400.0f }, 20000.0, -18.0 },
    };
    for (const auto& c : cases)
    {
        const auto from = graph->bandHandlePosition (band (c.id));
        pointer.drag (from, from + c.by);
        EXPECT_DOUBLE_EQ (band (c.id).frequency, c.frequency) << c.id;
        EXPECT_DOUBLE_EQ (band (c.id).gain, c.gain) << c.id;
    }

    const auto saved = lib.savedDocument();
    ASSERT_TRUE (saved.has_value());
    EXPECT_TRUE (eqBandsEqual (saved->tracks[0].bands, lib.track (1).bands)) << "library.json holds the dragged bands";
}

TEST_F (EQGraphTest, TheFocusFollowsThePointerButNotDuringADrag)
{
    auto& m = open();
    test::ChangeCounter changes (m);
    test::PointerDriver pointer (*graph);
    const auto onBand4 = graph->bandHandlePosition (band (4));

    pointer.move (onBand4);
    EXPECT_EQ (m.getHoveredEqBand(), 4);
    EXPECT_EQ (changes.take(), 1) << "the panel's column is told";
    pointer.move (onBand4.translated (3.0f, 0.0f));
    EXPECT_EQ (changes.take(), 0) << "the same band: nothing to tell";

    pointer.press (onBand4);
    graph->mouseExit (test::pointerEvent (*graph, onBand4, { -50.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (m.getHoveredEqBand(), 4) << "leaving while dragging keeps it";
    pointer.release (onBand4);
    graph->mouseExit (test::pointerEvent (*graph, {}, { -50.0f, 0.0f }, {}));
    EXPECT_FALSE (m.getHoveredEqBand().has_value());
}

TEST_F (EQGraphTest, TheWheelWidensOnlyAPeak)
{
    auto& m = open ([] (Track& t) { t.bands[1].q = 7.0; });
    test::PointerDriver pointer (*graph);

    // Over band 3 (a peak, Q 1): a wheel notch is one 8 % step, and a trackpad's smooth step.
    pointer.move (graph->bandHandlePosition (band (3)));
    pointer.wheel ({}, 0.0f, wheelNotchDelta);
    EXPECT_NEAR (band (3).q, std::exp (0.08), 1.0e-4);
    pointer.wheel ({}, 0.0f, -0.05f, true);
    EXPECT_NEAR (band (3).q, std::exp (0.08) * std::exp (-0.05 * 512.0 * 0.01), 1.0e-4);

    // Notch by notch, down to the bottom of the range and up to its top, through the widths between.
    std::vector<double> widths { band (3).q };
    for (int notch = 0; notch < 60; ++notch)
    {
        pointer.wheel ({}, 0.0f, -wheelNotchDelta);
        widths.push_back (band (3).q);
    }
    EXPECT_DOUBLE_EQ (widths.back(), 0.3);
    for (int notch = 0; notch < 60; ++notch)
    {
        pointer.wheel ({}, 0.0f, wheelNotchDelta);
        widths.push_back (band (3).q);
    }
    EXPECT_DOUBLE_EQ (widths.back(), 8.0);
    for (size_t i = 1; i < widths.size(); ++i)
        EXPECT_LE (std::max (widths[i] / widths[i - 1], widths[i - 1] / widths[i]), std::exp (0.08) + 1.0e-9)
            << widths[i - 1] << " to " << widths[i];

    // At the top of its range it stays at 8.
    pointer.move (graph->bandHandlePosition (band (2)));
    pointer.wheel ({}, 0.0f, 0.5f);
    EXPECT_DOUBLE_EQ (band (2).q, 8.0);
    pointer.wheel ({}, 0.0f, 0.5f);
    EXPECT_DOUBLE_EQ (band (2).q, 8.0);

    // Over the high shelf, or over nothing: no change.
    const auto before = lib.track (1).bands;
    pointer.move (graph->bandHandlePosition (band (5)));
    pointer.wheel ({}, 0.0f, 0.3f);
    m.setHoveredEqBand (std::nullopt);
    pointer.wheel ({}, 0.0f, 0.3f);
    EXPECT_TRUE (eqBandsEqual (lib.track (1).bands, before));
}

TEST_F (EQGraphTest, TheMenuFlattensTheFocusedBandOrResetsAll)
{
    auto& m = open ([] (Track& t)
    {
        t.bands[1].gain = 6.0;
        t.bands[1].frequency = 300.0;
        t.bands[1].q = 2.0;
    });

    // No focus: only "Reset EQ", enabled now that a band differs.
    EXPECT_EQ (test::itemTexts (graph->buildBandMenu()), juce::StringArray ("Reset EQ"));
    EXPECT_TRUE (test::isEnabledItem (graph->buildBandMenu(), "Reset EQ"));

    m.setHoveredEqBand (2);
    EXPECT_EQ (test::itemTexts (graph->buildBandMenu()), juce::StringArray ("Flatten Band 2", "-", "Reset EQ"));
    test::runItem (graph->buildBandMenu(), "Flatten Band 2");
    EXPECT_EQ (band (2).gain, 0.0);
    EXPECT_EQ (band (2).frequency, 300.0);
    EXPECT_EQ (band (2).q, 2.0);

    test::runItem (graph->buildBandMenu(), "Reset EQ");
    EXPECT_TRUE (eqBandsEqual (lib.track (1).bands, defaultEqBands()));
    EXPECT_FALSE (test::isEnabledItem (graph->buildBandMenu(), "Reset EQ"));
}

// Band 3 dragged onto a 1 kHz tone at -12 dB takes the tone down by 12 dB at the sink.
TEST (EQGraphSound, ABandSetFromTheGraphChangesTheLevelOfATone)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    test::TestLibrary lib;
    auto track = test::makeTrack (1, "Tone", {}, 30.0);
    lib.add (track);
    test::writeFloatWav (lib.libraryStore().mediaFileFor (track), 1, (juce::int64) (30.0 * test::fixtureRate), test::toneOf (1000.0, 0.4f));
    auto& m = lib.open (1);
    EQGraph graph (m);
    graph.setSize (626, 178);

    // A second and a half of what the device plays, counted in its frames (a busy machine hands
    // them over late, not fewer), after the first frames it plays, which were rendered before.
    const auto levelHeard = [&] (double secondsRenderedBefore)
    {
        const auto skip = (int) (secondsRenderedBefore * test::MonitorCapture::sampleRate);
        test::MonitorCapture capture (server);
        EXPECT_TRUE (capture.start());
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return capture.framesCaptured() >= skip + 66150; }, 30000));
        capture.stop();
        const auto audio = capture.takeAudio();
        auto [first, last] = test::loudStretch (audio, 0.02f);
        first = std::max (first, skip);
        EXPECT_GT (last - first, 22050) << "less than half a second of tone arrived";
        return test::medianToneOf (audio, 0, first, last).second;
    };

    m.togglePlayback();
    ASSERT_TRUE (m.isPlaying());
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return m.getPlayhead() > 0.5; }, 20000)) << "the device runs";
    const auto flat = levelHeard (0.0);

    const auto from = graph.bandHandlePosition (*findBand (m.currentEqBands(), 3));
    test::PointerDriver (graph).drag (from, { graph.frequencyToX (1000.0), graph.gainToY (-12.0) });
    const auto set = *findBand (m.currentEqBands(), 3);
    ASSERT_NEAR (set.frequency, 1000.0, 1.0);
    ASSERT_NEAR (set.gain, -12.0, 0.01);
    const auto cut = levelHeard (0.6);
    m.pause();
    juce::SharedResourcePointer<AudioOutput>()->close();

    ASSERT_GT (flat, 0.05f);
    EXPECT_NEAR (20.0 * std::log10 (cut / flat), set.gain, 1.0);
}

} // namespace
} // namespace quenwick
