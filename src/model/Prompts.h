#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// What the model's modal prompts hold while they wait for the user. A request fills one and
// pauses playback; the sheet writes the typed values back and calls the matching commit.

struct NotePrompt
{
    std::optional<juce::Uuid> lickId; // empty: a new note over the current loop
    juce::String name;
    juce::String tags; // comma-separated
};

struct GroupNamePrompt
{
    std::optional<juce::Uuid> groupId; // empty: a new group from the current selection
    juce::String name;
};

struct TrackInfoPrompt
{
    juce::Uuid trackId;
    juce::String title;
    juce::String soloist;
    juce::String instrument;
    juce::String year; // as typed; empty when the track has none
    int32_t colorLabel = 0;
};

struct YtDlpFailure
{
    int32_t kind = 0;
    juce::String message; // the sentence shown
    juce::String detail;
    juce::String log;
    int32_t exitCode = 0;
};

struct LinkToolPrompt
{
    juce::String link;
    std::optional<YtDlpFailure> failure;
    bool afterUpdate = false;
    int32_t serial = 0; // failureSerial when it was set
};

} // namespace quenwick
