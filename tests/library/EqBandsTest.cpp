/*
 * Checks the equaliser's band maths: clamping, filter design, response in decibels, bandwidth, and
 * looking bands up by id or name. Most tests build bands with makeBand and compare designs through
 * expectSameCoefficients, so a rule such as clamping is proved by two different bands giving the
 * same filter. Exact comparison is used where values must be identical, and a tolerance where a
 * figure comes from filter theory. The tests share no changing state and can run in any order.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "library/EqBands.h"

namespace quenwick
{
namespace
{

// Takes the kind first and the id last, while EqBand itself starts with the id; the defaults suit
// tests in which neither Q nor id matters.
EqBand makeBand (EqBandKind kind, double frequency, double gain, double q = 1.0, int id = 1)
{
    return EqBand { id, kind, frequency, gain, q };
}

// Compares without tolerance, so both designs must reach the same numbers by the same arithmetic.
// a0 is included, so filters that differ only in overall scaling count as different.
void expectSameCoefficients (const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    EXPECT_EQ (a.a0, b.a0);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
}

TEST (EqBands, DefaultSet)
{
    const auto& bands = defaultEqBands();
    ASSERT_EQ (bands.size(), 5u);
    // The same address twice shows that one shared list is handed out, so tests that change bands
    // work on a copy.
    EXPECT_EQ (&bands, &defaultEqBands());

    const EqBand expected[] = { makeBand (EqBandKind::lowShelf, 80, 0, 1, 1),
                                makeBand (EqBandKind::peak, 250, 0, 1, 2),
                                makeBand (EqBandKind::peak, 900, 0, 1, 3),
                                makeBand (EqBandKind::peak, 3000, 0, 1, 4),
                                makeBand (EqBandKind::highShelf, 8000, 0, 1, 5) };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (bands[i], expected[i]) << i;
}

TEST (EqBands, FlatBandsContributeExactlyNothing)
{
    const auto& flat = defaultEqBands();
    EXPECT_TRUE (areBandsFlat (flat));
    EXPECT_TRUE (areBandsFlat ({}));
    EXPECT_EQ (eqResponseDb ({}, 1000.0, 48000.0), 0.0);

    // Includes 30000 Hz, above the 24000 Hz Nyquist limit of this rate, where flat bands must
    // still give exactly zero.
    for (double f : { 10.0, 20.0, 80.0, 1000.0, 19999.0, 30000.0 })
    {
        EXPECT_EQ (eqResponseDb (flat, f, 48000.0), 0.0) << f;
        EXPECT_EQ (bandResponseDb (makeBand (EqBandKind::peak, 1000, 0.0001), f, 48000.0), 0.0) << f;
    }

    // With the check above, this puts the response's threshold between 0.0001 and 0.0002 dB.
    EXPECT_NE (bandResponseDb (makeBand (EqBandKind::peak, 1000, 0.0002), 1000.0, 48000.0), 0.0);

    // Flatness for the engine's bypass uses a coarser threshold than the response.
    EXPECT_TRUE (isBandFlat (makeBand (EqBandKind::peak, 1000, -0.0099)));
    // The limit itself is no longer flat, and the sign does not matter. A gain of 0.005 dB is
    // therefore flat for the engine, yet still shows in the response.
    EXPECT_FALSE (isBandFlat (makeBand (EqBandKind::peak, 1000, 0.01)));
    auto bands = flat;
    bands[3].gain = -0.5;
    EXPECT_FALSE (areBandsFlat (bands));
}

TEST (EqBands, ResponsesOfKnownFilters)
{
    const auto peak = makeBand (EqBandKind::peak, 1000, 6, 1);
    // A peak reaches its full gain at its centre, while a shelf has half of it, in decibels, at
    // its own frequency: 12 dB gives 6 below.
    EXPECT_NEAR (bandResponseDb (peak, 1000.0, 48000.0), 6.0, 1e-9);
    EXPECT_NEAR (bandResponseDb (peak, 2000.0, 48000.0), 1.87, 0.01);

    const auto lowShelf = makeBand (EqBandKind::lowShelf, 80, 12);
    EXPECT_NEAR (bandResponseDb (lowShelf, 80.0, 48000.0), 6.0, 0.01);
    EXPECT_NEAR (bandResponseDb (lowShelf, 20.0, 48000.0), 11.94, 0.01);
    EXPECT_NEAR (bandResponseDb (lowShelf, 20000.0, 48000.0), 0.0, 0.01);

    const auto highShelf = makeBand (EqBandKind::highShelf, 8000, -12);
    EXPECT_NEAR (bandResponseDb (highShelf, 8000.0, 48000.0), -6.0, 0.01);

    // A list sums its bands.
    EXPECT_NEAR (eqResponseDb ({ peak, lowShelf }, 1000.0, 48000.0),
                 bandResponseDb (peak, 1000.0, 48000.0) + bandResponseDb (lowShelf, 1000.0, 48000.0), 1e-12);

    // An unknown kind is a pass-through filter.
    const auto unknown = makeBand ((EqBandKind) 7, 1000, 6);
    // Default coefficients pass the signal unchanged, so the 6 dB asked for have no effect.
    expectSameCoefficients (designBandBiquad (unknown, 48000.0), BiquadCoefficients {});
    EXPECT_EQ (bandResponseDb (unknown, 1000.0, 48000.0), 0.0);
}

TEST (EqBands, ShelvesIgnoreQAndDesignClampsFirst)
{
    // Both Q values lie inside the allowed range of 0.3 to 8, so clamping cannot be what makes the
    // two filters equal.
    for (auto kind : { EqBandKind::lowShelf, EqBandKind::highShelf })
        expectSameCoefficients (designBandBiquad (makeBand (kind, 500, 6, 0.5), 44100.0),
                                designBandBiquad (makeBand (kind, 500, 6, 4.0), 44100.0));

    // Clamping turns 5 Hz into 20, -40 dB into -18 and a Q of 20 into 8 before the design.
    expectSameCoefficients (designBandBiquad (makeBand (EqBandKind::peak, 5, -40, 20), 48000.0),
                            designBandBiquad (makeBand (EqBandKind::peak, 20, -18, 8), 48000.0));
}

TEST (EqBands, DesignAndEvaluationStayBelowNyquist)
{
    // At 32000 Hz the Nyquist limit is 16000, so a band at 20000, valid in itself, is designed at
    // 15999. The frequency asked about is held to the same limit.
    const auto high = makeBand (EqBandKind::peak, 20000, 6);
    expectSameCoefficients (designBandBiquad (high, 32000.0),
                            designBandBiquad (makeBand (EqBandKind::peak, 15999, 6), 32000.0));

    EXPECT_EQ (bandResponseDb (high, 18000.0, 32000.0), bandResponseDb (high, 15999.0, 32000.0));
    EXPECT_TRUE (std::isfinite (bandResponseDb (high, 16000.0, 32000.0)));
}

TEST (EqBands, Clamping)
{
    struct Case { EqBand in; EqBand out; };
    // The middle case sits on three limits and must come back unchanged; the others pass beyond
    // them. Kind and id are kept.
    const Case cases[] = {
        { makeBand (EqBandKind::highShelf, 5, -40, 20, 3), makeBand (EqBandKind::highShelf, 20, -18, 8, 3) },
        { makeBand (EqBandKind::peak, 20000, 18, 0.3), makeBand (EqBandKind::peak, 20000, 18, 0.3) },
        { makeBand (EqBandKind::peak, 1e9, 40, 0.01), makeBand (EqBandKind::peak, 20000, 18, 0.3) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clampBand (c.in), c.out);

    EXPECT_EQ (clampToRange (-1.0, 0.0, 1.0), 0.0);
    EXPECT_EQ (clampToRange (2.0, 0.0, 1.0), 1.0);
    EXPECT_EQ (clampToRange (0.25, 0.0, 1.0), 0.25);
}

TEST (EqBands, BandwidthAndEdges)
{
    // Octaves follow from 2 / ln 2 * asinh (1 / (2Q)): for the root of 2, asinh gives half of ln
    // 2, hence exactly one octave.
    EXPECT_NEAR (qToBandwidthOctaves (std::sqrt (2.0)), 1.0, 1e-12);
    EXPECT_NEAR (qToBandwidthOctaves (1.0), 1.388, 0.001);
    EXPECT_TRUE (std::isfinite (qToBandwidthOctaves (0.0)));
    // A Q of zero is raised to 0.0001, which avoids dividing by zero.
    EXPECT_EQ (qToBandwidthOctaves (0.0), qToBandwidthOctaves (0.0001));

    // The edges lie 1000 Hz apart, the frequency divided by Q, and their product is the centre
    // squared.
    const auto [lower, upper] = bandEdgeFrequencies (makeBand (EqBandKind::peak, 1000, 3, 1));
    EXPECT_NEAR (lower, 618.03, 0.01);
    EXPECT_NEAR (upper, 1618.03, 0.01);

    // Edges use the band as stored, not clamped.
    const auto [lowerOut, upperOut] = bandEdgeFrequencies (makeBand (EqBandKind::peak, 40000, 3, std::sqrt (2.0)));
    EXPECT_NEAR (lowerOut, 40000 / std::sqrt (2.0), 1e-6);
    EXPECT_NEAR (upperOut, 40000 * std::sqrt (2.0), 1e-6);
}

TEST (EqBands, SetAndFindBand)
{
    auto bands = defaultEqBands();

    // No band has id 9, so the list stays as it was: setBand replaces but does not add.
    setBand (bands, makeBand (EqBandKind::peak, 500, 6, 1, 9));
    EXPECT_EQ (bands, defaultEqBands());

    setBand (bands, makeBand (EqBandKind::highShelf, 700, 30, 0.1, 3));
    EXPECT_EQ (bands[2], makeBand (EqBandKind::highShelf, 700, 18, 0.3, 3));

    // With the id now there twice, the first match wins: 700 Hz, not 123.
    bands.push_back (makeBand (EqBandKind::peak, 123, 0, 1, 3));
    EXPECT_EQ (findBand (bands, 3)->frequency, 700.0);
    EXPECT_FALSE (findBand (bands, 42).has_value());
}

TEST (EqBands, KindNames)
{
    struct Case { const char* name; EqBandKind kind; };
    // Names are matched by case, and an unknown or empty one falls back to peak.
    const Case cases[] = { { "lowShelf", EqBandKind::lowShelf }, { "peak", EqBandKind::peak },
                           { "highShelf", EqBandKind::highShelf }, { "LowShelf", EqBandKind::peak },
                           { "", EqBandKind::peak }, { "highshelf", EqBandKind::peak } };
    for (const auto& c : cases)
        EXPECT_EQ (bandKindFromName (c.name), c.kind) << c.name;

    for (auto kind : { EqBandKind::lowShelf, EqBandKind::peak, EqBandKind::highShelf })
        EXPECT_EQ (bandKindFromName (bandKindName (kind)), kind);

    // Values on either side of the valid kinds get the same fallback.
    EXPECT_EQ (bandKindName ((EqBandKind) 3), "peak");
    EXPECT_EQ (bandKindName ((EqBandKind) -1), "peak");
}

} // namespace
} // namespace quenwick
