/*
 * Exercises saving a selected time range of the current track as a new track. The range is
 * rendered to a WAV in the excerpt folder, the WAV waits on the import naming sheet, and saving
 * the sheet turns it into a library track while cancelling deletes it. Rendering finishes
 * asynchronously, so tests must pump messages until the import is done before they look at the
 * pending items. Refused selections and failed renders must leave the excerpt folder empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/MediaTestSupport.h"
#include "model/TracksInOutRig.h"
#include "support/Strings.h"

namespace quenwick::test
{
namespace
{

// A current track "Song" of 90 seconds with a soloist and an instrument.
struct ExcerptRig : public TracksInOutRig
{
    // A copy taken before the soloist and instrument are set, so those two are only in the store;
    // use this for its id and file name.
    Track song;

    ExcerptRig()
    {
        song = addTrack ("Song", 90.0);
        store().updateTrack (song.id, [] (Track& t)
        {
            t.soloist = "Ann Player";
            t.instrument = "Tenor Sax";
        });
        m().selectTrack (song.id, false);
    }
};

} // namespace

TEST (Excerpt, ASelectionBecomesATrackThroughTheSheet)
{
    ExcerptRig rig;
    ASSERT_TRUE (rig.m().canSaveSelectionAsTrack (65.7, 80.0));

    rig.m().saveSelectionAsNewTrack (65.7, 80.0);
    // The busy flag is up as soon as the call returns, while the sheet fills only once messages
    // are pumped.
    EXPECT_TRUE (rig.m().isImportBusy());
    ASSERT_TRUE (rig.waitUntilImported());

    auto items = rig.pending();
    ASSERT_EQ (items.size(), 1u);
    // Times are cut to whole seconds, so 65.7 becomes 1.05, with dots for the colons of the title.
    // The literal is split after \x93 because a hex escape would swallow the following digit 1.
    EXPECT_EQ (items[0].sourceFile, rig.excerpts().getChildFile (utf8 ("Song 1.05\xe2\x80\x93" "1.20.wav")));
    EXPECT_EQ (items[0].title, utf8 ("Song (1:05\xe2\x80\x93" "1:20)"));
    EXPECT_EQ (items[0].soloist, "Ann Player");
    EXPECT_EQ (items[0].instrument, "Tenor Sax");
    EXPECT_NEAR (items[0].durationSeconds, 14.3, 0.01);
    EXPECT_EQ (rig.m().getImportTitle(), "");

    // A second excerpt of the same range, and a dropped file, join the waiting sheet; the new
    // excerpt does not overwrite the first one's file.
    const auto dropped = rig.writeWav (rig.temp.child ("in/other.wav"), 1.0);
    rig.m().saveSelectionAsNewTrack (65.7, 80.0);
    rig.m().importFiles ({ dropped.getFullPathName() }, {}, {});
    // Two jobs are under way, so wait for the row count: the first excerpt, the second one and the
    // dropped file.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.pending().size() == 3; }, 60000));
    items = rig.pending();
    ASSERT_TRUE (rig.waitUntilImported());
    EXPECT_TRUE (items[0].sourceFile.existsAsFile());
    // A set, because the order in which the two later jobs reach the sheet is not part of the
    // rule.
    std::set<juce::String> names;
    for (const auto& item : items)
        names.insert (item.sourceFile.getFileName());
    EXPECT_EQ (names, (std::set<juce::String> { utf8 ("Song 1.05\xe2\x80\x93" "1.20.wav"), utf8 ("Song 1.05\xe2\x80\x93" "1.20_2.wav"), "other.wav" }));

    ASSERT_TRUE (rig.saveSheet (items));
    ASSERT_EQ (rig.tracks().size(), 4u);
    EXPECT_EQ (rig.m().getCurrentTrackId(), std::optional<juce::Uuid> (rig.song.id)); // the player stays on the song
    EXPECT_TRUE (rig.excerptFiles().isEmpty());

    const auto excerptTrack = std::find_if (rig.tracks().begin(), rig.tracks().end(),
                                            [] (const Track& t) { return t.fileName == utf8 ("Song 1.05\xe2\x80\x93" "1.20.wav"); });
    ASSERT_NE (excerptTrack, rig.tracks().end());
    const auto wav = readWholeFile (rig.media (excerptTrack->fileName));
    ASSERT_TRUE (wav.ok);
    // Each end is cut to a whole sample on its own before subtracting, at 8000 samples a second:
    // about 114400 samples for 14.3 s.
    EXPECT_EQ (wav.audio.getNumSamples(), (int) (80.0 * 8000) - (int) (65.7 * 8000));
}

TEST (Excerpt, CancellingDeletesTheRenderedFile)
{
    ExcerptRig rig;
    rig.m().saveSelectionAsNewTrack (1.0, 2.5);
    ASSERT_TRUE (rig.waitUntilImported());
    ASSERT_EQ (rig.pending().size(), 1u);
    // Copied before cancelling, because the sheet and its items are gone afterwards.
    const auto file = rig.pending()[0].sourceFile;
    EXPECT_TRUE (file.existsAsFile());

    rig.m().cancelImportNaming();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (rig.tracks().size(), 1u);
}

TEST (Excerpt, SelectionsThatCannotBeSavedAreRefusedQuietly)
{
    struct Case { const char* what; double a, b; bool noTrack; bool mediaGone; };
    const Case cases[] = {
        { "shorter than 0.05 s", 10.0, 10.04, false, false },
        { "reversed", 20.0, 10.0, false, false },
        { "not a number", std::nan (""), 10.0, false, false },
        { "no current track", 10.0, 20.0, true, false },
        { "media file missing", 10.0, 20.0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ExcerptRig rig;
        if (c.noTrack)
            rig.m().unloadCurrentTrack();
        if (c.mediaGone)
        {
            // Deleted after the rig selected the track, so there is still a current track and only
            // its file is missing.
            ASSERT_TRUE (rig.media (rig.song.fileName).deleteFile());
        }

        EXPECT_FALSE (rig.m().canSaveSelectionAsTrack (c.a, c.b));
        rig.m().saveSelectionAsNewTrack (c.a, c.b);
        EXPECT_FALSE (rig.m().isImportBusy());
        // Gives a wrongly started job time to deliver a notice or a sheet before their absence is
        // checked.
        pumpMessagesFor (50);
        EXPECT_FALSE (rig.m().getNotice().has_value());
        EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
        EXPECT_TRUE (rig.excerptFiles().isEmpty());
    }

    ExcerptRig rig;
    // The accepted side of the length limit: 0.04 s is refused above, 0.05 s is enough.
    EXPECT_TRUE (rig.m().canSaveSelectionAsTrack (10.0, 10.05));
}

TEST (Excerpt, ARenderFailureIsANoticeAndLeavesNoFile)
{
    ExcerptRig rig;
    // The file still exists, so the request is not refused up front as with missing media; it
    // fails when the audio is opened, and that the user is told.
    ASSERT_TRUE (rig.media (rig.song.fileName).replaceWithText ("no longer audio"));

    rig.m().saveSelectionAsNewTrack (1.0, 5.0);
    ASSERT_TRUE (rig.waitUntilImported());
    EXPECT_EQ (rig.m().getNotice(), juce::String ("Couldn't open the track's audio."));
    EXPECT_FALSE (rig.m().getImportNamingPrompt().has_value());
    EXPECT_TRUE (rig.excerptFiles().isEmpty());
}

} // namespace quenwick::test
