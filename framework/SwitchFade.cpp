/*
 * Tabulates the fade curve for the sample rate, then walks one index up and down that table, so
 * that mixing costs a lookup and two products per sample. prepare has to run before mix, since the
 * table is empty until then.
 */
#include "framework/SwitchFade.h"

#include <algorithm>
#include <cmath>

void SwitchFade::prepare (double sampleRate, bool on)
{
    // At 48 kHz this gives 480 steps; the floor of 1 keeps the division by length defined.
    length = std::max (1, static_cast<int> (std::lround (seconds * sampleRate)));

    // A raised cosine starts and ends without a corner, so neither end of the fade is heard as one.
    gains.resize (static_cast<size_t> (length) + 1);
    const double pi = std::acos (-1.0);
    for (int i = 0; i <= length; ++i)
        gains[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (pi * i / length));
    // Pins both ends exactly, so that a settled fade adds no rounding residue of the silent side.
    gains.front() = 0.0f;
    gains.back() = 1.0f;

    step = on ? length : 0;
}

void SwitchFade::mix (float* const* pedal, const float* const* through, int numChannels, int numSamples, bool on) noexcept
{
    const int target = on ? length : 0;
    const int direction = on ? 1 : -1;

    for (int i = 0; i < numSamples; ++i)
    {
        if (step != target)
            step += direction;

        const float w = gains[static_cast<size_t> (step)];
        for (int c = 0; c < numChannels; ++c)
            pedal[c][i] = pedal[c][i] * w + through[c][i] * (1.0f - w);
    }
}
