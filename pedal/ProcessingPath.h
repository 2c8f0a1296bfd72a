#pragma once

// How the engine computes its sound. scalar is the plain per-sample definition: JUCE's filters and
// oversampler, shapeSample, one search candidate at a time. lanes is the same algorithm in vector
// lanes (two channels, or eight candidates, to a pass): every filter bit-identical, the waveshaper
// within 4e-7 of shapeSample, so the output stays within float noise of the scalar path's.
enum class ProcessingPath
{
    scalar,
    lanes
};
