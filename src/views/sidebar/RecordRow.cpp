/*
 * A sidebar button that starts and stops recording and shows its progress. The model holds the
 * recording state, and each method asks it afresh, because a recording can also begin or end
 * elsewhere. While one runs, a timer repaints the row, which moves the time, the pulsing dot and
 * the level bar; refresh() and the tick itself bring the timer back in line with the model. A
 * right click offers to discard the recording.
 */
#include "views/sidebar/RecordRow.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Menus.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

// Clamped before rounding, so the byte cannot wrap: 0.16 gives 41, and anything from 1 up gives
// 255.
juce::uint8 alphaByte (double fraction)
{
    if (fraction <= 0.0)
        return 0;
    if (fraction >= 1.0)
        return 255;
    return (juce::uint8) std::lround (fraction * 255.0);
}

} // namespace

juce::String recordingLineText (double seconds)
{
    // Limited before the cast, since converting a double beyond the range of int is undefined; a
    // non-finite value shows as 0:00. Fractions are dropped and minutes are not carried into
    // hours: 75.9 gives 1:15 and 3725 gives 62:05.
    const auto s = std::isfinite (seconds) ? (int) juce::jlimit (0.0, 1.0e8, seconds) : 0;
    return juce::String::formatted ("%d:%02d", s / 60, s % 60)
         + juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\x94  Stop & Save"));
}

// The methods use the model without a null check, so it must be set before the row is painted or
// clicked.
RecordRow::RecordRow (PlayerModel* m) : model (m)
{
    setTooltip ("Record what this computer is playing, straight into the library");
    onClick = [this] { toggleRecording(); };
}

RecordRow::~RecordRow() = default;

void RecordRow::toggleRecording()
{
    if (model->isRecording())
    {
        // Stops the tick before the import begins; the repaint below shows the idle row.
        stopTimer();
        model->stopRecordingAndImport();
    }
    else if (model->startRecording().isEmpty())
    {
        startTimer (tickMs);
    }

    repaint();
}

void RecordRow::refresh()
{
    const bool recording = model->isRecording();

    // Starts the timer only if it is not running, so frequent refreshes do not keep putting off
    // the next tick.
    if (recording && ! isTimerRunning())
        startTimer (tickMs);
    else if (! recording && isTimerRunning())
        stopTimer();

    // While recording, the tick repaints the row.
    if (recording != recordingShown)
    {
        recordingShown = recording;
        repaint();
    }
}

juce::PopupMenu RecordRow::buildContextMenu() const
{
    juce::PopupMenu menu;

    if (! model->isRecording())
        return menu;

    // The menu is shown asynchronously, so the model may be gone when the item is picked; the weak
    // reference then yields null and nothing happens.
    menu.addItem ("Cancel Recording (discard)", [weakModel = juce::WeakReference<PlayerModel> (model)]
    {
        if (auto* m = weakModel.get())
            m->cancelRecording();
    });
    return menu;
}

void RecordRow::mouseDown (const juce::MouseEvent& e)
{
    // A right press is not passed to the base button, which keeps it apart from the click that
    // toggles recording.
    if (! e.mods.isRightButtonDown())
    {
        FlatButtonBase::mouseDown (e);
        return;
    }

    if (model->isRecording())
        buildContextMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

void RecordRow::timerCallback()
{
    // A recording stopped elsewhere (banner, keys, time limit) stops the ticking too.
    if (! model->isRecording())
        stopTimer();

    // Runs after the timer has been stopped too, so the row is drawn once more in its idle look.
    repaint();
}

void RecordRow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool recording = model->isRecording();
    const juce::Colour red (recordingRed);

    g.setColour (recording ? Palette::active().withAlpha ((juce::uint8) 0x80) : isHovered ? Palette::hover() : Palette::surface());
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 8.0f);
    g.setColour (recording ? red.withAlpha ((juce::uint8) 0x99) : Palette::border());
    g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, 8.0f, 1.0f);

    const int contentWidth = juce::jmax (getWidth() - 24, 0);
    const int dotColumn = juce::jmin (20, contentWidth);
    // Swings between 0.6 and 1.0. The absolute sine repeats every π / 0.004 ms, about 785 ms, and
    // depends on the clock, so late ticks do not slow it down. An idle dot is steady at 1.0.
    const auto pulse = recording ? std::abs (std::sin ((double) juce::Time::getMillisecondCounter() * 0.004)) * 0.4 + 0.6 : 1.0;
    const auto dotCentre = juce::Point<float> (12.0f + (float) dotColumn / 2.0f, h / 2.0f);

    g.setColour (red.withAlpha (alphaByte (pulse * 0.16)));
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (dotCentre));
    g.setColour (red.withAlpha (alphaByte (pulse)));
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (dotCentre));

    // In a row 200 wide the content is 176: dot column 20, gap 10, text from x 42 with width 146.
    // In narrow rows the gap shrinks first to what is left, so no width goes negative.
    const int gap = juce::jmin (10, contentWidth - dotColumn);
    const int x = 12 + dotColumn + gap;
    const int width = juce::jmax (0, contentWidth - dotColumn - gap);

    g.setFont (getUiFont (12.0f, FontStyle::medium));
    g.setColour (Palette::ink());

    if (! recording)
    {
        g.drawText ("Record system audio", x, 0, width, getHeight(), juce::Justification::centredLeft, true);
        return;
    }

    // Centres a block of 30: 16 for the time line and 14 for the hint, or for the level bar in its
    // place.
    const int y = (getHeight() - 30) / 2;
    g.drawText (recordingLineText (model->recordingSeconds()), x, y, width, 16, juce::Justification::centredLeft, true);

    // Until sound has been heard the hint stands where the level bar would be, so silence is not
    // mistaken for a low level.
    if (! model->recordingHeardSound())
    {
        // The recording row's tint over the sidebar's ground.
        const auto ground = Palette::windowBackground().overlaidWith (Palette::active().withAlpha ((juce::uint8) 0x80));
        g.setColour (legibleTextColour (Palette::mutedInk(), ground, 10.0f, FontStyle::regular));
        g.setFont (getUiFont (10.0f, FontStyle::regular));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("Waiting for audio\xe2\x80\xa6")), x, y + 16, width, 14,
                    juce::Justification::centredLeft, true);
        return;
    }

    const auto raw = model->recordingLevel();
    // A non-finite level would survive the scaling into a pixel width, so it counts as 0.
    const auto level = std::isfinite (raw) ? juce::jlimit (0.0f, 1.0f, raw) : 0.0f;
    g.setColour (Palette::border().withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle ((float) x, (float) (y + 21), (float) width, 3.0f, 1.5f);
    g.setColour (red);
    g.fillRoundedRectangle ((float) x, (float) (y + 21), (float) juce::jmin (width, (int) (level * (float) width)), 3.0f, 1.5f);
}

} // namespace quenwick
