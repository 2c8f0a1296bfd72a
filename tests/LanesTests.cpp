// The lanes path against the scalar definition: the vector waveshaper within its error bound, the
// lane filters bit for bit against the filters they replace, the eight-candidate preview within
// float noise of evaluateFitness, and the whole engine making the same search decisions.

#include "DspTestHelpers.h"
#include "pedal/Fitness.h"
#include "pedal/LaneFilters.h"
#include "pedal/PreviewLanes.h"
#include "pedal/ShaperLanes.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VoiceDesign.h"
#include "tools/GuitarPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <limits>
#include <vector>

namespace
{
std::string scientific (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3g", value);
    return text;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

const char* nameOf (InstructionSet set) { return set == InstructionSet::avx2 ? "avx2" : "baseline"; }

// Whether this processor and system run AVX2, as the compiler's runtime finds by code of its own
// (not the pedal's check, which is what could be wrong); false where it gives no way to ask.
bool processorRunsAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(_M_X64))
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

// The instruction sets a test ran its checks on, said aloud; on a processor that runs AVX2, checks
// that did not run with it would have left the AVX2 code untested while looking green.
void reportInstructionSets (const std::string& test, const std::string& ran, bool ranAvx2)
{
    std::cout << test << " ran on:" << ran << std::endl;
    if (processorRunsAvx2())
    {
        EXPECT_TRUE (ranAvx2) << "this processor runs AVX2, but the AVX2 checks of " << test << " did not run";
    }
}

// Two different signals for the two channels: noise with a loud burst, then a decay through the
// range where filter memories become tiny and are snapped to zero.
std::array<std::vector<float>, 2> testChannels (int length)
{
    std::array<std::vector<float>, 2> channels { dsptest::noise (length, 0.6f, 17u), dsptest::noise (length, 0.9f, 29u) };
    for (auto& channel : channels)
        for (int i = 0; i < length; ++i)
        {
            const float envelope = i < length / 2 ? 1.0f : std::pow (10.0f, -10.0f * static_cast<float> (i - length / 2) / static_cast<float> (length / 2));
            channel[static_cast<size_t> (i)] *= i == 300 ? 40.0f : envelope;
        }
    return channels;
}
} // namespace

TEST (ShaperLanes, StaysWithinItsBoundOfShapeSampleOverTheWholeRange)
{
    // Every shape on a grid, the blend boundary on both sides, and inputs across -30..30 (denser
    // near zero, where the curves bend most), plus inputs that the clamp must catch.
    std::vector<float> shapes;
    for (int s = 0; s <= 40; ++s)
        shapes.push_back (static_cast<float> (s) / 40.0f);
    shapes.push_back (std::nextafter (0.5f, 0.0f));

    std::vector<float> inputs;
    for (float x = -30.0f; x <= 30.0f; x += 1.0f / 1024.0f)
        inputs.push_back (x);
    for (float x = -0.01f; x <= 0.01f; x += 1.0e-6f)
        inputs.push_back (x);
    for (float x : { 30.0f, -30.0f, 100.0f, -100.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        inputs.push_back (x);

    double worst = 0.0;
    std::vector<float> output (inputs.size());
    for (float shape : shapes)
    {
        const std::vector<float> shapeOfEach (inputs.size(), shape);
        shapeSamples (inputs.data(), shapeOfEach.data(), output.data(), static_cast<int> (inputs.size()));
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const double error = std::abs (static_cast<double> (output[i]) - static_cast<double> (shapeSample (inputs[i], shape)));
            worst = std::max (worst, error);
            ASSERT_LE (error, 4.0e-7) << "x " << inputs[i] << " shape " << shape;
        }
    }

    // Neighbouring samples with different shapes share a register, so both blends meet in one.
    std::vector<float> mixedShapes (inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        mixedShapes[i] = shapes[(i * 7) % shapes.size()];
    // An odd count leaves a partly filled last register.
    const auto count = static_cast<int> (inputs.size() | 1u) - 2;
    shapeSamples (inputs.data(), mixedShapes.data(), output.data(), count);
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
        ASSERT_LE (std::abs (static_cast<double> (output[i]) - static_cast<double> (shapeSample (inputs[i], mixedShapes[i]))), 4.0e-7)
            << "x " << inputs[i] << " shape " << mixedShapes[i];

    RecordProperty ("worst_error", scientific (worst));
}

TEST (LaneFilters, BiquadLanesRunEachFilterExactlyAsProcessBiquadDoes)
{
    Biquad filters[4];
    designPeaking (filters[0], 44100.0, 800.0f, 0.8f, 9.0f);
    designPeaking (filters[1], 48000.0, 2500.0f, 0.8f, -4.0f);
    designHighShelf (filters[2], 96000.0, 2500.0f, 6.0f);
    designHighShelf (filters[3], 44100.0, 2500.0f, -6.0f);
    filters[3].z1 = 0.25f; // a filter that carries memory from an earlier chunk
    Biquad reference[4] = { filters[0], filters[1], filters[2], filters[3] };

    auto lanes = BiquadLanes::load (filters[0], filters[1], filters[2], filters[3]);
    const auto channels = testChannels (2000);
    for (size_t i = 0; i < channels[0].size(); ++i)
    {
        const float x[4] = { channels[0][i], channels[1][i], -channels[0][i], channels[1][i] * 0.5f };
        const auto y = lanes.process (FloatLanes { x[0], x[1], x[2], x[3] });
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_TRUE (sameBits (laneValue (y, lane), processBiquad (reference[lane], x[lane]))) << "lane " << lane << " sample " << i;
    }
}

TEST (LaneFilters, EngineFiltersMatchJucesBitForBitAtEveryRate)
{
    // The engine's own prepare sets up both forms, so this checks its settings as well.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        VivivurDezidoriDSP engine;
        engine.prepare (rate, 256);

        struct Pair
        {
            const char* name;
            juce::dsp::StateVariableTPTFilter<float>& juceFilter;
            StereoStateVariableFilter& lanes;
            bool lowPass;
        };
        const Pair pairs[] = {
            { "input high-pass", engine.inputHighPass, engine.inputHighPassLanes, false },
            { "shaper low-pass", engine.shaperLowPass, engine.shaperLowPassLanes, true },
            { "shaper high-pass", engine.shaperHighPass, engine.shaperHighPassLanes, false },
        };

        const auto channels = testChannels (6000);
        for (const auto& pair : pairs)
        {
            SCOPED_TRACE (pair.name);
            for (size_t i = 0; i < channels[0].size(); ++i)
            {
                const float x0 = channels[0][i], x1 = channels[1][i];
                const FloatLanes in { x0, x1, x0, x1 };
                const auto y = pair.lowPass ? pair.lanes.lowPass (in) : pair.lanes.highPass (in);
                ASSERT_TRUE (sameBits (laneValue (y, 0), pair.juceFilter.processSample (0, x0))) << "sample " << i;
                ASSERT_TRUE (sameBits (laneValue (y, 1), pair.juceFilter.processSample (1, x1))) << "sample " << i;
            }
        }
    }
}

TEST (LaneFilters, OversamplerMatchesJucesUpAndDownBitForBitInAnyChunking)
{
    VivivurDezidoriDSP engine;
    engine.prepare (48000.0, 512);
    auto& juceOversampler = engine.oversampler;
    auto& lanes = engine.oversamplerLanes;

    // Any memoryless function stands in for the shaper, applied alike on both sides.
    const auto bend = [] (float x) { return x - 0.25f * x * x * x; };

    const auto channels = testChannels (9000);
    const int chunkSizes[] = { 512, 1, 7, 64, 333, 16, 512, 100 };
    std::vector<float> expectedUp, gotUp;
    juce::AudioBuffer<float> buffer (2, 512);

    size_t start = 0;
    for (size_t chunk = 0; start < channels[0].size(); ++chunk)
    {
        const int n = std::min (chunkSizes[chunk % std::size (chunkSizes)], static_cast<int> (channels[0].size() - start));
        SCOPED_TRACE (testing::Message() << "chunk at " << start << " of " << n);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data() + start, n);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
        auto up = juceOversampler.processSamplesUp (block);
        expectedUp.clear();
        for (size_t j = 0; j < up.getNumSamples(); ++j)
            for (size_t c = 0; c < 2; ++c)
            {
                expectedUp.push_back (up.getSample (static_cast<int> (c), static_cast<int> (j)));
                up.setSample (static_cast<int> (c), static_cast<int> (j), bend (up.getSample (static_cast<int> (c), static_cast<int> (j))));
            }
        juceOversampler.processSamplesDown (block);

        std::vector<float> frames (static_cast<size_t> (2 * n + 2));
        for (int i = 0; i < n; ++i)
            for (size_t c = 0; c < 2; ++c)
                frames[2 * static_cast<size_t> (i) + c] = channels[c][start + static_cast<size_t> (i)];
        float* const fast = lanes.up (frames.data(), n);
        gotUp.assign (fast, fast + 8 * n);
        for (int j = 0; j < 8 * n; ++j)
            fast[j] = bend (fast[j]);
        lanes.down (frames.data(), n);
        const auto& down = frames;

        ASSERT_EQ (gotUp.size(), expectedUp.size());
        for (size_t j = 0; j < gotUp.size(); ++j)
            ASSERT_TRUE (sameBits (gotUp[j], expectedUp[j])) << "4x sample " << j / 2 << " channel " << j % 2;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE (sameBits (down[static_cast<size_t> (2 * i + c)], buffer.getSample (c, i))) << "sample " << i << " channel " << c;

        start += static_cast<size_t> (n);
    }
}

TEST (PreviewLanes, ScoresTheEightCandidatesAsEvaluateFitnessDoesWithinFloatNoise)
{
    const double rate = 48000.0;
    const auto phrase = synthesiseGuitarPhrase (rate);
    std::vector<std::vector<float>> snapshots = {
        dsptest::noise (fitnessBlockSize, 0.3f, 5u),
        dsptest::sine (fitnessBlockSize, 330.0, rate, 0.5f),
        std::vector<float> (phrase.getReadPointer (0) + 20000, phrase.getReadPointer (0) + 20000 + fitnessBlockSize),
    };

    double worst = 0.0;
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& snapshot : snapshots)
            for (float goal : { 0.0f, 0.5f, 1.0f })
                for (float drive : { 1.3f, 8.0f, 89.0f })
                {
                    Population population;
                    seedPopulation (population, leftSeed + static_cast<std::uint32_t> (mode), 0.5f);
                    const auto input = measureSignal (snapshot.data());

                    float lanes[Population::numIndividuals];
                    evaluateFitnessLanes (population.individuals, Population::numIndividuals, mode, goal, drive, snapshot.data(),
                                          input.crest, input.brightness, rate, lanes);

                    for (int i = 0; i < Population::numIndividuals; ++i)
                    {
                        const float scalar = evaluateFitness (population.individuals[i], mode, goal, drive, snapshot.data(),
                                                              input.crest, input.brightness, rate);
                        const double difference = std::abs (static_cast<double> (lanes[i]) - static_cast<double> (scalar));
                        worst = std::max (worst, difference);
                        ASSERT_LE (difference, 1.0e-5) << "mode " << mode << " goal " << goal << " drive " << drive << " candidate " << i;
                    }
                }

    RecordProperty ("worst_fitness_difference", scientific (worst));

    // Fewer candidates than a pass holds, and silence, where the shaper is exact on both sides.
    const std::vector<float> silence (fitnessBlockSize, 0.0f);
    Population population;
    seedPopulation (population, rightSeed, 0.2f);
    float three[3];
    evaluateFitnessLanes (population.individuals, 3, 2, 0.3f, 5.0f, silence.data(), 0.0f, 0.0f, rate, three);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (sameBits (three[i], evaluateFitness (population.individuals[i], 2, 0.3f, 5.0f, silence.data(), 0.0f, 0.0f, rate)));
}

TEST (InstructionSets, RunTimeCheckAgreesWithTheCompilerRuntimesOwn)
{
    EXPECT_TRUE (canRun (InstructionSet::baseline));
    if (! isBuiltIn (InstructionSet::avx2))
    {
        EXPECT_FALSE (canRun (InstructionSet::avx2));
        return;
    }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(_M_X64))
    // The compiler's runtime also asks the processor and the system, by code of its own.
    EXPECT_EQ (canRun (InstructionSet::avx2), processorRunsAvx2());
#endif
}

namespace
{
// One candidate's preview run sample by sample with the scalar filters and the lane shaper alone
// in a register, summed as measureSignal sums: what each lane of a pass must give bit for bit.
struct ReferencePreview
{
    double energy = 0.0, differenceEnergy = 0.0;
    float peak = 0.0f;

    ReferencePreview (float bias, float shape, Biquad peakFilter, Biquad shelfFilter, float drive, const float* snapshot)
    {
        const auto shaped = [shape] (float x) { return laneValue (shapeLanes (FloatLanes (x), FloatLanes (shape)), 0); };
        const float dc = shaped (bias);
        float previous = 0.0f;
        for (int j = 0; j < fitnessBlockSize; ++j)
        {
            const float p = processBiquad (peakFilter, drive * snapshot[j]);
            const float y = processBiquad (shelfFilter, shaped (p + bias) - dc);
            energy += static_cast<double> (y) * static_cast<double> (y);
            const float difference = y - previous;
            differenceEnergy += static_cast<double> (difference) * static_cast<double> (difference);
            peak = std::max (peak, std::abs (y));
            previous = y;
        }
    }
};
} // namespace

TEST (PreviewLanes, EveryInstructionSetSumsEachLaneAsTheScalarPreviewDoesBitForBitWholeOrInParts)
{
    const double rate = 44100.0;
    const auto phrase = synthesiseGuitarPhrase (rate);
    const std::vector<float> snapshot (phrase.getReadPointer (1) + 30000, phrase.getReadPointer (1) + 30000 + fitnessBlockSize);

    // Sixteen voices from every mode's seeding, so that shapes on both sides of the blend boundary
    // share registers, and the boundary itself.
    PreviewVoices voices;
    Biquad peaks[maxPreviewCandidates], shelves[maxPreviewCandidates];
    for (int i = 0; i < maxPreviewCandidates; ++i)
    {
        Population population;
        seedPopulation (population, leftSeed + static_cast<std::uint32_t> (i / 8), 0.2f + 0.1f * static_cast<float> (i % 8));
        const auto voice = decodeGenome (population.individuals[i % 8], profileForMode (i % 3));
        voices.bias[i] = voice.bias;
        voices.shape[i] = i == 5 ? 0.5f : voice.shape;
        designPeaking (peaks[i], rate, voice.peakFreq, 0.8f, voice.peakGainDb);
        designHighShelf (shelves[i], rate, 2500.0f, voice.shelfGainDb);
        const float* peakCoefficients[5] = { &peaks[i].b0, &peaks[i].b1, &peaks[i].b2, &peaks[i].a1, &peaks[i].a2 };
        const float* shelfCoefficients[5] = { &shelves[i].b0, &shelves[i].b1, &shelves[i].b2, &shelves[i].a1, &shelves[i].a2 };
        for (int c = 0; c < 5; ++c)
        {
            voices.peak[c][i] = *peakCoefficients[c];
            voices.shelf[c][i] = *shelfCoefficients[c];
        }
    }

    std::string ran;
    bool ranAvx2 = false;
    for (const auto set : { InstructionSet::baseline, InstructionSet::avx2 })
    {
        if (! canRun (set))
            continue;
        ran += std::string (" ") + nameOf (set);
        ranAvx2 = ranAvx2 || set == InstructionSet::avx2;

        // Whole, and stopped and gone on with in parts as the samples arrive: the same bits.
        const std::vector<int> partings[] = { { fitnessBlockSize }, { 1, 510, 1 }, { 64, 64, 64, 64, 64, 64, 64, 64 }, { 333, 179 } };
        for (const int count : { previewCandidateStep, maxPreviewCandidates })
            for (const float drive : { 1.5f, 40.0f })
                for (const auto& parts : partings)
            {
                SCOPED_TRACE (testing::Message() << nameOf (set) << ", " << count
                                                 << " candidates, drive " << drive << ", in " << parts.size() << " parts");
                PreviewProgress progress;
                int done = 0;
                for (const int part : parts)
                {
                    continuePreviews (set, voices, count, drive, snapshot.data() + done, part, progress);
                    done += part;
                }
                ASSERT_EQ (done, fitnessBlockSize);
                const auto& sums = progress.sums;
                for (int i = 0; i < count; ++i)
                {
                    const ReferencePreview expected (voices.bias[i], voices.shape[i], peaks[i], shelves[i], drive, snapshot.data());
                    EXPECT_EQ (sums.energy[i], expected.energy) << "candidate " << i;
                    EXPECT_EQ (sums.differenceEnergy[i], expected.differenceEnergy) << "candidate " << i;
                    EXPECT_TRUE (sameBits (sums.peak[i], expected.peak)) << "candidate " << i;
                }
            }
    }
    RecordProperty ("instruction_sets", ran);
    reportInstructionSets ("the preview sums", ran, ranAvx2);
}

namespace
{
// How close the scalar path's search decisions came to flipping, against how far the lanes path's
// values moved: the gap between the best fitness and the next different one, and for every parent
// draw and every boundary of the cumulative weights, its distance from the boundary over how far
// the lanes path's weights moved it (below 1, that draw would have chosen another parent).
struct DecisionMargins
{
    double smallestBestGap = 1.0, largestFitnessShift = 0.0;
    double smallestDrawMargin = 1.0, smallestDrawSafety = std::numeric_limits<double>::infinity();

    void addStep (const Population& before, const float* snapshot, double rate, int mode, float selection,
                  float goal, float drive)
    {
        const auto input = measureSignal (snapshot);
        float scalar[Population::numIndividuals], lanes[Population::numIndividuals];
        for (int i = 0; i < Population::numIndividuals; ++i)
            scalar[i] = evaluateFitness (before.individuals[i], mode, goal, drive, snapshot, input.crest, input.brightness, rate);
        evaluateFitnessLanes (before.individuals, Population::numIndividuals, mode, goal, drive, snapshot,
                              input.crest, input.brightness, rate, lanes);

        // Equal genomes score equal on either path; only different values can swap places.
        const float bestFitness = *std::max_element (std::begin (scalar), std::end (scalar));
        for (float f : scalar)
            if (f < bestFitness)
                smallestBestGap = std::min (smallestBestGap, static_cast<double> (bestFitness - f));
        for (int i = 0; i < Population::numIndividuals; ++i)
            largestFitnessShift = std::max (largestFitnessShift, std::abs (static_cast<double> (scalar[i]) - lanes[i]));

        // The draws of the breeding, replayed with either path's weights.
        const auto weightsOf = [selection] (const float* fitness, float* weights)
        {
            const float best = *std::max_element (fitness, fitness + Population::numIndividuals);
            float total = 0.0f;
            for (int i = 0; i < Population::numIndividuals; ++i)
                total += (weights[i] = std::exp ((fitness[i] - best) * (16.0f * selection)));
            return total;
        };
        float scalarWeights[Population::numIndividuals], laneWeights[Population::numIndividuals];
        const float scalarTotal = weightsOf (scalar, scalarWeights);
        const float laneTotal = weightsOf (lanes, laneWeights);

        std::uint32_t state = before.rngState;
        const int bred = selection > 0.02f ? Population::numIndividuals - 1 : Population::numIndividuals;
        for (int slot = 0; slot < bred; ++slot)
        {
            for (int parent = 0; parent < 2; ++parent)
            {
                const float u = nextUniform (state);
                float r = u * scalarTotal, q = u * laneTotal;
                for (int i = 0; i < Population::numIndividuals - 1; ++i)
                {
                    r -= scalarWeights[i];
                    q -= laneWeights[i];
                    const double margin = std::abs (static_cast<double> (r));
                    smallestDrawMargin = std::min (smallestDrawMargin, margin);
                    if (std::abs (static_cast<double> (r) - q) > 0.0)
                        smallestDrawSafety = std::min (smallestDrawSafety, margin / std::abs (static_cast<double> (r) - q));
                }
            }
            nextUniform (state);  // the blend
            for (int g = 0; g < Genome::numGenes; ++g)
                approxNormal (state);
        }
    }
};

struct Render
{
    std::vector<std::vector<float>> output;
    std::vector<Genome> targets;  // each population's target after every block
    int searchSteps = 0;
    DecisionMargins margins;
};

Render render (ProcessingPath path, const std::vector<std::vector<float>>& input, double rate, int blockSize, int mode,
               InstructionSet instructions = widestInstructionSet())
{
    VivivurDezidoriDSP engine;
    engine.setProcessingPath (path);
    engine.setInstructionSet (instructions);
    engine.prepare (rate, blockSize);
    dsptest::Settings settings;
    settings.mode = mode;
    settings.origin = 0.7f;
    settings.selection = 0.6f;
    settings.mix = 1.0f;
    dsptest::applySettings (engine, settings);

    Render result;
    result.output = input;
    const int length = static_cast<int> (input[0].size());
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        float* channels[2] = { result.output[0].data() + start, result.output[1].data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        const Population before[2] = { engine.populations[0], engine.populations[1] };
        float snapshot[fitnessBlockSize];
        snapshotHistory (engine.history, engine.historyWritePosition, snapshot);

        engine.process (buffer);

        // With host blocks of the prepared size each block is one chunk, whose search step (if
        // any) saw the history as the previous block left it.
        if (engine.populations[0].rngState != before[0].rngState)
        {
            ++result.searchSteps;
            const float goal = searchGoal (mode, settings.fitness, engine.lfoTime);
            for (int p = 0; p < (mode == 1 ? 2 : 1); ++p)
                result.margins.addStep (before[p], snapshot, rate, mode, settings.selection, goal,
                                        engine.driveSmoother.getTargetValue());
        }
        result.targets.push_back (engine.populations[0].target);
        result.targets.push_back (engine.populations[1].target);
    }
    return result;
}
} // namespace

TEST (EngineLanes, SameSearchDecisionsAndOutputWithinFloatNoiseOfTheScalarPath)
{
    struct Case
    {
        const char* name;
        double rate;
        std::vector<std::vector<float>> input;
    };

    const auto phrase = synthesiseGuitarPhrase (44100.0);
    const auto sine = dsptest::sine (96000 * 3, 110.0, 96000.0, 0.4f);
    const Case cases[] = {
        { "guitar phrase at 44.1 kHz", 44100.0,
          { std::vector<float> (phrase.getReadPointer (0), phrase.getReadPointer (0) + phrase.getNumSamples()),
            std::vector<float> (phrase.getReadPointer (1), phrase.getReadPointer (1) + phrase.getNumSamples()) } },
        { "sine at 96 kHz", 96000.0, { sine, sine } },
    };

    // The lanes path runs the widest set; held against the baseline below, that compares two sets
    // only where the widest is not the baseline itself.
    const auto widest = widestInstructionSet();
    reportInstructionSets ("the engine comparison", std::string (" baseline against ") + nameOf (widest),
                           widest == InstructionSet::avx2);

    for (const auto& c : cases)
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", mode " << mode);
            const auto scalar = render (ProcessingPath::scalar, c.input, c.rate, 512, mode);
            const auto lanes = render (ProcessingPath::lanes, c.input, c.rate, 512, mode);

            // The baseline registers give the widest set's every sample and decision bit for bit.
            const auto baseline = render (ProcessingPath::lanes, c.input, c.rate, 512, mode, InstructionSet::baseline);
            for (size_t ch = 0; ch < 2; ++ch)
                ASSERT_EQ (0, std::memcmp (baseline.output[ch].data(), lanes.output[ch].data(), lanes.output[ch].size() * sizeof (float)))
                    << "channel " << ch;

            ASSERT_GT (scalar.searchSteps, 5) << "the search must run for the decisions to mean anything";
            EXPECT_EQ (lanes.searchSteps, scalar.searchSteps);
            ASSERT_EQ (lanes.targets.size(), scalar.targets.size());
            for (size_t t = 0; t < scalar.targets.size(); ++t)
                ASSERT_TRUE (dsptest::sameGenome (lanes.targets[t], scalar.targets[t])) << "block " << t / 2 << " population " << t % 2;

            double worst = 0.0;
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < scalar.output[ch].size(); ++i)
                    worst = std::max (worst, std::abs (static_cast<double> (lanes.output[ch][i]) - static_cast<double> (scalar.output[ch][i])));
            EXPECT_LE (worst, 1.0e-5);
            EXPECT_GT (worst, 0.0) << "the two paths are expected to differ by the shaper's float noise";
            const auto& m = scalar.margins;
            const auto label = std::string (c.name) + " mode " + std::to_string (mode);
            RecordProperty (label + " worst output difference", scientific (worst));
            RecordProperty (label + " smallest best-candidate gap", scientific (m.smallestBestGap));
            RecordProperty (label + " largest fitness shift", scientific (m.largestFitnessShift));
            RecordProperty (label + " smallest parent-draw margin", scientific (m.smallestDrawMargin));
            RecordProperty (label + " smallest parent-draw margin over its shift", scientific (m.smallestDrawSafety));
        }
}
