/*
 * Drives the flat buttons, slider, label, progress bar and text measuring by calling their mouse
 * handlers directly and reading pixels from rendered images. Hover and press come either from
 * those handler calls or from setting the public flags, so no window or real pointer is needed.
 * The tests change a field and render again, which works only as long as painting reads the
 * current state. Expected colours are taken from the palette under the ScopedTheme in force at the
 * paint. Sizes are picked so that a probed pixel falls on a known part, away from blended edges.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "ui/FlatWidgets.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/UiTestUtils.h"

namespace quenwick
{
namespace
{

using test::argb;
using test::block;
using test::colourDistance;
using test::mouseAt;
using test::renderComponent;
using test::renderImage;
using test::ScopedTheme;

// Button states for the made-up mouse events. The default-constructed one carries no flags, which
// stands for a pointer that moves or lets go with nothing held.
const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys middle (juce::ModifierKeys::middleButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys noButtons;

TEST (FlatButton, ClickGestures)
{
    SmallButton button ("Go");
    button.setSize (60, 24);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // The button is 60 wide, so x 30 is its middle and x 90 lies 30 pixels beyond its right edge.
    const juce::Point<float> inside (30, 12), outside (90, 12);

    // Press and release inside, with the left or the middle button.
    for (auto mods : { left, middle })
    {
        button.mouseEnter (mouseAt (button, inside, noButtons));
        EXPECT_TRUE (button.isHovered);
        button.mouseDown (mouseAt (button, inside, mods));
        EXPECT_TRUE (button.isPressed);
        button.mouseUp (mouseAt (button, inside, noButtons));
        EXPECT_FALSE (button.isPressed);
    }
    // One click for each of the two buttons. The count runs on through the test, so the cases
    // below that must not click expect it to stay at 2.
    EXPECT_EQ (clicks, 2);

    // Released outside: no click.
    button.mouseDown (mouseAt (button, inside, left));
    button.mouseUp (mouseAt (button, outside, noButtons));
    EXPECT_EQ (clicks, 2);

    // Press, leave, come back, release: the exit cleared the press.
    button.mouseDown (mouseAt (button, inside, left));
    button.mouseExit (mouseAt (button, outside, left));
    EXPECT_FALSE (button.isPressed);
    EXPECT_FALSE (button.isHovered);
    // The left button is still held on the way back in. Entering must not take that as a new
    // press, or the release would click.
    button.mouseEnter (mouseAt (button, inside, left));
    button.mouseUp (mouseAt (button, inside, noButtons));
    EXPECT_EQ (clicks, 2);

    // The right button neither presses nor clicks.
    button.mouseDown (mouseAt (button, inside, right));
    EXPECT_FALSE (button.isPressed);
    button.mouseUp (mouseAt (button, inside, noButtons));
    EXPECT_EQ (clicks, 2);

    // A release without a press does nothing; a missing callback is fine.
    button.mouseUp (mouseAt (button, inside, noButtons));
    EXPECT_EQ (clicks, 2);
    // Calling an empty std::function throws, so the last press and release need no expectation:
    // getting through them shows that the callback is tested first.
    button.onClick = nullptr;
    button.mouseDown (mouseAt (button, inside, left));
    button.mouseUp (mouseAt (button, inside, noButtons));
}

TEST (FlatButton, ClickMayDeleteTheButton)
{
    auto button = std::make_unique<PillButton> ("x");
    button->setSize (40, 20);
    bool clicked = false;
    // The callback destroys the button while its mouseUp is still on the stack, so mouseUp must
    // not touch a member after the call. The flag is set before the reset because the reset may
    // destroy this lambda and its captures too.
    button->onClick = [&] { clicked = true; button.reset(); };
    button->mouseDown (mouseAt (*button, { 5, 5 }, left));
    button->mouseUp (mouseAt (*button, { 5, 5 }, noButtons));
    EXPECT_TRUE (clicked);
    EXPECT_EQ (button, nullptr);
}

TEST (FlatButton, FillFollowsPressedThenActiveThenHovered)
{
    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);

        struct Case
        {
            bool active, hovered, pressed;
            juce::Colour (*expected)();
        };

        // Where several flags are set, pressed beats active and active beats hovered. The last row
        // sets all three and expects the pressed colour.
        const Case cases[] = {
            { false, false, false, Palette::surface }, { false, true, false, Palette::hover },
            { true, false, false, Palette::active },   { true, true, false, Palette::active },
            { false, true, true, Palette::pressed },   { true, true, true, Palette::pressed },
        };

        for (const auto& c : cases)
        {
            // Empty texts keep letters off the probed pixels. The letter circle sets its own size
            // of 30 by 30, so it gets no setSize here.
            SmallButton small ("");
            PillButton pill ("");
            TransportLetterCircle letter ("");
            small.setSize (60, 24);
            pill.setSize (60, 24);
            EXPECT_EQ (letter.getWidth(), 30);
            EXPECT_EQ (letter.getHeight(), 30);

            small.isActive = pill.isActive = letter.isActive = c.active;
            // The casts give the braced list a single element type; three pointers to different
            // classes would not deduce one.
            for (FlatButtonBase* b : { (FlatButtonBase*) &small, (FlatButtonBase*) &pill, (FlatButtonBase*) &letter })
            {
                b->isHovered = c.hovered;
                b->isPressed = c.pressed;
            }

            EXPECT_EQ (renderComponent (small).getPixelAt (30, 12), c.expected()) << dark;
            EXPECT_EQ (renderComponent (pill).getPixelAt (30, 12), c.expected()) << dark;
            // The circle is probed near its left edge at half height, where it is widest, so x 4
            // is already past the outline.
            EXPECT_EQ (renderComponent (letter).getPixelAt (4, 15), c.expected()) << dark;
        }

        // The outline in the border colour on the first row; the pill's ends are round.
        SmallButton small ("");
        small.setSize (60, 24);
        const auto image = renderComponent (small);
        EXPECT_LE (colourDistance (image.getPixelAt (30, 0), Palette::border()), 2) << argb (image.getPixelAt (30, 0));
        PillButton pill ("");
        pill.setSize (60, 24);
        // With fully round ends the radius is 12, half the height. The centre of this pixel lies
        // about 14.8 from the end's centre at (12, 12), so it is outside and nearly transparent.
        EXPECT_LT (renderComponent (pill).getPixelAt (1, 1).getAlpha(), 60);
    }
}

TEST (FlatButton, TextColoursAndRotation)
{
    ScopedTheme theme (true);

    PillButton pill (block);
    pill.setSize (60, 24);
    EXPECT_LE (colourDistance (renderComponent (pill).getPixelAt (30, 12), Palette::ink()), 1);
    pill.isMuted = true;
    EXPECT_LE (colourDistance (renderComponent (pill).getPixelAt (30, 12), Palette::mutedInk()), 1);

    // The button is square, so a quarter turn only swaps x and y of the probes: ink at (20, 24)
    // moves to (24, 20), and plain surface at (24, 12) to (12, 24).
    SmallButton small (block + block + block + block);
    small.setSize (48, 48);
    auto flat = renderComponent (small);
    EXPECT_LE (colourDistance (flat.getPixelAt (20, 24), Palette::ink()), 1);
    EXPECT_EQ (flat.getPixelAt (24, 12), Palette::surface());

    small.textAngleDegrees = 90.0f;
    auto turned = renderComponent (small);
    EXPECT_LE (colourDistance (turned.getPixelAt (24, 20), Palette::ink()), 1);
    EXPECT_EQ (turned.getPixelAt (12, 24), Palette::surface());

    // Turned text in a tall, narrow button runs along its height, uncut.
    const juce::String longText = block + block + block + block + block + block + block + block;
    SmallButton vertical (longText);
    vertical.setSize (24, 80);
    vertical.textAngleDegrees = -90.0f;
    const auto upright = renderComponent (vertical);
    SmallButton horizontal (longText);
    horizontal.setSize (80, 24);
    const auto lying = renderComponent (horizontal);

    // Each scan runs 80 pixels along the long side, at the middle of the 24-pixel side, so the two
    // counts measure the same run of text.
    int inkUpright = 0, inkLying = 0;
    for (int i = 0; i < 80; ++i)
    {
        inkUpright += colourDistance (upright.getPixelAt (12, i), Palette::ink()) <= 1 ? 1 : 0;
        inkLying += colourDistance (lying.getPixelAt (i, 12), Palette::ink()) <= 1 ? 1 : 0;
    }
    EXPECT_GT (inkLying, 26); // more than the 24 pixels of the narrow side
    // Text cut to the narrow side could ink at most 24 pixels. The lying count is at least 27, so
    // such a cut would differ by 3 or more and fail.
    EXPECT_NEAR (inkUpright, inkLying, 2);
}

TEST (FlatButton, IdealWidths)
{
    SmallButton small ("");
    // With no text only the padding is left: 16 for the small button and 26 for the pill below.
    EXPECT_EQ (small.getIdealWidth(), 16);
    small.setText ("Abc");
    EXPECT_EQ (small.text, "Abc");
    const auto glyph = getUiFont (10.0f, FontStyle::medium).getStringWidthFloat ("A");
    // Three times the width of one letter equals the width of "Abc" only in a fixed-pitch font, so
    // this also pins that property of the button font.
    EXPECT_EQ (small.getIdealWidth(), (int) std::ceil (glyph * 3) + 16);
    // A fixed width replaces the measured one in both directions: it widens the short text here
    // and holds back the long one below.
    small.fixedWidth = 120;
    EXPECT_EQ (small.getIdealWidth(), 120);
    small.setText ("a much longer text than fits in 120 pixels at all");
    EXPECT_EQ (small.getIdealWidth(), 120);

    PillButton pill ("");
    EXPECT_EQ (pill.getIdealWidth(), 26);
    // The field is set directly, without setText, so the ideal width has to be worked out when
    // asked for and not kept from an earlier text.
    pill.text = "ON";
    EXPECT_EQ (pill.getIdealWidth(), (int) std::ceil (getUiFont (10.0f, FontStyle::bold).getStringWidthFloat ("ON")) + 26);
}

TEST (IconButton, ColourAlphaIsReplacedWhileHoveredOrPressed)
{
    IconButton button (IconId::stop, 24.0f);
    button.setSize (24, 24);

    {
        ScopedTheme theme (false);
        EXPECT_EQ (renderComponent (button).getPixelAt (12, 12), Palette::ink());
    }

    // An alpha of 0x40 shows whether hover replaces the alpha or scales it: scaling 64 by 217 /
    // 255 would give about 54, not the 0xd9 expected below.
    button.customColour = juce::Colour (0x40ff0000);
    EXPECT_EQ (renderComponent (button).getPixelAt (12, 12).getAlpha(), 0x40);

    button.isHovered = true;
    auto hovered = renderComponent (button).getPixelAt (12, 12);
    EXPECT_EQ (hovered.getAlpha(), 0xd9);
    // Alpha is set to full before comparing so that only the colour counts. The tolerance covers
    // rounding when a translucent pixel is stored and read back.
    EXPECT_LE (colourDistance (hovered.withAlpha (1.0f), juce::Colour (0xffff0000)), 2);

    button.isPressed = true;
    // The hover flag is still on, so this also shows that the pressed alpha wins over the hovered
    // one.
    EXPECT_EQ (renderComponent (button).getPixelAt (12, 12).getAlpha(), 0x99);

    // The icon square is centred in a larger component, with no background around it.
    button.setSize (48, 24);
    button.isHovered = button.isPressed = false;
    const auto wide = renderComponent (button);
    // The 24-pixel square starts at (48 - 24) / 2 = 12 and ends at 36. x 24 is its middle; 6 and
    // 42 fall in the empty margins.
    EXPECT_EQ (wide.getPixelAt (24, 12).getAlpha(), 0x40);
    EXPECT_EQ (wide.getPixelAt (6, 12).getAlpha(), 0);
    EXPECT_EQ (wide.getPixelAt (42, 12).getAlpha(), 0);
}

TEST (TransportCircle, FillIconAndCaption)
{
    ScopedTheme theme (false);
    TransportCircle circle (IconId::stop, 40, 16.0f);
    EXPECT_EQ (circle.getWidth(), 40);
    EXPECT_EQ (circle.getHeight(), 40);

    // Both probes render anew on each call, so they see the fields as last set. The 16-pixel icon
    // spans 12 to 28, so x 6 is on the fill beside it.
    const auto fillAt = [&] { return renderComponent (circle).getPixelAt (6, 20); };
    const auto iconAt = [&] { return renderComponent (circle).getPixelAt (20, 20); };

    EXPECT_EQ (fillAt(), Palette::surface());
    // The corner pixel is about 26 from the centre of a circle whose radius is 20, so nothing is
    // painted there.
    EXPECT_EQ (renderComponent (circle).getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (iconAt(), Palette::ink());

    circle.isHovered = true;
    EXPECT_EQ (fillAt(), Palette::hover());

    // A custom fill hides the hover, never the press.
    circle.customFill = juce::Colour (0xff224466);
    circle.customIconColour = juce::Colour (0xffeeddcc);
    EXPECT_EQ (fillAt(), juce::Colour (0xff224466));
    EXPECT_EQ (iconAt(), juce::Colour (0xffeeddcc));

    // While pressed, both custom colours give way: the fill turns to the pressed colour and the
    // icon goes back to plain ink, which keeps the two a matching pair.
    circle.isPressed = true;
    EXPECT_EQ (fillAt(), Palette::pressed());
    EXPECT_EQ (iconAt(), Palette::ink());
    circle.isPressed = false;

    // A caption lifts the icon: the icon block is v + 7 high, centred.
    EXPECT_EQ (renderComponent (circle).getPixelAt (20, 13), juce::Colour (0xff224466));
    // Row 13 was fill without a caption and turns into icon with one, which proves the upward
    // shift. Row 22 is then the gap between icon and caption, and row 26 is the caption, drawn in
    // the custom icon colour.
    circle.caption = block;
    const auto captioned = renderComponent (circle);
    EXPECT_EQ (captioned.getPixelAt (20, 13), juce::Colour (0xffeeddcc));
    EXPECT_EQ (captioned.getPixelAt (20, 22), juce::Colour (0xff224466));
    EXPECT_LE (colourDistance (captioned.getPixelAt (20, 26), juce::Colour (0xffeeddcc)), 1) << argb (captioned.getPixelAt (20, 26));
}

TEST (LineSlider, ValuesAndCallbacks)
{
    LineSlider slider (0.0, 1.0);
    // At this width the thumb's centre travels 100 pixels, from x 5.5 to 105.5, so a position
    // converts as (x - 5.5) / 100.
    slider.setSize (111, 20);
    std::vector<double> changes;
    std::vector<bool> drags;
    int doubleClicks = 0;
    slider.onValueChange = [&] (double v) { changes.push_back (v); };
    slider.onDragStateChanged = [&] (bool d) { drags.push_back (d); };
    slider.onDoubleClick = [&] (const juce::MouseEvent&) { ++doubleClicks; };

    EXPECT_EQ (slider.value, 0.0);
    // Setting the value it already has is no change, so the callback stays silent.
    slider.setValue (0.0);
    EXPECT_TRUE (changes.empty());

    slider.setValue (0.3, false);
    EXPECT_EQ (slider.value, 0.3);
    EXPECT_TRUE (changes.empty());

    // The range clamps 7 to 1 and -7 to 0, and each is reported once. NaN is dropped before it can
    // reach the value or the callback.
    slider.setValue (7.0);
    slider.setValue (-7.0);
    slider.setValue (std::nan (""));
    EXPECT_EQ (changes, (std::vector<double> { 1.0, 0.0 }));
    EXPECT_EQ (slider.value, 0.0);

    changes.clear();
    // The press itself jumps to (55.5 - 5.5) / 100 = 0.5, and the first drag gives 0.25. Both far
    // positions clamp to 1, so only the first of them is reported.
    slider.mouseDown (mouseAt (slider, { 55.5f, 10.0f }, left));
    slider.mouseDrag (mouseAt (slider, { 30.5f, 10.0f }, left));
    slider.mouseDrag (mouseAt (slider, { 500.0f, 10.0f }, left));
    slider.mouseDrag (mouseAt (slider, { 900.0f, 10.0f }, left));
    slider.mouseUp (mouseAt (slider, { 900.0f, 10.0f }, noButtons));
    EXPECT_EQ (changes, (std::vector<double> { 0.5, 0.25, 1.0 }));
    EXPECT_EQ (drags, (std::vector<bool> { true, false }));

    // The right button is ignored; a double-click of any button reaches its callback.
    slider.mouseDown (mouseAt (slider, { 5.5f, 10.0f }, right));
    slider.mouseDrag (mouseAt (slider, { 5.5f, 10.0f }, right));
    slider.mouseUp (mouseAt (slider, { 5.5f, 10.0f }, right));
    // Position 5.5 would have meant 0, so a value still at 1 shows that the right button moved
    // nothing; no drag state was announced either.
    EXPECT_EQ (slider.value, 1.0);
    EXPECT_EQ (drags.size(), 2u);
    slider.mouseDoubleClick (mouseAt (slider, { 5.5f, 10.0f }, right, 2));
    EXPECT_EQ (doubleClicks, 1);
}

TEST (LineSlider, ReversedRangeAndNarrowWidth)
{
    // The first bound belongs to the left end and is the starting value, even when it is the
    // larger one. Clamping has to order the bounds itself.
    LineSlider reversed (2.0, 0.5);
    reversed.setSize (111, 20);
    EXPECT_EQ (reversed.value, 2.0);
    reversed.setValue (3.0);
    EXPECT_EQ (reversed.value, 2.0);
    reversed.setValue (0.1);
    EXPECT_EQ (reversed.value, 0.5);
    reversed.setValueFromX (0.0f);
    EXPECT_EQ (reversed.value, 2.0);
    reversed.setValueFromX (105.5f);
    EXPECT_EQ (reversed.value, 0.5);
    // Half of the travel from 2.0 down to 0.5: 2.0 - 0.5 x 1.5 = 1.25.
    reversed.setValueFromX (55.5f);
    EXPECT_DOUBLE_EQ (reversed.value, 1.25);

    // Taking 5.5 off each end leaves a travel of 0, -6 and -11 pixels, so no position can be
    // turned into a value. The value stays put, but the drag start and end are still announced in
    // a pair.
    for (int width : { 11, 5, 0 })
    {
        LineSlider narrow (0.0, 1.0);
        narrow.setSize (width, 20);
        int changes = 0;
        std::vector<bool> drags;
        narrow.onValueChange = [&] (double) { ++changes; };
        narrow.onDragStateChanged = [&] (bool d) { drags.push_back (d); };
        narrow.mouseDown (mouseAt (narrow, { 10.0f, 10.0f }, left));
        narrow.mouseUp (mouseAt (narrow, { 10.0f, 10.0f }, noButtons));
        EXPECT_EQ (narrow.value, 0.0) << width;
        EXPECT_EQ (changes, 0) << width;
        EXPECT_EQ (drags, (std::vector<bool> { true, false })) << width;
        // Rendered without an expectation: it is enough that painting copes with a width that has
        // no room for the track.
        renderComponent (narrow);
    }

    // With equal bounds the value's place in the range would be 0 / 0, so both moving and painting
    // must do without that division.
    LineSlider empty (1.0, 1.0);
    empty.setSize (50, 20);
    empty.setValueFromX (40.0f);
    EXPECT_EQ (empty.value, 1.0);
    renderComponent (empty);
}

TEST (LineSlider, PaintsTrackFillAndThumbAtTheValue)
{
    // The slider outlives the light theme's scope, which ends before the dark one begins. It is
    // therefore made in one theme and painted in the other.
    std::unique_ptr<LineSlider> slider;
    {
        ScopedTheme light (false);
        slider = std::make_unique<LineSlider> (0.0, 1.0);
    }

    ScopedTheme dark (true);
    slider->setSize (111, 20);
    slider->setValue (0.5);
    const auto image = renderComponent (*slider);

    // The track takes the ink of the theme it is painted in, not of the one it was made in.
    const auto trackInk = Palette::ink().withAlpha ((juce::uint8) 0x59);
    // At 0.5 the thumb's centre is 5.5 + 50 = 55.5. So x 80 is bare track, x 30 is filled, x 55 is
    // the ink in the middle of the thumb and x 52 the thumb's body around it.
    EXPECT_LE (colourDistance (image.getPixelAt (80, 9), trackInk), 2);
    EXPECT_EQ (image.getPixelAt (30, 9), Palette::strongFill());
    EXPECT_EQ (image.getPixelAt (55, 10), Palette::ink());
    EXPECT_EQ (image.getPixelAt (52, 10), Palette::surface());
    EXPECT_EQ (image.getPixelAt (55, 2).getAlpha(), 0);

    slider->customFill = juce::Colour (0xff00ff00);
    slider->customThumb = juce::Colour (0xffff00ff);
    const auto custom = renderComponent (*slider);
    EXPECT_EQ (custom.getPixelAt (30, 9), juce::Colour (0xff00ff00));
    EXPECT_EQ (custom.getPixelAt (52, 10), juce::Colour (0xffff00ff));

    slider->setValue (0.0);
    const auto empty = renderComponent (*slider);
    EXPECT_LE (colourDistance (empty.getPixelAt (30, 9), trackInk), 2);
    // At 0 the thumb is centred on 5.5, its leftmost place, and x 30 has gone from filled to bare
    // track.
    EXPECT_EQ (empty.getPixelAt (5, 10), Palette::ink());
}

TEST (InkLabel, ColourFontAndMouse)
{
    ScopedTheme theme (true);
    InkLabel label (block, 12.0f, FontStyle::regular);
    label.setSize (40, 20);
    // Both start as true, so finding them false shows that the label turned the clicks off.
    bool self = true, children = true;
    label.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    juce::Component parent;
    parent.setSize (40, 20);
    parent.setVisible (true);
    parent.addAndMakeVisible (label);
    // The label covers this point, yet the parent is found, so a click on the text reaches
    // whatever holds the label.
    EXPECT_EQ (parent.getComponentAt (5, 10), &parent);

    const auto probe = [&] { return renderComponent (label).getPixelAt (3, 10); };
    EXPECT_LE (colourDistance (probe(), Palette::ink()), 1);
    label.isMuted = true;
    // Muted ink is first adjusted for legibility against the surface at this font size. A custom
    // colour, set next while the label is still muted, wins and is used unadjusted.
    EXPECT_LE (colourDistance (probe(), legibleTextColour (Palette::mutedInk(), Palette::surface(), 12.0f, FontStyle::regular)), 1);
    label.customColour = juce::Colour (0xff3585d4);
    EXPECT_LE (colourDistance (probe(), juce::Colour (0xff3585d4)), 1);

    // Right-justified text moves to the right edge.
    label.justification = juce::Justification::centredRight;
    EXPECT_EQ (renderComponent (label).getPixelAt (3, 10).getAlpha(), 0);
    // x 37 lies as near the right edge as the earlier probe did to the left one.
    EXPECT_GT (renderComponent (label).getPixelAt (37, 10).getAlpha(), 200);

    label.setText ("abc");
    EXPECT_EQ (label.text, "abc");
    EXPECT_EQ (label.getTextWidth(), (int) std::ceil (getUiFont (12.0f).getStringWidthFloat ("abc")));
    label.setFont (20.0f, FontStyle::bold);
    EXPECT_EQ (label.fontHeight, 20.0f);
    EXPECT_EQ (label.fontStyle, FontStyle::bold);
    EXPECT_EQ (label.getTextWidth(), (int) std::ceil (getUiFont (20.0f, FontStyle::bold).getStringWidthFloat ("abc")));
}

TEST (ProgressBar, FillsToTheProgressWithAStubAndKeepsTheSheenInside)
{
    for (bool dark : { false, true })
    {
        ScopedTheme theme (dark);
        const auto track = Palette::border().withAlpha ((juce::uint8) 0x99);
        const auto fill = Palette::strongFill();

        // A pixel of the filled part: the fill, or the fill brightened by the sheen.
        const auto isFilled = [&] (juce::Colour c)
        {
            // The sheen adds at most 71 / 255 of white, about 28%: a red of 100 may rise to 143.
            // Its place is not fixed here, so any value from the plain fill to that limit passes,
            // with 1 to spare for rounding.
            const auto limit = fill.interpolatedWith (juce::Colours::white, 71.0f / 255.0f);
            return c.getAlpha() == 255 && c.getRed() >= fill.getRed() && c.getRed() <= limit.getRed() + 1;
        };

        struct Case
        {
            double progress;
            int lastFilled, firstTrack;
        };

        // Half of 200 ends at x 100, a column left out because it may be blended. Zero, negative
        // and NaN progress still show a stub 6 wide, as wide as the bar is high. 5.0 clamps to
        // full, and its first track column of 1000 keeps the second loop from running.
        const Case cases[] = { { 0.0, 5, 7 }, { -1.0, 5, 7 }, { std::nan (""), 5, 7 }, { 0.5, 99, 101 }, { 5.0, 196, 1000 } };

        for (const auto& c : cases)
        {
            const auto image = renderImage (200, 6, [&] (juce::Graphics& g)
            {
                drawProgressBar (g, { 0.0f, 0.0f, 200.0f, 6.0f }, c.progress, 3.0f);
            });

            // Scanning starts at 3 and stops before 197 to stay clear of the ends, which are
            // rounded with a radius of 3.
            for (int x = 3; x <= c.lastFilled; ++x)
                ASSERT_TRUE (isFilled (image.getPixelAt (x, 3))) << c.progress << " x " << x << " " << argb (image.getPixelAt (x, 3));

            for (int x = c.firstTrack; x < 197; ++x)
                ASSERT_LE (colourDistance (image.getPixelAt (x, 3), track), 2) << c.progress << " x " << x;
        }
    }
}

TEST (ProgressBar, EaseProgress)
{
    // The pair carries the eased state between calls: first is the progress shown, second the
    // highest progress reported so far.
    std::pair<double, double> state { 0.0, 0.0 };

    // Indeterminate leaves the state alone.
    EXPECT_EQ (easeProgress (state, -1.0), -1.0);
    EXPECT_EQ (easeProgress (state, std::nan ("")), -1.0);
    EXPECT_EQ (state, (std::pair<double, double> { 0.0, 0.0 }));

    // One step covers 12% of the way to the reported value: 0.5 x 0.12 = 0.06.
    EXPECT_DOUBLE_EQ (easeProgress (state, 0.5), 0.06);
    EXPECT_DOUBLE_EQ (state.first, 0.06);
    EXPECT_DOUBLE_EQ (state.second, 0.5);

    // Caught up, it creeps towards just above the peak.
    state = { 0.5, 0.5 };
    // The creep aims 0.06 above the peak and covers 0.6% of the distance per call, so the bar
    // keeps moving while the progress stands still.
    EXPECT_DOUBLE_EQ (easeProgress (state, 0.5), 0.5 + 0.06 * 0.006);
    state = { 0.98, 0.97 };
    // Here 0.97 + 0.06 would pass 1, so the target is capped at 0.985 and the bar cannot look
    // finished early.
    EXPECT_DOUBLE_EQ (easeProgress (state, 0.97), 0.98 + (0.985 - 0.98) * 0.006);

    // A fall of more than 0.05 restarts from the new value.
    state = { 0.8, 0.8 };
    // Both values drop to 0.5 first and then take one creeping step from there, hence the same
    // result as from a state already at 0.5.
    EXPECT_DOUBLE_EQ (easeProgress (state, 0.5), 0.5 + 0.06 * 0.006);
    EXPECT_DOUBLE_EQ (state.second, 0.5);
    // A smaller dip keeps the peak.
    state = { 0.8, 0.8 };
    // The dip is 0.03, within the 0.05 allowed, so it does not count as a restart.
    easeProgress (state, 0.77);
    EXPECT_DOUBLE_EQ (state.second, 0.8);

    // Done: approaches 1 quickly, never beyond.
    state = { 0.2, 0.2 };
    double previous = 0.2;
    for (int i = 0; i < 30; ++i)
    {
        const auto shown = easeProgress (state, 1.0);
        EXPECT_GT (shown, previous) << i;
        EXPECT_LE (shown, 1.0) << i;
        previous = shown;
    }
    // Steps of 12% would reach only about 0.983 after 30 calls, so this demands a faster rate once
    // the work is done, about 20% or more.
    EXPECT_GT (previous, 0.999);
}

TEST (TextHeight, NewlinesAtTheEndsCountAsLines)
{
    const auto line = layoutTextHeight ("X", 200.0f);
    const auto word = layoutTextHeight ("word", 200.0f);
    // A floor on the height, since the sums below would also hold if each line measured 0.
    EXPECT_GT (line, 8.0f);
    EXPECT_FLOAT_EQ (word, line);

    EXPECT_EQ (measureTextHeight ("", 200.0f), 0);
    EXPECT_EQ (layoutTextHeight ("", 200.0f), 0.0f);
    // Heights are added first and rounded up once. If a line were 14.4 high, three would give 43.2
    // and so 44, where rounding each line would give 45.
    EXPECT_EQ (measureTextHeight ("\n\nword", 200.0f), (int) std::ceil (2 * line + word));
    EXPECT_EQ (measureTextHeight ("word\n", 200.0f), (int) std::ceil (line + word));
    // Two newlines alone count as two lines, not three: there is no further line after the last
    // one unless text follows.
    EXPECT_EQ (measureTextHeight ("\n\n", 200.0f), (int) std::ceil (2 * line));
    EXPECT_EQ (measureTextHeight ("word", 200.0f), (int) std::ceil (word));

    // Wrapping: narrower is taller; a width of 0 still lays out.
    const juce::String text ("several words that wrap onto more than one line when narrow");
    EXPECT_GT (measureTextHeight (text, 60.0f), measureTextHeight (text, 2000.0f));
    // Strictly taller than at 60, so a width of 0 wraps as tightly as it can and is not taken to
    // mean unlimited.
    EXPECT_GT (measureTextHeight (text, 0.0f), measureTextHeight (text, 60.0f));
}

} // namespace
} // namespace quenwick
