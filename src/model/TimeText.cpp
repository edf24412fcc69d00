#include "model/TimeText.h"

#include <algorithm>
#include <cmath>

namespace quenwick
{

namespace
{
juce::String minutesAndSeconds (juce::int64 totalSeconds)
{
    return juce::String (totalSeconds / 60) + ":" + juce::String (totalSeconds % 60).paddedLeft ('0', 2);
}

// Tolerance for times that reach a tenth only up to rounding, such as 8.2 stored as 8.1999...
constexpr double timeTextTolerance = 1.0e-7;
// Far beyond any track; keeps the integer conversions defined.
constexpr double longestTimeText = 1.0e12;
} // namespace

juce::int64 timeTenths (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return 0;

    return (juce::int64) std::floor ((std::min (seconds, longestTimeText) + timeTextTolerance) * 10.0);
}

juce::String formatTimeTenths (double seconds)
{
    const auto tenths = timeTenths (seconds);
    return minutesAndSeconds (tenths / 10) + "." + juce::String (tenths % 10);
}

juce::String formatTimeMinSec (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return "0:00";

    return minutesAndSeconds ((juce::int64) std::floor (std::min (seconds, longestTimeText) + timeTextTolerance));
}

} // namespace quenwick
