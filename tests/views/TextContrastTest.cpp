// Text a musician reads stands at least 4.5:1 from what it is drawn on, in both themes and in
// every state of its row: measured on the rendered pixels of each view, the darkest or lightest
// pixel of the text against its ground (small text never reaches its full colour).

#include <gtest/gtest.h>

#include <future>

#include "support/PlayerModelTestAccess.h"
#include "app/LoadingView.h"
#include "app/MainLayout.h"
#include "model/TestLibrary.h"
#include "support/MessageLoop.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/PixelContrast.h"
#include "ui/QuenwickLookAndFeel.h"
#include "ui/UiTestUtils.h"
#include "views/controls/ControlBar.h"
#include "views/eq/EQGraph.h"
#include "views/fixtures/Screenshots.h"
#include "views/keyboard/KeyStrip.h"
#include "views/links/LinkToolSheet.h"
#include "views/notes/NoteRow.h"
#include "views/notes/NotesPanel.h"
#include "views/player/TimeReadout.h"
#include "views/sheets/InfoSheet.h"
#include "views/sidebar/Sidebar.h"
#include "views/sidebar/SidebarRows.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick::test
{
namespace
{

// A piece of a rendered view: the box one text is drawn in, nothing else.
struct Sample
{
    // Names the sample in a failure message; it is not compared with what the view draws.
    juce::String text;
    // Its own copy of the pixels, so it stays valid after the view and its full picture are gone.
    juce::Image pixels;
};

// Rendered at scale 1, so one component unit is one pixel and the boxes below can be given in the
// view's own coordinates without scaling.
juce::Image shoot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// The box is in the pixels of the rendered view. Keep it inside one ground: pixels of a
// neighbouring colour would count as the darkest or lightest and change the measured contrast.
Sample sampleOf (const juce::String& text, const juce::Image& view, juce::Rectangle<int> box)
{
    // A clipped image still refers to the pixels of the whole view; createCopy gives the sample
    // separate ones.
    return { text, view.getClippedImage (box).createCopy() };
}

// A view on the ground its parent gives it.
struct Ground : juce::Component
{
    // The content is shown as a child but neither owned nor sized here: the caller keeps it alive
    // and sets its bounds.
    Ground (juce::Component& content, std::function<juce::Colour()> colour) : fill (std::move (colour))
    {
        addAndMakeVisible (content);
    }
    void paint (juce::Graphics& g) override { g.fillAll (fill()); }
    // Asked for at every paint rather than stored as a colour, so the ground follows whichever
    // theme is in force when the picture is taken.
    std::function<juce::Colour()> fill;
};

// Holds one library and one model for both themes. The views are built and destroyed inside the
// test, so what carries over from one to the next is the state left in the model and the store.
class TextContrast : public ::testing::Test
{
protected:
    // Typefaces and look-and-feel are in place before any view is built, because the views are
    // measured as drawn with them.
    void SetUp() override
    {
        loadEmbeddedTypefaces();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        // Note 11, "Intro", is the one the row and card samples look for. Its times 0.5 to 1.5 are
        // repeated where the range text is measured, and its tags supply the chip, so change them
        // together.
        auto first = makeTrack (1, "Blue in Green",
                                { makeNote (11, "Intro", 0.5, 1.5, { "riff", "blues" }), makeNote (12, "Head", 2.0, 4.0, { "head" }),
                                  makeNote (13, "Solo", 6.0, 9.0, { "solo" }) },
                                754.0);
        first.soloist = "Wes";
        first.instrument = "Guitar";
        lib.add (first, true);
        // Naming the tuple type on the first element lets the others be bare braces. With track 1
        // this makes four library rows.
        for (const auto& [id, title, soloist, seconds] : { std::tuple<int, const char*, const char*, double> { 2, "Autumn Leaves", "Bill Evans", 312.0 },
                                                             { 3, "Four", "Miles", 125.0 },
                                                             { 4, "Solar", "Jim Hall", 98.0 } })
        {
            auto track = makeTrack (id, title, {}, seconds);
            track.soloist = soloist;
            lib.add (track);
        }
        // Points into what lib holds, so it is not owned here and is valid only while lib lives.
        model = &lib.open (1);
    }

    // Runs before the fixture's members are destroyed, so the default is cleared while lookAndFeel
    // still exists and does not point to a dead object afterwards.
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // The mode changes first, then the look-and-feel takes its colours, and a short pump lets
    // posted messages arrive before anything is rendered.
    void applyTheme (bool dark)
    {
        model->setDarkMode (dark);
        // Goes into the screenshot names, so the dark pass does not write over the light one.
        themeName = dark ? "dark" : "light";
        lookAndFeel.applyPalette();
        pumpMessagesFor (20);
    }

    // Saves a rendered view to look at, and gives it back.
    juce::Image keep (const juce::Image& view, const juce::String& name) const
    {
        // Spaces and commas become dashes and apostrophes underscores: "note row active, label 2"
        // in dark is saved as "text-contrast-note-row-active--label-2-dark". A failed save is
        // reported but does not stop the measuring.
        EXPECT_TRUE (saveScreenshot (view, ("text-contrast " + name + " " + themeName).replaceCharacters (" ,'", "--_")));
        return view;
    }

    TestLibrary lib;
    juce::String themeName;
    ScopedTheme theme { false };
    QuenwickLookAndFeel lookAndFeel;
    PlayerModel* model = nullptr;
};

// Every entry builds its view, renders it and cuts out the text boxes. All entries share one model
// and run once per theme, so an entry that changes model state puts it back before returning, or a
// later view would be measured in the wrong state.
TEST_F (TextContrast, EveryInformativeTextReadsOnItsGroundInBothThemes)
{
    struct View
    {
        const char* name;
        // A function rather than ready samples, because the view must be built and rendered after
        // the theme has been applied, once for light and once for dark.
        std::function<std::vector<Sample>()> samples;
    };

    const View views[] = {
        { "the keyboard's octave labels",
          [&]
          {
              KeyStrip strip (*model);
              strip.setSize (800, 74);
              model->setHeatmapEnabled (true);
              // Heat is written straight into the model, so no audio has to be analysed. The two
              // strengths, 1.0 on key 60 and 0.35 on key 48, put labels on a strong and a weaker
              // tint.
              PlayerModelTestAccess::transposedHeat (*model) = PitchHeatMap { { { 60, 1.0 }, { 48, 0.35 } }, 0.0, 1.0 };
              // Scrolls the strip so that the heated keys are near the middle of its 800 pixels.
              model->centreKeyboardOn (60);
              const auto view = keep (shoot (strip), "keyboard");
              std::vector<Sample> samples;
              for (const auto& key : keyStripKeys())
                  if (key.label.isNotEmpty())
                  {
                      // Key bounds are laid out along the whole keyboard; taking off the scroll
                      // gives their place in the strip.
                      const auto r = key.bounds.translated ((float) -model->getKeyboardScroll(), 0.0f).toNearestInt();
                      // A key cut off by either edge is left out, since its box would reach
                      // outside the picture. The box ends 3 pixels above the key's bottom (14 -
                      // 11) and stays 2 inside its sides.
                      if (r.getX() >= 0 && r.getRight() <= strip.getWidth())
                          samples.push_back (sampleOf (key.label, view, { r.getX() + 2, r.getBottom() - 14, r.getWidth() - 4, 11 }));
                  }
              // Heat map and heat are both taken away again, so the following views and the second
              // theme start without them.
              model->setHeatmapEnabled (false);
              PlayerModelTestAccess::transposedHeat (*model).reset();
              return samples;
          } },
        { "the control bar",
          [&]
          {
              ControlBar bar (*model, false);
              Ground ground (bar, [] { return Palette::surface(); });
              ground.setSize (900, 120);
              // The height depends on the width, since the bar breaks into more rows as it
              // narrows. At the origin, the bar's coordinates are also the picture's.
              bar.setBounds (0, 0, 900, bar.heightForWidth (900));
              bar.refreshFromModel();
              const auto view = keep (shoot (ground), "control bar");
              return std::vector<Sample> { sampleOf ("Fine", view, bar.fineLabel.getBounds()),
                                           sampleOf ("L", view, bar.panLeftLabel.getBounds()) };
          } },
        { "the header's time readout",
          [&]
          {
              TimeReadout readout (*model);
              readout.setSize (160, 20);
              const auto view = keep (shoot (readout), "time readout");
              return std::vector<Sample> { sampleOf ("length", view, { 85, 2, 60, 16 }) };
          } },
        { "the library's rows and notice",
          [&]
          {
              Sidebar sidebar (*model, true);
              sidebar.setSize (260, 700);
              // Track 1 is already open from SetUp, so this gives one row that is open and
              // selected and one that is only selected.
              model->selectTracks ({ idNumber (1), idNumber (2) });
              model->showNotice ("That doesn't look like a link.");
              sidebar.refresh();
              auto& list = sidebar.getList();
              if (auto* hovered = list.getRow (3))
                  hovered->hovered = true;

              const auto view = keep (shoot (sidebar), "library");
              std::vector<Sample> samples;
              const char* states[] = { "current", "selected", "hovered", "plain" };
              // Stops at the rows that exist, so getRow is not asked for one past the end.
              for (int i = 0; i < juce::jmin (4, list.getNumRows()); ++i)
              {
                  auto* row = list.getRow (i);
                  // Rows are nested inside the list, so their bounds are converted to the
                  // sidebar's coordinates, which are the picture's.
                  const auto r = sidebar.getLocalArea (row, row->getLocalBounds());
                  // Duration at the right, 10 in; the second line from 19 down, 10 in.
                  samples.push_back (sampleOf (juce::String ("duration, ") + states[i], view, { r.getRight() - 44, r.getY() + 6, 34, 24 }));
                  samples.push_back (sampleOf (juce::String ("second line, ") + states[i], view, { r.getX() + 10, r.getY() + 19, 80, 12 }));
              }
              // Worked out from the bottom up: the notice strip sits directly above the bottom
              // block, so its top is the sidebar's height less both.
              const int y0 = sidebar.getHeight() - sidebar.bottomBlockHeight() - Sidebar::noticeStripHeight;
              samples.push_back (sampleOf ("notice", view, { 29, y0 + 2, 200, 29 }));
              model->clearTrackSelection();
              PlayerModelTestAccess::notice (*model).reset();
              return samples;
          } },
        { "a note's row",
          [&]
          {
              NotesPanel panel (*model);
              panel.setSize (260, 640);
              std::vector<Sample> samples;
              // Looks the row up anew on each call, so no reference is held across
              // panel.refresh(). Components that are not note rows are skipped; if the note has no
              // row the exception fails the test.
              const auto intro = [&]() -> NoteRow&
              {
                  for (auto& c : panel.rowComponents)
                      if (auto* row = dynamic_cast<NoteRow*> (c.get()); row != nullptr && row->lick.name == "Intro")
                          return *row;
                  throw std::runtime_error ("no row");
              };
              const auto sample = [&] (const juce::String& state)
              {
                  auto& row = intro();
                  const auto view = keep (shoot (panel), "note row " + state);
                  const auto r = panel.getLocalArea (&row, row.getLocalBounds());
                  // The same text the row shows, rebuilt here because its width decides where the
                  // tag chips begin.
                  const auto range = formatTimeTenths (0.5) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + formatTimeTenths (1.5);
                  // Rounded up to whole pixels with one to spare: a text 52.3 wide gives 53 + 1 =
                  // 54.
                  const int rangeWidth = (int) std::ceil (getUiFont (10.0f).getStringWidthFloat (range)) + 1;
                  samples.push_back (sampleOf ("name, " + state, view, { r.getX() + 28, r.getY() + 6, 40, 13 }));
                  samples.push_back (sampleOf ("range, " + state, view, { r.getX() + 28, r.getY() + 20, rangeWidth, 12 }));
                  const auto chips = NoteRow::tagChipBounds (row.lick.tags, r.getX() + 28 + rangeWidth, 200);
                  // The chip's x already includes the row's left edge, passed in above, but its y
                  // counts from the row's top, so only y is moved. Trimming 2 at the sides and 1
                  // above and below keeps the chip's edge out of the sample.
                  samples.push_back (sampleOf ("tag chip, " + state, view, chips.front().toNearestInt().translated (0, r.getY()).reduced (2, 1)));
              };

              // Selected and hovered; then active in every colour label, whose tint the row takes.
              panel.refresh();
              model->selectLicks ({ idNumber (11) });
              sample ("selected");
              PlayerModelTestAccess::selectedLicks (*model).clear();
              // Set by hand, as no mouse moves over the panel here.
              intro().hovered = true;
              sample ("hovered");
              PlayerModelTestAccess::activeLickId (*model) = idNumber (11);
              // Inclusive at both ends: 0 is the note without a label, then every label up to
              // numColourLabels.
              for (int label = 0; label <= numColourLabels; ++label)
              {
                  // The change goes into the store, and the refresh below brings it to the panel.
                  // The last label stays on the note when the loop ends; the playing card's entry
                  // sets it back to 0.
                  lib.libraryStore().updateTrack (idNumber (1), [label] (Track& t) { t.licks[0].colorLabel = label; });
                  panel.refresh();
                  sample ("active, label " + juce::String (label));
              }
              PlayerModelTestAccess::activeLickId (*model).reset();
              return samples;
          } },
        { "the chooser's rows",
          [&]
          {
              // These three exist only because drawFileBrowserRow takes a list component. The
              // thread is not started and no folder is set, so nothing is read from disk.
              juce::TimeSliceThread thread ("list");
              juce::DirectoryContentsList contents (nullptr, thread);
              juce::FileListComponent list (contents);
              std::vector<Sample> samples;
              for (const bool selected : { false, true })
              {
                  const auto view = keep (renderImage (600, 22, [&] (juce::Graphics& g)
                  {
                      g.fillAll (lookAndFeel.findColour (juce::AlertWindow::backgroundColourId));
                      lookAndFeel.drawFileBrowserRow (g, 600, 22, juce::File(), "Take 1.wav", nullptr, "12.4 MB", "3 Mar 2024 10:41",
                                                      false, selected, 0, list);
                  }), selected ? "chooser row selected" : "chooser row");
                  // The size column runs from 372 to 8 short of the date column: 456 - 372 - 8 =
                  // 76 wide. The date takes the rest, less 8 at the right: 136.
                  const auto sizeBox = juce::Rectangle<int> (372, 2, 456 - 372 - 8, 18);
                  const auto dateBox = juce::Rectangle<int> (456, 2, 600 - 8 - 456, 18);
                  const juce::String state (selected ? ", selected" : "");
                  samples.push_back (sampleOf ("name" + state, view, { 32, 2, 300, 18 }));
                  samples.push_back (sampleOf ("size" + state, view, sizeBox));
                  samples.push_back (sampleOf ("date" + state, view, dateBox));
              }
              return samples;
          } },
        { "the playing card's track line",
          [&]
          {
              NotesViewer viewer (*model);
              viewer.setSize (1160, 740);
              model->setNotesViewerOpen (true);
              viewer.setVisible (true);
              // The viewer's timer runs while it is moving its cards. Waits for it to stop, for at
              // most 400 rounds of 5 ms, about two seconds, and then goes on either way.
              const auto settle = [&]
              {
                  for (int i = 0; i < 400 && viewer.isTimerRunning(); ++i)
                      pumpMessagesFor (5);
              };
              settle();

              // The playing card takes its colour label's tint; the board shows it at its own size
              // and smaller, as it does for a library of many notes.
              std::vector<Sample> samples;
              model->selectTrack (idNumber (1), false);
              waitForTrackLoad (*model);
              // Active note and playing state are written directly, so the card looks as it does
              // during playback without any sound being started.
              PlayerModelTestAccess::activeLickId (*model) = idNumber (11);
              PlayerModelTestAccess::playing (*model) = true;
              placeLoop (*model, model->currentLoop().a, model->currentLoop().b, true);
              for (int label = 0; label <= numColourLabels; ++label)
              {
                  lib.libraryStore().updateTrack (idNumber (1), [label] (Track& t) { t.licks[0].colorLabel = label; });
                  viewer.refresh();
                  settle();
                  for (const auto zoom : { 1.0f, 0.8f })
                  {
                      auto& b = viewer.getBoard();
                      // zoomAbout takes a factor, so the wanted zoom is divided by the present
                      // one: from 1.0 to 0.8 the factor is 0.8, and back again for the next label
                      // it is 1.25.
                      viewer.getCanvas().zoomAbout ({}, zoom / b.zoom);
                      const auto card = std::find_if (b.cards.begin(), b.cards.end(), [] (const NoteCard& c) { return c.lick.id == idNumber (11); });
                      if (card == b.cards.end())
                          throw std::runtime_error ("no card");
                      const auto z = b.zoom;
                      // From board to canvas coordinates: scale, then add the pan. With targetX
                      // 100, zoom 0.8 and pan 10 the left edge is at 90 and the card 160 wide. The
                      // target is where the card rests, which is why settle() comes first.
                      const juce::Rectangle<float> r (card->targetX * z + b.panX, card->targetY * z + b.panY, 200 * z, 78 * z);
                      const auto box = juce::Rectangle<float> (r.getX() + 14 * z, r.getY() + 28 * z, 120 * z, 14 * z).toNearestInt();
                      const auto name = "label " + juce::String (label) + ", zoom " + juce::String (zoom, 1);
                      // The canvas is rendered, not the whole viewer, because the box is in canvas
                      // coordinates.
                      samples.push_back (sampleOf (name, keep (shoot (viewer.getCanvas()), "card " + name), box));
                  }
              }
              PlayerModelTestAccess::playing (*model) = false;
              placeLoop (*model, model->currentLoop().a, model->currentLoop().b, false);
              PlayerModelTestAccess::activeLickId (*model).reset();
              // Also clears the label that the note row's entry left behind.
              lib.libraryStore().updateTrack (idNumber (1), [] (Track& t) { t.licks[0].colorLabel = 0; });
              model->setNotesViewerOpen (false);
              return samples;
          } },
        { "a sheet's title and captions",
          [&]
          {
              // Opens the prompt before the sheet is built, since the sheet takes what it shows
              // from the model.
              model->requestTrackInfoEdit (*model->findTrack (idNumber (1)));
              InfoSheet sheet (*model);
              sheet.setSize (sheet.width, sheet.sheetHeight());
              const auto view = keep (shoot (sheet), "sheet");
              // Read while the prompt is still open. The caption is drawn in the top 12 pixels of
              // the field's own bounds.
              const auto song = sheet.songField.getBounds();
              model->cancelTrackInfoPrompt();
              return std::vector<Sample> { sampleOf ("title", view, { 18, 18, 80, 14 }),
                                           sampleOf ("caption", view, { song.getX(), song.getY(), 40, 12 }) };
          } },
        { "the loading view's line",
          [&]
          {
              // Its value is not set, so the view goes on waiting and shows its loading line.
              // Declared first so that it outlives the view.
              std::promise<void> neverRead;
              LoadingView loading (neverRead.get_future().share(), {});
              loading.setSize (1280, 720);
              const auto view = keep (shoot (loading), "loading");
              // Same size as the view above, so the line's box is centred in the sidebar's place
              // at that size.
              const auto sidebar = computeMainLayout (1280, 720, false).sidebar;
              return std::vector<Sample> { sampleOf ("Reading the library", view, sidebar.withSizeKeepingCentre (140, 14)) };
          } },
        { "the link-import failure's detail",
          [&]
          {
              // A failure put straight into the model, with nothing downloaded. Each pass takes
              // the next failure serial, so the two themes do not share a number.
              PlayerModelTestAccess::linkToolPrompt (*model) = LinkToolPrompt { "https://example.com/watch", YtDlpFailure { YtDlpFailureKind::other, "yt-dlp couldn't get this page.", "HTTP Error 403: Forbidden", "log", 1 }, true, ++PlayerModelTestAccess::failureSerial (*model) };
              LinkToolSheet sheet (*model);
              sheet.setSize (sheet.width, sheet.sheetHeight());
              const auto view = keep (shoot (sheet), "link failure");
              // The detail is the last line of the body, so its box is measured up from the
              // bottom: a body 60 high ends at 18 + 26 + 60 = 104 and the box covers 91 to 104.
              // Read before the prompt is cleared.
              const int bodyBottom = 18 + 26 + sheet.bodyTextHeight();
              PlayerModelTestAccess::linkToolPrompt (*model).reset();
              return std::vector<Sample> { sampleOf ("detail", view, { 18, bodyBottom - 13, 200, 13 }) };
          } },
        { "the EQ graph's scales",
          [&]
          {
              EQGraph graph (*model);
              Ground ground (graph, [] { return Palette::surface(); });
              ground.setSize (626, 178);
              graph.setBounds (ground.getLocalBounds());
              const auto view = keep (shoot (ground), "eq graph");
              // Both boxes are centred on the graph's own mapping of 1000 Hz and -10 dB, so they
              // follow the scale if its range changes.
              const auto x = (int) graph.frequencyToX (1000.0);
              return std::vector<Sample> { sampleOf ("1k", view, { x - 8, 2, 16, 12 }),
                                           sampleOf ("-10", view, { 602, (int) graph.gainToY (-10.0) - 6, 22, 12 }) };
          } },
    };

    for (const bool dark : { false, true })
    {
        applyTheme (dark);
        for (const auto& view : views)
            for (const auto& sample : view.samples())
            {
                // An expectation rather than an assertion, so one run lists every text that falls
                // short, with its view, state and theme.
                EXPECT_GE (extremeContrast (sample.pixels), 4.5)
                    << view.name << ": " << sample.text << (dark ? ", dark" : ", light");
            }
    }
}

} // namespace
} // namespace quenwick::test
