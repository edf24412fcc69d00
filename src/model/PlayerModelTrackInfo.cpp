/*
 * Opens and commits the sheet that edits a track's title, soloist, instrument, year and colour
 * label. The request copies the track's fields into trackInfoPrompt, typing changes only that
 * prompt, and the commit tidies the texts, registers an undo step and writes them to the store.
 * The prompt knows its track by id, so a track deleted meanwhile is simply not written.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include <limits>

#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
// Digits only, and small enough for an int; anything else gives no year.
std::optional<int> parseYear (const juce::String& text)
{
    const auto trimmed = text.trim();

    // A sign, a point or a space between digits gives no year, so "-5" and "19 59" are both
    // refused.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return std::nullopt;

    // Wider than int and checked after every digit, so even a very long row of digits stops before
    // this can overflow.
    juce::int64 value = 0;

    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        value = value * 10 + (*p - '0');

        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }

    return (int) value;
}
} // namespace

void PlayerModel::requestTrackInfoEdit (const Track& track)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pauseIfPlaying();

    TrackInfoPrompt prompt;
    prompt.trackId = track.id;
    prompt.title = track.title;
    prompt.soloist = track.soloist;
    prompt.instrument = track.instrument;
    // No year is shown as an empty text, which parseYear turns back into no year.
    prompt.year = track.year.has_value() ? juce::String (*track.year) : juce::String();
    prompt.colorLabel = track.colorLabel;

    trackInfoPrompt = prompt;
    sendChangeMessage();
}

void PlayerModel::commitTrackInfoPrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! trackInfoPrompt.has_value())
        return;

    // Copied before the reset, which destroys the prompt's own texts.
    const auto request = *trackInfoPrompt;
    trackInfoPrompt.reset();

    const auto title = request.title.trim();
    const auto year = parseYear (request.year);
    const auto soloist = request.soloist.trim();
    const auto instrument = capitaliseWords (request.instrument.trim());
    const auto colorLabel = (int) request.colorLabel;
    const auto trackId = request.trackId;

    if (const auto* track = store->findTrack (trackId))
    {
        // A copy, because the update below changes the stored track while the undo step still
        // needs the old values.
        const auto old = *track;

        pushUndo ("rename of \"" + old.title + "\"",
                  [this, trackId, old]
                  {
                      // Puts back only the five edited fields, so notes or settings changed since
                      // then survive the undo.
                      store->updateTrack (trackId, [&] (Track& t)
                      {
                          t.title = old.title;
                          t.soloist = old.soloist;
                          t.instrument = old.instrument;
                          t.year = old.year;
                          t.colorLabel = old.colorLabel;
                      });
                  },
                  {});

        store->updateTrack (trackId, [&] (Track& t)
        {
            // An empty title keeps the old one, while the other fields may be cleared: an
            // unreadable year removes the stored one.
            if (title.isNotEmpty())
                t.title = title;

            t.soloist = soloist;
            t.instrument = instrument;
            t.year = year;
            t.colorLabel = colorLabel;
        });
    }

    // Sent even when the track is gone, since the sheet has to close either way.
    sendChangeMessage();
}

} // namespace quenwick
