/*
 * Google Test cases fix what the JSON text of a library document looks like and what the reader
 * accepts, refuses, fills in, clamps or cuts. Helpers build a text or a document; the tests pass
 * it through the writer and the reader and look at the outcome as a document, as exact text or as
 * JSON parsed by nlohmann. The later tests take the one-pass reader as the reference and demand
 * the same document from reading in pieces and from a source that hands over a buffer at a time.
 * Number generators have fixed seeds, but new ids are drawn on every run, so no expectation may
 * depend on a particular generated id.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <functional>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/LibraryJson.h"
#include "support/Strings.h"

namespace quenwick
{
namespace
{

using Json = nlohmann::json;

// Upper case with dashes is the form uuidToString writes, and ReadingRules compares the two
// strings exactly. The lower-case and braced spellings in other tests are derived from this one.
const juce::String trackId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

using test::utf8;

// A library text with one track whose extra members are given.
juce::String oneTrack (const juce::String& members)
{
    // The id and the file name are there because a track lacking either makes the whole text
    // unreadable. The given members are spliced in bare, as in "speed": 1, "cents": 2, so they
    // need commas between them and no outer braces. They must not name id or fileName again, since
    // a repeated key is refused. Empty members add no comma, as a trailing one would be a syntax
    // error.
    return "{\"tracks\": [{\"id\": \"" + trackId + "\", \"fileName\": \"a.mp3\""
           + (members.isEmpty() ? "" : ", " + members) + "}]}";
}

// A failure is recorded without ending the test, because a fatal assertion cannot be used in a
// function that returns a value. The caller then goes on with a default track and may report
// further mismatches that follow from this one.
Track parseOneTrack (const juce::String& members)
{
    const auto document = parseLibraryText (oneTrack (members));
    // The count is checked before front() is reached, which must not be called on an empty list.
    if (! document.has_value() || document->tracks.size() != 1)
    {
        ADD_FAILURE() << "unreadable: " << members;
        return {};
    }
    return document->tracks.front();
}

// An independent parser reads the written text, so member names and types can be checked without
// trusting the reader under test. It throws on malformed text, which fails the calling test.
Json writtenJson (const LibraryDocument& document)
{
    return Json::parse (writeLibraryText (document).toStdString());
}

// nlohmann's default object keeps its keys sorted, so the result is alphabetical whatever the
// order in the text. Expected lists must therefore be sorted too; the order in the text itself is
// covered by the comparison with dump.
std::vector<std::string> keysOf (const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back (item.key());
    return keys;
}

// Every field away from its default, texts that need escapes and characters beyond ASCII.
LibraryDocument richDocument()
{
    LibraryDocument document;
    document.version = 7;
    document.volume = 0.25;
    document.darkMode = document.keyboardVisible = document.notesPanelVisible = true;
    document.eqPanelVisible = document.videoVisible = document.linkToolDeclined = true;
    document.heatmapEnabled = false;
    document.videoFrame = { 0.125, 0.5, 0.75 };

    // The strings bring in two- and three-byte characters, quotes, a backslash and a tab, so both
    // the escaped and the unescaped path of the writer are used.
    Track track (utf8 ("Caf\xc3\xa9 \xe2\x99\xab.mp3"), utf8 ("Tr\xc3\xa8s \"quoted\" \\ back"), "Soloist",
                 "Tenor\tSax", 1957, 301.123456789, juce::Uuid());
    track.videoFileName = "clip.mp4";
    track.colorLabel = 3;
    track.speed = 0.55;
    track.semitones = -2;
    track.cents = 17;
    // The end of the loop lies before its start, 1e-7 against 1.5. The round trip thus shows that
    // the two are kept as given and not put in order.
    track.loopA = 1.5;
    track.loopB = 1e-7;
    track.loopEnabled = track.monoSum = track.trimStartSilence = track.trimEndSilence = true;
    track.lastPosition = 123456789.0;
    // Line endings, a control character, a four-byte character and the delete character must all
    // come back unchanged. The carriage return also serves the test that no raw one appears in the
    // text.
    track.notes = utf8 ("line one\r\nline two\x01 \xf0\x9f\x8e\xb7 \x7f end");
    track.channelBlend = -0.3;
    // Id 9 at index 1 and a gain of -30 show that bands are neither renumbered nor brought into
    // range.
    track.bands[1] = EqBand { 9, EqBandKind::highShelf, 12.5, -30.0, 0.01 };

    Lick lick;
    lick.name = "ii-V";
    lick.a = 0.1;
    // Two thirds has no exact binary or decimal form, so the text needs enough digits to give back
    // the very same double.
    lick.b = 2.0 / 3.0;
    lick.colorLabel = 5;
    // The empty tag must survive as an element of its own and not be dropped.
    lick.tags = { "bebop", utf8 ("\xc3\xa9t\xc3\xa9"), "" };
    track.licks = { lick, Lick {} };
    track.markers = { Marker { juce::Uuid(), 4, 99.5 } };
    // The list of licks holds a copy, so lick.id still names the stored one and the group refers
    // to something that exists.
    track.noteGroups.push_back (ItemGroup (juce::Uuid(), "Phrases", { lick.id }));
    track.noteGroups.back().collapsed = true;

    // This track covers the other side of the optional members: no year, no loop points, no licks
    // and empty texts.
    Track plain ("b.wav", "Plain", {}, {}, std::nullopt, 0.0, juce::Uuid());

    document.tracks = { track, plain };
    // The ids stand in the opposite order to the tracks, so a reader that sorted them or followed
    // the track list would break the round trip.
    document.groups.push_back (ItemGroup (juce::Uuid(), "Favourites", { plain.id, track.id }));
    document.groups.back().colorLabel = 2;
    // A group with nothing in it shows that empty members are still written; WrittenMembers finds
    // it at index 1.
    document.groups.push_back (ItemGroup (juce::Uuid(), {}, {}));
    document.selectedTrackID = plain.id;
    return document;
}

//==============================================================================
TEST (LibraryJson, RoundTripGivesAnEqualDocument)
{
    // The two documents are the extremes: one where optional members are left out of the text and
    // one where they are present.
    for (const auto& document : { LibraryDocument {}, richDocument() })
    {
        const auto back = parseLibraryText (writeLibraryText (document));
        ASSERT_TRUE (back.has_value());
        EXPECT_TRUE (*back == document);
    }
}

// The exact text pins the key order, the two-space indent, the missing final newline and the
// defaults. Members left out at their default, such as videoFrame, videoVisible, linkToolDeclined
// and selectedTrackID, must not show up. A changed default or a new member that is written
// regardless has to be entered here.
TEST (LibraryJson, EmptyDocumentText)
{
    EXPECT_EQ (writeLibraryText (LibraryDocument {}),
               "{\n"
               "  \"darkMode\": false,\n"
               "  \"eqPanelVisible\": false,\n"
               "  \"groups\": [],\n"
               "  \"heatmapEnabled\": true,\n"
               "  \"keyboardVisible\": false,\n"
               "  \"notesPanelVisible\": false,\n"
               "  \"tracks\": [],\n"
               "  \"version\": 1,\n"
               "  \"volume\": 0.8\n"
               "}");
}

TEST (LibraryJson, TextIsLaidOutAsTheJsonLibraryDumpsIt)
{
    const auto text = writeLibraryText (richDocument());
    // Parsing and dumping again normalises key order, indent, escapes and number forms, so
    // equality means the writer agrees with nlohmann on all of them. The two may differ in the
    // digits of rare doubles, as listed in DoublesAreShortestAndLookLikeDoubles; a value of that
    // kind in richDocument would fail here.
    EXPECT_EQ (text.toStdString(), Json::parse (text.toStdString()).dump (2));
    // The notes hold a carriage return, which has to appear as an escape, and line breaks are a
    // bare newline on every platform.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_FALSE (text.endsWithChar ('\n'));
    EXPECT_TRUE (text.contains (utf8 ("Caf\xc3\xa9 \xe2\x99\xab.mp3"))); // not escaped
}

// The streamed text is the whole text, in pieces small enough that a large library is never
// held whole; a sink that refuses a piece is given no more.
TEST (LibraryJson, StreamedTextIsTheTextInPieces)
{
    auto document = richDocument();
    // A copy is taken, so that appending to the list cannot disturb the value being appended.
    const auto track = document.tracks.front();
    for (int i = 0; i < 3000; ++i)
        document.tracks.push_back (track);

    const auto text = writeLibraryText (document).toStdString();
    std::string streamed;
    size_t largest = 0, pieces = 0;

    // The callback answers whether it wants more. Returning true throughout must give the whole
    // text and a true result.
    EXPECT_TRUE (writeLibraryJson (document, [&] (const char* data, size_t size)
    {
        streamed.append (data, size);
        largest = std::max (largest, size);
        ++pieces;
        return true;
    }));

    EXPECT_EQ (streamed, text);
    EXPECT_GT (pieces, 1u);
    // Together with the count of pieces this rules out one piece holding everything beside some
    // empty ones.
    EXPECT_LT (largest, text.size());

    size_t calls = 0;
    // The sink refuses at once, so the call has to report false and must not try a second piece.
    EXPECT_FALSE (writeLibraryJson (document, [&] (const char*, size_t) { ++calls; return false; }));
    EXPECT_EQ (calls, 1u);
}

// A member that can be absent is left out at its default, and the two documents show both sides.
// The fresh track has 19 members; the rich one adds loopA, loopB, the two trim flags,
// videoFileName and year, which makes 25.
TEST (LibraryJson, WrittenMembers)
{
    const auto always = std::vector<std::string> {
        "cents", "channelBlend", "colorLabel", "duration", "eq", "fileName", "id", "instrument",
        "lastPosition", "licks", "loopEnabled", "markers", "monoSum", "noteGroups", "notes",
        "semitones", "soloist", "speed", "title" };

    LibraryDocument document;
    document.tracks.push_back (Track());
    document.tracks.edit (0).licks.push_back (Lick());
    auto json = writtenJson (document);
    EXPECT_EQ (keysOf (json["tracks"][0]), always);
    // An empty tag list is left out of a lick, so tags is missing here.
    EXPECT_EQ (keysOf (json["tracks"][0]["licks"][0]), (std::vector<std::string> { "a", "b", "colorLabel", "id", "name" }));
    // A fresh track already carries the full set of five bands.
    EXPECT_EQ (json["tracks"][0]["eq"]["bands"].size(), 5u);

    const auto rich = richDocument();
    json = writtenJson (rich);
    EXPECT_EQ (keysOf (json["tracks"][0]),
               (std::vector<std::string> { "cents", "channelBlend", "colorLabel", "duration", "eq", "fileName", "id",
                                           "instrument", "lastPosition", "licks", "loopA", "loopB", "loopEnabled",
                                           "markers", "monoSum", "noteGroups", "notes", "semitones", "soloist",
                                           "speed", "title", "trimEndSilence", "trimStartSilence", "videoFileName",
                                           "year" }));
    EXPECT_EQ (keysOf (json),
               (std::vector<std::string> { "darkMode", "eqPanelVisible", "groups", "heatmapEnabled", "keyboardVisible",
                                           "linkToolDeclined", "notesPanelVisible", "selectedTrackID", "tracks",
                                           "version", "videoFrame", "videoVisible", "volume" }));
    EXPECT_EQ (keysOf (json["groups"][1]), (std::vector<std::string> { "collapsed", "colorLabel", "id", "name", "trackIDs" }));
    EXPECT_EQ (keysOf (json["tracks"][0]["markers"][0]), (std::vector<std::string> { "id", "number", "time" }));
    EXPECT_EQ (json["tracks"][0]["id"], uuidToString (rich.tracks[0].id).toStdString());
    // The second track is the selected one, so an index or the first id written by mistake would
    // not pass.
    EXPECT_EQ (json["selectedTrackID"], uuidToString (rich.tracks[1].id).toStdString());
    EXPECT_EQ (json["tracks"][0]["eq"]["bands"][1]["kind"], "highShelf");
    EXPECT_EQ (json["tracks"][0]["eq"]["bands"][1]["gain"], -30.0); // bands are stored as they are
}

TEST (LibraryJson, VideoFrameIsWrittenOnlyWhenMoved)
{
    LibraryDocument document;
    // With the three values at rest the member is left out altogether. The values are spelled out
    // here, so a change of the default would be noticed.
    document.videoFrame = { 1.0, 1.0, 0.34 };
    EXPECT_FALSE (writtenJson (document).contains ("videoFrame"));

    // One value away from rest is enough for all three to be written: first x alone differs, then
    // the width alone, 0.35 against 0.34.
    for (const auto& frame : { VideoFrameRect { 0.5, 1.0, 0.34 }, VideoFrameRect { 1.0, 1.0, 0.35 } })
    {
        document.videoFrame = frame;
        const auto json = writtenJson (document);
        EXPECT_EQ (keysOf (json["videoFrame"]), (std::vector<std::string> { "w", "x", "y" }));
        EXPECT_EQ (parseLibraryText (writeLibraryText (document))->videoFrame, frame);
    }
}

TEST (LibraryJson, VideoFrameIsClampedOnReading)
{
    // The position is held to 0 to 1 and the width to 0.1 to 1, so -1 becomes 0, 7 becomes 1 and
    // 0.05 becomes 0.1.
    auto document = parseLibraryText (R"({"videoFrame": {"x": -1, "y": 7, "w": 0.05}})");
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (document->videoFrame, (VideoFrameRect { 0.0, 1.0, 0.1 }));

    document = parseLibraryText (R"({"videoFrame": {"w": 3}})");
    // The missing x and y take their default of 1, while the width of 3 is brought down to 1.
    EXPECT_EQ (document->videoFrame, (VideoFrameRect { 1.0, 1.0, 1.0 }));

    // A frame of the wrong type is passed over and leaves the default, unlike tracks or groups of
    // the wrong type, which make the text unreadable.
    for (const auto* ignored : { R"({"videoFrame": []})", R"({"videoFrame": 4})", R"({"videoFrame": null})" })
    {
        document = parseLibraryText (ignored);
        ASSERT_TRUE (document.has_value()) << ignored;
        EXPECT_EQ (document->videoFrame, VideoFrameRect {});
    }

    // Writing does not clamp; the next reading does.
    LibraryDocument moved;
    moved.videoFrame = { 2.0, -0.5, 0.01 };
    EXPECT_EQ (parseLibraryText (writeLibraryText (moved))->videoFrame, (VideoFrameRect { 1.0, 0.0, 0.1 }));
}

//==============================================================================
TEST (LibraryJson, ReadableOrNot)
{
    struct Case { const char* name; juce::String text; bool readable; };
    const juce::String zeroId = "00000000-0000-0000-0000-000000000000";

    // Strictness depends on the place. Null or absent members give defaults, unknown ones are
    // skipped, and a list element of the wrong kind becomes a default group, lick, marker or band.
    // A track has no usable default, so a bad element, id or file name there refuses the whole
    // text, as does a wrong type for a known plain value. Integers also accept booleans and
    // fractions, but a floating-point member refuses a boolean. 1e400 does not fit a double and is
    // refused even for an integer, whereas 1e300 is clamped.
    const Case cases[] = {
        { "empty object", "{}", true },
        { "byte-order mark", utf8 ("\xef\xbb\xbf{}"), true },
        { "null members", R"({"tracks": null, "groups": null, "volume": null, "selectedTrackID": null})", true },
        { "unknown members", R"({"somethingElse": [1, 2], "tracks": []})", true },
        { "group that is not an object", R"({"groups": [1, "x", null]})", true },
        { "group members absent", R"({"groups": [{"trackIDs": null}]})", true },
        { "elements that are not objects", oneTrack (R"("licks": [1, null], "markers": ["x"], "noteGroups": [true])"), true },
        { "band that is not an object", oneTrack (R"("eq": {"bands": [1, 2, 3, 4, 5]})"), true },
        { "eq not an object", oneTrack (R"("eq": 5)"), true },
        { "eq without bands", oneTrack (R"("eq": {})"), true },
        { "lower-case id", "{\"tracks\": [{\"id\": \"" + trackId.toLowerCase() + "\", \"fileName\": \"\"}]}", true },
        { "id in braces", "{\"tracks\": [{\"id\": \"{" + trackId + "}\", \"fileName\": \"a\"}]}", true },
        { "integers for numbers", oneTrack (R"("duration": 3, "speed": 1, "loopA": 0)"), true },
        { "booleans and floats for integers", oneTrack (R"("colorLabel": true, "semitones": 2.9, "year": 1999.0)"), true },
        { "values out of range", oneTrack (R"("speed": -40, "channelBlend": 9, "colorLabel": 99)"), true },
        { "selected track need not exist", "{\"selectedTrackID\": \"" + trackId + "\"}", true },

        { "empty text", "", false },
        { "white space", "  \n", false },
        { "syntax error", "{\"tracks\": [}", false },
        { "trailing comment", "{} // saved", false },
        { "trailing comma", R"({"tracks": [],})", false },
        { "root is an array", "[]", false },
        { "root is a number", "1", false },
        { "track that is not an object", R"({"tracks": [1]})", false },
        { "tracks not an array", R"({"tracks": {}})", false },
        { "groups not an array", R"({"groups": {}})", false },
        { "track without id", R"({"tracks": [{"fileName": "a"}]})", false },
        { "track with null id", R"({"tracks": [{"id": null, "fileName": "a"}]})", false },
        { "track with all-zero id", "{\"tracks\": [{\"id\": \"" + zeroId + "\", \"fileName\": \"a\"}]}", false },
        { "track with malformed id", R"({"tracks": [{"id": "6F9619FF", "fileName": "a"}]})", false },
        { "track with numeric id", R"({"tracks": [{"id": 5, "fileName": "a"}]})", false },
        { "track without fileName", "{\"tracks\": [{\"id\": \"" + trackId + "\"}]}", false },
        { "track with null fileName", "{\"tracks\": [{\"id\": \"" + trackId + "\", \"fileName\": null}]}", false },
        { "bands not an array", oneTrack (R"("eq": {"bands": 5})"), false },
        { "licks not an array", oneTrack (R"("licks": {})"), false },
        { "markers not an array", oneTrack (R"("markers": 5)"), false },
        { "noteGroups not an array", oneTrack (R"("noteGroups": "x")"), false },
        { "tags not an array", oneTrack (R"("licks": [{"tags": "x"}])"), false },
        { "tag not a string", oneTrack (R"("licks": [{"tags": [1]}])"), false },
        { "lick with malformed id", oneTrack (R"("licks": [{"id": "nope"}])"), false },
        { "marker with all-zero id", oneTrack ("\"markers\": [{\"id\": \"" + zeroId + "\"}]"), false },
        { "group with malformed id", R"({"groups": [{"id": 12}]})", false },
        { "malformed member", R"({"groups": [{"trackIDs": ["nope"]}]})", false },
        { "member not a string", R"({"groups": [{"trackIDs": [1]}]})", false },
        { "null member", R"({"groups": [{"trackIDs": [null]}]})", false },
        { "trackIDs not an array", R"({"groups": [{"trackIDs": "x"}]})", false },
        { "malformed selected track", R"({"selectedTrackID": "nope"})", false },
        { "boolean for a number", R"({"volume": true})", false },
        { "string for a number", oneTrack (R"("loopA": "1")"), false },
        { "number for a boolean", R"({"darkMode": 1})", false },
        { "string for an integer", oneTrack (R"("colorLabel": "1")"), false },
        { "array for an integer", R"({"version": [1]})", false },
        { "number for a string", oneTrack (R"("title": 5)"), false },
        { "number for a band kind", oneTrack (R"("eq": {"bands": [{"kind": 1}]})"), false },
        { "lone surrogate escape", oneTrack (R"("notes": "\ud800")"), false },
        { "number beyond double", oneTrack (R"("colorLabel": 1e400)"), false },
    };

    // A failed row does not end the loop, so one run reports every row that is wrong, with its
    // name and text.
    for (const auto& c : cases)
        EXPECT_EQ (parseLibraryText (c.text).has_value(), c.readable) << c.name << ": " << c.text;
}

TEST (LibraryJson, ReadingRules)
{
    // Integers take true as 1 and drop the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2
    // where rounding down would give -3. The whole number 3 is taken for a floating-point member.
    auto track = parseOneTrack (R"("colorLabel": true, "semitones": 2.9, "cents": -2.9, "year": 1999.0, "duration": 3)");
    EXPECT_EQ (track.colorLabel, 1);
    EXPECT_EQ (track.semitones, 2);
    EXPECT_EQ (track.cents, -2);
    EXPECT_EQ (track.year, 1999);
    EXPECT_EQ (track.duration, 3.0);
    EXPECT_EQ (track.title, "a.mp3"); // no title: the file name
    EXPECT_EQ (uuidToString (track.id), trackId);

    // Null counts as absent: the title falls back to the file name, optional members stay empty
    // and the speed gets its default of 1.
    track = parseOneTrack (R"("title": null, "loopA": null, "year": null, "speed": null)");
    EXPECT_EQ (track.title, "a.mp3");
    EXPECT_FALSE (track.loopA.has_value());
    EXPECT_FALSE (track.year.has_value());
    EXPECT_EQ (track.speed, 1.0);

    // The 1 becomes a default group called "Group" and keeps its place, so the list has two
    // entries. The id in the second group matches although it is spelled in lower case, and it is
    // kept although the document has no such track.
    auto document = parseLibraryText (R"({"groups": [1, {"name": "Mine", "trackIDs": [")" + trackId.toLowerCase() + "\"]}]}");
    ASSERT_TRUE (document.has_value());
    ASSERT_EQ (document->groups.size(), 2u);
    EXPECT_EQ (document->groups[0].name, "Group");
    EXPECT_TRUE (document->groups[0].trackIDs.empty());
    EXPECT_EQ (document->groups[1].name, "Mine");
    EXPECT_EQ (document->groups[1].trackIDs, std::vector<juce::Uuid> { uuidFromString (trackId) });

    // The element that is not an object turns into a default lick in its own place. Tags keep
    // their order and the empty one stays. A null marker likewise becomes a default marker, with
    // the number 1.
    track = parseOneTrack (R"("licks": [1, {"tags": ["b", "", "a"]}], "markers": [null])");
    ASSERT_EQ (track.licks.size(), 2u);
    EXPECT_EQ (track.licks[0].name, "");
    EXPECT_EQ (track.licks[1].tags, (std::vector<juce::String> { "b", "", "a" }));
    ASSERT_EQ (track.markers.size(), 1u);
    EXPECT_EQ (track.markers[0].number, 1);

    // Elements without an id get a new one on every reading.
    const auto text = oneTrack (R"("licks": [{}], "markers": [{}], "noteGroups": [{}])");
    // One text is read twice, so a difference between the ids can only come from ids made up
    // during reading. A comparison of two readings therefore needs texts that spell their ids out.
    const auto first = parseLibraryText (text), second = parseLibraryText (text);
    ASSERT_TRUE (first.has_value() && second.has_value());
    const auto& a = first->tracks[0];
    const auto& b = second->tracks[0];
    EXPECT_FALSE (a.licks[0].id.isNull());
    EXPECT_FALSE (a.markers[0].id.isNull());
    EXPECT_FALSE (a.noteGroups[0].id.isNull());
    EXPECT_NE (a.licks[0].id, b.licks[0].id);
    EXPECT_NE (a.markers[0].id, b.markers[0].id);
    EXPECT_NE (a.noteGroups[0].id, b.noteGroups[0].id);
}

// A key given twice in one object, at any depth and whatever it names, makes the text
// unreadable: taking either value could lose what the user meant (a second, empty "tracks"
// would empty the library at its next save). The same key in different objects is no repeat,
// and what the reader skips may hold anything else.
TEST (LibraryJson, AKeyGivenTwiceInOneObjectMakesTheTextUnreadable)
{
    // The check looks at what was read and is used for readable rows alone; the unreadable rows
    // leave it empty, and it must not be called there. An assertion inside a check ends that
    // check, not the loop over the rows.
    struct Case { const char* name; juce::String text; std::function<void (const LibraryDocument&)> check; };
    const auto validId = "\"id\": \"" + trackId + "\"";
    const auto track = "{" + validId + ", \"fileName\": \"a\"}";

    // Keys are counted per object, so siblings and nested objects may share them. Skipped content
    // is not checked for type: the number 5 may stand for tags inside a list that was taken for a
    // default lick. An artist of the wrong type does no harm once a soloist is given, even when
    // the soloist follows it.
    const Case readable[] = {
        { "one key in sibling objects", R"({"groups": [{"name": "A"}, {"name": "B"}]})",
          [] (auto& d) { ASSERT_EQ (d.groups.size(), 2u); EXPECT_EQ (d.groups[1].name, "B"); } },
        { "one key at several depths", R"({"x": {"x": {"x": 1}, "y": [{"x": 2}, {"x": 3}]}, "volume": 0.4})",
          [] (auto& d) { EXPECT_EQ (d.volume, 0.4); } },
        { "a record's key inside a member it skips", oneTrack (R"("z": {"title": "t", "id": 5}, "title": "kept")"),
          [] (auto& d) { EXPECT_EQ (d.tracks[0].title, "kept"); } },
        { "an artist of the wrong type beside a soloist", oneTrack (R"("artist": [5], "soloist": "S")"),
          [] (auto& d) { EXPECT_EQ (d.tracks[0].soloist, "S"); } },
        { "unknown members holding lists and objects",
          R"({"x": {"tracks": 5, "a": [{"b": [[], {}]}]}, "tracks": [], "y": [[["volume"]]], "volume": 0.4})",
          [] (auto& d) { EXPECT_EQ (d.volume, 0.4); } },
        { "unknown members of every record", oneTrack (R"("z": {"id": 5}, "licks": [{"z": [1], "name": "n"}], "eq": {"z": {}, "bands": []})"),
          [] (auto& d) { ASSERT_EQ (d.tracks[0].licks.size(), 1u); EXPECT_EQ (d.tracks[0].licks[0].name, "n"); } },
        { "a note that is a list", oneTrack (R"("licks": [[1, {"tags": 5}]])"),
          [] (auto& d) { ASSERT_EQ (d.tracks[0].licks.size(), 1u); EXPECT_TRUE (d.tracks[0].licks[0].tags.empty()); } },
        { "an eq that is a list", oneTrack (R"("eq": [{"bands": 5}])"), [] (auto& d) { EXPECT_EQ (d.tracks[0].bands, defaultEqBands()); } },
    };

    for (const auto& c : readable)
    {
        const auto document = parseLibraryText (c.text);
        // This assertion ends the test at the first unreadable row, because the check needs a
        // document to look at.
        ASSERT_TRUE (document.has_value()) << c.name << ": " << c.text;
        c.check (*document);
    }

    const Case unreadable[] = {
        { "tracks, then an empty list", "{\"tracks\": [" + track + "], \"tracks\": []}", {} },
        { "an empty list, then tracks", "{\"tracks\": [], \"tracks\": [" + track + "]}", {} },
        { "tracks given again, escaped", "{\"tracks\": [" + track + "], \"tr\\u0061cks\": []}", {} },
        { "a number twice", R"({"volume": 0.3, "volume": 0.5})", {} },
        { "a number, then null", R"({"volume": 0.3, "volume": null})", {} },
        { "an id twice", "{\"tracks\": [{" + validId + ", \"fileName\": \"a\", " + validId + "}]}", {} },
        { "an id, then null", "{\"tracks\": [{" + validId + ", \"fileName\": \"a\", \"id\": null}]}", {} },
        { "a list twice", oneTrack (R"("licks": [{}], "licks": [{}, {}])"), {} },
        { "a title, then null", oneTrack (R"("title": "x", "title": null)"), {} },
        { "a group given twice its name", R"({"groups": [{"name": "A", "name": "B"}]})", {} },
        { "a band's gain twice", oneTrack (R"("eq": {"bands": [{"gain": 3, "gain": 4}, {}, {}, {}, {}]})"), {} },
        { "a moved frame, then one that is not read", R"({"videoFrame": {"x": 0.5}, "videoFrame": 5})", {} },
        { "an unknown key twice", R"({"x": 1, "x": 2})", {} },
        { "a key twice inside a skipped member", R"({"x": [{"a": 1}, {"a": 1, "a": 1}]})", {} },
        { "a key twice inside a skipped member of a track", oneTrack (R"("z": {"title": 1, "title": 2})"), {} },
        { "an artist of the wrong type and no soloist", oneTrack (R"("artist": 5)"), {} },
        { "an artist list and no soloist", oneTrack (R"("artist": ["x"])"), {} },
        { "a second document after the first", R"({"volume": 0.5} {})", {} },
        { "a text that ends inside the document", R"({"volume": 0.5)", {} },
        { "an error inside a list of groups", R"({"groups": [{}, {"colorLabel": "red"}]})", {} },
    };

    for (const auto& c : unreadable)
        EXPECT_FALSE (parseLibraryText (c.text).has_value()) << c.name << ": " << c.text;

    // The reason names the key, and no more of a long one than a message needs.
    const auto longKey = std::string (100000, 'k');
    const auto twice = "{\"" + longKey + "\": 1, \"" + longKey + "\": 2}";
    // This call reports why reading failed, whereas parseLibraryText leaves just an empty
    // optional.
    const auto read = readLibraryBytes (twice.data(), twice.size());
    ASSERT_TRUE (read.failed());
    EXPECT_TRUE (read.getErrorMessage().startsWith ("key given twice: kkk")) << read.getErrorMessage();
    // The key has 100000 letters, so a message that quoted it whole would be far over the limit.
    EXPECT_LT (read.getErrorMessage().length(), 100);
}

TEST (LibraryJson, BytesAreReadWhereTheyLie)
{
    // No terminating zero: the reader keeps to the size it is given.
    const std::string text = "\xef\xbb\xbf{\"volume\": 0.25}garbage";
    // The last 7 bytes are the word garbage. Leaving them out of the size must hide them, although
    // they follow directly in memory.
    const auto read = readLibraryBytes (text.data(), text.size() - 7);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_EQ (read.get().volume, 0.25);

    // With the full size the same bytes count as text after the document and are refused, which
    // proves they were there to be found. A size of zero is an empty text and is refused too.
    EXPECT_TRUE (readLibraryBytes (text.data(), text.size()).failed());
    EXPECT_TRUE (readLibraryBytes (text.data(), 0).failed());
}

// The older member name is read into the soloist but never written back, so one save turns the
// text into the present form.
TEST (LibraryJson, LegacyArtistBecomesSoloist)
{
    auto document = parseLibraryText (oneTrack (R"("artist": "Bird")"));
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (document->tracks[0].soloist, "Bird");

    const auto json = writtenJson (*document);
    EXPECT_EQ (json["tracks"][0]["soloist"], "Bird");
    EXPECT_FALSE (json["tracks"][0].contains ("artist"));

    // A soloist wins over an artist when it is a string, even an empty one. A null soloist counts
    // as absent and lets the artist through.
    EXPECT_EQ (parseOneTrack (R"("artist": "Bird", "soloist": "Trane")").soloist, "Trane");
    EXPECT_EQ (parseOneTrack (R"("artist": "Bird", "soloist": null)").soloist, "Bird");
    EXPECT_EQ (parseOneTrack (R"("artist": "Bird", "soloist": "")").soloist, "");
}

TEST (LibraryJson, EqBandCount)
{
    // The kind is spelled with a capital L, which matches no known name, so it is expected to come
    // back as peak. Gain 40 and q 0.01 are the extreme values that must pass unchanged.
    const auto band = [] (int id) { return R"({"id": )" + juce::String (id) + R"(, "kind": "LowShelf", "frequency": 5, "gain": 40, "q": 0.01})"; };
    const auto bands = [&] (int count)
    {
        juce::StringArray list;
        // Ids run downwards from 9, so five bands carry 9, 8, 7, 6 and 5; sorting or renumbering
        // them would show.
        for (int i = 0; i < count; ++i)
            list.add (band (9 - i));
        return "\"eq\": {\"bands\": [" + list.joinIntoString (", ") + "]}";
    };

    // Any of these counts, or no usable list at all, gives the default set as a whole; the bands
    // that were given are not merged into it.
    for (const auto& members : { bands (0), bands (4), bands (6), juce::String ("\"eq\": 5"), juce::String ("\"eq\": {}") })
        EXPECT_TRUE (eqBandsEqual (parseOneTrack (members).bands, defaultEqBands())) << members;

    // Five bands are taken as found: ids, order and out-of-range values unchanged, unknown kinds as peak.
    const auto five = parseOneTrack (bands (5)).bands;
    ASSERT_EQ (five.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (five[(size_t) i], (EqBand { 9 - i, EqBandKind::peak, 5.0, 40.0, 0.01 }));

    // With the right count an empty object takes the defaults of a single band. The default set
    // steps in for a wrong count, not for missing values.
    const auto defaults = parseOneTrack (R"("eq": {"bands": [{}, {}, {}, {}, {}]})").bands;
    for (const auto& b : defaults)
        EXPECT_EQ (b, EqBand {});

    // A list of another length is written as it is and comes back as the default set.
    LibraryDocument document;
    document.tracks.push_back (Track());
    document.tracks.edit (0).bands.pop_back();
    EXPECT_EQ (writtenJson (document)["tracks"][0]["eq"]["bands"].size(), 4u);
    EXPECT_TRUE (eqBandsEqual (parseLibraryText (writeLibraryText (document))->tracks[0].bands, defaultEqBands()));

    // The number 9 cast to a kind has no name to write, so it is written as peak, the same
    // fallback the reader uses for unknown names.
    document.tracks.edit (0).bands = { EqBand { 1, (EqBandKind) 9, 100, 1, 1 }, {}, {}, {}, {} };
    EXPECT_EQ (writtenJson (document)["tracks"][0]["eq"]["bands"][0]["kind"], "peak");
}

//==============================================================================
TEST (LibraryJson, IntegersOutOfRangeAreClamped)
{
    struct Case { const char* json; int expected; };
    // The limits are tried as whole numbers just inside and just outside the int range, at the
    // ends of the signed and unsigned 64-bit ranges, and as fractions, since a parser may hold
    // these in different types. The fraction is dropped before the limit counts, so -2147483648.9
    // gives INT_MIN and -0.5 gives 0.
    const Case cases[] = {
        { "1e300", INT_MAX },
        { "-1e300", INT_MIN },
        { "2147483647", INT_MAX },
        { "2147483648", INT_MAX },
        { "-2147483648", INT_MIN },
        { "-2147483649", INT_MIN },
        { "9223372036854775807", INT_MAX },
        { "-9223372036854775808", INT_MIN },
        { "18446744073709551615", INT_MAX },
        { "2147483647.9", INT_MAX },
        { "2147483648.5", INT_MAX },
        { "-2147483648.9", INT_MIN },
        { "-2147483649.5", INT_MIN },
        { "-0.5", 0 },
        { "-2.5", -2 },
        { "1e-300", 0 },
    };

    for (const auto& c : cases)
    {
        const auto value = juce::String (c.json);
        // The same number goes into a plain member, an optional one and a nested record, and below
        // into the root, so that no place where integers are read can go without the clamp.
        const auto track = parseOneTrack ("\"colorLabel\": " + value + ", \"year\": " + value
                                          + ", \"markers\": [{\"number\": " + value + "}]");
        EXPECT_EQ (track.colorLabel, c.expected) << c.json;
        EXPECT_EQ (track.year, c.expected) << c.json;
        ASSERT_EQ (track.markers.size(), 1u);
        EXPECT_EQ (track.markers[0].number, c.expected) << c.json;

        const auto document = parseLibraryText ("{\"version\": " + value + "}");
        ASSERT_TRUE (document.has_value()) << c.json;
        EXPECT_EQ (document->version, c.expected) << c.json;
    }
}

// The number is cut out of the written text and not parsed, because its exact digits are what the
// tests compare. This relies on the volume being alone on its line and followed by a newline: from
// "volume": 0.8 the result is 0.8.
juce::String writtenVolume (double volume)
{
    LibraryDocument document;
    document.volume = volume;
    const auto text = writeLibraryText (document);
    return text.fromLastOccurrenceOf ("\"volume\": ", false, false).upToFirstOccurrenceOf ("\n", false, false);
}

TEST (LibraryJson, DoublesAreShortestAndLookLikeDoubles)
{
    struct Case { double value; const char* text; };
    // Plain notation runs from 0.0001 up to below 1e15 and gains .0 when there is no fraction, as
    // in 100000000000000.0. Outside that range an exponent of at least two digits is used, so 1e-5
    // becomes 1e-05. Negative zero keeps its sign.
    const Case cases[] = {
        { 1.0, "1.0" }, { 0.8, "0.8" }, { 0.34, "0.34" }, { 80.0, "80.0" }, { -0.0, "-0.0" }, { 0.0, "0.0" },
        { 0.1 + 0.2, "0.30000000000000004" }, { 123456789.0, "123456789.0" }, { 0.0001, "0.0001" },
        { 1e-5, "1e-05" }, { 1e14, "100000000000000.0" }, { 123456789012345.0, "123456789012345.0" },
        { 1e15, "1e+15" }, { 0.00012, "0.00012" }, { 1e300, "1e+300" },
        { 5e-324, "5e-324" }, { 1.5e-7, "1.5e-07" }, { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        // The JSON library's own digits are one longer for these.
        { -3.556169393814842e-26, "-3.556169393814842e-26" }, { 5.028351117114574e+132, "5.028351117114574e+132" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (writtenVolume (c.value), c.text) << c.text;

    // Any double: reads back the same, carries a fraction or an exponent, and no shorter text reads back.
    std::mt19937_64 random (7);
    for (int i = 0; i < 20000; ++i)
    {
        double value;
        // Random bits, not random values, spread the doubles over every order of magnitude, very
        // small and very large ones included. The standard fixes this generator's sequence, so the
        // same values are tried on every platform.
        const auto bits = random();
        std::memcpy (&value, &bits, sizeof (value));
        // Infinities and NaN come up among random bit patterns too; they are written as null and
        // have a test of their own.
        if (! std::isfinite (value))
            continue;

        const auto text = writtenVolume (value).toStdString();
        // The C library reads the number back, so an error shared by the writer and the library
        // reader could not hide.
        ASSERT_EQ (std::strtod (text.c_str(), nullptr), value) << text;
        // Without a point or an exponent the number would look like an integer to a JSON parser.
        ASSERT_NE (text.find_first_of (".e"), std::string::npos) << text;

        // Significant digits of the text, then the same value with one digit fewer must not read back.
        std::string digits;
        // Digits of the exponent are not significant and are left out; with no exponent, find
        // gives npos and the whole text is used. The sign and the point are skipped by the digit
        // test.
        for (auto ch : text.substr (0, text.find ('e')))
            if (std::isdigit ((unsigned char) ch))
                digits += ch;
        // Zeros at either end only place the point, so 0.00012 leaves 12. The min keeps erase
        // within bounds when every digit is a zero, since find_first_not_of then gives npos.
        digits.erase (0, std::min (digits.find_first_not_of ('0'), digits.size()));
        digits.erase (digits.find_last_not_of ('0') + 1);

        if (digits.size() > 1)
        {
            char shorter[64];
            // This format prints one digit more than its precision, so size minus 2 asks for one
            // digit fewer than was written: 17 digits give precision 15 and thus 16 digits. The
            // result is rounded from the value itself.
            std::snprintf (shorter, sizeof (shorter), "%.*e", (int) digits.size() - 2, value);
            ASSERT_NE (std::strtod (shorter, nullptr), value) << text << " could be " << shorter;
        }
    }
}

TEST (LibraryJson, NonFiniteNumbersAreWrittenAsNullAndReadAsDefaults)
{
    // JSON has no way to write these numbers, so null stands in for them, and null reads as an
    // absent member. The loss is confined to that one member; the document stays readable.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    LibraryDocument document;
    document.volume = nan;
    Track track;
    track.speed = inf;
    track.loopA = -inf;
    track.duration = nan;
    track.bands[0].gain = nan;
    Lick lick;
    lick.a = inf;
    track.licks.push_back (lick);
    document.tracks.push_back (track);

    const auto text = writeLibraryText (document);
    EXPECT_TRUE (text.contains ("\"volume\": null"));
    EXPECT_TRUE (text.contains ("\"speed\": null"));

    const auto back = parseLibraryText (text);
    ASSERT_TRUE (back.has_value());
    // Members are compared one by one with their defaults, because the document read back is not
    // meant to equal the one written. An optional member comes back empty and not as zero.
    EXPECT_EQ (back->volume, 0.8);
    const auto& read = back->tracks[0];
    EXPECT_EQ (read.speed, 1.0);
    EXPECT_FALSE (read.loopA.has_value());
    EXPECT_EQ (read.duration, 0.0);
    EXPECT_EQ (read.bands[0].gain, 0.0);
    EXPECT_EQ (read.licks[0].a, 0.0);
}

TEST (LibraryJson, TextThatIsNotValidUnicodeIsWrittenWithReplacementCharacters)
{
    const juce::juce_wchar loneSurrogate[] = { 'a', 0xd800, 'b', 0 };
    // The literal is split because c and d are hexadecimal digits and would otherwise be taken
    // into the escape before them. The final byte opens a two-byte character that never ends.
    const char strayBytes[] = "ab\xff\xfe" "cd\xc3";

    LibraryDocument document;
    Track track;
    track.title = juce::String (juce::CharPointer_UTF32 (loneSurrogate));
    // The end is given as a pointer 7 bytes on, after the last stray byte and before the
    // terminator, so that the unfinished character closes the string.
    track.notes = juce::String (juce::CharPointer_UTF8 (strayBytes), juce::CharPointer_UTF8 (strayBytes + 7));
    Lick lick;
    lick.tags = { track.notes };
    track.licks.push_back (lick);
    document.tracks.push_back (track);
    document.groups.push_back (ItemGroup (juce::Uuid(), track.title, {}));

    juce::String text;
    // nlohmann throws by default when asked to dump text that is not valid UTF-8; the writer has
    // to cope with such text and not lose the save.
    ASSERT_NO_THROW (text = writeLibraryText (document));

    const auto back = parseLibraryText (text);
    ASSERT_TRUE (back.has_value());
    const auto replacement = juce::String::charToString (0xfffd);
    // Start and end are checked apart, so the number of replacement characters between them is
    // left open.
    EXPECT_TRUE (back->tracks[0].title.startsWith ("a" + replacement)) << back->tracks[0].title;
    EXPECT_TRUE (back->tracks[0].title.endsWith (replacement + "b")) << back->tracks[0].title;
    EXPECT_TRUE (back->tracks[0].notes.startsWith ("ab" + replacement));
    EXPECT_TRUE (back->tracks[0].notes.contains ("cd"));
    EXPECT_EQ (back->tracks[0].licks[0].tags[0], back->tracks[0].notes);
    EXPECT_EQ (back->groups[0].name, back->tracks[0].title);
}

TEST (LibraryJson, AZeroCharacterInATextKeepsWhatFollowsIt)
{
    const auto track = parseOneTrack ("\"notes\": \"before\\u0000after\", \"title\": \"\\u0000\", "
                                      "\"licks\": [{\"name\": \"a\\u0000b\\u0000\", \"tags\": [\"x\\u0000y\"]}]");
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (track.notes, "before" + replacement + "after");
    // A title made of a single zero is one replacement character and does not fall back to the
    // file name.
    EXPECT_EQ (track.title, replacement);
    ASSERT_EQ (track.licks.size(), 1u);
    EXPECT_EQ (track.licks[0].name, "a" + replacement + "b" + replacement);
    EXPECT_EQ (track.licks[0].tags, std::vector<juce::String> { "x" + replacement + "y" });
}

// Texts the program shows are cut, between two characters, to what anyone would type, so that
// one hostile string cannot make every paint and search crawl; the free notes text, shown
// nowhere, is kept whole. The next save writes what was read.
TEST (LibraryJson, ShownTextsLongerThanAnyoneTypesAreCutBetweenCharacters)
{
    // Three bytes a character, so that the limit falls inside one.
    const auto euro = std::string ("\xe2\x82\xac");
    std::string longText;
    // Whole characters are appended, so the text is valid, and it is about three times as long as
    // the limit.
    while (longText.size() < 3 * maxShownTextBytes)
        longText += euro;
    const auto quoted = "\"" + longText + "\"";

    // The same long text is put in every place that is checked below. The second track exists for
    // the artist, which reaches the soloist by a path of its own. Its id has no dashes, the form
    // juce::Uuid::toString gives, and is read as well.
    const auto document = parseLibraryText (juce::String::fromUTF8 (("{\"groups\": [{\"name\": " + quoted + "}], \"tracks\": [{\"id\": \""
                                                                     + trackId.toStdString() + "\", \"fileName\": " + quoted
                                                                     + ", \"videoFileName\": " + quoted + ", \"title\": " + quoted
                                                                     + ", \"instrument\": " + quoted + ", \"notes\": " + quoted
                                                                     + ", \"noteGroups\": [{\"name\": " + quoted + "}]"
                                                                     + ", \"licks\": [{\"name\": " + quoted + ", \"tags\": [" + quoted + "]}]},"
                                                                     + " {\"id\": \"" + juce::Uuid().toString().toStdString()
                                                                     + "\", \"fileName\": \"b\", \"artist\": " + quoted + "}]}").c_str()));
    ASSERT_TRUE (document.has_value());
    const auto& track = document->tracks[0];

    // Dividing and multiplying by 3 gives the last character boundary within the limit: a limit of
    // 1000 bytes would give 999, which is 333 characters.
    const auto cut = juce::String::fromUTF8 (longText.c_str(), (int) (maxShownTextBytes / 3 * 3));
    // Confirms that the expected text itself has the length meant, before other texts are compared
    // with it.
    ASSERT_EQ ((size_t) cut.getNumBytesAsUTF8(), maxShownTextBytes - maxShownTextBytes % 3);

    const std::pair<const char*, juce::String> shown[] = {
        { "group name", document->groups[0].name }, { "file name", track.fileName }, { "video file name", track.videoFileName },
        { "title", track.title }, { "instrument", track.instrument }, { "note group name", track.noteGroups[0].name },
        { "note name", track.licks[0].name }, { "tag", track.licks[0].tags[0] }, { "soloist from artist", document->tracks[1].soloist },
    };

    for (const auto& [name, text] : shown)
        EXPECT_EQ (text, cut) << name;

    EXPECT_EQ (track.notes.toStdString(), longText);

    // Text cut once fits the limit, so a second reading leaves it alone; otherwise each save and
    // load would shorten it further.
    const auto again = parseLibraryText (writeLibraryText (*document));
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (*again, *document);

    // Shorter texts, and the cut of text that is held already, keep every character.
    EXPECT_EQ (cutToShownLength ("short"), "short");
    EXPECT_EQ (cutToShownLength (juce::String::fromUTF8 (longText.c_str())), cut);
}

} // namespace
} // namespace quenwick

namespace quenwick
{
namespace
{

// Large enough to be read in pieces, with texts that hold what could mislead a quick look at
// the nesting: brackets, commas, quotes, backslashes and the word "tracks".
std::string largeLibraryText (int tracks = 2500)
{
    LibraryDocument document;
    // The durations repeat from run to run, but the ids do not, so tests compare readings of one
    // text with each other and not with a stored result.
    juce::Random random (11);

    for (int t = 0; t < tracks; ++t)
    {
        Track track;
        track.id = juce::Uuid();
        // For track 0 this gives Take "tracks": [0], {\} followed by non-ASCII text. A scan that
        // ignored strings or escaped quotes would find a list opening and closing here.
        track.title = utf8 ("Take \"tracks\": [") + juce::String (t) + utf8 ("], {\\} caf\xc3\xa9 \xf0\x9d\x84\x9e");
        track.soloist = t % 7 == 0 ? juce::String ("\"tracks\"") : "Player " + juce::String (t % 13);
        track.fileName = "take " + juce::String (t) + ".wav";
        track.duration = 60.0 + random.nextDouble() * 300.0;

        // Licks are given their ids outright. Without them each reading would make up new ones and
        // two correct readings would still differ.
        for (int n = 0; n < 8; ++n)
            track.licks.push_back ({ juce::Uuid(), "Phrase ,]} " + juce::String (n), n * 4.0, n * 4.0 + 2.0, n % 8, { "bebop", "\\" } });

        document.tracks.push_back (std::move (track));
    }

    // The groups are written before the tracks, so the word "tracks" turns up as a value ahead of
    // the real key. The indices used here and below need at least four tracks.
    document.groups.emplace_back (juce::Uuid(), "tracks", std::vector<juce::Uuid> { document.tracks[3].id, document.tracks[(size_t) tracks * 4 / 5].id });
    document.selectedTrackID = document.tracks[(size_t) tracks / 2].id;
    return writeLibraryText (document).toStdString();
}

// The text is taken by value, so the caller's stays as it was. The first match at or after the
// given place is changed. A pattern that is not found fails the test, since otherwise a case would
// silently run on the unchanged text.
std::string replacedOnce (std::string text, const std::string& what, const std::string& with, size_t from)
{
    const auto at = text.find (what, from);
    EXPECT_NE (at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace (at, what.size(), with);
    return text;
}

} // namespace

TEST (LibraryJson, ALargeLibraryReadInPiecesIsReadAsInOnePass)
{
    const auto text = largeLibraryText();
    // The sample has to stay large, or cutting it into pieces would prove little.
    ASSERT_GT (text.size(), (size_t) 6 * 1024 * 1024);
    const auto middle = text.size() / 2;

    // inPieces: whether the pieces can be cut and read.
    struct Case { const char* name; std::string text; bool readable; bool inPieces; };
    // Changes made from the middle on land well inside the tracks, away from the start that a
    // first look would cover. Where the search is for "version" it finds the root member, which
    // comes after the tracks because keys are in alphabetical order.
    const Case cases[] = {
        { "as written", text, true, true },
        { "a member before the tracks holding tracks", replacedOnce (text, "{", R"({"unknown": {"tracks": ["x", {"y": "]"}], "z": [1, [2]]},)", 0), true, true },
        { "a track holding tracks", replacedOnce (text, "\"duration\"", R"("tracks": [{"tracks": []}], "duration")", middle), true, true },
        { "tracks given again, escaped", replacedOnce (text, "\"version\"", R"("tr\u0061cks": [], "version")", middle), false, false },
        { "tracks given again", replacedOnce (text, "\"version\"", R"("tracks": [], "version")", middle), false, false },
        { "a track without a file name in the middle", replacedOnce (text, "\"fileName\"", "\"fileNam\"", middle), false, false },
        { "a missing comma in the middle", replacedOnce (text, "},\n", "}\n", middle), false, false },
        { "a control character in the middle", replacedOnce (text, "Phrase", "Phr\tse", middle), false, false },
        { "a comma too many at the end of the tracks", replacedOnce (text, "}\n  ],\n  \"version\"", "},\n  ],\n  \"version\"", 0), false, false },
        { "the text cut inside the tracks", text.substr (0, middle), false, false },
    };

    for (const auto& c : cases)
    {
        // One pass over the whole text is the reference. Reading in pieces must give the same
        // document or nothing, and the combined call must match the reference either way.
        const auto inOnePass = readLibraryBytesInOnePass (c.text.data(), c.text.size());
        const auto inPieces = readLibraryBytesInPieces (c.text.data(), c.text.size());
        const auto read = readLibraryBytes (c.text.data(), c.text.size());

        ASSERT_EQ (inOnePass.wasOk(), c.readable) << c.name;
        ASSERT_EQ (inPieces.has_value(), c.inPieces) << c.name;
        ASSERT_EQ (read.wasOk(), c.readable) << c.name;

        if (c.inPieces)
        {
            EXPECT_TRUE (*inPieces == inOnePass.get()) << c.name;
        }

        if (c.readable)
        {
            EXPECT_TRUE (read.get() == inOnePass.get()) << c.name;
        }
        else
        {
            // The message has to be the one a single pass gives, so a caller cannot tell from it
            // that pieces were tried first.
            EXPECT_EQ (read.getErrorMessage(), inOnePass.getErrorMessage()) << c.name;
        }
    }

    // The test reads what it means to: the tracks as written.
    const auto read = readLibraryBytes (text.data(), text.size());
    ASSERT_TRUE (read.wasOk());
    EXPECT_EQ (read.get().tracks.size(), 2500u);
    // The text comes back byte for byte, which also confirms that no track was lost or moved where
    // two pieces meet.
    EXPECT_EQ (writeLibraryText (read.get()).toStdString(), text);
}

// A text handed over a buffer at a time, as a file is read, gives what one pass over the whole
// gives, wherever the buffers end: a piece cut inside a track, a track larger than the buffer,
// a read that hands over fewer bytes than asked. What one pass refuses, a layout the pieces
// cannot be cut from, or a source that fails gives nothing, for the whole text to be read again.
TEST (LibraryJson, ALibraryReadFromASourceIsReadAsInOnePass)
{
    // The sample is smaller than in the previous test because each row is read in 18 combinations
    // of buffer size, read length and thread count.
    const auto text = largeLibraryText (150);
    const auto middle = text.size() / 2;
    // After the tracks, what looks like the place between two of them, and more text after it
    // than a buffer holds.
    const auto listAfterTracks = replacedOnce (text, "\n  \"version\"", "\n  \"zz\": [\n    {\n    },\n    {\n    }\n  ],\n  \"zzz\": \""
                                               + std::string (200000, 'z') + "\",\n  \"version\"", 0);

    // inPieces: whether the pieces can be cut and read.
    struct Case { const char* name; std::string text; bool readable; bool inPieces; };
    // One row is readable in a single pass yet cannot be cut: the list after the tracks shows the
    // same line pattern as the gap between two tracks. Giving nothing is the right answer there,
    // as a wrong cut would lose or mix data.
    const Case cases[] = {
        { "as written", text, true, true },
        { "with a byte-order mark", "\xef\xbb\xbf" + text, true, true },
        { "a member before the tracks holding tracks", replacedOnce (text, "{", R"({"unknown": {"tracks": ["x", {"y": "]"}], "z": [1, [2]]},)", 0), true, true },
        { "a track holding tracks", replacedOnce (text, "\"duration\"", R"("tracks": [{"tracks": []}], "duration")", middle), true, true },
        { "no tracks", R"({"darkMode": true})", true, true },
        { "no track", R"({"tracks": [], "volume": 0.5})", true, true },
        { "a list after the tracks laid out as they are", listAfterTracks, true, false },
        { "tracks given again", replacedOnce (text, "\"version\"", R"("tracks": [], "version")", middle), false, false },
        { "a track without a file name in the middle", replacedOnce (text, "\"fileName\"", "\"fileNam\"", middle), false, false },
        { "a missing comma in the middle", replacedOnce (text, "},\n", "}\n", middle), false, false },
        { "a comma too many at the end of the tracks", replacedOnce (text, "}\n  ],\n  \"version\"", "},\n  ],\n  \"version\"", 0), false, false },
        { "the text cut inside the tracks", text.substr (0, middle), false, false },
        { "the text cut after the tracks", text.substr (0, text.size() - 3), false, false },
    };

    std::mt19937 random (5);

    for (const auto& c : cases)
    {
        const auto inOnePass = readLibraryBytesInOnePass (c.text.data(), c.text.size());
        ASSERT_EQ (inOnePass.wasOk(), c.readable) << c.name;

        // Buffers smaller than a track, about one track, many tracks; reads of every length; one
        // stretch of the tracks or several, read at once.
        for (const size_t pieceBytes : { (size_t) 64, (size_t) 2500, (size_t) 100000 })
        {
            for (const bool shortReads : { false, true })
            {
                for (const size_t threads : { (size_t) 1, (size_t) 3, (size_t) 8 })
                {
                    // The source is called from several threads at once. The lock covers the
                    // shared generator and the flags, where even writes to different bytes could
                    // clash because vector<bool> packs its flags into shared words.
                    std::mutex mutex;
                    std::vector<bool> handed (c.text.size());
                    // The source copies at most the given room from the offset and returns how
                    // many bytes it copied: zero at the end of the text and a negative number on
                    // failure.
                    const auto read = readLibraryFromSource ([&] (char* into, size_t room, uint64_t offset) -> std::ptrdiff_t
                    {
                        const std::lock_guard lock (mutex);
                        // The offset is compared first, because the unsigned subtraction would
                        // wrap round for one beyond the end.
                        auto n = offset >= c.text.size() ? 0 : std::min (room, c.text.size() - (size_t) offset);
                        // A shortened read still gives at least one byte, since zero would be
                        // taken for the end of the text. With several threads the lengths depend
                        // on which asks first, so they may change from run to run.
                        if (shortReads && n > 1)
                            n = std::uniform_int_distribution<size_t> (1, n) (random);
                        std::memcpy (into, c.text.data() + offset, n);
                        std::fill (handed.begin() + (std::ptrdiff_t) offset, handed.begin() + (std::ptrdiff_t) (offset + n), true);
                        return (std::ptrdiff_t) n;
                    }, c.text.size(), pieceBytes, threads);

                    const auto where = std::string (c.name) + ", " + std::to_string (pieceBytes) + " bytes, "
                                     + std::to_string (threads) + " threads";

                    // A layout the pieces cannot take may still be held whole in a large buffer.
                    if (c.readable && ! c.inPieces && read.has_value())
                        EXPECT_GE (pieceBytes, c.text.size()) << where;
                    else
                        ASSERT_EQ (read.has_value(), c.inPieces) << where;

                    // Coverage is checked only after success, as a reading that gives up may stop
                    // early. A byte never asked for would mean that an error or a repeated key in
                    // it could go unseen.
                    if (read.has_value())
                    {
                        EXPECT_TRUE (*read == inOnePass.get()) << where;
                        EXPECT_TRUE (std::all_of (handed.begin(), handed.end(), [] (bool b) { return b; }))
                            << where << ": every byte of the text is read";
                    }
                }
            }
        }
    }

    // A track holding a list laid out as the tracks are: a cut made inside it is never taken for
    // one between two tracks, wherever the stretches and buffers fall.
    {
        // The inserted list has the same indent and line breaks as the gap between two tracks, but
        // it lies inside one of them.
        const auto fake = replacedOnce (text, "\"duration\"", "\"zz\": [\n    {\n    },\n    {\n    }\n  ], \"duration\"", middle);
        const auto inOnePass = readLibraryBytesInOnePass (fake.data(), fake.size());
        ASSERT_TRUE (inOnePass.wasOk());

        // Changing the number of threads moves the places where the stretches begin, so that over
        // the rounds they fall at many points around the inserted list.
        for (const size_t pieceBytes : { (size_t) 64, (size_t) 2500 })
            for (size_t threads = 1; threads <= 16; ++threads)
            {
                const auto read = readLibraryFromSource ([&] (char* into, size_t room, uint64_t offset) -> std::ptrdiff_t
                {
                    const auto n = offset >= fake.size() ? 0 : std::min (room, fake.size() - (size_t) offset);
                    std::memcpy (into, fake.data() + offset, n);
                    return (std::ptrdiff_t) n;
                }, fake.size(), pieceBytes, threads);

                // An empty result is accepted, because the whole text can then be read in one
                // pass. What must not happen is a document that differs from the reference.
                if (read.has_value())
                {
                    EXPECT_TRUE (*read == inOnePass.get()) << pieceBytes << " bytes, " << threads << " threads";
                }
            }
    }

    // A source that fails half-way gives nothing, whichever stretch meets the failure.
    for (const size_t threads : { (size_t) 1, (size_t) 3 })
    {
        const auto failed = readLibraryFromSource ([&] (char* into, size_t room, uint64_t offset) -> std::ptrdiff_t
        {
            // Reads that start up to the middle succeed, so tracks have already been read when the
            // failure comes; they must not be handed out as if they were the whole library. The
            // check also keeps the subtraction below from wrapping. No lock is needed, since the
            // source only reads what it shares.
            if (offset > middle)
                return -1;
            const auto n = std::min (room, text.size() - (size_t) offset);
            std::memcpy (into, text.data() + offset, n);
            return (std::ptrdiff_t) n;
        }, text.size(), 4096, threads);
        EXPECT_FALSE (failed.has_value()) << threads << " threads";
    }
}

} // namespace quenwick
