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

private:
    void timerCallback() override;

    std::shared_future<void> read;
    std::function<void()> onRead;
};

} // namespace quenwick
