#pragma once

#include <algorithm>
#include <set>
#include <vector>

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

// Positions of the anchor and the clicked id in a shown order, both required.
inline bool rangeBetween (const std::vector<juce::Uuid>& shown, const juce::Uuid& anchor, const juce::Uuid& clicked,
                          std::set<juce::Uuid>& range)
{
    const auto a = std::find (shown.begin(), shown.end(), anchor);
    const auto c = std::find (shown.begin(), shown.end(), clicked);

    if (a == shown.end() || c == shown.end())
        return false;

    const auto first = std::min (a, c);
    const auto last = std::max (a, c);
    range = std::set<juce::Uuid> (first, std::next (last));
    return true;
}

} // namespace quenwick::lookup
