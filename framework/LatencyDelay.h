#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The pedal's input delayed by the latency the host compensates, for the blocks in which the pedal
// is off: a switched-off pedal then keeps the timing the host expects, and switching in either
// direction continues the stream without a gap or a repeated sample. It must hear every block,
// whether the pedal is on or off. Non-finite input samples go in as silence.
class LatencyDelay
{
public:
    // Allocates; starts from silence. Not on the audio thread.
    void prepare (int numChannels, int latencySamples);

    // Takes in the block's input and leaves the block as it is.
    void push (const juce::AudioBuffer<float>& buffer) noexcept;

    // Takes in the block's input and replaces it by the input of the latency earlier. Channels beyond
    // the prepared ones are only cleaned of non-finite samples.
    void delay (juce::AudioBuffer<float>& buffer) noexcept;

    int getLatencySamples() const noexcept { return length; }

private:
    juce::AudioBuffer<float> lines;  // one ring of `length` samples per channel
    int length = 0;
    int position = 0;                // next ring index to write, shared by all channels
};
