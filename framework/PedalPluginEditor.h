#pragma once

#include "framework/PedalPluginProcessor.h"
#include "framework/PedalSkinComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in window. Its only child is the skin component, which paints every pixel and owns
// every control; the window's own work is sizing. It keeps the aspect ratio of the visible part
// of the artwork, so the pedal is never distorted, between 0.67 and 2 times its initial width.
class PedalPluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PedalPluginEditor (PedalPluginProcessor& processorToEdit);
    ~PedalPluginEditor() override;

    void resized() override;

private:
    PedalPluginProcessor& pedalProcessor;
    PedalSkinComponent skin;
    juce::ComponentBoundsConstrainer sizeConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginEditor)
};
