/*
 * Exercises how a PlayerModel makes, edits, deletes, clears, colours, loops and plays the notes of
 * its current track, and how undo reverts the changes it records. Making or editing a note goes
 * through a prompt: a request or the test itself fills it, keepNotePromptText() changes its text
 * and commitNotePrompt() turns it into a stored note. The tests then compare the stored document
 * with a copy taken earlier and read the undo list. Edits through lib.libraryStore() go to the
 * store directly and stand for changes that happen between an action and its undo.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/TestLibrary.h"
#include "support/PulseServer.h"

namespace quenwick::test
{

namespace
{
// Track 1 holds notes 11 "Intro" (tagged Riff and solo), 12 "Bridge" and 13 "Outro"; note group 21 has
// 12 alone. Track 2 holds note 14. Track 1 is current; it has no media file unless asked.
PlayerModel& openNotesLibrary (TestLibrary& lib, bool withAudio = false)
{
    // Tests count on there being three notes: the next default name is "note 4" and a new note
    // becomes the fourth.
    auto first = makeTrack (1, "First", { makeNote (11, "Intro", 1.0, 2.0, { "Riff", "solo" }), makeNote (12, "Bridge", 2.5, 3.0),
                                          makeNote (13, "Outro", 3.0, 3.5) });
    // With a single member, the group also shows what becomes of it when note 12 is deleted.
    first.noteGroups = { makeGroup (21, "Middle", { 12 }) };
    // Tracks go in before open(), which moves the store into the model. Track 1 is added first and
    // is therefore tracks[0] of the document.
    lib.add (first, withAudio);
    lib.add (makeTrack (2, "Second", { makeNote (14, "Elsewhere", 0.5, 1.0) }), withAudio);
    return lib.open (1);
}

// The reference points into the stored track and may dangle once that track's notes change, so a
// test that needs the note for longer takes a copy.
const Lick& noteOf (const TestLibrary& lib, int track, int note)
{
    for (const auto& l : lib.track (track).licks)
        if (l.id == idNumber (note))
            return l;

    // A reference cannot stand for a missing note, so a wrong number throws, which GoogleTest
    // reports as a failure of the running test.
    throw std::runtime_error ("no such note");
}
} // namespace

TEST (Notes, NewNoteNeedsAUsableLoop)
{
    struct Case
    {
        std::optional<double> a, b;
        bool current;
        // Whether the prompt opens, which must agree with hasUsableLoop().
        bool opens;
    };

    // A usable loop has both ends, a current track and enough length: 0.04 s is too short and 0.05
    // s will do. The track's duration does not count, as these ranges lie past its four seconds.
    const std::vector<Case> cases {
        { 10.0, 10.04, true, false },
        { 10.0, 10.05, true, true },
        { 10.0, {}, true, false },
        { {}, 12.0, true, false },
        { 10.0, 12.0, false, false },
    };

    for (const auto& c : cases)
    {
        TestLibrary lib;
        auto& model = openNotesLibrary (lib);

        if (! c.current)
            model.unloadCurrentTrack();

        // Placed after any unloading, so that the last case has a proper range from 10 to 12 s and
        // lacks just the track.
        placeLoop (model, c.a, c.b);
        model.requestNewNote();

        EXPECT_EQ (model.getNotePrompt().has_value(), c.opens) << c.a.value_or (-1) << " .. " << c.b.value_or (-1);
        EXPECT_EQ (model.hasUsableLoop(), c.opens);
    }
}

TEST (Notes, RequestsFillThePrompt)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    // The third note takes the name that the next default will have, three notes plus one, so the
    // request has to repeat a name instead of looking for a free number.
    lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.licks[2].name = "note 4"; });

    placeLoop (model, 1.0, 2.0);
    // There is no media file to play, so the flag is set by hand to see the request clear it.
    PlayerModelTestAccess::playing (model) = true;
    model.requestNewNote();
    EXPECT_FALSE (model.isPlaying()) << "a request pauses";
    ASSERT_TRUE (model.getNotePrompt().has_value());
    // Without an id, a commit appends a note instead of editing one.
    EXPECT_FALSE (model.getNotePrompt()->lickId.has_value());
    EXPECT_EQ (model.getNotePrompt()->name, "note 4") << "the count, also when a note bears that name";
    EXPECT_EQ (model.getNotePrompt()->tags, "");

    // The edit request replaces the pending prompt for a new note, with no commit or cancel in
    // between. Tags are joined with a comma and a space, a form that a commit can split again.
    model.requestNoteEdit (noteOf (lib, 1, 11));
    EXPECT_EQ (model.getNotePrompt()->lickId, idNumber (11));
    EXPECT_EQ (model.getNotePrompt()->name, "Intro");
    EXPECT_EQ (model.getNotePrompt()->tags, "Riff, solo");
}

TEST (Notes, CommittingThePrompt)
{
    struct Case
    {
        const char* what;
        // Empty for a new note; 77 is a note that the library does not have.
        std::optional<int> lickId;
        juce::String name, tags;
        bool withTrack;
        std::vector<juce::String> names;   // of track 1's notes afterwards
        // Left empty when there is no changed note to look at; the check is then skipped.
        std::vector<juce::String> tagsOf;  // the edited or new note's tags
        std::vector<juce::String> undo;    // descriptions
    };

    // Tag text is split at commas, trimmed and freed of a leading #; empty parts and repeats in
    // another letter case are dropped. " #Riff, riff ,, solo" thus gives Riff and solo, with the
    // first spelling kept. The comparison with the stored note comes after this, so "#Riff, solo,
    // riff" is no change and records nothing, whereas another letter case in the name or another
    // order of tags is one. The undo description uses the name from before the edit. A new note
    // records no undo.
    const std::vector<Case> cases {
        { "new note", {}, "  Lick  ", " #Riff, riff ,, solo", true, { "Intro", "Bridge", "Outro", "Lick" }, { "Riff", "solo" }, {} },
        { "new note without a name", {}, "   ", "riff", true, { "Intro", "Bridge", "Outro" }, {}, {} },
        { "rename", 11, " Opening ", "Riff, solo", true, { "Opening", "Bridge", "Outro" }, { "Riff", "solo" }, { "edit of note \"Intro\"" } },
        { "unchanged", 11, "Intro", "#Riff, solo, riff", true, { "Intro", "Bridge", "Outro" }, { "Riff", "solo" }, {} },
        { "other letter case", 11, "intro", "Riff, solo", true, { "intro", "Bridge", "Outro" }, { "Riff", "solo" }, { "edit of note \"Intro\"" } },
        { "tags reordered", 11, "Intro", "solo, Riff", true, { "Intro", "Bridge", "Outro" }, { "solo", "Riff" }, { "edit of note \"Intro\"" } },
        { "note gone", 77, "Ghost", "", true, { "Intro", "Bridge", "Outro" }, {}, {} },
        { "no current track", 11, "Opening", "", false, { "Intro", "Bridge", "Outro" }, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        auto& model = openNotesLibrary (lib);
        if (! c.withTrack)
            model.unloadCurrentTrack();

        // A new note takes its range from the loop. All cases have one, so the nameless note is
        // refused for its name and not for want of a loop.
        placeLoop (model, 4.0, 5.0);

        // Written directly instead of requested, which lets a case name note 77 or go without a
        // current track.
        PlayerModelTestAccess::notePrompt (model) = NotePrompt { c.lickId.has_value() ? std::optional (idNumber (*c.lickId)) : std::nullopt, c.name, c.tags };
        model.commitNotePrompt();

        EXPECT_FALSE (model.getNotePrompt().has_value()) << "always discarded";
        EXPECT_EQ (namesOf (lib.track (1).licks), c.names);
        EXPECT_EQ (collect (model.getUndoList(), [] (const UndoEntry& e) { return e.description; }), c.undo);

        // The condition also protects the lookup below, which would throw for note 77.
        if (! c.tagsOf.empty())
        {
            // A new note is appended and so is the last one; an edited note keeps its id.
            const auto& changed = c.lickId.has_value() ? noteOf (lib, 1, *c.lickId) : lib.track (1).licks.back();
            EXPECT_EQ (changed.tags, c.tagsOf);
        }
    }
}

TEST (Notes, ANewNoteCoversTheLoop)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    // The loop's start lies after its end. The note must get the two in rising order.
    placeLoop (model, 6.0, 4.5);
    PlayerModelTestAccess::notePrompt (model) = NotePrompt { {}, "Backwards", {} };
    model.commitNotePrompt();

    const auto& added = lib.track (1).licks.back();
    EXPECT_EQ (added.a, 4.5);
    EXPECT_EQ (added.b, 6.0);
    // The prompt supplies neither colour nor id: the label starts at 0 and the commit has to give
    // the note an id.
    EXPECT_EQ (added.colorLabel, 0);
    EXPECT_FALSE (added.id.isNull());
    EXPECT_TRUE (model.getUndoList().empty()) << "making a note cannot be undone";

    // Without a loop nothing is stored.
    placeLoop (model, model.currentLoop().a, std::nullopt);
    // The first commit discarded its prompt, so a new one is needed.
    PlayerModelTestAccess::notePrompt (model) = NotePrompt { {}, "Nothing", {} };
    model.commitNotePrompt();
    // Three notes from the fixture plus "Backwards".
    EXPECT_EQ (lib.track (1).licks.size(), 4u);
}

TEST (Notes, EditUndoRestoresNameAndTagsOnly)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    // A copy, so that it still shows the old state after the edits.
    const auto before = lib.document();

    model.requestNoteEdit (noteOf (lib, 1, 11));
    // The call sets both texts, so the unchanged field is passed along with its present text. The
    // second call must find "Opening" still there.
    model.keepNotePromptText ("Opening", model.getNotePrompt()->tags);
    model.keepNotePromptText (model.getNotePrompt()->name, "head");
    model.commitNotePrompt();
    EXPECT_EQ (noteOf (lib, 1, 11).name, "Opening");

    // Both fields come back together, the name "Intro" and the tags Riff and solo.
    model.undo();
    EXPECT_EQ (lib.document(), before) << "a full round trip";

    model.requestNoteEdit (noteOf (lib, 1, 11));
    model.keepNotePromptText ("Opening", model.getNotePrompt()->tags);
    model.commitNotePrompt();
    // Colouring records no undo entry, so undo() still reaches the edit of the name. An undo that
    // put back the whole note would also reset the colour to 0.
    model.setNoteColorLabel (4, idNumber (11));
    model.undo();
    EXPECT_EQ (noteOf (lib, 1, 11).name, "Intro");
    EXPECT_EQ (noteOf (lib, 1, 11).colorLabel, 4) << "a colour set in between stays";

    // The undo of an edit whose note is gone by then changes nothing.
    model.requestNoteEdit (noteOf (lib, 1, 11));
    model.keepNotePromptText ("Opening", model.getNotePrompt()->tags);
    model.commitNotePrompt();
    // Deleted in the store itself, so the newest undo entry is still the edit. Undo then finds no
    // note 11 and must not bring it back.
    lib.libraryStore().deleteLick (idNumber (11), idNumber (1));
    const auto without = lib.document();
    model.undo();
    EXPECT_EQ (lib.document(), without);
}

TEST (Notes, DeleteAndItsUndo)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    // The deleted note and another one are both selected, to see that the deletion takes 12 out of
    // the selection and keeps 13.
    model.selectLicks (idSet ({ 12, 13 }));

    // Note 12 was the only member of its group, which goes with it.
    model.deleteNote (noteOf (lib, 1, 12));
    EXPECT_EQ (namesOf (lib.track (1).licks), (std::vector<juce::String> { "Intro", "Outro" }));
    EXPECT_TRUE (lib.track (1).noteGroups.empty());
    EXPECT_EQ (model.getSelectedLicks(), idSet ({ 13 }));
    ASSERT_EQ (model.getUndoList().size(), 1u);
    EXPECT_EQ (model.getUndoList()[0].description, "deleted note \"Bridge\"");

    model.undo();
    EXPECT_EQ (namesOf (lib.track (1).licks), (std::vector<juce::String> { "Intro", "Outro", "Bridge" })) << "appended";
    // The note is compared as a whole with one built as in the fixture, so its range has to return
    // along with its id and name.
    EXPECT_EQ (lib.track (1).licks.back(), makeNote (12, "Bridge", 2.5, 3.0));
    EXPECT_TRUE (lib.track (1).noteGroups.empty()) << "outside any group";
}

TEST (Notes, DeleteNeverTouchesNotesOfOtherTracksNorDuplicatesOnUndo)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    const auto before = lib.document();

    // A note of another track, or one that is gone: nothing happens and nothing is recorded.
    model.deleteNote (noteOf (lib, 2, 14));
    // Note 77 was never stored, so there is nothing to delete even though a complete Lick is
    // passed.
    model.deleteNote (makeNote (77, "Ghost", 0.0, 1.0));
    EXPECT_EQ (lib.document(), before);
    EXPECT_TRUE (model.getUndoList().empty());

    // Note 11 is still in its track, but without a current track a deletion has nothing to work
    // on.
    model.unloadCurrentTrack();
    model.deleteNote (noteOf (lib, 1, 11));
    EXPECT_EQ (lib.document(), before);
    EXPECT_TRUE (model.getUndoList().empty());

    // A note that is back by other means by the time of the undo is not added twice.
    model.selectTrack (idNumber (1), false);
    model.deleteNote (noteOf (lib, 1, 11));
    // The returning note has the same id but another name. The undo goes by the id, so "Intro
    // again" stays and the old "Intro" is not added.
    lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.licks.push_back (makeNote (11, "Intro again", 1.0, 2.0)); });
    model.undo();
    EXPECT_EQ (namesOf (lib.track (1).licks), (std::vector<juce::String> { "Bridge", "Outro", "Intro again" }));
}

TEST (Notes, ClearNotesAndItsUndo)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    const auto before = lib.document();
    // Marked active to show that clearing removes the notes but leaves the active id, which then
    // names a note that is gone.
    PlayerModelTestAccess::activeLickId (model) = idNumber (11);

    model.clearNotes();
    EXPECT_TRUE (lib.track (1).licks.empty());
    // The group still lists note 12 while the track has no notes, so restoring the note is enough
    // to make it a member again.
    EXPECT_EQ (lib.track (1).noteGroups, before.tracks[0].noteGroups) << "groups stay for the undo";
    EXPECT_EQ (model.getActiveLickId(), idNumber (11));
    ASSERT_EQ (model.getUndoList().size(), 1u);
    EXPECT_EQ (model.getUndoList()[0].description, "cleared notes");

    model.undo();
    // Whole documents are compared, so the order of the notes, their tags and the group have to
    // match together.
    EXPECT_EQ (lib.document(), before);

    // A note made after the clearing survives its undo, after the restored ones.
    model.clearNotes();
    placeLoop (model, 6.0, 7.0);
    PlayerModelTestAccess::notePrompt (model) = NotePrompt { {}, "Fresh", {} };
    // Committing a new note records no undo, so the next undo() still belongs to the clearing.
    model.commitNotePrompt();
    model.undo();
    EXPECT_EQ (namesOf (lib.track (1).licks), (std::vector<juce::String> { "Intro", "Bridge", "Outro", "Fresh" }));

    // A track without notes still records the entry; its undo leaves it without notes.
    lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.licks.clear(); });
    // Unlike a deletion that finds no note, clearing an empty track is recorded.
    model.clearNotes();
    // The newest entry is at the back of the list.
    EXPECT_EQ (model.getUndoList().back().description, "cleared notes");
    model.undo();
    EXPECT_TRUE (lib.track (1).licks.empty());
}

TEST (Notes, UpdatingANoteToTheLoop)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);
    const auto before = lib.document();

    // Loop start, loop end and whether the loop counts as different from note 11, which runs from
    // 1.0 to 2.0 s. Moving either end counts. The range 1.0 to 1.04 s differs too, but it is too
    // short for a usable loop, and a loop without a start is not usable either, so both give
    // false.
    const std::vector<std::tuple<std::optional<double>, std::optional<double>, bool>> differs {
        { 1.0, 2.0, false }, { 1.0, 2.5, true }, { 0.5, 2.0, true }, { 1.0, 1.04, false }, { {}, 2.0, false },
    };

    for (const auto& [a, b, expected] : differs)
    {
        placeLoop (model, a, b);
        EXPECT_EQ (loopDiffersFromNote (model, noteOf (lib, 1, 11)), expected);
    }

    placeLoop (model, 1.0, 2.0);
    model.updateNoteLoop (noteOf (lib, 1, 11));
    EXPECT_TRUE (model.getUndoList().empty()) << "the same range records nothing";

    // A usable range unlike that of note 14, so the refusal comes from the note's track and not
    // from the loop.
    placeLoop (model, 1.25, 2.75);
    model.updateNoteLoop (noteOf (lib, 2, 14));
    EXPECT_TRUE (model.getUndoList().empty()) << "a note of another track";

    // The same loop is accepted for a note of the current track, which also becomes the active
    // note.
    model.updateNoteLoop (noteOf (lib, 1, 11));
    EXPECT_EQ (noteOf (lib, 1, 11).a, 1.25);
    EXPECT_EQ (noteOf (lib, 1, 11).b, 2.75);
    EXPECT_EQ (model.getActiveLickId(), idNumber (11));
    ASSERT_EQ (model.getUndoList().size(), 1u);
    EXPECT_EQ (model.getUndoList()[0].description, "loop change of note \"Intro\"");

    // Undo puts the range of 1.0 to 2.0 s back.
    model.undo();
    EXPECT_EQ (lib.document(), before);
}

TEST (Notes, ColourLabels)
{
    TestLibrary lib;
    auto& model = openNotesLibrary (lib);

    // The set mixes notes of both tracks and leaves out 12. Note 14 is passed over without
    // stopping the change of 11 and 13, and 12 keeps label 0.
    model.setNotesColorLabel (6, idSet ({ 11, 13, 14 }));
    EXPECT_EQ (collect (lib.track (1).licks, [] (const Lick& l) { return l.colorLabel; }), (std::vector<int> { 6, 0, 6 }));
    EXPECT_EQ (noteOf (lib, 2, 14).colorLabel, 0) << "only the current track's notes";
    EXPECT_TRUE (model.getUndoList().empty());
}

// Looping and playing notes through a real sound server.
TEST (Notes, LoopingAndPlayingNotes)
{
    // Declared before the library, so it is running when the model opens and is destroyed after
    // the library and its model.
    PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    TestLibrary lib;
    auto& model = openNotesLibrary (lib, true);
    // A copy, because looping writes to the track while the note is still needed for the checks.
    const auto intro = noteOf (lib, 1, 11);

    // Well outside the note's 1.0 to 2.0 s, so the playhead has to jump for the check of its place
    // to hold.
    model.seek (3.5);
    model.loopNote (intro);
    ASSERT_TRUE (model.isPlaying()) << "paused: playback starts";
    EXPECT_EQ (model.getActiveLickId(), intro.id);
    EXPECT_EQ (model.currentLoop().a, 1.0);
    EXPECT_EQ (model.currentLoop().b, 2.0);
    EXPECT_TRUE (model.currentLoop().enabled);
    EXPECT_EQ (model.getPlayStart(), 1.0);
    // The sound server plays on while a loaded machine holds this thread: the playhead is
    // somewhere in the note's loop, however late it is read.
    const auto insideLoopOf = [&] (const Lick& note) { return model.getPlayhead() > note.a - 0.001 && model.getPlayhead() < note.b + 0.001; };
    EXPECT_TRUE (insideLoopOf (intro)) << model.getPlayhead();
    EXPECT_TRUE (engineHasLoop (model));
    EXPECT_EQ (lib.track (1).loopA, 1.0) << "the loop goes into the track";
    EXPECT_TRUE (model.isLickPlaying (idNumber (1), intro));
    // The track id counts as well as the note, so the same note under track 2 is not playing.
    EXPECT_FALSE (model.isLickPlaying (idNumber (2), intro));

    // Starts at 3.0 s, a second after the first note's end, so a playhead inside it shows that the
    // jump took place.
    const auto outro = noteOf (lib, 1, 13);
    model.loopNote (outro);
    EXPECT_TRUE (model.isPlaying()) << "playing: it jumps and goes on";
    EXPECT_TRUE (insideLoopOf (outro)) << model.getPlayhead();
    EXPECT_FALSE (model.isLickPlaying (idNumber (1), intro));
    EXPECT_TRUE (model.isLickPlaying (idNumber (1), outro));

    // A card of another track: that track becomes current and its stored note plays.
    auto stale = noteOf (lib, 2, 14);
    // Makes the caller's copy disagree with the stored start of 0.5 s.
    stale.a = 3.0;
    model.playLickOfTrack (idNumber (2), stale);
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (2));
    EXPECT_EQ (model.currentLoop().a, 0.5) << "the stored note, not the caller's copy";
    EXPECT_TRUE (model.isPlaying());
    // The copy is still recognised as the playing note, although its start differs from the stored
    // one.
    EXPECT_TRUE (model.isLickPlaying (idNumber (2), stale));

    // After a pause the note is still the active one, but it no longer counts as playing.
    model.pause();
    EXPECT_FALSE (model.isLickPlaying (idNumber (2), stale));

    model.ensureTrackSelected (idNumber (2));
    EXPECT_EQ (model.getActiveLickId(), idNumber (14)) << "the current track is not reloaded";
    // Another track does get loaded, but playback does not start with it.
    model.ensureTrackSelected (idNumber (1));
    EXPECT_EQ (model.getCurrentTrackId(), idNumber (1));
    EXPECT_FALSE (model.isPlaying());
}

} // namespace quenwick::test
