#include "app/MainWindow.h"

#include "app/AboutWindow.h"
#include "app/MainComponent.h"
#include "app/QuenwickApplication.h"
#include "app/Updater.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

bool isFullScreen (const MainWindow& window)
{
    return juce::Desktop::getInstance().getKioskModeComponent() == &window;
}

void toggleFullScreen (MainWindow& window)
{
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getKioskModeComponent() == &window)
        desktop.setKioskModeComponent (nullptr);
    else
        desktop.setKioskModeComponent (&window);
}

juce::Image windowIconImage()
{
    constexpr juce::int64 hash = 0x51756e5769636b31; // "QunWick1"
    auto image = juce::ImageCache::getFromHashCode (hash);
    if (image.isValid())
        return image;

    if (auto logo = makeLogoDrawable())
    {
        image = juce::Image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        logo->drawWithin (g, { 0.0f, 0.0f, 256.0f, 256.0f }, juce::RectanglePlacement::centred, 1.0f);
        juce::ImageCache::addImageToCache (image, hash);
    }
    return image;
}

MainWindow::MainWindow()
    : juce::DocumentWindow ("QuenWick", Palette::windowBackground(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            false)
{
    // Native title bar first, so that the window is put on the desktop once.
    setUsingNativeTitleBar (true);
    addToDesktop();
    installContent();
    // The model has read the theme from the library by now.
    setBackgroundColour (Palette::windowBackground());
    setResizable (true, false);
    setMenuBar (this, 24);
    updateResizeLimits();
    centreWithSize (1180, 760);
    restoreWindowState();

    if (getPeer() != nullptr)
        if (const auto icon = windowIconImage(); icon.isValid())
            setIcon (icon);
}

MainWindow::~MainWindow()
{
    saveWindowState();

    // The desktop keeps a plain pointer to its kiosk component: let go of it before the window goes.
    if (quenwick::isFullScreen (*this))
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);

    setMenuBar (nullptr);
    clearContentComponent();
    mainComponent = nullptr;
}

void MainWindow::installContent()
{
    mainComponent = new MainComponent();
    setContentOwned (mainComponent, true);
}

void MainWindow::updateResizeLimits()
{
    const auto limits = mainComponent != nullptr
                            ? windowSizeLimits (mainComponent->getModel().notesPanelVisible,
                                                mainComponent->getModel().eqPanelVisible,
                                                mainComponent->getModel().keyboardVisible)
                            : windowSizeLimitsWithoutContent();
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
}

juce::File MainWindow::getStateFile() const
{
    if (mainComponent == nullptr)
        return {};
    return windowStateFile (mainComponent->getModel().store->getRoot());
}

std::optional<WindowState> MainWindow::currentWindowState() const
{
    if (quenwick::isFullScreen (*this))
        return std::nullopt;

    // The framework keeps the restored bounds; its text adds frame tokens on this platform,
    // which the parser leaves aside.
    return parseWindowState (const_cast<MainWindow*> (this)->getWindowStateAsString());
}

void MainWindow::saveWindowState()
{
    const auto file = getStateFile();
    if (file == juce::File())
        return;

    if (const auto state = currentWindowState())
        writeWindowStateText (file, formatWindowState (*state));
}

void MainWindow::restoreWindowState()
{
    const auto text = readWindowStateText (getStateFile());
    const auto state = text.isNotEmpty() ? parseWindowState (text) : std::nullopt;

    if (! state.has_value())
    {
        setVisible (true);
        setFullScreen (true);
        return;
    }

    setBoundsConstrained (keepOnScreen (state->bounds, currentDisplayAreas()));
    setVisible (true);
    if (state->maximised)
        setFullScreen (true);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

juce::StringArray MainWindow::getMenuBarNames()
{
    return { "View", "Help" };
}

juce::PopupMenu MainWindow::getMenuForIndex (int menuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    if (menuIndex == 0)
    {
        juce::PopupMenu::Item item ("Full Screen");
        item.itemID = fullScreenItem;
        item.isTicked = quenwick::isFullScreen (*this);
        item.shortcutKeyDescription = "F11";
        menu.addItem (std::move (item));
    }
    else if (menuIndex == 1)
    {
        menu.addItem (aboutItem, "About QuenWick");
        if (updaterConfigured())
            menu.addItem (checkForUpdatesItem, juce::String (juce::CharPointer_UTF8 ("Check for Updates\xe2\x80\xa6")));
    }
    return menu;
}

void MainWindow::menuItemSelected (int menuItemId, int)
{
    switch (menuItemId)
    {
        case aboutItem:           showAboutWindow(); break;
        case checkForUpdatesItem: checkForUpdatesWithUi(); break;
        case fullScreenItem:      toggleFullScreen (*this); break;
        default:                  break;
    }
}

} // namespace quenwick
