#pragma once

#include <juce_core/juce_core.h>

// Exact equality of two floating-point values, for checks that mean it: the float-equality warning
// stays on for every comparison not written this way.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wfloat-equal")
template <typename Float>
bool exactlyEqual (Float a, Float b) noexcept
{
    return a == b;
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
