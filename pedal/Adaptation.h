#pragma once

#include "pedal/Biquad.h"

#include <cstdint>

// Five shaping genes in 0..1: shape, bias, peak frequency, peak gain, shelf gain.
struct Genome
{
    static constexpr int numGenes = 5;
    float genes[numGenes] = {};
};

// One channel's candidates, their scores, the genome the sound glides to and the one it plays.
struct Population
{
    static constexpr int numIndividuals = 8;
    Genome individuals[numIndividuals];
    float fitnessValues[numIndividuals] = {};
    Genome target;
    Genome smoothed;
    std::uint32_t rngState = 1;
};
