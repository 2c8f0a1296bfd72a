/*
 * Each channel has a ring exactly as long as the latency, so the slot due to be written holds the
 * sample from that long ago; push only writes, delay reads and then writes, and both advance the
 * shared position, so a block goes to one or the other.
 */
#include "framework/LatencyDelay.h"

#include "framework/FiniteSamples.h"

#include <algorithm>

void LatencyDelay::prepare (int numChannels, int latencySamples)
{
    length = std::max (latencySamples, 0);
    lines.setSize (std::max (numChannels, 0), length);
    lines.clear();
    position = 0;
}

void LatencyDelay::push (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (length == 0 || n == 0)
        return;

    // Only the last `length` samples of a long block stay in the ring.
    const int first = std::max (0, n - length);
    // With length 4, position 1 and 10 samples, first is 6 and start is 3: samples 6 to 9 fill
    // slots 3, 0, 1, 2, and position ends at 3, the oldest.
    const int start = (position + first) % length;
    const int channels = std::min (buffer.getNumChannels(), lines.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        auto* line = lines.getWritePointer (c);
        int p = start;
        for (int i = first; i < n; ++i)
        {
            line[p] = finiteOrSilence (in[i]);
            if (++p == length)
                p = 0;
        }
    }

    position = (position + n) % length;
}

void LatencyDelay::delay (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    // At zero latency no channel is delayed, so all fall through to the cleaning loop.
    const int delayed = length == 0 ? 0 : std::min (buffer.getNumChannels(), lines.getNumChannels());

    for (int c = 0; c < delayed; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        auto* line = lines.getWritePointer (c);
        int p = position;
        for (int i = 0; i < n; ++i)
        {
            // Saved before the output overwrites it in place.
            const float in = finiteOrSilence (samples[i]);
            samples[i] = line[p];
            line[p] = in;
            if (++p == length)
                p = 0;
        }
    }

    for (int c = delayed; c < buffer.getNumChannels(); ++c)
        silenceNonFinite (buffer.getWritePointer (c), n);

    // An empty ring would make this a modulo by zero.
    if (length > 0)
        position = (position + n) % length;
}
