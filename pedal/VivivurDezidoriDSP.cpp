#include "pedal/VivivurDezidoriDSP.h"

#include <algorithm>
#include <cmath>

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

    latencySamples = getLatencySamples();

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
    searchTimer = 0.0f;
    lfoTime = 0.0f;

    // Not zero: the level matcher starts from a neutral ratio instead of dividing silence by silence.
    for (int c = 0; c < 2; ++c)
    {
        inputPower[c] = 1.0e-6f;
        outputPower[c] = 1.0e-6f;
        levelGain[c] = 1.0f;
    }

    const auto rampSamples = static_cast<int> (std::floor (0.025 * sampleRate));
    for (auto* smoother : { &mixSmoother, &driveSmoother })
    {
        smoother->reset (rampSamples);
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }

    currentMode = -1;
    firstBlock = true;
}

void VivivurDezidoriDSP::setParameter (int index, float value)
{
    if (static_cast<unsigned> (index) < static_cast<unsigned> (numParameters))
        params[index] = value;
}

int VivivurDezidoriDSP::getLatencySamples() const
{
    return juce::roundToInt (oversampler.getLatencyInSamples());
}

void VivivurDezidoriDSP::process (juce::AudioBuffer<float>& buffer)
{
    // The audio path arrives with the sound; until then the buffer passes unchanged.
    juce::ignoreUnused (buffer);
}

void VivivurDezidoriDSP::processChunk (float* const*, int, int) noexcept {}
