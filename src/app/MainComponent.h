#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/KeyCommands.h"
#include "model/PlayerModel.h"
#include "ui/DropOverlay.h"
#include "views/links/LinkField.h"
#include "views/notes/NotesPanel.h"
#include "views/player/WaveformPanel.h"
#include "views/sheets/PromptOverlay.h"
#include "views/sidebar/Sidebar.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick
{

// The content of the main window: owns the player model and every panel, lays them out,
// follows the model's change message, takes dropped files and handles the keys.
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      private juce::ChangeListener,
                      private juce::FocusChangeListener
{
public:
    using Region = PointerRegion;

    // With a model made already (a large library's start makes it a step before the panels),
    // else with a new one.
    explicit MainComponent (std::unique_ptr<PlayerModel> madeModel = nullptr);
    ~MainComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The keys are the main component's whenever no sheet and no text field has them: takes
    // the keyboard focus unless one does (or another window of the program does).
    void takeKeyboardFocusIfFree();

    Region regionUnderMouse() const;
    // The column a component lies in.
    Region regionOf (const juce::Component* component) const;
    void applyTheme();

    PlayerModel& getModel() { return model; }
    Sidebar& getSidebar() { return *sidebar; }
    LinkField& getLinkField() { return *linkField; }
    WaveformPanel& getWaveformPanel() { return *waveformPanel; }
    NotesPanel& getNotesPanel() { return *notesPanel; }
    NotesViewer& getNotesViewer() { return *notesViewer; }
    PromptOverlay& getPromptOverlay() { return *promptOverlay; }
    DropOverlay& getDropOverlay() { return *dropOverlay; }

    // A path a drop would import: a folder, or a supported audio or video file by its name.
    static bool qualifiesForImport (const juce::String& path);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    bool handlePlayerKey (const PlayerKeyCommand& command);
    bool deleteSelection();

    std::unique_ptr<PlayerModel> ownedModel;
    PlayerModel& model;
    std::unique_ptr<Sidebar> sidebar;
    std::unique_ptr<LinkField> linkField;
    std::unique_ptr<WaveformPanel> waveformPanel;
    std::unique_ptr<NotesPanel> notesPanel;
    std::unique_ptr<NotesViewer> notesViewer;
    std::unique_ptr<PromptOverlay> promptOverlay;
    std::unique_ptr<DropOverlay> dropOverlay;

    bool cachedDarkMode = false;
    bool cachedNotesViewerOpen = false;
    bool cachedNotesPanelVisible = false;
    bool cachedEqPanelVisible = false;
    bool cachedKeyboardVisible = false;
};

} // namespace quenwick
