#include "pedal/FactoryPresets.h"

namespace
{
// One sound a player would reach for: the mode (0 "Finch", 1 "Species", 2 "Dezidori") and the five
// knobs, the footswitch on. Lighter to heavier within each mode.
struct PresetRow
{
    const char* name;
    int mode;
    float origin, variation, selection, fitness, mix;
};

constexpr PresetRow presetRows[] = {
    // name                 mode  origin variation selection fitness mix
    { "Edge of Breakup",      0,  0.00f,  0.20f,    0.80f,   0.70f, 1.00f },
    { "Glass Boost",          0,  0.50f,  0.30f,    0.80f,   1.00f, 1.00f },
    { "Warm Crunch",          0,  0.50f,  0.30f,    0.80f,   0.30f, 1.00f },
    { "Wide Rhythm",          1,  0.45f,  0.20f,    0.10f,   0.60f, 1.00f },
    { "Stereo Drift",         1,  0.30f,  0.90f,    0.10f,   0.50f, 0.60f },
    { "Thick Chug",           1,  1.00f,  0.15f,    0.90f,   0.00f, 1.00f },
    { "Velvet Drive",         2,  0.25f,  0.90f,    0.80f,   0.00f, 1.00f },
    { "Hot Lead",             2,  0.60f,  0.30f,    0.70f,   0.80f, 1.00f },
    { "Parallel Grit",        2,  0.00f,  0.90f,    0.80f,   1.00f, 0.35f },
    { "Restless Fuzz",        2,  1.00f,  0.90f,    0.10f,   0.67f, 1.00f },
};
} // namespace

std::vector<FactoryPreset> makeFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    for (const auto& row : presetRows)
        presets.push_back ({ row.name,
                             { { "origin", row.origin },
                               { "variation", row.variation },
                               { "selection", row.selection },
                               { "fitness", row.fitness },
                               { "mix", row.mix },
                               { "mode", static_cast<float> (row.mode) },
                               { "active", 1.0f } } });
    return presets;
}
