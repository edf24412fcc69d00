/*
 * Lays the library's notes out as a grid of cards on a board that can be zoomed and shifted.
 * rebuildCards() copies the notes from the store into the canvas, frameAllNotes() works out a zoom
 * and an offset that frame them, and the canvas maps board to screen with these two. An animated
 * framing only sets a target, which the timer then approaches. The cards are rebuilt only while
 * the viewer is visible; becoming visible rebuilds and frames them again.
 */
#include "views/library/NotesViewer.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

constexpr float cardWidth = 180.0f, cardHeight = 64.0f, cardGap = 16.0f;
constexpr int cardsPerRow = 4;

} // namespace

void NotesViewer::Canvas::paint (juce::Graphics& g)
{
    for (const auto& card : cards)
    {
        const auto topLeft = toScreen (card.bounds.getTopLeft());
        const auto area = juce::Rectangle<float> (topLeft.x, topLeft.y, card.bounds.getWidth() * zoom, card.bounds.getHeight() * zoom);
        if (! area.intersects (getLocalBounds().toFloat()))
            continue;

        drawPanelBackground (g, area, Palette::surface(), 6.0f);
        g.setColour (Palette::ink());
        g.setFont (getUiFont (11.0f * zoom, FontStyle::medium));
        g.drawText (card.lick.name, area.reduced (10.0f * zoom, 8.0f * zoom).removeFromTop (18.0f * zoom),
                    juce::Justification::centredLeft, true);
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (9.0f * zoom));
        g.drawText (card.trackTitle, area.reduced (10.0f * zoom, 8.0f * zoom).removeFromBottom (14.0f * zoom),
                    juce::Justification::centredLeft, true);
    }
}

void NotesViewer::Canvas::zoomAbout (juce::Point<float> point, float factor)
{
    const auto newZoom = juce::jlimit (0.5f, 4.0f, zoom * factor);
    // The board point is found with the old zoom, so this must precede the assignment. From zoom 1
    // and offset 0, factor 2 about (100, 100) gives offset (-100, -100), which maps that point to
    // itself.
    const auto boardPoint = (point - offset) / zoom;
    zoom = newZoom;
    offset = point - boardPoint * zoom;
    repaint();
}

juce::Point<float> NotesViewer::Canvas::toScreen (juce::Point<float> boardPoint) const
{
    return boardPoint * zoom + offset;
}

NotesViewer::NotesViewer (PlayerModel& m) : model (m)
{
    addAndMakeVisible (canvas);
    addAndMakeVisible (backButton);
    backButton.backToPlayer = true;
    backButton.repaint();
    backButton.setTooltip ("Back to the player (Esc)");
    backButton.onClick = [this] { model.setNotesViewerOpen (false); };
}

NotesViewer::~NotesViewer()
{
    stopTimer();
}

void NotesViewer::rebuildCards()
{
    std::vector<Canvas::Card> cards;
    for (const auto& track : model.store->getDocument().tracks)
    {
        // Sorted as a copy, which leaves the stored order alone; notes that compare equal keep it.
        auto licks = track.licks;
        std::stable_sort (licks.begin(), licks.end(), [] (const Lick& a, const Lick& b) { return a.a < b.a; });
        for (const auto& lick : licks)
        {
            // Cards fill rows of four from the left: index 5 lands in column 1 of row 1, at (196,
            // 80).
            const auto index = (int) cards.size();
            const juce::Rectangle<float> bounds ((float) (index % cardsPerRow) * (cardWidth + cardGap),
                                                 (float) (index / cardsPerRow) * (cardHeight + cardGap), cardWidth, cardHeight);
            cards.push_back ({ track.id, lick, track.title, bounds });
        }
    }

    const auto same = [] (const Canvas::Card& a, const Canvas::Card& b)
    {
        return a.trackId == b.trackId && a.lick == b.lick && a.trackTitle == b.trackTitle && a.bounds == b.bounds;
    };
    // The four-iterator form also compares the lengths, so an added or removed card counts as a
    // change.
    if (! std::equal (cards.begin(), cards.end(), canvas.cards.begin(), canvas.cards.end(), same))
        canvas.cards = std::move (cards);
}

void NotesViewer::refresh()
{
    if (isVisible())
        rebuildCards();
    repaint();
}

void NotesViewer::applyTheme()
{
    repaint();
}

void NotesViewer::frameAllNotes (bool animate)
{
    if (canvas.getWidth() <= 0 || canvas.getHeight() <= 0 || canvas.cards.empty())
        return;

    auto all = canvas.cards.front().bounds;
    for (const auto& card : canvas.cards)
        all = all.getUnion (card.bounds);

    const float availableW = juce::jmax (1.0f, (float) canvas.getWidth() - 60.0f);
    const float availableH = juce::jmax (1.0f, (float) canvas.getHeight() - 60.0f);
    // Two full rows span 768 x 144, so a 1000 x 700 canvas gives min (940 / 768, 640 / 144), about
    // 1.22, and a margin of 30 pixels left and right. A very large board stops at 0.5 and spills
    // over the edges evenly.
    const float zoom = juce::jlimit (0.5f, 1.25f, juce::jmin (availableW / all.getWidth(), availableH / all.getHeight()));
    const juce::Point<float> offset = canvas.getLocalBounds().toFloat().getCentre() - all.getCentre() * zoom;

    if (animate)
    {
        target = std::make_pair (zoom, offset);
        startTimer (16);
    }
    else
    {
        // Drops an easing under way, which would otherwise pull the view off again.
        target.reset();
        canvas.zoom = zoom;
        canvas.offset = offset;
        canvas.repaint();
    }
}

void NotesViewer::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground());
    // The canvas draws nothing without cards, so this text shows through it.
    if (canvas.cards.empty())
    {
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (11.0f));
        g.drawText ("No notes yet. Loop a passage and press N to save it as a note.", getLocalBounds(),
                    juce::Justification::centred, true);
    }
}

void NotesViewer::resized()
{
    canvas.setBounds (getLocalBounds());
    // A changed toggleButtonSlot takes effect at the next resized().
    if (toggleButtonSlot.getWidth() > 0 && toggleButtonSlot.getHeight() > 0)
        backButton.setBounds (toggleButtonSlot);
    else
        backButton.setBounds (getWidth() - 209, getHeight() - 75, 198, 40);
}

void NotesViewer::visibilityChanged()
{
    if (isVisible())
    {
        // Order matters: framing measures the cards just rebuilt.
        rebuildCards();
        frameAllNotes (false);
        startTimer (16);
    }
    else
    {
        stopTimer();
    }
}

void NotesViewer::timerCallback()
{
    if (target.has_value())
    {
        const auto [zoom, offset] = *target;
        // Each tick covers a quarter of what is left, so it would only creep closer; the
        // thresholds below end it with an exact snap. A zoom gap of 1 falls under 0.001 after 25
        // ticks.
        canvas.zoom += (zoom - canvas.zoom) * 0.25f;
        canvas.offset += (offset - canvas.offset) * 0.25f;
        if (std::abs (zoom - canvas.zoom) < 0.001f && canvas.offset.getDistanceFrom (offset) < 0.5f)
        {
            canvas.zoom = zoom;
            canvas.offset = offset;
            target.reset();
        }
        canvas.repaint();
    }
    else if (! model.playing)
    {
        stopTimer();
    }
}

} // namespace quenwick
