#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowState.h"

namespace quenwick
{

class MainComponent;

// The program's one document window: native title bar, the menus "View" and "Help", and the
// main component. Restores its placement from window-state.txt and writes it back when deleted.
class MainWindow : public juce::DocumentWindow,
                   public juce::MenuBarModel
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemId, int topLevelMenuIndex) override;

    void installContent();
    void updateResizeLimits();
    void saveWindowState();

    MainComponent* getMainComponent() const { return mainComponent; }
    // What the window would write now; empty in full screen.
    std::optional<WindowState> currentWindowState() const;

    // The library root the window state belongs to.
    juce::File getStateFile() const;

    enum MenuIds
    {
        aboutItem = 1,
        checkForUpdatesItem = 2,
        fullScreenItem = 3
    };

private:
    void restoreWindowState();

    MainComponent* mainComponent = nullptr;
};

// Full screen is the desktop's kiosk mode with this window as its component.
bool isFullScreen (const MainWindow& window);
void toggleFullScreen (MainWindow& window);

// The window icon, made once from the program's mark.
juce::Image windowIconImage();

} // namespace quenwick
