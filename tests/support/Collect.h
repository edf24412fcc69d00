#pragma once

#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// One value per item, in order: the ids of records, the names of tracks, and so on.
template <typename Items, typename Get>
auto collect (const Items& items, Get&& get)
{
    std::vector<std::decay_t<decltype (get (*std::begin (items)))>> result;
    for (const auto& item : items)
        result.push_back (get (item));
    return result;
}

template <typename Records>
std::vector<juce::Uuid> idsOf (const Records& records)
{
    return collect (records, [] (const auto& r) { return r.id; });
}

} // namespace quenwick::test
