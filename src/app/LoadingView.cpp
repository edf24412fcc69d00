/*
 * Draws a placeholder and uses one 5 ms timer for two waits: for the library future to become
 * ready, and for a repaint asked for through callAfterNextPaint. Each callback is moved out of its
 * member and posted as a message, so it runs once, outside paint and the timer, and not at all if
 * the view is gone by then.
 */
#include "app/LoadingView.h"

#include <chrono>

#include "app/MainLayout.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{

LoadingView::LoadingView (std::shared_future<void> libraryRead, std::function<void()> whenRead)
    : read (std::move (libraryRead)), onRead (std::move (whenRead))
{
    setOpaque (true);
    // The reading thread cannot post to the message thread safely at every point of start-up,
    // so the view looks at it: a few milliseconds late at worst.
    startTimer (5);
}

void LoadingView::timerCallback()
{
    if (afterPaint != nullptr)
    {
        // Fallback for a view that gets no paint: about twenty ticks after the request, the
        // callback is handed on anyway.
        if (juce::Time::getMillisecondCounterHiRes() - askedAt > 100.0)
            handOn();
        return;
    }

    // A zero wait only asks for the state and never blocks the message thread. A future without a
    // state counts as finished.
    if (onRead == nullptr || (read.valid() && read.wait_for (std::chrono::seconds (0)) != std::future_status::ready))
        return;

    stopTimer();
    // Told after this call returns: the listener replaces this view.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<LoadingView> (this), told = std::exchange (onRead, {})]
    {
        if (self != nullptr && told)
            told();
    });
}

void LoadingView::callAfterNextPaint (std::function<void()> then)
{
    afterPaint = std::move (then);
    askedAt = juce::Time::getMillisecondCounterHiRes();
    repaint();
    startTimer (5);
}

// Reached from paint or the timer, whichever comes first; afterPaint is then empty, so the other
// finds nothing to hand on.
void LoadingView::handOn()
{
    stopTimer();
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<LoadingView> (this), then = std::exchange (afterPaint, {})]
    {
        if (self != nullptr && then)
            then();
    });
}

void LoadingView::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground());

    const auto layout = computeMainLayout (getWidth(), getHeight(), false);
    drawPanelBackground (g, layout.sidebar.toFloat(), Palette::windowBackground(), 0.0f);
    drawPanelBackground (g, layout.waveformPanel.toFloat(), Palette::surface(), 0.0f);

    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), 11.0f, FontStyle::regular));
    g.setFont (getUiFont (11.0f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("Reading the library\xe2\x80\xa6")),
                layout.sidebar.withSizeKeepingCentre (layout.sidebar.getWidth(), 30), juce::Justification::centred, false);

    if (afterPaint != nullptr)
        handOn();
}

} // namespace quenwick
