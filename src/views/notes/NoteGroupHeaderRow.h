#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

class PlayerModel;

// The header of one note group in the notes panel: chevron, name, count and colour stripe. A
// single click collapses or expands the group after a short wait, a double-click renames it.
class NoteGroupHeaderRow : public juce::Component
{
public:
    NoteGroupHeaderRow (PlayerModel* model, const ItemGroup& group);
    ~NoteGroupHeaderRow() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::PopupMenu buildContextMenu();
    void showContextMenu();

    ItemGroup group;
    PlayerModel* model;
    bool hovered = false;
    bool doubleClicked = false;

    // How long a single click waits for a second one.
    static constexpr int toggleDelayMs = 420;
};

} // namespace quenwick
