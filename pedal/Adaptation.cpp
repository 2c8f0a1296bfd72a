/*
 * Evolves a population of genomes towards a sound goal, one generation per search step. Seeding
 * sets up the candidates and their generator. A step then scores the current individuals on the
 * snapshot, aims the voice at the best and replaces the individuals with the elite and its bred
 * rivals. Scores pass from scoring to breeding through fitnessValues, so the two halves must run
 * in that order. Random numbers come from the population's rngState, and since each draw moves it
 * on, the order of draws is part of the result. GenerationDraws can make those draws beforehand
 * without changing the outcome.
 */
#include "pedal/Adaptation.h"

#include "pedal/VoiceDesign.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr int numIndividuals = Population::numIndividuals;
constexpr int numGenes = Genome::numGenes;

float clampGene (float value) noexcept
{
    return std::clamp (value, 0.0f, 1.0f);
}
} // namespace

float nextUniform (std::uint32_t& state) noexcept
{
    // A state of 0 would stay 0 through all three shifts, so a seed must be nonzero. From state 1
    // the steps give 8193, 8193 and 270369, which returns about 0.0161.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Twenty-four bits fit a float exactly, so the largest value cannot round up to 1.
    return static_cast<float> (state & 0xFFFFFFu) * 5.9604645e-8f;
}

float approxNormal (std::uint32_t& state) noexcept
{
    // Separate statements fix the order of the draws. Four uniforms have mean 2 and variance 4/12,
    // hence the subtraction and the factor of root 3. The result cannot leave about -3.46 .. 3.46.
    const float u1 = nextUniform (state);
    const float u2 = nextUniform (state);
    const float u3 = nextUniform (state);
    const float u4 = nextUniform (state);
    return ((u1 + u2) + u3 + u4 - 2.0f) * 1.7320508f;
}

void seedPopulation (Population& population, std::uint32_t seed, float origin) noexcept
{
    population.rngState = seed;

    // "Origin" moves where the shape search starts; the other genes start from the middle.
    const float shapeCentre = 0.3f + 0.4f * origin;

    for (auto& individual : population.individuals)
        for (int g = 0; g < numGenes; ++g)
        {
            const float centre = g == 0 ? shapeCentre : 0.5f;
            // One normal per gene, individual by individual: 40 normals, or 160 steps of the
            // generator. Changing the loop order would give different voices for the same seed.
            individual.genes[g] = clampGene (centre + approxNormal (population.rngState) * 0.15f);
        }

    std::fill (std::begin (population.fitnessValues), std::end (population.fitnessValues), 0.0f);
    population.target = population.individuals[0];
    // Setting smoothed as well as target leaves no glide from whatever genome was playing before.
    population.smoothed = population.individuals[0];
}

float historyLevel (const float* history) noexcept
{
    double sum = 0.0;
    for (int j = 0; j < fitnessBlockSize; ++j)
        sum += static_cast<double> (history[j]) * static_cast<double> (history[j]);
    return static_cast<float> (std::sqrt (sum / static_cast<double> (fitnessBlockSize)));
}

void snapshotHistory (const float* history, int writePosition, float* snapshot) noexcept
{
    // The oldest part of the ring first, then the part before the write position.
    std::copy (history + writePosition, history + fitnessBlockSize, snapshot);
    // With writePosition 100, samples 100..511 land at 0..411 and samples 0..99 at 412..511. At 0
    // this second copy is empty. The snapshot must not overlap the ring.
    std::copy (history, history + writePosition, snapshot + (fitnessBlockSize - writePosition));
}

float searchGoal (int mode, float fitness, float lfoTime) noexcept
{
    if (mode != 2)
        return fitness;

    // "Dezidori" never settles: its idea of fitness swings +-0.15 around the knob every 45 s.
    return std::clamp (fitness + 0.15f * std::sin (lfoTime * 6.2831855f / 45.0f), 0.0f, 1.0f);
}

namespace
{
int parentAt (float uniform, const float (&weights)[numIndividuals], float total) noexcept
{
    // Walks along the weights until the drawn share is used up. With weights 1, 0.5 and then
    // zeros, the total is 1.5; a uniform of 0.8 gives r = 1.2, which leaves 0.2 after index 0 and
    // -0.3 after index 1, so index 1 is chosen.
    float r = uniform * total;
    for (int i = 0; i < numIndividuals - 1; ++i)
    {
        r -= weights[i];
        if (r <= 0.0f)
            return i;
    }
    // Whatever rounding leaves over goes to the last individual, so the index is always valid.
    return numIndividuals - 1;
}
} // namespace

int pickParent (Population& population, const float (&weights)[numIndividuals], float total) noexcept
{
    return parentAt (nextUniform (population.rngState), weights, total);
}

ChildDraws drawChild (std::uint32_t& state) noexcept
{
    ChildDraws draws;
    // A child costs 23 uniforms: two parents, the blend and four for each of five normals.
    // Reordering these statements would change the children bred from a given seed.
    draws.parents[0] = nextUniform (state);
    draws.parents[1] = nextUniform (state);
    draws.blend = nextUniform (state);
    for (auto& normal : draws.normals)
        normal = approxNormal (state);
    return draws;
}

void GenerationDraws::restart (std::uint32_t state) noexcept
{
    from = state;
    // Old children and after entries stay in place; only those below drawn are valid.
    drawn = 0;
}

bool GenerationDraws::drawNext() noexcept
{
    if (drawn == numIndividuals)
        return false;
    // Works on a copy and resumes where the previous child's draws ended, so from keeps the
    // starting state.
    auto state = drawn == 0 ? from : after[drawn - 1];
    children[drawn] = drawChild (state);
    after[drawn++] = state;
    return true;
}

namespace
{
// Aims the voice at the best of the scored individuals, keeps it as the elite when selection is
// strict enough, and breeds the rest by blend crossover and mutation.
void breedNextGeneration (Population& population, int mode, float variation, float selection,
                          const GenerationDraws* drawn) noexcept
{
    // Strictly greater: among equals the lower index wins.
    float bestFitness = 0.0f;
    // If no score is above zero, individual 0 is taken as the best.
    int bestIndex = 0;
    for (int i = 0; i < numIndividuals; ++i)
    {
        if (population.fitnessValues[i] > bestFitness)
        {
            bestFitness = population.fitnessValues[i];
            bestIndex = i;
        }
    }

    population.target = population.individuals[bestIndex];

    const float sharpness = 16.0f * selection;
    float weights[numIndividuals];
    float total = 0.0f;
    for (int i = 0; i < numIndividuals; ++i)
    {
        // The best gets exp(0) = 1 and the others less as they fall behind. At selection 0.8 the
        // sharpness is 12.8, so a score 0.1 lower weighs about 0.28. At selection 0 all weights
        // are 1 and parents are picked evenly.
        weights[i] = std::exp ((population.fitnessValues[i] - bestFitness) * sharpness);
        total += weights[i];
    }

    // Children are built apart from the population, because later slots still read their parents
    // from the old generation.
    Genome next[numIndividuals];
    int firstBred = 0;
    if (selection > 0.02f)
    {
        next[0] = population.individuals[bestIndex];
        firstBred = 1;
    }

    // With variation 0 the children are pure blends, yet their normals are still drawn, so the
    // random sequence does not depend on this knob.
    const float sigma = variation * profileForMode (mode).mutationScale;

    for (int slot = firstBred; slot < numIndividuals; ++slot)
    {
        // Draws are counted by child, not by slot: with an elite in slot 0, child 0 fills slot 1.
        const int child = slot - firstBred;
        const auto draws = drawn != nullptr ? drawn->children[child] : drawChild (population.rngState);
        const auto& parentA = population.individuals[parentAt (draws.parents[0], weights, total)];
        const auto& parentB = population.individuals[parentAt (draws.parents[1], weights, total)];
        const float alpha = draws.blend;

        for (int g = 0; g < numGenes; ++g)
        {
            // One alpha serves all genes, so before mutation a child lies on the line between its
            // parents. Genes of 0.8 in A and 0.4 in B with alpha 0.25 give 0.5. Both picks may be
            // the same individual, and then only mutation sets the child apart.
            const float blend = (1.0f - alpha) * parentB.genes[g] + alpha * parentA.genes[g];
            next[slot].genes[g] = clampGene (blend + sigma * draws.normals[g]);
        }
    }

    // Leaves the generator as live drawing would: after child 6 when an elite took a slot, after
    // child 7 otherwise. An eighth child drawn ahead but not needed is not counted.
    if (drawn != nullptr)
        population.rngState = drawn->after[numIndividuals - firstBred - 1];

    std::copy (std::begin (next), std::end (next), std::begin (population.individuals));
}
} // namespace

void runSearchStep (Population& population, const float* snapshot, double sampleRate, int mode,
                    float variation, float selection, float goal, float drive, ProcessingPath path,
                    InstructionSet instructions) noexcept
{
    runSearchSteps (&population, 1, snapshot, sampleRate, mode, variation, selection, goal, drive, path, instructions);
}

void runSearchSteps (Population* populations, int count, const float* snapshot, double sampleRate, int mode,
                     float variation, float selection, float goal, float drive, ProcessingPath path,
                     InstructionSet instructions) noexcept
{
    const auto input = measureSignal (snapshot);

    if (path == ProcessingPath::lanes)
    {
        // Every population's individuals in one call, so that the lanes of a pass are filled.
        constexpr int maxPopulations = 2;
        Genome all[maxPopulations * numIndividuals];
        float fitness[maxPopulations * numIndividuals];
        for (int first = 0; first < count; first += maxPopulations)
        {
            // Three populations make a call with two and then a call with one.
            const int inCall = std::min (maxPopulations, count - first);
            for (int p = 0; p < inCall; ++p)
                std::copy (std::begin (populations[first + p].individuals), std::end (populations[first + p].individuals),
                           all + p * numIndividuals);
            evaluateFitnessLanes (all, inCall * numIndividuals, mode, goal, drive, snapshot, input.crest, input.brightness,
                                  sampleRate, fitness, instructions);
            for (int p = 0; p < inCall; ++p)
                std::copy (fitness + p * numIndividuals, fitness + (p + 1) * numIndividuals,
                           std::begin (populations[first + p].fitnessValues));
        }
    }
    else
    {
        for (int p = 0; p < count; ++p)
            for (int i = 0; i < numIndividuals; ++i)
                populations[p].fitnessValues[i] = evaluateFitness (populations[p].individuals[i], mode, goal, drive, snapshot,
                                                                   input.crest, input.brightness, sampleRate);
    }

    // Breeding overwrites the individuals but not fitnessValues, which afterwards still hold the
    // scores of the parent generation.
    breedGenerations (populations, count, mode, variation, selection);
}

void breedGenerations (Population* populations, int count, int mode, float variation, float selection,
                       const GenerationDraws* draws) noexcept
{
    for (int p = 0; p < count; ++p)
        breedNextGeneration (populations[p], mode, variation, selection, draws != nullptr ? draws + p : nullptr);
}
