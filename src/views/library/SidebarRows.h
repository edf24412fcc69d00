#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "views/library/SidebarList.h"

namespace quenwick
{

// The press of one row: pressed, dragging, and where the press was (row coordinates).
struct RowPressState
{
    bool pressed = false;
    bool dragging = false;
    float x = 0.0f;
    float y = 0.0f;
};

// What both kinds of row share: hovering, and the press that becomes a drag after 4 pixels.
class SidebarListRow : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    SidebarListRow (PlayerModel* model, SidebarList* list, SidebarList::DragKind kind);
    ~SidebarListRow() override;

    virtual juce::Uuid rowId() const = 0;
    virtual juce::PopupMenu buildContextMenu() = 0;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    bool hovered = false;
    RowPressState press;
    int listIndex = -1; // its place in the list's rows

protected:
    // Right button: the menu; other buttons start a press.
    void beginPress (const juce::MouseEvent& e);
    // True when the release still has to be handled as a click. A drag ends here, and the
    // list's rebuild may delete this row: the caller returns at once on false.
    bool endPressAsClick (const juce::MouseEvent& e);
    void showContextMenu();

    PlayerModel* model;
    SidebarList* list;

private:
    const SidebarList::DragKind kind;
};

// One track of the list: title, soloist · instrument · year, duration, label, notes and
// missing-file marks.
class SidebarRow : public SidebarListRow
{
public:
    SidebarRow (PlayerModel* model, SidebarList* list, const Track& track, bool inGroup);
    ~SidebarRow() override;

    juce::Uuid rowId() const override { return track.id; }
    juce::PopupMenu buildContextMenu() override;
    juce::String subtitle() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const Track track;
    const bool inGroup;
};

// The header of a track group: chevron, name, count; a click collapses it 420 ms later
// unless a double click (rename) follows.
class GroupHeaderRow : public SidebarListRow
{
public:
    // memberCount: the group's members found in the library.
    GroupHeaderRow (PlayerModel* model, SidebarList* list, const ItemGroup& group, int memberCount);
    ~GroupHeaderRow() override;

    juce::Uuid rowId() const override { return group.id; }
    juce::PopupMenu buildContextMenu() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int collapseDelayMs = 420;

    const ItemGroup group;
    const int memberCount;
    bool doubleClicked = false;
};

} // namespace quenwick
