#include "app/MainWindow.h"

#include "app/AboutWindow.h"
#include "app/LoadingView.h"
#include "app/MainComponent.h"
#include "app/NativeWindow.h"
#include "app/QuenwickApplication.h"
#include "app/Updater.h"
#include "base/DarkMode.h"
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

MainWindow::MainWindow (std::shared_future<void> libraryRead)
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
    if (libraryRead.valid() && libraryRead.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
    {
        if (const auto dark = darkModeAtStartOf (getLibraryRoot()))
            setDarkModeFlag (*dark);
        setContentOwned (new LoadingView (std::move (libraryRead), [this] { contentArrived(); }), false);
    }
    else
        installContent();
    eventWaker = std::make_unique<nativeWindow::QueuedEventWaker> (*this);
    // The theme is the library's by now, or what the start of its file says while it is read.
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
    placement.start (text.isNotEmpty() ? parseWindowState (text) : std::nullopt, getBounds());

    // Placed once the framework knows the frame its window manager puts around the window;
    // placed before that, the window lands where the frame should have been.
    if (nativeWindow::requestFrameSize (*this, windowManager))
        startTimer (5);
    else
        show();
}

MainWindow::~MainWindow()
{
    stopTimer();
    pictureKeeper.reset();
    eventWaker.reset();
    saveWindowState();

    // The desktop keeps a plain pointer to its kiosk component: let go of it before the window goes.
    if (juce::Desktop::getInstance().getKioskModeComponent() == this)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr);

    setMenuBar (nullptr);
    clearContentComponent();
    mainComponent = nullptr;
}

WindowFacts MainWindow::facts() const
{
    auto* self = const_cast<MainWindow*> (this);
    WindowFacts f;
    f.maximised = [self] { return self->isMaximised(); };
    f.minimised = [self] { return self->isMinimised(); };
    f.takenOn = [self] { return frameOf (self->getPeer()).has_value() && nativeWindow::isManaged (*self); };
    f.serverArea = [self] { return nativeWindow::area (*self); };
    return f;
}

void MainWindow::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (placement.isPending())
    {
        if (placement.frameWaitOver (frameOf (getPeer()).has_value(), now))
        {
            startTimer (50);
            show();
        }
        return;
    }

    switch (placement.tick (now, facts()))
    {
        case WindowPlacement::Step::endWait:  endAwaitingWindowManager(); break;
        case WindowPlacement::Step::maximise: maximiseNow(); break;
        case WindowPlacement::Step::none:     break;
    }
}

void MainWindow::maximiseNow()
{
    placement.maximiseAsked();
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (self != nullptr && ! nativeWindow::maximise (*self, self->windowManager))
            self->setFullScreen (true);
    });
}

void MainWindow::endAwaitingWindowManager()
{
    stopTimer();
    placement.endWait();
    followNativeWindow();
    // After the request that puts the window back where it goes, which the window manager then
    // keeps as the place it restores to.
    if (placement.maximiseOnceTakenOn())
        maximiseNow();
}

void MainWindow::broughtToFront()
{
    juce::DocumentWindow::broughtToFront();
    // Mapped (the framework's answer to that event), perhaps by a window manager new since.
    windowManager.forget();
    if (placement.mapped (facts()))
        endAwaitingWindowManager();
}

void MainWindow::show()
{
    if (! placement.isPending())
        return;

    const auto frame = frameOf (getPeer());
    const auto plan = placement.planShow (frame, currentDisplayAreas(), currentLimits());
    applyLimits (plan.limits);
    setBoundsConstrained (plan.bounds);
    const bool maximised = placement.shownAt (getBounds(), frame.has_value(), juce::Time::getMillisecondCounterHiRes());
    const bool maximisedWhenShown = maximised && nativeWindow::maximiseWhenShown (*this, windowManager);

    // The framework places its window again at the first paint, with the bounds it knew then:
    // painted once before it is shown, that cannot undo what the window manager makes of it.
    if (auto* peer = getPeer())
    {
        peer->repaint (getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }
    setVisible (true);
    if (maximised && ! maximisedWhenShown)
        setFullScreen (true);

    followNativeWindow();
}

void MainWindow::setFullScreenMode (bool fullScreen)
{
    if (! placement.setFullScreen (fullScreen))
        return;

    auto& desktop = juce::Desktop::getInstance();

    if (fullScreen)
    {
        // The framework's kiosk mode sizes the window itself, against the frame it read once: a
        // window manager that takes the frame away for full screen may grant that size after it
        // has, and the window lands off the screen by the frame. Where a window manager shows
        // windows full screen, it alone places the window, and kiosk mode follows once the
        // window covers the display (when it sizes nothing).
        placement.enterFullScreen (desktop.getDisplays().getDisplayForRect (getScreenBounds())->totalArea, isMaximised());
        // Painted now, while the frame the framework knows is the one the window has; then kept
        // painted (see keepPicture).
        if (auto* peer = getPeer())
        {
            peer->repaint ({ 0, 0, 1, 1 });
            peer->performAnyPendingRepaintsNow();
        }
        pictureKeptAt = juce::Time::getMillisecondCounterHiRes();
        pictureKeeper = std::make_unique<juce::VBlankAttachment> (this, [this] { keepPicture(); });

        if (nativeWindow::setFullScreenState (*this, windowManager, true))
            followFullScreen();
        else
            desktop.setKioskModeComponent (this);
        return;
    }

    pictureKeeper.reset();

    // Where the window manager showed it full screen, kiosk mode began with the window covering
    // the display: ending it sizes nothing, and the window manager puts the window back.
    placement.leaveFullScreen (juce::Time::getMillisecondCounterHiRes());
    if (desktop.getKioskModeComponent() == this)
        desktop.setKioskModeComponent (nullptr);
    const bool byWindowManager = nativeWindow::setFullScreenState (*this, windowManager, false);
    placement.leaveAsked (byWindowManager, juce::Time::getMillisecondCounterHiRes());
    // Without a window manager, only the framework knew the window maximised, and its kiosk
    // mode forgot.
    if (! byWindowManager && placement.maximisedBeforeFullScreen() && ! isMaximised())
        setFullScreen (true);
    // The menu bar comes back.
    resized();
}

void MainWindow::keepPicture()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - pictureKeptAt < 1000.0)
        return;
    pictureKeptAt = now;
    repaint (0, 0, 1, 1);
}

void MainWindow::followFullScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    if (! placement.isFullScreen() || desktop.getKioskModeComponent() == this)
        return;

    if (! placement.coversDisplay (getBounds(), facts()))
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
    if (placement.isPending() || peer == nullptr || getConstrainer() == nullptr)
        return;

    // The window manager places a window shown full screen, whatever the limits and hints say:
    // they are applied again once it is back.
    if (placement.isFullScreen())
    {
        followFullScreen();
        return;
    }

    if (placement.stillLeavingFullScreen (getBounds(), juce::Time::getMillisecondCounterHiRes(), facts()))
        return;

    // The frame becomes known, the window goes to another display: the limits follow.
    applyLimits (fittedLimits());
    const auto* limits = getConstrainer();

    const auto frame = frameOf (peer).value_or (juce::BorderSize<int>());
    nativeLimits.setSizeLimits (limits->getMinimumWidth() + frame.getLeftAndRight(), limits->getMinimumHeight() + frame.getTopAndBottom(),
                                limits->getMaximumWidth() + frame.getLeftAndRight(), limits->getMaximumHeight() + frame.getTopAndBottom());
    peer->setConstrainer (&nativeLimits);
    const WindowSizeLimits own { limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight() };
    if (placement.limitsToTell (own, frame))
        nativeWindow::setSizeLimits (*this, own.minWidth, own.minHeight, own.maxWidth, own.maxHeight);

    // Until the window manager has mapped and framed the window, a move or size reported is an
    // earlier request of the program's granted late, neither the user's choice nor where it stays.
    // Once it has, the watch puts the window where it was asked to be (a window manager may have
    // placed it lower by the title bar).
    if (placement.isAwaitingWindowManager() || ! isShowing())
        return;

    switch (placement.reported (getBounds(), peer->getBounds(), own, juce::Time::getMillisecondCounterHiRes(), facts()))
    {
        case WindowPlacement::Answer::backToLimits:
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
            {
                if (self != nullptr)
                    self->setBoundsConstrained (self->getBounds());
            });
            break;
        case WindowPlacement::Answer::backToPlace:
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainWindow> (this)]
            {
                if (self != nullptr)
                    if (const auto place = self->placement.watchedPlace())
                        self->setBounds (*place);
            });
            break;
        case WindowPlacement::Answer::none:
            break;
    }
}

bool MainWindow::isMaximised() const
{
    auto& self = const_cast<MainWindow&> (*this);
    return nativeWindow::isMaximised (self, windowManager).value_or (juce::ResizableWindow::isFullScreen());
}

void MainWindow::focusGained (FocusChangeType cause)
{
    juce::DocumentWindow::focusGained (cause);
    nativeWindow::forgetReleasedModifierKeys (*this);
}

void MainWindow::focusOfChildComponentChanged (FocusChangeType cause)
{
    juce::DocumentWindow::focusOfChildComponentChanged (cause);
    // The keys came back to the window, before the keys typed since are handled.
    if (hasKeyboardFocus (true))
        nativeWindow::forgetReleasedModifierKeys (*this);
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow())
        nativeWindow::forgetReleasedModifierKeys (*this);
    if (isActiveWindow() && mainComponent != nullptr)
        mainComponent->takeKeyboardFocusIfFree();
}

bool MainWindow::keyPressed (const juce::KeyPress& key)
{
    // Not taken as typed, with a modifier held only for the framework (its release went
    // elsewhere): the key again, as it was typed.
    if (key.getModifiers().isAnyModifierKeyDown() && nativeWindow::forgetReleasedModifierKeys (*this))
        if (auto* peer = getPeer())
            return peer->handleKeyPress (juce::KeyPress (key.getKeyCode(), juce::ModifierKeys::currentModifiers.withoutMouseButtons(),
                                                         key.getTextCharacter()));

    // A key that reaches the window when nothing in it has the focus yet (just shown, or just
    // activated) is still the main component's. With a sheet shown it is the sheet's: the
    // window, come back from another, took the keys for itself before the sheet took them
    // back, and what is typed now goes on where typing was.
    if (mainComponent != nullptr && ! mainComponent->hasKeyboardFocus (true))
    {
        if (mainComponent->getModel().hasPendingPrompt())
        {
            mainComponent->takeKeyboardFocusIfFree();
            if (auto* peer = getPeer(); peer != nullptr && mainComponent->hasKeyboardFocus (true))
                return peer->handleKeyPress (key);
        }

        if (mainComponent->keyPressed (key))
            return true;
    }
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

void MainWindow::installContent (std::unique_ptr<PlayerModel> madeModel)
{
    mainComponent = new MainComponent (std::move (madeModel));
    // The content follows the window, never the other way: laid out in bounds the X server
    // reported for an earlier request, it would ask for a window of its own size.
    setContentOwned (mainComponent, false);
}

void MainWindow::contentArrived()
{
    // The model (its store taking the library) and the panels, each a long moment with a large
    // library, are made in two messages, with a paint of the window between them.
    modelAwaitingPanels = std::make_unique<PlayerModel>();
    const auto panels = [self = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (self != nullptr && self->modelAwaitingPanels != nullptr)
            self->panelsArrived();
    };

    if (auto* loading = dynamic_cast<LoadingView*> (getContentComponent()))
        loading->callAfterNextPaint (panels);
    else
        juce::MessageManager::callAsync (panels);
}

void MainWindow::panelsArrived()
{
    installContent (std::move (modelAwaitingPanels));
    // The library's theme and panels are known only now.
    mainComponent->applyTheme();
    sendLookAndFeelChange();
    updateResizeLimits();
    if (isActiveWindow())
        mainComponent->takeKeyboardFocusIfFree();
    if (onContentInstalled)
        onContentInstalled();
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
    return placement.fittedLimits (currentLimits(), getBounds(), currentDisplayAreas(), frameOf (getPeer()).value_or (juce::BorderSize<int>()));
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
    if (placement.isAwaitingWindowManager() && c != nullptr)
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
    // The store's root is the one it was made from.
    if (mainComponent == nullptr)
        return windowStateFile (getLibraryRoot());
    return windowStateFile (mainComponent->getModel().getLibraryRoot());
}

std::optional<WindowState> MainWindow::currentWindowState() const
{
    return placement.stateToSave (facts());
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
