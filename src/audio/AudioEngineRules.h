#pragma once

// What the engine's source files share; nothing else includes it.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "audio/AudioEngine.h"

namespace quenwick::enginerules
{

// The lower bound wins unless the value is above it, so NaN lands on the lower bound.
inline double clampLow (double value, double low, double high)
{
    return value > low ? std::min (value, high) : low;
}

constexpr float tonalityLimitHz = 8000.0f;

// How far the producer keeps ahead of the device. A read from a busy disk was seen to hold it
// for 292 ms; half a second ahead, with the device's own buffer, outlasts such a read. A
// poisoned stretcher or equaliser is heard for at most this long. Changes of speed or pitch
// splice in after keptSeconds, whatever lies ahead.
constexpr double aheadSeconds = 0.5;

// What a change of speed or pitch while playing keeps of the audio already produced.
constexpr double keptSeconds = 0.06;
// While a change is prepared, the ring is kept at least this far ahead before the new lane
// gets the producer's time.
constexpr double lowWaterSeconds = 0.15;
// New audio a splice brings along at least, so that the ring does not run dry behind it.
constexpr int leastSplicedFrames = 2 * AudioEngine::stretchBlockFrames;

// The frame at a time in seconds. A time computed from a frame number comes back to that
// frame even when the product lands a hair below it.
inline juce::int64 frameAt (double seconds, double sampleRate)
{
    return (juce::int64) (seconds * sampleRate + 1.0e-6);
}

// Whether the first frames of a buffer are all finite numbers.
inline bool allFinite (const juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite (x[i]))
                return false;
    }
    return true;
}

// The entry in force at a ring position: the last one that starts at or before it.
template <typename Map>
inline auto entryAt (Map& map, juce::int64 ringPosition)
{
    const auto after = std::upper_bound (map.begin(), map.end(), ringPosition,
                                         [] (juce::int64 pos, const AudioEngine::PositionMapEntry& e) { return pos < e.ringPosition; });
    return after == map.begin() ? map.end() : std::prev (after);
}

} // namespace quenwick::enginerules
