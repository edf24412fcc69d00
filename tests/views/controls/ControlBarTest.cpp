// The control bar over a real model: what a refresh shows, what each control does to the model,
// the engine and library.json, the reset menu, a mono file's pan, and the compact bar.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/AudioEngine.h"
#include "model/TestLibrary.h"
#include "support/AudioFixtures.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"
#include "views/controls/ControlBar.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/MenuItems.h"
#include "views/fixtures/PlayerFixtures.h"
#include "views/video/VideoOverlay.h"

namespace quenwick
{
namespace
{

// Where a click puts a line slider at a value.
juce::Point<float> pointFor (const LineSlider& slider, double value)
{
    // The value is not clamped here, so one outside the slider's range gives a point beyond its
    // ends.
    const auto fraction = (value - slider.minimum) / (slider.maximum - slider.minimum);
    // The travel is inset by 5.5 pixels at each end, so x runs from 5.5 to the width less 5.5. On
    // a slider 111 wide, a fraction of 0.25 lands at 5.5 + 0.25 * 100 = 30.5.
    return { 5.5f + (float) fraction * ((float) slider.getWidth() - 11.0f), (float) slider.getHeight() / 2.0f };
}

void clickAt (LineSlider& slider, double value)
{
    // A click lands on a pixel, so what reaches the model is near the value asked for. Callers
    // compare with a tolerance unless the control rounds or snaps.
    test::PointerDriver (slider).click (pointFor (slider, value));
}

// Each test gets its own library, and the bar stays null until open() is called. Pointer events go
// to the real controls. The tests then call refreshFromModel() themselves before reading what the
// bar shows.
class ControlBarTest : public ::testing::Test
{
protected:
    // The edit runs before the track enters the library, so the model opens with it already in
    // place. The channel count applies to the audio file alone and is not written to the track
    // here.
    PlayerModel& open (const std::function<void (Track&)>& edit = {}, int channels = 1)
    {
        auto track = test::makeTrack (1, "Take", {}, 10.0);
        if (edit)
            edit (track);
        lib.add (track);
        // The file has to be where the store looks for this track's media, and as long as the 10
        // seconds the track claims, before the model opens it.
        test::writeFloatWav (lib.libraryStore().mediaFileFor (track), channels, (juce::int64) (10.0 * test::fixtureRate),
                             test::toneOf (330.0));
        auto& m = lib.open (1);
        // The flag picks the full bar; the compact one is built with true.
        bar = std::make_unique<ControlBar> (m, false);
        // The pointer helpers work from each slider's current width, so the bar needs its size
        // before any of them is used.
        bar->setSize (1044, 46);
        bar->setVisible (true); // hit tests find only shown components
        return m;
    }

    const Track& stored() const { return lib.track (1); }

    test::ScopedTheme theme { false };
    test::TestLibrary lib;
    // Declared last, so it is destroyed first, while the library and the model the bar was built
    // on still exist.
    std::unique_ptr<ControlBar> bar;
};

TEST_F (ControlBarTest, TheSpeedReadoutRoundsHalvesUpAndLightsOnlyAnExactPreset)
{
    auto& m = open();
    struct Case
    {
        double speed;
        const char* readout;
        int lit; // index of the preset lit, -1 for none
    };
    // 77.49 goes down to 77 and 87.5 up to 88. The rows that light something are exactly on a
    // preset: 50, 65 and 100 per cent at indices 0, 1 and 4.
    const Case cases[] = {
        { 0.7749, "77%", -1 }, { 0.65, "65%", 1 }, { 0.875, "88%", -1 }, { 1.0, "100%", 4 },
        { 0.5, "50%", 0 }, { 0.254, "25%", -1 }, { 2.0, "200%", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        m.setSpeed (c.speed);
        bar->refreshFromModel();
        EXPECT_EQ (bar->speedReadout.text, c.readout);
        // With lit at -1 the comparison is false for every index, so all five buttons have to be
        // dark.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (bar->presetButtons[(size_t) i]->isActive, i == c.lit) << ControlBar::presetPercents[(size_t) i];
        // The slider keeps the exact percentage while the text is rounded: at 0.7749 it holds
        // 77.49 beside a readout of 77%.
        EXPECT_DOUBLE_EQ (bar->speedSlider.value, c.speed * 100.0);
    }
}

TEST_F (ControlBarTest, PitchBubblesAndTheFadedResets)
{
    auto& m = open();
    struct Case
    {
        int semitones, cents;
        const char* semitoneText;
        // Held as UTF-8 bytes because of the cent sign, which is why the comparison below wraps it
        // in CharPointer_UTF8: a juce::String made from a plain char pointer expects ASCII.
        const char* centsText;
        float pitchAlpha, fineAlpha;
    };
    // An alpha of 0.25 means nothing to reset. The pitch reset answers for semitones and cents
    // together, the fine reset for cents alone, so -3 semitones light the first and -100 cents
    // light both. Zero carries a plus sign.
    const Case cases[] = {
        { 0, 0, "+0 st", "+0\xc2\xa2", 0.25f, 0.25f },
        { -3, 0, "-3 st", "+0\xc2\xa2", 1.0f, 0.25f },
        { 0, -100, "+0 st", "-100\xc2\xa2", 1.0f, 1.0f },
        { 12, 15, "+12 st", "+15\xc2\xa2", 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.semitones) + " " + juce::String (c.cents));
        m.setSemitones (c.semitones);
        m.setCents (c.cents);
        bar->refreshFromModel();
        EXPECT_EQ (bar->semitoneBubble.getText(), c.semitoneText);
        EXPECT_EQ (bar->centsBubble.getText(), juce::String (juce::CharPointer_UTF8 (c.centsText)));
        // JUCE keeps a component's alpha in eight bits, so 0.25 reads back as 64/255, about 0.251;
        // hence the tolerance.
        EXPECT_NEAR (bar->pitchReset.getAlpha(), c.pitchAlpha, 0.01f);
        EXPECT_NEAR (bar->fineReset.getAlpha(), c.fineAlpha, 0.01f);
        EXPECT_EQ (bar->semitoneSlider.value, c.semitones);
        EXPECT_EQ (bar->centsSlider.value, c.cents);
    }

    // Cents -100 alone: the pitch reset is lit and clears them.
    m.setSemitones (0);
    m.setCents (-100);
    test::PointerDriver (bar->pitchReset).click ({ 10.0f, 10.0f });
    EXPECT_EQ (m.getCents(), 0);

    // Faded is not disabled: both resets still act at 0.25.
    bar->refreshFromModel();
    ASSERT_NEAR (bar->pitchReset.getAlpha(), 0.25f, 0.01f);
    // No refresh follows these two changes, so both buttons are still drawn at 0.25 when they are
    // clicked.
    m.setSemitones (4);
    m.setCents (20);
    test::PointerDriver (bar->fineReset).click ({ 10.0f, 10.0f });
    EXPECT_EQ (m.getCents(), 0);
    // The fine reset takes the cents away and leaves the semitones for the pitch reset to clear.
    EXPECT_EQ (m.getSemitones(), 4);
    test::PointerDriver (bar->pitchReset).click ({ 10.0f, 10.0f });
    EXPECT_EQ (m.getSemitones(), 0);
}

TEST_F (ControlBarTest, DraggingAndClickingChangeTheModelTheEngineAndTheLibrary)
{
    auto& m = open();

    // Speed: any rate the slider reaches, unrounded.
    test::PointerDriver (bar->speedSlider).drag (pointFor (bar->speedSlider, 100.0), pointFor (bar->speedSlider, 73.3));
    // The tolerance allows for the drag ending on a pixel position; the engine check below is
    // exact, since it compares with whatever the model took.
    EXPECT_NEAR (m.getSpeed(), 0.733, 0.002);
    EXPECT_NE (m.getSpeed() * 100.0, std::round (m.getSpeed() * 100.0)) << "not rounded to a whole per cent";
    EXPECT_DOUBLE_EQ (test::engineSpeed (m), m.getSpeed());
    bar->refreshFromModel();
    EXPECT_EQ (bar->speedReadout.text, juce::String (std::lround (m.getSpeed() * 100.0)) + "%");
    // Index 1 is the 65% preset, and its click replaces the dragged speed. This is the speed the
    // saved document is checked for at the end.
    test::PointerDriver (*bar->presetButtons[1]).click ({ 10.0f, 10.0f });
    EXPECT_DOUBLE_EQ (m.getSpeed(), 0.65);

    // A semitone step by a click; what the slider hands on rounds half away from zero.
    clickAt (bar->semitoneSlider, 2.0);
    EXPECT_EQ (m.getSemitones(), 2);
    // The engine takes pitch in cents, 100 to a semitone, so 2 semitones arrive as 200.
    EXPECT_DOUBLE_EQ (test::enginePitchCents (m), 200.0);
    // -2.5 tells the rounding rules apart: half away from zero gives -3, where half up would give
    // -2.
    const std::pair<double, int> values[] = { { 2.4, 2 }, { 2.5, 3 }, { -2.5, -3 }, { -0.4, 0 }, { 12.0, 12 } };
    for (const auto& [value, semitones] : values)
    {
        // Set directly, because a click could not be relied on to hit exactly 2.5. Setting the
        // value this way still reaches the model and the engine, as a pointer does.
        bar->semitoneSlider.setValue (value);
        EXPECT_EQ (m.getSemitones(), semitones) << value;
        EXPECT_DOUBLE_EQ (test::enginePitchCents (m), semitones * 100.0) << value;
    }

    // Cents dragged, then a double-click on their bubble puts them back to 0.
    clickAt (bar->semitoneSlider, -5.0);
    test::PointerDriver (bar->centsSlider).drag (pointFor (bar->centsSlider, 0.0), pointFor (bar->centsSlider, 37.0));
    EXPECT_NEAR (m.getCents(), 37, 1);
    // The two sliders add up to one engine pitch: -5 semitones and 37 cents make -463.
    EXPECT_DOUBLE_EQ (test::enginePitchCents (m), -500.0 + m.getCents());
    test::PointerDriver (bar->centsBubble).doubleClick ({ 10.0f, 10.0f });
    EXPECT_EQ (m.getCents(), 0);
    EXPECT_EQ (m.getSemitones(), -5) << "the semitones stay";

    // Volume goes to the document.
    clickAt (bar->volumeSlider, 0.25);
    EXPECT_NEAR (m.getVolume(), 0.25, 0.01);

    const auto saved = lib.savedDocument();
    ASSERT_TRUE (saved.has_value());
    // Speed and pitch are saved with the track, volume beside the tracks on the document itself.
    EXPECT_DOUBLE_EQ (saved->tracks[0].speed, 0.65);
    EXPECT_EQ (saved->tracks[0].semitones, -5);
    EXPECT_EQ (saved->tracks[0].cents, 0);
    EXPECT_NEAR (saved->volume, 0.25, 0.01);
}

TEST_F (ControlBarTest, TheSkipsTheLoopPillAndThePanelSwitches)
{
    auto& m = open();
    // Each skip is 5 seconds: 7 goes back to 2, then 2 would go to -3 and stops at 0, and forward
    // from there gives 5.
    m.seek (7.0);
    test::PointerDriver (bar->backButton).click ({ 15.0f, 15.0f });
    EXPECT_DOUBLE_EQ (m.getPlayhead(), 2.0);
    test::PointerDriver (bar->backButton).click ({ 15.0f, 15.0f });
    EXPECT_DOUBLE_EQ (m.getPlayhead(), 0.0) << "no further than the start";
    test::PointerDriver (bar->forwardButton).click ({ 15.0f, 15.0f });
    EXPECT_DOUBLE_EQ (m.getPlayhead(), 5.0);

    // Only A set: the pill is muted and does nothing.
    test::placeLoop (m, 2.0, m.currentLoop().b);
    bar->refreshFromModel();
    EXPECT_TRUE (bar->loopPill.isMuted);
    test::PointerDriver (bar->loopPill).click ({ 10.0f, 10.0f });
    EXPECT_FALSE (m.currentLoop().enabled);

    // The start stays at 2 and the end becomes 4. Having both points unmutes the pill at the next
    // refresh, but the loop stays off until the pill is clicked.
    test::placeLoop (m, m.currentLoop().a, 4.0);
    m.applyLoop();
    bar->refreshFromModel();
    EXPECT_FALSE (bar->loopPill.isMuted);
    test::PointerDriver (bar->loopPill).click ({ 10.0f, 10.0f });
    EXPECT_TRUE (m.currentLoop().enabled);
    EXPECT_TRUE (test::engineHasLoop (m));
    bar->refreshFromModel();
    EXPECT_TRUE (bar->loopPill.isActive);

    test::PointerDriver (bar->eqToggle).click ({ 15.0f, 15.0f });
    test::PointerDriver (bar->notesToggle).click ({ 15.0f, 15.0f });
    EXPECT_TRUE (m.isEqPanelVisible());
    EXPECT_TRUE (m.isNotesPanelVisible());
    bar->refreshFromModel();
    EXPECT_TRUE (bar->eqToggle.isActive);
    // The notes switch shows that it is on by a fill, where the EQ switch uses its active flag.
    // The keyboard switch was not clicked and so has no fill.
    EXPECT_EQ (bar->notesToggle.customFill, Palette::active());
    EXPECT_FALSE (bar->keyboardToggle.customFill.has_value());
    const auto saved = lib.savedDocument();
    ASSERT_TRUE (saved.has_value());
    EXPECT_TRUE (saved->eqPanelVisible);
    EXPECT_TRUE (saved->notesPanelVisible);
    // The loop switch belongs to the track, the two panel switches to the whole document.
    EXPECT_TRUE (saved->tracks[0].loopEnabled);
}

TEST_F (ControlBarTest, AMonoFileMutesMonoAndDeafensThePan)
{
    // The stored pan is off centre, so the slider check below can tell a kept value from one put
    // back to 0.
    auto& m = open ([] (Track& t) { t.channelBlend = -0.5; });
    ASSERT_EQ (m.getEngine().sourceChannels(), 1);
    bar->refreshFromModel();

    EXPECT_TRUE (bar->monoPill.isMuted);
    test::PointerDriver (bar->monoPill).click ({ 10.0f, 10.0f });
    EXPECT_TRUE (m.isMonoSum()) << "muted, yet it switches";

    EXPECT_NEAR (bar->panGroup.getAlpha(), 0.35f, 0.01f);
    // Both start as true, so the checks below fail if the call leaves either one unwritten.
    bool self = true, children = true;
    bar->panGroup.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    // Children are shut out as well; otherwise the pan slider inside the group would still take
    // the click.
    EXPECT_FALSE (children);
    EXPECT_DOUBLE_EQ (bar->panSlider.value, -0.5) << "it keeps its last value";
    // A click there lands on the bar itself, where a right press opens the reset menu.
    const auto centre = bar->panGroup.getBounds().getCentre();
    EXPECT_EQ (bar->getComponentAt (centre), bar.get());
    EXPECT_EQ (bar->getComponentAt (bar->fineLabel.getBounds().getCentre()), bar.get());
}

TEST_F (ControlBarTest, AStereoFilePansAndMarksTheSideItLeansTo)
{
    auto& m = open ({}, 2);
    // The label colours checked below depend on the theme, so it is switched before the refresh
    // that sets them.
    m.setDarkMode (true);
    ASSERT_EQ (m.getEngine().sourceChannels(), 2);
    bar->refreshFromModel();
    EXPECT_FALSE (bar->monoPill.isMuted);
    EXPECT_NEAR (bar->panGroup.getAlpha(), 1.0f, 0.01f);
    // The same spot that falls through to the bar for a mono file reaches the slider when the file
    // has two channels.
    EXPECT_EQ (bar->getComponentAt (bar->panGroup.getBounds().getCentre()), &bar->panSlider);
    // The side it does not lean to is muted, as quiet as still reads on the bar.
    const auto quiet = legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular);
    EXPECT_EQ (bar->panLeftLabel.customColour, quiet);
    EXPECT_EQ (bar->panLeftLabel.fontStyle, FontStyle::regular);

    // Near the middle it snaps to 0; further left it leans.
    clickAt (bar->panSlider, -0.05);
    // Compared exactly: -0.05 has to become 0 itself, not merely a small pan.
    EXPECT_EQ (m.getChannelBlend(), 0.0);
    clickAt (bar->panSlider, -0.6);
    EXPECT_NEAR (m.getChannelBlend(), -0.6, 0.02);
    bar->refreshFromModel();
    EXPECT_EQ (bar->panLeftLabel.fontStyle, FontStyle::bold);
    EXPECT_EQ (bar->panLeftLabel.customColour, juce::Colour (0xfff9ae58));
    EXPECT_EQ (bar->panRightLabel.fontStyle, FontStyle::regular);
    EXPECT_EQ (bar->panRightLabel.customColour, quiet);

    // The pointer is where a single click would pan to 0.5, yet the result is 0, so the
    // double-click's reset wins over the position it was made at.
    test::PointerDriver (bar->panSlider).doubleClick (pointFor (bar->panSlider, 0.5));
    EXPECT_EQ (m.getChannelBlend(), 0.0);
    EXPECT_EQ (stored().channelBlend, 0.0);
}

TEST_F (ControlBarTest, ResetToDefaultPutsBackWhatItNamesAndLeavesAShortLoopOn)
{
    auto& m = open();

    // Only the volume changed: nothing to reset.
    m.setVolume (0.3);
    // The menu is built anew for each check, so its enabled state reflects the model at that
    // moment.
    EXPECT_EQ (test::itemTexts (bar->buildResetMenu()), juce::StringArray ("Reset to Default"));
    EXPECT_FALSE (test::isEnabledItem (bar->buildResetMenu(), "Reset to Default"));

    m.setSpeed (0.8);
    m.setSemitones (2);
    m.setCents (-30);
    m.setMonoSum (true);
    m.setChannelBlend (0.7);
    // A loop of 0.03 s switched on stays on.
    test::placeLoop (m, 1.0, 1.03, true);
    m.applyLoop();
    test::runItem (bar->buildResetMenu(), "Reset to Default");
    EXPECT_EQ (m.getSpeed(), 1.0);
    EXPECT_EQ (m.getSemitones(), 0);
    EXPECT_EQ (m.getCents(), 0);
    EXPECT_FALSE (m.isMonoSum());
    EXPECT_EQ (m.getChannelBlend(), 0.0);
    EXPECT_TRUE (m.currentLoop().enabled);
    EXPECT_DOUBLE_EQ (m.getVolume(), 0.3) << "volume is not reset";

    // A real loop goes off.
    test::placeLoop (m, m.currentLoop().a, 3.0);
    // The start is still 1, so this loop is 2 seconds long, well beyond the 0.03 seconds left on
    // above.
    m.applyLoop();
    test::runItem (bar->buildResetMenu(), "Reset to Default");
    EXPECT_FALSE (m.currentLoop().enabled);
    // The library's own track is checked too, so the reset has reached more than the model's
    // current state.
    EXPECT_FALSE (stored().loopEnabled);
    EXPECT_EQ (stored().speed, 1.0);
}

TEST_F (ControlBarTest, TheVideoSwitchWithoutAVideo)
{
    // The store is moved out of the fixture's library, so this test must not call open() or
    // stored() afterwards. The model has no track open.
    PlayerModel m (std::move (lib.store));
    ControlBar bare (m, false);
    bare.setSize (1044, 46);
    // Checked before any refresh, so a newly built bar must already show the switch faded.
    EXPECT_NEAR (bare.videoToggle.getAlpha(), 0.35f, 0.01f);
    EXPECT_EQ (bare.videoToggle.getTooltip(), "Video: drop a video file in and its picture plays here");
    EXPECT_FALSE (bare.videoToggle.customFill.has_value());
    test::PointerDriver (bare.videoToggle).click ({ 15.0f, 15.0f });
    // The setting turns on even with no video, while the fill below also needs something to show.
    EXPECT_TRUE (m.isVideoVisible()) << "faded, yet it switches";
    bare.refreshFromModel();
    EXPECT_FALSE (bare.videoToggle.customFill.has_value()) << "nothing to show";
}

// After a theme switch each slider's track and the video's close button look as they do in a
// bar and an overlay made fresh in that theme.
TEST_F (ControlBarTest, ATrackAndTheVideoCloseButtonFollowAThemeSwitchBothWays)
{
    // Two channels keep the pan group at full alpha, so its track is compared undimmed.
    auto& m = open ({}, 2);
    for (const bool toDark : { true, false })
    {
        SCOPED_TRACE (toDark ? "light to dark" : "dark to light");
        // The bar and overlay under test are built in the opposite theme first, so any colour they
        // took at construction would be left over after the switch.
        m.setDarkMode (! toDark);
        ControlBar switched (m, false);
        switched.setSize (1044, 46);
        VideoOverlay switchedOverlay (m);
        switchedOverlay.setSize (360, 240);

        m.setDarkMode (toDark);
        // The bar is refreshed by hand; the overlay has to follow the theme without any such call
        // here.
        switched.refreshFromModel();
        ControlBar fresh (m, false);
        fresh.setSize (1044, 46);
        VideoOverlay freshOverlay (m);
        freshOverlay.setSize (360, 240);

        // At scale 1 a snapshot pixel matches a component coordinate, and both bars have the same
        // size, so one probe point serves for both images.
        const auto barAfter = switched.createComponentSnapshot (switched.getLocalBounds(), true, 1.0f);
        const auto barFresh = fresh.createComponentSnapshot (fresh.getLocalBounds(), true, 1.0f);
        const std::vector<std::pair<const char*, LineSlider*>> sliders {
            { "zoom", &switched.zoomSlider.getSlider() }, { "volume", &switched.volumeSlider }, { "speed", &switched.speedSlider },
            { "semitone", &switched.semitoneSlider }, { "cents", &switched.centsSlider }, { "pan", &switched.panSlider } };
        for (const auto& [name, slider] : sliders)
        {
            SCOPED_TRACE (name);
            // The track's bare end, right of the thumb and of the filled part.
            const auto probe = switched.getLocalPoint (slider, juce::Point<int> (slider->getWidth() - 7, slider->getHeight() / 2));
            ASSERT_TRUE (switched.getLocalBounds().contains (probe));
            EXPECT_EQ (barAfter.getPixelAt (probe.x, probe.y), barFresh.getPixelAt (probe.x, probe.y));
            // The pixel at the bar's top edge in the same column stands for the background.
            // Without this check, two bars that both failed to draw a track would still match.
            EXPECT_NE (barAfter.getPixelAt (probe.x, probe.y), barAfter.getPixelAt (probe.x, 0)) << "the track does not show";
        }

        // Both overlays are the same size, so the button's area in one is used to cut the same
        // area from the other.
        const auto area = switchedOverlay.getCloseButton().getBounds();
        const auto overlayAfter = switchedOverlay.createComponentSnapshot (area, true, 1.0f);
        const auto overlayFresh = freshOverlay.createComponentSnapshot (area, true, 1.0f);
        // Counting the differences gives one failure with a total instead of one for each pixel.
        int differing = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                differing += overlayAfter.getPixelAt (x, y) != overlayFresh.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

TEST_F (ControlBarTest, TheCompactBarsHiddenControlsStayHiddenAndDeaf)
{
    // This also builds the fixture's full bar on the same model, which the tooltip check below
    // compares with the compact one.
    auto& m = open ({}, 2);
    ControlBar compact (m, true);
    compact.setSize (900, 46);
    compact.setVisible (true);
    EXPECT_EQ (compact.heightForWidth (1400), 46);
    EXPECT_EQ (bar->monoPill.getTooltip(), "");
    EXPECT_EQ (compact.monoPill.getTooltip(), "Both channels in both ears, for every note played here");

    // Everything a refresh could touch, switched on.
    m.setEqPanelVisible (true);
    m.setNotesPanelVisible (true);
    m.setCents (40);
    test::placeLoop (m, 1.0, 2.0, true);
    m.applyLoop();
    compact.refreshFromModel();
    // Laying out again after the refresh checks that neither step brings a hidden control back.
    compact.resized();

    const std::vector<juce::Component*> hidden {
        &compact.zoomSlider, &compact.eqToggle, &compact.keyboardToggle, &compact.notesToggle, &compact.videoToggle,
        &compact.semitoneBubble, &compact.centsBubble, &compact.pitchReset, &compact.fineReset, &compact.flatLabel,
        &compact.sharpLabel, &compact.fineLabel, &compact.semitoneSlider, &compact.centsSlider, &compact.loopPill,
        &compact.panGroup,
    };
    for (auto* c : hidden)
    {
        EXPECT_FALSE (c->isVisible());
        // Invisible is not enough: a hidden control must not ask for keyboard focus either.
        EXPECT_FALSE (c->getWantsKeyboardFocus());
    }

    // No point of the bar reaches one of them.
    for (int y = 0; y < compact.getHeight(); y += 3)
        for (int x = 0; x < compact.getWidth(); x += 3)
            for (auto* found = compact.getComponentAt (x, y); found != nullptr && found != &compact; found = found->getParentComponent())
                ASSERT_EQ (std::find (hidden.begin(), hidden.end(), found), hidden.end()) << x << "," << y;

    // What it shows is found there and still works.
    EXPECT_EQ (compact.getComponentAt (compact.monoPill.getBounds().getCentre()), &compact.monoPill);
    EXPECT_EQ (compact.getComponentAt (compact.speedSlider.getBounds().getCentre()), &compact.speedSlider);
    // The click goes through to the model, so the controls that remain are not merely visible.
    test::PointerDriver (compact.monoPill).click ({ 10.0f, 10.0f });
    EXPECT_TRUE (m.isMonoSum());
    EXPECT_TRUE (compact.speedSlider.isVisible());
    EXPECT_TRUE (compact.volumeSlider.isVisible());
}

TEST_F (ControlBarTest, ThePlayButtonShowsPauseWhilePlaying)
{
    auto& m = open();
    // The flag is set directly, so no playback has to start and the icon depends on the refresh
    // alone.
    PlayerModelTestAccess::playing (m) = true; // as the engine reports it
    bar->refreshFromModel();
    EXPECT_EQ (bar->playButton.icon, IconId::pause);
    EXPECT_EQ (bar->playButton.customFill, juce::Colour (0xff2b2a26));
    EXPECT_EQ (bar->playButton.customIconColour, juce::Colour (0xfff4f2eb));
    PlayerModelTestAccess::playing (m) = false;
    bar->refreshFromModel();
    EXPECT_EQ (bar->playButton.icon, IconId::play);
    // The fill belongs to the playing state and has to be removed, not just replaced, when
    // playback stops.
    EXPECT_FALSE (bar->playButton.customFill.has_value());
}

} // namespace
} // namespace quenwick
