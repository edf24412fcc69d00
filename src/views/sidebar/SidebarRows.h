#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "views/sidebar/SidebarList.h"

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

    // Right button: the menu; other buttons start a press.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    // Ends a drag, else hands a single click of any button but the right one to clicked().
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    bool hovered = false;
    RowPressState press;
    int listIndex = -1; // its place in the list's rows

protected:
    virtual void clicked (const juce::MouseEvent& e) = 0;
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
    SidebarRow (PlayerModel* model, SidebarList* list, const TrackRowFields& track, bool inGroup);
    ~SidebarRow() override;

    juce::Uuid rowId() const override { return track.id; }
    juce::PopupMenu buildContextMenu() override;
    juce::String subtitle() const;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const TrackRowFields track;
    const bool inGroup;

protected:
    void clicked (const juce::MouseEvent& e) override;

private:
    // All a row's picture depends on beside its track: a list repainted around a row whose look
    // did not change (the groups back after a search, a scroll) draws the picture kept.
    struct Look
    {
        bool current = false, selected = false, missing = false, hovered = false, dark = false;
        int width = 0, height = 0;
        float scale = 1.0f;

        bool operator== (const Look&) const = default;
    };

    void paintLook (juce::Graphics&, const Look&) const;

    std::optional<Look> drawnLook;
    juce::Image drawn;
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
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int collapseDelayMs = 420;

    const ItemGroup group;
    const int memberCount;
    bool doubleClicked = false;

protected:
    void clicked (const juce::MouseEvent& e) override;
};

} // namespace quenwick
