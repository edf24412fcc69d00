/*
 * Adds, moves, removes and seeks to markers of the current track. Lookups work on a copy of the
 * track, while edits go through store->updateTrack and change the stored one. A drag has two
 * stages: the preview changes only markerDragPreview, and the commit writes the last previewed
 * time once, through moveMarker.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
// The pointer leads into the track's own vector and is valid only until markers are added or
// removed.
Marker* findMarker (Track& track, const juce::Uuid& markerId)
{
    for (auto& marker : track.markers)
        if (marker.id == markerId)
            return &marker;

    return nullptr;
}

// Asked before an update, so an unknown id does not touch the store.
bool holdsMarker (const Track& track, const juce::Uuid& markerId)
{
    return std::any_of (track.markers.begin(), track.markers.end(), [&] (const Marker& m) { return m.id == markerId; });
}
} // namespace

void PlayerModel::addMarkerAtPlayhead()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! currentTrackId.has_value() || ! isFileLoaded())
        return;

    const auto time = playhead;

    store->updateTrack (*currentTrackId, [time] (Track& t)
    {
        // Numbers follow the largest one and gaps are not refilled: 1, 2 and 5 give 6, and an
        // empty list gives 1.
        int largest = 0;

        for (const auto& marker : t.markers)
            largest = std::max (largest, marker.number);

        // A hand-edited number at the top of the range must not wrap around.
        if (largest == std::numeric_limits<int>::max())
            return;

        Marker marker;
        marker.id = juce::Uuid();
        marker.number = largest + 1;
        marker.time = time;
        t.markers.push_back (marker);
    });
}

void PlayerModel::removeMarker (const Marker& marker)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value())
        return;

    // Copied because the caller's marker may sit in the very vector that is about to shrink.
    const auto id = marker.id;

    if (! holdsMarker (*track, id))
        return;

    store->updateTrack (track->id, [id] (Track& t)
    {
        erase_if (t.markers, [&] (const Marker& m) { return m.id == id; });
    });
}

void PlayerModel::removeNearestMarker()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // The local copy keeps the pointer to the nearest marker valid until the removal.
    const auto markers = currentMarkers();

    if (markers.empty())
        return;

    const Marker* nearest = nullptr;
    double best = 0.0;

    for (const auto& marker : markers)
    {
        const auto distance = std::abs (marker.time - playhead);

        // The strict comparison lets the earlier entry win a tie: with the playhead at 5, markers
        // at 4 and 6 are equally near and the first in the list goes.
        if (nearest == nullptr || distance < best)
        {
            nearest = &marker;
            best = distance;
        }
    }

    removeMarker (*nearest);
}

void PlayerModel::clearMarkers()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (const auto track = currentTrack())
        store->updateTrack (track->id, [] (Track& t) { t.markers.clear(); });
}

void PlayerModel::seekToMarkerNumber (int number)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    for (const auto& marker : currentMarkers())
    {
        // If two markers share a number, the first in the list is used; an unknown number does
        // nothing.
        if (marker.number == number)
        {
            seek (marker.time);
            return;
        }
    }
}

void PlayerModel::seekToMarker (const Marker& marker)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    seek (marker.time);
}

void PlayerModel::moveMarker (const juce::Uuid& markerId, double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value() || ! std::isfinite (seconds))
        return;

    // The inner max keeps the upper limit from falling below the lower one. In a track of 200 s,
    // 230 becomes 200 and -3 becomes 0.
    const auto time = juce::jlimit (0.0, std::max (0.0, duration()), seconds);

    if (! holdsMarker (*track, markerId))
        return;

    store->updateTrack (track->id, [&] (Track& t)
    {
        // Looked up again, since the track above is a copy and the change has to reach the stored
        // marker.
        if (auto* marker = findMarker (t, markerId))
            marker->time = time;
    });
}

void PlayerModel::setMarkerDragPreview (const juce::Uuid& markerId, double seconds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! std::isfinite (seconds))
        return;

    markerDragPreview = MarkerDragPreview { markerId, juce::jlimit (0.0, std::max (0.0, duration()), seconds) };
    notifyTimelineChanged();
}

void PlayerModel::commitMarkerDrag()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! markerDragPreview.has_value())
        return;

    const auto preview = *markerDragPreview;
    // Cleared before the move, so whoever reacts to the stored change no longer finds a preview.
    markerDragPreview.reset();

    // Does nothing if the marker was removed during the drag.
    moveMarker (preview.markerId, preview.time);
    notifyTimelineChanged();
}

void PlayerModel::clearAll()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // This step leaves an undo entry; clearMarkers pushes none.
    clearNotes();
    clearMarkers();
    clearLoop();
}

} // namespace quenwick
