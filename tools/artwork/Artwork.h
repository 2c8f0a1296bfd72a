#pragma once

#include "framework/PedalDefinition.h"

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

// The pedal face, 1254 x 1254 RGB, drawn around the positions the definition gives the knobs,
// the footswitch with its LED and the mode switch, so the art and the editor agree.
juce::Image drawSkin (const PedalDefinition& definition, const juce::String& makerName);

// The mode switch's lever, one frame per position stacked top to bottom (up, towards the
// viewer, down), each the size of the switch's sprite area, on a transparent background.
juce::Image drawLever (const ModeSwitchLayout& modeSwitch);

// The typeface families the art is set in; the tool refuses to draw without them rather than
// let JUCE substitute another face silently.
juce::StringArray requiredTypefaces();

// A PNG of `image` holding only the header, the image data and the end chunk: RGB for an image
// without alpha, RGBA with it, 8 bits per channel, not interlaced.
juce::MemoryBlock encodePlainPng (const juce::Image& image);

} // namespace artwork
