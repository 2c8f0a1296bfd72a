#pragma once

#include "framework/PedalDefinition.h"

#include <vector>

// How a pedal shows itself to LV2 hosts: who it is, its ports in order, and the Turtle files of its
// bundle. The plug-in connects its ports and the build writes the bundle's files from this one
// description, so the two cannot disagree; a second pedal gets its ports from its own definition.

struct Lv2Identity
{
    juce::String uri;          // the plug-in's; its editor's is uri + ":UI"
    juce::String name;
    juce::String maker;
    juce::String version;      // "major.minor.micro"
    juce::String binary;       // the library's file name in the bundle
    juce::String pluginClass;  // an lv2core class, as "lv2:DistortionPlugin"
};

// This build's plug-in: the names, version and URI the project sets.
Lv2Identity lv2IdentityOfThisPlugin();

struct Lv2Port
{
    enum class Kind
    {
        audioInput,
        audioOutput,
        parameter,     // input: one of the definition's parameters, as its raw value
        latency,       // output: the latency the plug-in reports
        freeWheeling,  // input: the host renders faster than real time
        enabled        // input: the host's own bypass
    };

    Kind kind;
    int number = 0;  // the channel of an audio port; the parameter's index in the definition
    juce::String symbol;
    juce::String name;
};

// Two audio inputs and two outputs (left, right), a control input for every parameter in the
// definition's order, then the latency, free-wheeling and enabled ports; a port's index is its
// place in the list.
std::vector<Lv2Port> lv2Ports (const PedalDefinition& definition);

// The port of a kind (and number); -1 if there is none.
int lv2PortIndex (const std::vector<Lv2Port>& ports, Lv2Port::Kind kind, int number = 0);

// The largest block a host may announce: a longer one counts as no announcement.
constexpr int lv2LargestBlockLength = 65536;

// The URI of a factory preset, from its name: "Edge of Breakup" is uri:preset-edge-of-breakup.
juce::String lv2PresetUri (const Lv2Identity& identity, const juce::String& presetName);

// The key the plug-in's saved state is stored under, and the key JUCE's LV2 wrapper stored a
// program number under (hosts may still hold presets that name one).
juce::String lv2StateKey (const Lv2Identity& identity);
juce::String lv2ProgramKey (const Lv2Identity& identity);

// The bundle's files, as text.
struct Lv2BundleFiles
{
    juce::String manifest;  // manifest.ttl: the plug-in, its editor and its presets
    juce::String plugin;    // dsp.ttl: the plug-in and its ports
    juce::String editor;    // ui.ttl: the editor
    juce::String presets;   // presets.ttl: each factory preset's port values
};

Lv2BundleFiles describeLv2Bundle (const PedalDefinition& definition, const Lv2Identity& identity);
