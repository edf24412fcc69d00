#pragma once

// The same reach upwards written in angle brackets: the check must refuse it too, and let the
// system's headers in angle brackets pass.
#include <nlohmann/json.hpp>
#include <views/sidebar/Sidebar.h>
