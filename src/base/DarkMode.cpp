#include "base/DarkMode.h"

#include <atomic>

namespace quenwick
{
namespace
{
// Only the message thread writes it; atomic so that a stray read elsewhere is still defined.
std::atomic<bool> darkModeFlag { false };
}

void setDarkModeFlag (bool dark)
{
    darkModeFlag.store (dark, std::memory_order_relaxed);
}

bool isDarkMode()
{
    return darkModeFlag.load (std::memory_order_relaxed);
}

} // namespace quenwick
