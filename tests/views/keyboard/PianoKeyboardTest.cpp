// The piano keyboard's column over a real model: the status line, the heat chips from a real
// analysis and from set maps, and a chip's tone, which never outlives the chip that holds it.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioOutput.h"
#include "audio/TonePlayer.h"
#include "model/TestLibrary.h"
#include "support/PulseServer.h"
#include "support/Strings.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerFixtures.h"
#include "views/keyboard/PianoKeyboard.h"

namespace quenwick
{
namespace
{

using test::utf8;

PitchHeatMap heatOf (std::map<int, double> heat)
{
    PitchHeatMap map;
    map.heat = std::move (heat);
    return map;
}

TEST (NoteName, SharpsAndFlatsAsMusiciansWriteThem)
{
    const std::pair<int, const char*> cases[] = {
        { 69, "A4" }, { 49, "C\xe2\x99\xaf" "3" }, { 34, "B\xe2\x99\xad" "1" }, { 60, "C4" }, { 63, "E\xe2\x99\xad" "4" },
        { 66, "F\xe2\x99\xaf" "4" }, { 68, "A\xe2\x99\xad" "4" }, { 24, "C1" }, { 107, "B7" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (noteName (note), utf8 (name)) << note;
}

class PianoKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (server.isRunning()) << server.error(); }
    void TearDown() override { juce::SharedResourcePointer<AudioOutput>()->close(); }

    PlayerModel& open (const std::function<void (Track&)>& edit = {})
    {
        auto& m = test::openTake (lib, edit);
        m.setKeyboardVisible (true);
        keyboard = std::make_unique<PianoKeyboard> (m);
        keyboard->setSize (1144, 74);
        return m;
    }

    void showHeat (std::map<int, double> heat)
    {
        PlayerModelTestAccess::transposedHeat (*lib.model) = heatOf (std::move (heat));
        keyboard->updateStatus();
    }

    test::PulseServer server;
    test::TestLibrary lib;
    std::unique_ptr<PianoKeyboard> keyboard;
};

TEST_F (PianoKeyboardTest, TheStatusSaysWhatTheHeatMapIsDoing)
{
    auto& m = open();
    EXPECT_EQ (keyboard->getStatusText(), "Select a passage");

    // Only A: no passage to analyse, so nothing is said to be under way.
    test::placeLoop (m, 2.0, m.currentLoop().b);
    m.applyLoop();
    keyboard->updateStatus();
    EXPECT_FALSE (m.isHeatAnalysisPending());
    EXPECT_EQ (keyboard->getStatusText(), "Select a passage");

    // A passage: analysing while it really is, then the strongest note of the 330 Hz tone.
    test::placeLoop (m, m.currentLoop().a, 4.0);
    m.applyLoop();
    keyboard->updateStatus();
    EXPECT_TRUE (m.isHeatAnalysisPending());
    EXPECT_EQ (keyboard->getStatusText(), utf8 ("Analysing loop\xe2\x80\xa6"));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! m.isHeatAnalysisPending(); }, 20000));
    keyboard->updateStatus();
    ASSERT_FALSE (keyboard->getChips().empty()) << keyboard->getStatusText();
    EXPECT_EQ (keyboard->getChips().front()->midiNote, 64) << "E4, 329.6 Hz";
    EXPECT_EQ (keyboard->getStatusText(), "");

    // An analysis that found nothing says so instead of analysing for ever.
    showHeat ({});
    EXPECT_EQ (keyboard->getStatusText(), "No clear notes found");

    // Switched off: no chips, no text, the open eye without its fill.
    test::PointerDriver (keyboard->getHeatSwitch()).click ({ 13.0f, 13.0f });
    EXPECT_FALSE (m.isHeatmapEnabled());
    keyboard->updateStatus();
    EXPECT_TRUE (keyboard->getChips().empty());
    EXPECT_EQ (keyboard->getStatusText(), "");
    EXPECT_EQ (keyboard->getHeatSwitch().icon, IconId::eye);
    EXPECT_FALSE (keyboard->getHeatSwitch().customFill.has_value());
    EXPECT_FALSE (lib.savedDocument()->heatmapEnabled);
}

TEST_F (PianoKeyboardTest, AKeyboardShownAtStartAnalysesTheStoredLoop)
{
    lib.edit ([] (LibraryDocument& d) { d.keyboardVisible = true; });
    auto& m = test::openTake (lib, [] (Track& t)
    {
        t.loopA = 1.0;
        t.loopB = 3.0;
    });
    PianoKeyboard shown (m);
    // While it runs; a loaded machine may have finished it while the waveform was awaited.
    if (m.isHeatAnalysisPending())
    {
        EXPECT_EQ (shown.getStatusText(), utf8 ("Analysing loop\xe2\x80\xa6"));
    }
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! m.isHeatAnalysisPending(); }, 20000));
    shown.updateStatus();
    ASSERT_EQ (shown.getChips().size(), 1u) << shown.getStatusText();
    EXPECT_EQ (shown.getChips().front()->midiNote, 64);
}

TEST_F (PianoKeyboardTest, ChipsForTheStrongestNotesInTheColumn)
{
    open();
    EXPECT_EQ (keyboard->getKeyStrip().getBounds(), juce::Rectangle<int> (0, 0, 984, 74));
    EXPECT_EQ (keyboard->getHeatSwitch().getBounds(), juce::Rectangle<int> (994, 0, 26, 26));

    showHeat ({ { 50, 0.4 }, { 62, 0.9 } });
    ASSERT_EQ (keyboard->getChips().size(), 2u);
    EXPECT_EQ (keyboard->getChips()[0]->midiNote, 62) << "the stronger first";
    EXPECT_EQ (keyboard->getChips()[1]->midiNote, 50);

    showHeat ({ { 70, 0.5 }, { 69, 0.5 }, { 40, 0.2 }, { 80, 0.1 } });
    ASSERT_EQ (keyboard->getChips().size(), 3u);
    EXPECT_EQ (keyboard->getChips()[0]->midiNote, 69) << "equal heats in note order";
    EXPECT_EQ (keyboard->getChips()[1]->midiNote, 70);
    const auto& first = *keyboard->getChips()[0];
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (994, 30, first.idealWidth(), 17));
    EXPECT_EQ (keyboard->getChips()[1]->getX(), first.getRight() + 5);

    // A narrow column shortens the last chip that fits part-way and gives the rest nothing.
    const auto& chips = keyboard->getChips();
    const auto half = chips[1]->idealWidth() / 2;
    keyboard->setSize (chips[0]->idealWidth() + 5 + half, 74);
    EXPECT_EQ (chips[0]->getWidth(), chips[0]->idealWidth());
    EXPECT_EQ (chips[1]->getWidth(), half);
    EXPECT_EQ (chips[2]->getWidth(), 0);
}

TEST_F (PianoKeyboardTest, AHeldChipSoundsFromTheLevelSettingAndStopsWhenItGoes)
{
    auto& m = open();
    auto& tone = m.getTone();
    showHeat ({ { 69, 1.0 }, { 57, 0.5 } });
    auto* chip = keyboard->getChips()[0].get();

    // The setting is 0.9 while nothing sounds (the output level is 0): the chip starts at 0.9.
    m.setToneLevel (0.9);
    ASSERT_EQ (tone.getCurrentLevel(), 0.0);
    test::PointerDriver pointer (*chip);
    pointer.press ({ 5.0f, 5.0f });
    EXPECT_DOUBLE_EQ (tone.getFrequencyHz(), 440.0);
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.9);
    pointer.dragTo ({ 5.0f, -17.0f });
    EXPECT_NEAR (tone.getTargetLevel(), 1.0, 1.0e-9);
    pointer.dragTo ({ 5.0f, 505.0f });
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 0.08);
    pointer.dragTo ({ 5.0f, 5.0f - 44.0f });
    EXPECT_DOUBLE_EQ (tone.getTargetLevel(), 1.0) << "0.9 + 44 / 220, held at 1";
    pointer.release ({ 5.0f, 5.0f });
    EXPECT_EQ (tone.getTargetLevel(), 0.0);

    // From 0.6, 44 px up gives 0.8.
    m.setToneLevel (0.6);
    pointer.press ({ 5.0f, 5.0f });
    pointer.dragTo ({ 5.0f, 5.0f - 44.0f });
    EXPECT_NEAR (tone.getTargetLevel(), 0.8, 1.0e-9);

    // An unrelated change keeps the chip, and its tone.
    keyboard->updateStatus();
    ASSERT_EQ (keyboard->getChips()[0].get(), chip);
    EXPECT_GT (tone.getTargetLevel(), 0.0);

    // New notes replace the held chip: its tone stops with it.
    showHeat ({ { 60, 1.0 } });
    EXPECT_EQ (tone.getTargetLevel(), 0.0);

    // So does hiding the keyboard with a chip held.
    test::PointerDriver (*keyboard->getChips()[0]).press ({ 5.0f, 5.0f });
    ASSERT_GT (tone.getTargetLevel(), 0.0);
    keyboard->setVisible (true);
    keyboard->setVisible (false);
    EXPECT_EQ (tone.getTargetLevel(), 0.0);
    EXPECT_FALSE (keyboard->getChips()[0]->isHeld());
}

TEST_F (PianoKeyboardTest, AChipsFillFollowsItsHeat)
{
    open();
    showHeat ({ { 69, 0.2 } });
    auto& chip = *keyboard->getChips()[0];
    const auto image = chip.createComponentSnapshot (chip.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (3, chip.getHeight() - 3).getAlpha(), 78) << "round (255 x (0.2 x 0.72 + 0.16))";
}

} // namespace
} // namespace quenwick
