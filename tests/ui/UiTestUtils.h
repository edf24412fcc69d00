#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "base/DarkMode.h"
#include "support/Display.h"
#include "ui/Fonts.h"

namespace quenwick::test
{

// Sets the theme for one scope and puts the previous one back.
class ScopedTheme
{
public:
    explicit ScopedTheme (bool dark) : previous (isDarkMode()) { setDarkModeFlag (dark); }
    ~ScopedTheme() { setDarkModeFlag (previous); }

private:
    bool previous;
};

inline juce::Image renderImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

inline juce::Image renderComponent (juce::Component& c)
{
    return renderImage (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The bounds of everything drawn, or empty.
inline juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

// Per-channel distance, alpha included.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

inline juce::String argb (juce::Colour c)
{
    return "0x" + c.toDisplayString (true).toLowerCase();
}

inline constexpr int shift = juce::ModifierKeys::shiftModifier;
inline constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
inline constexpr int alt = juce::ModifierKeys::altModifier;

inline juce::KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), text);
}

// The full-block character fills its whole cell, so its pixels show the text colour unblended.
inline const juce::String block = juce::String::charToString (0x2588);

// A synthetic mouse event on a component, at a position in its own coordinates.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, position, now, clicks, false);
}

// An application installs the framework's X error handler, which ignores errors such as a
// property set with an atom a bare X server does not know; a test binary is no application
// and would get Xlib's default handler, which ends the process.
inline void ignoreXErrorsAsAnApplicationDoes()
{
    static const bool installed = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });

        return true;
    }();

    juce::ignoreUnused (installed);
}

// Where screenshots go: QUENWICK_SCREENSHOT_DIR, which the test run sets, else a temporary folder.
inline juce::File screenshotFolder()
{
    if (const auto* dir = std::getenv ("QUENWICK_SCREENSHOT_DIR"); dir != nullptr && *dir != 0)
        return juce::File (juce::String::fromUTF8 (dir));
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quenwick-screenshots");
}

// Whether the desktop asks for the pointer's place on a timer, as it does while anything listens
// to every mouse event on it: a cost that runs while the user works in another program.
inline bool desktopPollsPointer()
{
    // A C-style cast reaches the desktop's private timer.
    return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning();
}

// What every windowed test does first, once it knows it has a display: the program's X error
// handling, its fonts and its look.
inline void prepareWindows (juce::LookAndFeel& lookAndFeel)
{
    ignoreXErrorsAsAnApplicationDoes();
    loadEmbeddedTypefaces();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
}

} // namespace quenwick::test
