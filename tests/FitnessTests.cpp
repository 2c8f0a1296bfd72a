/*
 * Checks the fitness calculation from the bottom up: block measurements first, then the two scores
 * made from them, then the bell that joins the scores, and last the evaluation of a whole genome.
 * Expected values come from closed formulas or from a second path, assembledFitness, which chains
 * the separately callable pieces and must agree exactly with evaluateFitness. The caller measures
 * a snapshot with measureSignal and hands in its crest and brightness, so those values must belong
 * to the same block. fitnessFloor is the lower bound shared by the fixed cases, the grid and the
 * random trials.
 */
#include "DspTestHelpers.h"
#include "pedal/Fitness.h"
#include "pedal/VoiceDesign.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
using Block = std::array<float, fitnessBlockSize>;

// The vector must hold at least fitnessBlockSize samples, because the copy reads that many without
// checking; any beyond that are dropped.
Block fromVector (const std::vector<float>& v)
{
    Block b {};
    std::copy (v.begin(), v.begin() + fitnessBlockSize, b.begin());
    return b;
}

Genome uniformGenome (float value)
{
    Genome g;
    for (auto& gene : g.genes)
        gene = value;
    return g;
}

// The lowest fitness the bell can give: goal 0, brightness score 1, compression score 0.
const double fitnessFloor = std::exp (-(0.75 * 0.75 + 0.8 * 0.8) / 0.1568);
} // namespace

TEST (MeasureSignal, ReportsLevelPeakCrestAndBrightness)
{
    Block zeros {}, constant {}, alternating {}, impulse {}, sine {}, lopsided {};
    constant.fill (0.5f);
    for (int j = 0; j < fitnessBlockSize; ++j)
    {
        // Starts at 1, so the step in from silence is 1 and the other 511 steps are 2, each adding
        // 4 to the squared differences.
        alternating[static_cast<size_t> (j)] = (j % 2 == 0) ? 1.0f : -1.0f;
        // 32 whole periods of 16 samples: the peaks land on samples.
        sine[static_cast<size_t> (j)] = 0.8f * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * j / 16.0));
        // The largest sample is negative, so a peak taken without the absolute value would give
        // 0.1 instead of 0.9.
        lopsided[static_cast<size_t> (j)] = (j == 7) ? -0.9f : 0.1f;
    }
    // One step up and one down give squared differences of 2 over an energy of 1, hence the
    // brightness of 2. Away from both ends of the block, neither step is lost.
    impulse[100] = 1.0f;

    // The sine's brightness: 2 (1 - cos w) over whole periods, less the step from its last sample
    // back into its first, which the block does not contain (it starts from silence at a zero).
    const double w = 2.0 * 3.14159265358979323846 / 16.0;
    const double sineBrightness = 2.0 * (1.0 - std::cos (w)) - (0.8 * std::sin (w)) * (0.8 * std::sin (w)) / (512.0 * 0.32);

    const struct
    {
        const char* name;
        const Block* block;
        double rms, peak, crest, brightness;
    } cases[] = {
        { "zeros", &zeros, 0.0, 0.0, 0.0, 0.0 },
        // A constant block only steps once, at its start.
        { "constant", &constant, 0.5, 0.5, 1.0, 1.0 / 512.0 },
        { "alternating", &alternating, 1.0, 1.0, 1.0, (1.0 + 511.0 * 4.0) / 512.0 },
        { "impulse", &impulse, std::sqrt (1.0 / 512.0), 1.0, std::sqrt (512.0), 2.0 },
        { "sine", &sine, 0.8 / std::sqrt (2.0), 0.8, std::sqrt (2.0), sineBrightness },
        // Steps of 0.1 into the block, -1 into the dip and +1 out of it.
        { "negative peak", &lopsided, std::sqrt ((511.0 * 0.01 + 0.81) / 512.0), 0.9, 0.9 / std::sqrt ((511.0 * 0.01 + 0.81) / 512.0),
          2.01 / (511.0 * 0.01 + 0.81) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = measureSignal (c.block->data());
        EXPECT_NEAR (m.rms, c.rms, 1e-6);
        EXPECT_NEAR (m.peak, c.peak, 1e-6);
        // The tolerance is wider than for level and peak because crest is a ratio that reaches
        // about 22.6 for the impulse.
        EXPECT_NEAR (m.crest, c.crest, 1e-4);
        // Relative, so silence must measure a brightness of exactly 0 rather than 0 / 0.
        EXPECT_NEAR (m.brightness, c.brightness, 1e-5 * c.brightness);
    }
}

TEST (MeasureSignal, GuardsOnlyMatterForNearSilence)
{
    const auto loud = dsptest::noise (fitnessBlockSize, 0.5f, 31u);
    // At full scale the 1e-9 and 1e-12 terms below vanish in the tolerance; at the smallest scale
    // they are large enough to pull crest and brightness down. RMS is expected without such a term
    // at every scale.
    for (double scale : { 1.0, 1.0e-3, 1.0e-6, 1.0e-8 })
    {
        SCOPED_TRACE (testing::Message() << "scale " << scale);
        Block block {};
        for (size_t j = 0; j < block.size(); ++j)
            block[j] = static_cast<float> (loud[j] * scale);

        // The previous sample starts at 0, so the first sample counts as a step from silence, the
        // same convention as in the hand-worked cases above.
        double energy = 0.0, differenceEnergy = 0.0, peak = 0.0, previous = 0.0;
        for (float x : block)
        {
            energy += static_cast<double> (x) * x;
            differenceEnergy += (x - previous) * (x - previous);
            peak = std::max (peak, std::abs (static_cast<double> (x)));
            previous = x;
        }
        const double rms = std::sqrt (energy / 512.0);

        const auto m = measureSignal (block.data());
        EXPECT_NEAR (m.rms, rms, 1e-6 * rms);
        EXPECT_NEAR (m.crest, peak / (rms + 1e-9), 1e-5 * peak / (rms + 1e-9));
        EXPECT_NEAR (m.brightness, differenceEnergy / (energy + 1e-12), 1e-5 * differenceEnergy / (energy + 1e-12));
    }
}

TEST (FitnessScores, BrightnessScoreFollowsTheLogRatio)
{
    // The scores follow 0.5 + log2(ratio) / 4, held to 0..1: a ratio of 2 gives 0.75, and 4
    // already reaches 1, so 5 scores no higher.
    const struct { double ratio, score; } cases[] = {
        { 1.0, 0.5 }, { 2.0, 0.75 }, { 0.5, 0.25 }, { 4.0, 1.0 }, { 0.25, 0.0 }, { 5.0, 1.0 }, { 0.2, 0.0 }, { std::sqrt (2.0), 0.625 },
    };
    // Repeating the table at three input levels shows that only the ratio counts, not the absolute
    // brightness.
    for (float input : { 0.01f, 0.3f, 1.7f })
        for (const auto& c : cases)
            EXPECT_NEAR (brightnessScore (static_cast<float> (input * c.ratio), input), c.score, 1e-5)
                << "ratio " << c.ratio << " input " << input;

    // With no brightness on either side the ratio is undefined, and the score must be the neutral
    // 0.5 exactly.
    EXPECT_EQ (brightnessScore (0.0f, 0.0f), 0.5f);
}

TEST (FitnessScores, CompressionScoreComparesCrests)
{
    // The scores follow 1 - (output - 1) / (input - 1 + 0.2), held to 0..1. Output 2.5 from input
    // 4 gives 1 - 1.5 / 3.2, about 0.53. The 0.2 keeps the divisor above zero when the input crest
    // is already 1.
    const struct { float outputCrest, inputCrest; double score; } cases[] = {
        { 1.4142135f, 1.4142135f, 1.0 - 0.4142135 / 0.6142135 }, // a sine left as it was: about 0.326
        { 1.0f, 1.0f, 1.0 },
        { 1.0f, 1.5f, 1.0 },
        { 1.0f, 4.0f, 1.0 },
        { 1.0f, 22.6f, 1.0 },
        { 1.7f, 1.5f, 0.0 },   // 0.2 above the input
        { 3.0f, 1.5f, 0.0 },
        { 2.5f, 4.0f, 1.0 - 1.5 / 3.2 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (compressionScore (c.outputCrest, c.inputCrest), c.score, 1e-5)
            << "output crest " << c.outputCrest << " input crest " << c.inputCrest;
}

TEST (FitnessScores, BellPeaksAtTheGoalPoint)
{
    // The goal slides the target along a line: brightness 0.25 + 0.55 goal, compression 0.8 - 0.5
    // goal.
    const struct { float goal, brightness, compression; } goalPoints[] = {
        { 0.0f, 0.25f, 0.8f }, { 0.5f, 0.525f, 0.55f }, { 1.0f, 0.8f, 0.3f },
    };
    for (const auto& c : goalPoints)
    {
        EXPECT_NEAR (fitnessFromScores (c.brightness, c.compression, c.goal), 1.0, 1e-6) << "goal " << c.goal;
        // Away from the goal the bell falls with the squared distance over 0.1568.
        EXPECT_NEAR (fitnessFromScores (c.brightness + 0.28f, c.compression, c.goal), std::exp (-0.5), 1e-5);
        // 0.28 squared is 0.0784, half of 0.1568, so a shift on one axis leaves exp(-0.5), about
        // 0.61. At goal 1 the shifted brightness is 1.08, so the bell must not clamp its inputs.
        EXPECT_NEAR (fitnessFromScores (c.brightness, c.compression - 0.28f, c.goal), std::exp (-0.5), 1e-5);
    }
}

TEST (FitnessScores, NeverFallsBelowTheFloor)
{
    // The target at goal 0 is (0.25, 0.8), so these scores miss it by 0.75 and 0.8: squares
    // summing to 1.2025, the farthest corner for goals in 0..1.
    EXPECT_NEAR (fitnessFromScores (1.0f, 0.0f, 0.0f), fitnessFloor, 1e-7);
    EXPECT_NEAR (fitnessFloor, 4.7e-4, 0.05e-4);

    double lowest = 1.0;
    for (int g = 0; g <= 20; ++g)
        for (int b = 0; b <= 20; ++b)
            for (int c = 0; c <= 20; ++c)
                lowest = std::min (lowest, static_cast<double> (fitnessFromScores (b / 20.0f, c / 20.0f, g / 20.0f)));
    // The factor leaves room for single-precision rounding at the corner where the floor is
    // actually reached.
    EXPECT_GE (lowest, fitnessFloor * 0.9999);
}

namespace
{
// The preview assembled from the separately tested pieces: drive, peaking filter, biased shaper
// with its bias output removed, shelf; measured and scored against the snapshot.
double assembledFitness (const Genome& genome, int profileRow, float goal, float drive, const Block& snapshot, double rate)
{
    // The row indexes the table directly, without the clamping that evaluateFitness applies to its
    // mode, so callers must pass a valid row.
    const auto voice = decodeGenome (genome, modeProfiles[profileRow]);
    Biquad peak, shelf;
    designPeaking (peak, rate, voice.peakFreq, 0.8f, voice.peakGainDb);
    designHighShelf (shelf, rate, 2500.0f, voice.shelfGainDb);
    // The shaper's output for a zero input. Subtracting it before the shelf makes silence come out
    // as zero, so the bias adds no constant offset to the measured block.
    const float dc = shapeSample (voice.bias, voice.shape);
    Block out {};
    for (size_t j = 0; j < out.size(); ++j)
        out[j] = processBiquad (shelf, shapeSample (processBiquad (peak, drive * snapshot[j]) + voice.bias, voice.shape) - dc);
    const auto in = measureSignal (snapshot.data());
    const auto m = measureSignal (out.data());
    return fitnessFromScores (brightnessScore (m.brightness, in.brightness), compressionScore (m.crest, in.crest), goal);
}
} // namespace

TEST (EvaluateFitness, ScoresThePreviewOfTheGenomesVoicing)
{
    const auto noiseBlock = fromVector (dsptest::noise (fitnessBlockSize, 0.2f, 77u));
    const auto sineBlock = fromVector (dsptest::sine (fitnessBlockSize, 220.0, 44100.0, 0.3f));

    Genome bright = uniformGenome (0.5f);
    bright.genes[4] = 1.0f;
    Genome dark = uniformGenome (0.5f);
    dark.genes[4] = 0.0f;
    dark.genes[1] = 0.9f;

    const struct
    {
        Genome genome;
        // The mode goes to evaluateFitness and the row to the reference path; they differ where
        // clamping is tested, -1 landing on row 0 and 7 on row 2.
        int mode, row;
        float goal, drive;
        const Block* snapshot;
        double rate;
    } cases[] = {
        { uniformGenome (0.5f), 0, 0, 0.5f, 3.0f, &noiseBlock, 44100.0 },
        { bright, 1, 1, 0.9f, 10.0f, &sineBlock, 44100.0 },
        { dark, 2, 2, 0.1f, 40.0f, &sineBlock, 48000.0 },
        { uniformGenome (0.2f), -1, 0, 0.3f, 2.0f, &noiseBlock, 96000.0 }, // mode indices are clamped
        { uniformGenome (0.8f), 7, 2, 0.7f, 5.0f, &noiseBlock, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " goal " << c.goal << " drive " << c.drive);
        const auto in = measureSignal (c.snapshot->data());
        const float fitness = evaluateFitness (c.genome, c.mode, c.goal, c.drive, c.snapshot->data(), in.crest, in.brightness, c.rate);
        // Exact equality means both paths must do the same arithmetic in the same order and
        // precision; regrouping a sum in one of them can fail this.
        EXPECT_EQ (fitness, static_cast<float> (assembledFitness (c.genome, c.row, c.goal, c.drive, *c.snapshot, c.rate)));
        EXPECT_GE (fitness, fitnessFloor * 0.9999);
        EXPECT_LE (fitness, 1.0f);
    }

    // The brightness the shelf adds shows in the score: the bright voice suits a bright goal better.
    const auto in = measureSignal (noiseBlock.data());
    EXPECT_GT (evaluateFitness (bright, 0, 1.0f, 2.0f, noiseBlock.data(), in.crest, in.brightness, 44100.0),
               evaluateFitness (dark, 0, 1.0f, 2.0f, noiseBlock.data(), in.crest, in.brightness, 44100.0));
}

TEST (EvaluateFitness, SilenceMeasuresAsNothingChanged)
{
    // All-zero snapshot: brightness score 0.5, compression score 0, whatever the genome.
    Block zeros {};
    for (float goal : { 0.0f, 0.3f, 0.5f, 1.0f })
        for (float gene : { 0.0f, 0.5f, 1.0f })
        {
            // At goal 0.5 the target is (0.525, 0.55), so the squared distance is 0.0006 + 0.3025
            // and the result about 0.145.
            const double bg = 0.25 + 0.55 * goal, cg = 0.8 - 0.5 * goal;
            const double expected = std::exp (-((0.5 - bg) * (0.5 - bg) + cg * cg) / 0.1568);
            EXPECT_NEAR (evaluateFitness (uniformGenome (gene), 2, goal, 50.0f, zeros.data(), 0.0f, 0.0f, 44100.0), expected, 1e-6)
                << "goal " << goal << " gene " << gene;
        }
}

TEST (EvaluateFitness, KeepsNoStateBetweenCalls)
{
    const auto a = fromVector (dsptest::noise (fitnessBlockSize, 0.3f, 5u));
    const auto b = fromVector (dsptest::sine (fitnessBlockSize, 3000.0, 44100.0, 0.9f));
    const auto ma = measureSignal (a.data()), mb = measureSignal (b.data());
    const Genome genome = uniformGenome (0.35f);

    const float first = evaluateFitness (genome, 1, 0.4f, 8.0f, a.data(), ma.crest, ma.brightness, 44100.0);
    // Changes genome, mode, goal, drive, snapshot and rate at once, so that anything kept from
    // this call would be likely to show in the repeat.
    const float other = evaluateFitness (uniformGenome (0.9f), 2, 0.9f, 30.0f, b.data(), mb.crest, mb.brightness, 48000.0);
    const float again = evaluateFitness (genome, 1, 0.4f, 8.0f, a.data(), ma.crest, ma.brightness, 44100.0);
    // Without this, a function that returned the same number for everything would pass the repeat
    // check.
    EXPECT_NE (first, other);
    EXPECT_EQ (std::memcmp (&first, &again, sizeof (float)), 0);
}

TEST (EvaluateFitness, StaysWithinTheBellForAnyGenomeAndGoal)
{
    const auto snapshot = fromVector (dsptest::noise (fitnessBlockSize, 0.4f, 99u));
    const auto in = measureSignal (snapshot.data());
    // The fixed seed makes a failing trial number reproducible.
    dsptest::ReferenceXorshift random { 4242u };
    for (int trial = 0; trial < 200; ++trial)
    {
        Genome genome;
        for (auto& gene : genome.genes)
            gene = random.uniform();
        const float goal = random.uniform();
        const float drive = 1.0f + 100.0f * random.uniform();
        const float fitness = evaluateFitness (genome, trial % 3, goal, drive, snapshot.data(), in.crest, in.brightness, 44100.0);
        ASSERT_GE (fitness, fitnessFloor * 0.9999) << "trial " << trial;
        ASSERT_LE (fitness, 1.0f) << "trial " << trial;
    }
}
