#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

// The DSP engine behind a pedal. The processor drives it with four calls: prepare (never
// concurrent with processing), setParameter for every parameter index before each block,
// process on the block in place, and getLatencySamples after each prepare; and resume before the
// first block after the pedal was off and the engine left alone.
class PedalDSP
{
public:
    virtual ~PedalDSP() = default;

    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;
    virtual int getLatencySamples() const = 0;

    // The stream the engine hears has a gap: it forgets every sample of audio it holds (filter
    // memories, delay lines, level measurements), so nothing from before the gap is played again,
    // and keeps its settings and whatever it has learnt. On the audio thread: no allocation.
    virtual void resume() noexcept = 0;
};

// Every call creates a new, independent engine; ownership passes to the caller.
using DspFactory = std::function<std::unique_ptr<PedalDSP>()>;
