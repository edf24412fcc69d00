#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// How many notches of an ordinary (not smooth) wheel a wheel delta holds. The wheel handlers'
// steps were tuned where one notch reports about 0.1; JUCE's X11 peer reports 50/256 per notch,
// which would make every notch about twice as far.
#if JUCE_LINUX
inline constexpr float wheelNotchDelta = 50.0f / 256.0f;
#else
inline constexpr float wheelNotchDelta = 0.1f;
#endif

inline float wheelNotches (float delta) noexcept { return delta / wheelNotchDelta; }

// A delta as the handlers' formulas expect it: 0.1 per notch.
inline float notchScaledWheelDelta (float delta) noexcept { return wheelNotches (delta) * 0.1f; }

} // namespace quenwick
