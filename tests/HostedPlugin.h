#pragma once

// The built VST3 bundle loaded by path through JUCE's VST3 hosting, the way a host loads it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>

namespace hosting
{
inline juce::File bundleFile()
{
    return juce::File (std::filesystem::weakly_canonical (std::filesystem::path (VIVIVUR_VST3_BUNDLE)).string());
}

inline std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleFile().getFullPathName());
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

// A new instance with one or two channels in and out, prepared for the rate and largest block and
// reporting its latency; null if the bundle cannot be loaded or refuses the layout.
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize, int numChannels = 2)
{
    const auto description = describeBundle();
    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    if (numChannels != instance->getTotalNumOutputChannels())
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! instance->setBusesLayout (layout))
            return nullptr;
    }

    // The pedal learns its latency from its engine while it is first prepared and announces it; a
    // host prepares again on that notice, which is when JUCE's host reads the new latency.
    instance->prepareToPlay (sampleRate, blockSize);
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}
} // namespace hosting
