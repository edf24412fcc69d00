/*
 * Builds small libraries, opens a model on them and compares the sidebar and notes rows it lists
 * with rows written as short strings. Record ids come from idNumber and are turned back into
 * numbers by numberOf, so an expected list such as G11, T2/11 can be read beside the library that
 * produced it. The model's lists of visible ids are checked against the same rows. Later tests
 * cover tag lists, markers, the active note and which of several open prompts comes first.
 */
#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "model/PromptKind.h"
#include "model/TestLibrary.h"

namespace quenwick::test
{

namespace
{
// Undoes idNumber: for 2 the id ends in 000000000998, and 1000 - 998 gives 2 again. It works only
// for ids made that way; a null id would come out as 1000.
int numberOf (const juce::Uuid& id)
{
    return 1000 - uuidToString (id).getLastCharacters (12).getIntValue();
}

// A row list written compactly: "G<id>" for a header, "T<id>" or "T<id>/<group id>" for a track.
std::vector<juce::String> compactRows (const std::vector<SidebarRowModel>& rows)
{
    // The part after the slash comes from the row's own groupId, so track 2 listed under group 11
    // reads T2/11 and a track in no group just T1.
    return collect (rows, [] (const SidebarRowModel& r)
    {
        const auto number = [] (const juce::Uuid& id) { return juce::String (numberOf (id)); };

        if (r.kind == SidebarRowModel::Kind::groupHeader)
            return "G" + number (r.group.id);

        return "T" + number (r.track.id) + (r.groupId.has_value() ? "/" + number (*r.groupId) : juce::String());
    });
}

std::vector<juce::String> compactRows (const std::vector<NoteRowModel>& rows)
{
    // Here N stands for a note: N15/23 is note 15 listed under group 23.
    return collect (rows, [] (const NoteRowModel& r)
    {
        const auto number = [] (const juce::Uuid& id) { return juce::String (numberOf (id)); };

        if (r.kind == NoteRowModel::Kind::noteGroupHeader)
            return "G" + number (r.group.id);

        return "N" + number (r.lick.id) + (r.groupId.has_value() ? "/" + number (*r.groupId) : juce::String());
    });
}

using Rows = std::vector<juce::String>;
} // namespace

TEST (Rows, LibraryRows)
{
    struct Case
    {
        const char* what;
        std::vector<int> tracks;
        std::vector<ItemGroup> groups;
        juce::String search;
        Rows rows;
    };

    // Group headers come first in stored order, then the tracks in no group. Members {4, 2} are
    // listed as T2, T4, since the document's order counts and not the group's. A collapsed group
    // keeps its header, and its track is left out rather than listed among the ungrouped. Search
    // text, even just two spaces, drops the headers and lists tracks flat; the spaces match every
    // track.
    const std::vector<Case> cases {
        { "empty library", {}, {}, {}, {} },
        { "a group without tracks", { 1, 2 }, { makeGroup (11, "Empty", {}) }, {}, { "G11", "T1", "T2" } },
        { "members in document order", { 1, 2, 3, 4 }, { makeGroup (11, "A", { 4, 2 }), makeGroup (12, "B", { 3 }) }, {},
          { "G11", "T2/11", "T4/11", "G12", "T3/12", "T1" } },
        { "a collapsed group", { 1, 2, 3 }, { makeGroup (11, "A", { 2 }, true), makeGroup (12, "B", { 3 }) }, {},
          { "G11", "G12", "T3/12", "T1" } },
        { "searching lists flat", { 1, 2, 3 }, { makeGroup (11, "A", { 2 }, true) }, "Track", { "T1", "T2", "T3" } },
        { "only the matches", { 1, 2, 3 }, { makeGroup (11, "A", { 2 }, true) }, "track 2", { "T2" } },
        { "spaces only", { 1, 2 }, { makeGroup (11, "A", { 2 }) }, "  ", { "T1", "T2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;

        for (auto id : c.tracks)
            lib.add (makeTrack (id, "Track " + juce::String (id)));

        lib.edit ([&] (LibraryDocument& d) { d.groups = c.groups; });
        auto& model = lib.open();
        model.setSidebarSearchText (c.search);

        const auto rows = model.buildSidebarRows();
        EXPECT_EQ (compactRows (rows), c.rows);
        EXPECT_EQ (rows, model.buildSidebarRows()) << "two builds compare equal";

        // Collected from the rows themselves, so a track hidden in a collapsed group must be
        // missing from the model's ids too, and the order has to agree.
        std::vector<juce::Uuid> trackIds;
        for (const auto& row : rows)
            if (row.kind == SidebarRowModel::Kind::track)
                trackIds.push_back (row.track.id);
        EXPECT_EQ (model.visibleTrackIds(), trackIds);
    }
}

TEST (Rows, RowsCarryCopiesAndCompareByValue)
{
    TestLibrary lib;
    lib.add (makeTrack (1, "One"));
    lib.edit ([] (LibraryDocument& d) { d.groups = { makeGroup (11, "G", { 1 }) }; });
    auto& model = lib.open();

    const auto rows = model.buildSidebarRows();
    // A header row and a track row. Each fills only its own half; the other half keeps a null id,
    // which the checks below use to tell that it was left at its default.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].group, lib.document().groups[0]);
    EXPECT_TRUE (rows[0].track.id.isNull());
    EXPECT_EQ (rows[1].track, TrackRowFields::of (lib.track (1)));
    EXPECT_TRUE (rows[1].group.id.isNull());

    // The earlier rows are copies, so this change cannot reach them: the new build carries the new
    // label and the old one does not.
    model.setGroupColorLabel (3, idNumber (11));
    EXPECT_NE (model.buildSidebarRows(), rows) << "a changed group makes the rows differ";
}

TEST (Rows, NoteRows)
{
    // Stored order 11..16; starts 4, 1, 2, 3, 0.5, 1 (16 has the same start as 12, added later).
    auto baseTrack = makeTrack (1, "Tune", { makeNote (11, "Coda", 4.0, 4.5, { "Ending" }), makeNote (12, "Head #1", 1.0, 1.5),
                                             makeNote (13, "Solo", 2.0, 2.5, { "Riff", "Blues" }), makeNote (14, "Trade", 3.0, 3.5),
                                             makeNote (15, "Pickup", 0.5, 0.9), makeNote (16, "Head B", 1.0, 1.2) });

    struct Case
    {
        const char* what;
        std::vector<ItemGroup> groups;
        juce::String search;
        Rows rows;
    };

    // Late holds notes starting at 4 and 3, Early at 2 and 0.5, so the groups rank by 3 and 0.5
    // and Early leads though it is stored last. Searching drops the headers and also finds notes
    // of a collapsed group; the text is trimmed and its case ignored. "#ri" reaches the tag Riff
    // of note 13, while a lone "#" finds the name "Head #1" and no tag.
    const std::vector<Case> cases {
        { "no groups: by start, stable", {}, {}, { "N15", "N12", "N16", "N13", "N14", "N11" } },
        { "groups by their earliest note, empty ones last",
          { makeGroup (21, "Empty", {}), makeGroup (22, "Late", { 11, 14 }), makeGroup (23, "Early", { 13, 15 }) }, {},
          { "G23", "N15/23", "N13/23", "G22", "N14/22", "N11/22", "G21", "N12", "N16" } },
        { "a collapsed group", { makeGroup (22, "Late", { 11, 14 }, true) }, {}, { "G22", "N15", "N12", "N16", "N13" } },
        { "search by name", { makeGroup (22, "Late", { 11, 14 }, true) }, " HEAD ", { "N12", "N16" } },
        { "search by tag", {}, "#ri", { "N13" } },
        { "number sign alone matches names only", {}, "#", { "N12" } },
        { "nothing matches", {}, "zzz", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestLibrary lib;
        auto track = baseTrack;
        track.noteGroups = c.groups;
        lib.add (track);
        // This note would match "head" and, starting at 0.0, sort first if the rows reached beyond
        // the current track.
        lib.add (makeTrack (2, "Other", { makeNote (17, "Head elsewhere", 0.0, 1.0) }));
        auto& model = lib.open (1);
        model.setNotesSearchText (c.search);

        const auto rows = model.buildNoteRows();
        EXPECT_EQ (compactRows (rows), c.rows);

        std::vector<juce::Uuid> noteIds;
        for (const auto& row : rows)
            if (row.kind == NoteRowModel::Kind::note)
                noteIds.push_back (row.lick.id);
        EXPECT_EQ (model.visibleLickIds(), noteIds);
    }

    TestLibrary lib;
    lib.add (baseTrack);
    auto& model = lib.open();
    EXPECT_TRUE (model.buildNoteRows().empty()) << "no current track";
    model.selectTrack (idNumber (1), false);
    ASSERT_EQ (model.getCurrentTrackId(), idNumber (1));
    lib.libraryStore().updateDocument ([] (LibraryDocument& d) { d.tracks.clear(); });
    EXPECT_TRUE (model.buildNoteRows().empty()) << "a current track that is gone";
}

TEST (Rows, ParsingTags)
{
    // Text is split at commas, and each part loses surrounding spaces and leading number signs; an
    // empty rest is dropped. Repeats are found ignoring case and the first form stays: " #Riff,
    // riff ,, solo" gives Riff and solo, while "riff, #Riff, , solo" gives riff and solo. A number
    // sign inside a tag stays, and quotes do not protect a comma.
    const std::vector<std::pair<const char*, std::vector<juce::String>>> cases {
        { "", {} },
        { " , ,, ", {} },
        { " #Riff, riff ,, solo", { "Riff", "solo" } },
        { "riff, #Riff, , solo", { "riff", "solo" } },
        { "## double , # spaced ", { "double", "spaced" } },
        { "#", {} },
        { "a#b, B#A", { "a#b", "B#A" } },
        { "\"quoted, text\"", { "\"quoted", "text\"" } },
    };

    for (const auto& [text, tags] : cases)
        EXPECT_EQ (parseTagList (juce::CharPointer_UTF8 (text)), tags) << text;
}

TEST (Rows, CollectingTagsOfTheWholeLibrary)
{
    TestLibrary lib;
    lib.add (makeTrack (1, "One", { makeNote (11, "a", 0, 1, { "riff", "Blues" }), makeNote (12, "b", 0, 1, { "Ending" }) }));
    lib.add (makeTrack (2, "Two", { makeNote (13, "c", 0, 1, { "RIFF", "blues", "attack" }) }));
    lib.add (makeTrack (3, "Three"));
    auto& model = lib.open();

    // riff and Blues are met in track 1, so the RIFF and blues of track 2 add nothing. Sorting by
    // character code would have put Blues and Ending before attack.
    EXPECT_EQ (model.collectNoteTags(), (std::vector<juce::String> { "attack", "Blues", "Ending", "riff" }))
        << "first-met forms, sorted ignoring case";

    TestLibrary empty;
    EXPECT_TRUE (empty.open().collectNoteTags().empty());
}

TEST (Rows, MarkersAndTheActiveNote)
{
    TestLibrary lib;
    auto track = makeTrack (1, "One", { makeNote (11, "a", 0, 1), makeNote (12, "b", 1, 2) });
    track.markers = { Marker { idNumber (31), 2, 1.5 }, Marker { idNumber (32), 1, 0.5 } };
    lib.add (track);
    lib.add (makeTrack (2, "Two", { makeNote (13, "c", 0, 1) }));
    auto& model = lib.open();

    EXPECT_TRUE (model.currentMarkers().empty());
    model.selectTrack (idNumber (1), false);
    EXPECT_EQ (model.currentMarkers(), track.markers);

    // Set directly, so only the lookup is tested. It needs the panel shown and the id among the
    // current track's notes; 13 belongs to track 2 and gives nothing.
    PlayerModelTestAccess::activeLickId (model) = idNumber (12);
    EXPECT_FALSE (model.activeLick().has_value()) << "only while the notes panel is shown";
    model.setNotesPanelVisible (true);
    EXPECT_EQ (model.activeLick(), track.licks[1]);
    PlayerModelTestAccess::activeLickId (model) = idNumber (13);
    EXPECT_FALSE (model.activeLick().has_value()) << "a note of another track";
}

TEST (Prompts, PriorityAndPendingCoverEveryPrompt)
{
    TestLibrary lib;
    auto& model = lib.open();

    // Engaged from the least to the most urgent: each new one takes over.
    const std::vector<std::pair<std::function<void()>, PromptKind>> steps {
        { [&] { PlayerModelTestAccess::linkToolPrompt (model) = LinkToolPrompt {}; }, PromptKind::linkTool },
        { [&] { PlayerModelTestAccess::noteGroupNamePrompt (model) = GroupNamePrompt {}; }, PromptKind::lickGroupName },
        { [&] { PlayerModelTestAccess::groupNamePrompt (model) = GroupNamePrompt {}; }, PromptKind::groupName },
        { [&] { PlayerModelTestAccess::notePrompt (model) = NotePrompt {}; }, PromptKind::lickDetails },
        { [&] { PlayerModelTestAccess::noteDeletePrompt (model) = Lick {}; }, PromptKind::deleteLick },
        { [&] { PlayerModelTestAccess::deleteTracksPrompt (model) = std::set<juce::Uuid> {}; }, PromptKind::deleteTracks },
        { [&] { PlayerModelTestAccess::trackInfoPrompt (model) = TrackInfoPrompt {}; }, PromptKind::editInfo },
        { [&] { PlayerModelTestAccess::importNamingPrompt (model) = std::vector<ImportItem> {}; }, PromptKind::importNaming },
    };

    EXPECT_EQ (pendingPromptKind (model), PromptKind::none);
    EXPECT_FALSE (model.hasPendingPrompt());

    // Nothing is cleared between steps, so by the last one eight prompts are open together and the
    // most urgent must win. Being engaged counts, not the content: an empty set of tracks or an
    // empty list of import items is pending too.
    for (const auto& [engage, kind] : steps)
    {
        engage();
        EXPECT_EQ (pendingPromptKind (model), kind);
        EXPECT_TRUE (model.hasPendingPrompt());
    }

    // Each one alone is pending too.
    const std::vector<std::function<void (PlayerModel&, bool)>> members {
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::linkToolPrompt (m) = LinkToolPrompt {}) : PlayerModelTestAccess::linkToolPrompt (m).reset(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::noteGroupNamePrompt (m) = GroupNamePrompt {}) : m.cancelNoteGroupNamePrompt(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::groupNamePrompt (m) = GroupNamePrompt {}) : m.cancelGroupNamePrompt(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::notePrompt (m) = NotePrompt {}) : m.cancelNotePrompt(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::noteDeletePrompt (m) = Lick {}) : m.cancelNoteDelete(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::deleteTracksPrompt (m) = std::set<juce::Uuid> {}) : m.cancelTrackDelete(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::trackInfoPrompt (m) = TrackInfoPrompt {}) : m.cancelTrackInfoPrompt(); },
        [] (PlayerModel& m, bool on) { on ? void (PlayerModelTestAccess::importNamingPrompt (m) = std::vector<ImportItem> {}) : PlayerModelTestAccess::importNamingPrompt (m).reset(); },
    };

    for (const auto& set : members)
        set (model, false);

    EXPECT_FALSE (model.hasPendingPrompt());

    // The setters in members must stay in the order of steps, as index i picks the expected kind
    // from there. Each prompt is closed again before the next, so no other can account for the
    // result.
    for (size_t i = 0; i < members.size(); ++i)
    {
        members[i] (model, true);
        EXPECT_TRUE (model.hasPendingPrompt()) << i;
        EXPECT_EQ (pendingPromptKind (model), steps[i].second) << i;
        members[i] (model, false);
    }
}

} // namespace quenwick::test
