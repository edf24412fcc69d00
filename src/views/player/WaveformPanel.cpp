/*
 * Assembles the player column and keeps it in step with the model. refresh is the one path from
 * model to screen: it updates the recording state, the header, the visibility of the optional
 * parts, the cheat sheet and the video, then has the children refresh themselves and lays
 * everything out again. Layout comes last because text widths and visibility decide it. Clicks go
 * the other way, into the model, and do not update the panel here. paint adds only the background
 * and the separators, whose places come from the children's bounds.
 */
#include "views/player/WaveformPanel.h"

#include "library/LibraryStore.h"
#include "views/player/CheatSheet.h"
#include "views/player/RecordingBanner.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

WaveformPanel::WaveformPanel (PlayerModel& m)
    : model (m), timeReadout (m), loopChip (m), canvas (m), controlBar (m, false)
{
    recordingBanner = std::make_unique<RecordingBanner> (model);
    // The banner's timer drives the canvas too, so the waveform is redrawn at each tick while the
    // banner is visible.
    recordingBanner->tick = [this] { canvas.repaint(); };
    addChildComponent (*recordingBanner);

    subtitle.isMuted = true;
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);
    addAndMakeVisible (timeReadout);
    addChildComponent (loopChip);

    themeButton.fixedWidth = 26;
    themeButton.onClick = [this] { model.setDarkMode (! model.isDarkMode()); };
    addAndMakeVisible (themeButton);

    helpButton.onClick = [this] { toggleCheatSheet (model); };
    addAndMakeVisible (helpButton);
    addAndMakeVisible (canvas);

    videoOverlay = std::make_unique<VideoOverlay> (model);
    // The overlay is a child of the canvas, not of the panel, so its bounds are relative to the
    // canvas and childPlaces does not see it.
    canvas.addChildComponent (*videoOverlay);

    eqPanel = std::make_unique<EQPanel> (model);
    keyboard = std::make_unique<PianoKeyboard> (model);
    addChildComponent (*eqPanel);
    addChildComponent (*keyboard);
    addAndMakeVisible (controlBar);

    // Must stay last: refresh uses the banner, the overlay, the EQ and the keyboard without
    // checking that they exist.
    refresh();
}

WaveformPanel::~WaveformPanel()
{
    // The overlay is a child of the canvas and the banner's tick repaints it, so both go while the
    // canvas is still there.
    videoOverlay.reset();
    recordingBanner.reset();
    // At once, not on a later message: the call-out must not outlive the look and feel.
    deleteCheatSheet (cheatSheet);
}

juce::String WaveformPanel::currentVideoPath() const
{
    // The track is dereferenced below without a check of its own, so this test must fail when no
    // track is current.
    if (! model.currentVideoPresent())
        return {};
    return model.videoFileFor (*model.currentTrack()).getFullPathName();
}

// Reads recordingShown rather than the model, so refresh has to take over the recording state
// before it calls this.
bool WaveformPanel::shouldShowVideo (const juce::String& path) const
{
    // The path was found present a moment ago; the checks below need no second look at the disk.
    return model.isVideoVisible() && path.isNotEmpty() && ! model.hasVideoFailed() && ! recordingShown
           && ! model.hasPendingPrompt() && ! model.isNotesViewerOpen();
}

std::vector<juce::Rectangle<int>> WaveformPanel::childPlaces() const
{
    std::vector<juce::Rectangle<int>> places;
    // The list follows the children's z-order, so bringing the banner to the front can change it
    // as well as a move can.
    for (auto* child : getChildren())
        places.push_back (child->isVisible() ? child->getBounds() : juce::Rectangle<int>());
    return places;
}

void WaveformPanel::refresh()
{
    // Taken before any child is shown, hidden or moved, to be compared once the layout is done.
    const auto placesBefore = childPlaces();

    // Acts only when the recording state turns. setVisible starts or stops the banner's timer, and
    // recordingShown then steers the layout and the video.
    if (const auto running = model.isRecording(); running != recordingShown)
    {
        recordingShown = running;
        recordingBanner->setVisible (running);
        if (running)
            recordingBanner->toFront (false);
    }

    if (const auto track = model.currentTrack())
    {
        title.setText (track->title);

        juce::StringArray parts;
        // Empty parts are dropped so that no separator stands alone: a soloist and a year without
        // an instrument are joined by a single dot.
        for (const auto& part : { track->soloist, track->instrument,
                                  track->year.has_value() ? juce::String (*track->year) : juce::String() })
            if (part.isNotEmpty())
                parts.add (part);
        subtitle.setText (parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))));
    }
    else
    {
        title.setText ("QuenWick");
        subtitle.setText ({});
    }
    if (const auto muted = ! model.currentTrack().has_value(); muted != title.isMuted)
    {
        title.isMuted = muted;
        title.repaint();
    }

    const auto dark = model.isDarkMode();
    // themeShown starts out empty, so the first refresh sets the symbol and the tooltip in either
    // theme.
    if (! themeShown.has_value() || *themeShown != dark)
    {
        themeShown = dark;
        themeButton.setText (juce::String (juce::CharPointer_UTF8 (dark ? "\xe2\x98\xbc" : "\xe2\x98\xbd")));
        themeButton.textAngleDegrees = dark ? 0.0f : 20.0f;
        themeButton.setTooltip (dark ? "Switch to light" : "Switch to dark");
    }

    if (helpButton.isActive != model.isCheatSheetVisible())
    {
        helpButton.isActive = model.isCheatSheetVisible();
        helpButton.repaint();
    }

    loopChip.setVisible (model.currentLoop().a.has_value() || model.isSelectionDragActive());
    eqPanel->setVisible (model.isEqPanelVisible());
    keyboard->setVisible (model.isKeyboardVisible());

    // The call-out points at the "?" button, so it opens only once that is on screen.
    if (model.isCheatSheetVisible())
    {
        // If the button is not showing yet, nothing is opened and a later refresh tries again. The
        // SafePointer turns null by itself when the call-out is deleted, so it needs no clearing
        // here.
        if (cheatSheet == nullptr && helpButton.isShowing())
            cheatSheet = showCheatSheet (model, helpButton);
    }
    else if (cheatSheet != nullptr)
    {
        dismissCheatSheet (cheatSheet);
    }

    const auto path = currentVideoPath();
    videoOverlay->setVideoFile (path);
    const auto show = shouldShowVideo (path);
    if (videoOverlay->isVisible() != show)
        videoOverlay->setVisible (show);
    if (show)
    {
        videoOverlay->toFront (false);
        if (videoOverlay->isLoaded())
            videoOverlay->positionChanged (model.getPlayhead());
    }

    // The readouts read the track's length and the loop when they paint.
    const ReadoutsShown readouts { model.duration(), model.currentLoop().a, model.currentLoop().b, model.currentLoop().enabled,
                                   model.getSelectionPreviewA(), model.getSelectionPreviewB() };
    // The text comes from the model at paint time, so without this a changed length or loop could
    // stay unseen. The initial duration of -1 makes the first comparison differ for any length
    // from 0 up.
    if (readouts != readoutsShown)
    {
        readoutsShown = readouts;
        timeReadout.repaint();
        loopChip.repaint();
    }

    controlBar.refreshFromModel();
    eqPanel->refresh();
    keyboard->updateStatus();
    canvas.refresh();

    // The separators between the parts are the panel's own: a part that moved moves them.
    resized();
    if (childPlaces() != placesBefore)
        repaint();
}

void WaveformPanel::resized()
{
    const int w = juce::jmax (0, getWidth() - 36);
    const int h = juce::jmax (0, getHeight() - 36);
    juce::Rectangle<int> area (18, 18, w, h);

    auto header = area.removeFromTop (juce::jmin (22, area.getHeight()));
    area.removeFromTop (juce::jmin (10, area.getHeight()));

    const auto place = [&header] (juce::Component& c, int width, int height)
    {
        auto slot = header.removeFromRight (juce::jmin (width, header.getWidth()));
        // The child keeps its full size even if the header has run short, and then reaches past
        // both sides of its slot.
        c.setBounds (slot.withSizeKeepingCentre (width, height));
        header.removeFromRight (juce::jmin (10, header.getWidth()));
    };
    // The header fills from the right and the title gets what is left, so a narrow window squeezes
    // the subtitle first. With their gaps the theme button, the chip and the time take 36 + 139 +
    // 114 = 289 px; without the chip, 150.
    place (helpButton, helpButton.getIdealWidth(), 22);
    place (themeButton, 26, 22);
    if (loopChip.isVisible())
        place (loopChip, 129, 19);
    place (timeReadout, 104, 13);

    title.setBounds (header.removeFromLeft (juce::jmin (title.getTextWidth() + 2, header.getWidth())));
    if (subtitle.text.isNotEmpty())
    {
        header.removeFromLeft (juce::jmin (10, header.getWidth()));
        subtitle.setBounds (header.removeFromLeft (juce::jmin (subtitle.getTextWidth() + 2, header.getWidth())));
    }
    else
    {
        subtitle.setBounds ({});
    }

    const auto takeFromBottom = [&area] (juce::Component& c, int height)
    {
        c.setBounds (area.removeFromBottom (juce::jmin (height, area.getHeight())));
        area.removeFromBottom (juce::jmin (11, area.getHeight()));
    };
    // The parts stack upwards from the bottom edge, so the EQ ends up above the keyboard and the
    // canvas takes the rest. In a panel of 1100 by 836 with both shown, 768 px remain under the
    // header: 57 go to the control bar, 85 to the keyboard and 189 to the EQ, which leaves the
    // canvas 437.
    takeFromBottom (controlBar, controlBar.heightForWidth (w));
    if (keyboard->isVisible())
        takeFromBottom (*keyboard, 74);
    if (eqPanel->isVisible())
        takeFromBottom (*eqPanel, 178);

    // While recording, the banner stands above the live waveform rather than over it.
    if (recordingShown)
    {
        const auto slot = area.removeFromTop (juce::jmin (96, area.getHeight()));
        // The slot's centre serves only for x. At the top of a 96 px slot, the 86 px banner leaves
        // 10 px above the waveform.
        recordingBanner->setBounds (juce::Rectangle<int> (320, 86).withCentre (slot.getCentre()).withY (slot.getY()));
    }
    canvas.setBounds (area);
    if (! recordingShown)
        recordingBanner->setBounds (juce::Rectangle<int> (320, 86).withCentre (canvas.getBounds().getCentre()));
    // Comes after canvas.setBounds because the canvas is the overlay's parent.
    videoOverlay->placeInParent();
}

void WaveformPanel::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    g.setColour (Palette::border());
    const auto separatorWidth = (float) juce::jmax (0, getWidth() - 36);
    const auto separatorUnder = [&] (const juce::Component& c)
    {
        // The line lies in the middle of the 11 px gap that resized leaves, with 5 px on either
        // side.
        g.fillRect (18.0f, (float) c.getBottom() + 5.0f, separatorWidth, 1.0f);
    };
    separatorUnder (canvas);
    // A hidden part keeps its old bounds, so a line drawn from them would stand in a stale place.
    if (eqPanel->isVisible())
        separatorUnder (*eqPanel);
    if (keyboard->isVisible())
        separatorUnder (*keyboard);
}

} // namespace quenwick
