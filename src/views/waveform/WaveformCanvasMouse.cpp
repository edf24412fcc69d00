/*
 * Turns pointer events into hover state, drag previews and changes of the model. A left press
 * picks a drag mode from what lies under it; a pending mode becomes a real drag once the pointer
 * has moved far enough, and otherwise the release counts as a click. Releasing a real drag commits
 * its preview. Middle-button drags keep their own flag and only scroll, while the wheel and pinch
 * gestures scroll or zoom the view without touching the drag mode.
 */
#include "views/waveform/WaveformCanvas.h"

#include <algorithm>
#include <cmath>

// The canvas's pointer: hover, clicks, drags of the loop, notes and markers, and the wheel.
namespace quenwick
{

void WaveformCanvas::setCursorKind (CursorKind kind)
{
    cursorKind = kind;
    switch (kind)
    {
        case resizeCursor:   setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case pointingCursor: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case draggingCursor: setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case normalCursor:   setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

WaveformCanvas::CursorKind WaveformCanvas::cursorForPoint (juce::Point<float> point, float grab) const
{
    const auto e = edges();
    if (! e.isRange())
        return normalCursor;

    const auto m = mapping();
    const auto xa = m.timeToX (*e.a), xb = m.timeToX (*e.b);
    // The edges are tested before the inside, so a narrow loop can still be resized.
    if (std::abs (point.x - xa) <= grab || std::abs (point.x - xb) <= grab)
        return resizeCursor;
    // The 6 pixels leave a gap beside each edge even when grab is smaller. A loop 12 pixels wide
    // or less has no inside to slide by: edges at 100 and 112 would need 106 < x < 106.
    if (xa + 6.0f < point.x && point.x < xb - 6.0f)
        return draggingCursor;
    return normalCursor;
}

void WaveformCanvas::mouseMove (const juce::MouseEvent& e)
{
    if (dragMode != WaveformDrag::none)
        return;

    const auto noteBefore = hoveredNoteId;
    const auto markerBefore = hoveredMarkerId;
    const auto p = e.position;

    // The first hit wins: badge, marker, note, then the loop's edges. Each branch clears the id it
    // does not set, so at most one of the two hover ids is held.
    if (hitLoopBadge (p))
    {
        hoveredNoteId.reset();
        hoveredMarkerId.reset();
        setCursorKind (pointingCursor);
    }
    else if (const auto marker = markerAt (p))
    {
        hoveredMarkerId = marker->id;
        hoveredNoteId.reset();
        setCursorKind (pointingCursor);
    }
    else if (const auto note = noteChipAt (p))
    {
        hoveredNoteId = note->id;
        hoveredMarkerId.reset();
        setCursorKind (pointingCursor);
    }
    else
    {
        hoveredNoteId.reset();
        hoveredMarkerId.reset();
        setCursorKind (cursorForPoint (p, WaveformGeometry::grabDistance (p.y)));
    }

    // The hovered ids are part of what the picture shows, so only a change of them needs a
    // repaint; a new cursor alone does not.
    if (noteBefore != hoveredNoteId || markerBefore != hoveredMarkerId)
        repaintAll();
}

void WaveformCanvas::mouseExit (const juce::MouseEvent&)
{
    const auto hadHover = hoveredNoteId.has_value() || hoveredMarkerId.has_value();
    hoveredNoteId.reset();
    hoveredMarkerId.reset();

    // A drag that leaves the canvas goes on, so it keeps its cursor.
    if (dragMode == WaveformDrag::none)
        setCursorKind (normalCursor);
    if (hadHover)
        repaintAll();
}

void WaveformCanvas::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (e.mods.isMiddleButtonDown())
    {
        middleDragActive = true;
        lastMiddleX = e.position.x;
        setCursorKind (draggingCursor);
        return;
    }

    const auto m = mapping();
    const auto p = e.position;
    const auto t = m.xToTime (p.x);

    dragMode = WaveformDrag::none;
    selectionStart = grabOffset = loopLength = 0.0;
    draggedMarkerId = juce::Uuid::null();
    anchorTime = t;

    // With nothing loaded there is no time to select or seek to: a drag would leave a loop of
    // nothing behind for the next track.
    if (m.duration <= 0.0)
        return;

    const auto marker = markerAt (p);
    const auto edgesNow = edges();

    WaveformDrag::Press press;
    press.onLoopBadge = hitLoopBadge (p);
    // The remove box does not count as the flag, so a press there does not report a marker drag
    // and can end as a click, which mouseUp answers by removing the marker.
    press.onMarkerFlag = marker.has_value() && ! markerRemoveBox (markerFlagRect (*marker)).contains (p);
    press.a = edgesNow.a;
    press.b = edgesNow.b;
    press.time = t;
    // Turns the grab distance from pixels into seconds: 6 pixels in a view of 20 s over 1000
    // pixels make 0.12 s. The max keeps a zero width from dividing by zero.
    press.grabTime = m.span * WaveformGeometry::grabDistance (p.y) / std::max (1.0, (double) getWidth());
    press.alt = e.mods.isAltDown();
    dragMode = WaveformDrag::modeForPress (press);

    switch (dragMode)
    {
        case WaveformDrag::markerDrag:
            // Reading marker here relies on modeForPress giving markerDrag only when onMarkerFlag
            // is set, which implies a marker.
            draggedMarkerId = marker->id;
            setCursorKind (pointingCursor);
            break;
        case WaveformDrag::loopStartEdge:
        case WaveformDrag::loopEndEdge:
            setCursorKind (resizeCursor);
            break;
        case WaveformDrag::pendingSlide:
            // Both are taken once at the press, because edges() follows the preview as soon as the
            // loop moves. A press at 11 s in a loop from 10 to 14 gives an offset of 1 and a
            // length of 4.
            grabOffset = t - *edgesNow.a;
            loopLength = *edgesNow.b - *edgesNow.a;
            break;
        default:
            break;
    }
}

void WaveformCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (middleDragActive)
    {
        model->scrollViewBy (e.position.x - lastMiddleX, getWidth());
        // Each event scrolls by the step since the last one, so this must be updated every time or
        // the steps would add up twice.
        lastMiddleX = e.position.x;
        return;
    }

    if (dragMode == WaveformDrag::none || e.mods.isRightButtonDown())
        return;

    const auto t = xToTime (e.position.x);
    const auto dx = std::lround (e.position.x - e.mouseDownPosition.x);
    // Distance is measured from the press in whole pixels. It matters only for the two pending
    // modes; once one has become a drag, moving back does not make it a click again.
    const auto moved = std::abs (dx) > WaveformDrag::clickTolerance;
    const auto edgesNow = edges();

    switch (dragMode)
    {
        case WaveformDrag::pendingSelection:
            if (moved)
            {
                dragMode = WaveformDrag::drawingSelection;
                // The selection begins at the press, not where the tolerance was passed, so its
                // first pixels are not lost.
                selectionStart = anchorTime;
                model->setSelectionPreview (selectionStart, t);
            }
            break;

        case WaveformDrag::pendingSlide:
            if (! moved)
                break;
            dragMode = WaveformDrag::slidingLoop;
            setCursorKind (draggingCursor);
            // The event that passes the tolerance already moves the loop.
            [[fallthrough]];

        case WaveformDrag::slidingLoop:
        {
            const auto [a, b] = WaveformDrag::slideLoop (t, grabOffset, loopLength, model->duration());
            model->setSelectionPreview (a, b);
            break;
        }

        case WaveformDrag::drawingSelection:
            model->setSelectionPreview (selectionStart, t);
            break;

        case WaveformDrag::loopStartEdge:
            // The edge that is not dragged is read anew from the current preview or loop; without
            // it there is no pair to preview.
            if (edgesNow.b.has_value())
            {
                const auto [a, b] = WaveformDrag::dragStartEdge (t, *edgesNow.b);
                model->setSelectionPreview (a, b);
            }
            break;

        case WaveformDrag::loopEndEdge:
            if (edgesNow.a.has_value())
            {
                const auto [a, b] = WaveformDrag::dragEndEdge (*edgesNow.a, t);
                model->setSelectionPreview (a, b);
            }
            break;

        case WaveformDrag::markerDrag:
            model->setMarkerDragPreview (draggedMarkerId, t);
            break;

        case WaveformDrag::none:
        case WaveformDrag::loopBadge:
            break;
    }
}

void WaveformCanvas::mouseUp (const juce::MouseEvent& e)
{
    if (middleDragActive)
    {
        middleDragActive = false;
        setCursorKind (normalCursor);
        return;
    }

    if (e.mods.isRightButtonDown())
        return;

    const auto t = xToTime (e.position.x);
    const auto press = e.mouseDownPosition;

    switch (dragMode)
    {
        case WaveformDrag::drawingSelection:
            // The flag tells a newly drawn selection from a loop that was only resized or slid.
            model->commitSelection (true);
            break;

        case WaveformDrag::loopStartEdge:
        case WaveformDrag::loopEndEdge:
        case WaveformDrag::slidingLoop:
            model->commitSelection (false);
            break;

        case WaveformDrag::markerDrag:
            model->commitMarkerDrag();
            break;

        case WaveformDrag::loopBadge:
            if (model->isPlaying())
                model->stopAndRewind();
            else if (model->currentLoop().a.has_value())
                model->playFromLoopStart();
            break;

        case WaveformDrag::none:
            break;

        case WaveformDrag::pendingSelection:
        case WaveformDrag::pendingSlide:
            // Hits are tested where the button went down, since a click may drift by the
            // tolerance. The marker comes before the note, as in mouseMove.
            if (const auto marker = markerAt (press))
            {
                model->removeMarker (*marker);
                // The marker under the pointer is gone, and its id would otherwise stay hovered
                // until the next move.
                hoveredMarkerId.reset();
            }
            else if (const auto note = noteChipAt (press))
            {
                model->loopNote (*note);
                model->setNotesPanelVisible (true);
            }
            else
            {
                const auto e2 = edges();
                // The end is exclusive: with a loop from 10 to 14 s, a click at 10 keeps it and
                // one at 14 clears it if it is enabled.
                const auto inLoop = e2.a.has_value() && e2.b.has_value() && *e2.a <= t && t < *e2.b;
                if (model->currentLoop().enabled && ! inLoop)
                    model->clearLoop();
                model->seek (t);
                if (model->isPlaying())
                    model->setPlayStart (t);
            }
            break;
    }

    dragMode = WaveformDrag::none;
    anchorTime = selectionStart = grabOffset = loopLength = 0.0;
    draggedMarkerId = juce::Uuid::null();
    // Only the loop's edges decide the cursor here; badge, marker and note get theirs back at the
    // next mouseMove.
    setCursorKind (cursorForPoint (e.position, 6.0f));
}

void WaveformCanvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
        return;

    // These have click actions of their own, so a double click on them does not zoom.
    if (markerAt (e.position) || noteChipAt (e.position) || hitLoopBadge (e.position))
        return;

    model->toggleZoomToLoop();
}

void WaveformCanvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto w = getWidth();
    if (w <= 0)
        return;

    const auto c = wheel.isSmooth ? 512.0 : 256.0;
    const auto dx = (double) wheel.deltaX * c, dy = (double) wheel.deltaY * c;

    // The stronger axis decides, so a slanted gesture never scrolls and zooms at once; a tie goes
    // to zooming.
    if (std::abs (dx) > std::abs (dy))
    {
        model->scrollViewBy (dx, w);
        return;
    }

    // A deltaY of 0.1 gives 0.1 * 512 * 0.006, about 0.31, on a smooth device; on a stepped wheel
    // 0.1 * 256 * 0.05 is 1.28, cut to 0.5.
    const auto amount = juce::jlimit (-0.5, 0.5, (wheel.isSmooth ? 0.006 : 0.05) * dy);
    if (amount == 0.0)
        return;

    // The pointer's place is passed as a fraction of the width: x 250 of 1000 gives 0.25.
    model->zoomBy (amount, (double) e.position.x / w);
}

void WaveformCanvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // A factor of 1 means no change, so 1.1 zooms by about 0.1 and 0.9 by about -0.1.
    if (getWidth() > 0)
        model->zoomBy ((double) scaleFactor - 1.0, (double) e.position.x / getWidth());
}

} // namespace quenwick
