#pragma once

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// The tooltip window, made when the pointer enters one of the watched windows and deleted once
// it has left them all: while a tooltip window exists the framework polls the pointer and runs
// its timer, which would cost processor time while the user works in another program.
class HoverTooltips : private juce::MouseListener,
                      private juce::ComponentListener,
                      private juce::AsyncUpdater
{
public:
    explicit HoverTooltips (int millisecondsBeforeTipAppears);
    ~HoverTooltips() override;

    HoverTooltips (const HoverTooltips&) = delete;
    HoverTooltips& operator= (const HoverTooltips&) = delete;

    // Tooltips show over this window and its children for as long as both exist.
    void watch (juce::Component& window);

    // Null while the pointer is outside the watched windows.
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tipWindow.get(); }

    // The instance alive, if any, for windows opened later to join.
    static HoverTooltips* getInstance() noexcept;

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void handleAsyncUpdate() override;

    bool isWatched (juce::Component* c) const;

    const int delayMs;
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    std::unique_ptr<juce::TooltipWindow> tipWindow;
};

// Lets the live tooltips show over a window opened after the start.
void watchForTooltips (juce::Component& window);

} // namespace quenwick
