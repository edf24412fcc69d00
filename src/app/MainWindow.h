#pragma once

#include <functional>
#include <future>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/NativeWindow.h"
#include "app/WindowPlacement.h"
#include "app/WindowState.h"
#include "ui/QuenwickLookAndFeel.h"

namespace quenwick
{

class MainComponent;
class PlayerModel;

// The program's one document window: native title bar, the menus "View" and "Help", and the
// main component. Restores its placement from window-state.txt and writes it back when deleted.
class MainWindow : public juce::DocumentWindow,
                   public juce::MenuBarModel,
                   private juce::Timer
{
public:
    // While libraryRead is not yet done the window shows the panels as loading, and makes its
    // main component (and with it the library's store) only when it is.
    explicit MainWindow (std::shared_future<void> libraryRead = {});
    ~MainWindow() override;

    void closeButtonPressed() override;
    void moved() override;
    void resized() override;
    void activeWindowStatusChanged() override;
    void focusGained (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void broughtToFront() override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemId, int topLevelMenuIndex) override;
    void menuBarActivated (bool isActive) override;

    void installContent (std::unique_ptr<PlayerModel> madeModel = nullptr);
    void updateResizeLimits();
    void saveWindowState();

    // Null while the library is still being read.
    MainComponent* getMainComponent() const { return mainComponent; }
    // Called once the main component is there, when it came after the window.
    std::function<void()> onContentInstalled;
    // What the window would write now; empty in full screen.
    std::optional<WindowState> currentWindowState() const;
    // The bounds it returns to from maximised or full screen.
    juce::Rectangle<int> getRestoredPlace() const { return placement.restoredPlace(); }
    // Maximised, as the window manager shows it (without one, as the framework was told).
    bool isMaximised() const;

    // Full screen as asked for, also while the window manager is still putting it there.
    void setFullScreenMode (bool fullScreen);
    bool isFullScreenMode() const noexcept { return placement.isFullScreen(); }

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
    // The framework lets go of its picture of the window after three seconds without a paint and,
    // making it again, asks for the window's bounds less the frame it read once: a window shown
    // full screen has none, and would land off the screen by it. In full screen a pixel is painted
    // every second, asked for at the display refresh just before the framework looks at the
    // picture's age: a timer of its own, late on a busy machine, let the picture lapse.
    void keepPicture();
    std::unique_ptr<juce::VBlankAttachment> pictureKeeper;
    double pictureKeptAt = 0.0;
    void followNativeWindow();
    // The panels' limits, lowered to what the free part of the window's display holds.
    WindowSizeLimits currentLimits() const;
    WindowSizeLimits fittedLimits();
    bool applyLimits (const WindowSizeLimits& limits);
    // What the placement asks of the window, each through the X server when asked.
    WindowFacts facts() const;

    void contentArrived();
    void panelsArrived();
    void maximiseNow();
    void endAwaitingWindowManager();

    MainComponent* mainComponent = nullptr;
    // Made from the library just read, until the main component takes it a message later.
    std::unique_ptr<PlayerModel> modelAwaitingPanels;
    MenuLookAndFeel menuLookAndFeel { *this };
    WindowPlacement placement;
    mutable nativeWindow::WindowManagerFeatures windowManager;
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
