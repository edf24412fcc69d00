#pragma once

// A header of the library that reaches up into the model: the layer check must refuse it.
#include "model/PlayerModel.h"
