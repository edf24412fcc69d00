/*
 * Applies single, range and toggle selection to an owner's id set and anchor. Ranges follow the
 * order shown on screen, not the order of the ids in the set.
 */
#include "model/SelectionSet.h"

#include <algorithm>

namespace quenwick
{

std::set<juce::Uuid> idsBetween (const std::vector<juce::Uuid>& shown, const juce::Uuid& first, const juce::Uuid& last)
{
    const auto a = std::find (shown.begin(), shown.end(), first);
    const auto b = std::find (shown.begin(), shown.end(), last);

    if (a == shown.end() || b == shown.end())
        return {};

    // Ordering the two positions lets a range run upwards: in a shown list of 1, 2, 3, 4, going
    // from 4 to 2 gives 2, 3 and 4. The step past the later one includes it.
    return std::set<juce::Uuid> (std::min (a, b), std::next (std::max (a, b)));
}

void SelectionSet::selectOnly (const juce::Uuid& id)
{
    ids = { id };
    anchor = id;
}

bool SelectionSet::extendTo (const juce::Uuid& clicked, const std::vector<juce::Uuid>& shown,
                             const std::optional<juce::Uuid>& fallbackAnchor)
{
    const auto from = anchor.has_value() ? anchor : fallbackAnchor;

    if (! from.has_value())
        return false;

    auto range = idsBetween (shown, *from, clicked);

    if (range.empty())
        return false;

    // The range replaces the old selection but the anchor stays, so the next extension starts from
    // the same place.
    ids = std::move (range);
    return true;
}

void SelectionSet::toggle (const juce::Uuid& id)
{
    // Nothing erased means the id was not selected. Removing an id leaves the anchor alone, even
    // if it was that id.
    if (ids.erase (id) == 0)
    {
        ids.insert (id);
        anchor = id;
    }
}

std::set<juce::Uuid> selectionIncluding (const std::set<juce::Uuid>& selected, const juce::Uuid& id)
{
    if (selected.count (id) > 0)
        return selected;

    return { id };
}

} // namespace quenwick
