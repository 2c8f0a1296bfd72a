#pragma once

#include "pedal/Fitness.h"
#include "pedal/Genome.h"
#include "pedal/ProcessingPath.h"

#include <cstdint>

// One channel's candidates, their scores, the genome the sound glides to and the one it plays.
struct Population
{
    static constexpr int numIndividuals = 8;
    Genome individuals[numIndividuals];
    float fitnessValues[numIndividuals] = {};
    Genome target;   // best of the last search step, or individual 0 after seeding
    Genome smoothed; // follows target once per chunk; the only genome that is heard
    std::uint32_t rngState = 1;
};

// Fixed seeds: the same input and settings always breed the same voices.
constexpr std::uint32_t leftSeed = 1859;
constexpr std::uint32_t rightSeed = 1809;

// 32-bit xorshift (13, 17, 5). Returns the low 24 bits of the new state scaled into 0 .. 1 - 2^-24.
float nextUniform (std::uint32_t& state) noexcept;

// Sum of four uniforms, centred and scaled to zero mean and unit variance.
float approxNormal (std::uint32_t& state) noexcept;

// Eight individuals scattered around the start point "Origin" picks; the voice jumps to the first.
void seedPopulation (Population& population, std::uint32_t seed, float origin) noexcept;

// RMS of the input history, the level the search gate compares with 0.003.
float historyLevel (const float* history) noexcept;

// Copies the input history ring into time order, oldest first (writePosition names the oldest).
void snapshotHistory (const float* history, int writePosition, float* snapshot) noexcept;

// The fitness goal for this step: the "Fitness" value, drifting slowly around it in "Dezidori".
float searchGoal (int mode, float fitness, float lfoTime) noexcept;

// One fitness-weighted parent choice, drawing from the population's generator.
int pickParent (Population& population, const float (&weights)[Population::numIndividuals], float total) noexcept;

// The random numbers a bred individual takes, in the order it draws them from the generator: one
// for each parent choice, the blend, and a normal per gene.
struct ChildDraws
{
    float parents[2];
    float blend;
    float normals[Genome::numGenes];
};

ChildDraws drawChild (std::uint32_t& state) noexcept;

// The draws of a generation's children made ahead of its step, child by child: what breeding from
// the generator state "from" would draw. A step that finds its population's generator at "from"
// breeds from them the same children, and leaves the generator where it would have.
struct GenerationDraws
{
    std::uint32_t from = 0;
    int drawn = 0;
    ChildDraws children[Population::numIndividuals];
    std::uint32_t after[Population::numIndividuals] = {}; // the generator's state after child k's draws

    // Starts again from state, with nothing drawn.
    void restart (std::uint32_t state) noexcept;

    // Draws the next child's numbers; false when every child's are drawn.
    bool drawNext() noexcept;
};

// One generation: score every individual on the snapshot (fitnessBlockSize samples, oldest first),
// aim the voice at the best, keep it as the elite when selection is strict enough, and breed the
// rest by blend crossover and mutation. The path says how the candidates are previewed, and the
// instruction set which vector registers the lanes path uses.
void runSearchStep (Population& population, const float* snapshot, double sampleRate, int mode,
                    float variation, float selection, float goal, float drive,
                    ProcessingPath path = ProcessingPath::scalar,
                    InstructionSet instructions = widestInstructionSet()) noexcept;

// The breeding half of a search step for each of count populations, whose fitnessValues hold their
// individuals' scores: aim the voice at the best, keep the elite, breed the rest. With draws (one
// per population, each from its population's generator state and all drawn), the children take
// those numbers instead of drawing them.
void breedGenerations (Population* populations, int count, int mode, float variation, float selection,
                       const GenerationDraws* draws = nullptr) noexcept;

// runSearchStep on each of count populations in turn, all with the same snapshot and settings. The
// result is the same, since scoring reads nothing that breeding changes; the lanes path scores the
// individuals of two populations in one pass.
void runSearchSteps (Population* populations, int count, const float* snapshot, double sampleRate, int mode,
                     float variation, float selection, float goal, float drive, ProcessingPath path,
                     InstructionSet instructions = widestInstructionSet()) noexcept;
