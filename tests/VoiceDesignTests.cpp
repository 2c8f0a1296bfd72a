/*
 * Checks the maths behind the pedal's sound: the table of mode ranges, the mapping of genes onto
 * those ranges, the peaking and shelving filter designs, and the waveshaping curves. Expected
 * values are literals or come from double-precision formulas written out here, so the code under
 * test is not its own reference. The gene tests build on the ranges that the table test fixes. The
 * filter tests look either at the coefficients directly or at the response that magnitudeDb works
 * out from them. Each test builds its own objects, so the order they run in does not matter.
 */
#include "DspTestHelpers.h"
#include "pedal/VoiceDesign.h"

#include <gtest/gtest.h>

#include <cmath>

using dsptest::magnitudeDb;

TEST (ModeTable, RowsHoldTheVoicingRangesOfEachMode)
{
    // The values stand in the same order as the fields gathered in actual below, and they are
    // compared exactly. A range changed in the table must be changed here too, and often in the
    // decoding cases further down.
    struct Row { const char* name; float values[11]; };
    const Row expected[] = {
        { "Finch",    { 0.0f, 0.5f, 500.0f, 3000.0f, 0.0f, 10.0f, -2.0f, 6.0f, 0.55f, 0.15f, 0.1f } },
        { "Species",  { 0.1f, 0.8f, 350.0f, 2200.0f, -2.0f, 12.0f, -4.0f, 4.0f, 1.0f, 0.3f, 0.08f } },
        { "Dezidori", { 0.2f, 1.0f, 250.0f, 2000.0f, -4.0f, 14.0f, -6.0f, 4.0f, 1.3f, 0.45f, 0.14f } },
    };

    for (int m = 0; m < 3; ++m)
    {
        const auto& p = modeProfiles[m];
        const float actual[11] = { p.shapeLow, p.shapeHigh, p.peakFreqLow, p.peakFreqHigh, p.peakGainLow, p.peakGainHigh,
                                   p.shelfGainLow, p.shelfGainHigh, p.driveScale, p.searchInterval, p.mutationScale };
        for (int f = 0; f < 11; ++f)
            EXPECT_EQ (actual[f], expected[m].values[f]) << expected[m].name << " field " << f;
    }
}

TEST (ModeTable, LookupClampsTheModeIndexToTheSwitchPositions)
{
    // Modes outside 0 to 2 take the nearest end row: -100 gives row 0 and 99 gives row 2. The
    // addresses are compared, so the lookup has to return a reference into modeProfiles; a copy
    // with equal values would fail.
    const struct { int mode; int row; } cases[] = { { -100, 0 }, { -1, 0 }, { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 2 }, { 99, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (&profileForMode (c.mode), &modeProfiles[c.row]) << "mode " << c.mode;
}

TEST (DecodeGenome, MapsGenesOntoTheModeRanges)
{
    // Shape and both gains are linear in the gene, while the peak frequency is geometric. Gene 0.5
    // in mode 1 gives shape (0.1 + 0.8) / 2 = 0.45, but a peak at sqrt (350 * 2200) = 877.496 Hz.
    // Bias has no column in the table and runs from -0.35 to 0.35.
    const struct
    {
        float gene;
        int mode;
        VoiceSettings expected;
    } cases[] = {
        { 0.5f, 1, { 0.45f, 0.0f, 877.496f, 5.0f, 0.0f } },
        { 0.0f, 0, { 0.0f, -0.35f, 500.0f, 0.0f, -2.0f } },
        { 1.0f, 2, { 1.0f, 0.35f, 2000.0f, 14.0f, 4.0f } },
        { 0.5f, 0, { 0.25f, 0.0f, 1224.745f, 5.0f, 2.0f } },
        { 0.5f, 2, { 0.6f, 0.0f, 707.107f, 5.0f, -1.0f } },
        { 1.0f, 0, { 0.5f, 0.35f, 3000.0f, 10.0f, 6.0f } },
    };

    for (const auto& c : cases)
    {
        Genome genome;
        for (auto& g : genome.genes)
            g = c.gene;
        const auto voice = decodeGenome (genome, modeProfiles[c.mode]);
        SCOPED_TRACE (testing::Message() << "genes " << c.gene << " mode " << c.mode);
        EXPECT_NEAR (voice.shape, c.expected.shape, 1e-6f);
        EXPECT_NEAR (voice.bias, c.expected.bias, 1e-6f);
        // The frequencies above are rounded to three decimals, so this tolerance is wider than the
        // others.
        EXPECT_NEAR (voice.peakFreq, c.expected.peakFreq, 0.01f);
        EXPECT_NEAR (voice.peakGainDb, c.expected.peakGainDb, 1e-5f);
        EXPECT_NEAR (voice.shelfGainDb, c.expected.shelfGainDb, 1e-5f);
    }
}

TEST (DecodeGenome, EachGeneSteersOnlyItsOwnSetting)
{
    Genome base;
    for (auto& g : base.genes)
        g = 0.5f;
    const auto reference = decodeGenome (base, modeProfiles[1]);

    for (int gene = 0; gene < Genome::numGenes; ++gene)
    {
        auto genome = base;
        genome.genes[gene] = 0.9f;
        const auto voice = decodeGenome (genome, modeProfiles[1]);
        // The fields are listed in gene order, so one index names both a gene and the setting it
        // steers; reordering either side breaks the test. Going from 0.5 to 0.9 must raise the
        // setting because each range in the mode 1 row runs upwards.
        const float before[5] = { reference.shape, reference.bias, reference.peakFreq, reference.peakGainDb, reference.shelfGainDb };
        const float after[5] = { voice.shape, voice.bias, voice.peakFreq, voice.peakGainDb, voice.shelfGainDb };
        for (int field = 0; field < 5; ++field)
        {
            if (field == gene)
            {
                EXPECT_GT (after[field], before[field]) << "gene " << gene;
            }
            else
            {
                EXPECT_EQ (after[field], before[field]) << "gene " << gene << " moved field " << field;
            }
        }
    }
}

TEST (DecodeGenome, PeakFrequencySweepsInEqualIntervals)
{
    // Equal gene steps must be equal musical intervals: the ratio between neighbours is constant.
    for (int m = 0; m < 3; ++m)
    {
        Genome genome;
        // Step 0 only fills previous, step 1 sets the reference ratio, and the later steps are
        // held to it. In mode 0 the four steps from 500 to 3000 Hz each multiply the frequency by
        // 6^(1/4), about 1.565.
        double previous = 0.0, firstRatio = 0.0;
        for (int step = 0; step <= 4; ++step)
        {
            genome.genes[2] = static_cast<float> (step) * 0.25f;
            const double f = decodeGenome (genome, modeProfiles[m]).peakFreq;
            if (step == 1)
            {
                firstRatio = f / previous;
            }
            else if (step > 1)
            {
                EXPECT_NEAR (f / previous, firstRatio, 1e-5) << "mode " << m << " step " << step;
            }
            previous = f;
        }
    }
}

TEST (FilterDesign, ZeroGainIsAnExactPassThrough)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const float frequencies[] = { 250.0f, 1000.0f, 2500.0f, 3000.0f };
    for (double rate : rates)
        for (float frequency : frequencies)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << frequency << " Hz");
            // At 0 dB the numerator and denominator of each section coincide. Once normalised, b0
            // is 1 and the other coefficients pair up exactly, so no tolerance is needed.
            Biquad peak, shelf;
            designPeaking (peak, rate, frequency, 0.8f, 0.0f);
            designHighShelf (shelf, rate, frequency, 0.0f);
            for (const auto* f : { &peak, &shelf })
            {
                EXPECT_EQ (f->b0, 1.0f);
                EXPECT_EQ (f->b1, f->a1);
                EXPECT_EQ (f->b2, f->a2);
                EXPECT_NE (f->a1, 0.0f); // a real design, not the identity left untouched
            }
        }
}

TEST (FilterDesign, PeakingBoostsItsFrequencyAndLeavesTheEndsAlone)
{
    const struct { double rate; float frequency, gainDb; } cases[] = {
        { 44100.0, 1000.0f, 10.0f },
        { 48000.0, 250.0f, -4.0f },
        { 96000.0, 3000.0f, 14.0f },
        { 44100.0, 2000.0f, -6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.frequency << " Hz, " << c.gainDb << " dB");
        Biquad f;
        designPeaking (f, c.rate, c.frequency, 0.8f, c.gainDb);
        EXPECT_NEAR (magnitudeDb (f, c.frequency, c.rate), c.gainDb, 0.01);
        EXPECT_NEAR (magnitudeDb (f, 0.0, c.rate), 0.0, 0.01);
        EXPECT_NEAR (magnitudeDb (f, c.rate / 2.0, c.rate), 0.0, 0.01);
        // The extreme of the response sits at the design frequency.
        const double sign = c.gainDb > 0 ? 1.0 : -1.0;
        // The sign turns a cut into a boost, so one comparison serves both: for -4 dB it asks that
        // 4 exceed the negated level on either side. The factors 0.8 and 1.25 are reciprocals,
        // which puts both side points at the same musical distance.
        EXPECT_GT (sign * magnitudeDb (f, c.frequency, c.rate), sign * magnitudeDb (f, c.frequency * 0.8, c.rate));
        EXPECT_GT (sign * magnitudeDb (f, c.frequency, c.rate), sign * magnitudeDb (f, c.frequency * 1.25, c.rate));
    }
}

namespace
{
// The designs are the bilinear transforms, warped at the design frequency, of the analog peaking
// and shelving sections; so the digital response at f equals the analog one at
// tan (pi f / fs) / tan (pi f0 / fs), relative to the design frequency.
double warped (double f, double f0, double rate)
{
    const double pi = 3.14159265358979323846;
    // The result is 1 at f = f0 and grows without bound towards rate / 2, so f must stay below
    // that. The closest case here is 4 * 2500 = 10000 Hz at a rate of 44100 Hz.
    return std::tan (pi * f / rate) / std::tan (pi * f0 / rate);
}

// Both num and den are squared magnitudes, hence the factor 10 rather than 20. At omega = 1 the
// real part vanishes and the ratio is A^4, which gives 40 log10 (A), the full design gain.
double analogPeakingDb (double omega, double A, double q)
{
    const double re = 1.0 - omega * omega;
    const double num = re * re + (omega * A / q) * (omega * A / q);
    const double den = re * re + (omega / (A * q)) * (omega / (A * q));
    return 10.0 * std::log10 (num / den);
}

// At omega = 0 the two terms cancel to 0 dB, and at very high omega they add up to 40 log10 (A),
// the full gain. At omega = 1 the fraction is 1, leaving 20 log10 (A), half the gain in dB.
double analogHighShelfDb (double omega, double A)
{
    // A (A s^2 + sqrt(A) sqrt(2) s + 1) / (s^2 + sqrt(A) sqrt(2) s + A), shelf slope 1.
    const double k = std::sqrt (A) * std::sqrt (2.0);
    // These are the real and imaginary parts at s = j omega, where s^2 becomes -omega^2.
    const double numRe = 1.0 - A * omega * omega, numIm = k * omega;
    const double denRe = A - omega * omega, denIm = k * omega;
    return 20.0 * std::log10 (A) + 10.0 * std::log10 ((numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm));
}
} // namespace

TEST (FilterDesign, ResponsesFollowTheWarpedAnalogSections)
{
    const double ratios[] = { 0.25, 0.5, 0.7, 1.0, 1.4, 2.0, 4.0 };
    const struct { double rate; float frequency, q, gainDb; } peaks[] = {
        { 44100.0, 1000.0f, 0.8f, 10.0f }, { 48000.0, 350.0f, 0.8f, -2.0f }, { 96000.0, 2200.0f, 0.8f, 12.0f }, { 44100.0, 700.0f, 2.0f, 6.0f },
    };
    for (const auto& c : peaks)
    {
        Biquad f;
        designPeaking (f, c.rate, c.frequency, c.q, c.gainDb);
        // A is the square root of the linear gain, hence 40 instead of 20: 10 dB gives A = 1.778,
        // and A squared is 3.162.
        const double A = std::pow (10.0, c.gainDb / 40.0);
        for (double ratio : ratios)
        {
            const double at = c.frequency * ratio;
            EXPECT_NEAR (magnitudeDb (f, at, c.rate), analogPeakingDb (warped (at, c.frequency, c.rate), A, c.q), 0.01)
                << "peaking " << c.frequency << " Hz, q " << c.q << ", " << c.gainDb << " dB at " << at << " Hz";
        }
    }

    for (float gainDb : { -6.0f, -2.0f, 3.0f, 6.0f })
        for (double rate : { 44100.0, 96000.0 })
        {
            Biquad f;
            designHighShelf (f, rate, 2500.0f, gainDb);
            const double A = std::pow (10.0, gainDb / 40.0);
            for (double ratio : ratios)
            {
                const double at = 2500.0 * ratio;
                EXPECT_NEAR (magnitudeDb (f, at, rate), analogHighShelfDb (warped (at, 2500.0, rate), A), 0.01)
                    << "shelf " << gainDb << " dB at " << at << " Hz, " << rate << " Hz";
            }
        }
}

TEST (FilterDesign, HighShelfReachesItsGainTowardsNyquistAndHalfOfItAtTheCorner)
{
    const struct { double rate; float gainDb; } cases[] = {
        { 44100.0, 6.0f }, { 48000.0, 6.0f }, { 44100.0, -6.0f }, { 96000.0, 4.0f }, { 44100.0, -2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.gainDb << " dB");
        Biquad f;
        designHighShelf (f, c.rate, 2500.0f, c.gainDb);
        EXPECT_NEAR (magnitudeDb (f, 0.0, c.rate), 0.0, 0.01);
        EXPECT_NEAR (magnitudeDb (f, c.rate / 2.0, c.rate), c.gainDb, 0.01);
        // The design frequency is the midpoint of the shelf in dB, so a 6 dB shelf stands at 3 dB
        // here.
        EXPECT_NEAR (magnitudeDb (f, 2500.0, c.rate), c.gainDb / 2.0, 0.01);
    }
}

TEST (FilterDesign, RedesignKeepsTheFilterMemory)
{
    Biquad f;
    designPeaking (f, 48000.0, 800.0f, 0.8f, 6.0f);
    for (float x : { 1.0f, -0.5f, 0.25f })
        processBiquad (f, x);
    const float z1 = f.z1, z2 = f.z2;
    // With an empty memory the comparisons below would hold even if a redesign cleared it, so the
    // test stops here unless the samples left something behind.
    ASSERT_NE (z1, 0.0f);

    designPeaking (f, 48000.0, 1600.0f, 0.8f, -3.0f);
    EXPECT_EQ (f.z1, z1);
    EXPECT_EQ (f.z2, z2);
    designHighShelf (f, 48000.0, 2500.0f, 4.0f);
    EXPECT_EQ (f.z1, z1);
    EXPECT_EQ (f.z2, z2);
}

namespace
{
double tanhCurve (double u) { return std::tanh (u); }
// Positive input saturates at 1 and negative input at -0.9. The slope below zero is 0.9 * 0.75 =
// 0.675.
double asymmetricCurve (double u) { return u >= 0.0 ? 1.0 - std::exp (-u) : -0.9 * (1.0 - std::exp (0.75 * u)); }
double algebraicCurve (double u) { return u / std::pow (u * u * u * u + 1.0, 0.25); }
double clamp30 (double x) { return std::min (30.0, std::max (-30.0, x)); }
} // namespace

TEST (ShapeSample, BlendsTheThreeCurvesBySetting)
{
    const float inputs[] = { -3.0f, -1.0f, -0.2f, 0.05f, 0.7f, 1.0f, 2.5f };
    for (float x : inputs)
    {
        SCOPED_TRACE (testing::Message() << "x = " << x);
        // Settings 0, 0.5 and 1 give the pure curves t, a and q. The settings halfway between them
        // give the plain average of the two neighbours.
        const double t = tanhCurve (x), a = asymmetricCurve (x), q = algebraicCurve (x);
        EXPECT_NEAR (shapeSample (x, 0.0f), t, 1e-6);
        EXPECT_NEAR (shapeSample (x, 0.25f), (t + a) / 2.0, 1e-6);
        EXPECT_NEAR (shapeSample (x, 0.5f), a, 1e-6);
        EXPECT_NEAR (shapeSample (x, 0.75f), (a + q) / 2.0, 1e-6);
        EXPECT_NEAR (shapeSample (x, 1.0f), q, 1e-6);
    }
}

TEST (ShapeSample, NamedValues)
{
    EXPECT_NEAR (shapeSample (1.0f, 0.5f), 1.0 - std::exp (-1.0), 1e-6);
    EXPECT_NEAR (shapeSample (-1.0f, 0.5f), -0.9 * (1.0 - std::exp (-0.75)), 1e-6);
    EXPECT_NEAR (shapeSample (1.0f, 1.0f), 1.0 / std::pow (2.0, 0.25), 1e-6);
    // The asymmetry of the drive: it leaves zero with slope 1 upwards but 0.675 downwards.
    EXPECT_NEAR (shapeSample (1e-3f, 0.5f) / 1e-3, 1.0, 1e-3);
    // The steps are small enough for the quotient to stand in for the slope: the curve's bend
    // shifts it by only about 0.00025 here.
    EXPECT_NEAR (shapeSample (-1e-3f, 0.5f) / -1e-3, 0.675, 1e-3);
}

TEST (ShapeSample, SilenceStaysSilentForEveryShape)
{
    // The values 0.49 and 0.5 lie on either side of the point where the blend changes its pair of
    // curves.
    for (float shape : { 0.0f, 0.1f, 0.25f, 0.49f, 0.5f, 0.6f, 0.75f, 1.0f })
        EXPECT_EQ (shapeSample (0.0f, shape), 0.0f) << "shape " << shape;
}

TEST (ShapeSample, HotInputIsClampedBeforeShaping)
{
    // The huge values matter most for the algebraic curve: in float arithmetic the fourth power of
    // 1e30 overflows to infinity, and the quotient would fall to 0 instead of staying near 1.
    const float inputs[] = { 100.0f, -100.0f, 30.0f, -30.0f, 1.0e30f, -1.0e30f };
    for (float shape : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        for (float x : inputs)
        {
            SCOPED_TRACE (testing::Message() << "x = " << x << ", shape " << shape);
            const double u = clamp30 (x);
            // Each half of the setting's range is stretched to a weight from 0 to 1: shape 0.25
            // gives 0.5 towards the asymmetric curve, and 0.75 gives 0.5 towards the algebraic
            // one. Both branches meet at the pure asymmetric curve at 0.5.
            const double expected = shape < 0.5f ? tanhCurve (u) + (asymmetricCurve (u) - tanhCurve (u)) * 2.0 * shape
                                                 : asymmetricCurve (u) + (algebraicCurve (u) - asymmetricCurve (u)) * (shape - 0.5) * 2.0;
            const float y = shapeSample (x, shape);
            EXPECT_TRUE (std::isfinite (y));
            EXPECT_NEAR (y, expected, 1e-6);
        }
    EXPECT_EQ (shapeSample (100.0f, 0.0f), std::tanh (30.0f));
}
