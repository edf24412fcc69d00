/*
 * Holds the typing of the model's open sheets and closes them without acting. Each prompt is an
 * optional member that has a value while its question is pending; the keep methods write typed
 * text into it and the cancel methods empty it. Both go through a small template that reports
 * whether anything changed, and only then is a change message sent. It all runs on the message
 * thread, and nothing here writes to the library.
 */
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{

namespace
{
// What a sheet keeps of its typing is announced only when it changed: the overlay keeps the
// typing again when it refreshes on the change message.
template <typename Prompt, typename Change>
bool keepInPrompt (std::optional<Prompt>& prompt, Change&& change)
{
    // With no prompt pending the typing is dropped, so text that arrives after a cancel cannot
    // open the sheet again.
    if (! prompt.has_value())
        return false;

    // The change works in place, so the old state is copied first to compare with. A field that
    // the prompt type's equality leaves out would change here without being announced.
    const auto before = *prompt;
    change (*prompt);
    return ! (before == *prompt);
}

template <typename Prompt>
bool dropPrompt (std::optional<Prompt>& prompt)
{
    if (! prompt.has_value())
        return false;

    // A second cancel finds the prompt empty and returns false, so it sends no message.
    prompt.reset();
    return true;
}
} // namespace

void PlayerModel::keepNotePromptText (const juce::String& name, const juce::String& tags)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (keepInPrompt (notePrompt, [&] (NotePrompt& p) { p.name = name; p.tags = tags; }))
        sendChangeMessage();
}

void PlayerModel::keepGroupNamePromptText (const juce::String& name)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (keepInPrompt (groupNamePrompt, [&] (GroupNamePrompt& p) { p.name = name; }))
        sendChangeMessage();
}

void PlayerModel::keepNoteGroupNamePromptText (const juce::String& name)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (keepInPrompt (noteGroupNamePrompt, [&] (GroupNamePrompt& p) { p.name = name; }))
        sendChangeMessage();
}

// Copies only the editable fields; the prompt keeps its own trackId, whatever the typed one holds.
void PlayerModel::keepTrackInfoPromptText (const TrackInfoPrompt& typed)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto changed = keepInPrompt (trackInfoPrompt, [&] (TrackInfoPrompt& p)
    {
        p.title = typed.title;
        p.soloist = typed.soloist;
        p.instrument = typed.instrument;
        p.year = typed.year;
        p.colorLabel = typed.colorLabel;
    });

    if (changed)
        sendChangeMessage();
}

void PlayerModel::keepImportNamingText (const std::vector<ImportItem>& typed)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto changed = keepInPrompt (importNamingPrompt, [&] (std::vector<ImportItem>& items)
    {
        // Items are paired by id, not by position: a typed item with an unknown id is ignored, and
        // a pending one that was not typed keeps its texts.
        for (auto& pending : items)
            for (const auto& edited : typed)
                if (edited.id == pending.id)
                {
                    pending.title = edited.title;
                    pending.soloist = edited.soloist;
                    pending.instrument = edited.instrument;
                }
    });

    if (changed)
        sendChangeMessage();
}

void PlayerModel::cancelNotePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (notePrompt))
        sendChangeMessage();
}

void PlayerModel::cancelGroupNamePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (groupNamePrompt))
        sendChangeMessage();
}

void PlayerModel::cancelNoteGroupNamePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (noteGroupNamePrompt))
        sendChangeMessage();
}

void PlayerModel::cancelTrackInfoPrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (trackInfoPrompt))
        sendChangeMessage();
}

void PlayerModel::cancelTrackDelete()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (deleteTracksPrompt))
        sendChangeMessage();
}

void PlayerModel::cancelNoteDelete()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (dropPrompt (noteDeletePrompt))
        sendChangeMessage();
}

} // namespace quenwick
