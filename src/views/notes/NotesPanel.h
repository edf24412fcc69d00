#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "ui/TextField.h"
#include "views/notes/NotesViewerButton.h"

namespace quenwick
{

// The notes column at the right of the player: the current track's notes under their groups,
// or the notes a search finds, with the count, the library's totals and the button to the
// notes viewer.
class NotesPanel : public juce::Component
{
public:
    explicit NotesPanel (PlayerModel& model);
    ~NotesPanel() override;

    // The scrolled content: the rows, and below them an empty part whose click clears the
    // note selection.
    class List : public juce::Component
    {
    public:
        explicit List (PlayerModel& model);
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

        PlayerModel& model;
        int contentHeight = 0;
    };

    void refresh();
    void applyTheme();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // The number of notes of the current track, and how many of them the rows show.
    int totalNotes() const;
    int shownNotes() const;
    // "n notes across m tracks" over the whole library.
    juce::String libraryTotalsText() const;
    // The title row's count: the total, or "shown / total" while searching.
    juce::String countText() const;
    // What the list area says when it shows no note; empty when it says nothing.
    juce::String emptyText() const;

    NotesViewerButton& getViewerButton() { return viewerButton; }
    const std::vector<NoteRowModel>& getRows() const { return rowModels; }

    PlayerModel& model;
    TextField searchField;
    IconButton clearSearchButton;
    juce::Viewport viewport;
    List list;
    NotesViewerButton viewerButton;
    std::vector<std::unique_ptr<juce::Component>> rowComponents;
    std::vector<NoteRowModel> rowModels;
    std::optional<juce::Uuid> lastActiveLickId;

    // What the rows read of the model when they paint; rows that still show the same under the
    // same state are not repainted.
    struct RowState
    {
        std::optional<juce::Uuid> track, active;
        std::optional<double> loopA, loopB;
        bool loopOn = false, dark = false;
        std::set<juce::Uuid> selected;
        bool operator== (const RowState&) const = default;
    };
    RowState rowStateNow() const;
    std::optional<RowState> rowState;

    static constexpr int noteRowHeight = 38;
    static constexpr int groupRowHeight = 22;
};

} // namespace quenwick
