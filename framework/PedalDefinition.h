#pragma once

#include "framework/PedalDSP.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// Every position and size below is in pixels of the full skin image, not of the editor.

struct KnobLayout
{
    juce::String parameterId;
    int centreX = 0;
    int centreY = 0;
    float sweepDegrees = 300.0f;  // total rotation from the lowest to the highest value
    float offsetDegrees = 0.0f;   // added at every value; 0 keeps the artwork's own pose at mid-range
};

struct FootSwitchLayout
{
    juce::String parameterId;
    int centreX = 0;
    int centreY = 0;
    int radius = 0;
    int ledCentreX = 0;
    int ledCentreY = 0;
    int ledGlowRadius = 0;
    juce::Colour ledShadeColour;
    juce::Colour ledLensColour;
    int ledLensRadius = 0;        // 0 or less: 0.58 x ledGlowRadius
};

struct ModeSwitchLayout
{
    juce::String parameterId;
    juce::Rectangle<int> hitArea;
    juce::Rectangle<int> spriteArea;   // also the size of one frame of the sprite
    const char* spriteData = nullptr;  // embedded PNG, not owned
    int spriteSize = 0;
    int frameCount = 3;
};

struct ParameterSpec
{
    juce::String id;
    juce::String name;
    float defaultValue = 0.0f;
    bool isBoolean = false;
    juce::StringArray choices;  // non-empty makes a choice parameter, whatever isBoolean says
    juce::String description;   // what the control does, in a few words, for screen readers
    juce::String shortName = {}; // for displays too small for the name (VST3 short titles, control
                                 // surfaces); none where the name is short enough already
};

// A named sound to start from: the raw value of every parameter it sets, by parameter id. Hosts list
// these as the plug-in's factory presets (files beside it, not programs inside it).
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> rawValues;
};

// Everything that makes one pedal that pedal. The framework names no parameter, position or id
// of its own: a second pedal is a second definition and a second engine.
struct PedalDefinition
{
    juce::String pedalId;
    juce::String displayName;
    const char* skinImageData = nullptr;  // embedded PNG, not owned
    int skinImageSize = 0;
    juce::Rectangle<int> skinSourceArea;
    int knobRadius = 70;
    std::vector<KnobLayout> knobs;
    std::vector<FootSwitchLayout> footSwitches;
    std::vector<ModeSwitchLayout> modeSwitches;
    int editorWidth = 453;
    std::vector<ParameterSpec> parameters;  // order fixes the engine's parameter indices
    juce::String bypassParameterId;
    bool stereoOnly = false;
    DspFactory createDsp;
    std::vector<FactoryPreset> factoryPresets;
};
