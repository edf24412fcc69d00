#include "views/sidebar/SidebarList.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"
#include "views/sidebar/SidebarRows.h"

namespace quenwick
{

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

        layout.ordinal[id] = next++;

        if (rowTop < layout.blockTop)
            ++layout.aboveCount;
    }

    return layout;
}

int dropSlotFor (const std::vector<float>& centres, float y)
{
    int slot = 0;

    while (slot < (int) centres.size() && centres[(size_t) slot] < y)
        ++slot;

    return slot;
}

void addSortEntries (juce::PopupMenu& menu, PlayerModel& model)
{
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
    rowComponents.clear();
}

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

std::unique_ptr<SidebarListRow> SidebarList::makeRow (const SidebarRowModel& row, std::optional<std::unordered_set<juce::Uuid>>& libraryIds)
{
    ++rowsMade;

    if (row.kind == SidebarRowModel::Kind::track)
        return std::make_unique<SidebarRow> (model, this, row.track, row.groupId.has_value());

    if (! libraryIds.has_value())
    {
        libraryIds.emplace();
        for (const auto& track : model->getDocument().tracks)
            libraryIds->insert (track.id);
    }

    std::unordered_set<juce::Uuid> counted;

    for (const auto& id : row.group.trackIDs)
        if (libraryIds->count (id) > 0)
            counted.insert (id);

    return std::make_unique<GroupHeaderRow> (model, this, row.group, (int) counted.size());
}

void SidebarList::rebuildRows()
{
    if (drag.has_value())
        return;

    const auto refs = model->sidebarRowRefs();
    std::optional<std::unordered_set<juce::Uuid>> libraryIds;

    // The same rows in the same places: only the rows that show something else are made anew;
    // the others are repainted, since they read the current track, playing, the selection
    // and the missing files when they paint.
    if (refs.size() == rowModels.size() && refs.size() == rowComponents.size())
    {
        std::vector<size_t> changed;
        bool samePlaces = true;

        for (size_t i = 0; i < refs.size() && samePlaces; ++i)
        {
            if (rowModels[i].matches (refs[i]))
                continue;

            samePlaces = rowModels[i].kind == refs[i].kind && rowModels[i].rowId() == refs[i].rowId();
            changed.push_back (i);
        }

        if (samePlaces)
        {
            for (const auto i : changed)
            {
                rowModels[i] = refs[i].toRow();
                rowComponents[i] = makeRow (rowModels[i], libraryIds);
                rowComponents[i]->listIndex = (int) i;
                rowComponents[i]->setBounds (0, rowTop[i], getWidth(), rowHeight[i]);
                rowComponents[i]->setVisible (true);
            }

            updateAttachedRows();
            repaint();
            return;
        }
    }

    // Otherwise every row that still shows the same keeps its record and its component (with
    // its hover and its press); the others are made anew.
    std::unordered_map<juce::Uuid, size_t> oldIndex;

    for (size_t i = 0; i < rowModels.size(); ++i)
        oldIndex[rowModels[i].rowId()] = i;

    std::vector<SidebarRowModel> models;
    std::vector<std::unique_ptr<SidebarListRow>> components;
    models.reserve (refs.size());
    components.reserve (refs.size());

    for (const auto& ref : refs)
    {
        const auto found = oldIndex.find (ref.rowId());

        if (found != oldIndex.end() && rowComponents[found->second] != nullptr && rowModels[found->second].matches (ref))
        {
            models.push_back (std::move (rowModels[found->second]));
            components.push_back (std::move (rowComponents[found->second]));
            continue;
        }

        models.push_back (ref.toRow());
        components.push_back (makeRow (models.back(), libraryIds));
    }

    rowComponents = std::move (components); // the rows that no longer show go here
    rowModels = std::move (models);

    rowTop.assign (rowModels.size(), 0);
    rowHeight.assign (rowModels.size(), 0);
    int y = 0;

    for (size_t i = 0; i < rowModels.size(); ++i)
    {
        const int h = rowModels[i].kind == SidebarRowModel::Kind::track ? trackRowHeight : groupRowHeight;
        rowTop[i] = y;
        rowHeight[i] = h;
        rowComponents[i]->listIndex = (int) i;
        rowComponents[i]->setBounds (0, y, getWidth(), h);
        rowComponents[i]->setVisible (true);
        y += h;
    }

    contentHeight = y;
    setSize (getWidth(), juce::jmax (contentHeight, visibleViewportHeight()));
    updateAttachedRows();
    repaint();
}

void SidebarList::updateAttachedRows()
{
    auto from = std::numeric_limits<int>::min();
    auto to = std::numeric_limits<int>::max();

    if (const auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        // The rows in view, a view's height either side so that scrolling rarely waits for
        // a row, and during a drag as far again as the lifted block moves the others.
        const auto area = viewport->getViewArea();
        const int top = area.getY();
        const int height = area.getHeight();
        const int reach = height + (drag.has_value() ? (int) std::ceil (drag->layout->blockHeight) : 0);
        from = top - reach;
        to = top + height + reach;
    }

    const auto first = (size_t) std::distance (rowTop.begin(), std::upper_bound (rowTop.begin(), rowTop.end(), from));
    const auto begin = first > 0 ? first - 1 : 0;
    const auto end = (size_t) std::distance (rowTop.begin(), std::lower_bound (rowTop.begin(), rowTop.end(), to));

    const auto wanted = [&] (const SidebarListRow* row, size_t index)
    {
        // A pressed row keeps getting its mouse events only while it is a child.
        return (index >= begin && index < end) || row->press.pressed;
    };

    for (int c = getNumChildComponents(); --c >= 0;)
    {
        auto* row = dynamic_cast<SidebarListRow*> (getChildComponent (c));

        if (row == nullptr)
            continue;

        const auto index = (size_t) row->listIndex;

        if (index >= rowComponents.size() || rowComponents[index].get() != row || ! wanted (row, index))
        {
            row->hovered = false;
            removeChildComponent (c);
        }
    }

    for (size_t i = begin; i < end && i < rowComponents.size(); ++i)
        if (rowComponents[i]->getParentComponent() != this)
            addChildComponent (*rowComponents[i]);
}

void SidebarList::startDrag (DragItem item, float pressY)
{
    std::set<juce::Uuid> lifted { item.id };

    if (item.kind == DragKind::group)
    {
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
                shift = (ordinal->second >= drag->slot ? bh : 0.0f) - (ordinal->second >= layout.aboveCount ? bh : 0.0f);
            }
        }

        auto& row = *rowComponents[i];
        row.setTopLeftPosition (row.getX(), rowTop[i] + (int) shift);
    }

    updateAttachedRows();
}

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

    if (const auto* group = model->findGroupOfTrack (above->track.id))
        return group->id;

    return std::nullopt;
}

void SidebarList::endDrag()
{
    if (! drag.has_value())
        return;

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
    const auto font = getUiFont (11.0f, FontStyle::regular);
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (textThatCanShow (placeholder, font, (float) getWidth(), 2), 0, top + 30, getWidth(), 30,
                      juce::Justification::centredTop, 2);
}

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
    for (auto& row : rowComponents)
        row->setBounds (row->getX(), row->getY(), getWidth(), row->getHeight());

    updateAttachedRows();
}

void SidebarViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (auto* list = dynamic_cast<SidebarList*> (getViewedComponent()))
        list->updateAttachedRows();
}

void SidebarList::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        buildListMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

void SidebarList::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || e.mouseWasDraggedSinceMouseDown() || e.position.y < (float) contentHeight)
        return;

    model->clearTrackSelection();
}

} // namespace quenwick
