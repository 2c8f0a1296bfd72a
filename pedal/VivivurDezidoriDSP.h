#pragma once

#include "framework/PedalDSP.h"
#include "pedal/Adaptation.h"
#include "pedal/VoiceDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The drive engine: input high-pass, drive, peaking filter, 4x oversampled morphing waveshaper,
// band-limiting filters, high shelf, level matching and dry/wet mix, voiced by genomes that a
// small genetic search keeps breeding on the most recent input.
class VivivurDezidoriDSP : public PedalDSP
{
public:
    VivivurDezidoriDSP();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void setParameter (int index, float value) noexcept override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;
    int getLatencySamples() const override;

    // Re-seeds one channel's population (channel 0 or 1) around "Origin".
    void seedPopulation (int channel, std::uint32_t seed, float origin) noexcept;

    // Once per chunk of n samples, before any of its samples: gates on the input level, advances
    // the search clock and the drift, and runs a search step when one is due.
    void updateAdaptation (int numSamples) noexcept;

    // One chunk of at most blockSize samples, in place; numChannels is 1 or 2.
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept;

    // After a chunk whose output is not all finite: silences those samples and clears every state
    // the overflow may have reached.
    void recoverFromOverflow (float* const* channels, int numChannels, int numSamples) noexcept;

    static constexpr int numParameters = 7;
    static constexpr int historySize = fitnessBlockSize;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int latencySamples = 0;
    int currentMode = -1;  // -1: none yet, which forces a re-seed on the next process call

    juce::dsp::Oversampling<float> oversampler;
    juce::dsp::StateVariableTPTFilter<float> inputHighPass;
    juce::dsp::StateVariableTPTFilter<float> shaperLowPass;
    juce::dsp::StateVariableTPTFilter<float> shaperHighPass;
    Biquad peakFilters[2];
    Biquad shelfFilters[2];

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelayLines[2];
    int dryWritePosition = 0;

    Population populations[2];
    float history[historySize] = {};
    int historyWritePosition = 0;
    float searchTimer = 0.0f;
    float lfoTime = 0.0f;

    float inputPower[2] = {};
    float outputPower[2] = {};
    float levelGain[2] = { 1.0f, 1.0f };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoother;

    float params[numParameters] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f };
    bool firstBlock = true;
};
