#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

#include "webimport/YtDlpFailure.h"

namespace quenwick
{

// What the model's modal prompts hold while they wait for the user. A request fills one and
// pauses playback; the sheet writes the typed values back and calls the matching commit.

struct NotePrompt
{
    std::optional<juce::Uuid> lickId; // empty: a new note over the current loop
    juce::String name;
    juce::String tags; // comma-separated

    bool operator== (const NotePrompt&) const = default;
};

struct GroupNamePrompt
{
    std::optional<juce::Uuid> groupId; // empty: a new group from the current selection
    juce::String name;

    bool operator== (const GroupNamePrompt&) const = default;
};

struct TrackInfoPrompt
{
    juce::Uuid trackId;
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    juce::String year; // as typed; empty when the track has none
    int32_t colorLabel = 0;

    bool operator== (const TrackInfoPrompt&) const = default;
};

// The link-tool sheet's question: get yt-dlp for this page, or what to do about its failure.
struct LinkToolPrompt
{
    juce::String link;                   // the page address
    std::optional<YtDlpFailure> failure; // empty when yt-dlp is only missing
    bool afterUpdate = false;            // the failed run was the retry after an update
    int32_t serial = 0;                  // failureSerial when it was set; 0 without a failure
};

} // namespace quenwick
