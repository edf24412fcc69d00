#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick
{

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

    bool operator== (const SidebarRowModel&) const = default;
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
