#pragma once

// The built VST3 bundle loaded by path through JUCE's VST3 hosting, the way a host loads it.

#include "EditorTestSupport.h"
#include "TestHelpers.h"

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

    if (numChannels != instance->getTotalNumOutputChannels() && ! testing_helpers::useChannels (*instance, numChannels))
        return nullptr;

    // The pedal learns its latency from its engine while it is first prepared and announces it; a
    // host prepares again on that notice, which is when JUCE's host reads the new latency.
    instance->prepareToPlay (sampleRate, blockSize);
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

// The host's window around the plug-in's view, shown on the display at the top left.
inline std::unique_ptr<juce::AudioProcessorEditor> openWindow (juce::AudioPluginInstance& instance)
{
    editor_testing::keepDisplayErrorsNonFatal();
    std::unique_ptr<juce::AudioProcessorEditor> window (instance.createEditorIfNeeded());
    if (window != nullptr)
    {
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        editor_testing::pumpMessages (300);
    }
    return window;
}

// Closes the host's window once the display has answered everything done to it. JUCE 7's embedding
// component answers a resize notice from the plug-in's window with a call it posts for later, holding
// a plain pointer to itself; closing the window before that call has run lets it run on freed memory.
inline void closeWindow (std::unique_ptr<juce::AudioProcessorEditor>& window)
{
    editor_testing::pumpUntilQuiet();
    window.reset();
    editor_testing::pumpMessages (20);
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}
} // namespace hosting
