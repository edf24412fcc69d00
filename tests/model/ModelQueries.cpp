/*
 * Answers each question with one getter call on the model's engine, so a test sees what the engine
 * itself holds rather than what the document stores.
 */
#include "model/ModelQueries.h"

#include "audio/AudioEngine.h"

namespace quenwick::test
{

double enginePosition (const PlayerModel& model) { return model.getEngine().getPosition(); }
double engineSpeed (const PlayerModel& model) { return model.getEngine().getSpeed(); }
double enginePitchCents (const PlayerModel& model) { return model.getEngine().getPitchCents(); }
bool enginePlaying (const PlayerModel& model) { return model.getEngine().isPlaying(); }
bool engineHasLoop (const PlayerModel& model) { return model.getEngine().hasValidLoop(); }

} // namespace quenwick::test
