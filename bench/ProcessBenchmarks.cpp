// What the pedal costs a host: the average per stereo frame in each mode, and the single block in
// which a search step fires, since that block carries the whole cost of scoring eight genomes
// and is the one that can make a host miss its deadline.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "tools/GuitarPhrase.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace
{
const juce::AudioBuffer<float>& phraseAt (double sampleRate)
{
    static std::map<double, juce::AudioBuffer<float>> phrases;
    auto found = phrases.find (sampleRate);
    if (found == phrases.end())
        found = phrases.emplace (sampleRate, synthesiseGuitarPhrase (sampleRate)).first;
    return found->second;
}

// The plug-in's own processor and engine, with the engine left in view so a benchmark can see
// when its search fires. Nothing about the processing differs from what a host gets.
struct ObservedPedal
{
    std::unique_ptr<PedalPluginProcessor> processor;
    VivivurDezidoriDSP* engine = nullptr;
};

// Path 0 is the engine as shipped (vector lanes, the search's previews in the widest registers
// this processor runs), 1 the scalar definition it is compared with, 2 the lanes with the search's
// previews held to the baseline registers every x86-64 has.
ProcessingPath pathArgument (int64_t value)
{
    return value == 1 ? ProcessingPath::scalar : ProcessingPath::lanes;
}

InstructionSet instructionsArgument (int64_t value)
{
    return value == 2 ? InstructionSet::baseline : widestInstructionSet();
}

ObservedPedal makePedal (int mode, double sampleRate, int blockSize, int64_t pathValue)
{
    ObservedPedal pedal;
    auto definition = makePedalDefinition();
    // The processor calls its factory once, in its constructor, so the reference is still good.
    definition.createDsp = [&pedal]
    {
        auto engine = std::make_unique<VivivurDezidoriDSP>();
        pedal.engine = engine.get();
        return std::unique_ptr<PedalDSP> (std::move (engine));
    };
    pedal.processor = std::make_unique<PedalPluginProcessor> (std::move (definition));

    pedal.engine->setProcessingPath (pathArgument (pathValue));
    pedal.engine->setInstructionSet (instructionsArgument (pathValue));

    auto* modeParameter = pedal.processor->getParameterTree().getParameter ("mode");
    modeParameter->setValueNotifyingHost (modeParameter->convertTo0to1 (static_cast<float> (mode)));

    pedal.processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    pedal.processor->prepareToPlay (sampleRate, blockSize);
    return pedal;
}

// Feeds the phrase round and round in host-sized blocks.
class PhrasePlayer
{
public:
    PhrasePlayer (const juce::AudioBuffer<float>& phraseToPlay, int blockSize)
        : phrase (phraseToPlay), block (2, blockSize)
    {
    }

    juce::AudioBuffer<float>& next()
    {
        const auto blockSize = block.getNumSamples();
        if (position + blockSize > phrase.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, phrase, c, position, blockSize);
        position += blockSize;
        return block;
    }

private:
    const juce::AudioBuffer<float>& phrase;
    juce::AudioBuffer<float> block;
    int position = 0;
};

constexpr int hostBlockSize = 512;

// One block of the phrase per iteration, after beforeBlock, with the cost per stereo frame and how
// many times faster than real time that is.
template <typename BeforeBlock>
void playPhrase (benchmark::State& state, ObservedPedal& pedal, double sampleRate, BeforeBlock beforeBlock)
{
    PhrasePlayer player (phraseAt (sampleRate), hostBlockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        beforeBlock();
        auto& block = player.next();
        pedal.processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto frames = static_cast<double> (state.iterations()) * hostBlockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["time_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

void processingCost (benchmark::State& state)
{
    const auto sampleRate = static_cast<double> (state.range (1));
    auto pedal = makePedal (static_cast<int> (state.range (0)), sampleRate, hostBlockSize, state.range (2));
    playPhrase (state, pedal, sampleRate, [] {});
}

// A stomp on every block, off and on in turn: each block carries a whole fade, with the engine
// running beside the off path, and every other one starts the engine afresh. Compared with
// processingCost at the same rate, it is what a switch adds to the block it falls in.
void switchingCost (benchmark::State& state)
{
    const double sampleRate = 48000.0;
    auto pedal = makePedal (static_cast<int> (state.range (0)), sampleRate, hostBlockSize, 0);
    auto* active = pedal.processor->getParameterTree().getRawParameterValue ("active");
    bool on = true;
    playPhrase (state, pedal, sampleRate, [&]
    {
        on = ! on;
        active->store (on ? 1.0f : 0.0f);
    });
}

// Each iteration plays on until the next search step fires and reports the time of that block
// alone; the counters give it as a fraction of the block's own duration (1.0 or more would be a
// dropout even on a host that does nothing else), beside the median of the blocks in between.
void searchBlockCost (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    const auto sampleRate = static_cast<double> (state.range (1));
    const auto blockSize = static_cast<int> (state.range (2));
    const auto blockSeconds = blockSize / sampleRate;

    auto pedal = makePedal (mode, sampleRate, blockSize, state.range (3));
    PhrasePlayer player (phraseAt (sampleRate), blockSize);
    juce::MidiBuffer midi;

    // Far more than the longest search interval; a search that never fires is a fault.
    const auto blockLimit = static_cast<int> (5.0 / blockSeconds);
    std::vector<double> loads, plainLoads, cpuLoads;
    loads.reserve (static_cast<size_t> (state.max_iterations));

    for (auto _ : state)
    {
        bool fired = false;
        for (int n = 0; n < blockLimit && ! fired; ++n)
        {
            auto& block = player.next();
            const auto timerBefore = pedal.engine->searchTimer;

            const auto cpuStart = std::clock();
            const auto start = std::chrono::steady_clock::now();
            pedal.processor->processBlock (block, midi);
            benchmark::ClobberMemory();
            const auto end = std::chrono::steady_clock::now();
            const auto cpuEnd = std::clock();

            // The timer gives back one search interval exactly when a step ran in this block.
            const auto seconds = std::chrono::duration<double> (end - start).count();
            if (pedal.engine->searchTimer < timerBefore)
            {
                state.SetIterationTime (seconds);
                loads.push_back (seconds / blockSeconds);
                cpuLoads.push_back (static_cast<double> (cpuEnd - cpuStart) / CLOCKS_PER_SEC / blockSeconds);
                fired = true;
            }
            else
            {
                plainLoads.push_back (seconds / blockSeconds);
            }
        }

        if (! fired)
        {
            state.SkipWithError ("no search step fired on the guitar phrase");
            break;
        }
    }

    if (loads.empty())
        return;

    // The median is the block's usual cost; the worst is what a host must budget for, though on a
    // shared machine it also catches moments when the machine was busy elsewhere. The processor
    // time the block took (to the clock's microsecond) leaves out the time the thread was not
    // running at all.
    std::sort (loads.begin(), loads.end());
    std::sort (cpuLoads.begin(), cpuLoads.end());
    state.counters["breed_median"] = loads[loads.size() / 2];
    state.counters["breed_worst"] = loads.back();
    state.counters["breed_worst_cpu"] = cpuLoads.back();
    if (! plainLoads.empty())
    {
        std::nth_element (plainLoads.begin(), plainLoads.begin() + static_cast<std::ptrdiff_t> (plainLoads.size() / 2), plainLoads.end());
        state.counters["plain_median"] = plainLoads[plainLoads.size() / 2];
    }
}

// The search step alone, as the block in which it fires pays for it: the engine plays the phrase
// until its history is full, then each iteration runs the per-chunk adaptation with the search due,
// which scores and breeds every population the mode breeds (two in "Species").
void searchStepCost (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    const double sampleRate = 48000.0;
    auto pedal = makePedal (mode, sampleRate, hostBlockSize, state.range (1));
    PhrasePlayer player (phraseAt (sampleRate), hostBlockSize);
    juce::MidiBuffer midi;
    for (int n = 0; n < 40; ++n)
        pedal.processor->processBlock (player.next(), midi);

    auto& engine = *pedal.engine;
    const float interval = profileForMode (mode).searchInterval;
    for (auto _ : state)
    {
        engine.searchTimer = interval;
        engine.updateAdaptation (64);
        benchmark::DoNotOptimize (engine.populations[0].target);
        benchmark::DoNotOptimize (engine.populations[1].target);
    }
    state.SetLabel (mode == 1 ? "two populations" : "one population");
}

// The processor time the calling thread has used, in seconds: what the engine itself spent on a
// block, leaving out the moments the machine ran something else.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Whether any block is heavier than the others: over 20 s of the phrase in host blocks, the median
// cost of the blocks a search step falls in against the median of the others, in the engine
// thread's processor time, and how many times faster than real time the whole stretch played.
// "ahead" 1 is the engine as shipped, scoring a step's candidates while their window arrives; 0
// scores each step whole in its own block, as the engine did before.
void stepBlockRatio (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    const auto sampleRate = static_cast<double> (state.range (1));
    const auto blockSize = static_cast<int> (state.range (2));
    auto pedal = makePedal (mode, sampleRate, blockSize, 0);
    pedal.engine->setScoringAhead (state.range (3) != 0);
    PhrasePlayer player (phraseAt (sampleRate), blockSize);
    juce::MidiBuffer midi;
    const int numBlocks = static_cast<int> (20.0 * sampleRate / blockSize);

    for (auto _ : state)
    {
        std::vector<double> stepBlocks, otherBlocks;
        otherBlocks.reserve (static_cast<size_t> (numBlocks));
        double total = 0.0;
        for (int b = 0; b < numBlocks; ++b)
        {
            auto& block = player.next();
            const auto timerBefore = pedal.engine->searchTimer;
            const auto start = threadSeconds();
            pedal.processor->processBlock (block, midi);
            benchmark::ClobberMemory();
            const auto spent = threadSeconds() - start;
            total += spent;
            // The timer gives back one search interval exactly when a step ran in this block.
            (pedal.engine->searchTimer < timerBefore ? stepBlocks : otherBlocks).push_back (spent);
        }
        state.SetIterationTime (total);
        const auto step = median (stepBlocks), other = median (otherBlocks);
        state.counters["step_block_us"] = 1.0e6 * step;
        state.counters["other_block_us"] = 1.0e6 * other;
        state.counters["step_over_other"] = other > 0.0 ? step / other : 0.0;
        state.counters["realtime_factor"] = numBlocks * blockSize / sampleRate / total;
        state.counters["steps"] = static_cast<double> (stepBlocks.size());
        const auto& scored = pedal.engine->stepsScored;
        state.counters["scored_ahead"] = scored[static_cast<int> (VivivurDezidoriDSP::StepScoring::ahead)];
    }
}

void modesAndRates (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "mode", "rate", "path" });
    for (int mode : { 0, 1, 2 })
        for (int rate : { 44100, 48000, 96000 })
            for (int path : { 0, 1 })
                benchmark->Args ({ mode, rate, path });
}

void modesRatesAndBlocks (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "mode", "rate", "block", "path" });
    for (int mode : { 0, 1, 2 })
        for (int path : { 0, 1, 2 })
        {
            // The buffer sizes people track with: 64 samples at 48 kHz, 32 at 96 kHz; and a large one.
            benchmark->Args ({ mode, 48000, 64, path });
            benchmark->Args ({ mode, 96000, 32, path });
            if (path != 2)
                benchmark->Args ({ mode, 48000, 512, path });
        }
}
} // namespace

// A fixed number of blocks, so that every path plays the same stretch of the phrase: the search keeps
// reshaping the waveshaper as the phrase goes on, and the shaper's cost depends on its shape, so
// paths timed over different stretches would not be compared on the same work. 2000 blocks are
// about 21 s of audio at 48 kHz.
BENCHMARK (processingCost)->Apply (modesAndRates)->UseRealTime()->Iterations (2000);

BENCHMARK (switchingCost)->ArgNames ({ "mode" })->DenseRange (0, 2)->UseRealTime()->Iterations (2000);

BENCHMARK (searchStepCost)->ArgNames ({ "mode", "path" })->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);

BENCHMARK (stepBlockRatio)
    ->ArgNames ({ "mode", "rate", "block", "ahead" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 48000 }, { 64 }, { 1, 0 } })
    ->ArgsProduct ({ { 0, 1, 2 }, { 96000 }, { 32 }, { 1, 0 } })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

// Fixed iterations: each one plays a whole search interval of audio to reach its block; 200 of
// them make the worst block a figure worth quoting.
BENCHMARK (searchBlockCost)->Apply (modesRatesAndBlocks)->UseManualTime()->Iterations (200);
