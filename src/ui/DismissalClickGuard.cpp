#include "ui/DismissalClickGuard.h"

#include <utility>

namespace quenwick
{
namespace
{

DismissalClickGuard* current = nullptr;

bool anyButtonDown()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
           || juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}

} // namespace

void DismissalClickGuard::guard (juce::Component& popup, juce::Component& window)
{
    if (current != nullptr || ! window.isShowing())
        return;

    // Owned by the modal manager from here: it deletes the guard once it left its modal state.
    auto* guard = new DismissalClickGuard (popup, window);
    current = guard;
    guard->enterModalState (false, nullptr, true);
}

DismissalClickGuard::DismissalClickGuard (juce::Component& p, juce::Component& window)
    : juce::Component ("dismissal click guard"), popup (&p)
{
    // Showing, or the modal manager would end its modal state at once; of no size, so it hides nothing.
    setInterceptsMouseClicks (false, false);
    window.addAndMakeVisible (this);
    p.addComponentListener (this);
    // Also polls: a menu that chose an item leaves its modal state still visible.
    startTimer (10);
}

DismissalClickGuard::~DismissalClickGuard()
{
    if (auto* p = popup.getComponent())
        p->removeComponentListener (this);
    if (current == this)
        current = nullptr;
}

void DismissalClickGuard::release()
{
    if (std::exchange (released, true))
        return;

    stopTimer();
    if (auto* p = popup.getComponent())
        p->removeComponentListener (this);
    popup = nullptr;
    if (current == this)
        current = nullptr;
    exitModalState (0);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void DismissalClickGuard::releaseWhenButtonsAreUp()
{
    if (! anyButtonDown())
        release();
}

bool DismissalClickGuard::keyPressed (const juce::KeyPress& key)
{
    // The popup is gone: the key is the window's.
    release();
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            break;
    return true;
}

void DismissalClickGuard::componentVisibilityChanged (juce::Component& c)
{
    if (! c.isVisible())
        releaseWhenButtonsAreUp();
}

void DismissalClickGuard::componentBeingDeleted (juce::Component&)
{
    popup = nullptr;
    releaseWhenButtonsAreUp();
}

void DismissalClickGuard::timerCallback()
{
    auto* p = popup.getComponent();
    if (p == nullptr || ! p->isVisible() || ! p->isCurrentlyModal (false))
        releaseWhenButtonsAreUp();
}

} // namespace quenwick
