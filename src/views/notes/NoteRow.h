#pragma once

#include <vector>

#include "library/LibraryRecords.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

class PlayerModel;

// One note of the current track in the notes panel: colour tag, name, range and tags. A click
// selects and loops it; Shift and Ctrl extend or toggle the selection; the right button opens
// the note menu.
class NoteRow : public juce::Component
{
public:
    NoteRow (PlayerModel* model, const Lick& lick, bool inGroup);
    ~NoteRow() override;

    // Shows "Update" on the active note while the loop has moved away from its range.
    void refreshUpdateButton();

    bool isActive() const;
    bool isSelected() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The tag chips from x on, with avail pixels left: in order, while the next chip and its
    // 5-pixel gap fit whole.
    static std::vector<juce::Rectangle<float>> tagChipBounds (const std::vector<juce::String>& tags, int x, int avail);

    juce::PopupMenu buildContextMenu();
    void showContextMenu();

    Lick lick;
    bool inGroup;
    PlayerModel* model;
    IconButton deleteButton;
    SmallButton updateButton { "Update" };
    bool hovered = false;
};

} // namespace quenwick
