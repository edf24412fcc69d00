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

// The key strip as the model scrolls it: its content and view widths, and where a pitch lies in
// its content, proportionally from the origin's (no scale: no centring).
struct KeyboardGeometry
{
    double contentWidth = 0.0;
    double viewWidth = 0.0;
    double originPitch = 0.0;
    double originX = 0.0;
    double pixelsPerOctave = 0.0;

    double xOf (double pitch) const { return originX + (pitch - originPitch) * pixelsPerOctave / 12.0; }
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
