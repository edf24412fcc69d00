#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

// What a track row draws, and nothing more: a row of a large library must not copy the
// track's notes, markers and bands on every rebuild.
struct TrackRowFields
{
    juce::Uuid id = juce::Uuid::null();
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    std::optional<int> year;
    int colorLabel = 0;
    double duration = 0.0;
    size_t noteCount = 0;

    static TrackRowFields of (const Track& track);
    bool shows (const Track& track) const;
    bool operator== (const TrackRowFields&) const = default;
};

// One row of the library column. The record a row does not use has a null id, so that two
// builds of the same library compare equal.
struct SidebarRowModel
{
    enum class Kind : int32_t
    {
        groupHeader = 0,
        track = 1
    };

    Kind kind = Kind::groupHeader;
    ItemGroup group { juce::Uuid::null(), {}, {} };
    TrackRowFields track;
    std::optional<juce::Uuid> groupId; // the header a track row is listed under

    // A track row holds only what it draws, so the position a playing track stores does not
    // make its row anew.
    bool operator== (const SidebarRowModel& other) const = default;

    // The track's or the group's id.
    const juce::Uuid& rowId() const { return kind == Kind::track ? track.id : group.id; }
};

// A row of the library column as the list keeps it: where its record stands in the document
// and which version of the track was listed (its stamp), so that a large library is listed
// without copying a track. Made for the document as it is; a track changed since has another
// stamp.
struct SidebarRowEntry
{
    SidebarRowModel::Kind kind = SidebarRowModel::Kind::groupHeader;
    uint32_t index = 0;                // in the document's tracks, or in its groups for a header
    uint64_t stamp = 0;                // the track's (TrackList::stampAt); 0 on a header
    juce::Uuid id = juce::Uuid::null(); // the track's or the group's; not a random one by default
    std::optional<juce::Uuid> groupId; // the header a track row is listed under

    bool operator== (const SidebarRowEntry&) const = default;
};

// One row of the notes panel.
struct NoteRowModel
{
    enum class Kind : int32_t
    {
        noteGroupHeader = 0,
        note = 1
    };

    Kind kind = Kind::noteGroupHeader;
    ItemGroup group { juce::Uuid::null(), {}, {} };
    Lick lick = [] { Lick l; l.id = juce::Uuid::null(); return l; }();
    std::optional<juce::Uuid> groupId;

    bool operator== (const NoteRowModel&) const = default;
};

// The query must already be lower-cased.
bool lickMatchesSearch (const Lick& lick, const juce::String& lowerQuery);
std::vector<juce::String> parseTagList (const juce::String& text);

} // namespace quenwick
