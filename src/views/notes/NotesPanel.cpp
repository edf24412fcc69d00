/*
 * Mirrors the player model as a column of child components, one per row, inside a viewport. Input
 * travels one way: the search field and the buttons only change the model, and refresh() later
 * reads the model back and decides whether the rows are rebuilt, repainted or left alone. A
 * rebuild sets the list's content height, from which resized() derives the list's size and the
 * room for the scroll bar. The counts and messages that paint() and paintOverChildren() draw come
 * from the model and the row models of the last refresh, so refresh() has to follow a model change
 * before they agree.
 */
#include "views/notes/NotesPanel.h"

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"
#include "ui/SearchField.h"
#include "ui/UiDrawing.h"
#include "views/notes/NoteGroupHeaderRow.h"
#include "views/notes/NoteRow.h"

namespace quenwick
{
namespace
{

const juce::String searchPlaceholder ("Search notes");

// Quiet text on the panel's ground, as quiet as still reads there.
juce::Colour panelInk (float height, int style)
{
    // Legibility is judged for a given text size and weight, so callers pass the same height and
    // style as the font they draw with.
    return legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), height, style);
}

} // namespace

NotesPanel::List::List (PlayerModel& m) : model (m) {}

void NotesPanel::List::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground());
}

void NotesPanel::List::mouseUp (const juce::MouseEvent& e)
{
    // The position is relative to the list, not the viewport, so the test against contentHeight
    // holds at any scroll offset.
    if (e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown() || e.getPosition().y < contentHeight)
        return;

    model.clearLickSelection();
}

NotesPanel::NotesPanel (PlayerModel& m) : model (m), clearSearchButton (IconId::clear, 10.0f), list (m)
{
    addAndMakeVisible (searchField);
    configureSearchField (searchField, searchPlaceholder, [this] (const juce::String& text) { model.setNotesSearchText (text); });

    // Added hidden; refresh() shows it once the model holds a search text.
    addChildComponent (clearSearchButton);
    clearSearchButton.customColour = Palette::mutedInk();
    clearSearchButton.strokeScale = 0.8f;
    // Keeps the keyboard focus where it was, so clicking the button does not take it from the
    // search field.
    clearSearchButton.setMouseClickGrabsKeyboardFocus (false);
    clearSearchButton.onClick = [this] { clearSearchField (searchField); };

    addAndMakeVisible (viewerButton);
    viewerButton.setTooltip ("Every note in the library, arranged by tag, soloist, track, name or colour");
    viewerButton.onClick = [this] { model.setNotesViewerOpen (true); };

    addAndMakeVisible (viewport);
    // The list is a member of this panel, so the viewport must not take ownership of it, hence the
    // false.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.setWantsKeyboardFocus (false);

    refresh();
}

NotesPanel::~NotesPanel()
{
    // Members are destroyed in reverse order of declaration, so the list goes before the viewport;
    // detaching it first keeps the viewport from still holding it.
    viewport.setViewedComponent (nullptr, false);
}

NotesPanel::RowState NotesPanel::rowStateNow() const
{
    return { model.getCurrentTrackId(), model.getActiveLickId(), model.currentLoop().a, model.currentLoop().b,
             model.currentLoop().enabled, isDarkMode(), model.getSelectedLicks() };
}

void NotesPanel::refresh()
{
    showSearchText (searchField, model.getNotesSearchText());

    const bool showClear = model.getNotesSearchText().isNotEmpty();
    // The button takes its width from the search field, so a change of visibility needs a new
    // layout.
    if (showClear != clearSearchButton.isVisible())
    {
        clearSearchButton.setVisible (showClear);
        resized();
    }

    auto rows = model.buildNoteRows();
    auto state = rowStateNow();
    // Compared before the new state is moved into the member. On the first call rowState is empty
    // and compares unequal to any state, so that call counts as a change.
    const bool stateChanged = rowState != state;
    rowState = std::move (state);

    // The existing components are kept only if the rows and the active note are both unchanged. A
    // newly active note forces a rebuild even with equal rows, which also leads to the scrolling
    // at the end.
    if (rows == rowModels && rowComponents.size() == rowModels.size() && model.getActiveLickId() == lastActiveLickId)
    {
        if (! stateChanged)
            return;

        for (auto& c : rowComponents)
        {
            if (auto* row = dynamic_cast<NoteRow*> (c.get()))
                row->refreshUpdateButton();
            else
                c->repaint();
        }
        repaint();
        return;
    }

    // The components below are built from the member, since the local rows are empty of meaning
    // after the move.
    rowModels = std::move (rows);
    rowComponents.clear();

    int y = 0;
    // Stays null when the active note is not among the rows, for example when a search leaves it
    // out; then nothing scrolls. Otherwise its middle is brought to the middle of the viewport: a
    // row at 380, 38 high, in a viewport 300 high gives 380 + 19 - 150 = 249.
    juce::Component* activeRow = nullptr;

    for (const auto& row : rowModels)
    {
        std::unique_ptr<juce::Component> c;
        int h = 0;

        if (row.kind == NoteRowModel::Kind::note)
        {
            c = std::make_unique<NoteRow> (&model, row.lick, row.groupId.has_value());
            h = noteRowHeight;
            if (model.getActiveLickId() == row.lick.id)
                activeRow = c.get();
        }
        else
        {
            c = std::make_unique<NoteGroupHeaderRow> (&model, row.group);
            h = groupRowHeight;
        }

        // The rows stack without gaps: a header and two notes start at 0, 22 and 60 and end at 98.
        // The width is provisional, as resized() sets it again once the scroll bar is accounted
        // for.
        c->setBounds (0, y, list.getWidth(), h);
        list.addAndMakeVisible (*c);
        rowComponents.push_back (std::move (c));
        y += h;
    }

    // Must be set before resized(), which sizes the list from it. The layout in turn must precede
    // the scrolling, because the viewport limits its position to the size of the list.
    list.contentHeight = y;
    resized();

    // Once per newly active note, so the user's own scrolling stays.
    if (activeRow != nullptr && model.getActiveLickId() != lastActiveLickId)
        viewport.setViewPosition (0, juce::jmax (0, activeRow->getY() + activeRow->getHeight() / 2 - viewport.getHeight() / 2));

    // Updated last, as the scroll test above needs the previous value. It is stored even when the
    // active note has no row, so that note is not scrolled to if it appears later while still
    // active.
    lastActiveLickId = model.getActiveLickId();
    repaint();
}

// Buttons keep a copy of their colour, so it has to be assigned again; colours read from the
// palette during painting need only the repaint.
void NotesPanel::applyTheme()
{
    applySearchFieldTheme (searchField, searchPlaceholder);
    clearSearchButton.customColour = Palette::mutedInk();
    clearSearchButton.repaint();

    for (auto& c : rowComponents)
        if (auto* row = dynamic_cast<NoteRow*> (c.get()))
            row->deleteButton.customColour = Palette::mutedInk();

    repaint();
}

void NotesPanel::resized()
{
    // The clamps keep each part from going negative when the panel is tiny or still has no size.
    // The offsets here are repeated as plain numbers in paint() and must change together with
    // them.
    const int w = getWidth();
    auto inner = getLocalBounds().reduced (1);

    auto top = inner;
    top.removeFromTop (juce::jmin (31, top.getHeight()));
    auto searchRow = top.removeFromTop (juce::jmin (38, top.getHeight())).reduced (10, 8);
    searchRow.removeFromLeft (juce::jmin (21, searchRow.getWidth()));
    if (clearSearchButton.isVisible())
        clearSearchButton.setBounds (searchRow.removeFromRight (juce::jmin (14, searchRow.getWidth())));
    searchField.setBounds (searchRow);

    // The bottom 74 pixels hold the button and the totals. In a panel 600 high the button starts
    // at 525, the divider lies at 515, and the viewport runs from 71 to 515.
    const auto band = inner.withTrimmedTop (juce::jmax (0, inner.getHeight() - 74));
    viewerButton.setBounds (11, band.getY(), juce::jmax (0, w - 22), juce::jmin (40, band.getHeight()));

    const int bottom = juce::jmax (0, viewerButton.getY() - 10);
    const int listTop = juce::jmin (inner.getY() + 31 + 38 + 1, bottom);
    viewport.setBounds (1, listTop, juce::jmax (0, w - 2), bottom - listTop);

    // The 8 pixels match the scroll bar thickness set in the constructor and are given up only
    // when the rows overflow the viewport.
    const int listWidth = viewport.getWidth() - (list.contentHeight > viewport.getHeight() ? 8 : 0);
    // At least as tall as the viewport, so that short content leaves an empty area that can
    // receive clicks.
    list.setSize (juce::jmax (0, listWidth), juce::jmax (list.contentHeight, viewport.getHeight()));

    for (auto& c : rowComponents)
        c->setSize (list.getWidth(), c->getHeight());
}

int NotesPanel::totalNotes() const
{
    // Zero both without a current track and when its id is not found; the search has no influence.
    if (model.getCurrentTrackId().has_value())
        if (const auto* track = model.findTrack (*model.getCurrentTrackId()))
            return (int) track->licks.size();
    return 0;
}

int NotesPanel::shownNotes() const
{
    // Group headers are left out, and the result is as recent as the last refresh().
    return (int) std::count_if (rowModels.begin(), rowModels.end(),
                                [] (const NoteRowModel& r) { return r.kind == NoteRowModel::Kind::note; });
}

juce::String NotesPanel::libraryTotalsText() const
{
    int notes = 0, tracks = 0;
    for (const auto& track : model.getDocument().tracks)
    {
        notes += (int) track.licks.size();
        // Only tracks with notes count: tracks with 3, 0 and 1 notes give "4 notes across 2
        // tracks".
        tracks += track.licks.empty() ? 0 : 1;
    }
    return juce::String (notes) + (notes == 1 ? " note" : " notes") + " across " + juce::String (tracks)
           + (tracks == 1 ? " track" : " tracks");
}

juce::String NotesPanel::countText() const
{
    const auto total = juce::String (totalNotes());
    // A search of nothing but spaces counts as no search here, although it still shows the clear
    // button.
    return model.getNotesSearchText().trim().isEmpty() ? total : juce::String (shownNotes()) + " / " + total;
}

juce::String NotesPanel::emptyText() const
{
    // Comes first, so a track without notes shows the hint even while a search text is set.
    if (totalNotes() == 0)
        return juce::String::fromUTF8 ("Select a passage on the\nwaveform, right-click \xe2\x86\x92\nAdd Note");

    const auto query = model.getNotesSearchText().trim();
    if (query.isNotEmpty() && shownNotes() == 0)
        return juce::String::fromUTF8 ("Nothing matches\n\xe2\x80\x9c") + query + juce::String::fromUTF8 ("\xe2\x80\x9d");

    return {};
}

void NotesPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::windowBackground(), 0.0f);

    auto titleRow = juce::Rectangle<int> (1, 1, juce::jmax (0, w - 2), juce::jmin (30, juce::jmax (0, h - 2))).reduced (10, 8);
    drawTintedLabelIcon (g, 11.0f, 10.0f, 0);
    titleRow.removeFromLeft (juce::jmin (18, titleRow.getWidth()));

    g.setColour (panelInk (10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));
    // The count takes its 50 pixels from the right before the title gets what remains, so the two
    // cannot overlap.
    g.drawText (countText(),
                titleRow.removeFromRight (juce::jmin (50, titleRow.getWidth())), juce::Justification::centredRight, false);
    g.setColour (panelInk (10.0f, FontStyle::bold));
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText ("Notes", titleRow, juce::Justification::centredLeft, true);

    g.setColour (Palette::border());
    g.fillRect (1, 31, juce::jmax (0, w - 2), 1);
    drawIcon (g, IconId::search, { 15.0f, 44.5f, 11.0f, 11.0f }, Palette::mutedInk(), 0.8f);
    g.setColour (Palette::border());
    g.fillRect (1, 69, juce::jmax (0, w - 2), 1);
    // Follows the button rather than a fixed height, which puts it at the viewport's lower edge.
    g.fillRect (1, viewerButton.getY() - 10, juce::jmax (0, w - 2), 1);

    const auto button = viewerButton.getBounds();
    g.setColour (panelInk (10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));
    g.drawText (libraryTotalsText(), button.getX(), button.getBottom() + 10, button.getWidth(), 16,
                juce::Justification::centred, true);
}

// Over the list, which fills its whole area.
void NotesPanel::paintOverChildren (juce::Graphics& g)
{
    const auto text = emptyText();
    if (text.isEmpty())
        return;

    const auto v = viewport.getBounds();
    g.setColour (panelInk (10.0f, FontStyle::regular));
    g.setFont (getUiFont (10.0f));

    if (totalNotes() == 0)
    {
        // Icon and text form one block 70 high, centred in the viewport: the icon starts 1 below
        // its top, and the text starts at 28 and takes the other 42.
        drawIcon (g, IconId::newGroup,
                  { (float) (v.getX() + 8 + (v.getWidth() - 16 - 18) / 2), (float) (v.getY() + (v.getHeight() - 70) / 2 + 1), 18.0f, 18.0f },
                  Palette::mutedInk(), 0.6f);
        g.setColour (panelInk (10.0f, FontStyle::regular));
        g.drawFittedText (textThatCanShow (text, getUiFont (10.0f), (float) (v.getWidth() - 16), 3),
                          v.getX() + 8, v.getY() + (v.getHeight() - 70) / 2 + 28, v.getWidth() - 16, 42,
                          juce::Justification::centredTop, 3);
    }
    else
    {
        g.drawFittedText (textThatCanShow (text, getUiFont (10.0f), (float) (v.getWidth() - 16), 2),
                          v.getX() + 8, v.getY() + (v.getHeight() - 40) / 2, v.getWidth() - 16, 40,
                          juce::Justification::centredTop, 2);
    }
}

} // namespace quenwick
