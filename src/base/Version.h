#pragma once

namespace quenwick
{

// The program's version, as the application, the About window and the updater report it.
inline constexpr const char* quenwickVersion = "1.8.4";

} // namespace quenwick
