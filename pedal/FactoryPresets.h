#pragma once

#include "framework/PedalDefinition.h"

#include <vector>

// The pedal's factory presets, from the one table in FactoryPresets.cpp.
std::vector<FactoryPreset> makeFactoryPresets();
