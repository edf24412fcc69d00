/*
 * Keeps the visible part of the timeline and the scroll of the keyboard strip. A timeline change
 * builds a ViewRange from the model, lets it do the arithmetic and hands it to applyView, which
 * stores and announces it only if it changed. The keyboard scroll is a pixel offset held between 0
 * and keyboardMaxScroll.
 */
#include "model/PlayerModel.h"

#include <cmath>

#include "base/ThreadCheck.h"

namespace quenwick
{

// Only the start and length are stored. The playable range and duration are read anew each time,
// so a changed trim counts at once.
ViewRange PlayerModel::currentView() const
{
    return { playableStart(), playableEnd(), duration(), storedViewStart, viewLength };
}

// The view comes by reference, so callers may change it in the second argument of the same call:
// the body runs after both and sees the new values.
void PlayerModel::applyView (const ViewRange& view, bool changed)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! changed)
        return;

    storedViewStart = view.storedStart();
    viewLength = view.length();
    notifyTimelineChanged();
}

bool PlayerModel::isZoomed() const
{
    return currentView().isZoomed();
}

double PlayerModel::visibleSpan() const
{
    return currentView().visibleSpan();
}

double PlayerModel::minimumViewSpan() const
{
    return currentView().minimumSpan();
}

double PlayerModel::viewStart() const
{
    return currentView().start();
}

double PlayerModel::zoomLevel() const
{
    return currentView().zoomLevel();
}

void PlayerModel::resetView()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.reset());
}

void PlayerModel::toggleZoomToLoop()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto loop = currentLoop();
    auto view = currentView();
    // The edges are read only from a usable loop; otherwise an empty range is passed.
    applyView (view, loop.isUsable() ? view.toggleZoomTo (*loop.a, *loop.b) : view.toggleZoomTo (0.0, 0.0));
}

void PlayerModel::zoomBy (double amount, double anchorFraction)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.zoomBy (amount, anchorFraction));
}

void PlayerModel::zoomAtPlayhead (int steps)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.zoomAbout (steps, playhead));
}

void PlayerModel::scrollViewBy (double deltaPixels, double widthPixels)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.scrollBy (deltaPixels, widthPixels));
}

void PlayerModel::setZoomLevel (double level)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.setZoomLevel (level, playhead));
}

void PlayerModel::keepPlayheadVisible()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto view = currentView();
    applyView (view, view.keepVisible (playhead));
}

//==============================================================================
void PlayerModel::setKeyboardGeometry (const KeyboardGeometry& geometry)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // One value that is not finite rejects the whole geometry, and the previous one stays in
    // force.
    for (const auto value : { geometry.contentWidth, geometry.viewWidth, geometry.originPitch, geometry.originX,
                              geometry.pixelsPerOctave })
        if (! std::isfinite (value))
            return;

    keyboardGeometry = geometry;
    // Content of 1200 in a view of 500 can scroll by 700; narrower content cannot scroll at all.
    // Setting the scroll again pulls an old offset of 800 back to 700.
    keyboardMaxScroll = std::max (0.0, geometry.contentWidth - geometry.viewWidth);
    setKeyboardScroll (keyboardScroll);
}

void PlayerModel::setKeyboardScroll (double x)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (std::isnan (x))
        return;

    const auto clamped = x < 0.0 ? 0.0 : std::min (x, keyboardMaxScroll);

    // Pushing on against either end stops here and causes no redraw.
    if (clamped == keyboardScroll)
        return;

    keyboardScroll = clamped;
    notifyTimelineChanged();
}

void PlayerModel::scrollKeyboardBy (double deltaPixels)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // The offset runs against the movement: from 100, a delta of 30 gives 70.
    setKeyboardScroll (keyboardScroll - deltaPixels);
}

void PlayerModel::centreKeyboardOn (double pitch)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto& g = keyboardGeometry;
    if (g.pixelsPerOctave <= 0.0 || g.viewWidth <= 0.0 || ! std::isfinite (pitch))
        return;

    // Puts the pitch in the middle of the view, as far as the limits allow. With originX 0, 120
    // pixels per octave and a view of 200, a pitch 18 above the origin lies at 180, so the scroll
    // is 80.
    setKeyboardScroll (g.xOf (pitch) - g.viewWidth * 0.5);
}

} // namespace quenwick
