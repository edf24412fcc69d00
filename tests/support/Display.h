#pragma once

#include <cstdlib>
#include <cstring>

namespace quenwick::test
{

// What DISPLAY holds in a test run given no display: a name of no server, so that JUCE does not
// fall back to ":0.0", which may be another run's X server.
inline constexpr const char* noDisplay = ":none";

// Whether the run was given an X server to use.
inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0 && std::strcmp (display, noDisplay) != 0;
}

} // namespace quenwick::test
