/*
 * Runs the notes viewer: lays out header, canvas and control bar, passes keys and buttons on to
 * the player model, and animates the board. refresh() hashes what the layout depends on and
 * rearranges the board when the hash changes. Arranging, searching and framing set targets on the
 * shared board and start the timer; timerCallback() eases the current values towards them and
 * stops once nothing is left to do. A fit asked for before the canvas has a size stays pending
 * until resized() or a later call can do it.
 */
#include "views/viewer/NotesViewer.h"

#include <cmath>

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/KeyText.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// On screen, left to right, and the mode behind each.
const std::pair<const char*, ArrangeMode> arrangeButtonModes[6] = {
    { "Tags", ArrangeMode::tags }, { "Soloist", ArrangeMode::soloist }, { "Track", ArrangeMode::track },
    { "Year", ArrangeMode::year }, { "Name", ArrangeMode::name },       { "Colour", ArrangeMode::colour },
};

// FNV-1a over the bytes of each value.
struct Fingerprint
{
    juce::uint64 value = 0xcbf29ce484222325ull;

    void bytes (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
        {
            value ^= p[i];
            value *= 0x100000001b3ull;
        }
    }

    template <typename T>
    void number (T v) { bytes (&v, sizeof (v)); }

    void text (const juce::String& s)
    {
        bytes (s.toRawUTF8(), s.getNumBytesAsUTF8());
        number<int> (0x1f); // a separator, so that "ab"+"c" differs from "a"+"bc"
    }

    void uuid (const juce::Uuid& id) { bytes (id.getRawData(), 16); }
};

} // namespace

//==============================================================================
NotesViewer::NotesViewer (PlayerModel& m) : model (m), clearButton (IconId::clear, 10.0f)
{
    board.pendingFit = true;

    addAndMakeVisible (canvas);
    addAndMakeVisible (backButton);
    backButton.backToPlayer = true;
    backButton.setTooltip ("Back to the player (Esc)");
    backButton.onClick = [this] { model.setNotesViewerOpen (false); };

    for (size_t i = 0; i < arrangeButtons.size(); ++i)
    {
        const auto [caption, mode] = arrangeButtonModes[i];
        arrangeButtons[i] = std::make_unique<SmallButton> (caption);
        // Structured bindings cannot be captured by name in C++17, so the mode is copied into the
        // lambda.
        arrangeButtons[i]->onClick = [this, mode = mode]
        {
            if (model.getArrangeMode() != mode)
                model.setArrangeMode (mode);
        };
        addAndMakeVisible (*arrangeButtons[i]);
    }

    addAndMakeVisible (controlBar);
    addAndMakeVisible (resetViewButton);
    resetViewButton.setTooltip ("Frame every note (F)");
    resetViewButton.onClick = [this] { frameAllNotes (true); };

    addAndMakeVisible (searchField);
    searchField.setTextToShowWhenEmpty ("Search notes, tags, tracks", Palette::mutedInk());
    searchField.setFont (getUiFont (11.0f));
    searchField.setIndents (24, 0);
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, Palette::mutedInk());
    searchField.onTextChange = [this]
    {
        clearButton.setVisible (searchField.getText().isNotEmpty());
        applySearch();
    };
    searchField.onReturnKey = [this] { searchField.giveAwayKeyboardFocus(); };
    // Escape takes two steps: with text in the field it clears the search and gives up the focus,
    // with an empty field it closes the viewer.
    searchField.onEscapeKey = [this]
    {
        if (searchField.getText().isEmpty())
            model.setNotesViewerOpen (false);
        searchField.setText ({}, true);
        searchField.giveAwayKeyboardFocus();
    };

    addChildComponent (clearButton);
    clearButton.strokeScale = 0.8f;
    clearButton.onClick = [this] { searchField.setText ({}, true); };

    applyTheme();
    updateArrangeButtons();
}

NotesViewer::~NotesViewer()
{
    // Ends the callbacks before the members they use are destroyed; the Timer base goes only after
    // those.
    stopTimer();
}

// Relies on arrangeButtons and arrangeButtonModes having the same order. A mode missing from the
// table yields the first button.
SmallButton& NotesViewer::getArrangeButton (ArrangeMode mode)
{
    for (size_t i = 0; i < arrangeButtons.size(); ++i)
        if (arrangeButtonModes[i].second == mode)
            return *arrangeButtons[i];
    return *arrangeButtons.front();
}

void NotesViewer::updateArrangeButtons()
{
    for (size_t i = 0; i < arrangeButtons.size(); ++i)
    {
        arrangeButtons[i]->isActive = arrangeButtonModes[i].second == model.getArrangeMode();
        arrangeButtons[i]->repaint();
    }
}

// Covers the canvas size, the mode and the library values whose change must rebuild the board. A
// field shown on the cards but not hashed here would stay stale until some hashed value changes.
juce::uint64 NotesViewer::fingerprint() const
{
    Fingerprint f;
    f.number (canvas.getWidth());
    f.number (canvas.getHeight());
    f.number ((int) model.getArrangeMode());
    for (const auto& track : model.getDocument().tracks)
    {
        f.uuid (track.id);
        f.text (track.title);
        f.text (track.soloist);
        f.number (track.year.value_or (-1));
        for (const auto& lick : track.licks)
        {
            f.uuid (lick.id);
            f.text (lick.name);
            f.number (lick.colorLabel);
            f.number (lick.a);
            f.number (lick.b);
            // The count marks where this lick's tags end and the next lick begins.
            f.number ((int) lick.tags.size());
            for (const auto& tag : lick.tags)
                f.text (tag);
        }
    }
    return f.value;
}

// The buttons and control bar follow the model even while the viewer is hidden; the board waits
// until visibilityChanged() calls this again.
void NotesViewer::refresh()
{
    updateArrangeButtons();
    controlBar.refreshFromModel();

    if (! isVisible())
        return;

    if (const auto print = fingerprint(); print != layoutFingerprint)
    {
        layoutFingerprint = print;
        arrangeNotes();
    }

    // A settled board has stopped its timer, so playback must start it again for the playing card
    // to be redrawn.
    if (model.isPlaying())
        startAnimating();
    repaint();
}

// The search runs after arrangeBoard() because the rebuilt cards need their dimming set anew. A
// pending fit wins over an animated refit, so a board just being opened appears in place instead
// of gliding there.
void NotesViewer::arrangeNotes()
{
    const bool refit = arrangeBoard (board, model.getDocument(), model.getArrangeMode(), canvas.getBounds());
    applySearch();
    if (board.pendingFit)
        frameAllNotes (false);
    else if (refit)
        frameAllNotes (true);
    startAnimating();
}

void NotesViewer::applySearch()
{
    applyBoardSearch (board, searchField.getText());
    startAnimating();
    repaint();
}

void NotesViewer::frameAllNotes (bool animate)
{
    if (! fitBoard (board, canvas.getLocalBounds(), animate))
        return;

    startAnimating();
    canvas.repaint();
}

void NotesViewer::applyTheme()
{
    searchField.setColour (juce::TextEditor::backgroundColourId, Palette::windowBackground().withAlpha ((juce::uint8) 0x80));
    searchField.setColour (juce::TextEditor::outlineColourId, Palette::border());
    searchField.setColour (juce::TextEditor::textColourId, Palette::ink());
    searchField.setTextToShowWhenEmpty ("Search notes, tags, tracks", Palette::mutedInk());
    // A changed text colour applies to text entered later, so what is already in the field is
    // recoloured separately.
    searchField.applyColourToAllText (Palette::ink());
    clearButton.customColour = Palette::mutedInk();
    searchField.repaint();
    repaint();
}

void NotesViewer::setBackButtonBounds (juce::Rectangle<int> bounds)
{
    if (bounds == backButtonBounds)
        return;

    backButtonBounds = bounds;
    resized();
}

ViewerKey viewerKeyFor (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        return ViewerKey::close;
    if (key.getModifiers().isCommandDown() && (code == 'z' || code == 'Z'))
        return ViewerKey::undo;
    if (code == juce::KeyPress::spaceKey)
        return ViewerKey::togglePlayback;

    switch (ownTextCharacter (key))
    {
        case 'f': case 'F': return ViewerKey::frameAll;
        case '+': case '=': return ViewerKey::zoomIn;
        case '-':           return ViewerKey::zoomOut;
        default:            return ViewerKey::nothing;
    }
}

bool NotesViewer::handleKey (const juce::KeyPress& key)
{
    const juce::Point<float> centre ((float) (canvas.getWidth() / 2), (float) (canvas.getHeight() / 2));

    switch (viewerKeyFor (key))
    {
        case ViewerKey::close:          model.setNotesViewerOpen (false); break;
        case ViewerKey::undo:           model.undo(); break;
        case ViewerKey::togglePlayback: model.togglePlayback(); startAnimating(); break;
        case ViewerKey::frameAll:       frameAllNotes (true); break;
        // 1.25 and 0.8 are reciprocal, so a step in and a step out cancel unless the clamp in
        // zoomAbout() cuts one short.
        case ViewerKey::zoomIn:         canvas.zoomAbout (centre, 1.25f); break;
        case ViewerKey::zoomOut:        canvas.zoomAbout (centre, 0.8f); break;
        case ViewerKey::nothing:        break;
    }

    return true;
}

juce::String NotesViewer::countsText() const
{
    return juce::String (board.noteCount) + (board.noteCount == 1 ? " note" : " notes")
           + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + juce::String (board.trackCount)
           + (board.trackCount == 1 ? " track" : " tracks");
}

void NotesViewer::resized()
{
    const int W = getWidth(), H = getHeight();
    const int h = headerHeight();
    const int y = (h - 22) / 2;
    // Width still free between the 18 px margins, handed out from the right. With W = 1000 and a
    // reset button 80 wide it goes from 964 to 884, 874 after the gap, 634 after the search field
    // and 616 after the next gap.
    int s = std::max (W - 36, 0);

    const int r = resetViewButton.getIdealWidth();
    int d = std::min (s, r);
    s -= d;
    // A control short of room keeps its full width, centred on the share it got: with 40 px left
    // for a width of 80 it starts 20 px left of that share.
    resetViewButton.setBounds (18 + s + (d - r) / 2, y, r, 22);

    s -= std::min (s, 10);

    const int e = std::min (s, 240);
    s -= e;
    const int searchX = 18 + s + (e - 240) / 2;
    searchField.setBounds (searchX, y, 240, 22);
    clearButton.setBounds (searchX + 222, y + 4, 14, 14);

    s -= std::min (s, 18);

    // Last button first, as space is given out from the right; the index is signed so the loop can
    // end below zero. With s = 616, a button 40 wide lands at x = 594 and leaves 572 after its
    // gap.
    for (auto i = (int) arrangeButtons.size() - 1; i >= 0; --i)
    {
        auto& button = *arrangeButtons[(size_t) i];
        const int b = button.getIdealWidth();
        const int m = std::min (s, b);
        button.setBounds (18 + s - m + (m - b) / 2, y, b, 22);
        s -= m + std::min (s - m, 4);
    }

    const auto back = backButtonBounds.getWidth() >= 1 && backButtonBounds.getHeight() >= 1
                          ? backButtonBounds
                          : juce::Rectangle<int> (W - 209, H - 75, 198, 40);
    backButton.setBounds (back);
    const int backX = back.getX();
    const int c = back.getY() + back.getHeight() / 2;

    const int w = 652 + controlBar.monoPill.getIdealWidth();
    // Centred in the window, or moved left to end 24 px before the back button, but not past 18.
    // With W = 1100, w = 700 and backX = 891, centring gives 200 and the button allows 167, so 167
    // is taken.
    const int x0 = std::max (18, std::min ((W - w) / 2, backX - w - 24));
    const int v = std::max (0, std::min (w, backX - x0 - 24));
    controlBar.setBounds (x0 + w / 2 - v / 2, c - 46 / 2, v, 46);

    // Makes the strip below the canvas symmetrical about c, the back button's middle line. With
    // the fallback button c is H - 55, so in a tall enough window the canvas ends at H - 111,
    // leaving a 1 px divider and a strip of 110 px.
    const int canvasHeight = std::min (std::max (0, 2 * c - H - 53), std::max (H - 53, 0) - 1);
    canvas.setBounds (1, 52, std::max (W - 2, 0), std::max (0, canvasHeight));

    if (board.pendingFit)
        frameAllNotes (false);
}

void NotesViewer::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int h = headerHeight();
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    const auto titleFont = getUiFont (13.0f, FontStyle::bold);
    const int t = std::min (std::max (W - 36, 0), (int) std::ceil (titleFont.getStringWidthFloat ("Notes viewer")) + 2);
    g.setColour (Palette::ink());
    g.setFont (titleFont);
    g.drawText ("Notes viewer", juce::Rectangle<int> (18, 0, t, h), juce::Justification::centredLeft, false);

    const int tagsX = arrangeButtons.front()->getX();
    const int x = 18 + t + std::min (10, std::max (W - 36, 0) - t);
    const int limit = tagsX - 60;
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::surface(), 10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));
    g.drawText (countsText(), juce::Rectangle<int> (std::min (x, limit), 0, std::max (limit - x, 0), h),
                juce::Justification::centredLeft, true);
    g.drawText ("Arrange by", juce::Rectangle<int> (tagsX - 70, 0, 64, h), juce::Justification::centredRight, false);

    // Painted beneath the field, whose half-transparent background lets it show; the field's text
    // indent of 24 clears the icon, which ends 19 px in.
    const auto search = searchField.getBounds().toFloat();
    drawIcon (g, IconId::search, { search.getX() + 8, search.getY() + (search.getHeight() - 11) * 0.5f, 11, 11 },
              Palette::mutedInk(), 0.8f);

    g.setColour (Palette::border());
    g.fillRect (1, 50, W - 2, 1);
    g.fillRect (1, canvas.getBottom(), W - 2, 1);
}

void NotesViewer::visibilityChanged()
{
    if (isVisible())
    {
        // Set before refresh() so that a rearrangement snaps into view. frameAllNotes() is still
        // called below because refresh() skips arranging when the fingerprint is unchanged.
        board.pendingFit = true;
        refresh();
        frameAllNotes (false);
        startAnimating();
    }
    else
    {
        stopTimer();
    }
}

void NotesViewer::timerCallback()
{
    auto& b = board;
    bool moving = false;

    for (auto& card : b.cards)
    {
        const auto dx = card.targetX - card.x, dy = card.targetY - card.y;
        // Each tick covers 18% of the remaining way: 100 units become 82, then 67.24. That never
        // quite arrives, so the last half unit is jumped and the card counts as at rest.
        if (std::hypot (dx, dy) < 0.5f)
        {
            card.x = card.targetX;
            card.y = card.targetY;
        }
        else
        {
            card.x += dx * 0.18f;
            card.y += dy * 0.18f;
            moving = true;
        }

        const auto dv = card.targetVisibility - card.visibility;
        if (std::abs (dv) < 0.002f)
            card.visibility = card.targetVisibility;
        else
        {
            card.visibility += dv * 0.25f;
            moving = true;
        }
    }

    const auto oldZoom = b.zoom;
    if (std::abs (b.targetZoom - b.zoom) < 0.002f)
        b.zoom = b.targetZoom;
    else
    {
        b.zoom += (b.targetZoom - b.zoom) * 0.2f;
        moving = true;
    }
    // Each zoom step restarts the quiet period that deferred card pictures wait for.
    if (b.zoom != oldZoom)
        b.lastViewChangeMs = nowMs();

    if (std::hypot (b.targetPanX - b.panX, b.targetPanY - b.panY) >= 0.5f)
    {
        b.panX += (b.targetPanX - b.panX) * 0.2f;
        b.panY += (b.targetPanY - b.panY) * 0.2f;
        canvas.repaint();
        return;
    }

    b.panX = b.targetPanX;
    b.panY = b.targetPanY;
    if (moving)
    {
        canvas.repaint();
        return;
    }

    // Cards, zoom and pan are at rest here. The flag is cleared before the repaint so that the
    // pictures can be made again, and the timer runs on for one more look.
    if (b.cardImagesDeferred && nowMs() - b.lastViewChangeMs >= pictureQuietMs)
    {
        b.cardImagesDeferred = false;
        canvas.repaint();
        return;
    }

    // Settled: only the playing note's cards move, along their bars.
    bool anyActive = false;
    if (model.isNotesViewerOpen() && model.getActiveLickId().has_value())
    {
        for (const auto& card : b.cards)
        {
            if (canvas.isActiveCard (card))
            {
                anyActive = true;
                canvas.repaint (canvas.cardRect (card).expanded (4.0f).getSmallestIntegerContainer());
            }
        }
        // During playback the timer stays on to follow the note along its card; otherwise the
        // repaint above is enough and the timer may stop.
        if (anyActive && model.isPlaying())
            return;
    }

    // A deferral still inside its quiet period needs more ticks to end it. Otherwise the timer
    // rests until startAnimating() is called again.
    if (! b.cardImagesDeferred)
        stopTimer();
}

} // namespace quenwick
