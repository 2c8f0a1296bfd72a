#pragma once

// Loading a plug-in the way a host does (a VST3 bundle by its path, through JUCE's VST3 hosting)
// and finding its parameters by the names the host shows.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace testing_helpers
{
// The "Vivivur Dezidori.vst3" bundle folder this build made, by the plain path a host would be given.
// An installed copy named by the environment variable VIVIVUR_VST3_BUNDLE takes its place: the
// package and installer checks run the host tests on the copy they installed.
inline juce::File builtVst3Bundle()
{
    const auto* installed = std::getenv ("VIVIVUR_VST3_BUNDLE");
    const std::filesystem::path bundle (installed != nullptr && *installed != 0 ? installed : VIVIVUR_VST3_BUNDLE);
    return juce::File (std::filesystem::weakly_canonical (bundle).string());
}

// The loadable library inside a bundle: the module DLL in Contents/x86_64-win on Windows, the
// shared object in Contents/<architecture>-linux on Linux. A missing library gives a file that does
// not exist.
inline juce::File moduleBinaryOf (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
   #else
    const auto binaries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    return binaries.size() == 1 ? binaries[0] : bundle.getChildFile ("Contents").getChildFile ("missing.so");
   #endif
}

inline juce::File builtModuleBinary()
{
    return moduleBinaryOf (builtVst3Bundle());
}

// What JUCE's VST3 hosting is given for a bundle: it opens the bundle folder on Linux, while on
// Windows JUCE 7.0.5 accepts only the module file inside the bundle.
inline juce::File hostingPathOf (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    return moduleBinaryOf (bundle);
   #else
    return bundle;
   #endif
}

// Mono for one channel, stereo for two, in and out as a host asks for them; false if refused.
inline bool useChannels (juce::AudioProcessor& processor, int numInputChannels, int numOutputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numInputChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numOutputChannels));
    return processor.setBusesLayout (layout);
}

inline bool useChannels (juce::AudioProcessor& processor, int numChannels)
{
    return useChannels (processor, numChannels, numChannels);
}

// The one plug-in in a VST3 bundle, with one or two channels out and as many in unless told
// otherwise, prepared to play and reporting its latency; null when the bundle holds none, it cannot
// be created or it refuses the channels.
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                            int numChannels = 2, int numInputChannels = 0)
{
    if (numInputChannels <= 0)
        numInputChannels = numChannels;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, hostingPathOf (bundle).getFullPathName());
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return nullptr;

    if ((numChannels != instance->getTotalNumOutputChannels() || numInputChannels != instance->getTotalNumInputChannels())
        && ! useChannels (*instance, numInputChannels, numChannels))
        return nullptr;

    // The pedal learns its latency from its engine while it is first prepared and announces it; a
    // host prepares again on that notice, which is when JUCE's host reads the new latency.
    instance->prepareToPlay (sampleRate, blockSize);
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}
} // namespace testing_helpers
