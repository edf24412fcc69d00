#pragma once

namespace quenwick
{

// The one process-wide theme switch: false (light) until the player model reads the library.
// Every palette colour is looked up through it at paint time.
void setDarkModeFlag (bool dark);
bool isDarkMode();

} // namespace quenwick
