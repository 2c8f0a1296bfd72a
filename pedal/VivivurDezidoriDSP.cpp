#include "pedal/VivivurDezidoriDSP.h"

#include "framework/FiniteSamples.h"
#include "pedal/ShaperLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

VivivurDezidoriDSP::VivivurDezidoriDSP()
    : oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

void VivivurDezidoriDSP::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = std::max (maximumBlockSize, 16);

    const juce::dsp::ProcessSpec baseSpec { sampleRate, static_cast<juce::uint32> (blockSize), 2 };
    const juce::dsp::ProcessSpec shaperSpec { 4.0 * sampleRate, static_cast<juce::uint32> (4 * blockSize), 2 };

    inputHighPass.prepare (baseSpec);
    inputHighPass.reset();
    inputHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    inputHighPass.setCutoffFrequency (60.0f);

    shaperLowPass.prepare (shaperSpec);
    shaperLowPass.reset();
    shaperLowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    shaperLowPass.setCutoffFrequency (7500.0f);

    shaperHighPass.prepare (shaperSpec);
    shaperHighPass.reset();
    shaperHighPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    shaperHighPass.setCutoffFrequency (25.0f);

    oversampler.initProcessing (static_cast<size_t> (blockSize));
    oversampler.reset();

    inputHighPassLanes.setup (sampleRate, 60.0f);
    inputHighPassLanes.reset();
    shaperLowPassLanes.setup (4.0 * sampleRate, 7500.0f);
    shaperLowPassLanes.reset();
    shaperHighPassLanes.setup (4.0 * sampleRate, 25.0f);
    shaperHighPassLanes.reset();
    oversamplerLanes.prepare (blockSize);
    wetFrames.assign (static_cast<size_t> (2 * blockSize + 2), 0.0f);

    latencySamples = getLatencySamples();
    shelfCornerAtRate = shelfCorner (sampleRate, 2500.0f);

    for (auto* buffer : { &workBuffer, &dryBuffer })
    {
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != blockSize)
        {
            buffer->setSize (2, blockSize);
            buffer->clear();
        }
    }

    for (auto& line : dryDelayLines)
        line.assign (static_cast<size_t> (latencySamples + 8), 0.0f);
    dryWritePosition = 0;

    for (auto* filter : { &peakFilters[0], &peakFilters[1], &shelfFilters[0], &shelfFilters[1] })
        filter->z1 = filter->z2 = 0.0f;

    std::fill (std::begin (history), std::end (history), 0.0f);
    historyWritePosition = 0;
    samplesHeard = 0;
    searchTimer = 0.0f;
    lfoTime = 0.0f;
    ahead.running = false;
    preparation = {};
    levelMeasuredAt = -1;
    std::fill (std::begin (stepsScored), std::end (stepsScored), 0);
    searchSteps = 0;
    samplesPreviewedAhead = 0;

    startLevelMatchingNeutral();

    const auto rampSamples = static_cast<int> (std::floor (0.025 * sampleRate));
    for (auto* smoother : { &mixSmoother, &driveSmoother })
    {
        smoother->reset (rampSamples);
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }

    currentMode = -1;
    firstBlock = true;
}

void VivivurDezidoriDSP::setParameter (int index, float value) noexcept
{
    if (static_cast<unsigned> (index) < static_cast<unsigned> (numParameters))
        params[index] = value;
}

int VivivurDezidoriDSP::getLatencySamples() const
{
    return juce::roundToInt (oversampler.getLatencyInSamples());
}

namespace
{
// A new smoother target that only differs by rounding from the current one must not restart the
// 25 ms ramp.
bool isNewTarget (float current, float proposed) noexcept
{
    // Beyond the finite numbers only a plain difference counts; a NaN differs even from itself.
    if (! (std::isfinite (current) && std::isfinite (proposed)))
        return std::islessgreater (current, proposed) || std::isunordered (current, proposed);

    const float difference = std::abs (current - proposed);
    return ! (difference <= std::numeric_limits<float>::min()
              || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (current), std::abs (proposed)));
}

float chunkSeconds (int numSamples, double sampleRate) noexcept
{
    return static_cast<float> (numSamples) / static_cast<float> (sampleRate);
}
} // namespace

void VivivurDezidoriDSP::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), 2);
    if (channels == 0)
        return;
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    const int mode = juce::jlimit (0, numModes - 1, juce::roundToInt (params[5]));
    if (mode != currentMode)
    {
        // Both populations are always seeded together with the same seeds, so a mode restarts
        // exactly the same search whenever it is entered with the same "Origin".
        seedPopulation (0, leftSeed, params[0]);
        seedPopulation (1, rightSeed, params[0]);
        currentMode = mode;
        searchTimer = 0.0f;
    }

    const float driveDb = (params[0] * 26.0f + 4.0f) * modeProfiles[mode].driveScale;
    const float drive = juce::Decibels::decibelsToGain (driveDb);

    if (firstBlock)
    {
        driveSmoother.setCurrentAndTargetValue (drive);
        mixSmoother.setCurrentAndTargetValue (params[4]);
        firstBlock = false;
    }
    else
    {
        if (isNewTarget (driveSmoother.getTargetValue(), drive))
            driveSmoother.setTargetValue (drive);
        if (isNewTarget (mixSmoother.getTargetValue(), params[4]))
            mixSmoother.setTargetValue (params[4]);
    }

    // The work buffers hold blockSize samples, so longer host blocks are cut into chunks.
    auto* const* writePointers = buffer.getArrayOfWritePointers();
    for (int start = 0; start < n; start += blockSize)
    {
        float* chunk[2] = { writePointers[0] + start, channels == 2 ? writePointers[1] + start : nullptr };
        processChunk (chunk, channels, std::min (n - start, blockSize));
    }
}

void VivivurDezidoriDSP::seedPopulation (int channel, std::uint32_t seed, float origin) noexcept
{
    ::seedPopulation (populations[channel], seed, origin);
}

void VivivurDezidoriDSP::updateAdaptation (int numSamples) noexcept
{
    const int mode = currentMode;
    const auto& profile = profileForMode (mode);

    const float level = currentHistoryLevel();
    const float dt = chunkSeconds (numSamples, sampleRate);

    // Quiet input suspends the search; the drift keeps running.
    if (level > 0.003f)
        searchTimer += dt;
    lfoTime += dt;

    steppedInThisChunk = false;
    if (searchTimer < profile.searchInterval)
        return;
    steppedInThisChunk = true;
    ++searchSteps;

    // Once per chunk at most: the excess of a long chunk stays in the timer for the next ones.
    searchTimer -= profile.searchInterval;

    const float goal = searchGoal (mode, params[3], lfoTime);
    const float drive = driveSmoother.getTargetValue();

    if (! (processingPath == ProcessingPath::lanes && scoringAhead && finishStepScoredAhead (mode, goal, drive)))
    {
        float snapshot[historySize];
        snapshotHistory (history, historyWritePosition, snapshot);

        // Population 0, and in "Species" population 1 after it.
        runSearchSteps (populations, mode == 1 ? 2 : 1, snapshot, sampleRate, mode, params[1], params[2], goal, drive,
                        processingPath, previewInstructions);
    }

    // The step bred new candidates: previews of the old ones are of no further use.
    ahead.running = false;
}

namespace
{
// The candidates a step scores: population 0's, and in "Species" population 1's after them.
int gatherCandidates (const Population* populations, int mode, Genome (&candidates)[maxPreviewCandidates]) noexcept
{
    const int count = (mode == 1 ? 2 : 1) * Population::numIndividuals;
    for (int i = 0; i < count; ++i)
        candidates[i] = populations[i / Population::numIndividuals].individuals[i % Population::numIndividuals];
    return count;
}

bool sameGenomes (const Genome* a, const Genome* b, int count) noexcept
{
    return std::memcmp (a, b, sizeof (Genome) * static_cast<size_t> (count)) == 0;
}

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

// The work of a step cannot be skipped, but most of it can be done as its input arrives: between two
// steps the candidates do not change, and a step scores them on the history as the chunk before it
// leaves it. So after every chunk the engine predicts the chunk the next step falls in, as the search
// clock will move (by the next chunk's gate, then as if the input stayed audible and the chunks kept
// this one's length), and once that step's window has begun it previews the candidates over the
// samples of it that have arrived, catching up from the history over the chunks left when the
// prediction moved. The previews are the step's own, in parts, so the scores come out the same bits.
void VivivurDezidoriDSP::scoreAhead (int numSamples) noexcept
{
    // A chunk as long as a window brings all of it at once: there is nothing to spread.
    if (numSamples >= historySize)
    {
        ahead.running = false;
        return;
    }

    // Longer chunks have room for more of the preparation; the chunk a step fell in has done enough.
    if (! steppedInThisChunk)
        prepareNextStep (1 + numSamples / 128);

    // Only a step whose window has begun, or begins with the next chunk, needs previews now. The
    // next chunk's gate is only worth measuring when such a step is near.
    const auto& profile = profileForMode (currentMode);
    const float dt = chunkSeconds (numSamples, sampleRate);
    const int lookahead = historySize / numSamples + 2;
    const auto chunksToStep = [&] (bool nextChunkHeard)
    {
        float clock = searchTimer;
        for (int chunk = 1; chunk <= lookahead; ++chunk)
        {
            if (chunk > 1 || nextChunkHeard)
                clock += dt;
            if (! (clock < profile.searchInterval))
                return chunk;
        }
        return 0;
    };
    int chunksAhead = chunksToStep (true);
    if (chunksAhead == 0)
    {
        ahead.running = false;
        return;
    }

    // Quiet input holds the clock, and nobody knows for how long: a window foreseen now would move
    // with every quiet chunk, and previewing it again each time would cost a step's work per chunk
    // through a rest. The previews start once the guitar is heard again.
    const bool nextChunkHeard = currentHistoryLevel() > 0.003f;
    chunksAhead = chunksToStep (nextChunkHeard);
    if (chunksAhead == 0 || ! (nextChunkHeard || chunksAhead == 1))
    {
        ahead.running = false;
        return;
    }

    const std::int64_t windowEnd = samplesHeard + static_cast<std::int64_t> (chunksAhead - 1) * numSamples;
    const float drive = driveSmoother.getTargetValue();
    Genome candidates[maxPreviewCandidates];
    const int count = gatherCandidates (populations, currentMode, candidates);

    if (! (ahead.running && ahead.windowEnd == windowEnd && ahead.mode == currentMode && sameBits (ahead.drive, drive)
           && sameGenomes (ahead.candidates, candidates, count)))
    {
        ahead.running = true;
        ahead.windowEnd = windowEnd;
        ahead.previewed = windowEnd - historySize;
        ahead.mode = currentMode;
        ahead.drive = drive;
        std::copy (candidates, candidates + count, ahead.candidates);
        // The designs made since the last step, and what is still missing of them.
        prepareNextStep (0);
        while (preparation.designed < count)
        {
            preparation.voices[preparation.designed] = designPreview (candidates[preparation.designed], currentMode, sampleRate, shelfCornerAtRate);
            ++preparation.designed;
        }
        ahead.plan = layOutPreviews (preparation.voices, count);
        ahead.progress.clear();
        ahead.input = {};
        ahead.scored = false;
    }

    // Each chunk previews its own samples. What a moved prediction left to catch up is spread
    // evenly over the chunks before the step, and when the step is due in the very next chunk,
    // that chunk finishes what this one leaves of it.
    const auto stillToPreview = windowEnd - ahead.previewed;
    const int shares = chunksAhead > 1 || stillToPreview <= numSamples ? chunksAhead : 2;
    previewAheadUpTo (std::min (windowEnd, ahead.previewed + (stillToPreview + shares - 1) / shares));

    // The window is all previewed: the scores can be had now, and the fitness too for the goal the
    // step will have if "Fitness" stays and (in "Dezidori", whose goal drifts) the next chunk is as
    // long as this one.
    if (ahead.previewed == windowEnd)
        scoreWindowAhead (searchGoal (currentMode, params[3], lfoTime + dt));
}

// Up to sample "to" of those heard, from the history ring, whose last sample heard is the one
// before its write position (those before the first sample after prepare are the silence it
// starts with).
void VivivurDezidoriDSP::previewAheadUpTo (std::int64_t to) noexcept
{
    to = std::min (to, samplesHeard);
    while (ahead.previewed < to)
    {
        const auto back = static_cast<int> (samplesHeard - ahead.previewed);  // 1 .. historySize
        const auto position = (historyWritePosition - back + historySize) % historySize;
        const auto length = static_cast<int> (std::min<std::int64_t> (to - ahead.previewed, historySize - position));
        continuePreviews (previewInstructions, ahead.plan.lanes, ahead.plan.padded, ahead.drive, history + position, length,
                          ahead.progress);
        for (int i = 0; i < length; ++i)
            ahead.input.add (history[position + i]);
        ahead.previewed += length;
        samplesPreviewedAhead += length;
    }
}

void VivivurDezidoriDSP::scoreWindowAhead (float goal) noexcept
{
    if (ahead.scored)
        return;
    const auto input = ahead.input.finish();
    ahead.scores = scorePreviews (ahead.plan, ahead.progress, input.crest, input.brightness);
    ahead.goal = goal;
    for (int i = 0; i < ahead.plan.count; ++i)
        ahead.fitness[i] = fitnessFromScores (ahead.scores.brightness[i], ahead.scores.compression[i], goal);
    ahead.scored = true;
}

bool VivivurDezidoriDSP::finishStepScoredAhead (int mode, float goal, float drive) noexcept
{
    const auto scored = [this] (StepScoring how) { ++stepsScored[static_cast<int> (how)]; };

    if (! ahead.running)
    {
        scored (StepScoring::nothingAhead);
        return false;
    }
    if (ahead.windowEnd != samplesHeard)
    {
        scored (StepScoring::otherChunk);
        return false;
    }
    Genome candidates[maxPreviewCandidates];
    const int count = gatherCandidates (populations, mode, candidates);
    if (ahead.mode != mode || ! sameBits (ahead.drive, drive) || count != ahead.plan.count || ! sameGenomes (ahead.candidates, candidates, count))
    {
        scored (StepScoring::changed);
        return false;
    }

    // What the chunk before left of a catching up.
    previewAheadUpTo (ahead.windowEnd);
    scoreWindowAhead (goal);

    const bool goalForeseen = sameBits (goal, ahead.goal);
    for (int i = 0; i < count; ++i)
        populations[i / Population::numIndividuals].fitnessValues[i % Population::numIndividuals]
            = goalForeseen ? ahead.fitness[i] : fitnessFromScores (ahead.scores.brightness[i], ahead.scores.compression[i], goal);

    // The children's numbers drawn since the last step, and what is still missing of them.
    const int numPopulations = count / Population::numIndividuals;
    for (int p = 0; p < numPopulations; ++p)
    {
        auto& draws = preparation.draws[p];
        if (draws.from != populations[p].rngState)
            draws.restart (populations[p].rngState);
        while (draws.drawNext())
            ;
    }
    breedGenerations (populations, numPopulations, mode, params[1], params[2], preparation.draws);
    scored (StepScoring::ahead);
    return true;
}

void VivivurDezidoriDSP::prepareNextStep (int units) noexcept
{
    // Whatever was made for other candidates or another generator state is of no use.
    Genome candidates[maxPreviewCandidates];
    const int count = gatherCandidates (populations, currentMode, candidates);
    auto& next = preparation;
    if (! (next.mode == currentMode && next.count == count && sameGenomes (next.candidates, candidates, count)))
    {
        next.mode = currentMode;
        next.count = count;
        std::copy (candidates, candidates + count, next.candidates);
        next.designed = 0;
    }
    const int numPopulations = count / Population::numIndividuals;
    for (int p = 0; p < numPopulations; ++p)
        if (next.draws[p].from != populations[p].rngState)
            next.draws[p].restart (populations[p].rngState);

    for (; units > 0; --units)
    {
        if (next.designed < count)
        {
            next.voices[next.designed] = designPreview (candidates[next.designed], currentMode, sampleRate, shelfCornerAtRate);
            ++next.designed;
            continue;
        }
        int p = 0;
        while (p < numPopulations && ! next.draws[p].drawNext())
            ++p;
        if (p == numPopulations)
            return;
    }
}

float VivivurDezidoriDSP::currentHistoryLevel() noexcept
{
    if (levelMeasuredAt != samplesHeard)
    {
        measuredLevel = historyLevel (history);
        levelMeasuredAt = samplesHeard;
    }
    return measuredLevel;
}

void VivivurDezidoriDSP::processChunk (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int n = numSamples;
    const float dt = chunkSeconds (n, sampleRate);
    const bool species = currentMode == 1;

    updateAdaptation (n);

    // Voices glide towards the search's targets instead of jumping, once per chunk.
    const float k = 1.0f - std::exp (-dt / 0.09f);
    for (int p = 0; p < (species ? 2 : 1); ++p)
    {
        auto& population = populations[p];
        for (int g = 0; g < Genome::numGenes; ++g)
            population.smoothed.genes[g] += (population.target.genes[g] - population.smoothed.genes[g]) * k;
    }

    // Outside "Species" one population voices both channels alike.
    const auto& profile = profileForMode (currentMode);
    const VoiceSettings voices[2] = {
        decodeGenome (populations[0].smoothed, profile),
        decodeGenome (populations[species ? 1 : 0].smoothed, profile),
    };

    for (int c = 0; c < 2; ++c)
    {
        designPeaking (peakFilters[c], sampleRate, voices[c].peakFreq, 0.8f, voices[c].peakGainDb);
        designHighShelf (shelfFilters[c], shelfCornerAtRate, voices[c].shelfGainDb);
    }

    // Level matching brings the wet signal back to the loudness of the filtered input, slowly
    // enough not to undo the dynamics of the drive.
    const LevelSteps steps { 1.0f - std::exp (-dt / 0.4f), k };

    if (processingPath == ProcessingPath::lanes)
        renderLanes (channels, numChannels, n, voices, steps);
    else
        renderScalar (channels, numChannels, n, voices, steps);

    samplesHeard += n;

    if (! (allFinite (channels[0], n) && (numChannels < 2 || allFinite (channels[1], n))))
        recoverFromOverflow (channels, numChannels, n);

    if (processingPath == ProcessingPath::lanes && scoringAhead)
        scoreAhead (n);
}

void VivivurDezidoriDSP::renderScalar (float* const* channels, int numChannels, int n,
                                       const VoiceSettings (&voices)[2], LevelSteps steps) noexcept
{
    float* const work[2] = { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };
    float* const dry[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };
    const int lineLength = latencySamples + 8;
    double inSum[2] = { 0.0, 0.0 };

    for (int i = 0; i < n; ++i)
    {
        const float g = driveSmoother.getNextValue();
        float y[2];

        for (int c = 0; c < 2; ++c)
        {
            // A mono input feeds both internal channels; only its own channel has a dry path.
            const float x = finiteOrSilence (c < numChannels ? channels[c][i] : channels[0][i]);
            if (c < numChannels)
            {
                auto& line = dryDelayLines[c];
                line[static_cast<size_t> (dryWritePosition)] = x;
                dry[c][i] = line[static_cast<size_t> ((dryWritePosition - latencySamples + lineLength) % lineLength)];
            }
            y[c] = inputHighPass.processSample (c, x);
            inSum[c] += static_cast<double> (y[c] * y[c]);
        }

        if (++dryWritePosition == lineLength)
            dryWritePosition = 0;

        // The search listens to the input itself, after the high-pass but before the drive.
        history[historyWritePosition] = (y[0] + y[1]) * 0.5f;
        historyWritePosition = (historyWritePosition + 1) % historySize;

        for (int c = 0; c < 2; ++c)
            work[c][i] = processBiquad (peakFilters[c], y[c] * g);
    }

    juce::dsp::AudioBlock<float> block (workBuffer.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
    auto upsampled = oversampler.processSamplesUp (block);

    for (int c = 0; c < 2; ++c)
    {
        const auto& voice = voices[c];
        // The bias shifts the operating point of the shaper; subtracting its output for the bias
        // alone keeps silence silent while the clipping stays asymmetric.
        const float dc = shapeSample (voice.bias, voice.shape);
        auto* samples = upsampled.getChannelPointer (static_cast<size_t> (c));
        const auto numUpsampled = upsampled.getNumSamples();

        for (size_t j = 0; j < numUpsampled; ++j)
        {
            const float w = shapeSample (voice.bias + samples[j], voice.shape);
            samples[j] = shaperHighPass.processSample (c, shaperLowPass.processSample (c, (w - dc) * 0.75f));
        }
    }

    oversampler.processSamplesDown (block);

    for (int c = 0; c < 2; ++c)
    {
        double outSum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float s = processBiquad (shelfFilters[c], work[c][i]);
            work[c][i] = s;
            outSum += static_cast<double> (s * s);
        }
        matchLevel (c, inSum[c], outSum, n, steps);
    }

    const float* const wet[2] = { work[0], work[1] };
    mixOutput (channels, numChannels, n, wet, 1);
}

void VivivurDezidoriDSP::renderLanes (float* const* channels, int numChannels, int n,
                                      const VoiceSettings (&voices)[2], LevelSteps steps) noexcept
{
    // The same steps as renderScalar with both channels in one register, lanes 0 and 1 (repeated
    // in lanes 2 and 3 where a register holds one frame), the same float operations in the same
    // order. Each step is a short loop over the chunk, so that the processor works on many samples
    // at once while each filter's memory waits for its previous sample; the filters are local
    // copies, so that their memories stay in registers.
    float* const dry[2] = { dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1) };
    float* const frames = wetFrames.data();
    const int lineLength = latencySamples + 8;
    int readPosition = (dryWritePosition - latencySamples + lineLength) % lineLength;
    double inSum[2] = { 0.0, 0.0 };

    auto highPass = inputHighPassLanes;
    auto peak = BiquadLanes::loadChannels (peakFilters[0], peakFilters[1]);
    alignas (16) float y[numLanes];

    for (int i = 0; i < n; ++i)
    {
        const float g = driveSmoother.getNextValue();

        // A mono input feeds both internal channels; only its own channel has a dry path. Samples
        // that are not numbers are heard as silence.
        const float x0 = finiteOrSilence (channels[0][i]);
        const float x1 = numChannels == 2 ? finiteOrSilence (channels[1][i]) : x0;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& line = dryDelayLines[c];
            line[static_cast<size_t> (dryWritePosition)] = c == 0 ? x0 : x1;
            dry[c][i] = line[static_cast<size_t> (readPosition)];
        }
        if (++dryWritePosition == lineLength)
            dryWritePosition = 0;
        if (++readPosition == lineLength)
            readPosition = 0;

        const auto filtered = highPass.highPass (FloatLanes { x0, x1, x0, x1 });
        filtered.store_aligned (y);
        inSum[0] += static_cast<double> (y[0] * y[0]);
        inSum[1] += static_cast<double> (y[1] * y[1]);

        // The search listens to the input itself, after the high-pass but before the drive.
        history[historyWritePosition] = (y[0] + y[1]) * 0.5f;
        historyWritePosition = (historyWritePosition + 1) % historySize;

        // Lanes 2 and 3 land on the next frame, which the next sample overwrites.
        peak.process (filtered * FloatLanes (g)).store_unaligned (frames + 2 * i);
    }
    inputHighPassLanes = highPass;
    peak.storeChannelStates (peakFilters[0], peakFilters[1]);

    // The shaper and the 4x filters, two 4x frames per register for the shaper; the low-pass of
    // one frame runs beside the high-pass of the frame before, so each chunk starts with the
    // low-pass alone and ends with the high-pass alone, and frames are finished one frame late.
    struct AtFourTimes
    {
        FloatLanes bias, shape, dc;
        SeriesFilterLanes filters;
        FloatLanes odd = FloatLanes (0.0f), next = FloatLanes (0.0f);
        int numPairs = 0;

        // The bias shifts the operating point of the shaper; subtracting its output for the bias
        // alone keeps silence silent while the clipping stays asymmetric.
        FloatLanes shaped (const float* fast, int k) const noexcept
        {
            return (shapeLanes (bias + FloatLanes::load_unaligned (fast + 4 * k), shape) - dc) * FloatLanes (0.75f);
        }

        // The shaper runs one pair ahead of the filters, so that its work fills the time each
        // filter step waits for the one before.
        void process (float* fast, int k) noexcept
        {
            const auto low = lowPairMask();
            const auto v = k == 0 ? shaped (fast, 0) : next;

            if (k == 0)
            {
                const auto even = filters.stepLanes (v, low);
                odd = filters.step (joinPairs<2, 3, 0, 1> (v, even));
                fast[0] = laneValue (odd, 2);
                fast[1] = laneValue (odd, 3);
            }
            else
            {
                const auto even = filters.step (joinPairs<0, 1, 0, 1> (v, odd));
                odd = filters.step (joinPairs<2, 3, 0, 1> (v, even));
                // Frames 2k - 1 and 2k: the high-pass outputs of both steps.
                joinPairs<2, 3, 2, 3> (even, odd).store_unaligned (fast + 4 * k - 2);
            }

            if (k + 1 < numPairs)
                next = shaped (fast, k + 1);
        }

        void finish (float* fast, int numFrames) noexcept
        {
            const auto last = filters.stepLanes (permuteLanes<0, 1, 0, 1> (odd), ! lowPairMask());
            fast[2 * numFrames - 2] = laneValue (last, 2);
            fast[2 * numFrames - 1] = laneValue (last, 3);
        }
    };

    AtFourTimes atFourTimes;
    atFourTimes.bias = FloatLanes { voices[0].bias, voices[1].bias, voices[0].bias, voices[1].bias };
    atFourTimes.shape = FloatLanes { voices[0].shape, voices[1].shape, voices[0].shape, voices[1].shape };
    atFourTimes.dc = shapeLanes (atFourTimes.bias, atFourTimes.shape);
    atFourTimes.filters = SeriesFilterLanes::join (shaperLowPassLanes, shaperHighPassLanes);
    atFourTimes.numPairs = 2 * n;

    oversamplerLanes.process (frames, frames, n, atFourTimes);
    atFourTimes.filters.split (shaperLowPassLanes, shaperHighPassLanes);

    auto shelf = BiquadLanes::loadChannels (shelfFilters[0], shelfFilters[1]);
    double outSum[2] = { 0.0, 0.0 };
    alignas (16) float s[numLanes];
    for (int i = 0; i < n; ++i)
    {
        shelf.process (loadPairTwice (frames + 2 * i)).store_aligned (s);
        frames[2 * i] = s[0];
        frames[2 * i + 1] = s[1];
        outSum[0] += static_cast<double> (s[0] * s[0]);
        outSum[1] += static_cast<double> (s[1] * s[1]);
    }
    shelf.storeChannelStates (shelfFilters[0], shelfFilters[1]);

    for (int c = 0; c < 2; ++c)
        matchLevel (c, inSum[c], outSum[c], n, steps);

    const float* const wet[2] = { frames, frames + 1 };
    mixOutput (channels, numChannels, n, wet, 2);
}

// The level matching learns from what it hears. Fresh, it follows the input whatever its level, so
// a pedal waiting in noise matches the noise. Its first audible chunk sets the powers to that
// chunk's own and the gain to their root ratio, so the first note of a take comes in at its level;
// from then on each audible chunk counts by its share of all it has heard, which makes the powers
// the plain averages of everything heard so far, until that share is smaller than the usual step
// and the usual smoothing takes over for good. A chunk the guitar is silent in then changes
// nothing: after a rest the next phrase starts at the level the last one left.
void VivivurDezidoriDSP::matchLevel (int c, double inSum, double outSum, int n, LevelSteps usual) noexcept
{
    // An input sum that is not a number (an overflow inside the input filter) counts as heard, so
    // that it reaches the gain and the output, where the overflow is caught and recovered from;
    // taken for silence it would leave the filter overflowed for good.
    const bool audible = ! (inSum / static_cast<double> (n) <= audibleMeanSquare);
    auto steps = usual;

    if (levelLearning[c] == LevelLearning::unsettled && audible)
    {
        levelLearning[c] = LevelLearning::acquiring;
        levelSamplesHeard[c] = 0;
    }

    if (levelLearning[c] != LevelLearning::unsettled)
    {
        if (! audible)
            return;

        if (levelLearning[c] == LevelLearning::acquiring)
        {
            levelSamplesHeard[c] += n;
            const float share = static_cast<float> (n) / static_cast<float> (levelSamplesHeard[c]);
            if (share < usual.power && share < usual.gain)
                levelLearning[c] = LevelLearning::settled;
            else
                steps = { std::max (usual.power, share), std::max (usual.gain, share) };
        }
    }

    inputPower[c] += (static_cast<float> (inSum / static_cast<double> (n)) - inputPower[c]) * steps.power;
    outputPower[c] += (static_cast<float> (outSum / static_cast<double> (n)) - outputPower[c]) * steps.power;

    const float r = std::clamp (std::sqrt ((inputPower[c] + 1.0e-8f) / (outputPower[c] + 1.0e-8f)), 0.1f, 4.0f);
    levelGain[c] += (r - levelGain[c]) * steps.gain;
}

void VivivurDezidoriDSP::mixOutput (float* const* channels, int numChannels, int n,
                                    const float* const (&wet)[2], int wetStride) noexcept
{
    const float* const dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
    const bool species = currentMode == 1;

    for (int i = 0; i < n; ++i)
    {
        const float m = mixSmoother.getNextValue();
        const float wet0 = wet[0][i * wetStride] * levelGain[0] * 0.9f;
        const float wet1 = wet[1][i * wetStride] * levelGain[1] * 0.9f;

        if (numChannels == 2)
        {
            channels[0][i] = (1.0f - m) * dry[0][i] + m * wet0;
            channels[1][i] = (1.0f - m) * dry[1][i] + m * wet1;
        }
        else
        {
            // A mono "Species" pedal hears both of its voices at once.
            const float voiced = species ? (wet0 + wet1) * 0.5f : wet0;
            channels[0][i] = (1.0f - m) * dry[0][i] + m * voiced;
        }
    }
}

// Input scaled far beyond any real signal (1e30 and up) can overflow inside the filters or the level
// matching even though every input sample is finite, and a filter that holds an infinity would
// sound NaN from then on. This runs only when that has happened: the samples that are not numbers
// become silence, and everything that may hold the overflow starts afresh, so the next chunk plays
// normally again. The mode, the smoothers, the dry delay and the genomes carry on: genomes are bred
// from finite numbers only, whatever the audio.
void VivivurDezidoriDSP::recoverFromOverflow (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        silenceNonFinite (channels[c], numSamples);

    clearFiltersAndHistory();
    startLevelMatchingNeutral();

    // The history held the overflowing input; the search counts its time afresh on the cleared one.
    searchTimer = 0.0f;
}

void VivivurDezidoriDSP::resume() noexcept
{
    clearFiltersAndHistory();

    for (auto& line : dryDelayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    // Neither the old sound's level nor anything heard while off fits what comes next.
    startLevelMatchingNeutral();
}

// Not zero: the level matcher starts from a neutral ratio instead of dividing silence by silence.
void VivivurDezidoriDSP::startLevelMatchingNeutral() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        inputPower[c] = 1.0e-6f;
        outputPower[c] = 1.0e-6f;
        levelGain[c] = 1.0f;
        levelLearning[c] = LevelLearning::unsettled;
        levelSamplesHeard[c] = 0;
    }
}

// The search would otherwise score the old input at its next step.
void VivivurDezidoriDSP::clearFiltersAndHistory() noexcept
{
    inputHighPass.reset();
    shaperLowPass.reset();
    shaperHighPass.reset();
    oversampler.reset();
    inputHighPassLanes.reset();
    shaperLowPassLanes.reset();
    shaperHighPassLanes.reset();
    oversamplerLanes.reset();
    for (auto* filter : { &peakFilters[0], &peakFilters[1], &shelfFilters[0], &shelfFilters[1] })
        filter->z1 = filter->z2 = 0.0f;

    std::fill (std::begin (history), std::end (history), 0.0f);
    ahead.running = false;
    levelMeasuredAt = -1;
}
