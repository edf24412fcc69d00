/*
 * Drives a PlayerModel over a library holding one track and checks what reaches the stored track:
 * how markers are numbered, found, dragged and removed, and what clearing everything leaves
 * behind. Each case builds its own TestLibrary, opens the track, calls the model and then reads
 * the track back from the library. A drag has two stages, a preview that only the model holds and
 * a commit that stores it, and a listener log counts the notice each one sends.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/ModelObservers.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
Marker makeMarker (int id, int number, double time)
{
    Marker marker;
    marker.id = idNumber (id);
    marker.number = number;
    marker.time = time;
    return marker;
}

// One 4-second track with audio and the given markers, loaded.
PlayerModel& openWithMarkers (TestLibrary& lib, std::vector<Marker> markers)
{
    auto track = makeTrack (1, "Tune");
    track.markers = std::move (markers);
    lib.add (track, true);
    return lib.open (1);
}

// Keeps the stored order, which the tests rely on to see where a marker was added or which one
// went.
std::vector<int> numbersOf (const std::vector<Marker>& markers)
{
    return collect (markers, [] (const Marker& m) { return m.number; });
}
} // namespace

// A new marker gets the highest number plus one, and at least 1: 1 and 4 give 5, while 0 and -3
// give 1. Gaps are not filled, so removing 2 from 1, 2, 3 leads to 4. At the largest int there is
// no next number, and nothing is added.
TEST (Markers, NumbersOfNewMarkers)
{
    struct Case
    {
        std::vector<Marker> existing;
        int removedId; // 0: none
        std::vector<int> after;
        bool added = true;
    };

    const std::vector<Case> cases {
        { {}, 0, { 1 } },
        { { makeMarker (31, 1, 0.5), makeMarker (32, 4, 1.0) }, 0, { 1, 4, 5 } },
        { { makeMarker (31, 1, 0.5), makeMarker (32, 2, 1.0), makeMarker (33, 3, 1.5) }, 32, { 1, 3, 4 } },
        { { makeMarker (31, 0, 0.5), makeMarker (32, -3, 1.0) }, 0, { 0, -3, 1 } },
        { { makeMarker (31, std::numeric_limits<int>::max(), 0.5) }, 0, { std::numeric_limits<int>::max() }, false },
    };

    for (const auto& c : cases)
    {
        TestLibrary lib;
        auto& model = openWithMarkers (lib, c.existing);

        // The number 0 and time 0.0 match no marker in that row, so the removal has to go by id
        // alone.
        if (c.removedId != 0)
            model.removeMarker (makeMarker (c.removedId, 0, 0.0));

        model.seek (2.25);
        model.addMarkerAtPlayhead();
        EXPECT_EQ (numbersOf (lib.track (1).markers), c.after);

        if (c.added)
        {
            EXPECT_NEAR (lib.track (1).markers.back().time, 2.25, 1.0e-6);
        }
        // Neither adding nor removing a marker creates an undo step.
        EXPECT_TRUE (model.getUndoList().empty());
    }
}

TEST (Markers, NothingIsAddedWithoutAudio)
{
    TestLibrary lib;
    lib.add (makeTrack (1, "No file"));
    auto& model = lib.open (1);
    // Makes sure the track is the current one, so that the missing audio, not a missing selection,
    // explains the empty result.
    ASSERT_EQ (model.getCurrentTrackId(), idNumber (1));

    model.addMarkerAtPlayhead();
    EXPECT_TRUE (lib.track (1).markers.empty());
}

TEST (Markers, RemovingAndSeeking)
{
    // Markers 1 and 2 lie 0.5 s on either side of 2.0 s; two markers bear the number 3.
    const std::vector<Marker> markers { makeMarker (31, 3, 3.5), makeMarker (32, 1, 2.5), makeMarker (33, 2, 1.5),
                                        makeMarker (34, 3, 0.25) };

    TestLibrary lib;
    auto& model = openWithMarkers (lib, markers);

    model.seekToMarkerNumber (3);
    EXPECT_NEAR (model.getPlayhead(), 3.5, 1.0e-6) << "the first in the track's order";
    model.seekToMarkerNumber (7);
    EXPECT_NEAR (model.getPlayhead(), 3.5, 1.0e-6) << "no such number";
    model.seekToMarker (markers[3]);
    EXPECT_NEAR (model.getPlayhead(), 0.25, 1.0e-6);

    // Markers 1 and 2 are both 0.5 s away; number 1 is stored earlier and goes.
    model.seek (2.0);
    model.removeNearestMarker();
    EXPECT_EQ (numbersOf (lib.track (1).markers), (std::vector<int> { 3, 2, 3 })) << "of two as near, the one added first";

    model.removeMarker (makeMarker (77, 1, 0.0));
    EXPECT_EQ (lib.track (1).markers.size(), 3u);

    model.clearMarkers();
    EXPECT_TRUE (lib.track (1).markers.empty());
    model.removeNearestMarker(); // nothing left: nothing happens
}

// A target outside the 4-second track is clamped already in the preview: 99.0 shows as 4.0 and
// -1.0 as 0.0, and the commit stores that same value.
TEST (Markers, DraggingClampsToTheTrack)
{
    struct Case
    {
        double to;
        double stored;
    };

    const std::vector<Case> cases { { 2.5, 2.5 }, { 99.0, 4.0 }, { -1.0, 0.0 } };

    for (const auto& c : cases)
    {
        TestLibrary lib;
        auto& model = openWithMarkers (lib, { makeMarker (31, 1, 1.0) });
        // Attached after the track is open, so notices sent while opening are not counted.
        ListenerLog log (model);

        model.setMarkerDragPreview (idNumber (31), c.to);
        ASSERT_TRUE (model.getMarkerDragPreview().has_value());
        EXPECT_NEAR (model.getMarkerDragPreview()->time, c.stored, 1.0e-6);
        EXPECT_EQ (lib.track (1).markers[0].time, 1.0) << "a preview stores nothing";
        EXPECT_EQ (log.timelineCalls, 1);

        model.commitMarkerDrag();
        EXPECT_FALSE (model.getMarkerDragPreview().has_value());
        EXPECT_NEAR (lib.track (1).markers[0].time, c.stored, 1.0e-6);
        EXPECT_EQ (log.timelineCalls, 2);

        // The first commit used up the preview, so a second one neither stores nor notifies.
        model.commitMarkerDrag();
        EXPECT_EQ (log.timelineCalls, 2) << "nothing to commit";
    }
}

TEST (Markers, MovingIgnoresUnknownIdsAndNonsense)
{
    TestLibrary lib;
    auto& model = openWithMarkers (lib, { makeMarker (31, 1, 1.0) });
    // A copy of the whole document, so that a stray change anywhere in it would show, not just one
    // to the marker's time.
    const auto before = lib.document();

    model.moveMarker (idNumber (77), 2.0);
    model.moveMarker (idNumber (31), std::numeric_limits<double>::quiet_NaN());
    model.setMarkerDragPreview (idNumber (31), std::numeric_limits<double>::infinity());
    // Had the infinite preview been accepted, this commit would store it.
    model.commitMarkerDrag();
    EXPECT_EQ (lib.document(), before);

    model.moveMarker (idNumber (31), 3.0);
    EXPECT_EQ (lib.track (1).markers[0].time, 3.0);
}

// Clearing empties the stored track, the model's own loop, active lick and selection, and the
// engine's loop. The undo step covers only the licks.
TEST (Markers, ClearAllAndItsUndo)
{
    TestLibrary lib;
    auto track = makeTrack (1, "Tune", { makeNote (11, "Head", 0.5, 1.0), makeNote (12, "Tail", 2.0, 3.0) });
    track.markers = { makeMarker (31, 1, 1.0) };
    track.loopA = 2.0;
    track.loopB = 3.0;
    track.loopEnabled = true;
    lib.add (track, true);
    auto& model = lib.open (1);
    // Points at a lick that is about to be deleted; the id must not outlive it.
    PlayerModelTestAccess::activeLickId (model) = idNumber (12);
    model.setSelectionPreview (0.5, 1.5);
    ListenerLog log (model);

    model.clearAll();
    EXPECT_TRUE (lib.track (1).licks.empty());
    EXPECT_TRUE (lib.track (1).markers.empty());
    EXPECT_FALSE (lib.track (1).loopA.has_value());
    EXPECT_FALSE (lib.track (1).loopEnabled);
    EXPECT_FALSE (model.currentLoop().a.has_value() || model.currentLoop().b.has_value() || model.currentLoop().enabled);
    EXPECT_FALSE (model.getActiveLickId().has_value());
    EXPECT_FALSE (model.getSelectionPreviewA().has_value() || model.isSelectionDragActive());
    EXPECT_FALSE (engineHasLoop (model));
    // How many notices clearing sends is left open; at least one must arrive.
    EXPECT_GE (log.timelineCalls, 1);
    // Stops here if the list is empty, since the next line reads its first entry.
    ASSERT_EQ (model.getUndoList().size(), 1u);
    EXPECT_EQ (model.getUndoList()[0].description, "cleared notes");

    model.undo();
    EXPECT_EQ (lib.track (1).licks, track.licks);
    EXPECT_TRUE (lib.track (1).markers.empty()) << "markers and loop stay cleared";
    EXPECT_FALSE (lib.track (1).loopA.has_value());
}

} // namespace quenwick::test
