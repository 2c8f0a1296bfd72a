/*
 * Describes the pedal as plain data and hands it to the generic plug-in processor. Controls,
 * parameters and engine are tied together by id strings and order: a knob or switch names its
 * parameter by the id the parameter list declares, and the position in that list is the index the
 * engine works with. No engine exists until the definition's factory function is called.
 */
#include "pedal/VivivurPedal.h"

#include "framework/PedalPluginProcessor.h"
#include "pedal/FactoryPresets.h"
#include "pedal/VivivurDezidoriDSP.h"

#include <BinaryData.h>

PedalDefinition makePedalDefinition()
{
    PedalDefinition d;
    d.pedalId = "vivivur";
    d.displayName = "Vivivur Dezidori";
    d.skinImageData = BinaryData::skin_png;
    d.skinImageSize = BinaryData::skin_pngSize;
    d.skinSourceArea = { 70, 12, 1110, 1200 };
    d.knobRadius = 68;
    d.editorWidth = 640;

    // "selection" sits one pixel higher than its neighbours on the artwork.
    d.knobs = { { "origin", 242, 212, 300.0f, 0.0f },
                { "variation", 431, 212, 300.0f, 0.0f },
                { "selection", 623, 211, 300.0f, 0.0f },
                { "fitness", 816, 212, 300.0f, 0.0f },
                { "mix", 1006, 212, 300.0f, 0.0f } };

    FootSwitchLayout footSwitch;
    footSwitch.parameterId = "active";
    footSwitch.centreX = 627;
    footSwitch.centreY = 862;
    footSwitch.radius = 68;
    footSwitch.ledCentreX = 627;
    footSwitch.ledCentreY = 768;
    footSwitch.ledGlowRadius = 44;
    footSwitch.ledShadeColour = juce::Colour (0xff2e2615);
    footSwitch.ledLensColour = juce::Colour (0xff4a2a08);
    footSwitch.ledLensRadius = 14;
    d.footSwitches = { footSwitch };

    ModeSwitchLayout modeSwitch;
    modeSwitch.parameterId = "mode";
    // Wider than the lever's picture: it reaches from x 905 to 1110, while the sprite ends at
    // 1015.
    modeSwitch.hitArea = { 905, 378, 205, 120 };
    modeSwitch.spriteArea = { 905, 370, 110, 140 };
    modeSwitch.spriteData = BinaryData::lever_png;
    modeSwitch.spriteSize = BinaryData::lever_pngSize;
    // One frame per mode, so this count, the mode parameter's three names and numModes have to
    // change together.
    modeSwitch.frameCount = 3;
    d.modeSwitches = { modeSwitch };

    // The order is the engine's parameter index order.
    // The descriptions are what a screen reader says of each control after its name; a short name is
    // what a small display shows where the name does not fit in eight letters.
    d.parameters = { { "origin", "Origin", 0.5f, false, {}, "Drive, and where the search starts" },
                     { "variation", "Variation", 0.5f, false, {}, "How far each new voice strays from its parents", "Vary" },
                     { "selection", "Selection", 0.5f, false, {}, "How strongly the fittest voices are preferred", "Select" },
                     { "fitness", "Fitness", 0.5f, false, {}, "The sound the search aims for, from dark to bright" },
                     { "mix", "Mix", 0.5f, false, {}, "Balance of the dry and the driven sound" },
                     { "mode", "Mode", 1.0f, false, { "Finch", "Species", "Dezidori" }, "How the search is organised" },
                     { "active", "Active", 1.0f, true, {}, "Footswitch: turns the pedal on and off" } };

    // The same parameter the footswitch works, so its id must stay equal in all three places.
    d.bypassParameterId = "active";
    d.stereoOnly = false;
    // Each call builds a fresh engine, so no filter memory or population is shared between
    // instances.
    d.createDsp = [] { return std::unique_ptr<PedalDSP> (std::make_unique<VivivurDezidoriDSP>()); };
    d.factoryPresets = makeFactoryPresets();
    return d;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's wrapper takes ownership of the raw pointer and deletes it.
    return new PedalPluginProcessor (makePedalDefinition());
}
