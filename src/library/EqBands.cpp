/*
 * Turns equaliser bands into biquad coefficients and response curves, and finds or replaces bands
 * in a list. designBandBiquad clamps a band before computing its filter; bandResponseDb evaluates
 * that same filter at one frequency, and eqResponseDb adds up the bands. A curve drawn from them
 * therefore follows the designed coefficients. Frequencies are in hertz and gains in decibels.
 */
#include "library/EqBands.h"

#include <cmath>

namespace quenwick
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Never above Nyquist minus one hertz, so that the filter stays defined.
    double belowNyquist (double f, double fs)
    {
        // At a rate of 32000 the limit is 15999 Hz, so a band at 20000 Hz is designed there.
        const double limit = fs / 2.0 - 1.0;
        return limit < f ? limit : f;
    }
}

// NaN fails both comparisons and comes back unchanged.
double clampToRange (double value, double minValue, double maxValue)
{
    if (value < minValue)
        value = minValue;
    if (value > maxValue)
        value = maxValue;
    return value;
}

EqBand clampBand (const EqBand& band)
{
    auto b = band;
    b.frequency = clampToRange (b.frequency, EqLimits::minFrequency, EqLimits::maxFrequency);
    b.gain = clampToRange (b.gain, EqLimits::minGain, EqLimits::maxGain);
    b.q = clampToRange (b.q, EqLimits::minQ, EqLimits::maxQ);
    return b;
}

BiquadCoefficients designBandBiquad (const EqBand& band, double fs)
{
    const auto b = clampBand (band);
    // The square root of the linear gain: at a peak's centre the response is A squared, so +6 dB
    // gives A = 1.413 and a factor of 1.995.
    const double A = std::pow (10.0, b.gain / 40.0);
    const double w0 = twoPi * belowNyquist (b.frequency, fs) / fs;
    const double c = std::cos (w0);
    const double s = std::sin (w0);

    BiquadCoefficients k;
    switch (b.kind)
    {
        case EqBandKind::peak:
        {
            const double alpha = s / (2.0 * b.q);
            k = { 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A };
            break;
        }
        case EqBandKind::lowShelf:
        {
            // Both shelves have a fixed slope; q plays no part in them.
            const double alpha = (s / 2.0) * std::sqrt (2.0);
            const double beta = 2.0 * std::sqrt (A) * alpha;
            k = { A * ((A + 1) - (A - 1) * c + beta), 2.0 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta),
                  (A + 1) + (A - 1) * c + beta, -2.0 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta };
            break;
        }
        case EqBandKind::highShelf:
        {
            const double alpha = (s / 2.0) * std::sqrt (2.0);
            const double beta = 2.0 * std::sqrt (A) * alpha;
            k = { A * ((A + 1) + (A - 1) * c + beta), -2.0 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta),
                  (A + 1) - (A - 1) * c + beta, 2.0 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta };
            break;
        }
        // An unknown kind keeps the default coefficients, which pass sound unchanged.
        default:
            break;
    }
    return k;
}

double bandResponseDb (const EqBand& band, double f, double fs)
{
    if (std::abs (band.gain) <= 0.0001)
        return 0.0;

    const auto k = designBandBiquad (band, fs);
    const double w = twoPi * belowNyquist (f, fs) / fs;
    const double c1 = std::cos (w);
    const double c2 = std::cos (2.0 * w);

    // Squared magnitudes on the unit circle, in cosines to avoid complex arithmetic. Any scale
    // shared by all six coefficients cancels in num / den, so a0 needs no division here.
    const double den = k.a0 * k.a0 + k.a1 * k.a1 + k.a2 * k.a2 + 2.0 * (k.a0 * k.a1 + k.a1 * k.a2) * c1 + 2.0 * k.a0 * k.a2 * c2;
    // The negated test catches NaN as well as zero.
    if (! (den > 0.0))
        return 0.0;
    const double num = k.b0 * k.b0 + k.b1 * k.b1 + k.b2 * k.b2 + 2.0 * (k.b0 * k.b1 + k.b1 * k.b2) * c1 + 2.0 * k.b0 * k.b2 * c2;
    if (! (num > 0.0))
        return 0.0;
    // Factor 10 rather than 20, as the ratio is already squared.
    return 10.0 * std::log10 (num / den);
}

// Filters in series multiply their magnitudes, so their decibels add; no bands give 0 dB.
double eqResponseDb (const std::vector<EqBand>& bands, double f, double fs)
{
    double sum = 0.0;
    for (const auto& b : bands)
        sum += bandResponseDb (b, f, fs);
    return sum;
}

// The floor on q prevents a division by zero. A q of 1 gives about 1.39 octaves.
double qToBandwidthOctaves (double q)
{
    return (2.0 / std::log (2.0)) * std::asinh (1.0 / (2.0 * std::max (q, 0.0001)));
}

std::pair<double, double> bandEdgeFrequencies (const EqBand& band)
{
    // Half the bandwidth lies on each side in octaves: 1000 Hz with q 1 gives about 618 and 1618
    // Hz. Neither edge is clamped to EqLimits.
    const double half = std::pow (2.0, qToBandwidthOctaves (band.q) / 2.0);
    return { band.frequency / half, band.frequency * half };
}

// An id not in the list changes nothing; no band is appended.
void setBand (std::vector<EqBand>& bands, const EqBand& band)
{
    for (auto& b : bands)
    {
        if (b.id == band.id)
        {
            b = clampBand (band);
            return;
        }
    }
}

// Returns a copy, so edits reach the list only through setBand.
std::optional<EqBand> findBand (const std::vector<EqBand>& bands, int id)
{
    for (const auto& b : bands)
        if (b.id == id)
            return b;
    return std::nullopt;
}

// Coarser than the cut-off in bandResponseDb: 0.005 dB counts as flat here but still has a
// computed response.
bool isBandFlat (const EqBand& band)
{
    return std::abs (band.gain) < 0.01;
}

bool areBandsFlat (const std::vector<EqBand>& bands)
{
    for (const auto& b : bands)
        if (! isBandFlat (b))
            return false;
    return true;
}

const std::vector<EqBand>& defaultEqBands()
{
    static const std::vector<EqBand> bands {
        { 1, EqBandKind::lowShelf, 80.0, 0.0, 1.0 },
        { 2, EqBandKind::peak, 250.0, 0.0, 1.0 },
        { 3, EqBandKind::peak, 900.0, 0.0, 1.0 },
        { 4, EqBandKind::peak, 3000.0, 0.0, 1.0 },
        { 5, EqBandKind::highShelf, 8000.0, 0.0, 1.0 },
    };
    return bands;
}

// The match is case-sensitive, and any other name reads as a peak.
EqBandKind bandKindFromName (const juce::String& name)
{
    if (name == "lowShelf")
        return EqBandKind::lowShelf;
    if (name == "highShelf")
        return EqBandKind::highShelf;
    return EqBandKind::peak;
}

juce::String bandKindName (EqBandKind kind)
{
    switch (kind)
    {
        case EqBandKind::lowShelf:  return "lowShelf";
        case EqBandKind::highShelf: return "highShelf";
        default:                    return "peak";
    }
}

} // namespace quenwick
