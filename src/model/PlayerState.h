#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include <juce_core/juce_core.h>

namespace quenwick
{

// How the notes board groups notes.
enum class ArrangeMode : int32_t
{
    tags = 0,
    soloist = 1,
    track = 2,
    name = 3,
    colour = 4,
    year = 5
};

// A marker being dragged, before the release stores it.
struct MarkerDragPreview
{
    juce::Uuid markerId;
    double time = 0.0;
};

// The player state the notes viewer puts back when it closes.
struct NotesViewerSnapshot
{
    std::optional<juce::Uuid> currentTrackId;
    std::set<juce::Uuid> selectedTracks;
    std::optional<juce::Uuid> trackAnchor;
    std::optional<juce::Uuid> activeLickId;
    std::set<juce::Uuid> selectedLicks;
    double viewStart = 0.0;
    double viewLength = 0.0;
};

} // namespace quenwick
