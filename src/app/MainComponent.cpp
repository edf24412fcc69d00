/*
 * Hosts the player's panels inside the window and connects them to one shared model. The model's
 * change message is compared with cached flags, and theme, visibility, layout and panel contents
 * are updated from the differences. Keys arrive here when the focused component leaves them, and
 * go to full screen, to the notes viewer or to a player command on the model. Much of the rest
 * keeps the keyboard focus here unless a sheet, a text field or another window of the program
 * holds it. The panels must exist before any listener is added or any size is set, since those
 * callbacks use them unchecked.
 */
#include "app/MainComponent.h"

#include "views/player/CheatSheet.h"
#include "app/MainLayout.h"
#include "app/MainWindow.h"
#include "audio/VideoAudio.h"
#include "library/LibraryStore.h"
#include "ui/Palette.h"
#include "ui/QuenwickLookAndFeel.h"
#include "views/links/LinkToolSheet.h"

namespace quenwick
{
namespace
{

// Null when the component is in no window yet, or in one of a fixed size, so the caller skips the
// window altogether.
juce::ResizableWindow* resizableTopLevel (juce::Component& c)
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (c.getTopLevelComponent());
    return window != nullptr && window->isResizable() ? window : nullptr;
}

// Visible, and so are its parents, up to a window. The framework's isShowing() also asks the
// X server whether that window is minimised: a round trip, which every change of the model paid
// here. Focus is only ever grabbed through grabKeyboardFocus(), which still asks.
bool isOnAWindow (const juce::Component& c)
{
    // The walk starts at the component itself, so a hidden component fails even in a visible
    // window.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    // Visible flags alone do not prove a window: a tree not yet on the desktop can have them all
    // set and still has no peer.
    return c.getPeer() != nullptr;
}

} // namespace

// A null pointer gets a new model, so the reference is valid either way. It binds to what
// ownedModel holds, so ownedModel has to stay declared before model.
MainComponent::MainComponent (std::unique_ptr<PlayerModel> madeModel)
    : ownedModel (madeModel != nullptr ? std::move (madeModel) : std::make_unique<PlayerModel>()),
      model (*ownedModel)
{
    // It fills the window: the window's own background under it need never be painted.
    setOpaque (true);
    sidebar = std::make_unique<Sidebar> (model, true);
    linkField = std::make_unique<LinkField> (&model);
    // The sidebar gets a plain pointer while the field stays owned here. The field's refresh and
    // theme run through these two callbacks, which is why applyTheme() and the change callback do
    // not name it.
    sidebar->setLinkField (linkField.get(), [this] { linkField->refresh(); }, [this] { linkField->applyTheme(); });
    waveformPanel = std::make_unique<WaveformPanel> (model);
    notesPanel = std::make_unique<NotesPanel> (model);
    promptOverlay = std::make_unique<PromptOverlay> (model);
    promptOverlay->setSheetMaker (PromptKind::linkTool, [] (PlayerModel& m) { return std::make_unique<LinkToolSheet> (m); });

    // The order of adding is the stacking order: the viewer covers the three panels, prompts lie
    // over the viewer, and the drop overlay is on top. Those added with addChildComponent stay
    // hidden until something shows them.
    addAndMakeVisible (*sidebar);
    addAndMakeVisible (*waveformPanel);
    addChildComponent (*notesPanel);

    notesViewer = std::make_unique<NotesViewer> (model);
    addChildComponent (*notesViewer);
    addChildComponent (*promptOverlay);

    dropOverlay = std::make_unique<DropOverlay>();
    addChildComponent (*dropOverlay);

    // Starting from the model's present state keeps the first change message from reporting
    // differences that are none. cachedNotesViewerOpen keeps its default of false, which matches
    // the viewer being hidden here.
    cachedDarkMode = model.isDarkMode();
    cachedNotesPanelVisible = model.isNotesPanelVisible();
    cachedEqPanelVisible = model.isEqPanelVisible();
    cachedKeyboardVisible = model.isKeyboardVisible();
    notesPanel->setVisible (model.isNotesPanelVisible());

    model.addChangeListener (this);

    setWantsKeyboardFocus (true);
    // First in the window's focus order, so that the window hands it the focus when activated.
    setExplicitFocusOrder (1);
    // True asks for the clicks on nested children too; without it mouseDown() would miss a click
    // inside a panel.
    addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Last, because it calls resized() at once, and that uses every panel.
    setSize (1180, 760);
}

MainComponent::~MainComponent()
{
    // The desktop and the model hold plain pointers to this listener, so they let go of it before
    // anything it uses is destroyed.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeMouseListener (this);
    model.removeChangeListener (this);

    // The panels go while the model they were made with is still alive: ownedModel is released
    // only after this body has ended.
    dropOverlay.reset();
    promptOverlay.reset();
    notesViewer.reset();
    notesPanel.reset();
    waveformPanel.reset();
    linkField.reset();
    sidebar.reset();
}

void MainComponent::resized()
{
    // The panel's own visibility decides, not the model's flag, so setVisible() must come before a
    // call of this. At 1180 by 760 with the notes panel shown, the sidebar spans x 10 to 270, the
    // waveform 280 to 940 and the notes 950 to 1170; with it hidden, the waveform reaches 1170.
    const auto layout = computeMainLayout (getWidth(), getHeight(), notesPanel->isVisible());

    sidebar->setBounds (layout.sidebar);
    // A hidden panel's rectangle is empty, so it keeps its last bounds until it is shown and laid
    // out again.
    if (notesPanel->isVisible())
        notesPanel->setBounds (layout.notesPanel);
    waveformPanel->setBounds (layout.waveformPanel);
    notesViewer->setBounds (layout.notesViewer);

    // Already relative to the viewer, so it is passed on without conversion.
    notesViewer->setBackButtonBounds (layout.viewerToggleSlot);

    promptOverlay->setBounds (layout.overlays);
    dropOverlay->setBounds (layout.overlays);
}

void MainComponent::paint (juce::Graphics& g)
{
    // The constructor declared the component opaque, so every pixel has to be filled here: nothing
    // behind it is painted first.
    g.fillAll (Palette::windowBackground());
}

void MainComponent::applyTheme()
{
    // The palette goes into the look-and-feel before the change is announced, so that components
    // reading their colours in answer to it find the new ones.
    if (auto* lookAndFeel = dynamic_cast<QuenwickLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        lookAndFeel->applyPalette();

    if (auto* window = resizableTopLevel (*this))
        window->setBackgroundColour (Palette::windowBackground());

    sendLookAndFeelChange();
    sidebar->applyTheme();
    notesPanel->applyTheme();
    notesViewer->applyTheme();
    repaint();
}

// The message says only that something changed, so each cached flag is compared with the model to
// find out what. Visibility is settled before layout, and both before the panels refresh.
void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A key typed into the sidebar's search changes nothing the other panels show.
    const bool onlySearch = model.takeWhetherOnlySidebarSearchChanged();

    if (model.isDarkMode() != cachedDarkMode)
    {
        cachedDarkMode = model.isDarkMode();
        applyTheme();
    }

    bool limitsChanged = false;
    if (model.isNotesPanelVisible() != cachedNotesPanelVisible)
    {
        cachedNotesPanelVisible = model.isNotesPanelVisible();
        notesPanel->setVisible (cachedNotesPanelVisible);
        limitsChanged = true;
    }

    // These two leave the layout here as it is, but the window's size limits are worked out from
    // them as well as from the notes panel.
    if (model.isEqPanelVisible() != cachedEqPanelVisible || model.isKeyboardVisible() != cachedKeyboardVisible)
    {
        cachedEqPanelVisible = model.isEqPanelVisible();
        cachedKeyboardVisible = model.isKeyboardVisible();
        limitsChanged = true;
    }

    if (limitsChanged)
    {
        if (auto* window = dynamic_cast<MainWindow*> (getTopLevelComponent()))
            window->updateResizeLimits();
        // New limits need not change the window's size, and then no resize would arrive to make or
        // close the gap for the notes panel.
        resized();
    }

    if (model.isNotesViewerOpen() != cachedNotesViewerOpen)
    {
        cachedNotesViewerOpen = model.isNotesViewerOpen();
        notesViewer->setVisible (cachedNotesViewerOpen);
        if (cachedNotesViewerOpen)
            notesViewer->toFront (false);
        // Raising the viewer put it above the prompts, so they are raised again after it. False
        // leaves the focus alone in both calls.
        promptOverlay->toFront (false);
        if (isShowing())
            grabKeyboardFocus();
    }

    if (! onlySearch)
        notesViewer->refresh();
    // After a change of the search alone, the sidebar is refreshed only if it has not shown that
    // text yet.
    if (! onlySearch || ! sidebar->hasShownSearch (model.getSidebarSearchText()))
        sidebar->refresh();
    if (! onlySearch)
    {
        waveformPanel->refresh();
        notesPanel->refresh();
        promptOverlay->refresh();
    }

    // A sheet that closed took the focused field with it.
    takeKeyboardFocusIfFree();
}

// The desktop reports every focus change in the program, including those in other windows, so the
// method called here checks again whose focus it is.
void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // Another program's window took the focus: taking the keys back would take its focus too,
    // and what is typed there would land here.
    if (focused == nullptr && ! juce::Process::isForegroundProcess())
        return;

    // The focused component went (a sheet closed, a field was removed) and nothing took its place;
    // or the window got the focus back and gave it to something other than the sheet shown.
    if (focused == nullptr || ! focused->isShowing()
        || (model.hasPendingPrompt() && ! promptOverlay->isParentOf (focused)))
        takeKeyboardFocusIfFree();
}

void MainComponent::takeKeyboardFocusIfFree()
{
    // Reached from parentHierarchyChanged() too, when there may be no window yet that could give
    // the focus.
    if (! isOnAWindow (*this))
        return;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // A focused component that is now hidden counts as none: it can no longer use the keys.
    const bool focusedShown = focused != nullptr && isOnAWindow (*focused);
    // Another window of the program (a call-out, a dialog) keeps what it has.
    if (focusedShown && focused->getTopLevelComponent() != getTopLevelComponent())
        return;

    // A pending sheet has the keys (Escape, Return, typing), through its first field.
    if (model.hasPendingPrompt() && isOnAWindow (*promptOverlay))
    {
        promptOverlay->claimKeyboard();
        return;
    }

    if (focused == this)
        return;
    // Only a text field keeps the focus here. A button or list that has it gives it up, so that
    // the player keys go on working after a click.
    if (focusedShown && dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        return;

    grabKeyboardFocus();
}

bool MainComponent::qualifiesForImport (const juce::String& path)
{
    if (path.isEmpty())
        return false;

    // juce::File expects an absolute path, so a relative one such as "takes/solo.wav" is resolved
    // against the working directory first.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                        : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    return file.isDirectory() || isSupportedAudioFile (file) || isVideoFile (file.getFullPathName());
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable path is enough to accept the whole drag.
    return std::any_of (files.begin(), files.end(), [] (const juce::String& f) { return qualifiesForImport (f); });
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Counts only what qualifies: three paths, one of them unusable, show as 2.
    dropOverlay->show ((int) std::count_if (files.begin(), files.end(), [] (const juce::String& f) { return qualifiesForImport (f); }));
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    dropOverlay->hide();
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag without a fileDragExit(), so the overlay is hidden here as well.
    dropOverlay->hide();
    // Every path, in order: the import reports the ones it cannot use.
    model.importFiles (std::vector<juce::String> (files.begin(), files.end()), {}, {});
}

void MainComponent::parentHierarchyChanged()
{
    takeKeyboardFocusIfFree();
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    // The sheet keeps the keys, wherever the click lands.
    if (model.hasPendingPrompt())
        return;

    // A click outside the field being typed in ends the typing, so that the keys work again. The
    // link field's icon and margin are the field too: a click there put the caret in it.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()))
    {
        const auto inside = [&e] (juce::Component& c) { return e.eventComponent == &c || c.isParentOf (e.eventComponent); };
        // While the link field is being typed in, a click on its icon changes nothing; the same
        // click while the caret is in another field moves the focus here.
        if (! inside (*editor) && ! (linkField->isParentOf (editor) && inside (*linkField)) && isShowing())
            grabKeyboardFocus();
    }
}

MainComponent::Region MainComponent::regionOf (const juce::Component* c) const
{
    if (c == nullptr)
        return Region::elsewhere;
    // isParentOf() finds children at any depth but not the component itself, hence both tests.
    if (c == sidebar.get() || sidebar->isParentOf (c))
        return Region::sidebar;
    if (notesPanel->isVisible() && (c == notesPanel.get() || notesPanel->isParentOf (c)))
        return Region::notesPanel;
    return Region::elsewhere;
}

MainComponent::Region MainComponent::regionUnderMouse() const
{
    return regionOf (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
}

// True ends the key's journey, false lets it go on to the parents. A key left over by a prompt or
// text field never becomes a player command: it is swallowed while the viewer is open and passed
// on otherwise.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Tested before everything else, so full screen can be switched with a prompt or the viewer
    // open.
    if (isFullScreenKey (key))
        if (auto* window = dynamic_cast<MainWindow*> (getTopLevelComponent()))
        {
            toggleFullScreen (*window);
            return true;
        }

    // A prompt shown over the viewer takes the keys before it.
    if (model.hasPendingPrompt() || dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return model.isNotesViewerOpen();

    // The viewer's answer is final: a key it does not use is not tried on the player hidden behind
    // it.
    if (model.isNotesViewerOpen())
        return notesViewer->handleKey (key);

    return handlePlayerKey (playerKeyFor (key, regionUnderMouse()));
}

// A case that breaks counts as handled. False means there was nothing to act on, such as no
// current track or no usable loop, and leaves the key to others.
bool MainComponent::handlePlayerKey (const PlayerKeyCommand& key)
{
    switch (key.command)
    {
        case PlayerKey::none:                 return false;
        case PlayerKey::togglePlayback:       model.togglePlayback(); break;
        case PlayerKey::nudgeLoopEdgeBack:    model.nudgeNearestLoopEdge (-0.1); break;
        case PlayerKey::nudgeLoopEdgeForward: model.nudgeNearestLoopEdge (0.1); break;
        case PlayerKey::seekBack1:            model.seek (model.getPlayhead() - 1.0); break;
        // No limit is applied here: with the playhead at 3.0, this asks the model for -2.0.
        case PlayerKey::seekBack5:            model.seek (model.getPlayhead() - 5.0); break;
        case PlayerKey::seekForward1:         model.seek (model.getPlayhead() + 1.0); break;
        case PlayerKey::seekForward5:         model.seek (model.getPlayhead() + 5.0); break;
        case PlayerKey::semitoneUp:           model.setSemitones (model.getSemitones() + 1); break;
        case PlayerKey::semitoneDown:         model.setSemitones (model.getSemitones() - 1); break;
        case PlayerKey::centUp:               model.setCents (model.getCents() + 1); break;
        case PlayerKey::centDown:             model.setCents (model.getCents() - 1); break;
        case PlayerKey::previousNote:         model.stepNote (-1); break;
        case PlayerKey::nextNote:             model.stepNote (1); break;
        case PlayerKey::previousTrack:        model.stepTrack (-1); break;
        case PlayerKey::nextTrack:            model.stepTrack (1); break;
        case PlayerKey::speedUp:              model.stepSpeed (1); break;
        case PlayerKey::speedDown:            model.stepSpeed (-1); break;
        case PlayerKey::seekToStart:          model.seek (model.playableStart()); break;
        case PlayerKey::seekToEnd:            model.seek (model.playableEnd()); break;
        case PlayerKey::zoomIn:               model.zoomAtPlayhead (1); break;
        case PlayerKey::zoomOut:              model.zoomAtPlayhead (-1); break;
        case PlayerKey::resetSpeed:           model.setSpeed (1.0); break;
        case PlayerKey::resetPitch:           model.resetPitch(); break;
        case PlayerKey::toggleZoomToLoop:     model.toggleZoomToLoop(); break;
        case PlayerKey::toggleLoop:           model.toggleLoop(); break;
        case PlayerKey::jumpToLoopStart:      model.jumpToLoopStart(); break;
        case PlayerKey::addMarker:            model.addMarkerAtPlayhead(); break;
        case PlayerKey::removeNearestMarker:  model.removeNearestMarker(); break;
        case PlayerKey::addFiles:             model.chooseFilesToAdd(); break;
        case PlayerKey::toggleVideo:          model.setVideoVisible (! model.isVideoVisible()); break;
        case PlayerKey::undo:                 model.undo(); break;
        case PlayerKey::setLoopStart:         model.setLoopStart(); break;
        case PlayerKey::setLoopEnd:           model.setLoopEnd(); break;
        case PlayerKey::deleteSelection:      return deleteSelection();

        case PlayerKey::editTrackInfo:
            if (const auto track = model.currentTrack())
            {
                model.requestTrackInfoEdit (*track);
                break;
            }
            return false;

        case PlayerKey::jumpToMarker:
            model.seekToMarkerNumber (key.markerNumber);
            break;

        case PlayerKey::toggleCheatSheet:
            toggleCheatSheet (model);
            break;

        case PlayerKey::newGroup:
            if (model.getSelectedTracks().empty())
                return false;
            model.requestNewGroup (model.getSelectedTracks());
            break;

        case PlayerKey::toggleRecording:
            if (model.isRecording())
                model.stopRecordingAndImport();
            else
                model.startRecording();
            break;

        case PlayerKey::newNote:
            if (! model.hasUsableLoop())
                return false;
            model.requestNewNote();
            break;
    }
    return true;
}

bool MainComponent::deleteSelection()
{
    // An active lick goes before any tracks, so one press never asks for both.
    if (const auto lick = model.activeLick())
    {
        model.requestNoteDelete (*lick);
        return true;
    }

    auto tracks = model.getSelectedTracks();
    // With nothing selected, the current track stands in. It is added to a local copy, so the
    // model's selection stays as it was.
    if (tracks.empty() && model.getCurrentTrackId().has_value())
        tracks.insert (*model.getCurrentTrackId());
    if (tracks.empty())
        return false;

    model.requestTrackDelete (tracks);
    return true;
}

} // namespace quenwick
