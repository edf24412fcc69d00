#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/NativeWindow.h"
#include "app/WindowState.h"
#include "ui/QuenwickLookAndFeel.h"

namespace quenwick
{

class MainComponent;

// The program's one document window: native title bar, the menus "View" and "Help", and the
// main component. Restores its placement from window-state.txt and writes it back when deleted.
class MainWindow : public juce::DocumentWindow,
                   public juce::MenuBarModel,
                   private juce::Timer
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;
    void moved() override;
    void resized() override;
    void activeWindowStatusChanged() override;
    void broughtToFront() override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemId, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    void installContent();
    void updateResizeLimits();
    void saveWindowState();

    MainComponent* getMainComponent() const { return mainComponent; }
    // What the window would write now; empty in full screen.
    std::optional<WindowState> currentWindowState() const;
    // The bounds it returns to from maximised or full screen.
    juce::Rectangle<int> getRestoredPlace() const { return restoredBounds; }
    // For a while: back to that place when a window manager puts the window elsewhere.
    void keepPlaceFor (juce::Rectangle<int> place);
    // Maximised, as the window manager shows it (without one, as the framework was told).
    bool isMaximised() const;

    // Full screen as asked for, also while the window manager is still putting it there.
    void setFullScreenMode (bool fullScreen);
    bool isFullScreenMode() const noexcept { return fullScreenWanted; }

    // The library root the window state belongs to.
    juce::File getStateFile() const;

    enum MenuIds
    {
        aboutItem = 1,
        checkForUpdatesItem = 2,
        fullScreenItem = 3
    };

private:
    // The menus open inside the window: a menu in a window of its own is closed by the next
    // configure event of this one (the framework's answer to a title-bar drag), which its window
    // manager sends after any click that restacks or refreshes it.
    class MenuLookAndFeel : public QuenwickLookAndFeel
    {
    public:
        explicit MenuLookAndFeel (juce::Component& w) : window (w) {}
        juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;

    private:
        juce::Component& window;
    };

    void timerCallback() override;
    void show();
    // Kiosk mode once the window covers the display.
    void followFullScreen();
    bool fullScreenWanted = false;
    bool maximisedBeforeFullScreen = false;
    bool leavingFullScreen = false;
    double leavingUntil = 0.0;
    juce::Rectangle<int> fullScreenArea;
    // The framework lets go of its picture of the window after three seconds without a paint and,
    // making it again, asks for the window's bounds less the frame it read once: a window shown
    // full screen has none, and would land off the screen by it. In full screen a pixel is
    // painted every second.
    struct PictureKeeper : juce::Timer
    {
        explicit PictureKeeper (juce::Component& w) : window (w) {}
        void timerCallback() override { window.repaint (0, 0, 1, 1); }
        juce::Component& window;
    };
    PictureKeeper pictureKeeper { *this };
    void followNativeWindow();
    // The panels' limits, lowered to what the free part of the window's display holds.
    WindowSizeLimits currentLimits() const;
    WindowSizeLimits fittedLimits();
    bool applyLimits (const WindowSizeLimits& limits);

    // After the window is shown, and again after it is first restored from maximised: where it
    // was asked to be, until it is there (for a while, and a few requests at most).
    bool keepPlace();
    struct PlaceWatch
    {
        juce::Rectangle<int> place;
        double until = 0.0; // 0: not yet seen restored
        int corrections = 0;
    };
    static constexpr double placeWatchMs = 2000.0;
    std::optional<PlaceWatch> placeWatch;

    MainComponent* mainComponent = nullptr;
    MenuLookAndFeel menuLookAndFeel { *this };
    // Until the window is shown: where and how to show it.
    std::optional<WindowState> placement;
    bool firstPlacement = false;
    int frameWaits = 0;
    // Shown before its window manager answered (a desktop too busy to answer in time): until it
    // has taken the window on, what the X server reports of the window are the program's own
    // earlier requests, granted late, and the window is not yet where it goes.
    bool awaitingWindowManager = false;
    bool mappedByWindowManager = false;
    double awaitingUntil = 0.0;
    static constexpr double windowManagerWaitMs = 10000.0;
    // Saved maximised and shown before the frame was told: maximised once taken on, so that the
    // framework, which reads the frame once, learns the frame of the restored window.
    bool maximiseWhenTakenOn = false;
    void maximiseNow();
    bool takenOnByWindowManager();
    void endAwaitingWindowManager();
    // The bounds it returns to from maximised, as last seen while it was not.
    juce::Rectangle<int> restoredBounds;
    std::unique_ptr<nativeWindow::QueuedEventWaker> eventWaker;
    // The framework hands the window manager the size limits less the frame (as if the frame were
    // inside the window): these add it back, so that what arrives are the window's own limits.
    juce::ComponentBoundsConstrainer nativeLimits;
};

// Full screen: the desktop's kiosk mode with this window as its component, or on its way there.
bool isFullScreen (const MainWindow& window);
void toggleFullScreen (MainWindow& window);

// The window icon, made from the program's mark.
juce::Image windowIconImage();

} // namespace quenwick
