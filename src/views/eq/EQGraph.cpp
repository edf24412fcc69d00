/*
 * Draws the equaliser's response over a logarithmic frequency axis and lets the mouse edit its
 * bands. The bands and the focused band live in the model; mouseMove picks the focus, mouseDown
 * grabs a handle, and mouseDrag and the wheel write a changed copy of the band back with
 * setEqBand. Between press and release, dragBandId and grabOffset carry the drag. Painting and hit
 * testing share frequencyToX and gainToY, whose inverses are xToFrequency and yToGain, so a change
 * to one mapping needs the same change in its partner.
 */
#include "views/eq/EQGraph.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/WheelNotches.h"

namespace quenwick
{
namespace
{

constexpr float labelRowHeight = 15.0f;
constexpr float gainLabelWidth = 26.0f;
// Space between the plot's top and bottom and the +18 and -18 dB levels, so that an unfocused
// handle of radius 11 does not cross them.
constexpr float gainInset = 12.0f;
constexpr float hitRadius = 24.0f;
constexpr double graphSampleRate = 44100.0;

juce::Colour gridColour()      { return juce::Colour (isDarkMode() ? 0xff44515fu : 0xffd3d7e4u); }
juce::Colour zeroLineColour()  { return juce::Colour (isDarkMode() ? 0xff6c7b8bu : 0xffa8aebeu); }
juce::Colour responseFill()    { return juce::Colour (isDarkMode() ? 0x6b8e7fc4u : 0x6b9b8fcbu); }
juce::Colour responseCurve()   { return juce::Colour (isDarkMode() ? 0xffd8dee9u : 0xff4a4e57u); }
// The graph draws no ground of its own: its labels lie on the player's surface.
juce::Colour labelInk()        { return legibleTextColour (Palette::mutedInk(), Palette::surface(), 9.0f, FontStyle::regular); }

float gainSpan (juce::Rectangle<float> plot)
{
    // At least 1, because yToGain divides by it; a plot 24 px high would otherwise give zero.
    return juce::jmax (plot.getHeight() - 2.0f * gainInset, 1.0f);
}

} // namespace

juce::String formatFrequency (double hz, bool compact)
{
    if (hz < 1000.0)
        return juce::String (std::lround (hz)) + (compact ? "" : " Hz");

    const auto k = hz / 1000.0;
    // Tenths appear only below 10 kHz and when k is not whole: 1500 becomes "1.5 kHz", 2000 "2
    // kHz", and 12500 rounds to "13 kHz".
    const auto whole = k >= 10.0 || k == std::floor (k);
    const auto number = whole ? juce::String (std::lround (k)) : juce::String (k, 1);
    return number + (compact ? "k" : " kHz");
}

EQGraph::EQGraph (PlayerModel& m) : model (&m) {}
EQGraph::~EQGraph() = default;

juce::Rectangle<float> EQGraph::plotArea() const
{
    // The label row lies above the plot and the gain labels to its right. A width of at least 1
    // keeps xToFrequency from dividing by zero before the component has bounds.
    return { 0.0f, labelRowHeight, juce::jmax ((float) getWidth() - gainLabelWidth, 1.0f),
             juce::jmax ((float) getHeight() - labelRowHeight, 1.0f) };
}

float EQGraph::frequencyToX (double hz) const
{
    const auto p = plotArea();
    // Three decades, 20 Hz to 20 kHz, span the width: 200 Hz lands at one third, 2 kHz at two
    // thirds. Raising hz to 20 first keeps the logarithm defined for zero or negative input.
    const auto fraction = juce::jlimit (0.0, 1.0, std::log10 (juce::jmax (hz, 20.0) / 20.0) / 3.0);
    return p.getX() + p.getWidth() * (float) fraction;
}

double EQGraph::xToFrequency (float x) const
{
    const auto p = plotArea();
    const auto fraction = juce::jlimit (0.0, 1.0, (double) ((x - p.getX()) / p.getWidth()));
    return 20.0 * std::pow (10.0, 3.0 * fraction);
}

float EQGraph::gainToY (double db) const
{
    const auto p = plotArea();
    // +18 dB maps to 0, 0 dB to 0.5 and -18 dB to 1. In a plot 204 px high the span is 180, so +6
    // dB lies 60 px below the +18 dB level.
    return p.getY() + gainInset + (float) juce::jlimit (0.0, 1.0, (18.0 - db) / 36.0) * gainSpan (p);
}

double EQGraph::yToGain (float y) const
{
    const auto p = plotArea();
    return 18.0 - 36.0 * juce::jlimit (0.0, 1.0, (double) ((y - p.getY() - gainInset) / gainSpan (p)));
}

juce::Point<float> EQGraph::bandHandlePosition (const EqBand& band) const
{
    return { frequencyToX (band.frequency), gainToY (band.gain) };
}

std::optional<EqBand> EQGraph::hitTestBand (juce::Point<float> point) const
{
    std::optional<EqBand> best;
    auto bestDistance = hitRadius;

    for (const auto& band : model->currentEqBands())
    {
        const auto distance = bandHandlePosition (band).getDistanceFrom (point);
        // Each hit tightens the limit, so the nearest band wins. With <= a tie goes to the later
        // band, the one paintHandles draws on top.
        if (distance <= bestDistance)
        {
            best = band;
            bestDistance = distance;
        }
    }
    return best;
}

void EQGraph::setFocusedBand (std::optional<int> id)
{
    if (model->getHoveredEqBand() == id)
        return;

    // The panel's column describes the focused band.
    model->setHoveredEqBand (id);
    repaint();
}

//==============================================================================
void EQGraph::mouseMove (const juce::MouseEvent& e)
{
    if (dragging)
        return;

    const auto hit = hitTestBand (e.position);
    setFocusedBand (hit.has_value() ? std::optional<int> (hit->id) : std::nullopt);
}

void EQGraph::mouseExit (const juce::MouseEvent&)
{
    if (! dragging)
        setFocusedBand (std::nullopt);
}

void EQGraph::mouseDown (const juce::MouseEvent& e)
{
    // The right button opens the menu and starts no drag; the menu offers the band that already
    // has the focus.
    if (e.mods.isRightButtonDown())
    {
        buildBandMenu().showMenuAsync (Menus::menuOptionsAtMouse());
        return;
    }

    const auto hit = hitTestBand (e.position);
    if (! hit.has_value())
        return;

    // The way from the pointer to the handle's centre, added back in mouseDrag so that the handle
    // does not jump: a handle at (100, 50) pressed at (104, 47) gives (-4, 3).
    grabOffset = bandHandlePosition (*hit) - e.position;
    dragBandId = hit->id;
    dragging = true;
    model->setHoveredEqBand (hit->id);
    repaint();
}

void EQGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || e.mods.isRightButtonDown())
        return;

    // Looked up by id on each move, so the edit starts from the band's present values; if the id
    // is gone, the drag has no effect.
    auto band = findBand (model->currentEqBands(), dragBandId);
    if (! band.has_value())
        return;

    const auto at = e.position + grabOffset;
    band->frequency = xToFrequency (at.x);
    band->gain = yToGain (at.y);
    model->setEqBand (*band);
    repaint();
}

void EQGraph::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    grabOffset = {};
}

void EQGraph::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! model->getHoveredEqBand().has_value())
        return;

    auto band = findBand (model->currentEqBands(), *model->getHoveredEqBand());
    if (! band.has_value() || band->kind != EqBandKind::peak)
        return;

    // A notch is one step of about 8 %, so that every width between 0.3 and 8 can be reached.
    const auto exponent = wheel.isSmooth ? (double) wheel.deltaY * 512.0 * 0.01 : (double) wheelNotches (wheel.deltaY) * 0.08;
    // Scaling by an exponential makes opposite steps cancel: one notch turns a q of 1 into about
    // 1.083, and the reverse notch brings back 1. A smooth delta of 0.015625 equals one notch, as
    // 0.015625 * 5.12 = 0.08.
    band->q *= std::exp (exponent);
    model->setEqBand (*band);
    repaint();
}

juce::PopupMenu EQGraph::buildBandMenu()
{
    juce::PopupMenu menu;
    // The menu is shown asynchronously and can outlive the graph, so the actions hold a
    // SafePointer, which turns null when the graph is deleted.
    const auto safe = juce::Component::SafePointer<EQGraph> (this);

    if (const auto focused = model->getHoveredEqBand())
    {
        juce::PopupMenu::Item flatten ("Flatten Band " + juce::String (*focused));
        flatten.itemID = 1;
        // Captures the id, not the band, so that flattening keeps the frequency and q the band has
        // when the item is chosen.
        flatten.action = [safe, id = *focused]
        {
            if (auto* graph = safe.getComponent())
            {
                if (auto band = findBand (graph->model->currentEqBands(), id))
                {
                    band->gain = 0.0;
                    graph->model->setEqBand (*band);
                }
            }
        };
        menu.addItem (std::move (flatten));
        menu.addSeparator();
    }

    juce::PopupMenu::Item reset ("Reset EQ");
    reset.itemID = 2;
    reset.isEnabled = ! eqBandsEqual (model->currentEqBands(), defaultEqBands());
    reset.action = [safe]
    {
        if (auto* graph = safe.getComponent())
            graph->model->resetEq();
    };
    menu.addItem (std::move (reset));
    return menu;
}

//==============================================================================
void EQGraph::paint (juce::Graphics& g)
{
    const auto plot = plotArea();
    // One copy of the bands serves the three layers that need them, so they agree within a paint;
    // the handles come last to lie on top.
    const auto bands = model->currentEqBands();
    paintGrid (g, plot);
    paintBandwidth (g, plot, bands);
    paintResponse (g, plot, bands);
    paintHandles (g, bands);
}

void EQGraph::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto font = getUiFont (9.0f, FontStyle::regular);
    g.setFont (font);

    for (size_t i = 0; i < eqGridFrequencies.size(); ++i)
    {
        const auto x = frequencyToX (eqGridFrequencies[i]);
        g.setColour (gridColour());
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());

        const auto text = formatFrequency (eqGridFrequencies[i], true);
        const auto boxWidth = font.getStringWidthFloat (text) + 2.0f;
        auto left = x - boxWidth / 2.0f;
        // The first and last labels align with their lines instead of centring on them, so that
        // neither reaches past its line towards the plot's side.
        if (i == 0)
            left = x;
        else if (i == eqGridFrequencies.size() - 1)
            left = x - boxWidth;

        g.setColour (labelInk());
        g.drawText (text, juce::Rectangle<float> (left, 0.0f, boxWidth, labelRowHeight), juce::Justification::centred, false);
    }

    for (const auto gain : eqGridGains)
    {
        const auto y = gainToY (gain);
        g.setColour (gain == 0 ? zeroLineColour() : gridColour());
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);

        g.setColour (labelInk());
        g.drawText (juce::String (gain), juce::Rectangle<float> (plot.getRight() + 2.0f, y - 6.0f, gainLabelWidth, 12.0f),
                    juce::Justification::centred, false);
    }
}

void EQGraph::paintBandwidth (juce::Graphics& g, juce::Rectangle<float> plot, const std::vector<EqBand>& bands) const
{
    if (! model->getHoveredEqBand().has_value())
        return;

    const auto band = findBand (bands, *model->getHoveredEqBand());
    if (! band.has_value() || band->kind != EqBandKind::peak)
        return;

    const auto [low, high] = bandEdgeFrequencies (*band);
    const auto x1 = frequencyToX (low), x2 = frequencyToX (high);
    if (! (x1 < x2))
        return;

    g.setColour (juce::Colour (0x21e9b14cu));
    g.fillRect (x1, plot.getY(), x2 - x1, plot.getHeight());
    g.setColour (juce::Colour (0xbfe9b14cu));
    g.fillRect (x1, plot.getY(), 1.0f, plot.getHeight());
    g.fillRect (x2, plot.getY(), 1.0f, plot.getHeight());
}

void EQGraph::paintResponse (juce::Graphics& g, juce::Rectangle<float> plot, const std::vector<EqBand>& bands) const
{
    juce::Path curve;
    auto points = 0;
    juce::Point<float> first, last;

    // One sample every 2 px: a plot 400 px wide gives 201 points. gainToY clamps, so a response
    // beyond 18 dB either way runs flat along the limit.
    for (auto x = plot.getX(); x <= plot.getRight(); x += 2.0f)
    {
        const auto f = xToFrequency (x);
        const auto point = juce::Point<float> (x, gainToY (eqResponseDb (bands, f, graphSampleRate)));
        if (points++ == 0)
        {
            curve.startNewSubPath (point);
            first = point;
        }
        else
        {
            curve.lineTo (point);
        }
        last = point;
    }

    if (points < 2)
        return;

    const auto zeroY = plot.getY() + gainInset + gainSpan (plot) / 2.0f;
    // A copy is closed along the 0 dB level for the fill; stroking the original keeps that
    // baseline out of the outline.
    auto area = curve;
    area.lineTo (last.x, zeroY);
    area.lineTo (first.x, zeroY);
    area.closeSubPath();
    g.setColour (responseFill());
    g.fillPath (area);

    g.setColour (responseCurve());
    g.strokePath (curve, juce::PathStrokeType (1.5f));
}

void EQGraph::paintHandles (juce::Graphics& g, const std::vector<EqBand>& bands) const
{
    g.setFont (getUiFont (10.0f, FontStyle::bold));

    for (const auto& band : bands)
    {
        // With no focused band the optional is empty and compares unequal to every id.
        const auto focused = model->getHoveredEqBand() == band.id;
        const auto r = focused ? 12.5f : 11.0f;
        const auto circle = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (bandHandlePosition (band));
        const auto colour = eqBandColour (band.id);

        g.setColour (colour);
        g.fillEllipse (circle);
        if (focused)
        {
            g.setColour (Palette::ink());
            g.drawEllipse (circle, 1.5f);
        }
        else
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
            g.drawEllipse (circle, 1.0f);
        }

        g.setColour (juce::Colours::white);
        g.drawText (juce::String (band.id), circle, juce::Justification::centred, false);
    }
}

} // namespace quenwick
