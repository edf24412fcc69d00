#pragma once

#include "base/Version.h"
