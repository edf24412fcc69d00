#pragma once

#include <vector>

#include "model/PlayerModel.h"
#include "views/library/NotesViewerButton.h"

namespace quenwick
{

// The notes column at the right of the player: the current track's notes and note groups, and
// the button to the notes viewer.
class NotesPanel : public juce::Component
{
public:
    explicit NotesPanel (PlayerModel& model);
    ~NotesPanel() override;

    void refresh();
    void applyTheme();

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<NoteRowModel>& getRows() const { return rows; }
    NotesViewerButton& getViewerButton() { return viewerButton; }

private:
    PlayerModel& model;
    NotesViewerButton viewerButton;
    std::vector<NoteRowModel> rows;
    std::optional<juce::Uuid> activeLickId;
};

} // namespace quenwick
