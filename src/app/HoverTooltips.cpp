#include "app/HoverTooltips.h"

#include <algorithm>

namespace quenwick
{
namespace
{
HoverTooltips* liveInstance = nullptr;

// Where a compositor blends windows, the tooltip's window is see-through beside its rounded
// card (the framework makes it opaque).
class TipWindow : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    void addToDesktop (int styleFlags, void* nativeWindowToAttachTo) override
    {
        if (juce::Desktop::canUseSemiTransparentWindows())
        {
            setOpaque (false);
            styleFlags |= juce::ComponentPeer::windowIsSemiTransparent;
        }
        juce::TooltipWindow::addToDesktop (styleFlags, nativeWindowToAttachTo);
    }
};

} // namespace

HoverTooltips::HoverTooltips (int millisecondsBeforeTipAppears) : delayMs (millisecondsBeforeTipAppears)
{
    liveInstance = this;
}

HoverTooltips::~HoverTooltips()
{
    if (liveInstance == this)
        liveInstance = nullptr;

    for (auto& w : windows)
        if (w != nullptr)
        {
            w->removeMouseListener (this);
            w->removeComponentListener (this);
        }
}

HoverTooltips* HoverTooltips::getInstance() noexcept
{
    return liveInstance;
}

void HoverTooltips::watch (juce::Component& window)
{
    windows.erase (std::remove (windows.begin(), windows.end(), nullptr), windows.end());
    if (std::any_of (windows.begin(), windows.end(), [&window] (const auto& w) { return w.getComponent() == &window; }))
        return;

    windows.emplace_back (&window);
    window.addMouseListener (this, true);
    window.addComponentListener (this);

    // Opened under the pointer, it may see no entry.
    if (window.isShowing())
        triggerAsyncUpdate();
}

bool HoverTooltips::isWatched (juce::Component* c) const
{
    if (c == nullptr)
        return false;

    return std::any_of (windows.begin(), windows.end(), [c] (const auto& w)
    {
        return w != nullptr && w->isShowing() && (w.getComponent() == c || w->isParentOf (c));
    });
}

void HoverTooltips::mouseEnter (const juce::MouseEvent&)
{
    if (tipWindow == nullptr)
        tipWindow = std::make_unique<TipWindow> (nullptr, delayMs);
}

void HoverTooltips::mouseExit (const juce::MouseEvent&)
{
    // Moving between children leaves one and enters the next: decided once both are done.
    triggerAsyncUpdate();
}

void HoverTooltips::componentVisibilityChanged (juce::Component&)
{
    triggerAsyncUpdate();
}

void HoverTooltips::componentBeingDeleted (juce::Component&)
{
    // A window that goes from under the pointer sends no exit.
    triggerAsyncUpdate();
}

void HoverTooltips::handleAsyncUpdate()
{
    const auto under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

    if (! isWatched (under))
        tipWindow.reset();
    else if (tipWindow == nullptr)
        tipWindow = std::make_unique<TipWindow> (nullptr, delayMs);
}

void watchForTooltips (juce::Component& window)
{
    if (auto* tips = HoverTooltips::getInstance())
        tips->watch (window);
}

} // namespace quenwick
