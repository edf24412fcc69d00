/*
 * Draws the note rows and group headings built by the model as a plain list above a button that
 * opens the notes viewer. refresh() takes the rows and the active note from the model into copies,
 * and paint() draws the list from those copies. The list is cut off above the button, so resized()
 * decides how many rows fit.
 */
#include "views/library/NotesPanel.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

constexpr int noteRowHeight = 38;
constexpr int groupRowHeight = 22;
constexpr int listTop = 40;

} // namespace

NotesPanel::NotesPanel (PlayerModel& m) : model (m)
{
    viewerButton.setTooltip ("Every note in the library, arranged by tag, soloist, track, name or colour");
    viewerButton.onClick = [this] { model.setNotesViewerOpen (true); };
    addAndMakeVisible (viewerButton);
    refresh();
}

NotesPanel::~NotesPanel() = default;

void NotesPanel::refresh()
{
    auto newRows = model.buildNoteRows();
    // Unchanged rows and an unchanged active note cost no repaint, so refresh() can be called
    // often.
    if (newRows != rows || model.activeLickId != activeLickId)
    {
        rows = std::move (newRows);
        activeLickId = model.activeLickId;
        repaint();
    }
}

void NotesPanel::applyTheme()
{
    repaint();
}

void NotesPanel::resized()
{
    // With a height of 600 the button lies from 525 to 565, and the list may reach down to 517.
    const int hp = juce::jmax (getHeight() - 2, 0);
    viewerButton.setBounds (11, hp - juce::jmin (hp, 74) + 1, juce::jmax (getWidth() - 22, 0), juce::jmin (hp, 40));
}

void NotesPanel::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f, FontStyle::bold));
    g.drawText ("Notes", 14, 14, juce::jmax (0, getWidth() - 28), 16, juce::Justification::centredLeft, true);

    const int bottom = viewerButton.getY() - 8;
    int y = listTop;
    for (const auto& row : rows)
    {
        const bool note = row.kind == NoteRowModel::Kind::note;
        const int h = note ? noteRowHeight : groupRowHeight;
        // Stops at the first row that does not fit; skipping it could let a shorter group row
        // below take its place.
        if (y + h > bottom)
            break;

        // An empty activeLickId equals no id, so nothing is highlighted then.
        if (note && activeLickId == row.lick.id)
        {
            g.setColour (Palette::active());
            g.fillRoundedRectangle (juce::Rectangle<int> (8, y, juce::jmax (0, getWidth() - 16), h - 2).toFloat(), 4.0f);
        }

        g.setColour (note ? Palette::ink() : Palette::mutedInk());
        g.setFont (getUiFont (note ? 11.0f : 9.0f, note ? FontStyle::regular : FontStyle::bold));
        g.drawText (note ? row.lick.name : row.group.name, 14, y, juce::jmax (0, getWidth() - 28), h,
                    juce::Justification::centredLeft, true);
        y += h;
    }
}

} // namespace quenwick
