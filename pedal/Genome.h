#pragma once

// Five shaping genes in 0..1: 0 shape, 1 bias, 2 peak frequency, 3 peak gain, 4 shelf gain.
struct Genome
{
    static constexpr int numGenes = 5;
    float genes[numGenes] = {};
};
