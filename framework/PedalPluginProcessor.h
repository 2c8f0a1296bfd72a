#pragma once

#include "framework/LatencyDelay.h"
#include "framework/MidiFootControl.h"
#include "framework/PedalDefinition.h"
#include "framework/SwitchFade.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// The plug-in's audio processor: turns a PedalDefinition into a parameter tree, owns the engine,
// and hands it the parameter values and the audio of every block unless the pedal is off.
class PedalPluginProcessor : public juce::AudioProcessor
{
public:
    explicit PedalPluginProcessor (PedalDefinition definition);
    ~PedalPluginProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const PedalDefinition& getDefinition() const noexcept { return definition; }

    // Sets every value the preset names, as a host would: through the parameters, which tell the host.
    // False if the preset names a parameter this pedal does not have (the others are still set).
    bool applyPreset (const FactoryPreset& preset);
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameterTree; }

    // The standalone pedal's foot control (MIDI from the inputs the musician enables); none in a
    // plug-in format, where hosts map their MIDI to the parameters themselves.
    MidiFootControl* getMidiFootControl() noexcept { return footControl.get(); }

private:
    void fillOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const noexcept;
    void play (juce::AudioBuffer<float>& buffer, bool on) noexcept;
    void runEngine (juce::AudioBuffer<float>& buffer) noexcept;
    bool footswitchIsOn() const noexcept;

    juce::AudioProcessorValueTreeState parameterTree;
    PedalDefinition definition;
    std::unique_ptr<PedalDSP> engine;
    std::vector<std::atomic<float>*> parameterValues;
    std::atomic<float>* bypassValue = nullptr;
    LatencyDelay offDelay;  // what the pedal plays while it is off
    SwitchFade switchFade;
    juce::AudioBuffer<float> throughBuffer;  // the off path's sound of a block while the switch fades
    bool hasPlayedSincePrepare = false;      // the first block after prepare settles the switch at once
    std::unique_ptr<MidiFootControl> footControl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginProcessor)
};
