/*
 * Turns wheel steps, drags, slider levels and loop bounds into one window, held as a start and a
 * length in seconds. The mutating methods work from the window as shown, through start() and
 * visibleSpan(), and store a start already fitted by clampedStart(). The readers fit it again,
 * since the constructor takes any stored window. Zooming out to nearly the whole range goes
 * through reset(), so "everything" is stored as a zero length.
 */
#include "model/ViewRange.h"

#include <algorithm>
#include <cmath>

namespace quenwick
{

namespace
{
constexpr double notZoomedTolerance = 0.001;
constexpr double smallestViewSpan = 0.002;
constexpr double playheadPageFraction = 0.15;
constexpr double zoomStep = 0.4;
constexpr double loopPadFraction = 0.25;
} // namespace

ViewRange::ViewRange (double playableStart, double playableEnd, double duration, double storedStart, double length)
    : first (playableStart), last (playableEnd), total (duration), stored (storedStart), span (length)
{
}

double ViewRange::playableLength() const
{
    // A reversed, empty or non-finite range counts as zero, which makes isZoomed() false and the
    // zoom operations return false.
    const auto length = last - first;
    return std::isfinite (length) && length > 0.0 ? length : 0.0;
}

double ViewRange::clampedStart (double wanted, double visible) const
{
    return wanted < first ? first : std::min (wanted, last - visible);
}

bool ViewRange::isZoomed() const
{
    return span > 0.0 && span < playableLength() - notZoomedTolerance;
}

double ViewRange::visibleSpan() const
{
    const auto length = playableLength();
    return span > 0.0 && span < length ? span : length;
}

double ViewRange::minimumSpan() const
{
    return std::min (total, smallestViewSpan);
}

double ViewRange::start() const
{
    if (! isZoomed())
        return first;

    return clampedStart (stored, visibleSpan());
}

double ViewRange::zoomLevel() const
{
    const auto length = playableLength();
    const auto smallest = minimumSpan();

    if (length <= 0.0 || smallest >= length || smallest <= 0.0 || ! isZoomed())
        return 0.0;

    // With 200 s playable and a 0.002 s minimum, a span of 0.632 s gives 0.5; setZoomLevel() is
    // the inverse.
    return std::log (length / visibleSpan()) / std::log (length / smallest);
}

bool ViewRange::reset()
{
    stored = 0.0;
    span = 0.0;
    return true;
}

bool ViewRange::zoomBy (double amount, double anchorFraction)
{
    const auto length = playableLength();

    if (length <= 0.0 || std::isnan (amount) || ! std::isfinite (anchorFraction))
        return false;

    // At -1 and below the target span is unbounded: the whole range.
    if (amount <= -1.0)
        return reset();

    const auto visible = visibleSpan();
    // The inner minimum keeps the lower bound from exceeding the upper, which std::clamp requires,
    // when the playable range is shorter than the minimum span.
    const auto newSpan = std::clamp (visible / (amount + 1.0), std::min (length, minimumSpan()), length);

    if (newSpan >= 0.999 * length)
        return reset();

    // Must be worked out before stored and span change, since start() reads both. The time at the
    // anchor fraction then stays put unless clamping moves the window.
    const auto anchorTime = start() + visible * anchorFraction;
    stored = clampedStart (anchorTime - newSpan * anchorFraction, newSpan);
    span = newSpan;
    return true;
}

bool ViewRange::zoomAbout (int steps, double time)
{
    const auto from = start();
    const auto visible = visibleSpan();
    auto anchor = 0.5;

    if (visible > 0.0 && time >= from && time <= from + visible)
        anchor = (time - from) / visible;

    // Steps are summed, not compounded: -2 gives -0.8, a span five times as long, and -3 passes -1
    // and shows everything.
    return zoomBy (steps * zoomStep, anchor);
}

bool ViewRange::setZoomLevel (double level, double centre)
{
    const auto length = playableLength();
    const auto smallest = minimumSpan();

    if (std::isnan (level) || length <= 0.0 || smallest >= length || smallest <= 0.0)
        return false;

    if (level < 0.0 || std::min (level, 1.0) <= 0.005)
        return reset();

    span = length * std::pow (smallest / length, std::min (level, 1.0));
    stored = clampedStart (centre - span * 0.5, span);
    return true;
}

bool ViewRange::scrollBy (double deltaPixels, double widthPixels)
{
    if (! isZoomed() || ! (widthPixels > 0.0) || ! std::isfinite (deltaPixels) || ! std::isfinite (widthPixels))
        return false;

    const auto visible = visibleSpan();
    // Dragging right shows earlier times: 50 of 500 pixels moves a 10 s window back 1 s.
    stored = clampedStart (start() + visible * (-deltaPixels / widthPixels), visible);
    return true;
}

bool ViewRange::keepVisible (double time)
{
    if (! isZoomed())
        return false;

    const auto from = start();
    const auto visible = visibleSpan();

    // Written so that a NaN time leaves the window alone.
    if (! (time < from || time > from + visible))
        return false;

    stored = clampedStart (time - playheadPageFraction * visible, visible);
    return true;
}

bool ViewRange::toggleZoomTo (double a, double b)
{
    if (playableLength() <= 0.0)
        return false;

    if (isZoomed() || ! (b > a))
        return reset();

    // For 10 to 14 s the pad is 1 s, showing 9 to 15 s; at the range's ends it is cut short.
    const auto pad = (b - a) * loopPadFraction;
    const auto from = std::max (a - pad, first);
    const auto newSpan = std::max (minimumSpan(), std::min (b + pad, last) - from);
    span = newSpan;
    stored = std::max (first, std::min (from, last - newSpan));
    return true;
}

} // namespace quenwick
