/*
 * A reference search: a track is listed when the trimmed query occurs in its title, soloist or
 * instrument, or in the name or a tag of one of its licks; an empty query lists the whole library.
 */
#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "library/LibraryRecords.h"

namespace quenwick::test
{

// The sidebar's search read plainly, every field lower-cased anew: the ids of the tracks found,
// in library order.
inline std::vector<juce::Uuid> plainTrackSearch (const LibraryDocument& document, const juce::String& search)
{
    const auto query = search.trim().toLowerCase();
    // Typing "#Blues" finds the tag "blues". A lone "#" leaves an empty tag query, which would be
    // contained in any tag, so it must match none.
    const auto tagQuery = query.trimCharactersAtStart ("#");
    std::vector<juce::Uuid> shown;

    for (const auto& track : document.tracks)
    {
        bool matches = query.isEmpty();

        for (const auto& text : { track.title, track.soloist, track.instrument })
            matches = matches || text.toLowerCase().contains (query);

        for (const auto& lick : track.licks)
        {
            matches = matches || lick.name.toLowerCase().contains (query);

            for (const auto& tag : lick.tags)
                matches = matches || (tagQuery.isNotEmpty() && tag.toLowerCase().contains (tagQuery));
        }

        if (matches)
            shown.push_back (track.id);
    }

    return shown;
}

} // namespace quenwick::test
