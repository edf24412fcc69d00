#pragma once

#include <dlfcn.h>

#include <cmath>
#include <memory>

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "audio/AudioOutput.h"
#include "model/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "ui/Fonts.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/player/Screenshots.h"

// The application's main window in the test process over a library of generated music, for
// the player column's screenshots and windowed tests.
namespace quenwick::test
{

// Plucked notes two to the second, a bar of four louder on its first beat, swelling over 16 s:
// a waveform with the shape of music rather than a flat band.
inline std::function<float (int, juce::int64)> pluckedMusic (double rate = fixtureRate)
{
    return [rate] (int, juce::int64 n)
    {
        const auto t = (double) n / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto accent = std::fmod (t, 2.0) < 0.5 ? 1.0 : 0.6;
        const auto swell = 0.55 + 0.45 * std::sin (t * juce::MathConstants<double>::twoPi / 16.0);
        const auto pitch = 220.0 * std::pow (2.0, (double) ((int) (t * 2.0) % 5) / 12.0);
        return (float) (0.8 * accent * swell * std::exp (-6.0 * beat) * std::sin (juce::MathConstants<double>::twoPi * pitch * t));
    };
}

// A test binary is no application and would keep Xlib's default error handler, which ends the
// process on errors that the framework's own handler ignores.
inline void ignoreXErrors()
{
    static const bool installed = []
    {
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto* set = (void* (*) (int (*) (void*, void*))) dlsym (x11, "XSetErrorHandler"))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused (installed);
}

class PlayerWindow
{
public:
    PlayerWindow()
    {
        ignoreXErrors();
        loadEmbeddedTypefaces();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        rootEnv = std::make_unique<ScopedEnv> ("QUENWICK_LIBRARY_ROOT", root().getFullPathName().toRawUTF8());
    }

    ~PlayerWindow()
    {
        window.reset();
        pumpMessagesFor (50);
        getAudioOutput().close();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::File root() const { return folder.child ("library"); }

    MainWindow& open (const juce::String& bounds = "0 0 1180 760")
    {
        writeWindowStateText (root().getChildFile ("window-state.txt"), bounds);
        window = std::make_unique<MainWindow>();
        pumpMessagesUntil ([&] { return window->isShowing(); }, 5000);
        pumpMessagesFor (100);
        return *window;
    }

    MainComponent& main() { return *window->getMainComponent(); }
    PlayerModel& model() { return main().getModel(); }
    WaveformPanel& panel() { return main().getWaveformPanel(); }

    bool waitForWaveform()
    {
        return pumpMessagesUntil ([&] { return model().pyramid != nullptr && model().peaks.has_value(); }, 20000);
    }

    // The column as it is on screen now, after the pending messages were handled.
    juce::Image shootPanel()
    {
        pumpMessagesFor (150);
        return panel().createComponentSnapshot (panel().getLocalBounds());
    }

    TempFolder folder;
    ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    std::unique_ptr<ScopedEnv> rootEnv;
    std::unique_ptr<MainWindow> window;
};

} // namespace quenwick::test
