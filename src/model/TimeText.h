#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// Time texts of the readouts, rows and excerpt names; minutes are never split into hours.
juce::String formatTimeTenths (double seconds); // "m:ss.t"
// The tenths of a second that formatTimeTenths shows: equal exactly when its texts are.
juce::int64 timeTenths (double seconds);
juce::String formatTimeMinSec (double seconds); // "m:ss"

} // namespace quenwick
