#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <algorithm>

namespace quenwick
{

bool lickMatchesSearch (const Lick& lick, const juce::String& lowerQuery)
{
    if (lowerQuery.isEmpty() || lick.name.toLowerCase().contains (lowerQuery))
        return true;

    const auto tagQuery = lowerQuery.trimCharactersAtStart ("#");

    if (tagQuery.isEmpty())
        return false;

    return std::any_of (lick.tags.begin(), lick.tags.end(),
                        [&] (const juce::String& tag) { return tag.toLowerCase().contains (tagQuery); });
}

std::vector<const Track*> PlayerModel::visibleTrackRefs() const
{
    const auto query = sidebarSearchText.trim().toLowerCase();
    std::vector<const Track*> shown;

    for (const auto& track : store->getDocument().tracks)
    {
        const auto matches = query.isEmpty()
                          || track.title.toLowerCase().contains (query)
                          || track.soloist.toLowerCase().contains (query)
                          || track.instrument.toLowerCase().contains (query)
                          || std::any_of (track.licks.begin(), track.licks.end(),
                                          [&] (const Lick& lick) { return lickMatchesSearch (lick, query); });

        if (matches)
            shown.push_back (&track);
    }

    return shown;
}

std::vector<Track> PlayerModel::visibleTracks() const
{
    std::vector<Track> shown;

    for (const auto* track : visibleTrackRefs())
        shown.push_back (*track);

    return shown;
}

} // namespace quenwick
