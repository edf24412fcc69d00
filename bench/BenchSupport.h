#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick::bench
{

// The argument after a flag, or the fallback when the flag is not given.
inline juce::String argumentAfter (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Seconds that fn takes on the steady clock.
template <typename Fn>
double seconds (Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

inline double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// A chord of harmonic notes at 44.1 kHz that changes every two seconds, the right channel lower.
inline float chordSample (int ch, juce::int64 n)
{
    static const std::vector<double> noteHz = []
    {
        std::vector<double> hz (128);
        for (int note = 0; note < 128; ++note)
            hz[(size_t) note] = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        return hz;
    }();

    static const int roots[] = { 57, 62, 64, 60, 55 };
    const double t = (double) n / 44100.0;
    const int root = roots[(n / 88200) % 5];
    double v = 0.0;
    for (int interval : { 0, 4, 7 })
    {
        const double f = noteHz[(size_t) (root + interval)];
        for (int h = 1; h <= 4; ++h)
            v += std::sin (juce::MathConstants<double>::twoPi * f * h * t) / (h * h);
    }
    return (float) (0.12 * v * (ch == 0 ? 1.0 : 0.8));
}

} // namespace quenwick::bench
