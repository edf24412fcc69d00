// The key strip: its keys, which key lies under a point, its scroll, and a held key's reference
// tone over a real model and sound server, down to what the sink hears.

#include <cmath>

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioOutput.h"
#include "audio/PitchHeat.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TonePlayer.h"
#include "model/TestLibrary.h"
#include "support/PulseServer.h"
#include "ui/UiTestUtils.h"
#include "ui/WheelNotches.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerFixtures.h"
#include "views/fixtures/RepaintLog.h"
#include "views/keyboard/KeyStrip.h"

namespace quenwick
{
namespace
{

TEST (KeyStripKeys, SevenOctavesFromC1WhiteKeysFirst)
{
    const auto& keys = keyStripKeys();
    ASSERT_EQ (keys.size(), 84u);
    EXPECT_EQ (std::count_if (keys.begin(), keys.end(), [] (const KeyStripKey& k) { return k.isBlack; }), 35);
    EXPECT_FALSE (keys[48].isBlack);
    EXPECT_TRUE (keys[49].isBlack);

    EXPECT_EQ (keys.front().midiNote, 24);
    EXPECT_EQ (keys.front().label, "C1");
    EXPECT_EQ (keys[48].midiNote, 107);
    EXPECT_EQ (keys[48].bounds.getRight(), (float) keyStripContentWidth);
    EXPECT_EQ (keys[49].midiNote, 25);
    EXPECT_EQ (keys[49].bounds, juce::Rectangle<float> (26.0f - 8.32f, 0.0f, 16.64f, 46.0f));
    EXPECT_EQ (keys.back().midiNote, 106);

    // Every note of the range once, and C labels only on the C keys.
    std::set<int> notes;
    for (const auto& k : keys)
    {
        notes.insert (k.midiNote);
        EXPECT_EQ (k.label.isNotEmpty(), ! k.isBlack && k.midiNote % 12 == 0) << k.midiNote;
    }
    EXPECT_EQ (notes.size(), 84u);
    EXPECT_EQ (*notes.begin(), 24);
    EXPECT_EQ (*notes.rbegin(), 107);

    EXPECT_DOUBLE_EQ (noteToKeyX (24.0), 13.0);
    EXPECT_DOUBLE_EQ (noteToKeyX (60.0), 559.0);
    EXPECT_DOUBLE_EQ (noteToKeyX (66.0), 559.0 + 3.5 * 26.0);
}

TEST (KeyStripKeys, HeatAlphaIsNeverFullyTransparent)
{
    const std::pair<double, int> cases[] = { { 0.2, 78 }, { 1.0, 224 }, { 0.0, 41 }, { -1.0, 41 }, { 3.0, 224 } };
    for (const auto& [heat, alpha] : cases)
        EXPECT_EQ (heatAlpha (heat), alpha) << heat;
}

class KeyStripTest : public ::testing::Test
{
protected:
    KeyStrip& open (int width)
    {
        test::openTake (lib);
        strip = std::make_unique<KeyStrip> (model());
        strip->setSize (width, 74);
        return *strip;
    }

    PlayerModel& model() { return *lib.model; }

    test::TestLibrary lib;
    std::unique_ptr<KeyStrip> strip;
};

TEST_F (KeyStripTest, TheKeyUnderAPoint)
{
    open (1400);
    struct Case
    {
        double scroll;
        juce::Point<float> at;
        int note; // 0: none
    };
    const Case cases[] = {
        { 0, { 20.0f, 10.0f }, 25 },  // the upper part of C♯1
        { 0, { 20.0f, 60.0f }, 24 },  // lower at the same x: C1 below it
        { 0, { 26.0f, 60.0f }, 26 },  // on the edge of two white keys: the right one's left edge
        { 0, { 25.9f, 60.0f }, 24 },
        { 0, { 17.68f, 45.9f }, 25 }, // the black key's left and top edges count
        { 0, { 34.32f, 10.0f }, 26 }, // its right edge does not
        { 0, { 1273.9f, 70.0f }, 107 },
        { 0, { 1274.0f, 70.0f }, 0 }, // past the last key
        { 0, { 10.0f, 74.0f }, 0 },   // below the keys
    };
    for (const auto& c : cases)
    {
        const auto key = strip->keyAt (c.at);
        EXPECT_EQ (key.has_value() ? key->midiNote : 0, c.note) << c.at.toString();
    }

    // Scrolled, the point is read in content pixels.
    strip->setSize (600, 74);
    model().setKeyboardScroll (100.0);
    EXPECT_EQ (strip->keyAt ({ 0.0f, 60.0f })->midiNote, 29); // content x 100 lies on F1
}

TEST_F (KeyStripTest, TheFirstLayoutCentresMiddleCAndTheScrollStaysInRange)
{
    open (600);
    auto& m = model();
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 259.0);
    EXPECT_DOUBLE_EQ (m.getKeyboardMaxScroll(), 674.0);
    const auto geometry = m.getKeyboardGeometry();
    EXPECT_DOUBLE_EQ (geometry.viewWidth, 600.0);
    EXPECT_DOUBLE_EQ (geometry.xOf (60.0), 559.0);

    // Later layouts keep the scroll the user chose, within the new range.
    m.setKeyboardScroll (600.0);
    strip->setSize (1000, 74);
    EXPECT_DOUBLE_EQ (m.getKeyboardMaxScroll(), 274.0);
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 274.0);
    strip->setSize (1400, 74);
    EXPECT_DOUBLE_EQ (m.getKeyboardMaxScroll(), 0.0);
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 0.0);
}

// The heat arrives on a wide strip, which is then made as narrow as the window allows: the warm
// keys stay in view.
TEST_F (KeyStripTest, AResizeKeepsTheHeatInView)
{
    open (1000);
    auto& m = model();
    m.setHeatmapEnabled (true);
    PlayerModelTestAccess::transposedHeat (m) = PitchHeatMap { { { 84, 1.0 }, { 86, 0.8 } }, 0.0, 1.0 };
    m.centreKeyboardOn (*heatCentreNote (*m.getTransposedHeat()));

    for (const int width : { 500, 380, 1100 })
    {
        SCOPED_TRACE (width);
        strip->setSize (width, 74);
        for (const auto& key : keyStripKeys())
        {
            if (key.midiNote == 84 || key.midiNote == 86)
            {
                EXPECT_TRUE (juce::Range<float> ((float) m.getKeyboardScroll(), (float) m.getKeyboardScroll() + (float) width)
                                 .contains (juce::Range<float> (key.bounds.getX(), key.bounds.getRight())))
                    << key.midiNote << " at " << key.bounds.getX() << ", scroll " << m.getKeyboardScroll();
            }
        }
    }
}

// Every timeline change reaches the strip, the waveform's view following the playhead among them:
// it repaints only when what it shows changed since it was painted.
TEST_F (KeyStripTest, ATimelineChangeRepaintsTheStripOnlyWhenItsKeysChanged)
{
    open (600);
    auto& m = model();
    strip->setVisible (true);
    auto* log = new test::RepaintLog (*strip);
    strip->setCachedComponentImage (log);

    const struct
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    } changes[] = {
        { "the waveform zoomed", [&] { m.zoomBy (1.0, 0.5); }, false },
        { "the waveform zoomed about another point", [&] { m.zoomBy (1.0, 0.9); }, false },
        { "the keys scrolled", [&] { m.setKeyboardScroll (m.getKeyboardScroll() + 40.0); }, true },
        { "heat came, then the waveform zoomed", [&]
          {
              m.setHeatmapEnabled (true);
              PlayerModelTestAccess::transposedHeat (m) = PitchHeatMap { { { 60, 1.0 } }, 0.0, 1.0 };
              log->take();
              m.zoomBy (1.0, 0.5);
          }, true },
        { "the waveform zoomed again", [&] { m.zoomBy (1.0, 0.5); }, false },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        test::renderComponent (*strip);
        log->take();
        c.change();
        EXPECT_EQ (! log->take().empty(), c.repaints);
    }
    strip->setCachedComponentImage (nullptr);
}

TEST_F (KeyStripTest, WheelDragAndMiddleButtonScroll)
{
    open (600);
    auto& m = model();
    test::PointerDriver pointer (*strip);
    test::ListenerLog log (m);

    // A wheel notch (as the platform reports it) goes 0.1 x 256 x 6 pixels toward the low notes;
    // a trackpad's step 512 x delta.
    pointer.wheel ({ 300.0f, 30.0f }, 0.0f, wheelNotchDelta);
    EXPECT_NEAR (m.getKeyboardScroll(), 259.0 - 153.6, 1.0e-3);
    pointer.wheel ({ 300.0f, 30.0f }, -0.1f, 0.02f, true);
    EXPECT_NEAR (m.getKeyboardScroll(), 259.0 - 153.6 + 51.2, 1.0e-3);
    pointer.wheel ({ 300.0f, 30.0f }, 0.0f, 1.0f);
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 0.0);
    EXPECT_EQ (log.timelineCalls, 3);
    pointer.wheel ({ 300.0f, 30.0f }, 0.0f, 1.0f);
    EXPECT_EQ (log.timelineCalls, 3) << "no change, no notification";

    // Middle-button panning follows the pointer.
    pointer.press ({ 300.0f, 30.0f }, juce::ModifierKeys::middleButtonModifier);
    pointer.dragTo ({ 250.0f, 30.0f });
    pointer.dragTo ({ 200.0f, 50.0f });
    pointer.release ({ 200.0f, 50.0f });
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 100.0);
}

class KeyStripToneTest : public KeyStripTest
{
protected:
    void TearDown() override { juce::SharedResourcePointer<AudioOutput>()->close(); }

    test::PulseServer server;
};

TEST_F (KeyStripToneTest, AHeldKeySoundsItsPitchLouderUpwardsUntilReleased)
{
    ASSERT_TRUE (server.isRunning()) << server.error();
    open (1400);
    auto& tone = model().getTone();
    test::PointerDriver pointer (*strip);
    const auto a4 = juce::Point<float> (26 * 26.0f + 13.0f, 60.0f); // the sixth white key of octave 3
    ASSERT_EQ (strip->keyAt (a4)->midiNote, 69);

    pointer.press (a4);
    EXPECT_TRUE (strip->isSounding());
    EXPECT_DOUBLE_EQ (tone.getFrequencyHz(), 440.0);
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.6);
    EXPECT_TRUE (tone.isAttached());

    // 5 px sideways and 40 up: still the tone, 40/220 louder.
    pointer.dragTo (a4.translated (5.0f, -40.0f));
    EXPECT_TRUE (strip->isSounding());
    EXPECT_NEAR (tone.getTargetLevel(), 0.6 + 40.0 / 220.0, 1.0e-9);
    pointer.release (a4.translated (5.0f, -40.0f));
    EXPECT_FALSE (strip->isSounding());
    EXPECT_EQ (tone.getTargetLevel(), 0.0);
    EXPECT_NEAR (tone.getLevel(), 0.6 + 40.0 / 220.0, 1.0e-9) << "the level carries to the next tone";

    // C4, then dragged far down: the level stops at 0.08.
    const auto c4 = juce::Point<float> (21 * 26.0f + 13.0f, 60.0f);
    ASSERT_EQ (strip->keyAt (c4)->midiNote, 60);
    pointer.press (c4);
    EXPECT_NEAR (tone.getFrequencyHz(), 261.63, 0.01);
    pointer.dragTo (c4.translated (0.0f, 500.0f));
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.08);
    pointer.release (c4.translated (0.0f, 500.0f));
}

TEST_F (KeyStripToneTest, ASidewaysDragStopsTheToneAndScrolls)
{
    ASSERT_TRUE (server.isRunning()) << server.error();
    open (600);
    auto& m = model();
    test::PointerDriver pointer (*strip);
    const auto from = juce::Point<float> (300.0f, 60.0f);

    pointer.press (from);
    ASSERT_TRUE (strip->isSounding());
    pointer.dragTo (from.translated (7.0f, 2.0f));
    EXPECT_FALSE (strip->isSounding());
    EXPECT_EQ (m.getTone().getTargetLevel(), 0.0);
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 259.0) << "it scrolls from here on, without a jump";
    pointer.dragTo (from.translated (57.0f, -30.0f));
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 259.0 - 50.0);
    EXPECT_EQ (m.getTone().getTargetLevel(), 0.0) << "scrolling never sounds";
    pointer.release (from.translated (57.0f, -30.0f));

    // A right press neither sounds nor scrolls.
    pointer.press (from, juce::ModifierKeys::rightButtonModifier);
    pointer.dragTo (from.translated (100.0f, 0.0f));
    pointer.release (from.translated (100.0f, 0.0f));
    EXPECT_FALSE (strip->isSounding());
    EXPECT_DOUBLE_EQ (m.getKeyboardScroll(), 259.0 - 50.0);
}

TEST_F (KeyStripToneTest, NoToneWhileRecordingAndNoneLeftByAStripThatGoes)
{
    ASSERT_TRUE (server.isRunning()) << server.error();
    open (1400);
    auto& m = model();
    test::PointerDriver pointer (*strip);

    ASSERT_EQ (m.startRecording(), juce::String());
    pointer.press ({ 300.0f, 60.0f });
    EXPECT_TRUE (strip->isSounding()) << "drawn pressed";
    EXPECT_EQ (m.getTone().getTargetLevel(), 0.0) << "but silent";
    pointer.release ({ 300.0f, 60.0f });
    m.cancelRecording();

    pointer.press ({ 300.0f, 60.0f });
    ASSERT_GT (m.getTone().getTargetLevel(), 0.0);
    strip.reset();
    EXPECT_EQ (m.getTone().getTargetLevel(), 0.0);
}

// What the sink hears: A4 while the key is held, silence after.
TEST_F (KeyStripToneTest, TheSinkHearsTheHeldKeyAndThenNothing)
{
    ASSERT_TRUE (server.isRunning()) << server.error();
    open (1400);
    auto& tone = model().getTone();
    test::PointerDriver pointer (*strip);
    const auto a4 = juce::Point<float> (26 * 26.0f + 13.0f, 60.0f); // the sixth white key of octave 3

    test::MonitorCapture capture (server);
    // Anything audible counts, so that the quiet after the release is silence and not a fade.
    capture.watchLevel (1.0e-3f);
    ASSERT_TRUE (capture.start());
    pointer.press (a4);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return tone.getCurrentLevel() > 0.59; }, 20000));
    // Held until the sink has heard more than a second of it, however slow the machine.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return capture.loudFrames() > 60000; }, 60000));
    pointer.release (a4);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return tone.getCurrentLevel() < 1.0e-4; }, 5000));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return capture.quietFramesSinceLoud() > 20000; }, 30000));
    capture.stop();

    const auto audio = capture.takeAudio();
    const auto [first, last] = test::loudStretch (audio, 0.05f);
    ASSERT_GT (last - first, 44100) << "a second of tone";
    const auto [hz, level] = test::medianToneOf (audio, 0, first, last);
    EXPECT_NEAR (hz, 440.0, 1.0);
    EXPECT_NEAR (level, 0.6f * 0.3f / std::sqrt (2.0f), 0.02f);

    // After the fade, the last 0.3 s of the capture are silent.
    const auto tail = (int) (0.3 * test::MonitorCapture::sampleRate);
    ASSERT_GT (audio.getNumSamples() - last, tail) << "the capture went on past the release";
    EXPECT_LT (test::rmsOf (audio.getReadPointer (0), audio.getNumSamples() - tail, tail), 1.0e-3f);
}

} // namespace
} // namespace quenwick
