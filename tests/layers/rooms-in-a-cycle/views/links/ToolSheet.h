#pragma once

// A sheet of the links' room built on the sheets' base: the way the rooms are listed.
#include "views/sheets/SheetBase.h"
