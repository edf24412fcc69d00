/*
 * Shows the library as a painted list of tracks and group headings, with a file count above, and
 * an import line and the model's notice below. refresh() copies what it needs from the model and
 * repaints only when the rows, the current track or the notice differ; paint() draws from those
 * copies. The rows stop above the space kept for the import line and the notice, whether or not
 * either shows.
 */
#include "views/library/Sidebar.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

constexpr int trackRowHeight = 36;
constexpr int groupRowHeight = 24;
constexpr int listTop = 44;
constexpr int noticeHeight = 48;

} // namespace

Sidebar::Sidebar (PlayerModel& m, bool recordRow) : model (m), withRecordRow (recordRow)
{
    countLabel.isMuted = true;
    countLabel.justification = juce::Justification::centredRight;
    readingLabel.isMuted = true;
    for (auto* label : { &heading, &countLabel })
        addAndMakeVisible (*label);
    // Added hidden; refresh() shows it while an import is busy.
    addChildComponent (readingLabel);
    refresh();
}

Sidebar::~Sidebar() = default;

void Sidebar::refresh()
{
    auto newRows = model.buildSidebarRows();
    if (newRows != rows || model.currentTrackId != currentTrackId)
    {
        rows = std::move (newRows);
        currentTrackId = model.currentTrackId;
        repaint();
    }

    const auto count = (int) model.store->getDocument().tracks.size();
    countLabel.setText (juce::String (count) + (count == 1 ? " file" : " files"));
    readingLabel.setVisible (model.importBusy);

    // No notice and an empty one count as the same.
    const auto notice = model.notice.value_or (juce::String());
    if (notice != noticeText)
    {
        noticeText = notice;
        repaint();
    }
}

void Sidebar::applyTheme()
{
    repaint();
}

void Sidebar::resized()
{
    // The right half takes the odd pixel: a width of 193 splits into 96 and 97.
    const int w = juce::jmax (0, getWidth() - 28);
    heading.setBounds (14, 14, w / 2, 16);
    countLabel.setBounds (14 + w / 2, 14, w - w / 2, 16);
    // Measured up from the bottom edge, this line covers 70 to 54. The rows end above it at 76 and
    // the notice starts below it at 52, so the three offsets from noticeHeight belong together.
    readingLabel.setBounds (14, juce::jmax (0, getHeight() - noticeHeight - 22), w, 16);
}

void Sidebar::paint (juce::Graphics& g)
{
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    const int width = juce::jmax (0, getWidth() - 28);
    const int bottom = getHeight() - noticeHeight - 28;
    int y = listTop;
    for (const auto& row : rows)
    {
        const bool track = row.kind == SidebarRowModel::Kind::track;
        const int h = track ? trackRowHeight : groupRowHeight;
        // A row that does not fit whole ends the list, even if a shorter one follows.
        if (y + h > bottom)
            break;

        if (track && currentTrackId == row.track.id)
        {
            g.setColour (Palette::active());
            g.fillRoundedRectangle (juce::Rectangle<int> (8, y, juce::jmax (0, getWidth() - 16), h - 2).toFloat(), 4.0f);
        }

        if (track)
        {
            g.setColour (Palette::ink());
            g.setFont (getUiFont (11.0f, FontStyle::medium));
            // Title and soloist share the 36 pixels: 16 for the title from 3, 13 for the soloist
            // from 19.
            g.drawText (row.track.title, 14, y + 3, width, 16, juce::Justification::centredLeft, true);
            g.setColour (Palette::mutedInk());
            g.setFont (getUiFont (9.0f));
            g.drawText (row.track.soloist, 14, y + 19, width, 13, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setColour (Palette::mutedInk());
            g.setFont (getUiFont (9.0f, FontStyle::bold));
            g.drawText (row.group.name, 14, y, width, h, juce::Justification::centredLeft, true);
        }
        y += h;
    }

    if (noticeText.isNotEmpty())
    {
        g.setColour (Palette::ink());
        g.setFont (getUiFont (10.0f));
        g.drawFittedText (noticeText, 14, getHeight() - noticeHeight - 4, width, noticeHeight - 10,
                          juce::Justification::topLeft, 3);
    }
}

} // namespace quenwick
