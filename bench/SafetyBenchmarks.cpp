// What it costs a playing pedal to be safe with bad audio, per stereo block of the host's usual
// size: feeding the off path's delay (so switching off continues the stream) and checking the
// engine's output for anything not finite. Compare with processingCost for the whole block.

#include "framework/FiniteSamples.h"
#include "framework/LatencyDelay.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> noisyBlock()
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);
    return block;
}

void offPathFeedCost (benchmark::State& state)
{
    LatencyDelay delay;
    delay.prepare (2, 4);
    const auto block = noisyBlock();

    for (auto _ : state)
    {
        delay.push (block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void finiteOutputCheckCost (benchmark::State& state)
{
    const auto block = noisyBlock();

    for (auto _ : state)
    {
        const bool finite = allFinite (block.getReadPointer (0), blockSize) && allFinite (block.getReadPointer (1), blockSize);
        benchmark::DoNotOptimize (finite);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (offPathFeedCost);
BENCHMARK (finiteOutputCheckCost);
