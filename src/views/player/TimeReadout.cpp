/*
 * Draws the playhead time and the loop's times in the header. Both components listen to the model
 * from constructor to destructor, so the model must outlive them. The time readout remembers the
 * tenth and the area it last accounted for: a position change is checked against them and repaints
 * only the old and new text, and a paint that covers both areas updates them. The loop chip
 * remembers nothing and reads the loop and the dragged selection at each paint.
 */
#include "views/player/TimeReadout.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{

TimeReadout::TimeReadout (PlayerModel& m) : model (&m)
{
    setInterceptsMouseClicks (false, false);
    // An opaque component spares its parent from painting beneath it on each change, but its paint
    // must then fill the whole bounds.
    setOpaque (true);
    model->addListener (this);
}

TimeReadout::~TimeReadout()
{
    model->removeListener (this);
}

namespace
{
juce::Font positionFont()
{
    return getUiFont (10.0f, FontStyle::bold);
}
} // namespace

juce::Rectangle<int> TimeReadout::positionTextArea (const juce::String& text) const
{
    // Right-aligned in the left half, as paint draws it.
    const auto right = (float) (getWidth() / 2);
    const auto width = positionFont().getStringWidthFloat (text);
    // Rounded outwards and widened so that no soft glyph edge is left behind. In a readout 104 px
    // wide, a text of 30.4 px runs from 21.6 to 52, which becomes 20 to 53.
    return juce::Rectangle<float>::leftTopRightBottom (right - width, 0.0f, right, (float) getHeight())
        .getSmallestIntegerContainer()
        .expanded (1, 0)
        .getIntersection (getLocalBounds());
}

void TimeReadout::positionChanged (double)
{
    followPosition();
}

void TimeReadout::followPosition()
{
    // Compared as a number: most ticks leave the text as it is, and need no text made.
    const auto tenths = timeTenths (model->getPlayhead());
    if (tenths == shownTenths)
        return;

    // The old area is needed when the text gets narrower: going back from 10:00.0 to 9:59.9 would
    // otherwise leave part of the first digit on screen.
    const auto before = shownArea;
    shownTenths = tenths;
    shownArea = positionTextArea (formatTimeTenths (model->getPlayhead()));
    repaint (before.getUnion (shownArea));
}

void TimeReadout::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // The panel's surface, which it lies on.
    g.fillAll (Palette::surface());

    const auto position = formatTimeTenths (model->getPlayhead());
    const auto area = positionTextArea (position);
    // A paint that leaves out some of the old or the new text leaves the rest to a repaint.
    if (g.getClipBounds().contains (area.getUnion (shownArea)))
    {
        shownTenths = timeTenths (model->getPlayhead());
        shownArea = area;
    }
    else
    {
        // Asks for another paint only if the tenth has changed. The new tenth is recorded at once,
        // so further partial paints within it do not ask again.
        followPosition();
    }

    g.setColour (Palette::ink());
    g.setFont (positionFont());
    g.drawText (position, 0, 0, w / 2, h, juce::Justification::centredRight, false);

    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f, FontStyle::regular));
    g.drawText ("/ " + formatTimeMinSec (std::max (model->duration(), 0.0)), w / 2 + 5, 0, w / 2 - 5, h,
                juce::Justification::centredLeft, false);
}

//==============================================================================
LoopTimecodeChip::LoopTimecodeChip (PlayerModel& m) : model (&m)
{
    setInterceptsMouseClicks (false, false);
    model->addListener (this);
}

LoopTimecodeChip::~LoopTimecodeChip()
{
    model->removeListener (this);
}

void LoopTimecodeChip::timelineChanged()
{
    repaint();
}

juce::String LoopTimecodeChip::timesText() const
{
    // Each edge is chosen by itself, the dragged one before the loop's. With a loop from 10 to 20
    // s and only a preview start at 12 s, the text runs from 0:12.0 to 0:20.0.
    const auto a = model->getSelectionPreviewA().has_value() ? model->getSelectionPreviewA() : model->currentLoop().a;
    const auto b = model->getSelectionPreviewB().has_value() ? model->getSelectionPreviewB() : model->currentLoop().b;
    if (! a.has_value() || ! b.has_value())
        return {};

    return formatTimeTenths (*a) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + formatTimeTenths (*b);
}

void LoopTimecodeChip::paint (juce::Graphics& g)
{
    // A loop start alone is enough for the frame and the icon; the text waits for both edges.
    // WaveformPanel::refresh shows the chip on the same condition, so keep the two alike.
    if (! model->currentLoop().a.has_value() && ! model->isSelectionDragActive())
        return;

    const auto on = model->currentLoop().enabled;
    const auto dark = isDarkMode();
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (on)
    {
        g.setColour (juce::Colour (dark ? 0xff4a6fa5 : 0xff2e3f8e));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    g.setColour (on ? juce::Colour (dark ? 0xff8fb6e8 : 0xff1e2a5e) : Palette::border());
    // The half-pixel inset puts the 1 px stroke on whole pixels, inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 6.0f, 1.0f);

    const auto content = on ? juce::Colour (dark ? 0xffd6e6ff : 0xffa9bdf2) : Palette::mutedInk();

    const auto innerWidth = std::max (0, getWidth() - 14);
    const auto iconSize = std::min (innerWidth, 9);
    const auto iconX = (iconSize - 9) / 2 + 7;
    const auto iconY = (std::max (0, getHeight() - 6) - 9) / 2 + 3;
    drawIcon (g, IconId::loop, { (float) iconX, (float) iconY, 9.0f, 9.0f }, content, 1.5f);

    const auto text = timesText();
    if (text.isEmpty())
        return;

    // In a chip 129 px wide the inner width is 115, so the text starts at 9 + 7 + 5 = 21 and has
    // 101 px.
    const auto gap = std::min (5, innerWidth - iconSize);
    const auto textX = iconSize + 7 + gap;
    g.setColour (content);
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (text, textX, 3, std::max (0, 7 + innerWidth - textX), std::max (0, getHeight() - 6),
                juce::Justification::centred, false);
}

} // namespace quenwick
