#pragma once

#include "framework/PedalDefinition.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artwork
{

// The pedal face, 1254 x 1254 RGB, drawn around the positions the definition gives the knobs,
// the footswitch with its LED and the mode switch, so the art and the editor agree.
juce::Image drawSkin (const PedalDefinition& definition, const juce::String& makerName);

// The mode switch's lever, one frame per position stacked top to bottom (up, towards the
// viewer, down), each the size of the switch's sprite area, on a transparent background.
juce::Image drawLever (const ModeSwitchLayout& modeSwitch);

// The outline of the pedal's enclosure on the skin: the rounded box the art is drawn inside.
juce::Path enclosureOutline (const PedalDefinition& definition);

// The application icon at `size` x `size` pixels, ARGB: the enclosure cut out of `skin`, centred
// on a transparent square and scaled down by averaging every source pixel it covers, so that
// even the smallest size keeps the pedal's colours instead of the few pixels a sampler would hit.
juce::Image drawIcon (const juce::Image& skin, const PedalDefinition& definition, int size);

// A Windows icon file holding `images` (square, at most 256 pixels) as 32-bit bitmaps with alpha.
juce::MemoryBlock encodeIco (const std::vector<juce::Image>& images);

// The typeface families the art is set in; the tool refuses to draw without them rather than
// let JUCE substitute another face silently.
juce::StringArray requiredTypefaces();

// A PNG of `image` holding only the header, the image data and the end chunk: RGB for an image
// without alpha, RGBA with it, 8 bits per channel, not interlaced.
juce::MemoryBlock encodePlainPng (const juce::Image& image);

} // namespace artwork
