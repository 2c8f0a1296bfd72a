#pragma once

#include "framework/PedalDefinition.h"

// The "Vivivur Dezidori" pedal: artwork, control layout, parameters and engine.
PedalDefinition makePedalDefinition();
