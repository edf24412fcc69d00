/*
 * Finds the prompt to show by testing the model's prompts in turn and returning the first one
 * filled. The order of the tests is the priority, not the enum values: with both a track info and
 * a link tool prompt pending, editInfo wins.
 */
#include "model/PromptKind.h"

namespace quenwick
{

PromptKind pendingPromptKind (const PlayerModel& model)
{
    if (model.getImportNamingPrompt().has_value())  return PromptKind::importNaming;
    if (model.getTrackInfoPrompt().has_value())     return PromptKind::editInfo;
    if (model.getDeleteTracksPrompt().has_value())  return PromptKind::deleteTracks;
    if (model.getNoteDeletePrompt().has_value())    return PromptKind::deleteLick;
    if (model.getNotePrompt().has_value())          return PromptKind::lickDetails;
    if (model.getGroupNamePrompt().has_value())     return PromptKind::groupName;
    if (model.getNoteGroupNamePrompt().has_value()) return PromptKind::lickGroupName;
    if (model.getLinkToolPrompt().has_value())      return PromptKind::linkTool;

    return PromptKind::none;
}

} // namespace quenwick
