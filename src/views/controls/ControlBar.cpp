/*
 * Connects the playback controls to the player model. Each control's callback only changes the
 * model; what the controls display is set in refreshFromModel, which has to be called after the
 * model changes. It compares a snapshot from shownNow with the last one and does nothing when they
 * are equal. Positions come from layOutControlBar, applied in resized. A compact bar builds the
 * same controls but hides many of them for good, so the refresh and the layout both have steps
 * that it must skip. A right click on the bar offers a reset of the playback settings.
 */
#include "views/controls/ControlBar.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

void setCustomFill (TransportCircle& button, bool on)
{
    // The fill is a plain member, so changing it draws nothing until the repaint below.
    if (on)
        button.customFill = Palette::active();
    else
        button.customFill.reset();
    button.repaint();
}

} // namespace

ControlBar::ControlBar (PlayerModel& m, bool isCompact)
    : model (m),
      compact (isCompact),
      zoomSlider (m),
      volumeLowGlyph (IconId::volumeLow, 9.0f, 0.8f),
      volumeHighGlyph (IconId::volumeHigh, 9.0f, 0.8f),
      playButton (IconId::play, 38, 14.0f),
      stopButton (IconId::stop, 38, 12.0f),
      backButton (IconId::back, 30, 11.0f),
      forwardButton (IconId::forward, 30, 11.0f),
      speedReadout ("100%", 10.0f, FontStyle::bold),
      slowGlyph (IconId::slow, 10.0f, 0.8f),
      fastGlyph (IconId::fast, 10.0f, 0.8f),
      pitchReset (IconId::reset, 20, 11.0f),
      fineReset (IconId::reset, 20, 11.0f),
      flatLabel (utf8 ("\xe2\x99\xad"), 13.0f, FontStyle::bold),
      sharpLabel (utf8 ("\xe2\x99\xaf"), 13.0f, FontStyle::bold),
      fineLabel ("Fine", 9.0f, FontStyle::regular),
      panLeftLabel ("L", 10.0f, FontStyle::regular),
      panRightLabel ("R", 10.0f, FontStyle::regular),
      keyboardToggle (IconId::keyboard, 30, 12.0f),
      notesToggle (IconId::notes, 30, 12.0f),
      videoToggle (IconId::video, 30, 13.0f)
{
    volumeSlider.setTooltip ("Volume");
    stopButton.setTooltip ("Pause and return to loop start / top");
    backButton.caption = "5";
    forwardButton.caption = "5";
    speedReadout.justification = juce::Justification::centredRight;
    speedSlider.setTooltip (utf8 ("Speed: 25\xe2\x80\x93" "200%"));
    pitchReset.setTooltip (utf8 ("reset pitch to \xc2\xb1" "0"));
    fineReset.setTooltip (utf8 ("Reset fine tune to 0\xc2\xa2"));
    flatLabel.justification = juce::Justification::centred;
    sharpLabel.justification = juce::Justification::centred;
    fineLabel.isMuted = true;
    panLeftLabel.justification = juce::Justification::centred;
    panRightLabel.justification = juce::Justification::centred;
    panSlider.setTooltip ("Slide toward L or R to isolate that channel; double-click resets");
    eqToggle.setTooltip ("Tone controls for this track");
    keyboardToggle.setTooltip ("Reference keyboard");
    notesToggle.setTooltip ("Notes on this track");

    // Each button captures its own percentage by value, so the callback does not depend on the
    // loop variable. The model takes a factor: a preset of 75 would set 0.75.
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        presetButtons[i] = std::make_unique<SmallButton> (juce::String (presetPercents[i]));
        presetButtons[i]->fixedWidth = 30;
        presetButtons[i]->onClick = [this, p = presetPercents[i]] { model.setSpeed (p / 100.0); };
    }

    volumeSlider.onValueChange = [this] (double v) { model.setVolume (v); };
    playButton.onClick = [this] { model.togglePlayback(); };
    stopButton.onClick = [this] { model.stopAndRewind(); };
    // The target is passed on unclamped: from a playhead of 3.0 this asks for -2.0. The 5.0 here
    // and below has to agree with the captions set above.
    backButton.onClick = [this] { model.seek (model.getPlayhead() - 5.0); };
    forwardButton.onClick = [this] { model.seek (model.getPlayhead() + 5.0); };
    // Any rate the slider reaches is kept as it is, unrounded.
    speedSlider.onValueChange = [this] (double v) { model.setSpeed (v / 100.0); };
    // The slider works in doubles and the model in whole steps. Halves round away from zero: 2.5
    // becomes 3 and -2.5 becomes -3.
    semitoneSlider.onValueChange = [this] (double v) { model.setSemitones ((int) std::lround (v)); };
    centsSlider.onValueChange = [this] (double v) { model.setCents ((int) std::lround (v)); };
    pitchReset.onClick = [this] { model.resetPitch(); };
    fineReset.onClick = [this] { model.setCents (0); };
    centsBubble.onDoubleClick = [this] { model.setCents (0); };
    loopPill.onClick = [this] { model.toggleLoop(); };
    // The toggles flip the model's state as it is at the click, not the button's own flag, so a
    // button that has not been refreshed yet still switches the right way.
    monoPill.onClick = [this] { model.setMonoSum (! model.isMonoSum()); };
    panSlider.onValueChange = [this] (double v) { model.setChannelBlend (v); };
    panSlider.onDoubleClick = [this] (const juce::MouseEvent&) { model.setChannelBlend (0.0); };
    eqToggle.onClick = [this] { model.setEqPanelVisible (! model.isEqPanelVisible()); };
    keyboardToggle.onClick = [this] { model.setKeyboardVisible (! model.isKeyboardVisible()); };
    notesToggle.onClick = [this] { model.setNotesPanelVisible (! model.isNotesPanelVisible()); };
    videoToggle.onClick = [this] { model.setVideoVisible (! model.isVideoVisible()); };

    for (auto* c : std::initializer_list<juce::Component*> { &zoomSlider, &volumeLowGlyph, &volumeHighGlyph, &volumeSlider,
                                                             &playButton, &stopButton, &backButton, &forwardButton,
                                                             &speedReadout })
        addAndMakeVisible (c);
    for (auto& preset : presetButtons)
        addAndMakeVisible (*preset);
    for (auto* c : std::initializer_list<juce::Component*> { &slowGlyph, &fastGlyph, &speedSlider, &semitoneBubble,
                                                             &centsBubble, &pitchReset, &fineReset, &flatLabel,
                                                             &sharpLabel, &fineLabel, &semitoneSlider, &centsSlider,
                                                             &loopPill, &monoPill })
        addAndMakeVisible (c);
    // The pan controls are children of panGroup, so one alpha and one mouse setting on the group
    // cover all three, and their bounds count from its corner.
    panGroup.addAndMakeVisible (panLeftLabel);
    panGroup.addAndMakeVisible (panRightLabel);
    panGroup.addAndMakeVisible (panSlider);
    for (auto* c : std::initializer_list<juce::Component*> { &panGroup, &eqToggle, &keyboardToggle, &notesToggle,
                                                             &videoToggle })
        addAndMakeVisible (c);

    // Has to come after the children were added, because addAndMakeVisible would show them again.
    if (compact)
    {
        hideForCompactBar();
        monoPill.setTooltip ("Both channels in both ears, for every note played here");
    }

    // Comes last, when the children and callbacks are in place, so that the bar starts out with
    // the model's values.
    refreshFromModel();
}

ControlBar::~ControlBar() = default;

void ControlBar::hideForCompactBar()
{
    // Hidden for good: nothing of the bar shows them again, and they take neither clicks nor focus.
    for (auto* c : std::initializer_list<juce::Component*> { &zoomSlider, &eqToggle, &keyboardToggle, &notesToggle,
                                                             &videoToggle, &semitoneBubble, &centsBubble, &pitchReset,
                                                             &fineReset, &flatLabel, &sharpLabel, &fineLabel,
                                                             &semitoneSlider, &centsSlider, &loopPill, &panGroup })
    {
        c->setVisible (false);
        c->setInterceptsMouseClicks (false, false);
        c->setWantsKeyboardFocus (false);
    }
}

ControlBarLayoutMode ControlBar::layoutModeForWidth (int width)
{
    return controlBarLayoutMode (width);
}

int ControlBar::heightForWidth (int width) const
{
    // The compact bar has one row at any width, so the layout mode is not consulted.
    if (compact)
        return 46;

    switch (layoutModeForWidth (width))
    {
        case oneRow:  return 46;
        case twoRows: return 99;
        default:      return 145;
    }
}

ControlBar::Shown ControlBar::shownNow() const
{
    // Whatever refreshFromModel displays must have a field here. A value left out could change
    // without the snapshots differing, and the bar would go on showing the old one.
    Shown s;
    s.volume = model.getVolume();
    s.speed = model.getSpeed();
    s.semitones = (double) model.getSemitones();
    s.cents = (double) model.getCents();
    s.blend = model.getChannelBlend();
    s.zoom = model.zoomLevel();
    s.playing = model.isPlaying();
    // Not a model value, but the refresh picks colours by it, so a switch between dark and light
    // has to count as a change.
    s.dark = isDarkMode();
    s.loopOn = model.currentLoop().enabled;
    s.loopSet = model.currentLoop().a.has_value() && model.currentLoop().b.has_value();
    s.monoSum = model.isMonoSum();
    // With no file loaded this is 0, which the refresh treats like mono: fewer than two channels.
    s.channels = model.isFileLoaded() ? model.sourceChannels() : 0;
    s.eqShown = model.isEqPanelVisible();
    s.keyboardShown = model.isKeyboardVisible();
    s.notesShown = model.isNotesPanelVisible();
    s.hasVideo = model.currentVideoPresent();
    s.videoFailed = model.hasVideoFailed();
    s.videoShown = model.isVideoVisible();
    return s;
}

void ControlBar::refreshFromModel()
{
    // Returns early when nothing shown has changed, so frequent calls cost one snapshot and no
    // repaint. The new snapshot is stored before the controls are updated.
    if (auto now = shownNow(); shown != now)
        shown = now;
    else
        return;

    volumeSlider.setValue (model.getVolume(), false);

    // While playing, the button shows what a click will do, pause, on a strong fill with an icon
    // colour chosen for dark or light mode. Otherwise both custom colours are emptied again, or
    // the playing look would stay.
    if (model.isPlaying())
    {
        playButton.icon = IconId::pause;
        playButton.customFill = Palette::strongFill();
        playButton.customIconColour = juce::Colour (isDarkMode() ? 0xff1e252cu : 0xfff4f2ebu);
    }
    else
    {
        playButton.icon = IconId::play;
        playButton.customFill.reset();
        playButton.customIconColour.reset();
    }
    playButton.repaint();

    // Halves away from zero: 87.5 % reads 88 %.
    const auto percent = std::lround (model.getSpeed() * 100.0);
    speedReadout.setText (juce::String (percent) + "%");
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        // Compared after rounding, so the lit preset agrees with the readout: a speed of 0.998
        // reads 100% and lights a preset of 100.
        presetButtons[i]->isActive = percent == presetPercents[i];
        presetButtons[i]->repaint();
    }
    // Gets the unrounded speed, so the thumb stays where the user left it.
    speedSlider.setValue (model.getSpeed() * 100.0, false);

    // The plus flag writes the sign for positive values and for zero: "+3 st", "+0 st", "-2 st".
    semitoneBubble.setText (juce::String::formatted ("%+d st", (int) model.getSemitones()));
    centsBubble.setText (juce::String::formatted ("%+d", (int) model.getCents()) + utf8 ("\xc2\xa2"));
    // Faded when there is nothing to reset, but still clickable.
    pitchReset.setAlpha (model.getSemitones() != 0 || model.getCents() != 0 ? 1.0f : 0.25f);
    // Looks at the cents alone, as its click resets only those, while the pitch reset above lights
    // up for semitones or cents.
    fineReset.setAlpha (model.getCents() != 0 ? 1.0f : 0.25f);
    semitoneSlider.setValue (model.getSemitones(), false);
    centsSlider.setValue (model.getCents(), false);

    loopPill.isActive = model.currentLoop().enabled;
    // Muted until both loop ends are set, independently of whether the loop is switched on.
    loopPill.isMuted = ! model.currentLoop().a.has_value() || ! model.currentLoop().b.has_value();
    loopPill.repaint();

    const auto channels = model.isFileLoaded() ? model.sourceChannels() : 0;
    monoPill.isActive = model.isMonoSum();
    // Summing to mono changes nothing for one channel, so the pill is muted then, though its
    // active state still follows the model.
    monoPill.isMuted = channels < 2;
    monoPill.repaint();

    const auto blend = model.getChannelBlend();
    const auto leaning = juce::Colour (isDarkMode() ? 0xfff9ae58u : 0xff000000u);
    // Makes the label of the side the blend leans to bold and strongly coloured. Negative is left
    // and positive is right; at exactly 0.0 neither stands out. The other label gets a muted
    // colour adjusted to stay legible on the surface.
    const auto styleSide = [&] (InkLabel& label, bool leans)
    {
        label.setFont (10.0f, leans ? FontStyle::bold : FontStyle::regular);
        label.customColour = leans ? leaning : legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular);
    };
    styleSide (panLeftLabel, blend < 0.0);
    styleSide (panRightLabel, blend > 0.0);
    panSlider.setValue (blend, false);

    // Skipped in the compact bar, where a stereo file would otherwise turn the hidden group's
    // mouse clicks back on after hideForCompactBar switched them off.
    if (! compact)
    {
        // A mono file has no sides to lean to.
        const auto stereo = channels >= 2;
        panGroup.setAlpha (stereo ? 1.0f : 0.35f);
        panGroup.setInterceptsMouseClicks (stereo, stereo);
    }

    eqToggle.isActive = model.isEqPanelVisible();
    eqToggle.repaint();
    setCustomFill (keyboardToggle, model.isKeyboardVisible());
    setCustomFill (notesToggle, model.isNotesPanelVisible());

    const auto hasVideo = model.currentVideoPresent();
    // The model can want the video visible while there is none to show, so the button lights only
    // when both hold.
    const auto showable = hasVideo && ! model.hasVideoFailed();
    setCustomFill (videoToggle, model.isVideoVisible() && showable);
    videoToggle.setAlpha (showable ? 1.0f : 0.35f);
    // The order matters: a missing video is named before a failed one, and the show or hide hint
    // appears only when the picture can be shown.
    if (! hasVideo)
        videoToggle.setTooltip ("Video: drop a video file in and its picture plays here");
    else if (model.hasVideoFailed())
        videoToggle.setTooltip ("This video can't be shown on this computer");
    else if (model.isVideoVisible())
        videoToggle.setTooltip ("Hide the video (V)");
    else
        videoToggle.setTooltip ("Show the video (V)");

    // The zoom slider was given the model itself, so it is only told of the change and gets no
    // value passed.
    zoomSlider.timelineChanged();
    repaint();
}

ControlBarMeasures ControlBar::measures() const
{
    // These widths depend on text and font, so they are measured from the controls and handed to
    // the layout, not fixed there.
    return { loopPill.getIdealWidth(), monoPill.getIdealWidth(), fineLabel.getTextWidth() };
}

void ControlBar::resized()
{
    const auto p = layOutControlBar (getWidth(), getHeight(), compact, measures());

    volumeLowGlyph.setBounds (p.volumeLow);
    volumeSlider.setBounds (p.volume);
    volumeHighGlyph.setBounds (p.volumeHigh);
    playButton.setBounds (p.play);
    stopButton.setBounds (p.stop);
    backButton.setBounds (p.back);
    forwardButton.setBounds (p.forward);
    speedReadout.setBounds (p.speedReadout);
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i]->setBounds (p.presets[i]);
    slowGlyph.setBounds (p.slowGlyph);
    speedSlider.setBounds (p.speedSlider);
    fastGlyph.setBounds (p.fastGlyph);
    monoPill.setBounds (p.monoPill);

    // The remaining controls are hidden in the compact bar and need no bounds. A control that
    // should show in both bars has to be placed above this line.
    if (compact)
        return;

    zoomSlider.setBounds (p.zoomSlider);
    semitoneBubble.setBounds (p.semitoneBubble);
    pitchReset.setBounds (p.pitchReset);
    flatLabel.setBounds (p.flatLabel);
    semitoneSlider.setBounds (p.semitoneSlider);
    sharpLabel.setBounds (p.sharpLabel);
    centsBubble.setBounds (p.centsBubble);
    fineReset.setBounds (p.fineReset);
    fineLabel.setBounds (p.fineLabel);
    centsSlider.setBounds (p.centsSlider);
    loopPill.setBounds (p.loopPill);
    panGroup.setBounds (p.panGroup);
    // The three bounds inside the group are relative to panGroup, not to the bar.
    panLeftLabel.setBounds (p.panLeft);
    panSlider.setBounds (p.panSlider);
    panRightLabel.setBounds (p.panRight);
    eqToggle.setBounds (p.eqToggle);
    keyboardToggle.setBounds (p.keyboardToggle);
    notesToggle.setBounds (p.notesToggle);
    videoToggle.setBounds (p.videoToggle);
}

juce::PopupMenu ControlBar::buildResetMenu()
{
    // Compares exact values, not what the readout shows: a speed of 0.998 reads 100% but still
    // enables the reset. Loop ends that are set while the loop is off do not count, nor do volume,
    // zoom and the open panels.
    const auto changed = model.getSpeed() != 1.0 || model.getSemitones() != 0 || model.getCents() != 0 || model.isMonoSum()
                         || model.getChannelBlend() != 0.0 || model.currentLoop().enabled;

    juce::PopupMenu::Item item ("Reset to Default");
    item.itemID = 1;
    item.isEnabled = changed;
    item.action = [safe = juce::Component::SafePointer<ControlBar> (this)]
    {
        // The menu may outlive the bar it was opened on.
        if (auto* bar = safe.getComponent())
            bar->model.resetPlaybackDefaults();
    };

    juce::PopupMenu menu;
    menu.addItem (std::move (item));
    return menu;
}

void ControlBar::mouseDown (const juce::MouseEvent& e)
{
    // The menu is built anew for each click, so its enabled state is current. showMenuAsync
    // returns at once and the choice arrives later, which is why the item's action holds a
    // SafePointer and not this.
    if (e.mods.isRightButtonDown())
        buildResetMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

} // namespace quenwick
