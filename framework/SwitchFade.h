#pragma once

#include <vector>

// The crossfade of a switch: the pedal's own sound and the sound it lets through while off swap over
// a short raised-cosine fade instead of at once, which would click. It moves one step per sample,
// so it takes the same time whatever the host's blocks; a switch back during a fade turns it round
// where it stands.
class SwitchFade
{
public:
    // Long enough that the fade's own spectrum stays below the lowest guitar notes (a click is a
    // step, heard at every frequency), short enough that a stomp on the beat sounds on the beat.
    static constexpr double seconds = 0.010;

    // Allocates; settles on `on` without fading. Not on the audio thread.
    void prepare (double sampleRate, bool on);

    // Stands at `on` at once, as if it had always been there.
    void settle (bool on) noexcept { step = on ? length : 0; }

    // Nothing to fade: the pedal sounds fully as asked. Settled at off, the pedal's own sound is not
    // heard at all, so its engine may rest.
    bool isSettledAt (bool on) const noexcept { return step == (on ? length : 0); }

    // Writes pedal x w + through x (1 - w) into pedal, w moving one step towards `on` before each
    // sample: w is 1 when on and 0 when off.
    void mix (float* const* pedal, const float* const* through, int numChannels, int numSamples, bool on) noexcept;

private:
    std::vector<float> gains;  // w at each step, from 0 to 1
    int length = 1;
    int step = 1;
};
