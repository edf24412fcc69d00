#include "model/PlayerModel.h"

#include <cmath>

namespace quenwick
{

namespace
{
constexpr double notZoomedTolerance = 0.001;
constexpr double smallestViewSpan = 0.002;
constexpr double playheadPageFraction = 0.15;

// The length of the playable range, 0 when it is empty or not a number.
double playableLength (const PlayerModel& model)
{
    const auto length = model.playableEnd() - model.playableStart();
    return std::isfinite (length) && length > 0.0 ? length : 0.0;
}
} // namespace

bool PlayerModel::isZoomed() const
{
    return viewLength > 0.0 && viewLength < playableLength (*this) - notZoomedTolerance;
}

double PlayerModel::visibleSpan() const
{
    const auto length = playableLength (*this);
    return viewLength > 0.0 && viewLength < length ? viewLength : length;
}

double PlayerModel::minimumViewSpan() const
{
    return std::min (duration(), smallestViewSpan);
}

double PlayerModel::viewStart() const
{
    const auto start = playableStart();

    if (! isZoomed())
        return start;

    return storedViewStart < start ? start : std::min (storedViewStart, playableEnd() - visibleSpan());
}

double PlayerModel::zoomLevel() const
{
    const auto length = playableLength (*this);
    const auto smallest = minimumViewSpan();

    if (length <= 0.0 || smallest >= length || smallest <= 0.0 || ! isZoomed())
        return 0.0;

    return std::log (length / visibleSpan()) / std::log (length / smallest);
}

void PlayerModel::resetView()
{
    storedViewStart = 0.0;
    viewLength = 0.0;
    notifyTimelineChanged();
}

void PlayerModel::toggleZoomToLoop()
{
    const auto length = playableLength (*this);

    if (length <= 0.0)
        return;

    if (! isZoomed() && loopA.has_value() && loopB.has_value() && *loopB - *loopA >= minimumLoopLength)
    {
        const auto pad = (*loopB - *loopA) * 0.25;
        const auto start = std::max (*loopA - pad, playableStart());
        const auto span = std::max (minimumViewSpan(), std::min (*loopB + pad, playableEnd()) - start);
        viewLength = span;
        storedViewStart = std::max (playableStart(), std::min (start, playableEnd() - span));
        notifyTimelineChanged();
        return;
    }

    resetView();
}

void PlayerModel::zoomBy (double amount, double anchorFraction)
{
    const auto length = playableLength (*this);

    if (length <= 0.0 || std::isnan (amount) || ! std::isfinite (anchorFraction))
        return;

    // At -1 and below the target span is unbounded: the whole range.
    if (amount <= -1.0)
    {
        resetView();
        return;
    }

    const auto span = visibleSpan();
    const auto newSpan = juce::jlimit (std::min (length, minimumViewSpan()), length, span / (amount + 1.0));

    if (newSpan >= 0.999 * length)
    {
        resetView();
        return;
    }

    const auto anchorTime = viewStart() + span * anchorFraction;
    const auto start = anchorTime - newSpan * anchorFraction;
    storedViewStart = start < playableStart() ? playableStart() : std::min (start, playableEnd() - newSpan);
    viewLength = newSpan;
    notifyTimelineChanged();
}

void PlayerModel::zoomAtPlayhead (int steps)
{
    const auto start = viewStart();
    const auto span = visibleSpan();
    auto anchor = 0.5;

    if (span > 0.0 && playhead >= start && playhead <= start + span)
        anchor = (playhead - start) / span;

    zoomBy (steps * 0.4, anchor);
}

void PlayerModel::scrollViewBy (double deltaPixels, double widthPixels)
{
    if (! isZoomed() || ! (widthPixels > 0.0) || ! std::isfinite (deltaPixels) || ! std::isfinite (widthPixels))
        return;

    const auto span = visibleSpan();
    const auto start = viewStart() + span * (-deltaPixels / widthPixels);
    storedViewStart = start < playableStart() ? playableStart() : std::min (start, playableEnd() - span);
    notifyTimelineChanged();
}

void PlayerModel::setZoomLevel (double level)
{
    const auto length = playableLength (*this);
    const auto smallest = minimumViewSpan();

    if (std::isnan (level) || length <= 0.0 || smallest >= length || smallest <= 0.0)
        return;

    if (level < 0.0 || std::min (level, 1.0) <= 0.005)
    {
        resetView();
        return;
    }

    const auto span = length * std::pow (smallest / length, std::min (level, 1.0));
    viewLength = span;
    const auto start = playhead - span * 0.5;
    storedViewStart = start < playableStart() ? playableStart() : std::min (start, playableEnd() - span);
    notifyTimelineChanged();
}

void PlayerModel::keepPlayheadVisible()
{
    if (! isZoomed())
        return;

    const auto start = viewStart();
    const auto span = visibleSpan();

    if (playhead < start || playhead > start + span)
    {
        const auto newStart = playhead - playheadPageFraction * span;
        storedViewStart = newStart < playableStart() ? playableStart() : std::min (newStart, playableEnd() - span);
        notifyTimelineChanged();
    }
}

//==============================================================================
void PlayerModel::setKeyboardExtent (double contentWidth, double viewWidth)
{
    if (! std::isfinite (contentWidth) || ! std::isfinite (viewWidth))
        return;

    keyboardMaxScroll = std::max (0.0, contentWidth - viewWidth);
    setKeyboardScroll (keyboardScroll);
}

void PlayerModel::setKeyboardScroll (double x)
{
    if (std::isnan (x))
        return;

    const auto clamped = x < 0.0 ? 0.0 : std::min (x, keyboardMaxScroll);

    if (clamped == keyboardScroll)
        return;

    keyboardScroll = clamped;
    notifyTimelineChanged();
}

void PlayerModel::scrollKeyboardBy (double deltaPixels)
{
    setKeyboardScroll (keyboardScroll - deltaPixels);
}

void PlayerModel::centreKeyboardOn (double pitch)
{
    if (! keyboardPitchToX || keyboardViewWidth <= 0.0 || ! std::isfinite (pitch))
        return;

    setKeyboardScroll (keyboardPitchToX (pitch) - keyboardViewWidth * 0.5);
}

} // namespace quenwick
