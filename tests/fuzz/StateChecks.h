#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What must hold for any bytes handed to the pedal as a saved state: nothing crashes, every
// parameter keeps a value inside its range, and the state saved afterwards restores the same values
// and then saves the same bytes. One pedal serves every call, brought back to its freshly made
// state first, so each input is judged on its own. Returns what went wrong, or an empty string.
std::string checkSavedStateInput (const std::uint8_t* data, std::size_t size);
