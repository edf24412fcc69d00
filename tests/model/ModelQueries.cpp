#include "model/ModelQueries.h"

#include "audio/AudioEngine.h"

namespace quenwick::test
{

double enginePosition (const PlayerModel& model) { return model.engine.getPosition(); }
double engineSpeed (const PlayerModel& model) { return model.engine.getSpeed(); }
double enginePitchCents (const PlayerModel& model) { return model.engine.getPitchCents(); }
bool enginePlaying (const PlayerModel& model) { return model.engine.isPlaying(); }
bool engineHasLoop (const PlayerModel& model) { return model.engine.hasValidLoop(); }

} // namespace quenwick::test
