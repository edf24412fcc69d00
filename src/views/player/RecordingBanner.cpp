/*
 * Draws the recording card and passes its two buttons' clicks to the model. Showing the card
 * starts its timer and hiding it stops it. Each tick repaints the card, which reads the time and
 * the sound state from the model afresh, then calls the owner's hook so that another view can keep
 * the same pace.
 */
#include "views/player/RecordingBanner.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace quenwick
{

WaveformPanel::RecordingBanner::RecordingBanner (PlayerModel& m) : model (&m)
{
    addAndMakeVisible (stopButton);
    addAndMakeVisible (cancelButton);
    stopButton.isActive = true;
    stopButton.repaint();
    stopButton.onClick = [this] { model->stopRecordingAndImport(); };
    cancelButton.onClick = [this] { model->cancelRecording(); };
}

WaveformPanel::RecordingBanner::~RecordingBanner()
{
    stopTimer();
}

void WaveformPanel::RecordingBanner::visibilityChanged()
{
    // This is the card's own flag: hiding a parent does not stop the timer.
    if (isVisible())
        startTimer (tickMs);
    else
        stopTimer();
}

void WaveformPanel::RecordingBanner::timerCallback()
{
    repaint();
    // The hook may be unset, and calling an empty std::function throws.
    if (tick)
        tick();
}

void WaveformPanel::RecordingBanner::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto band = std::min (std::max (h, 0), 34);
    const auto stopWidth = stopButton.getIdealWidth();
    const auto total = stopWidth + 8 + cancelButton.getIdealWidth();

    const auto x0 = (std::max (0, w - 32) - total) / 2 + 16;
    // Centres the 22 px buttons in the bottom band less its 12 px margin: a card 86 px high gives
    // 52 + 0 = 52.
    const auto y = h - band + (std::max (0, band - 12) - 22) / 2;

    const auto first = std::min (stopWidth, total);
    stopButton.setBounds (x0, y, first, 22);
    const auto gap = std::min (8, total - first);
    cancelButton.setBounds (x0 + first + gap, y, total - first - gap, 22);
}

juce::String WaveformPanel::RecordingBanner::statusText() const
{
    if (! model->recordingHeardSound())
        return juce::String (juce::CharPointer_UTF8 ("Waiting for audio\xe2\x80\xa6"));

    const auto seconds = model->recordingSeconds();
    // NaN and infinity have no int value, so they count as 0, as does a negative time. Fractions
    // are cut off: 75.9 becomes 75 and reads 1:15.
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (int) seconds : 0;
    return "Recording system audio  " + juce::String::formatted ("%d:%02d", whole / 60, whole % 60);
}

void WaveformPanel::RecordingBanner::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (Palette::surface());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (Palette::border());
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (0, w - 1), (float) std::max (0, h - 1), 6.0f, 1.0f);

    const auto contentWidth = std::max (0, w - 32);
    const auto rowHeight = std::min (std::max (h, 0), 44);

    const auto ms = (double) juce::Time::getMillisecondCounter();
    // The absolute sine keeps the alpha between 0.6 and 1.0. One pulse takes pi / 0.004, about 785
    // ms or some six ticks.
    const auto alpha = (float) (std::abs (std::sin (ms * 0.004)) * 0.4 + 0.6);
    g.setColour (juce::Colour (0xffc8402f).withAlpha (alpha));

    const auto slot = std::min (contentWidth, 14);
    const auto heard = model->recordingHeardSound();
    const auto dotX = (float) (slot - 10) / 2.0f + 16.0f, dotY = (float) (rowHeight - 10) / 2.0f;
    // A filled dot means sound has arrived, a ring that it has not. The ring is inset by 1 px
    // because half of its 2 px stroke falls outside the ellipse, so both measure 10 px across.
    if (heard)
        g.fillEllipse (dotX, dotY, 10.0f, 10.0f);
    else
        g.drawEllipse (dotX + 1.0f, dotY + 1.0f, 8.0f, 8.0f, 2.0f);

    const auto textX = 16 + slot + std::min (8, contentWidth - slot);
    const auto textWidth = std::max (0, 16 + contentWidth - textX);
    g.setColour (Palette::ink());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (statusText(), textX, 0, textWidth, rowHeight, juce::Justification::centredLeft, true);

    if (! heard)
    {
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (10.0f, FontStyle::regular));
        // The hint spans 30 to 44, the foot of the first row, and so stays above the buttons.
        g.drawText ("play something on your computer", 16, 30, contentWidth, std::min (std::max (h - 30, 0), 14),
                    juce::Justification::centredLeft, true);
    }
}

} // namespace quenwick
