#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/KeyText.h"
#include "views/viewer/NotesViewer.h"

namespace quenwick
{

// Which column the pointer is over, for the arrow keys.
enum class PointerRegion
{
    sidebar,
    notesPanel,
    elsewhere
};

enum class ModifierClass
{
    none,
    shiftOnly,
    ctrlOnly,
    altOnly,
    other
};

ModifierClass modifierClassOf (juce::ModifierKeys modifiers);


// The typed character, else the key code; letters taken from the key code are upper case.
juce::juce_wchar typedCharacter (const juce::KeyPress& key);

bool isFullScreenKey (const juce::KeyPress& key);

enum class PlayerKey
{
    none,
    togglePlayback,
    nudgeLoopEdgeBack,
    nudgeLoopEdgeForward,
    seekBack1,
    seekBack5,
    seekForward1,
    seekForward5,
    semitoneUp,
    semitoneDown,
    centUp,
    centDown,
    previousNote,
    nextNote,
    previousTrack,
    nextTrack,
    speedUp,
    speedDown,
    editTrackInfo,
    deleteSelection,
    seekToStart,
    seekToEnd,
    zoomIn,
    zoomOut,
    resetSpeed,
    resetPitch,
    jumpToMarker,
    toggleCheatSheet,
    toggleZoomToLoop,
    newGroup,
    toggleLoop,
    jumpToLoopStart,
    addMarker,
    removeNearestMarker,
    addFiles,
    toggleRecording,
    toggleVideo,
    undo,
    setLoopStart,
    setLoopEnd,
    newNote
};

struct PlayerKeyCommand
{
    PlayerKey command = PlayerKey::none;
    int markerNumber = 0; // for jumpToMarker

    bool operator== (const PlayerKeyCommand&) const = default;
};

// The player's row for a key, before the rows' conditions on the model's state.
PlayerKeyCommand playerKeyFor (const juce::KeyPress& key, PointerRegion region);

} // namespace quenwick
