/*
 * Declares the equaliser's band, its limits and the functions that work on them. A band is a plain
 * value that can hold settings outside EqLimits until clampBand, setBand or designBandBiquad
 * brings them into range.
 */
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenwick
{

enum class EqBandKind : int
{
    lowShelf = 0,
    peak = 1,
    highShelf = 2
};

struct EqBand
{
    // Identifies the band within a list; setBand and findBand use the first match.
    int id = 1;
    EqBandKind kind = EqBandKind::peak;
    double frequency = 1000.0;
    double gain = 0.0;
    // Shapes peaks only; the shelf designs ignore it.
    double q = 1.0;

    // Compares doubles exactly, and the id too, so equal settings under different ids differ.
    bool operator== (const EqBand&) const = default;
};

// Not normalised: whoever runs the filter divides by a0.
struct BiquadCoefficients
{
    // The defaults are a filter that leaves its input unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

namespace EqLimits
{
    constexpr double minFrequency = 20.0, maxFrequency = 20000.0;
    constexpr double minGain = -18.0, maxGain = 18.0;
    constexpr double minQ = 0.3, maxQ = 8.0;
}

double clampToRange (double value, double minValue, double maxValue);
EqBand clampBand (const EqBand& band);
BiquadCoefficients designBandBiquad (const EqBand& band, double sampleRate);
double bandResponseDb (const EqBand& band, double frequency, double sampleRate);
double eqResponseDb (const std::vector<EqBand>& bands, double frequency, double sampleRate);
double qToBandwidthOctaves (double q);
std::pair<double, double> bandEdgeFrequencies (const EqBand& band);
void setBand (std::vector<EqBand>& bands, const EqBand& band);
std::optional<EqBand> findBand (const std::vector<EqBand>& bands, int id);
bool isBandFlat (const EqBand& band);
bool areBandsFlat (const std::vector<EqBand>& bands);
const std::vector<EqBand>& defaultEqBands();
EqBandKind bandKindFromName (const juce::String& name);
juce::String bandKindName (EqBandKind kind);

} // namespace quenwick
