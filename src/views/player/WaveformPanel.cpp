#include "views/player/WaveformPanel.h"

#include "views/player/CheatSheet.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

WaveformPanel::WaveformPanel (PlayerModel& m) : model (m)
{
    subtitle.isMuted = true;
    addAndMakeVisible (title);
    addAndMakeVisible (subtitle);

    themeButton.fixedWidth = 26;
    themeButton.onClick = [this] { model.setDarkMode (! model.darkMode); };
    addAndMakeVisible (themeButton);

    helpButton.onClick = [this] { toggleCheatSheet (model); };
    addAndMakeVisible (helpButton);

    refresh();
}

WaveformPanel::~WaveformPanel()
{
    // At once, not on a later message: the call-out must not outlive the look and feel.
    deleteCheatSheet (cheatSheet);
}

void WaveformPanel::refresh()
{
    if (const auto track = model.currentTrack())
    {
        title.setText (track->title);
        title.isMuted = false;

        juce::StringArray parts;
        for (const auto& part : { track->soloist, track->instrument,
                                  track->year.has_value() ? juce::String (*track->year) : juce::String() })
            if (part.isNotEmpty())
                parts.add (part);
        subtitle.setText (parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))));
    }
    else
    {
        title.setText ("QuenWick");
        title.isMuted = true;
        subtitle.setText ({});
    }
    title.repaint();

    if (model.darkMode)
    {
        themeButton.setText (juce::String (juce::CharPointer_UTF8 ("\xe2\x98\xbc")));
        themeButton.textAngleDegrees = 0.0f;
        themeButton.setTooltip ("Switch to light");
    }
    else
    {
        themeButton.setText (juce::String (juce::CharPointer_UTF8 ("\xe2\x98\xbd")));
        themeButton.textAngleDegrees = 20.0f;
        themeButton.setTooltip ("Switch to dark");
    }
    themeButton.repaint();

    helpButton.isActive = model.cheatSheetVisible;
    helpButton.repaint();

    // The call-out points at the "?" button, so it opens only once that is on screen.
    if (model.cheatSheetVisible)
    {
        if (cheatSheet == nullptr && helpButton.isShowing())
            cheatSheet = showCheatSheet (model, helpButton);
    }
    else if (cheatSheet != nullptr)
    {
        dismissCheatSheet (cheatSheet);
    }

    resized();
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
        c.setBounds (slot.withSizeKeepingCentre (width, height));
        header.removeFromRight (juce::jmin (10, header.getWidth()));
    };
    place (helpButton, helpButton.getIdealWidth(), 22);
    place (themeButton, 26, 22);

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

    waveformArea = area;
}

void WaveformPanel::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    if (! model.currentTrackId.has_value())
    {
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (11.0f));
        g.drawFittedText ("Drop audio files here, or press Ctrl+O to add some.", waveformArea,
                          juce::Justification::centred, 2);
    }
}

} // namespace quenwick
