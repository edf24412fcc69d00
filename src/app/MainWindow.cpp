#include "app/MainWindow.h"

#include "app/AboutWindow.h"
#include "app/MainComponent.h"
#include "app/NativeWindow.h"
#include "app/QuenwickApplication.h"
#include "app/Updater.h"
#include "library/LibraryStore.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// The frame a window manager put around the window; nothing until the framework knows it.
std::optional<juce::BorderSize<int>> frameOf (const juce::ComponentPeer* peer)
{
    if (peer == nullptr)
        return std::nullopt;
    if (const auto frame = peer->getFrameSizeIfPresent())
        return *frame;
    return std::nullopt;
}

// Until the window manager tells its frame, how much of the desk the window takes is unknown:
// the place asked for, which fitted when it was saved, is not made larger on a guess.
WindowSizeLimits allowing (WindowSizeLimits limits, juce::Rectangle<int> place)
{
    limits.minWidth = juce::jmin (limits.minWidth, place.getWidth());
    limits.minHeight = juce::jmin (limits.minHeight, place.getHeight());
    return limits;
}

} // namespace

bool isFullScreen (const MainWindow& window)
{
    return window.isFullScreenMode();
}

void toggleFullScreen (MainWindow& window)
{
    window.setFullScreenMode (! isFullScreen (window));
}

// Not kept in the framework's image cache: the window holds its icon for good, and the cache
// checks every two seconds, for as long as it holds an image, whether it may let go of it.
juce::Image windowIconImage()
{
    juce::Image image;
    if (auto logo = makeLogoDrawable())
    {
        image = juce::Image (juce::Image::ARGB, 256, 256, true);
        juce::Graphics g (image);
        logo->drawWithin (g, { 0.0f, 0.0f, 256.0f, 256.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

MainWindow::MainWindow()
    : juce::DocumentWindow ("QuenWick", Palette::windowBackground(),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            false)
{
    // Native title bar and resizing first, so that the window is put on the desktop once: making
    // it again (as both do when it is there) also shows it, long before it is placed.
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    addToDesktop();
    installContent();
    eventWaker = std::make_unique<nativeWindow::QueuedEventWaker> (*this);
    // The model has read the theme from the library by now.
    setBackgroundColour (Palette::windowBackground());
    setMenuBar (this, 24);
    updateResizeLimits();
    centreWithSize (1180, 760);

    nativeWindow::setTitle (*this, getName());
    if (const auto icon = windowIconImage(); icon.isValid())
    {
        setIcon (icon);
        nativeWindow::setIcon (*this, icon);
    }

    const auto text = readWindowStateText (getStateFile());
    placement = text.isNotEmpty() ? parseWindowState (text) : std::nullopt;
    firstPlacement = ! placement.has_value();
    if (firstPlacement)
        placement = WindowState { true, getBounds() };

    // Placed once the framework knows the frame its window manager puts around the window;
    // placed before that, the window lands where the frame should have been.
    if (nativeWindow::requestFrameSize (*this))
        startTimer (5);
    else
        show();
}

MainWindow::~MainWindow()
{
    stopTimer();
    pictureKeeper.stopTimer();
    eventWaker.reset();
    saveWindowState();

    // The desktop keeps a plain pointer to its kiosk component: let go of it before the window goes.
    if (juce::Desktop::getInstance().getKioskModeComponent() == this)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);

    setMenuBar (nullptr);
    clearContentComponent();
    mainComponent = nullptr;
}

void MainWindow::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (placement.has_value())
    {
        // The window is not kept from the user for more than a few hundred milliseconds. Framed
        // or not, it is watched until its window manager has taken it on: a busy one grants the
        // program's requests late and places the window after that.
        if (frameOf (getPeer()).has_value() || ++frameWaits > 60)
        {
            startTimer (50);
            awaitingWindowManager = true;
            awaitingUntil = now + windowManagerWaitMs;
            show();
        }
        return;
    }

    // Mapped before the frame was told, or a window manager that never tells.
    if (! awaitingWindowManager || (mappedByWindowManager && takenOnByWindowManager()) || now > awaitingUntil)
        endAwaitingWindowManager();
    else if (maximiseWhenTakenOn && takenOnByWindowManager())
        maximiseNow();
}

void MainWindow::maximiseNow()
{
    maximiseWhenTakenOn = false;
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (self != nullptr && ! nativeWindow::maximise (*self))
            self->setFullScreen (true);
    });
}

bool MainWindow::takenOnByWindowManager()
{
    return frameOf (getPeer()).has_value() && nativeWindow::isManaged (*this);
}

void MainWindow::endAwaitingWindowManager()
{
    stopTimer();
    awaitingWindowManager = false;
    followNativeWindow();
    // After the request that puts the window back where it goes, which the window manager then
    // keeps as the place it restores to.
    if (maximiseWhenTakenOn)
        maximiseNow();
}

void MainWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    // Mapped by its window manager (the framework's answer to that event): the window manager has
    // handled every earlier request by now, and the moves they made have all been reported.
    if (! awaitingWindowManager)
        return;
    mappedByWindowManager = true;
    if (takenOnByWindowManager())
        endAwaitingWindowManager();
}

void MainWindow::show()
{
    if (! placement.has_value())
        return;

    auto state = *placement;
    const auto frame = frameOf (getPeer());
    const auto displays = currentDisplayAreas();

    // Restored or first, the window fits inside what panels and docks leave of the screen; a
    // place that fits is kept as it is.
    state.bounds = fitIntoUserArea (keepOnScreen (state.bounds, displays), displays, frame.value_or (juce::BorderSize<int>()));
    const auto limits = fitLimitsToDesk (currentLimits(), userAreaAt (state.bounds, displays), frame.value_or (juce::BorderSize<int>()));
    applyLimits (awaitingWindowManager ? allowing (limits, state.bounds) : limits);

    setBoundsConstrained (state.bounds);
    restoredBounds = getBounds();
    placement.reset();
    // Maximised, the place is watched from the first time the window is seen restored; with a
    // window manager, from when it has taken the window on.
    placeWatch = PlaceWatch { restoredBounds, state.maximised || awaitingWindowManager
                                                  ? 0.0 : juce::Time::getMillisecondCounterHiRes() + placeWatchMs };

    // A window shown maximised by its window manager needs no later request, which would race
    // with the window manager taking it on. Shown before the frame was told, the framework would
    // learn the frame of the maximised window (none, under some window managers) and place the
    // restored one off by it.
    maximiseWhenTakenOn = state.maximised && awaitingWindowManager && ! frame.has_value();
    const bool maximisedWhenShown = state.maximised && ! maximiseWhenTakenOn && nativeWindow::maximiseWhenShown (*this);

    // The framework places its window again at the first paint, with the bounds it knew then:
    // painted once before it is shown, that cannot undo what the window manager makes of it.
    if (auto* peer = getPeer())
    {
        peer->repaint (getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }
    setVisible (true);
    if (state.maximised && ! maximisedWhenShown && ! maximiseWhenTakenOn)
        setFullScreen (true);

    followNativeWindow();
}

void MainWindow::setFullScreenMode (bool fullScreen)
{
    if (fullScreen == fullScreenWanted)
        return;

    fullScreenWanted = fullScreen;
    auto& desktop = juce::Desktop::getInstance();

    if (fullScreen)
    {
        // The framework's kiosk mode sizes the window itself, against the frame it read once: a
        // window manager that takes the frame away for full screen may grant that size after it
        // has, and the window lands off the screen by the frame. Where a window manager shows
        // windows full screen, it alone places the window, and kiosk mode follows once the
        // window covers the display (when it sizes nothing).
        fullScreenArea = desktop.getDisplays().getDisplayForRect (getScreenBounds())->totalArea;
        maximisedBeforeFullScreen = isMaximised();
        // Painted now, while the frame the framework knows is the one the window has; then kept
        // painted (see PictureKeeper).
        if (auto* peer = getPeer())
        {
            peer->repaint ({ 0, 0, 1, 1 });
            peer->performAnyPendingRepaintsNow();
        }
        pictureKeeper.startTimer (1000);

        if (nativeWindow::setFullScreenState (*this, true))
            followFullScreen();
        else
            desktop.setKioskModeComponent (this);
        return;
    }

    pictureKeeper.stopTimer();

    // Where the window manager showed it full screen, kiosk mode began with the window covering
    // the display: ending it sizes nothing, and the window manager puts the window back, where
    // it was (maximised or not) when it went full screen.
    if (! maximisedBeforeFullScreen)
        keepPlaceFor (getRestoredPlace());
    if (desktop.getKioskModeComponent() == this)
        desktop.setKioskModeComponent (nullptr);
    leavingFullScreen = nativeWindow::setFullScreenState (*this, false);
    leavingUntil = juce::Time::getMillisecondCounterHiRes() + placeWatchMs;
    // Without a window manager, only the framework knew the window maximised, and its kiosk
    // mode forgot.
    if (! leavingFullScreen && maximisedBeforeFullScreen && ! isMaximised())
        setFullScreen (true);
    // The menu bar comes back.
    resized();
}

void MainWindow::followFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    if (! fullScreenWanted || desktop.getKioskModeComponent() == this)
        return;

    if (getBounds() != fullScreenArea || nativeWindow::area (*this) != std::optional<juce::Rectangle<int>> (fullScreenArea))
        return;

    desktop.setKioskModeComponent (this);
    // The menu bar goes, without a change of bounds to tell the window.
    resized();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    followNativeWindow();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    followNativeWindow();
}

void MainWindow::followNativeWindow()
{
    auto* peer = getPeer();
    if (placement.has_value() || peer == nullptr || getConstrainer() == nullptr)
        return;

    // The window manager places a window shown full screen, whatever the limits and hints say:
    // they are applied again once it is back.
    if (quenwick::isFullScreen (*this))
    {
        followFullScreen();
        return;
    }

    // On its way back from full screen, until the window manager has put it back as it was, what
    // it reports is neither the user's choice nor where the window stays.
    if (leavingFullScreen)
    {
        const bool back = maximisedBeforeFullScreen ? isMaximised() : getBounds() != fullScreenArea;
        if (! back && juce::Time::getMillisecondCounterHiRes() < leavingUntil)
            return;
        leavingFullScreen = false;
    }

    // The frame becomes known, the window goes to another display: the limits follow.
    applyLimits (fittedLimits());
    const auto* limits = getConstrainer();

    const auto frame = frameOf (peer).value_or (juce::BorderSize<int>());
    nativeLimits.setSizeLimits (limits->getMinimumWidth() + frame.getLeftAndRight(), limits->getMinimumHeight() + frame.getTopAndBottom(),
                                limits->getMaximumWidth() + frame.getLeftAndRight(), limits->getMaximumHeight() + frame.getTopAndBottom());
    peer->setConstrainer (&nativeLimits);
    nativeWindow::setSizeLimits (*this, limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(),
                                 limits->getMaximumHeight());

    // Until the window manager has mapped and framed the window, a move or size reported is an
    // earlier request of the program's granted late, neither the user's choice nor where it stays.
    // Once it has, the watch puts the window where it was asked to be (a window manager may have
    // placed it lower by the title bar).
    if (awaitingWindowManager)
        return;

    if (! isShowing() || isMinimised() || isMaximised())
        return;

    // Bounds the X server no longer has are an earlier report, read while the window manager
    // caught up (say): the report of where the window is now is on its way, and acted on then.
    if (const auto actual = nativeWindow::area (*this); actual.has_value() && *actual != peer->getBounds())
        return;

    // Made smaller than its limits from outside (a window manager that ignored them, another
    // program): back to them, and never saved that way.
    if (getWidth() < limits->getMinimumWidth() || getHeight() < limits->getMinimumHeight())
    {
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (self != nullptr)
                self->setBoundsConstrained (self->getBounds());
        });
        return;
    }

    if (keepPlace())
        return;

    restoredBounds = getBounds();
}

void MainWindow::keepPlaceFor (juce::Rectangle<int> place)
{
    placeWatch = PlaceWatch { place, juce::Time::getMillisecondCounterHiRes() + placeWatchMs };
}

bool MainWindow::keepPlace()
{
    if (! placeWatch.has_value())
        return false;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (placeWatch->until == 0.0)
        placeWatch->until = now + placeWatchMs;

    // Resized meanwhile (by the user, another program): the place is theirs now.
    if (getWidth() != placeWatch->place.getWidth() || getHeight() != placeWatch->place.getHeight())
    {
        placeWatch.reset();
        return false;
    }

    if (now > placeWatch->until || getBounds() == placeWatch->place || placeWatch->corrections >= 3)
    {
        if (now > placeWatch->until || placeWatch->corrections >= 3)
            placeWatch.reset();
        return false;
    }

    // A window manager that checks whether the frame fits by the window's own corner but places
    // it by the frame's (jwm) puts a window that ends near the desk's bottom lower by the title
    // bar, and restores it there from maximised: asked once more, it goes where it was asked to.
    ++placeWatch->corrections;
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (self != nullptr && self->placeWatch.has_value())
            self->setBounds (self->placeWatch->place);
    });
    return true;
}

bool MainWindow::isMaximised() const
{
    auto& self = const_cast<MainWindow&> (*this);
    return nativeWindow::isMaximised (self).value_or (juce::ResizableWindow::isFullScreen());
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow() && mainComponent != nullptr)
        mainComponent->takeKeyboardFocusIfFree();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    // A key that reaches the window when nothing in it has the focus yet (just shown, or just
    // activated) is still the main component's.
    if (mainComponent != nullptr && ! mainComponent->hasKeyboardFocus (true) && mainComponent->keyPressed (key))
        return true;
    return juce::DocumentWindow::keyPressed (key);
}

void MainWindow::menuBarActivated (bool isActive)
{
    if (isActive)
        return;

    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (self != nullptr && self->mainComponent != nullptr)
            self->mainComponent->takeKeyboardFocusIfFree();
    });
}

juce::Component* MainWindow::MenuLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    return &window;
}

void MainWindow::installContent()
{
    mainComponent = new MainComponent();
    // The content follows the window, never the other way: laid out in bounds the X server
    // reported for an earlier request, it would ask for a window of its own size.
    setContentOwned (mainComponent, false);
}

WindowSizeLimits MainWindow::currentLimits() const
{
    return mainComponent != nullptr ? windowSizeLimits (mainComponent->getModel().isNotesPanelVisible(),
                                                        mainComponent->getModel().isEqPanelVisible(),
                                                        mainComponent->getModel().isKeyboardVisible())
                                    : windowSizeLimitsWithoutContent();
}

WindowSizeLimits MainWindow::fittedLimits()
{
    const auto frame = frameOf (getPeer()).value_or (juce::BorderSize<int>());
    const auto limits = fitLimitsToDesk (currentLimits(),
                                         userAreaAt (restoredBounds.isEmpty() ? getBounds() : restoredBounds, currentDisplayAreas()),
                                         frame);
    return awaitingWindowManager && placeWatch.has_value() ? allowing (limits, placeWatch->place) : limits;
}

bool MainWindow::applyLimits (const WindowSizeLimits& limits)
{
    auto* c = getConstrainer();
    if (c != nullptr && c->getMinimumWidth() == limits.minWidth && c->getMinimumHeight() == limits.minHeight
        && c->getMaximumWidth() == limits.maxWidth && c->getMaximumHeight() == limits.maxHeight)
        return false;

    // Until the window manager has taken the window on, the bounds known are where the X server
    // had the window when an earlier request was granted: fitted into the limits and asked for
    // again, they would move the window away from its place after the window manager put it there.
    if (awaitingWindowManager && c != nullptr)
    {
        c->setSizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
        return true;
    }

    // Fits the window into the new limits too.
    setResizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    return true;
}

void MainWindow::updateResizeLimits()
{
    if (quenwick::isFullScreen (*this))
        return;

    applyLimits (fittedLimits());
    followNativeWindow();
}

juce::File MainWindow::getStateFile() const
{
    if (mainComponent == nullptr)
        return {};
    return windowStateFile (mainComponent->getModel().getLibraryRoot());
}

std::optional<WindowState> MainWindow::currentWindowState() const
{
    if (quenwick::isFullScreen (*this))
        return std::nullopt;

    if (placement.has_value())
        return placement;

    return WindowState { isMaximised() || maximiseWhenTakenOn, restoredBounds };
}

void MainWindow::saveWindowState()
{
    const auto file = getStateFile();
    if (file == juce::File())
        return;

    if (const auto state = currentWindowState())
        writeWindowStateText (file, formatWindowState (*state));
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
    menuLookAndFeel.applyPalette();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);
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
        // Once the menu has given the focus back to this window: opened before, the window
        // manager gives the About window the focus, and the menu's late return of it (asked for
        // without a time) takes it away again.
        case aboutItem:           juce::MessageManager::callAsync ([] { showAboutWindow(); }); break;
        case checkForUpdatesItem: checkForUpdatesWithUi(); break;
        case fullScreenItem:      toggleFullScreen (*this); break;
        default:                  break;
    }
}

} // namespace quenwick
