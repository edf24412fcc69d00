/*
 * Finds a track's licks and note groups by id, scanning in order and returning the first match or
 * null. The pointers refer into the track passed in, so they must not outlive it.
 */
#pragma once

#include "library/LibraryRecords.h"

namespace quenwick::lookup
{

inline const Lick* findLick (const Track& track, const juce::Uuid& lickId)
{
    for (const auto& lick : track.licks)
        if (lick.id == lickId)
            return &lick;

    return nullptr;
}

inline Lick* findLick (Track& track, const juce::Uuid& lickId)
{
    for (auto& lick : track.licks)
        if (lick.id == lickId)
            return &lick;

    return nullptr;
}

inline const ItemGroup* findNoteGroup (const Track& track, const juce::Uuid& groupId)
{
    for (const auto& group : track.noteGroups)
        if (group.id == groupId)
            return &group;

    return nullptr;
}

} // namespace quenwick::lookup
