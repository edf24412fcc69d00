#include "ui/DismissalClickGuard.h"

#include <utility>

namespace quenwick
{
namespace
{

DismissalClickGuard* current = nullptr;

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
    : juce::Component ("dismissal click guard"),
      popup (&p),
      pressesBefore (juce::Desktop::getInstance().getMouseButtonClickCounter())
{
    // Showing, or the modal manager would end its modal state at once; of no size, so it hides nothing.
    setInterceptsMouseClicks (false, false);
    window.addAndMakeVisible (this);
    p.addComponentListener (this);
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

    cancelPendingUpdate();
    if (auto* p = popup.getComponent())
        p->removeComponentListener (this);
    popup = nullptr;
    if (current == this)
        current = nullptr;
    exitModalState (0);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

// A press made since the popup opened, outside it, whose release is still to come: the mouse
// sources keep their buttons from the events, so nothing asks the X server.
bool DismissalClickGuard::pressIsHeld (const juce::Component* thePopup) const
{
    if (juce::Desktop::getInstance().getMouseButtonClickCounter() == pressesBefore)
        return false;

    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();
        if (source.isDragging() && under != nullptr && under != thePopup && (thePopup == nullptr || ! thePopup->isParentOf (under)))
            return true;
    }

    return false;
}

bool DismissalClickGuard::popupIsGone() const
{
    auto* p = popup.getComponent();
    return p == nullptr || ! p->isVisible() || ! p->isCurrentlyModal (false);
}

void DismissalClickGuard::releaseUnlessAPressIsHeld (const juce::Component* goingPopup)
{
    if (! pressIsHeld (goingPopup))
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

// Asked about every event held back while the guard is the top modal state, its popup's gone:
// the release of the held press is one of them. The event stays held back; the guard goes after it.
bool DismissalClickGuard::canModalEventBeSentToComponent (const juce::Component*)
{
    if (! released && popupIsGone() && ! pressIsHeld (popup.getComponent()))
        triggerAsyncUpdate();
    return false;
}

void DismissalClickGuard::handleAsyncUpdate()
{
    // A popup that had not yet taken its modal state when asked is open now.
    if (popupIsGone())
        releaseUnlessAPressIsHeld (popup.getComponent());
}

void DismissalClickGuard::componentVisibilityChanged (juce::Component& c)
{
    if (! c.isVisible())
        releaseUnlessAPressIsHeld (&c);
}

void DismissalClickGuard::componentBeingDeleted (juce::Component& c)
{
    popup = nullptr;
    releaseUnlessAPressIsHeld (&c);
}

} // namespace quenwick
