#include "library/LibraryStore.h"
#include "model/PlayerModel.h"
#include "model/TrackSearch.h"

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

TrackSearchIndex& PlayerModel::searchIndex() const
{
    if (trackSearch == nullptr)
        trackSearch = std::make_shared<TrackSearchIndex>();

    return *trackSearch;
}

void PlayerModel::prepareSidebarSearch()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    auto& index = searchIndex();
    const auto& tracks = store->getDocument().tracks;

    // The list's rows, made before on every refresh, looked for changed tracks already: a look
    // at 50,000 stamps is kept for when tracks came or went.
    if (index.size() == tracks.size() && index.unfoldedCount() < largeFoldCount)
        return;

    index.update (tracks);

    // A few tracks fold in no time when the search needs them.
    if (index.unfoldedCount() < largeFoldCount || searchBeingPrepared)
        return;

    searchBeingPrepared = true;

    // The copy shares the tracks: changed meanwhile, they are folded again by the next search.
    pool.addJob ([model = juce::WeakReference<PlayerModel> (this), state = jobState, tracks = TrackList (tracks)]
    {
        auto folds = std::make_shared<TrackSearchIndex>();
        const bool folded = folds->foldAll (tracks, [&state] { return state->alive.load() && ! WorkPool::currentJobShouldExit(); });

        // Told also when the fold was cut short: the list's search waits for this.
        juce::MessageManager::callAsync ([model, folds, folded]
        {
            if (auto* m = model.get())
            {
                if (folded)
                    m->searchIndex().adopt (std::move (*folds));
                m->searchBeingPrepared = false;
                if (m->sidebarSearchText.trim().isNotEmpty())
                    m->sendChangeMessage();
            }
        });
    });
}

std::vector<const Track*> PlayerModel::visibleTrackRefs() const
{
    const auto& tracks = store->getDocument().tracks;
    const auto query = sidebarSearchText.trim().toLowerCase();
    std::vector<const Track*> shown;

    if (query.isEmpty())
    {
        shown.reserve (tracks.size());
        for (const auto& track : tracks)
            shown.push_back (&track);
        return shown;
    }

    for (const auto position : searchIndex().find (tracks, query))
        shown.push_back (&tracks[position]);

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
