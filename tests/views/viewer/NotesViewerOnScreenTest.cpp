// The notes viewer in the real main window under Xvfb, saved as screenshots in both themes:
// every arrangement, zoomed out and in, a search, and a note playing.

#include <gtest/gtest.h>

#include "model/ModelQueries.h"
#include "model/RecordBuilders.h"
#include "support/PulseServer.h"
#include "ui/Palette.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/fixtures/PlayerWindow.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick
{
namespace
{

// One note of the sample library: its start and end in seconds, its colour label and its tags.
struct NoteSpec
{
    const char* name;
    double a, b;
    int label;
    std::vector<juce::String> tags;
};

// A track with its notes. An empty soloist and a missing year stand for details that are not
// known, which gives those arrangements a group for such tracks.
struct TrackSpec
{
    const char* title;
    const char* soloist;
    std::optional<int> year;
    std::vector<NoteSpec> notes;
};

class NotesViewerOnScreen : public ::testing::Test
{
protected:
    // Skipping in SetUp keeps the test body from running, and the body is where the window is
    // opened.
    void SetUp() override
    {
        if (! test::hasDisplay())
            GTEST_SKIP() << "no display";
    }

    // Writes the library into the player's folder through a store of its own, so it has to run
    // before player.open().
    void writeLibrary()
    {
        const TrackSpec tracks[] = {
            { "Blues in G", "Grant Green", 1961,
              { { "Pickup", 5.0, 9.5, 3, { "Blues", "Phrasing" } }, { "Main riff", 12.0, 18.0, 6, { "Blues" } },
                { "Turnaround", 30.0, 36.0, 0, { "Turnaround" } } } },
            { "Take 2", "Wes", 1965,
              { { "Octaves", 2.0, 6.0, 1, { "Octaves" } }, { "Chord solo", 8.0, 14.0, 4, { "Chords", "Phrasing" } },
                { "2-5 lick", 20.0, 22.0, 0, {} } } },
            { "Take 10", "Wes", 1965, { { "Bebop run", 3.0, 5.5, 7, { "Bebop" } }, { "Outro", 40.0, 44.0, 8, {} } } },
            { "Minor swing", "", std::nullopt,
              { { "Arpeggio", 1.0, 3.0, 5, { "Arpeggios" } }, { "Slides", 6.0, 9.0, 2, { "Phrasing" } },
                { "Ending", 30.0, 33.0, 0, {} } } },
            { "Cool strut", "Kenny", 1963,
              { { "Double stops", 4.0, 7.0, 3, { "Blues", "Double stops" } }, { "Bend", 10.0, 11.0, 1, { "Blues" } } } },
        };

        auto store = test::openStore (player.root(), 0.0);
        // Ids count on across the tracks: "Pickup" is 100 and "Main riff" 101, the number expected
        // after the click. Adding a note ahead of it would shift that number.
        int noteId = 100;
        for (const auto& spec : tracks)
        {
            // The track is stored with its generated audio first, and its details are filled in
            // through its id. The latest note ends at 44 s, within the 45 given here.
            auto track = test::addTrack (*store, spec.title, 45.0, test::pluckedMusic());
            store->updateTrack (track.id, [&] (Track& t)
            {
                t.soloist = spec.soloist;
                t.year = spec.year;
                for (const auto& n : spec.notes)
                {
                    auto note = test::makeNote (noteId++, n.name, n.a, n.b, n.tags);
                    note.colorLabel = n.label;
                    t.licks.push_back (note);
                }
            });
        }
        store->save();
    }

    NotesViewer& viewer() { return player.main().getNotesViewer(); }

    // The whole window once the board has settled (a playing note keeps the timer running).
    juce::Image shoot()
    {
        // The result is ignored on purpose: with a note playing the wait runs its full 3 s and the
        // picture is taken anyway.
        test::pumpMessagesUntil ([&] { return ! viewer().isTimerRunning(); }, 3000);
        test::pumpMessagesFor (200);
        auto& main = player.main();
        return main.createComponentSnapshot (main.getLocalBounds());
    }

    void shootBothThemes (const juce::String& name)
    {
        for (const bool dark : { false, true })
        {
            player.model().setDarkMode (dark);
            EXPECT_TRUE (test::saveScreenshot (shoot(), "viewer-" + name + (dark ? "-dark" : "-light")));
        }
        // Back to light, so the steps after this one start from the same theme.
        player.model().setDarkMode (false);
    }

    test::PlayerWindow player;
};

TEST_F (NotesViewerOnScreen, ArrangementsZoomSearchAndAPlayingNote)
{
    test::PulseServer server;
    ASSERT_TRUE (server.isRunning()) << server.error();

    writeLibrary();
    player.open();
    auto& model = player.model();
    model.setNotesViewerOpen (true);
    test::pumpMessagesUntil ([&] { return viewer().isShowing(); }, 3000);
    ASSERT_TRUE (viewer().isShowing());
    EXPECT_EQ (viewer().countsText(), juce::String::fromUTF8 ("13 notes \xc2\xb7 5 tracks"));

    // The explicit clicks cover all six arrangements. The pump lets the change message through
    // before the pictures are taken.
    for (const auto mode : { ArrangeMode::tags, ArrangeMode::soloist, ArrangeMode::track, ArrangeMode::year,
                             ArrangeMode::name, ArrangeMode::colour })
    {
        viewer().getArrangeButton (mode).onClick();
        test::pumpMessagesFor (50);
        ASSERT_EQ (model.getArrangeMode(), mode);
        shootBothThemes ("arrange-" + arrangeModeName ((int) mode).toLowerCase());
    }

    viewer().getArrangeButton (ArrangeMode::tags).onClick();
    test::pumpMessagesFor (50);
    auto& canvas = viewer().getCanvas();
    test::PointerDriver mouse (canvas);
    const juce::Point<float> centre ((float) canvas.getWidth() / 2, (float) canvas.getHeight() / 2);
    // Notches of an X11 wheel, as the framework reports them.
    const auto notch = 50.0f / 256.0f;
    // Ten notches divide the zoom by 1.12 to the tenth, about 3.1. Even from the largest framed
    // zoom, 1.25, that would give 0.4, so the lower limit of 0.5 is reached exactly.
    for (int i = 0; i < 10; ++i)
        mouse.wheel (centre, 0.0f, -notch);
    EXPECT_EQ (viewer().getBoard().zoom, 0.5f);
    shootBothThemes ("zoomed-out");

    // Twelve notches from 0.5 multiply by about 3.9 and end near 1.95, past the 1.6 checked below.
    for (int i = 0; i < 12; ++i)
        mouse.wheel (centre, 0.0f, notch);
    EXPECT_GT (viewer().getBoard().zoom, 1.6f) << "cards drawn live";
    shootBothThemes ("zoomed-in");

    // Framing the board again brings the dimmed and the matching cards into one picture. The
    // search finds the tag on "Pickup", "Chord solo" and "Slides".
    EXPECT_TRUE (viewer().handleKey (juce::KeyPress ('f', {}, 'f')));
    viewer().getSearchField().setText ("phrasing", true);
    test::pumpMessagesFor (50);
    EXPECT_TRUE (viewer().getClearButton().isVisible());
    shootBothThemes ("search");

    viewer().getSearchField().setText ({}, true);
    // The field tells of its change in a message of its own; then the cards fade back and the
    // view eases to its fit: click once everything has settled.
    test::pumpMessagesFor (100);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! viewer().isTimerRunning(); }, 10000));
    // Points into the board's card list and is used until the last measurement, so nothing in
    // between may rearrange the board. The note has a single tag and therefore a single card here.
    const NoteCard* riff = nullptr;
    for (const auto& card : viewer().getBoard().cards)
        if (card.lick.name == "Main riff")
            riff = &card;
    ASSERT_NE (riff, nullptr);
    const auto& b = viewer().getBoard();
    // The point (100, 20) in board units lies in the upper part of the card, clear of the play
    // button and the bar.
    mouse.click ({ riff->targetX * b.zoom + b.panX + 100 * b.zoom, riff->targetY * b.zoom + b.panY + 20 * b.zoom });
    // The note starts at 12 s, so passing 13 means that a second has been played and the bar has
    // visibly advanced. The wait also covers loading the track.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return model.isPlaying() && model.getPlayhead() > 13.0; }, 10000))
        << "playing " << model.isPlaying() << ", playhead " << model.getPlayhead() << ", active note "
        << (model.getActiveLickId().has_value() ? model.getActiveLickId()->toString() : juce::String ("none")) << ", loaded " << model.isFileLoaded();
    EXPECT_EQ (model.getActiveLickId(), test::idNumber (101));
    for (const bool dark : { false, true })
    {
        model.setDarkMode (dark);
        // The timer does not stop during playback, so a fixed wait takes the place of shoot().
        test::pumpMessagesFor (300);
        auto& main = player.main();
        EXPECT_TRUE (test::saveScreenshot (main.createComponentSnapshot (main.getLocalBounds()),
                                           juce::String ("viewer-playing-") + (dark ? "dark" : "light")));

        // The playing card (a blue label) keeps its outline, play circle and texts readable on its
        // fill: measured on the painted pixels.
        SCOPED_TRACE (dark ? "dark" : "light");
        // Drawn three times as fine, so that thin strokes show their full colour.
        constexpr float s = 3.0f;
        const auto shot = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, s);
        const auto z = b.zoom;
        // The current place is used, not the target, because the pixels show where the card was
        // painted.
        const auto cx = riff->x * z + b.panX, cy = riff->y * z + b.panY;
        // Takes board units from the card's corner, maps them to the canvas by zoom and pan, and
        // then to the enlarged snapshot by s.
        const auto at = [&] (float x, float y) { return shot.getPixelAt (juce::roundToInt ((cx + x * z) * s), juce::roundToInt ((cy + y * z) * s)); };
        const auto fill = at (7.0f, 40.0f);
        const auto strongest = [&] (juce::Rectangle<float> area)
        {
            // 1 is the ratio of two equal colours, the lowest there is. Steps of 0.25 units cover
            // 0.75 snapshot pixels at zoom 1 and stay under one pixel up to a zoom of 1.33, so
            // thin strokes are not stepped over.
            double best = 1.0;
            for (float y = area.getY(); y < area.getBottom(); y += 0.25f)
                for (float x = area.getX(); x < area.getRight(); x += 0.25f)
                    best = std::max (best, contrastRatio (at (x, y), fill));
            return best;
        };
        // The width is divided by the zoom because the strip is meant to be 2.5 canvas pixels wide
        // whatever the zoom. The limit of 4.5 is the usual minimum contrast for normal text.
        EXPECT_GE (strongest ({ 0.0f, 30.0f, 2.5f / z, 20.0f }), 4.5) << "outline";
        // A single spot in the left part of the circle, away from its middle.
        EXPECT_GE (contrastRatio (at (16.5f, 58.0f), fill), 4.5) << "play circle";
        EXPECT_GE (strongest ({ 14.0f, 9.0f, 60.0f, 18.0f }), 4.5) << "name";
        EXPECT_GE (strongest ({ 14.0f, 28.0f, 60.0f, 14.0f }), 4.5) << "track line";
    }
    model.setDarkMode (false);
    EXPECT_TRUE (viewer().isTimerRunning()) << "the playing card's bar follows the playhead";

    viewer().getBackButton().onClick();
    // Closing sets the model's state, and the window hides the viewer once the message about it
    // has been delivered.
    test::pumpMessagesFor (50);
    EXPECT_FALSE (viewer().isVisible());
}

} // namespace
} // namespace quenwick
