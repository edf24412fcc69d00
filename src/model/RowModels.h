#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

struct SidebarRowRef;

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
    Track track = [] { Track t; t.id = juce::Uuid::null(); return t; }();
    std::optional<juce::Uuid> groupId; // the header a track row is listed under

    // Equal when a row would show the same: a track row compares only what it draws, so that
    // the position a playing track stores every second does not make its row anew.
    bool operator== (const SidebarRowModel& other) const;
    bool operator!= (const SidebarRowModel& other) const { return ! (*this == other); }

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
