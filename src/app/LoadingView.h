#pragma once

#include <functional>
#include <future>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

// What the main window shows while a large library is still being read: the panels' places,
// empty and saying so, with nothing to act on. Tells once, on the message thread, when the read
// is done.
class LoadingView : public juce::Component,
                    private juce::Timer
{
public:
    LoadingView (std::shared_future<void> libraryRead, std::function<void()> whenRead);

    void paint (juce::Graphics& g) override;

    // Calls back, in a message of its own, once the view has been painted again: the window
    // answers between two long steps of start-up. A view that is not shown paints nothing, and
    // calls back after a few frames all the same.
    void callAfterNextPaint (std::function<void()> then);

private:
    void timerCallback() override;
    void handOn();

    std::shared_future<void> read;
    std::function<void()> onRead, afterPaint;
    double askedAt = 0.0;
};

} // namespace quenwick
