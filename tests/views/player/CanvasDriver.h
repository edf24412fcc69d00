/*
 * Builds JUCE mouse events and calls a component's mouse handlers with them directly, so no
 * window, hit test or message loop takes part. Positions are in the component's own coordinates. A
 * press stores its point and buttons, and later drags and the release reuse both, so press comes
 * first in a gesture. Moves, double clicks, wheel turns and pinches stand alone and leave that
 * state as it was.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's own mouse events, handed to a component as a pointer would cause them.
namespace quenwick::test
{

inline juce::MouseEvent pointerEvent (juce::Component& c, juce::Point<float> pressedAt, juce::Point<float> at,
                                      juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The event and its press share one time, so a press has zero length. The last argument is the
    // dragged flag: pressed at (10, 10) and now at (14, 10) gives true, back at (10, 10) false.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pressedAt, now, clicks, pressedAt != at);
}

// Presses, drags and releases on one component, remembering where the press was.
class PointerDriver
{
public:
    explicit PointerDriver (juce::Component& target) : c (target) {}

    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pressedAt = at;
        buttons = mods;
        c.mouseDown (pointerEvent (c, at, at, mods));
    }

    // Without an earlier press, the press point is (0, 0) and no button is held.
    void dragTo (juce::Point<float> at) { c.mouseDrag (pointerEvent (c, pressedAt, at, buttons)); }
    void release (juce::Point<float> at) { c.mouseUp (pointerEvent (c, pressedAt, at, buttons)); }

    // A press, drags through the points in between, and the release at the end.
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (from, mods);
        // Starts at 1 because the press already covered the start: from x 0 to 80 in 8 steps drags
        // to 10, 20, up to 80. With steps at 0 no drag is sent.
        for (int i = 1; i <= steps; ++i)
            dragTo (from + (to - from) * ((float) i / (float) steps));
        release (to);
    }

    void click (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (at, mods);
        release (at);
    }

    void move (juce::Point<float> at) { c.mouseMove (pointerEvent (c, at, at, {})); }

    void doubleClick (juce::Point<float> at)
    {
        // Only the double-click handler runs; no press or release goes before it.
        c.mouseDoubleClick (pointerEvent (c, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    }

    void wheel (juce::Point<float> at, float deltaX, float deltaY, bool smooth = false)
    {
        // The braces zero the struct, so the flags not set below stay false.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isSmooth = smooth;
        c.mouseWheelMove (pointerEvent (c, at, at, {}), details);
    }

    void pinch (juce::Point<float> at, float scale) { c.mouseMagnify (pointerEvent (c, at, at, {}), scale); }

private:
    // Held by reference, so the component must outlive the driver.
    juce::Component& c;
    juce::Point<float> pressedAt;
    juce::ModifierKeys buttons;
};

} // namespace quenwick::test
