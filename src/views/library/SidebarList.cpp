/*
 * Keeps the library's list of row components in step with the model and lets a track or a whole
 * group be dragged to a new place. rebuildRows() turns the model's rows into components, reusing
 * those that show the same. A drag runs through startDrag(), dragTo() and endDrag(): the lifted
 * rows become a picture, the others slide aside, and the model is asked to move things only at the
 * end. While drag is set, rebuildRows() does nothing, because the slots count rows of the list as
 * it was when the drag began.
 */
#include "views/library/SidebarList.h"

#include <algorithm>
#include <cmath>

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "views/library/SidebarRows.h"

namespace quenwick
{

// Measures the list as if the lifted rows were taken out, so that slots can be found among the
// remaining ones. With rows at 0-36, 36-72 and 72-108 and the middle one lifted, blockTop and
// blockHeight are 36, the centres are 18 and 54 (90 less 36), and aboveCount is 1.
RowShiftLayout computeRowShiftLayout (const std::vector<juce::Uuid>& ids,
                                      const std::unordered_map<juce::Uuid, std::pair<float, float>>& extents,
                                      const std::set<juce::Uuid>& lifted)
{
    RowShiftLayout layout;
    std::optional<float> top, bottom;

    for (const auto& id : lifted)
    {
        if (const auto found = extents.find (id); found != extents.end())
        {
            top = juce::jmin (top.value_or (found->second.first), found->second.first);
            bottom = juce::jmax (bottom.value_or (found->second.second), found->second.second);
        }
    }

    if (top.has_value())
    {
        layout.blockTop = *top;
        layout.blockHeight = *bottom - *top;
    }

    int next = 0;

    for (const auto& id : ids)
    {
        if (lifted.count (id) > 0)
            continue;

        const auto found = extents.find (id);
        float rowTop = 0.0f;

        if (found != extents.end())
        {
            rowTop = found->second.first;
            auto centre = (found->second.first + found->second.second) / 2.0f;

            if (rowTop > layout.blockTop)
                centre -= layout.blockHeight;

            layout.centres.push_back (centre);
        }

        // A row without an extent gets an ordinal but no centre, so the two only agree when
        // extents covers each of the ids, as startDrag() sees to.
        layout.ordinal[id] = next++;

        if (rowTop < layout.blockTop)
            ++layout.aboveCount;
    }

    return layout;
}

// Counts the centres above y, which must be in ascending order. The result runs from 0, before the
// first row, to centres.size(), after the last: with 18 and 54, y = 30 gives 1 and y = 60 gives 2.
int dropSlotFor (const std::vector<float>& centres, float y)
{
    int slot = 0;

    while (slot < (int) centres.size() && centres[(size_t) slot] < y)
        ++slot;

    return slot;
}

void addSortEntries (juce::PopupMenu& menu, PlayerModel& model)
{
    // The menu may outlast the model; the weak reference is then null and the choice does nothing.
    const juce::WeakReference<PlayerModel> weakModel (&model);
    const std::pair<const char*, TrackSortKey> entries[] = {
        { "Title", TrackSortKey::title },
        { "Soloist", TrackSortKey::soloist },
        { "Instrument", TrackSortKey::instrument },
        { "Duration", TrackSortKey::duration },
    };

    for (const auto& [text, key] : entries)
    {
        menu.addItem (text, [weakModel, key = key]
        {
            if (auto* m = weakModel.get())
                m->sortTracks (key);
        });
    }
}

//==============================================================================
SidebarList::SidebarList (PlayerModel* m) : model (m) {}

SidebarList::~SidebarList()
{
    // A drag in progress ends without a move.
    drag.reset();
    // Rows are made with a pointer to this list, so they go while its members still exist.
    rowComponents.clear();
}

// Gives null for an index out of range, which lets findRow() pass on the -1 of rowIndexOf()
// unchecked.
SidebarListRow* SidebarList::getRow (int index) const
{
    return juce::isPositiveAndBelow (index, (int) rowComponents.size()) ? rowComponents[(size_t) index].get() : nullptr;
}

SidebarListRow* SidebarList::findRow (const juce::Uuid& id) const
{
    return getRow (rowIndexOf (id));
}

int SidebarList::rowIndexOf (const juce::Uuid& id) const
{
    for (size_t i = 0; i < rowModels.size(); ++i)
        if (rowModels[i].rowId() == id)
            return (int) i;

    return -1;
}

int SidebarList::visibleViewportHeight() const
{
    if (const auto* viewport = findParentComponentOfClass<juce::Viewport>())
        return viewport->getMaximumVisibleHeight();

    return 0;
}

void SidebarList::setPlaceholder (const juce::String& text)
{
    if (text != placeholder)
    {
        placeholder = text;
        repaint();
    }
}

std::unique_ptr<SidebarListRow> SidebarList::makeRow (const SidebarRowModel& row, const std::unordered_set<juce::Uuid>& libraryIds)
{
    ++rowsMade;

    if (row.kind == SidebarRowModel::Kind::track)
        return std::make_unique<SidebarRow> (model, this, row.track, row.groupId.has_value());

    // A set of the ids that are in the library, so that a repeated or unknown id does not raise
    // the count shown.
    std::unordered_set<juce::Uuid> counted;

    for (const auto& id : row.group.trackIDs)
        if (libraryIds.count (id) > 0)
            counted.insert (id);

    return std::make_unique<GroupHeaderRow> (model, this, row.group, (int) counted.size());
}

void SidebarList::rebuildRows()
{
    // endDrag() rebuilds once the drag is over, which catches up on changes skipped here.
    if (drag.has_value())
        return;

    auto rows = model->buildSidebarRows();

    if (rows == rowModels && rows.size() == rowComponents.size())
    {
        // Current track, playing, selection and missing files are read when painting.
        repaint();
        return;
    }

    // Rows that show the same keep their component (with its hover and its press); only the
    // rows that differ are made anew.
    std::unordered_map<juce::Uuid, size_t> oldIndex;

    for (size_t i = 0; i < rowModels.size(); ++i)
        oldIndex[rowModels[i].rowId()] = i;

    std::unordered_set<juce::Uuid> libraryIds;

    if (std::any_of (rows.begin(), rows.end(), [] (const SidebarRowModel& r) { return r.kind == SidebarRowModel::Kind::groupHeader; }))
        for (const auto& track : model->store->getDocument().tracks)
            libraryIds.insert (track.id);

    std::vector<std::unique_ptr<SidebarListRow>> components;
    components.reserve (rows.size());
    size_t kept = 0;

    for (const auto& row : rows)
    {
        const auto found = oldIndex.find (row.rowId());

        // A reused component leaves a null behind, so a second row with the same id gets one of
        // its own.
        if (found != oldIndex.end() && rowComponents[found->second] != nullptr && rowModels[found->second] == row)
        {
            components.push_back (std::move (rowComponents[found->second]));
            ++kept;
            continue;
        }

        components.push_back (makeRow (row, libraryIds));
    }

    // Taking many children out one by one searches the child list each time; all at once and
    // the kept ones back is linear.
    const bool manyGo = rowComponents.size() - kept > 64;

    if (manyGo)
        removeAllChildren();

    rowComponents.clear(); // the rows that no longer show
    rowComponents = std::move (components);
    rowModels = std::move (rows);

    // After removeAllChildren() the kept rows need adding too; otherwise only the new ones lack
    // this parent.
    for (auto& component : rowComponents)
        if (manyGo || component->getParentComponent() != this)
            addChildComponent (*component);

    rowTop.assign (rowModels.size(), 0);
    rowHeight.assign (rowModels.size(), 0);
    int y = 0;

    for (size_t i = 0; i < rowModels.size(); ++i)
    {
        const int h = rowModels[i].kind == SidebarRowModel::Kind::track ? trackRowHeight : groupRowHeight;
        rowTop[i] = y;
        rowHeight[i] = h;
        rowComponents[i]->setBounds (0, y, getWidth(), h);
        rowComponents[i]->setVisible (true);
        y += h;
    }

    contentHeight = y;
    // At least as tall as the viewport, so a click below the last row still reaches this list.
    // With rows 100 tall in a viewport of 400, a click at 250 clears the selection in mouseUp().
    setSize (getWidth(), juce::jmax (contentHeight, visibleViewportHeight()));
    repaint();
}

// Lifts the pressed track, or a group's heading with its tracks, into a picture and hides the rows
// themselves. pressY must be in the same coordinates as the y of dragTo(), which takes the
// difference.
void SidebarList::startDrag (DragItem item, float pressY)
{
    std::set<juce::Uuid> lifted { item.id };

    if (item.kind == DragKind::group)
    {
        // True between this group's heading and the next one; the check of groupId then leaves out
        // tracks listed after the group.
        bool inside = false;

        for (const auto& row : rowModels)
        {
            if (row.kind == SidebarRowModel::Kind::groupHeader)
                inside = row.group.id == item.id;
            else if (inside && row.groupId == std::optional<juce::Uuid> (item.id))
                lifted.insert (row.track.id);
        }
    }

    std::vector<juce::Uuid> ids;
    std::unordered_map<juce::Uuid, std::pair<float, float>> extents;
    ids.reserve (rowModels.size());

    for (size_t i = 0; i < rowModels.size(); ++i)
    {
        const auto id = rowModels[i].rowId();
        ids.push_back (id);
        extents[id] = { (float) rowTop[i], (float) (rowTop[i] + rowHeight[i]) };
    }

    auto layout = std::make_unique<RowShiftLayout> (computeRowShiftLayout (ids, extents, lifted));

    const int pictureWidth = juce::jmax (1, getWidth());
    // A long group is cut at maxPictureHeight, and the lower limit of 1 keeps the image from being
    // empty.
    const int pictureHeight = juce::jlimit (1, maxPictureHeight, (int) std::floor (layout->blockHeight));
    juce::Image picture (juce::Image::ARGB, pictureWidth, pictureHeight, true);

    {
        juce::Graphics g (picture);

        for (size_t i = 0; i < rowModels.size(); ++i)
        {
            if (lifted.count (rowModels[i].rowId()) == 0)
                continue;

            const auto top = (float) rowTop[i] - layout->blockTop;

            if (top >= (float) pictureHeight)
                break;

            // Restores the origin and clip after each row; without it the offsets would add up.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, (int) top);
            g.reduceClipRegion (rowComponents[i]->getLocalBounds());
            rowComponents[i]->paintEntireComponent (g, true);
        }
    }

    DragState state;
    state.kind = item.kind;
    state.id = item.id;
    state.pressY = pressY;
    state.draggedIds = lifted;
    // The slot the block came from, where layoutRows() shifts nothing. The layout is read here
    // before it is moved into the state below.
    state.slot = layout->aboveCount;
    state.blockTop = layout->blockTop;
    state.image = picture;
    state.layout = std::move (layout);
    drag = std::move (state);

    for (size_t i = 0; i < rowModels.size(); ++i)
        if (lifted.count (rowModels[i].rowId()) > 0)
            rowComponents[i]->setVisible (false);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    for (auto& row : rowComponents)
        row->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void SidebarList::dragTo (float y)
{
    if (! drag.has_value())
        return;

    drag->offset = y - drag->pressY;
    // Chosen by the pointer, not by the picture's middle; the rows are laid out again only when
    // the slot changes.
    const auto slot = dropSlotFor (drag->layout->centres, y);

    if (slot != drag->slot)
    {
        drag->slot = slot;
        layoutRows();
    }

    repaint();
}

void SidebarList::layoutRows()
{
    for (size_t i = 0; i < rowComponents.size(); ++i)
    {
        float shift = 0.0f;

        if (drag.has_value())
        {
            const auto id = rowModels[i].rowId();
            const auto& layout = *drag->layout;
            const auto ordinal = layout.ordinal.find (id);

            if (drag->draggedIds.count (id) == 0 && ordinal != layout.ordinal.end())
            {
                const auto bh = layout.blockHeight;
                // Rows from the slot on make room, and rows that stood below the block close its
                // gap. With a block of 36 from slot 1, dropping at slot 2 moves the row with
                // ordinal 1 up by 36, and slot 0 moves ordinal 0 down by 36.
                shift = (ordinal->second >= drag->slot ? bh : 0.0f) - (ordinal->second >= layout.aboveCount ? bh : 0.0f);
            }
        }

        auto& row = *rowComponents[i];
        row.setTopLeftPosition (row.getX(), rowTop[i] + (int) shift);
    }
}

// The row the dropped block goes in front of, or nothing for the end of the list. Lifted rows are
// skipped, so index counts in the same way as the ordinals.
std::optional<juce::Uuid> SidebarList::dropAnchor() const
{
    if (! drag.has_value())
        return std::nullopt;

    int index = 0;

    for (const auto& row : rowModels)
    {
        if (drag->draggedIds.count (row.rowId()) > 0)
            continue;

        if (index++ == drag->slot)
            return row.rowId();
    }

    return std::nullopt;
}

// Takes the group from the row above the slot, so a track dropped right under a heading or after a
// group's last track joins that group. The top of the list has no group, and a dragged group gets
// none.
std::optional<juce::Uuid> SidebarList::dropGroup() const
{
    if (! drag.has_value() || drag->kind == DragKind::group || drag->slot == 0)
        return std::nullopt;

    const SidebarRowModel* above = nullptr;
    int index = 0;

    for (const auto& row : rowModels)
    {
        if (drag->draggedIds.count (row.rowId()) > 0)
            continue;

        if (index++ == drag->slot)
            break;

        above = &row;
    }

    if (above == nullptr)
        return std::nullopt;

    if (above->kind == SidebarRowModel::Kind::groupHeader)
        return above->group.id;

    if (above->groupId.has_value())
        return above->groupId;

    if (const auto* group = model->store->findGroupOfTrack (above->track.id))
        return group->id;

    return std::nullopt;
}

void SidebarList::endDrag()
{
    if (! drag.has_value())
        return;

    // Read out before the reset, since both give nothing without a drag. The reset in turn must
    // come before rebuildRows(), which would otherwise return at once.
    const auto anchor = dropAnchor();
    const auto target = dropGroup();
    const auto kind = drag->kind;
    const auto id = drag->id;

    drag.reset();
    setMouseCursor (juce::MouseCursor::NormalCursor);

    for (auto& row : rowComponents)
    {
        row->setMouseCursor (juce::MouseCursor::NormalCursor);
        row->setVisible (true);
    }

    layoutRows();

    if (kind == DragKind::group)
        model->moveGroup (id, anchor);
    else
        model->moveTracks (model->selectedTracksInOrder (id), anchor, target);

    rebuildRows();
}

juce::PopupMenu SidebarList::buildListMenu()
{
    juce::PopupMenu sortMenu;
    addSortEntries (sortMenu, *model);

    juce::PopupMenu menu;
    menu.addSubMenu ("Sort Library By", sortMenu);
    return menu;
}

void SidebarList::paint (juce::Graphics& g)
{
    g.fillAll (Palette::windowBackground());

    if (placeholder.isEmpty())
        return;

    const int viewHeight = juce::jmax (visibleViewportHeight(), 0);
    const int top = (viewHeight - 60) / 2;
    const auto colour = Palette::mutedInk();
    drawIcon (g, IconId::addFiles, { (float) (getWidth() - 20) / 2.0f, (float) (top + 1), 20.0f, 20.0f }, colour, 0.6f);
    g.setColour (colour);
    g.setFont (getUiFont (11.0f, FontStyle::regular));
    g.drawFittedText (placeholder, 0, top + 30, getWidth(), 30, juce::Justification::centredTop, 2);
}

// Painted over the children, since the rows would otherwise cover the lifted picture. It follows
// the pointer by offset: a block at 36, pressed at 50 and held at 80, is drawn at 66.
void SidebarList::paintOverChildren (juce::Graphics& g)
{
    if (! drag.has_value() || ! drag->image.isValid())
        return;

    const auto& picture = drag->image;
    const auto y = drag->blockTop + drag->offset;
    const auto width = (float) (getWidth() - 2);
    const auto height = (float) picture.getHeight() * width / (float) picture.getWidth();

    g.setOpacity (1.0f);
    g.drawImage (picture, { 1.0f, y, width, height }, juce::RectanglePlacement::stretchToFit);
    g.setColour (juce::Colour (isDarkMode() ? 0xff8fb6e8 : 0xff1e2a5e));
    g.drawRoundedRectangle ({ 1.0f, y, width, juce::jmin (height, drag->layout->blockHeight) }, 3.0f, 1.0f);
}

void SidebarList::resized()
{
    // Changes only the width, so rows shifted by a drag stay where they are.
    for (auto& row : rowComponents)
        row->setBounds (row->getX(), row->getY(), getWidth(), row->getHeight());
}

void SidebarList::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        buildListMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

void SidebarList::mouseUp (const juce::MouseEvent& e)
{
    // Only a plain left click under the last row clears the selection; a drag does not.
    if (! e.mods.isLeftButtonDown() || e.mouseWasDraggedSinceMouseDown() || e.position.y < (float) contentHeight)
        return;

    model->selectedTracks.clear();
    model->sendChangeMessage();
}

} // namespace quenwick
