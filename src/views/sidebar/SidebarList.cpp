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
    held.clear();
}

SidebarListRow* SidebarList::getRow (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) rows.size()))
        return nullptr;

    if (const auto found = held.find ((size_t) index); found != held.end())
        return found->second.component.get();

    auto made = makeRow ((size_t) index);
    auto* component = made.component.get();
    if (component != nullptr)
        held.emplace ((size_t) index, std::move (made));

    return component;
}

SidebarListRow* SidebarList::componentAt (size_t index) const
{
    const auto found = held.find (index);
    return found != held.end() ? found->second.component.get() : nullptr;
}

SidebarListRow* SidebarList::findRow (const juce::Uuid& id)
{
    return getRow (rowIndexOf (id));
}

int SidebarList::rowIndexOf (const juce::Uuid& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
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

void SidebarList::setProblem (const juce::String& text)
{
    if (text != problem)
    {
        problem = text;
        repaint();
    }
}

const Track* SidebarList::trackOf (const SidebarRowEntry& row) const
{
    const auto& tracks = model->getDocument().tracks;

    if (row.index < tracks.size() && tracks.stampAt (row.index) == row.stamp)
        return &tracks[row.index];

    return model->findTrack (row.id);
}

const ItemGroup* SidebarList::groupOf (const SidebarRowEntry& row) const
{
    const auto& groups = model->getDocument().groups;

    if (row.index < groups.size() && groups[row.index].id == row.id)
        return &groups[row.index];

    return model->findGroup (row.id);
}

namespace
{
// The group's member tracks found in the library.
int memberCountOf (const PlayerModel& model, const ItemGroup& group)
{
    const auto& groups = model.getDocument().groups;
    return (int) model.getTrackLayout().members[(size_t) (&group - groups.data())].size();
}
} // namespace

SidebarList::HeldRow SidebarList::makeRow (size_t index)
{
    const auto& row = rows[index];
    HeldRow made;
    auto& component = made.component;

    if (row.kind == SidebarRowModel::Kind::track)
    {
        const auto& tracks = model->getDocument().tracks;
        const bool asListed = row.index < tracks.size() && tracks.stampAt (row.index) == row.stamp;
        const auto* track = asListed ? &tracks[row.index] : model->findTrack (row.id);
        if (track == nullptr)
            return {};

        // A track found by its id is another version than the one listed: compared next time.
        made.madeFrom = asListed ? row.stamp : 0;
        component = std::make_unique<SidebarRow> (model, this, TrackRowFields::of (*track), row.groupId.has_value());
    }
    else
    {
        const auto* group = groupOf (row);
        if (group == nullptr)
            return {};

        component = std::make_unique<GroupHeaderRow> (model, this, *group, memberCountOf (*model, *group));
    }

    ++rowsMade;
    component->listIndex = (int) index;
    component->setBounds (0, rowTop[index] + (int) dragShiftOf (index), getWidth(), rowHeight[index]);

    if (drag.has_value())
    {
        component->setVisible (drag->draggedIds.count (row.id) == 0);
        component->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
    else
    {
        component->setVisible (true);
    }

    return made;
}

bool SidebarList::stillShows (HeldRow& shownRow, const SidebarRowEntry& row) const
{
    auto* component = shownRow.component.get();

    if (row.kind == SidebarRowModel::Kind::track)
    {
        const auto* shown = dynamic_cast<SidebarRow*> (component);
        if (shown == nullptr || shown->track.id != row.id || shown->inGroup != row.groupId.has_value())
            return false;

        if (shownRow.madeFrom == row.stamp)
            return true;

        const auto* track = trackOf (row);
        if (track == nullptr || ! shown->track.shows (*track))
            return false;

        shownRow.madeFrom = row.stamp;
        return true;
    }

    const auto* shown = dynamic_cast<GroupHeaderRow*> (component);
    const auto* group = groupOf (row);
    return shown != nullptr && group != nullptr && shown->group == *group
        && shown->memberCount == memberCountOf (*model, *group);
}

namespace
{
// Room for that many items in memory already written once.
template <typename T>
void keepWritten (std::vector<T>& memory, size_t count)
{
    if (memory.capacity() >= count)
        return;
    memory.resize (count);
    memory.clear();
}
} // namespace

void SidebarList::writeKeptMemory()
{
    keptMemoryWrite.stopTimer();

    // Rows kept meanwhile are not written over.
    if (kept.revision.has_value())
        return;

    keepWritten (kept.entries, rows.capacity());
    keepWritten (kept.tops, rowTop.capacity());
    keepWritten (kept.heights, rowHeight.capacity());
}

void SidebarList::fitToContent()
{
    setSize (getWidth(), juce::jmax (contentHeight, visibleViewportHeight()));
}

void SidebarList::layOutRowTops()
{
    rowTop.resize (rows.size());
    rowHeight.resize (rows.size());
    int y = 0;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int h = rows[i].kind == SidebarRowModel::Kind::track ? trackRowHeight : groupRowHeight;
        rowTop[i] = y;
        rowHeight[i] = h;
        y += h;
    }

    contentHeight = y;
    fitToContent();
}

void SidebarList::rebuildRows()
{
    if (drag.has_value())
        return;

    // Rows not ready yet stay as shown, and are still refreshed for what changed in them.
    const bool groups = model->listsSidebarGroups();
    const auto revision = model->getLibraryRevision();
    const bool fromKept = groups && kept.revision == revision;
    bool listedAnew = true;

    if (fromKept)
        std::swap (listed, kept.entries);
    else
        listedAnew = model->listSidebarRowsIfReady (listed);

    if (groups)
        kept.revision.reset();

    // The components the groups' rows had when the search began come back with them.
    auto comingBack = fromKept ? std::move (kept.held) : std::map<size_t, HeldRow>();
    if (groups)
        kept.held.clear();

    const auto groupedBefore = rowsGroupedAt;
    if (listedAnew)
        rowsGroupedAt = groups ? std::optional (revision) : std::nullopt;
    const bool keepReplaced = listedAnew && groupedBefore.has_value() && ! groups;

    // The same rows in the same places: only the rows whose record changed what they show are
    // made anew; the others are repainted, since they read the current track, playing, the
    // selection and the missing files when they paint.
    const auto samePlace = [] (const SidebarRowEntry& a, const SidebarRowEntry& b)
    {
        return a.kind == b.kind && a.index == b.index && a.id == b.id && a.groupId == b.groupId;
    };

    if (! listedAnew || std::equal (listed.begin(), listed.end(), rows.begin(), rows.end(), samePlace))
    {
        if (listedAnew)
            std::swap (rows, listed);
        std::vector<std::unique_ptr<SidebarListRow>> replaced; // go once their successors are made

        for (auto& [index, shown] : held)
        {
            if (stillShows (shown, rows[index]))
                continue;

            replaced.push_back (std::move (shown.component));
            shown = makeRow (index);
        }

        std::erase_if (held, [] (const auto& entry) { return entry.second.component == nullptr; });
        updateAttachedRows();
        if (rowStateChanged() || ! replaced.empty())
            repaint();
        return;
    }

    // Otherwise the rows near the view that still show the same keep their components (with
    // their hover and their press); the others are made when they come near the view. Only the
    // few rows with components are looked at: nothing is kept per row of a large list but its
    // entry and its place.
    std::swap (rows, listed);
    const auto& oldRows = listed;
    auto oldHeld = std::move (held);
    held.clear();

    // The new size moves the view; the rows near it are placed below, not by the resize.
    listing = true;
    if (fromKept)
    {
        std::swap (rowTop, kept.tops);
        std::swap (rowHeight, kept.heights);
        contentHeight = kept.contentHeight;
        fitToContent();
    }
    else
    {
        if (keepReplaced)
        {
            std::swap (rowTop, kept.tops);
            std::swap (rowHeight, kept.heights);
            kept.contentHeight = contentHeight;
        }
        layOutRowTops();

        // The memory that will keep the groups' rows is first written a moment after they show:
        // the first write of fresh pages is what costs, and it would otherwise fall to a search's
        // key or lengthen the message that lists a large library as the window fills.
        if (groups && kept.entries.capacity() < rows.capacity() && ! keptMemoryWrite.isTimerRunning())
            keptMemoryWrite.startTimer (500);
    }
    listing = false;

    for (auto& [i, shown] : comingBack)
    {
        if (i >= rows.size() || ! stillShows (shown, rows[i]))
            continue;
        shown.component->setBounds (0, rowTop[i], getWidth(), rowHeight[i]);
        held.emplace (i, std::move (shown));
    }

    std::unordered_map<juce::Uuid, size_t> oldIndexOf;
    for (const auto& [j, shown] : oldHeld)
        oldIndexOf.emplace (oldRows[j].id, j);

    const auto adopt = [&] (size_t i)
    {
        const auto found = oldIndexOf.find (rows[i].id);
        if (found == oldIndexOf.end() || held.count (i) > 0)
            return;

        const auto j = found->second;
        if (oldRows[j].kind != rows[i].kind || oldRows[j].groupId != rows[i].groupId)
            return;

        oldIndexOf.erase (found);
        auto& shown = oldHeld.at (j);

        if (! stillShows (shown, rows[i]))
            return;

        shown.component->listIndex = (int) i;
        shown.component->setBounds (0, rowTop[i], getWidth(), rowHeight[i]);
        shown.component->setVisible (true);
        held.emplace (i, std::move (shown));
    };

    const auto [begin, end] = rowsNearTheView();
    for (auto i = begin; i < end; ++i)
        adopt (i);

    // A pressed row keeps its component wherever it went, so that its release still arrives.
    std::vector<juce::Uuid> pressed;
    for (const auto& [id, j] : oldIndexOf)
        if (oldHeld.at (j).component->press.pressed)
            pressed.push_back (id);
    for (const auto& id : pressed)
        if (const auto i = rowIndexOf (id); i >= 0)
            adopt ((size_t) i);

    // The rows that no longer show go once their successors are made.
    updateAttachedRows();
    if (keepReplaced)
    {
        std::swap (kept.entries, listed);
        kept.revision = groupedBefore;

        // Taken off the list by now, and kept with their rows.
        for (auto& [j, shown] : oldHeld)
            if (shown.component != nullptr && shown.component->getParentComponent() == nullptr)
                kept.held.emplace (j, std::move (shown));
    }
    oldHeld.clear();
    rowStateChanged();
    repaint();
}

bool SidebarList::rowStateChanged()
{
    // Only the rows in view show anything: a large selection or many missing files cost a
    // look-up per row in view, not a walk of the sets. A row scrolled into view is painted then.
    const auto& current = model->getCurrentTrackId();
    const auto& selected = model->getSelectedTracks();
    const auto& missing = model->getMissingMedia();
    const auto [begin, end] = rowsInView (false);
    std::vector<std::pair<size_t, int>> now;
    now.reserve (end - begin + 1);
    now.emplace_back (std::numeric_limits<size_t>::max(), isDarkMode() ? 1 : 0);
    for (auto it = held.lower_bound (begin); it != held.end() && it->first < end; ++it)
    {
        const auto index = it->first;
        const auto& id = rows[index].id;
        now.emplace_back (index, (current == id ? 1 : 0) | (selected.count (id) > 0 ? 2 : 0) | (missing.count (id) > 0 ? 4 : 0));
    }

    if (rowState == now)
        return false;

    rowState = std::move (now);
    return true;
}

std::pair<size_t, size_t> SidebarList::rowsNearTheView() const
{
    // The rows in view, a view's height either side so that scrolling rarely waits for a row,
    // and during a drag as far again as the lifted block moves the others.
    return rowsInView (true);
}

std::pair<size_t, size_t> SidebarList::rowsInView (bool withReach) const
{
    auto from = std::numeric_limits<int>::min();
    auto to = std::numeric_limits<int>::max();

    if (const auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        const auto area = viewport->getViewArea();
        const int top = area.getY();
        const int height = area.getHeight();
        const int reach = ! withReach ? 0 : height + (drag.has_value() ? (int) std::ceil (drag->layout->blockHeight) : 0);
        from = top - reach;
        to = top + height + reach;
    }

    const auto first = (size_t) std::distance (rowTop.begin(), std::upper_bound (rowTop.begin(), rowTop.end(), from));
    const auto begin = first > 0 ? first - 1 : 0;
    const auto end = (size_t) std::distance (rowTop.begin(), std::lower_bound (rowTop.begin(), rowTop.end(), to));
    return { begin, end };
}

void SidebarList::updateAttachedRows()
{
    if (listing)
        return;

    const auto [begin, end] = rowsNearTheView();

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

        if (componentAt (index) != row || ! wanted (row, index))
        {
            row->hovered = false;
            detachRow (*row);
        }
    }

    for (size_t i = begin; i < end && i < rows.size(); ++i)
        if (auto* row = getRow ((int) i); row != nullptr && row->getParentComponent() != this)
            addChildComponent (*row);

    dropRowsFarFromTheView (begin, end);
}

void SidebarList::dropRowsFarFromTheView (size_t begin, size_t end)
{
    // A long scroll leaves components behind; past a few views' worth, those far from the
    // view go (a pressed one stays).
    const auto span = end - begin;
    if (held.size() <= 4 * span + 64)
        return;

    const auto from = begin > span ? begin - span : 0;
    const auto to = end + span;

    std::erase_if (held, [&] (auto& entry)
    {
        auto& component = entry.second.component;
        if ((entry.first >= from && entry.first < to) || component->press.pressed)
            return false;

        if (component->getParentComponent() == this)
            detachRow (*component);
        return true;
    });
}

void SidebarList::detachRow (SidebarListRow& row)
{
    // Removing a shown child makes the framework ask the X server whether the window is
    // minimised: a round trip for each row, and a key that changes the list removes dozens.
    // A hidden one is removed without asking; the parent is repainted by the hiding.
    const bool visible = row.isVisible();
    row.setVisible (false);
    removeChildComponent (&row);
    row.setVisible (visible);
}

std::vector<SidebarRowModel> SidebarList::getRowModels() const
{
    std::vector<SidebarRowModel> models (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        models[i].kind = rows[i].kind;
        models[i].groupId = rows[i].groupId;

        if (rows[i].kind == SidebarRowModel::Kind::track)
        {
            if (const auto* track = trackOf (rows[i]))
                models[i].track = TrackRowFields::of (*track);
            else
                models[i].track.id = rows[i].id;
        }
        else if (const auto* group = groupOf (rows[i]))
        {
            models[i].group = *group;
        }
    }

    return models;
}

void SidebarList::startDrag (DragItem item, float pressY)
{
    std::set<juce::Uuid> lifted { item.id };

    if (item.kind == DragKind::group)
    {
        bool inside = false;

        for (const auto& row : rows)
        {
            if (row.kind == SidebarRowModel::Kind::groupHeader)
                inside = row.id == item.id;
            else if (inside && row.groupId == std::optional<juce::Uuid> (item.id))
                lifted.insert (row.id);
        }
    }

    std::vector<juce::Uuid> ids;
    std::unordered_map<juce::Uuid, std::pair<float, float>> extents;
    ids.reserve (rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        ids.push_back (rows[i].id);
        extents[rows[i].id] = { (float) rowTop[i], (float) (rowTop[i] + rowHeight[i]) };
    }

    auto layout = std::make_unique<RowShiftLayout> (computeRowShiftLayout (ids, extents, lifted));

    const int pictureWidth = juce::jmax (1, getWidth());
    const int pictureHeight = juce::jlimit (1, maxPictureHeight, (int) std::floor (layout->blockHeight));
    juce::Image picture (juce::Image::ARGB, pictureWidth, pictureHeight, true);

    {
        juce::Graphics g (picture);

        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (lifted.count (rows[i].id) == 0)
                continue;

            const auto top = (float) rowTop[i] - layout->blockTop;

            if (top >= (float) pictureHeight)
                break;

            auto* row = getRow ((int) i);
            if (row == nullptr)
                continue;

            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, (int) top);
            g.reduceClipRegion (row->getLocalBounds());
            row->paintEntireComponent (g, true);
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

    for (auto& [index, shown] : held)
    {
        shown.component->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        if (lifted.count (rows[index].id) > 0)
            shown.component->setVisible (false);
    }

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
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

float SidebarList::dragShiftOf (size_t index) const
{
    if (! drag.has_value())
        return 0.0f;

    const auto& id = rows[index].id;
    const auto& layout = *drag->layout;
    const auto ordinal = layout.ordinal.find (id);

    if (drag->draggedIds.count (id) > 0 || ordinal == layout.ordinal.end())
        return 0.0f;

    const auto bh = layout.blockHeight;
    return (ordinal->second >= drag->slot ? bh : 0.0f) - (ordinal->second >= layout.aboveCount ? bh : 0.0f);
}

void SidebarList::layoutRows()
{
    for (auto& [index, shown] : held)
        shown.component->setTopLeftPosition (shown.component->getX(), rowTop[index] + (int) dragShiftOf (index));

    updateAttachedRows();
}

std::optional<juce::Uuid> SidebarList::dropAnchor() const
{
    if (! drag.has_value())
        return std::nullopt;

    int index = 0;

    for (const auto& row : rows)
    {
        if (drag->draggedIds.count (row.id) > 0)
            continue;

        if (index++ == drag->slot)
            return row.id;
    }

    return std::nullopt;
}

std::optional<juce::Uuid> SidebarList::dropGroup() const
{
    if (! drag.has_value() || drag->kind == DragKind::group || drag->slot == 0)
        return std::nullopt;

    const SidebarRowEntry* above = nullptr;
    int index = 0;

    for (const auto& row : rows)
    {
        if (drag->draggedIds.count (row.id) > 0)
            continue;

        if (index++ == drag->slot)
            break;

        above = &row;
    }

    if (above == nullptr)
        return std::nullopt;

    if (above->kind == SidebarRowModel::Kind::groupHeader)
        return above->id;

    if (above->groupId.has_value())
        return above->groupId;

    if (const auto* group = model->findGroupOfTrack (above->id))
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

    for (auto& [index, shown] : held)
    {
        shown.component->setMouseCursor (juce::MouseCursor::NormalCursor);
        shown.component->setVisible (true);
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

    if (problem.isNotEmpty())
    {
        paintProblem (g);
        return;
    }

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

void SidebarList::paintProblem (juce::Graphics& g)
{
    constexpr int margin = 14;
    constexpr float lineHeight = 15.0f;
    const auto width = (float) juce::jmax (0, getWidth() - 2 * margin);
    const auto x = (float) margin;
    const auto paragraphs = juce::StringArray::fromLines (problem);

    // The heading beside a warning sign, in ink; then each sentence of what to do, muted.
    float y = (float) margin;
    drawIcon (g, IconId::warning, { x, y + 1.0f, 12.0f, 12.0f }, Palette::ink(), 0.8f);
    const auto headingFont = getUiFont (11.0f, FontStyle::bold);
    g.setColour (legibleTextColour (Palette::ink(), Palette::windowBackground(), 11.0f, FontStyle::bold));
    g.setFont (headingFont);
    for (const auto& line : wrapTextToWidth (paragraphs[0], headingFont, width - 18.0f))
    {
        g.drawText (line, juce::Rectangle<float> (x + 18.0f, y, width - 18.0f, lineHeight), juce::Justification::centredLeft, false);
        y += lineHeight;
    }

    const auto bodyFont = getUiFont (11.0f, FontStyle::regular);
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), 11.0f, FontStyle::regular));
    g.setFont (bodyFont);
    for (int i = 1; i < paragraphs.size(); ++i)
    {
        y += 7.0f;
        for (const auto& line : wrapTextToWidth (paragraphs[i], bodyFont, width))
        {
            g.drawText (line, juce::Rectangle<float> (x, y, width, lineHeight), juce::Justification::centredLeft, false);
            y += lineHeight;
        }
    }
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
    for (auto& [index, shown] : held)
        shown.component->setBounds (shown.component->getX(), shown.component->getY(), getWidth(), shown.component->getHeight());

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
