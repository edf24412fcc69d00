#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// Holds back the click that closes a popup (a menu, a call-out), wherever it lands: the
// framework closes such a popup on the press outside it and then lets the press through to
// what lies beneath, so closing a menu over the waveform would also seek there. An empty modal
// component in the window, put under the popup's own modal state, blocks the window from the
// moment the popup goes until the mouse buttons are up, then goes itself. Keys that reach it
// meanwhile are passed on to where the focus is. It only reacts to the popup's going and to the
// events it holds back: nothing runs while the popup is open. Message thread.
class DismissalClickGuard : private juce::Component,
                            private juce::ComponentListener,
                            private juce::AsyncUpdater
{
public:
    // Called before the popup enters its modal state; window is the top-level component whose
    // clicks are held back. A popup opened while another's guard is still up (a submenu)
    // shares that guard.
    static void guard (juce::Component& popup, juce::Component& window);

    ~DismissalClickGuard() override;

private:
    DismissalClickGuard (juce::Component& popup, juce::Component& window);

    void release();
    void releaseUnlessAPressIsHeld (const juce::Component* goingPopup);
    bool pressIsHeld (const juce::Component* thePopup) const;
    bool popupIsGone() const;
    bool keyPressed (const juce::KeyPress&) override;
    bool canModalEventBeSentToComponent (const juce::Component*) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void handleAsyncUpdate() override;

    juce::Component::SafePointer<juce::Component> popup;
    const int pressesBefore; // the desktop's count of presses when the popup opened
    bool released = false;
};

} // namespace quenwick
