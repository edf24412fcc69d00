/*
 * Builds the canvas's right-button menu from the model's state at that moment and leaves the
 * chosen item's action to run later, since the menu is shown asynchronously. Enabled and ticked
 * states, and the note or loop times an action needs, are fixed while the menu is built. The
 * actions then reach the model through the canvas, if it still exists. The two silence toggles
 * read the track afresh when they run.
 */
#include "views/waveform/WaveformCanvas.h"

#include "ui/Menus.h"

namespace quenwick
{
namespace
{

// Items carry their own actions; the framework triggers only items with an id other than 0,
// and a menu with a swatch row keeps 1 for the row.
class ActionMenu
{
public:
    explicit ActionMenu (juce::Component::SafePointer<WaveformCanvas> canvasToUse) : canvas (canvasToUse) {}

    void add (juce::PopupMenu& menu, const juce::String& text, bool enabled, bool ticked,
              std::function<void (WaveformCanvas&)> action)
    {
        juce::PopupMenu::Item item (text);
        // One counter serves the main menu and the notes' submenus, so no two items share an id:
        // Add Note gets 2, Save Selection 3, Clear Selection 4, then the first note's Loop, Edit
        // and Delete 5, 6 and 7.
        item.itemID = nextId++;
        item.isEnabled = enabled;
        item.isTicked = ticked;
        item.action = [safe = canvas, action = std::move (action)]
        {
            // The menu may outlive the canvas it was opened on.
            if (auto* c = safe.getComponent())
                action (*c);
        };
        menu.addItem (std::move (item));
    }

    juce::Component::SafePointer<WaveformCanvas> canvas;
    int nextId = 2;
};

} // namespace

juce::PopupMenu WaveformCanvas::buildContextMenu()
{
    const auto track = model->currentTrack();
    const auto hasTrack = model->getCurrentTrackId().has_value();
    // Either end may be missing on its own, so the items below test them before reading them.
    const auto a = model->currentLoop().a, b = model->currentLoop().b;
    const auto hasNotes = track.has_value() && ! track->licks.empty();
    const auto hasMarkers = track.has_value() && ! track->markers.empty();

    ActionMenu items (this);
    juce::PopupMenu menu;

    items.add (menu, juce::String (juce::CharPointer_UTF8 ("Add Note\xe2\x80\xa6")),
               hasTrack && a.has_value() && b.has_value() && *b - *a >= PlayerModel::minimumLoopLength, false,
               [] (WaveformCanvas& c) { c.model->requestNewNote(); });

    // The times are captured here, so a loop that changes while the menu is open does not alter
    // what is saved. The zeros from value_or stand in only when an end is missing, and the item is
    // then disabled.
    items.add (menu, juce::String (juce::CharPointer_UTF8 ("Save Selection as New Track\xe2\x80\xa6")),
               a.has_value() && b.has_value() && model->canSaveSelectionAsTrack (*a, *b), false,
               [from = a.value_or (0.0), to = b.value_or (0.0)] (WaveformCanvas& c) { c.model->saveSelectionAsNewTrack (from, to); });

    items.add (menu, "Clear Selection", a.has_value() || b.has_value(), false,
               [] (WaveformCanvas& c) { c.model->clearLoop(); });

    if (hasNotes)
    {
        juce::PopupMenu notesMenu;
        for (const auto& note : track->licks)
        {
            juce::PopupMenu noteMenu;
            // The swatch row does not go through ActionMenu, so its callback makes its own check
            // that the canvas is still there.
            Menus::addSwatchRow (noteMenu, note.colorLabel, juce::Colour (0xffffe75c),
                                 [safe = items.canvas, id = note.id] (int label)
                                 {
                                     if (auto* c = safe.getComponent())
                                         c->model->setNoteColorLabel (label, id);
                                 });
            noteMenu.addSeparator();
            // The lambdas copy the whole note, as the reference into the track's list ends with
            // this loop.
            items.add (noteMenu, "Loop", true, false, [note] (WaveformCanvas& c) { c.model->loopNote (note); });
            items.add (noteMenu, juce::String (juce::CharPointer_UTF8 ("Edit Note\xe2\x80\xa6")), true, false,
                       [note] (WaveformCanvas& c) { c.model->requestNoteEdit (note); });
            items.add (noteMenu, "Delete", true, false, [note] (WaveformCanvas& c) { c.model->deleteNote (note); });
            notesMenu.addSubMenu (note.name, noteMenu);
        }
        menu.addSubMenu ("Notes", notesMenu);
    }

    menu.addSeparator();
    items.add (menu, "Add Marker at Playhead", hasTrack, false, [] (WaveformCanvas& c) { c.model->addMarkerAtPlayhead(); });
    items.add (menu, "Clear Markers", hasMarkers, false, [] (WaveformCanvas& c) { c.model->clearMarkers(); });

    menu.addSeparator();
    items.add (menu, "Clear Notes", hasNotes, false, [] (WaveformCanvas& c) { c.model->clearNotes(); });
    items.add (menu, "Clear All", hasNotes || hasMarkers || a.has_value(), false, [] (WaveformCanvas& c)
    {
        c.model->clearNotes();
        c.model->clearMarkers();
        c.model->clearLoop();
    });

    menu.addSeparator();
    // Enabled only while the view is zoomed; otherwise there is nothing to reset.
    items.add (menu, "Zoom to Fit", model->isZoomed(), false, [] (WaveformCanvas& c) { c.model->resetView(); });

    menu.addSeparator();
    items.add (menu, "Ignore Silence at Start", hasTrack, track.has_value() && track->trimStartSilence,
               [] (WaveformCanvas& c) { c.toggleIgnoreSilenceAtStart(); });
    items.add (menu, "Ignore Silence at End", hasTrack, track.has_value() && track->trimEndSilence,
               [] (WaveformCanvas& c) { c.toggleIgnoreSilenceAtEnd(); });

    return menu;
}

void WaveformCanvas::showContextMenu()
{
    // This returns at once and the actions run later from the message loop, which is why they hold
    // a SafePointer rather than the canvas itself.
    buildContextMenu().showMenuAsync (Menus::menuOptionsAtMouse());
}

void WaveformCanvas::toggleIgnoreSilenceAtStart()
{
    if (! model->getCurrentTrackId().has_value())
        return;

    const auto track = model->currentTrack();
    // Flips the track's present flag, not the tick the menu showed. When an id is set but no track
    // comes back, trimming is turned on.
    model->setTrimStartSilence (track.has_value() ? ! track->trimStartSilence : true);
}

void WaveformCanvas::toggleIgnoreSilenceAtEnd()
{
    if (! model->getCurrentTrackId().has_value())
        return;

    const auto track = model->currentTrack();
    model->setTrimEndSilence (track.has_value() ? ! track->trimEndSilence : true);
}

} // namespace quenwick
