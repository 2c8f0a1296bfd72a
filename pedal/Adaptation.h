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

// One generation: score every individual on the snapshot (fitnessBlockSize samples, oldest first),
// aim the voice at the best, keep it as the elite when selection is strict enough, and breed the
// rest by blend crossover and mutation. The path says how the candidates are previewed, and the
// instruction set which vector registers the lanes path uses.
void runSearchStep (Population& population, const float* snapshot, double sampleRate, int mode,
                    float variation, float selection, float goal, float drive,
                    ProcessingPath path = ProcessingPath::scalar,
                    InstructionSet instructions = widestInstructionSet()) noexcept;

// runSearchStep on each of count populations in turn, all with the same snapshot and settings. The
// result is the same, since scoring reads nothing that breeding changes; the lanes path scores the
// individuals of two populations in one pass.
void runSearchSteps (Population* populations, int count, const float* snapshot, double sampleRate, int mode,
                     float variation, float selection, float goal, float drive, ProcessingPath path,
                     InstructionSet instructions = widestInstructionSet()) noexcept;
