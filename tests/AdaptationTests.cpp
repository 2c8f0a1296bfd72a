/*
 * Checks the genetic search that tunes the pedal, first as plain functions on a Population and
 * then through the engine that decides when to run it. Results are compared exactly with a
 * reference xorshift generator, so the number and order of random draws are part of the contract,
 * and the generator state shows how many draws were taken. The first half follows one generation:
 * seed, score, choose parents, blend, mutate, clamp. The second half feeds the engine chunks of
 * audio and watches its search timer, level gate, drift clock and two populations. A search step
 * replaces the individuals it scored, so tests copy the population before a step and compare
 * afterwards.
 */
#include "DspTestHelpers.h"
#include "pedal/Adaptation.h"
#include "pedal/VivivurDezidoriDSP.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

using dsptest::ReferenceXorshift;
using dsptest::sameGenome;
using dsptest::stateAfter;

namespace
{
using Block = std::array<float, fitnessBlockSize>;

// Draws one search step takes: three per bred slot plus four per gene.
constexpr int drawsPerBredSlot = 1 + 1 + 1 + 5 * 4;
// Eight individuals of five genes, each gene one normal made from four uniforms: 160 draws. These
// literals must move together with the population size, gene count or draws per normal, or the
// state checks below fail.
constexpr int drawsPerSeeding = 8 * 5 * 4;

Block noiseBlock (std::uint32_t seed, float amplitude = 0.3f)
{
    const auto v = dsptest::noise (fitnessBlockSize, amplitude, seed);
    Block b {};
    std::copy (v.begin(), v.end(), b.begin());
    return b;
}

// The smoothed and target genomes start on individual 0, so a seeded population is complete and
// can go straight into a search step.
Population seeded (std::uint32_t seed, float origin)
{
    Population p;
    seedPopulation (p, seed, origin);
    return p;
}

// Compares raw bytes, so the generator state, scores, target and smoothed genome must match as
// well as the genes. It is stricter than float equality: 0.0f and -0.0f count as different here.
bool samePopulation (const Population& a, const Population& b)
{
    return std::memcmp (&a, &b, sizeof (Population)) == 0;
}

// Strict comparison keeps the earliest of equal scores, the same tie rule the search step is held
// to.
int firstBest (const Population& p)
{
    int best = 0;
    for (int i = 1; i < Population::numIndividuals; ++i)
        if (p.fitnessValues[i] > p.fitnessValues[best])
            best = i;
    return best;
}
} // namespace

TEST (Xorshift, DrawsFollowTheShiftTripleFromEachSeed)
{
    // The first state from seed 1 is the generator's well-known first output.
    std::uint32_t one = 1;
    // By hand with shifts 13, 17 and 5: 1 ^ (1 << 13) is 8193, the right shift by 17 adds nothing,
    // and 8193 ^ (8193 << 5) is 8193 ^ 262176 = 270369.
    nextUniform (one);
    EXPECT_EQ (one, 270369u);

    // Zero is left out because xorshift maps a zero state to itself and would never leave it.
    for (std::uint32_t seed : { leftSeed, rightSeed, 1u, 0xFFFFFFFFu })
    {
        ReferenceXorshift reference { seed };
        std::uint32_t state = seed;
        for (int i = 0; i < 32; ++i)
        {
            const float u = nextUniform (state);
            ASSERT_EQ (u, reference.uniform()) << "seed " << seed << " draw " << i;
            ASSERT_EQ (state, reference.state);
            ASSERT_GE (u, 0.0f);
            ASSERT_LT (u, 1.0f);
            // Scaling by 2^24 is exact in a float, so a fractional part here would mean the draw
            // carried bits below the grid. Staying on the grid is also what keeps the largest draw
            // below 1 instead of rounding up to it.
            ASSERT_EQ (u * 16777216.0f, std::floor (u * 16777216.0f)); // on the 2^-24 grid
        }

        ReferenceXorshift normalReference { seed };
        state = seed;
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_EQ (approxNormal (state), normalReference.normal()) << "seed " << seed << " normal " << i;
            // Equal values alone could hide an extra or missing draw; equal states prove that both
            // generators used the same number.
            ASSERT_EQ (state, normalReference.state);
        }
    }
}

TEST (Xorshift, ApproxNormalHasZeroMeanAndUnitVariance)
{
    std::uint32_t state = leftSeed;
    double sum = 0.0, squares = 0.0, largest = 0.0;
    const int draws = 200000;
    for (int i = 0; i < draws; ++i)
    {
        const double x = approxNormal (state);
        sum += x;
        squares += x * x;
        largest = std::max (largest, std::abs (x));
    }
    // With 200000 draws the standard error of the mean is about 0.0022, so a tolerance of 0.01
    // leaves more than four of them while still catching a real bias.
    EXPECT_NEAR (sum / draws, 0.0, 0.01);
    EXPECT_NEAR (squares / draws, 1.0, 0.01);
    // Four uniforms sum to between 0 and 4 with variance 4/12 = 1/3. Centring by 2 and scaling by
    // the square root of 3 gives unit variance, and no value can then lie further out than 2 *
    // 1.7320508, about 3.46.
    EXPECT_LE (largest, 2.0 * 1.7320508 + 1e-6);
}

TEST (Seeding, GenesComeFromTheSeedAroundTheOrigin)
{
    for (float origin : { 0.0f, 0.5f, 1.0f })
        for (std::uint32_t seed : { leftSeed, rightSeed })
        {
            SCOPED_TRACE (testing::Message() << "origin " << origin << " seed " << seed);
            Population p;
            // Stale values are planted on purpose: seeding has to overwrite both the score and the
            // generator state, not build on what was there.
            p.fitnessValues[3] = 0.7f;
            p.rngState = 99u;
            seedPopulation (p, seed, origin);

            ReferenceXorshift reference { seed };
            for (const auto& individual : p.individuals)
                for (int g = 0; g < Genome::numGenes; ++g)
                {
                    // Only gene 0 follows the origin: 0 gives 0.3, 0.5 gives 0.5 and 1 gives 0.7.
                    // The reference draws run through individuals first and genes second, so
                    // swapping the loops in the seeding would fail here.
                    const float centre = g == 0 ? 0.3f + 0.4f * origin : 0.5f;
                    const float expected = std::min (1.0f, std::max (0.0f, centre + reference.normal() * 0.15f));
                    ASSERT_EQ (individual.genes[g], expected) << "gene " << g;
                }

            EXPECT_EQ (p.rngState, stateAfter (seed, drawsPerSeeding));
            for (float f : p.fitnessValues)
                EXPECT_EQ (f, 0.0f);
            EXPECT_TRUE (sameGenome (p.target, p.individuals[0]));
            EXPECT_TRUE (sameGenome (p.smoothed, p.individuals[0]));
        }
}

TEST (Seeding, OriginCentresTheShapeGeneAndClampsTheSpread)
{
    const struct { float origin; double shapeCentre; } cases[] = { { 0.0f, 0.3 }, { 0.5f, 0.5 }, { 1.0f, 0.7 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "origin " << c.origin);
        double sum[Genome::numGenes] = {}, squares[Genome::numGenes] = {};
        int atLimit = 0, count = 0;
        for (std::uint32_t seed = 1; seed <= 2000; ++seed)
        {
            // The multiplication wraps modulo 2^32. Because the factor is odd, the 2000 small
            // counters become 2000 different, non-zero and widely scattered seeds, which gives
            // 16000 individuals per origin.
            const auto p = seeded (seed * 2654435761u, c.origin);
            for (const auto& individual : p.individuals)
            {
                ++count;
                for (int g = 0; g < Genome::numGenes; ++g)
                {
                    const float gene = individual.genes[g];
                    ASSERT_GE (gene, 0.0f);
                    ASSERT_LE (gene, 1.0f);
                    sum[g] += gene;
                    squares[g] += static_cast<double> (gene) * gene;
                }
                if (exactlyEqual (individual.genes[0], 0.0f) || exactlyEqual (individual.genes[0], 1.0f))
                    ++atLimit;
            }
        }

        // Gene 0 is checked for its mean only, since clamping an off-centre spread narrows it
        // slightly. The other genes sit at 0.5, where the clamp is almost never reached, so their
        // standard deviation can be checked too.
        EXPECT_NEAR (sum[0] / count, c.shapeCentre, 0.01);
        for (int g = 1; g < Genome::numGenes; ++g)
        {
            EXPECT_NEAR (sum[g] / count, 0.5, 0.01) << "gene " << g;
            EXPECT_NEAR (std::sqrt (squares[g] / count - (sum[g] / count) * (sum[g] / count)), 0.15, 0.01) << "gene " << g;
        }

        // Centred 0.2 from an end, the spread crosses it now and then and stops exactly there.
        if (! exactlyEqual (c.origin, 0.5f))
        {
            // At origin 0 the centre is 0.3, two standard deviations of 0.15 from the end, and
            // roughly 2% of the values reach the clamp. The bound asks for more than 0.5%, that is
            // 80 of 16000.
            EXPECT_GT (atLimit, count / 200);
        }
        else
        {
            EXPECT_EQ (atLimit, 0);
        }
    }
}

TEST (ParentChoice, FollowsTheWeights)
{
    for (int favourite = 0; favourite < Population::numIndividuals; ++favourite)
    {
        float weights[Population::numIndividuals] = {};
        weights[favourite] = 1.0f;
        Population p;
        // The state is set by hand because this population never went through seeding, which would
        // normally supply it.
        p.rngState = 777u;
        for (int draw = 0; draw < 200; ++draw)
            ASSERT_EQ (pickParent (p, weights, 1.0f), favourite);
    }

    // Equal weights: the draw picks its eighth of the range, one draw per choice.
    const float equal[Population::numIndividuals] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    Population p;
    p.rngState = leftSeed;
    ReferenceXorshift reference { leftSeed };
    int histogram[Population::numIndividuals] = {};
    for (int draw = 0; draw < 8000; ++draw)
    {
        const int choice = pickParent (p, equal, 8.0f);
        // With eight weights of 1 the draw is scaled to the range 0 to 8 and its whole part is the
        // index: a uniform of 0.3 becomes 2.4 and picks individual 2.
        ASSERT_EQ (choice, static_cast<int> (std::floor (reference.uniform() * 8.0f)));
        ASSERT_EQ (p.rngState, reference.state);
        ++histogram[choice];
    }
    // Each index expects 8000 / 8 = 1000 hits with a standard deviation near 30, so 120 is about
    // four deviations.
    for (int count : histogram)
        EXPECT_NEAR (count, 1000, 120);
}

TEST (SearchStep, ScoresEveryIndividualAndAimsAtTheBest)
{
    const auto snapshot = noiseBlock (21u);
    const auto input = measureSignal (snapshot.data());
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto p = seeded (leftSeed, 0.6f);
        // After the step the scores still belong to these parents, while the individuals array
        // already holds their children. Scoring the new individuals instead would not match.
        const auto before = p;
        runSearchStep (p, snapshot.data(), 44100.0, mode, 0.5f, 0.5f, 0.4f, 6.0f);

        for (int i = 0; i < Population::numIndividuals; ++i)
            EXPECT_EQ (p.fitnessValues[i], evaluateFitness (before.individuals[i], mode, 0.4f, 6.0f, snapshot.data(),
                                                            input.crest, input.brightness, 44100.0));
        EXPECT_TRUE (sameGenome (p.target, before.individuals[firstBest (p)]));
        // The smoothed genome belongs to the audio path; a step never touches it.
        EXPECT_TRUE (sameGenome (p.smoothed, before.smoothed));
    }
}

namespace
{
// One generation bred again from its written definition, with the reference generator: parents by
// weight, blend of the second parent towards the first by a uniform, mutation scaled by
// "Variation" and the mode's mutation scale, genes clamped; slot 0 keeps the best when selection
// is above 0.02.
Population referenceBreed (const Population& scored, const Population& parents, int mode, float variation, float selection)
{
    int best = 0;
    for (int i = 1; i < Population::numIndividuals; ++i)
        if (scored.fitnessValues[i] > scored.fitnessValues[best])
            best = i;

    float weights[Population::numIndividuals];
    float total = 0.0f;
    for (int i = 0; i < Population::numIndividuals; ++i)
    {
        // Weights are relative to the best score, so the best weighs exactly 1, nothing weighs
        // more, and the total stays between 1 and 8 without overflow. At selection 0.5, a score
        // 0.1 behind gives exp (-0.8), about 0.45. At selection 0 every weight is 1 and parents
        // are chosen evenly.
        weights[i] = std::exp ((scored.fitnessValues[i] - scored.fitnessValues[best]) * (16.0f * selection));
        total += weights[i];
    }

    // Starts from the parents' state, because the state in the scored population has already been
    // advanced by the step under test.
    ReferenceXorshift random { parents.rngState };
    // Walks along the weights, subtracting until the remainder reaches zero or less: with weights
    // of 1, a start of 2.4 goes to 1.4, 0.4 and -0.6 and returns index 2. The last index is
    // returned without a test, so a remainder left by rounding still yields a valid parent.
    const auto pick = [&] {
        float r = random.uniform() * total;
        for (int i = 0; i < Population::numIndividuals - 1; ++i)
            if ((r -= weights[i]) <= 0.0f)
                return i;
        return Population::numIndividuals - 1;
    };

    // Scores and the smoothed genome are carried over from the result under test, so comparing
    // against this population says nothing about them; the scoring test above covers both.
    // Individuals, state and target are worked out here.
    Population next = scored;
    int slot = 0;
    // The kept individual takes slot 0 and uses no draws, so breeding then starts at slot 1 and
    // the generation takes 7 * 23 = 161 draws instead of 184.
    if (selection > 0.02f)
        next.individuals[slot++] = parents.individuals[best];
    const float sigma = variation * modeProfiles[mode].mutationScale;
    for (; slot < Population::numIndividuals; ++slot)
    {
        // The parents are picked in separate statements to fix the draw order: first parent,
        // second parent, blend factor, then the mutations. The comparison is bit for bit, so
        // neither this order nor the arithmetic below can be rearranged.
        const auto& a = parents.individuals[pick()];
        const auto& b = parents.individuals[pick()];
        // One blend factor serves all genes of a child, so before mutation the child lies on the
        // straight line between its parents. A factor near 1 favours the first parent.
        const float alpha = random.uniform();
        for (int g = 0; g < Genome::numGenes; ++g)
            next.individuals[slot].genes[g] = std::min (1.0f, std::max (0.0f, ((1.0f - alpha) * b.genes[g] + alpha * a.genes[g]) + sigma * random.normal()));
    }
    next.rngState = random.state;
    next.target = parents.individuals[best];
    return next;
}
} // namespace

TEST (SearchStep, BreedsTheNextGenerationByWeightedBlendAndMutation)
{
    // The selections lie on both sides of the 0.02 limit, from 0 and 0.01 up to 0.03 and 1. A
    // variation of 0 removes the mutation but still has to use its draws.
    const struct { int mode; float variation, selection; std::uint32_t input; } cases[] = {
        { 0, 0.5f, 0.5f, 1u }, { 1, 1.0f, 0.0f, 2u }, { 2, 0.8f, 1.0f, 3u }, { 2, 0.0f, 0.01f, 4u }, { 0, 1.0f, 0.03f, 5u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " variation " << c.variation << " selection " << c.selection);
        auto p = seeded (leftSeed, 0.5f);
        for (int generation = 0; generation < 6; ++generation)
        {
            const auto before = p;
            // Seeds are spaced by 100 per case, so generation 2 of input 3 uses seed 302 and no
            // two cases share a snapshot.
            const auto snapshot = noiseBlock (c.input * 100u + static_cast<std::uint32_t> (generation), 0.4f);
            runSearchStep (p, snapshot.data(), 44100.0, c.mode, c.variation, c.selection, 0.5f, 8.0f);
            const auto expected = referenceBreed (p, before, c.mode, c.variation, c.selection);
            ASSERT_TRUE (samePopulation (p, expected)) << "generation " << generation;
        }
    }
}

TEST (SearchStep, StrictSelectionKeepsTheBestUnchanged)
{
    const auto snapshot = noiseBlock (8u, 0.5f);
    // Exactly 0.02 belongs to the side without an elite: the limit must be exceeded, not just
    // reached.
    const struct { float selection; bool elite; } cases[] = {
        { 0.0f, false }, { 0.01f, false }, { 0.02f, false }, { 0.03f, true }, { 0.5f, true }, { 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "selection " << c.selection);
        auto p = seeded (rightSeed, 0.4f);
        for (int generation = 0; generation < 4; ++generation)
        {
            const auto before = p;
            runSearchStep (p, snapshot.data(), 48000.0, 1, 0.7f, c.selection, 0.6f, 4.0f);
            const auto& best = before.individuals[firstBest (p)];

            const int bred = c.elite ? 7 : 8;
            EXPECT_EQ (p.rngState, stateAfter (before.rngState, bred * drawsPerBredSlot));
            // Works in both directions: with the elite, slot 0 must be the best parent, and
            // without it slot 0 must be a newly bred child that differs from that parent.
            EXPECT_EQ (sameGenome (p.individuals[0], best), c.elite) << "generation " << generation;
        }
    }
}

TEST (SearchStep, ChildrenBredFromDrawsMadeAheadAreTheGeneratorsChildren)
{
    // Without the elite all eight children draw, with it seven: either way the draws made ahead
    // must be the ones the generator would give, and leave it where it would be.
    const float selections[] = { 0.0f, 0.02f, 0.03f, 0.9f };
    for (const float selection : selections)
    {
        SCOPED_TRACE (testing::Message() << "selection " << selection);
        Population fromGenerator[2] = { seeded (leftSeed, 0.3f), seeded (rightSeed, 0.8f) };
        for (int generation = 0; generation < 5; ++generation)
        {
            // Scores are made up so that only breeding is tested. As 5 and 8 share no factor, each
            // generation gives the eight individuals different scores: generation 0 yields 0, 5,
            // 2, 7, 4, 1, 6, 3 tenths, so individual 3 is best, and in generation 1 it is
            // individual 4.
            for (auto& p : fromGenerator)
                for (int i = 0; i < Population::numIndividuals; ++i)
                    p.fitnessValues[i] = 0.1f * static_cast<float> ((i * 5 + generation * 3) % 8);
            Population fromDraws[2] = { fromGenerator[0], fromGenerator[1] };

            GenerationDraws draws[2];
            for (int p = 0; p < 2; ++p)
            {
                // The draws must restart from the state the population holds now, in each
                // generation, and run until drawNext reports the end before they are handed to the
                // breeding.
                draws[p].restart (fromDraws[p].rngState);
                while (draws[p].drawNext())
                    ;
            }
            breedGenerations (fromGenerator, 2, 1, 0.6f, selection);
            breedGenerations (fromDraws, 2, 1, 0.6f, selection, draws);

            for (int p = 0; p < 2; ++p)
                ASSERT_TRUE (samePopulation (fromDraws[p], fromGenerator[p])) << "population " << p << ", generation " << generation;
        }
    }
}

TEST (SearchStep, WithoutVariationChildrenStayBetweenTheirParents)
{
    const auto snapshot = noiseBlock (3u);

    // Counts the children whose genes all lie between those of one and the same pair of parents. A
    // parent may be paired with itself, since both picks can land on one individual, and 1e-6
    // absorbs rounding in the blend.
    const auto childrenWithinSomeParentPair = [] (const Population& parents, const Population& children, int firstBred) {
        int inside = 0;
        for (int slot = firstBred; slot < Population::numIndividuals; ++slot)
        {
            bool found = false;
            for (int a = 0; a < Population::numIndividuals && ! found; ++a)
                for (int b = 0; b < Population::numIndividuals && ! found; ++b)
                {
                    bool all = true;
                    for (int g = 0; g < Genome::numGenes; ++g)
                    {
                        const float lo = std::min (parents.individuals[a].genes[g], parents.individuals[b].genes[g]);
                        const float hi = std::max (parents.individuals[a].genes[g], parents.individuals[b].genes[g]);
                        const float x = children.individuals[slot].genes[g];
                        all = all && x >= lo - 1e-6f && x <= hi + 1e-6f;
                    }
                    found = all;
                }
            inside += found ? 1 : 0;
        }
        return inside;
    };

    for (int mode = 0; mode < 3; ++mode)
    {
        auto still = seeded (leftSeed, 0.5f);
        auto mutated = still;
        for (int generation = 0; generation < 5; ++generation)
        {
            const auto before = still;
            runSearchStep (still, snapshot.data(), 44100.0, mode, 0.0f, 0.5f, 0.5f, 5.0f);
            // Selection 0.5 keeps the best in slot 0, so the count starts at slot 1 and all seven
            // bred children must be inside.
            EXPECT_EQ (childrenWithinSomeParentPair (before, still, 1), 7) << "mode " << mode << " generation " << generation;

            const auto mutatedBefore = mutated;
            runSearchStep (mutated, snapshot.data(), 44100.0, mode, 1.0f, 0.5f, 0.5f, 5.0f);
            // The control: with full variation at least one child has to fall outside every pair,
            // which shows that the check above can fail.
            EXPECT_LT (childrenWithinSomeParentPair (mutatedBefore, mutated, 1), 7) << "mode " << mode << " generation " << generation;
        }
    }
}

TEST (SearchStep, TiesGoToTheLowerIndex)
{
    // On a silent snapshot every voice previews as silence, so all eight fitness values tie.
    const Block silence {};
    for (float selection : { 0.0f, 0.5f })
    {
        auto p = seeded (leftSeed, 0.5f);
        const auto before = p;
        runSearchStep (p, silence.data(), 44100.0, 0, 0.5f, selection, 0.5f, 10.0f);
        for (int i = 1; i < Population::numIndividuals; ++i)
            ASSERT_EQ (p.fitnessValues[i], p.fitnessValues[0]);
        EXPECT_TRUE (sameGenome (p.target, before.individuals[0]));
        if (selection > 0.02f)
        {
            EXPECT_TRUE (sameGenome (p.individuals[0], before.individuals[0]));
        }
    }
}

TEST (SearchStep, NeverBreedsAGeneOutsideItsRange)
{
    auto p = seeded (leftSeed, 1.0f);
    for (int generation = 0; generation < 200; ++generation)
    {
        const auto snapshot = noiseBlock (static_cast<std::uint32_t> (generation + 1), 0.05f + 0.004f * static_cast<float> (generation));
        runSearchStep (p, snapshot.data(), 44100.0, 2, 1.0f, static_cast<float> (generation % 5) * 0.25f, 0.9f, 60.0f);
        // Written as a positive range test, so a gene that is not a number fails as well, because
        // both comparisons would be false for it.
        for (const auto& individual : p.individuals)
            for (float gene : individual.genes)
                ASSERT_TRUE (gene >= 0.0f && gene <= 1.0f) << "generation " << generation;
    }
}

TEST (SearchGoal, DezidoriDriftsAroundTheFitnessKnobWithinRange)
{
    // The drift is a sine with a 45 s period and a depth of 0.15, added to the knob in mode 2 only
    // and then clamped. A quarter period is 11.25 s, so 0.5 becomes 0.65 there and 0.35 at 33.75
    // s, while modes 0 and 1 return the knob unchanged.
    const struct { int mode; float fitness, lfoTime, goal; } cases[] = {
        { 2, 1.0f, 11.25f, 1.0f },   // sine at its top: clamped, not 1.15
        { 2, 1.0f, 33.75f, 0.85f },  // sine at its bottom
        { 2, 0.5f, 11.25f, 0.65f },
        { 2, 0.5f, 33.75f, 0.35f },
        { 2, 0.5f, 56.25f, 0.65f },  // one 45 s period later
        { 2, 0.0f, 33.75f, 0.0f },
        { 2, 0.4f, 0.0f, 0.4f },     // the drift starts at phase 0
        { 0, 1.0f, 11.25f, 1.0f },
        { 0, 0.5f, 11.25f, 0.5f },
        { 1, 0.5f, 33.75f, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (searchGoal (c.mode, c.fitness, c.lfoTime), c.goal, 1e-5)
            << "mode " << c.mode << " fitness " << c.fitness << " at " << c.lfoTime << " s";

    // At "Fitness" 1 the goal sits at 1 for the half of each period in which the sine is positive.
    for (int step = 1; step < 180; ++step)
    {
        const float t = static_cast<float> (step) * 0.5f;
        // The sine crosses zero every 22.5 s, which is every 45 steps of 0.5 s. Rounding decides
        // its sign there, so those points are skipped.
        if (step % 90 == 0 || step % 45 == 0)
            continue; // zero crossings
        const bool rising = std::sin (t * 6.2831855f / 45.0f) > 0.0f;
        EXPECT_EQ (exactlyEqual (searchGoal (2, 1.0f, t), 1.0f), rising) << t << " s";
    }
}

namespace
{
// Alternating signs give every sample the same magnitude, so the measured level equals the value
// exactly while the mean stays at zero.
void fillHistory (VivivurDezidoriDSP& engine, float value)
{
    for (int j = 0; j < VivivurDezidoriDSP::historySize; ++j)
        engine.history[j] = (j % 2 == 0) ? value : -value;
}

void processSilence (VivivurDezidoriDSP& engine, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    engine.process (buffer);
}
} // namespace

TEST (AdaptationTrigger, LevelGateNeedsMoreThanItsThreshold)
{
    // The nextafter entry is the smallest float above 0.003, which pins the gate to "greater than"
    // and not "at least".
    const struct { float level; bool advances; } cases[] = {
        { 0.0f, false }, { 0.003f, false }, { std::nextafter (0.003f, 1.0f), true }, { 0.01f, true },
    };
    for (const auto& c : cases)
    {
        auto engine = dsptest::makeEngine (44100.0, 512, {});
        processSilence (*engine, 512);
        fillHistory (*engine, c.level);
        ASSERT_EQ (historyLevel (engine->history), c.level);

        const float lfoBefore = engine->lfoTime;
        engine->updateAdaptation (512);
        const float dt = 512.0f / 44100.0f;
        EXPECT_EQ (engine->searchTimer, c.advances ? dt : 0.0f) << "level " << c.level;
        EXPECT_EQ (engine->lfoTime, lfoBefore + dt) << "the drift runs whatever the level";
    }
}

TEST (AdaptationTrigger, SearchStepGetsTheSnapshotSettingsAndGoalOfItsMode)
{
    const auto loud = dsptest::noise (VivivurDezidoriDSP::historySize, 0.4f, 55u);
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        dsptest::Settings settings;
        settings.mode = mode;
        settings.fitness = 1.0f;
        settings.variation = 0.3f;
        settings.selection = 0.7f;
        settings.origin = 0.8f;
        auto engine = dsptest::makeEngine (44100.0, 512, settings);
        processSilence (*engine, 512);

        std::copy (loud.begin(), loud.end(), engine->history);
        // The write position marks the oldest sample, so the snapshot has to be unrolled from
        // there: element 0 comes from index 100 and the reading wraps to index 0 after the end. A
        // non-zero position is needed to tell this from a plain copy.
        engine->historyWritePosition = 100;
        const float interval = modeProfiles[mode].searchInterval;
        const float dt = 512.0f / 44100.0f;
        // One chunk short of the interval, so the single update below brings the timer to the
        // interval and makes exactly one step due.
        engine->searchTimer = interval - dt;
        engine->lfoTime = 11.25f - dt; // the drift at its top once the chunk is counted

        // Copied before the update so both start from the same genes and generator state. Outside
        // mode 1 the second copy is never stepped, and it then proves that the engine left
        // population 1 alone.
        Population expected[2] = { engine->populations[0], engine->populations[1] };
        Population unclamped = engine->populations[0];
        Block snapshot {};
        for (int j = 0; j < fitnessBlockSize; ++j)
            snapshot[static_cast<size_t> (j)] = loud[static_cast<size_t> ((100 + j) % fitnessBlockSize)];
        const float drive = engine->driveSmoother.getTargetValue();
        // "Fitness" 1: in "Dezidori" the drift at its top would take it to 1.15, which is clamped.
        const float goal = 1.0f;
        const auto path = engine->getProcessingPath();
        runSearchStep (expected[0], snapshot.data(), 44100.0, mode, 0.3f, 0.7f, goal, drive, path);
        if (mode == 1)
            runSearchStep (expected[1], snapshot.data(), 44100.0, mode, 0.3f, 0.7f, goal, drive, path);
        runSearchStep (unclamped, snapshot.data(), 44100.0, mode, 0.3f, 0.7f, 1.15f, drive, path);

        engine->updateAdaptation (512);
        EXPECT_TRUE (samePopulation (engine->populations[0], expected[0]));
        EXPECT_TRUE (samePopulation (engine->populations[1], expected[1]));
        EXPECT_FALSE (samePopulation (engine->populations[0], unclamped)); // the goal matters
        EXPECT_NEAR (engine->searchTimer, 0.0f, 1e-6f);
    }
}

namespace
{
// Feeds the same input to both channels in host blocks of the given size and returns what
// `observe` reads from the engine after each block.
template <typename Observe>
auto observePerBlock (VivivurDezidoriDSP& engine, const std::vector<float>& input, int blockSize, Observe observe)
{
    std::vector<decltype (observe (engine))> observations;
    // Only whole blocks are fed; samples left over at the end are dropped. The observers return by
    // value, so an earlier entry does not change when later blocks run.
    for (size_t start = 0; start + static_cast<size_t> (blockSize) <= input.size(); start += static_cast<size_t> (blockSize))
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, blockSize);
        engine.process (buffer);
        observations.push_back (observe (engine));
    }
    return observations;
}

// Population 0's generator state after each block: it moves exactly when a search step runs.
std::vector<std::uint32_t> statesPerBlock (VivivurDezidoriDSP& engine, const std::vector<float>& input, int blockSize)
{
    return observePerBlock (engine, input, blockSize, [] (const VivivurDezidoriDSP& e) { return e.populations[0].rngState; });
}
} // namespace

TEST (AdaptationTrigger, FinchSearchesFirstOnTheThirteenthChunkAfterAModeChange)
{
    dsptest::Settings settings;
    settings.mode = 2;
    auto engine = dsptest::makeEngine (44100.0, 512, settings);
    // Moves the search on in another mode and leaves a loud history behind, so after the mode
    // change the level gate is open from the first chunk.
    statesPerBlock (*engine, dsptest::noise (512 * 20, 0.5f, 1u), 512);

    engine->setParameter (5, 0.0f);
    const auto states = statesPerBlock (*engine, dsptest::noise (512 * 14, 0.5f, 2u), 512);
    const auto seededState = stateAfter (leftSeed, drawsPerSeeding);
    for (int chunk = 1; chunk <= 12; ++chunk)
        EXPECT_EQ (states[static_cast<size_t> (chunk - 1)], seededState) << "chunk " << chunk;
    // A chunk lasts 512 / 44100, about 0.01161 s. Twelve add up to 0.1393 s, below this mode's
    // 0.15 s interval, and the thirteenth reaches 0.1509 s. Only about 0.0009 s remains, so chunk
    // 14 cannot trigger again.
    EXPECT_EQ (states[12], stateAfter (seededState, 7 * drawsPerBredSlot)) << "chunk 13";
    EXPECT_EQ (states[13], states[12]) << "chunk 14";
}

TEST (AdaptationTrigger, LongChunksRunOneStepEachAndBankTheExcess)
{
    const int chunk = 8192;
    const float dt = static_cast<float> (chunk) / 44100.0f;
    auto engine = dsptest::makeEngine (44100.0, chunk, {});

    // The first chunk after prepare meets an empty history, so it only fills it.
    auto input = dsptest::noise (chunk * 9, 0.5f, 4u);
    // Pads with silence: chunks 0 to 8 are loud and 9 to 13 are silent.
    input.resize (static_cast<size_t> (chunk * 14), 0.0f);
    const auto states = statesPerBlock (*engine, std::vector<float> (input.begin(), input.begin() + chunk), chunk);
    EXPECT_EQ (states[0], stateAfter (leftSeed, drawsPerSeeding));

    float expectedTimer = 0.0f;
    std::uint32_t previous = states[0];
    int quietSteps = 0;
    for (int k = 1; k < 14; ++k)
    {
        // The history a chunk sees is the one the previous chunk left: loud up to chunk 9.
        if (k <= 9)
            expectedTimer += dt;
        // A chunk lasts about 0.1858 s, so each loud one runs a step and banks about 0.0358 s.
        // After chunk 9 the timer holds about 0.322 s, enough for steps on chunks 10 and 11
        // although the history is silent by then, leaving about 0.022 s.
        const bool due = expectedTimer >= 0.15f;
        if (due)
            expectedTimer -= 0.15f;
        quietSteps += (due && k > 9) ? 1 : 0;

        const auto state = statesPerBlock (*engine, std::vector<float> (input.begin() + k * chunk, input.begin() + (k + 1) * chunk), chunk)[0];
        EXPECT_EQ (state, due ? stateAfter (previous, 7 * drawsPerBredSlot) : previous) << "chunk " << k;
        // Exact equality holds only while the expected timer repeats the engine's additions and
        // subtractions one by one; a closed formula would round differently.
        EXPECT_EQ (engine->searchTimer, expectedTimer) << "chunk " << k;
        previous = state;
    }
    EXPECT_GE (quietSteps, 2);
    EXPECT_LT (engine->searchTimer, 0.15f);
}

TEST (AdaptationTrigger, SilenceNeverSearches)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        dsptest::Settings settings;
        settings.mode = mode;
        auto engine = dsptest::makeEngine (44100.0, 512, settings);
        // 200 blocks are about 2.3 s, many times the 0.15 s interval of mode 0, so an open gate
        // would have shown itself.
        for (int block = 0; block < 200; ++block)
            processSilence (*engine, 512);
        EXPECT_EQ (engine->searchTimer, 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            const auto& p = engine->populations[c];
            EXPECT_EQ (p.rngState, stateAfter (c == 0 ? leftSeed : rightSeed, drawsPerSeeding)) << "mode " << mode;
            EXPECT_TRUE (sameGenome (p.smoothed, p.individuals[0]));
            EXPECT_TRUE (sameGenome (p.target, p.individuals[0]));
        }
    }
}

TEST (AdaptationTrigger, SpeciesBreedsBothPopulationsOtherModesOnlyTheFirst)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        dsptest::Settings settings;
        settings.mode = mode;
        auto engine = dsptest::makeEngine (44100.0, 512, settings);
        const auto input = dsptest::noise (44100 * 2, 0.4f, 9u);
        dsptest::run (*engine, { input, input }, { 512 });

        const auto& left = engine->populations[0];
        const auto& right = engine->populations[1];
        EXPECT_NE (left.rngState, stateAfter (leftSeed, drawsPerSeeding));
        if (mode == 1)
        {
            EXPECT_NE (right.rngState, stateAfter (rightSeed, drawsPerSeeding));
            EXPECT_FALSE (sameGenome (left.target, right.target));
            EXPECT_FALSE (sameGenome (left.smoothed, right.smoothed));
        }
        else
        {
            // Seeded with the rest but left alone: neither bred nor smoothed.
            EXPECT_EQ (right.rngState, stateAfter (rightSeed, drawsPerSeeding));
            EXPECT_TRUE (sameGenome (right.smoothed, right.individuals[0]));
        }
    }
}

namespace
{
std::vector<Genome> targetsPerBlock (VivivurDezidoriDSP& engine, const std::vector<float>& input)
{
    return observePerBlock (engine, input, 512, [] (const VivivurDezidoriDSP& e) { return e.populations[0].target; });
}
} // namespace

TEST (AdaptationTrigger, ReturningToAModeRestartsTheSameSearch)
{
    // Denormals flushed as the processor does, so the input filter rests at exactly zero after the
    // silence and both visits start from the same place.
    juce::ScopedNoDenormals noDenormals;
    const auto phrase = dsptest::noise (512 * 120, 0.3f, 17u);

    for (int away : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << "away in mode " << away);
        dsptest::Settings settings;
        settings.origin = 0.8f;
        auto engine = dsptest::makeEngine (44100.0, 512, settings);
        const auto first = targetsPerBlock (*engine, phrase);
        const auto firstSeeded = engine->populations[0];

        engine->setParameter (5, static_cast<float> (away));
        targetsPerBlock (*engine, dsptest::noise (512 * 60, 0.5f, 18u));
        // Two seconds of silence clear the loud history, so the return visit begins behind a
        // closed level gate, just as the first visit did after prepare.
        targetsPerBlock (*engine, std::vector<float> (44100 * 2, 0.0f));
        engine->setParameter (5, 0.0f);
        const auto second = targetsPerBlock (*engine, phrase);

        ASSERT_EQ (first.size(), second.size());
        int changes = 0;
        for (size_t b = 0; b < first.size(); ++b)
        {
            ASSERT_TRUE (sameGenome (first[b], second[b])) << "block " << b;
            changes += (b > 0 && ! sameGenome (first[b], first[b - 1])) ? 1 : 0;
        }
        EXPECT_GT (changes, 0) << "the search must have moved the target for the comparison to mean anything";
        // The targets could agree while other state had drifted apart, so the whole population at
        // the end of both visits is compared too, including its scores, generator state and
        // smoothed genome.
        EXPECT_TRUE (samePopulation (engine->populations[0], firstSeeded));
    }
}
