#pragma once

// The sheets' room reaching back into the links' room, which includes it: the check must refuse it.
#include "views/links/ToolSheet.h"
