/*
 * Deletes a note in two steps: the request keeps a copy as a prompt, and the commit clears it
 * before deleting.
 */
#include "model/PlayerModel.h"

namespace quenwick
{

void PlayerModel::requestNoteDelete (const Lick& lick)
{
    noteDeletePrompt = lick;
    sendChangeMessage();
}

void PlayerModel::commitNoteDelete()
{
    if (! noteDeletePrompt.has_value())
        return;

    const auto lick = *noteDeletePrompt;
    noteDeletePrompt.reset();
    activeLickId.reset();
    deleteNote (lick);
    sendChangeMessage();
}

} // namespace quenwick
