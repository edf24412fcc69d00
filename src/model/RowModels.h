#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

struct SidebarRowRef;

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

    // Whether this row shows what the document's row shows now, without copying it.
    bool matches (const SidebarRowRef& ref) const;
};

// A row of the library column as the document holds it: pointers into the library document,
// valid until it next changes. Lets a large library be compared without copying every track.
struct SidebarRowRef
{
    SidebarRowModel::Kind kind = SidebarRowModel::Kind::groupHeader;
    const ItemGroup* group = nullptr;
    const Track* track = nullptr;
    std::optional<juce::Uuid> groupId;

    const juce::Uuid& rowId() const { return kind == SidebarRowModel::Kind::track ? track->id : group->id; }
    SidebarRowModel toRow() const;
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
