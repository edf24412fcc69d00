/*
 * Exercises how a PlayerModel selects notes, steps from one to the next and edits note groups,
 * over a library in a temporary folder. A test fills a TestLibrary first and then calls open(),
 * which moves the store into the model, so tracks must be added before that call. From then on
 * lib.track() and lib.document() read the model's own store, and the checks compare what an action
 * stored with what the model reports. Table tests build a new library for each case, so no
 * selection or edit carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// Notes of track 1, stored in this order: 11 at 4 s, 12 at 1 s, 13 at 2 s, 14 at 3 s, 15 at 0.5 s.
// Note group 21 = {13, 12}, group 22 = {15}, collapsed. The panel shows group 21 (12, 13) and
// group 22 (nothing) by their earliest start (22 first), then 14, 11.
Track noteGroupTrack()
{
    // Five seconds instead of the default four, because note 11 ends at 4.5 s and has to lie
    // within the track and the media file made from its duration. Stored order (11 first) and
    // start order (15 first) differ, so a result shows which of the two a method follows.
    auto track = makeTrack (1, "Tune", { makeNote (11, "Eleven", 4.0, 4.5), makeNote (12, "Twelve", 1.0, 1.5),
                                         makeNote (13, "Thirteen", 2.0, 2.5), makeNote (14, "Fourteen", 3.0, 3.5),
                                         makeNote (15, "Fifteen", 0.5, 0.9) }, 5.0);
    // Group 22 has a single member, so taking note 15 out of it empties the group and shows what
    // becomes of it.
    track.noteGroups = { makeGroup (21, "Pair", { 13, 12 }), makeGroup (22, "Hidden", { 15 }, true) };
    return track;
}
} // namespace

TEST (NoteSelection, ShiftAndCtrlClicks)
{
    enum class Click { shift, ctrl };

    struct Case
    {
        const char* what;
        // Numbers for idNumber(); an empty value means that the model starts without such a note.
        std::optional<int> anchor, active;
        std::set<juce::Uuid> before;
        Click click;
        int clicked;
        std::set<juce::Uuid> selection;
        // Empty means that the model must report no anchor afterwards.
        std::optional<int> anchorAfter;
    };

    // Shift ranges run over the notes as the panel shows them: 12, 13, 14, 11. From active note 12
    // to a click on 11 that takes all four; from anchor 11 up to 13 it takes 13, 14 and 11. The
    // anchor wins over the active note and stays put, while a range from the active note leaves
    // the anchor unset. Note 15 is not shown, so it cannot begin a range and the click selects 14
    // alone. Ctrl moves the anchor when it adds a note but not when it removes one.
    const std::vector<Case> cases {
        { "shift without anchor or active note", {}, {}, idSet ({ 11 }), Click::shift, 13, idSet ({ 13 }), 13 },
        { "shift from the active note", {}, 12, {}, Click::shift, 11, idSet ({ 12, 13, 14, 11 }), {} },
        { "shift from the anchor upwards", 11, 12, idSet ({ 11 }), Click::shift, 13, idSet ({ 13, 14, 11 }), 11 },
        { "shift from a note in a collapsed group", 15, {}, idSet ({ 15 }), Click::shift, 14, idSet ({ 14 }), 14 },
        { "ctrl on a selected note", 12, {}, idSet ({ 12, 14 }), Click::ctrl, 14, idSet ({ 12 }), 12 },
        { "ctrl on another note", 12, {}, idSet ({ 12 }), Click::ctrl, 11, idSet ({ 11, 12 }), 11 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        lib.add (noteGroupTrack());
        auto& model = lib.open (1);
        // This range matches no note of the track, so a click that also looped its note would move
        // the start away from 9.0 and fail the last check.
        placeLoop (model, 9.0, 9.5);

        // Written straight into the model, so that a case can combine anchor and active note
        // freely, for example active note 12 with no anchor.
        if (c.anchor.has_value())
            PlayerModelTestAccess::lickAnchor (model) = idNumber (*c.anchor);
        if (c.active.has_value())
            PlayerModelTestAccess::activeLickId (model) = idNumber (*c.active);
        model.selectLicks (c.before);

        if (c.click == Click::shift)
            model.extendLickSelection (idNumber (c.clicked));
        else
            model.toggleLickSelection (idNumber (c.clicked));

        EXPECT_EQ (model.getSelectedLicks(), c.selection);
        EXPECT_EQ (model.getLickAnchor(), c.anchorAfter.has_value() ? std::optional (idNumber (*c.anchorAfter)) : std::nullopt);
        EXPECT_EQ (model.currentLoop().a, 9.0) << "the loop is not touched";
    }
}

TEST (NoteSelection, IncludingAndPlainClick)
{
    TestLibrary lib;
    lib.add (noteGroupTrack(), true);
    auto& model = lib.open (1);
    model.selectLicks (idSet ({ 11, 14 }));

    // A note inside the selection stands for the whole selection, one outside it for itself alone.
    EXPECT_EQ (model.lickSelectionIncluding (idNumber (14)), idSet ({ 11, 14 }));
    EXPECT_EQ (model.lickSelectionIncluding (idNumber (12)), idSet ({ 12 }));

    // A plain click selects the note alone and loops it (playback itself needs a device).
    model.selectOnlyLick (lib.track (1).licks[2]);
    // licks[2] is note 13, the third in stored order, from 2.0 to 2.5 s. It replaces the selection
    // of 11 and 14.
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 }));
    EXPECT_EQ (model.getLickAnchor(), idNumber (13));
    EXPECT_EQ (model.getActiveLickId(), idNumber (13));
    EXPECT_EQ (model.currentLoop().a, 2.0);
    EXPECT_EQ (model.currentLoop().b, 2.5);
    EXPECT_TRUE (model.currentLoop().enabled);
}

TEST (NoteSelection, StepNoteGoesByStoredOrder)
{
    struct Case
    {
        const char* what;
        // The loop before the step. It decides which note the step starts from, as no active note
        // is set here.
        std::optional<double> a, b;
        int delta;
        int expected;
    };

    // The starting point is the note whose range equals the loop. A loop of 0.0 to 0.7 s overlaps
    // note 15 but is not its 0.5 to 0.9 s, so it counts as no note: forward then enters the list
    // at its first note, 11, and back at its last, 15. Steps stop at both ends and do not wrap.
    // From 1.0 to 1.5 s, which is note 12, a delta of 2 passes 13 and lands on 14.
    const std::vector<Case> cases {
        { "forward from a loop of no note", 0.0, 0.7, 1, 11 },
        { "back from a loop of no note", 0.0, 0.7, -1, 15 },
        { "back without a loop", {}, {}, -1, 15 },
        { "forward from the first stored", 4.0, 4.5, 1, 12 },
        { "back from the first stored stays", 4.0, 4.5, -1, 11 },
        { "forward from the last stored stays", 0.5, 0.9, 1, 15 },
        { "forward to the earliest start, added last", 3.0, 3.5, 1, 15 },
        { "two steps", 1.0, 1.5, 2, 14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        lib.add (noteGroupTrack(), true);
        auto& model = lib.open (1);
        placeLoop (model, c.a, c.b, false);

        model.stepNote (c.delta);

        // A case gives just a number, so the expected range is read from the stored note with that
        // id.
        const auto expected = lib.track (1).licks;
        const auto target = std::find_if (expected.begin(), expected.end(),
                                          [&] (const Lick& l) { return l.id == idNumber (c.expected); });
        // target is dereferenced below, so a case with an unknown number has to end the test here.
        ASSERT_NE (target, expected.end());
        EXPECT_EQ (model.getActiveLickId(), target->id);
        EXPECT_EQ (model.currentLoop().a, target->a);
        EXPECT_EQ (model.currentLoop().b, target->b);
        EXPECT_TRUE (model.currentLoop().enabled);
        EXPECT_EQ (model.getPlayStart(), target->a);
        // The playhead gets a tolerance of a microsecond, while the loop and the play start must
        // equal the note's start exactly.
        EXPECT_NEAR (model.getPlayhead(), target->a, 1.0e-6);
        EXPECT_EQ (lib.track (1).loopA, target->a) << "stored with the track";
        EXPECT_FALSE (model.isPlaying()) << "stepping never starts playback";
    }

    // Without notes a step has no target and must leave the active note unset.
    TestLibrary empty;
    empty.add (makeTrack (1, "Bare"));
    auto& model = empty.open (1);
    model.stepNote (1);
    EXPECT_FALSE (model.getActiveLickId().has_value());
}

TEST (NoteGroups, NewGroupFromSelectedNotes)
{
    TestLibrary lib;
    lib.add (noteGroupTrack());
    auto& model = lib.open (1);

    // An empty set opens no prompt, so no group without members can come of it.
    model.requestNewNoteGroup ({});
    EXPECT_FALSE (model.getNoteGroupNamePrompt().has_value());

    // Set by hand, because this library has no media file to play; the request has to clear the
    // flag.
    PlayerModelTestAccess::playing (model) = true;
    // The set iterates 15 before 11, as higher numbers give lower ids (985 and 989), so the member
    // order checked below cannot come from the set.
    model.requestNewNoteGroup (idSet ({ 15, 11 }));
    EXPECT_FALSE (model.isPlaying());
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 11, 15 }));
    ASSERT_TRUE (model.getNoteGroupNamePrompt().has_value());
    // Two groups exist, so the proposed name counts on to three.
    EXPECT_EQ (model.getNoteGroupNamePrompt()->name, "Group 3");
    // Without a group id the prompt is for a new group; a rename carries the id of its group.
    EXPECT_FALSE (model.getNoteGroupNamePrompt()->groupId.has_value());

    // Note 15 was the only member of group 22, which goes.
    model.keepNoteGroupNamePromptText (" Ends ");
    // The commit trims the text before it stores the name.
    model.commitNoteGroupNamePrompt();
    EXPECT_FALSE (model.getNoteGroupNamePrompt().has_value());
    const auto& groups = lib.track (1).noteGroups;
    // Still two: one group left and one came, and the new one is appended after 21.
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].id, idNumber (21));
    EXPECT_EQ (groups[1].name, "Ends");
    EXPECT_EQ (groups[1].trackIDs, idList ({ 11, 15 })) << "the track's order";
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 11, 15 })) << "the selection stays";
    EXPECT_TRUE (model.getUndoList().empty());

    // Rename, then an empty name that changes nothing.
    model.requestNoteGroupRename (groups[0]);
    EXPECT_EQ (model.getNoteGroupNamePrompt()->groupId, idNumber (21));
    EXPECT_EQ (model.getNoteGroupNamePrompt()->name, "Pair");
    model.keepNoteGroupNamePromptText ("Couple");
    model.commitNoteGroupNamePrompt();
    EXPECT_EQ (lib.track (1).noteGroups[0].name, "Couple");

    // auto takes a copy here. A reference would follow the edits, and the comparison below would
    // set the document against itself.
    const auto before = lib.document();
    model.requestNoteGroupRename (lib.track (1).noteGroups[0]);
    model.keepNoteGroupNamePromptText ("  ");
    model.commitNoteGroupNamePrompt();
    EXPECT_EQ (lib.document(), before);
    EXPECT_TRUE (model.getUndoList().empty());
}

TEST (NoteGroups, WithoutACurrentTrack)
{
    TestLibrary lib;
    lib.add (noteGroupTrack());
    auto& model = lib.open (1);
    // Opened while track 1 is current, because a request does nothing without a track. The prompt
    // outlives the unloading.
    model.requestNoteGroupRename (lib.track (1).noteGroups[0]);
    model.unloadCurrentTrack();
    const auto before = lib.document();

    model.keepNoteGroupNamePromptText ("Lost");
    model.commitNoteGroupNamePrompt();
    EXPECT_TRUE (model.getNoteGroupNamePrompt().has_value()) << "stays pending until cancelled";

    model.requestNewNoteGroup (idSet ({ 11 }));
    EXPECT_EQ (model.getNoteGroupNamePrompt()->name, "Lost") << "no request without a track";

    // These calls name notes and groups that track 1 really has, so the missing current track is
    // what keeps them from changing the document.
    model.ungroupLicks (idSet ({ 12 }));
    model.moveLicksToNoteGroup (idSet ({ 14 }), idNumber (21));
    model.deleteNoteGroup (idNumber (21));
    model.toggleNoteGroupCollapsed (idNumber (22));
    model.setNoteGroupColorLabel (2, idNumber (21));
    EXPECT_EQ (lib.document(), before);
}

TEST (NoteGroups, EditsOfTheCurrentTracksGroups)
{
    struct Case
    {
        const char* what;
        std::function<void (PlayerModel&)> edit;
        // The whole list expected afterwards, in stored order, not just the edited group.
        std::vector<ItemGroup> groups;
    };

    auto collapsedPair = makeGroup (21, "Pair", { 13, 12 }, true);
    auto colouredPair = makeGroup (21, "Pair", { 13, 12 });
    colouredPair.colorLabel = 7;

    // A group that loses its last member is removed, as 22 is when note 15 leaves it. Notes moved
    // into a group go after its members: 15 and 14 follow 13 and 12. An unknown note, 77, is
    // skipped while 14 still moves, and the target stays collapsed. An unknown target group
    // changes nothing, so note 12 must not be taken out of group 21 before the target is found.
    const std::vector<Case> cases {
        { "ungroup the last member", [] (PlayerModel& m) { m.ungroupLicks (idSet ({ 15 })); },
          { makeGroup (21, "Pair", { 13, 12 }) } },
        { "move into a group", [] (PlayerModel& m) { m.moveLicksToNoteGroup (idSet ({ 14, 15 }), idNumber (21)); },
          { makeGroup (21, "Pair", { 13, 12, 15, 14 }) } },
        { "move notes of no track", [] (PlayerModel& m) { m.moveLicksToNoteGroup (idSet ({ 77, 14 }), idNumber (22)); },
          { makeGroup (21, "Pair", { 13, 12 }), makeGroup (22, "Hidden", { 15, 14 }, true) } },
        { "move into a group of no track", [] (PlayerModel& m) { m.moveLicksToNoteGroup (idSet ({ 12 }), idNumber (77)); },
          { makeGroup (21, "Pair", { 13, 12 }), makeGroup (22, "Hidden", { 15 }, true) } },
        { "delete a group", [] (PlayerModel& m) { m.deleteNoteGroup (idNumber (21)); },
          { makeGroup (22, "Hidden", { 15 }, true) } },
        { "collapse", [] (PlayerModel& m) { m.toggleNoteGroupCollapsed (idNumber (21)); },
          { collapsedPair, makeGroup (22, "Hidden", { 15 }, true) } },
        { "colour", [] (PlayerModel& m) { m.setNoteGroupColorLabel (7, idNumber (21)); },
          { colouredPair, makeGroup (22, "Hidden", { 15 }, true) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        lib.add (noteGroupTrack());
        auto& model = lib.open (1);
        // Copied before the edit, since lib.track() hands out a reference to the stored track.
        const auto notes = lib.track (1).licks;

        c.edit (model);
        EXPECT_EQ (lib.track (1).noteGroups, c.groups);
        EXPECT_EQ (lib.track (1).licks, notes) << "notes stay in the track";
        EXPECT_TRUE (model.getUndoList().empty());
    }
}

} // namespace quenwick::test
