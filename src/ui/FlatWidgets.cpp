/*
 * Draws the flat controls and turns mouse events into callbacks. The buttons share one base that
 * keeps the hover and press flags and fires the click; each subclass reads those flags when it
 * paints. The slider maps a pointer position to a value, clamps it, and tells its owner only when
 * the value changed. Colours and fonts are fetched anew at each paint, so a repaint is enough to
 * follow a theme switch. The free functions at the end draw and smooth progress and measure
 * wrapped text; they keep no state of their own.
 */
#include "ui/FlatWidgets.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// The circle of the transport buttons, centred in the component.
juce::Rectangle<float> circleBounds (const juce::Component& c, int diameter)
{
    // The diameter need not match the component: 30 in a component of 40 by 36 gives a circle at
    // (5, 3).
    const auto d = (float) diameter;
    return { ((float) c.getWidth() - d) / 2.0f, ((float) c.getHeight() - d) / 2.0f, d, d };
}

void drawCircleShape (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour fill)
{
    g.setColour (fill);
    g.fillEllipse (circle);
    g.setColour (Palette::border());
    g.drawEllipse (outlineRect (circle), 1.0f);
}

int textWidthCeil (const juce::String& text, const juce::Font& font)
{
    // Rounded up, so that a text 41.2 pixels wide gets 42 and its last glyph is not squeezed.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

} // namespace

//==============================================================================
FlatButtonBase::~FlatButtonBase() = default;

void FlatButtonBase::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void FlatButtonBase::mouseExit (const juce::MouseEvent&)
{
    // Dropping the press along with the hover means that a later mouseUp finds no press and fires
    // no click.
    isHovered = false;
    isPressed = false;
    repaint();
}

void FlatButtonBase::mouseDown (const juce::MouseEvent& e)
{
    // A right press never sets isPressed, which is also what keeps its release from counting as a
    // click.
    if (e.mods.isRightButtonDown())
        return;

    isPressed = true;
    repaint();
}

void FlatButtonBase::mouseUp (const juce::MouseEvent& e)
{
    // Read before the flag is cleared: the callback then already finds the button at rest, while
    // this call still knows that there was a press.
    const bool wasPressed = isPressed;
    isPressed = false;
    repaint();

    // Last: the callback may delete this button.
    if (wasPressed && getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

//==============================================================================
IconButton::IconButton (int iconToUse, float size) : icon (iconToUse), iconSize (size) {}
IconButton::~IconButton() = default;

void IconButton::paint (juce::Graphics& g)
{
    // A custom colour wins over the muted one.
    auto colour = customColour.value_or (isMuted ? Palette::mutedInk() : Palette::ink());

    // The alpha is replaced, not multiplied: 0x99 is 60 percent for a press, 0xd9 is 85 percent
    // for hover. Press is tested first because the pointer is usually over the button then too.
    if (isPressed)
        colour = colour.withAlpha ((juce::uint8) 0x99);
    else if (isHovered)
        colour = colour.withAlpha ((juce::uint8) 0xd9);

    const auto area = juce::Rectangle<float> (iconSize, iconSize).withCentre (getLocalBounds().toFloat().getCentre());
    drawIcon (g, icon, area, colour, strokeScale);
}

//==============================================================================
PillButton::PillButton (juce::String t) : text (std::move (t)) {}
PillButton::~PillButton() = default;

void PillButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Half the height as radius makes both ends half circles at whatever height the owner sets.
    const auto corner = bounds.getHeight() / 2.0f;
    drawPanelBackground (g, bounds, buttonFillColour (isActive, isHovered, isPressed), corner);

    g.setColour (isMuted ? Palette::mutedInk() : Palette::ink());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText (text, bounds, juce::Justification::centred, false);
}

int PillButton::getIdealWidth() const
{
    // Must use the font that paint() uses. The 26 pixels leave 13 on either side of the centred
    // label, so a text of 42 asks for 68.
    return textWidthCeil (text, getUiFont (10.0f, FontStyle::bold)) + 26;
}

//==============================================================================
TransportLetterCircle::TransportLetterCircle (juce::String l) : letter (std::move (l))
{
    // Matches the initial diameter. Changing diameter later resizes only the drawn circle, so the
    // owner has to set the component's size as well.
    setSize (30, 30);
}

TransportLetterCircle::~TransportLetterCircle() = default;

void TransportLetterCircle::paint (juce::Graphics& g)
{
    const auto circle = circleBounds (*this, diameter);
    drawCircleShape (g, circle, buttonFillColour (isActive, isHovered, isPressed));

    g.setColour (Palette::ink());
    g.setFont (getUiFont (11.0f, FontStyle::bold));
    g.drawText (letter, circle, juce::Justification::centred, false);
}

//==============================================================================
TransportCircle::TransportCircle (int iconToUse, int d, float size)
    : icon (iconToUse), diameter (d), iconSize (size)
{
    setSize (d, d);
}

TransportCircle::~TransportCircle() = default;

void TransportCircle::paint (juce::Graphics& g)
{
    const auto circle = circleBounds (*this, diameter);

    juce::Colour fill;
    // The order decides: a press shows even on a custom fill, but a custom fill hides the hover
    // colour.
    if (isPressed)
        fill = Palette::pressed();
    else if (customFill)
        fill = *customFill;
    else if (isHovered)
        fill = Palette::hover();
    else
        fill = Palette::surface();

    drawCircleShape (g, circle, fill);

    // A press drops the custom icon colour together with the custom fill, so that a colour picked
    // for that fill is not drawn on the pressed one.
    const auto iconColour = isPressed ? Palette::ink() : customIconColour.value_or (Palette::ink());
    const auto v = iconSize;
    const auto d = circle.getWidth();

    if (caption.isEmpty())
    {
        drawIcon (g, icon, juce::Rectangle<float> (v, v).withCentre (circle.getCentre()), iconColour, 1.25f);
        return;
    }

    // Icon and caption are centred as one block of height v + 7. With d = 40 and v = 16 the icon
    // runs from 8.5 to 24.5 below the circle's top, and the caption box starts at 23.5, one pixel
    // into the icon's box.
    const auto iconTop = circle.getY() + d / 2.0f - (v + 7.0f) / 2.0f;
    drawIcon (g, icon, { circle.getX() + d / 2.0f - v / 2.0f, iconTop, v, v }, iconColour, 1.25f);

    g.setColour (iconColour);
    g.setFont (getUiFont (7.0f, FontStyle::bold));
    g.drawText (caption, juce::Rectangle<float> (circle.getX(), iconTop + v - 1.0f, d, 8.0f),
                juce::Justification::centred, false);
}

//==============================================================================
SmallButton::SmallButton (juce::String t) : text (std::move (t)) {}
SmallButton::~SmallButton() = default;

void SmallButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    drawPanelBackground (g, bounds, buttonFillColour (isActive, isHovered, isPressed), 6.0f);

    g.setColour (Palette::ink());
    g.setFont (getUiFont (10.0f, FontStyle::medium));

    if (textAngleDegrees == 0.0f)
    {
        g.drawText (text, bounds, juce::Justification::centred, false);
        return;
    }

    // The text is laid out in the button's bounds as seen in the turned frame, so that a
    // vertical button with text turned by 90 degrees has its height to write in, not its width.
    const auto angle = juce::degreesToRadians (textAngleDegrees);
    const auto c = std::abs (std::cos (angle)), s = std::abs (std::sin (angle));
    // For a button of 20 by 80 turned by 90 degrees, c is about 0 and s is 1, so the box becomes
    // 80 wide and 20 high.
    const auto w = bounds.getWidth(), h = bounds.getHeight();
    const auto textBox = juce::Rectangle<float> (w * c + h * s, w * s + h * c).withCentre (bounds.getCentre());

    // Turns about the button's centre, which is also the text box's centre, so the text stays in
    // the middle. It comes after the background, which must not turn with it.
    g.addTransform (juce::AffineTransform::rotation (angle, w / 2.0f, h / 2.0f));
    g.drawText (text, textBox, juce::Justification::centred, false);
}

void SmallButton::setText (const juce::String& newText)
{
    // Assigning the public field directly changes the text too, but asks for no repaint.
    text = newText;
    repaint();
}

int SmallButton::getIdealWidth() const
{
    // A fixed width above 0 wins over the text. Otherwise 8 pixels are left on either side of the
    // text, measured unturned even when textAngleDegrees is set.
    if (fixedWidth > 0)
        return fixedWidth;
    return textWidthCeil (text, getUiFont (10.0f, FontStyle::medium)) + 16;
}

//==============================================================================
LineSlider::LineSlider (double minimumValue, double maximumValue)
    : minimum (minimumValue), maximum (maximumValue), value (minimumValue)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

LineSlider::~LineSlider() = default;

double LineSlider::clampToRange (double v) const
{
    // jlimit needs its lower bound first, so a slider running from 1 down to 0 is still clamped to
    // 0..1.
    return juce::jlimit (juce::jmin (minimum, maximum), juce::jmax (minimum, maximum), v);
}

void LineSlider::setValue (double v, bool notify)
{
    // A NaN would stick: every later comparison with it fails.
    if (std::isnan (v))
        return;

    const auto clamped = clampToRange (v);

    // Compared after clamping, so dragging on past an end stays silent: in a range of 0 to 1 with
    // the value at 1, a request for 1.4 becomes 1 and returns here.
    if (clamped == value)
        return;

    value = clamped;
    repaint();

    // The new value is stored before the callback runs, so a callback that sets the same value
    // again returns early and does not loop. With notify false an owner can show a value without
    // hearing it back.
    if (notify && onValueChange)
        onValueChange (value);
}

void LineSlider::setValueFromX (float x)
{
    // The thumb is 11 pixels wide, so its centre travels from 5.5 to the width less 5.5. At a
    // width of 111 the track is 100 and x = 55.5 gives p = 0.5. A slider of 11 pixels or less has
    // no travel, and returning early avoids the division by zero.
    const auto track = (float) getWidth() - 11.0f;

    if (track <= 0.0f)
        return;

    const auto p = juce::jlimit (0.0f, 1.0f, (x - 5.5f) / track);
    setValue (minimum + (maximum - minimum) * (double) p, true);
}

void LineSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // Told before the press moves the value, so the owner knows of the drag when the first
    // onValueChange arrives.
    if (onDragStateChanged)
        onDragStateChanged (true);

    setValueFromX (e.position.x);
}

void LineSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    setValueFromX (e.position.x);
}

void LineSlider::mouseUp (const juce::MouseEvent& e)
{
    // Mirrors mouseDown: a right click announced no drag, so it must not announce the end of one.
    if (e.mods.isRightButtonDown())
        return;

    if (onDragStateChanged)
        onDragStateChanged (false);
}

void LineSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // No button is filtered out here; the event goes along, so the callback can tell which one it
    // was.
    if (onDoubleClick)
        onDoubleClick (e);
}

void LineSlider::paint (juce::Graphics& g)
{
    // An empty range would divide zero by zero; the thumb then rests at the left end.
    const auto p = maximum == minimum ? 0.0 : (value - minimum) / (maximum - minimum);
    const auto track = (float) getWidth() - 11.0f;
    const auto c = (float) getHeight() / 2.0f;
    // Serves both as the length of the fill and as the thumb's left edge. At a width of 111 and p
    // = 0.25 it is 25: the fill ends at 30.5, which is the centre of the thumb spanning 25 to 36.
    const auto filled = track * (float) p;

    g.setColour (trackColour.value_or (Palette::ink()).withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (5.5f, c - 1.0f, track, 2.0f, 1.0f);

    if (filled > 0.0f)
    {
        g.setColour (customFill.value_or (Palette::strongFill()));
        g.fillRoundedRectangle (5.5f, c - 1.0f, filled, 2.0f, 1.0f);
    }

    g.setColour (customThumb.value_or (Palette::surface()));
    g.fillEllipse (filled, c - 5.5f, 11.0f, 11.0f);
    g.setColour (Palette::ink());
    // Inset by half a pixel, so that the 1-pixel outline stays within the 11-pixel thumb.
    g.drawEllipse (filled + 0.5f, c - 5.0f, 10.0f, 10.0f, 1.0f);
    g.fillEllipse (filled + 4.0f, c - 1.5f, 3.0f, 3.0f);
}

//==============================================================================
InkLabel::InkLabel (juce::String t, float height, int style)
    : text (std::move (t)), fontHeight (height), fontStyle (style)
{
    setInterceptsMouseClicks (false, false);
}

InkLabel::~InkLabel() = default;

void InkLabel::paint (juce::Graphics& g)
{
    // Muted labels sit on a panel's surface; quieter than ink, but read there.
    const auto muted = [this] { return legibleTextColour (Palette::mutedInk(), Palette::surface(), fontHeight, fontStyle); };
    const auto font = getUiFont (fontHeight, fontStyle);
    // A custom colour wins over muted. The legible colour is worked out only when the muted branch
    // is taken.
    g.setColour (customColour.has_value() ? *customColour : isMuted ? muted() : Palette::ink());
    g.setFont (font);
    g.drawText (textThatCanShow (text, font, (float) getWidth()), getLocalBounds(), juce::Justification (justification), true);
}

void InkLabel::setText (const juce::String& newText)
{
    // An unchanged text costs no repaint, so an owner may call this as often as it likes.
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void InkLabel::setFont (float height, int style)
{
    fontHeight = height;
    fontStyle = style;
    repaint();
}

int InkLabel::getTextWidth() const
{
    // The bare text width, without padding, in the font that paint() will use.
    return textWidthCeil (text, getUiFont (fontHeight, fontStyle));
}

//==============================================================================
void drawProgressBar (juce::Graphics& g, juce::Rectangle<float> area, double progress, float cornerRadius)
{
    g.setColour (Palette::border().withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (area, cornerRadius);

    // The sweep's position comes from the clock alone, so no state is kept between paints: at 3500
    // ms, 2.5 sweeps have passed and the phase is 0.5.
    const auto ms = juce::Time::getMillisecondCounterHiRes();
    const auto phase = (float) (ms / 1400.0 - std::floor (ms / 1400.0));

    // The clip gives the square-cornered fills below the track's round corners; the saved state
    // gives the caller its own clip back.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path track;
    track.addRoundedRectangle (area, cornerRadius);
    g.reduceClipRegion (track);

    // NaN is sorted out first, as jlimit would not catch it. The -1 that easeProgress() gives for
    // unknown progress clamps to 0 and shows as the stub.
    const auto fraction = std::isnan (progress) ? 0.0f : (float) juce::jlimit (0.0, 1.0, progress);
    // At least as wide as the bar is high: 1 percent of a bar of 200 by 8 would be 2 pixels, but 8
    // are filled.
    const auto filled = juce::jmax (fraction * area.getWidth(), area.getHeight());
    g.setColour (Palette::strongFill());
    g.fillRect (area.withWidth (filled));

    // With 100 pixels filled the sheen is 30 wide and its left edge moves from 30 before the bar
    // to the end of the fill, so it enters and leaves completely. Short fills keep a sheen of 24.
    const auto sheen = juce::jmax (0.3f * filled, 24.0f);
    const auto x1 = (sheen + filled) * phase + (area.getX() - sheen);
    const auto x2 = x1 + sheen;
    const auto left = juce::jmax (x1, area.getX());
    const auto right = juce::jmin (x2, area.getX() + filled);

    if (right > left)
    {
        // The gradient spans the whole sheen while only the part over the fill is painted, so the
        // sheen is cut at the edges, not squeezed.
        juce::ColourGradient gradient (juce::Colours::white.withAlpha ((juce::uint8) 0), x1, 0.0f,
                                       juce::Colours::white.withAlpha ((juce::uint8) 0), x2, 0.0f, false);
        gradient.addColour (0.5, juce::Colours::white.withAlpha ((juce::uint8) 71));
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (left, area.getY(), right - left, area.getHeight()));
    }
}

double easeProgress (std::pair<double, double>& state, double raw)
{
    // Indeterminate (a NaN counts as unknown too).
    if (raw < 0.0 || std::isnan (raw))
        return -1.0;

    auto& [shown, peak] = state;
    auto a = shown;

    // A fall of more than 0.05 below the shown value is taken as a fresh start: shown 0.60 with
    // raw 0.50 sets both to 0.50. Raw 0.57 is ignored as jitter, since the peak stands.
    if (raw < a - 0.05)
    {
        peak = raw;
        a = raw;
    }

    if (raw > peak)
        peak = raw;

    // Each call closes 12 percent of the gap, so shown 0.20 with peak 0.70 gives 0.26. Once caught
    // up, it creeps towards a point slightly past the peak, so that a stalled job still seems to
    // move. The speed depends on how often this is called.
    if (a < peak)
        a += (peak - a) * 0.12;
    else
        a += (juce::jmin (peak + 0.06, 0.985) - a) * 0.006;

    shown = a;

    // The end comes faster: a quarter of what is left to 1 is added on top of the step above, and
    // stored for the next call.
    if (raw >= 1.0)
    {
        a += (1.0 - a) * 0.25;
        shown = a;
    }

    return juce::jlimit (0.0, 1.0, a);
}

float layoutTextHeight (const juce::String& text, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, getUiFont (11.0f, FontStyle::regular));
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The width is kept at 1 or more, and the height is set so large that no line is dropped for
    // lack of room.
    layout.createLayout (attributed, juce::jmax (width, 1.0f), 10000000.0f);

    if (layout.getNumLines() == 0)
        return 0.0f;

    auto bounds = layout.getLine (0).getLineBounds();

    for (int i = 1; i < layout.getNumLines(); ++i)
        bounds = bounds.getUnion (layout.getLine (i).getLineBounds());

    return bounds.getHeight();
}

int measureTextHeight (const juce::String& text, float width)
{
    // Newlines at both ends are counted here and cut off, so that the layout only measures the
    // body; those inside the body stay with it. With lines of 14, a newline, one line of text and
    // two newlines give 3 * 14 + 14 = 56.
    int leading = 0;
    while (leading < text.length() && text[leading] == '\n')
        ++leading;

    auto rest = text.substring (leading);
    int trailing = 0;
    while (trailing < rest.length() && rest[rest.length() - 1 - trailing] == '\n')
        ++trailing;

    const auto body = rest.dropLastCharacters (trailing);
    const auto lineHeight = layoutTextHeight ("X", width);
    const auto bodyHeight = body.isEmpty() ? 0.0f : layoutTextHeight (body, width);

    return (int) std::ceil ((float) (leading + trailing) * lineHeight + bodyHeight);
}

} // namespace quenwick
