#pragma once

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"

namespace quenwick
{

// Where the rows left in the list would stand with the lifted block taken out.
struct RowShiftLayout
{
    std::vector<float> centres;                      // mid-points of the remaining rows, rising
    std::unordered_map<juce::Uuid, int> ordinal;      // index among the remaining rows
    int aboveCount = 0;                              // remaining rows above the block
    float blockTop = 0.0f;
    float blockHeight = 0.0f;
};

// ids in row order; extents (top, bottom) by id; a later duplicate id overwrites the earlier.
RowShiftLayout computeRowShiftLayout (const std::vector<juce::Uuid>& ids,
                                      const std::unordered_map<juce::Uuid, std::pair<float, float>>& extents,
                                      const std::set<juce::Uuid>& lifted);

// The number of leading centres above y: the slot a block dropped at y goes into.
int dropSlotFor (const std::vector<float>& centres, float y);

// Adds "Title", "Soloist", "Instrument" and "Duration", each sorting the library.
void addSortEntries (juce::PopupMenu& menu, PlayerModel& model);

class SidebarListRow;

// The scrolled track list of the sidebar: one component per row, and the dragging of tracks
// and groups into a new order.
class SidebarList : public juce::Component
{
public:
    enum class DragKind { track = 0, group = 1 };

    struct DragItem
    {
        DragKind kind;
        juce::Uuid id;
    };

    struct DragState
    {
        DragKind kind = DragKind::track;
        juce::Uuid id;
        float pressY = 0.0f;
        float offset = 0.0f;
        std::set<juce::Uuid> draggedIds;
        std::unique_ptr<RowShiftLayout> layout;
        int slot = 0;
        juce::Image image;
        float blockTop = 0.0f;
    };

    static constexpr int trackRowHeight = 36;
    static constexpr int groupRowHeight = 24;
    // The floating picture shows the whole lifted block; only a group of more than a hundred
    // expanded tracks is cut, to bound the picture's memory.
    static constexpr int maxPictureHeight = 4096;

    explicit SidebarList (PlayerModel* model);
    ~SidebarList() override;

    void rebuildRows();
    void startDrag (DragItem item, float pressY);
    void dragTo (float y);
    void endDrag();
    void layoutRows();
    std::optional<juce::Uuid> dropAnchor() const;
    std::optional<juce::Uuid> dropGroup() const;

    // Only the rows near the view have components, and are children, so that listing, painting
    // and scrolling cost the same with fifty thousand rows as with thirty.
    void updateAttachedRows();

    // The text shown over an empty list ("Drop audio here..."), or empty.
    void setPlaceholder (const juce::String& text);
    const juce::String& getPlaceholder() const { return placeholder; }
    // What keeps the library from being saved, shown in place of the placeholder for as long as
    // it lasts: a heading line, then what to do. Empty when there is nothing to tell.
    void setProblem (const juce::String& text);
    const juce::String& getProblem() const { return problem; }

    juce::PopupMenu buildListMenu();

    void paint (juce::Graphics&) override;
    void paintProblem (juce::Graphics&);
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The rows as they show now, each made from the document (for tests and checks).
    std::vector<SidebarRowModel> getRowModels() const;
    const std::vector<SidebarRowEntry>& getRowEntries() const { return rows; }
    int getContentHeight() const { return contentHeight; }
    int getNumRows() const { return (int) rows.size(); }
    // The component of a row, made now when it has none yet; null for a row whose record has
    // gone from the library since the last rebuild.
    SidebarListRow* getRow (int index);
    SidebarListRow* findRow (const juce::Uuid& id);
    const std::optional<DragState>& getDrag() const { return drag; }
    // Row components made since the list was built, for telling a rebuild from a repaint.
    int getRowsMade() const { return rowsMade; }
    // Row components alive now.
    int getRowsHeld() const { return (int) held.size(); }

private:
    // The track a row shows now: where it was listed while that is still the version listed,
    // else found by its id; null when it has gone.
    const Track* trackOf (const SidebarRowEntry& row) const;
    const ItemGroup* groupOf (const SidebarRowEntry& row) const;
    // A row's component and the version of the track it was made from (0: compare its fields).
    struct HeldRow
    {
        std::unique_ptr<SidebarListRow> component;
        uint64_t madeFrom = 0;
    };

    // Whether the component made for a row still shows what the row shows now.
    bool stillShows (HeldRow& shown, const SidebarRowEntry& row) const;
    // The component of a row, made now; none for a record gone from the library.
    HeldRow makeRow (size_t index);
    SidebarListRow* componentAt (size_t index) const;
    float dragShiftOf (size_t index) const;
    int visibleViewportHeight() const;
    std::pair<size_t, size_t> rowsNearTheView() const;
    // The rows in view, or (withReach) near it.
    std::pair<size_t, size_t> rowsInView (bool withReach) const;
    int rowIndexOf (const juce::Uuid& id) const;
    void layOutRowTops();
    void writeKeptMemory();
    void fitToContent();
    void dropRowsFarFromTheView (size_t begin, size_t end);
    void detachRow (SidebarListRow& row);

    PlayerModel* model;
    std::vector<SidebarRowEntry> rows;
    std::vector<SidebarRowEntry> listed; // the next rows, listed into kept memory
    // The groups' rows: the revision of the library they were listed at while they show; once a
    // search shows others, kept with their places and components until it ends, when at the same
    // revision they come back without a large library listed again.
    std::optional<uint64_t> rowsGroupedAt;
    struct KeptGroupRows
    {
        std::vector<SidebarRowEntry> entries;
        std::vector<int> tops, heights;
        int contentHeight = 0;
        std::map<size_t, HeldRow> held;
        std::optional<uint64_t> revision; // none: nothing kept
    };
    KeptGroupRows kept;
    // Writes the kept memory a moment after the groups' rows show (rebuildRows).
    struct KeptMemoryWrite : juce::Timer
    {
        explicit KeptMemoryWrite (SidebarList& l) : list (l) {}
        void timerCallback() override { list.writeKeptMemory(); }
        SidebarList& list;
    };
    KeptMemoryWrite keptMemoryWrite { *this };
    std::map<size_t, HeldRow> held; // by row index: the rows near the view, and a pressed one
    std::vector<int> rowTop;      // by row index
    std::vector<int> rowHeight;   // by row index
    int contentHeight = 0;
    std::optional<DragState> drag;
    juce::String placeholder;
    juce::String problem;
    int rowsMade = 0;
    bool listing = false; // a rebuild lays the rows out

    // What the rows with components read of the model when they paint (current, selected,
    // missing), by row, and the theme: the same rows under the same state need no repaint.
    std::vector<std::pair<size_t, int>> rowState;
    // True, and remembers it, when the state differs from the one last shown.
    bool rowStateChanged();
};

// The sidebar's viewport: tells its list whenever the part in view changes.
class SidebarViewport : public juce::Viewport
{
public:
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
};

} // namespace quenwick
