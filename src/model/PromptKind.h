#pragma once

#include "model/PlayerModel.h"

namespace quenwick
{

// The model's modal prompts, most urgent first; the prompt overlay shows the most urgent
// pending one. The values are fixed (8 is unused).
enum class PromptKind : int
{
    none = 0,
    importNaming = 1,
    editInfo = 2,
    deleteTracks = 3,
    deleteLick = 4,
    lickDetails = 5,
    groupName = 6,
    lickGroupName = 7,
    linkTool = 9
};

// The most urgent pending prompt of the model; none when nothing is pending.
PromptKind pendingPromptKind (const PlayerModel& model);

} // namespace quenwick
