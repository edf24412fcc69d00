#include "model/PromptKind.h"

namespace quenwick
{

PromptKind pendingPromptKind (const PlayerModel& model)
{
    if (model.importNamingPrompt.has_value())  return PromptKind::importNaming;
    if (model.trackInfoPrompt.has_value())     return PromptKind::editInfo;
    if (model.deleteTracksPrompt.has_value())  return PromptKind::deleteTracks;
    if (model.noteDeletePrompt.has_value())    return PromptKind::deleteLick;
    if (model.notePrompt.has_value())          return PromptKind::lickDetails;
    if (model.groupNamePrompt.has_value())     return PromptKind::groupName;
    if (model.noteGroupNamePrompt.has_value()) return PromptKind::lickGroupName;
    if (model.linkToolPrompt.has_value())      return PromptKind::linkTool;

    return PromptKind::none;
}

} // namespace quenwick
