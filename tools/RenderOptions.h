#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one run of vivivur-render was asked to do. Settings left out on the command line stay
// empty, so the pedal keeps its own defaults for them.
struct RenderOptions
{
    std::string inputPath;
    std::string outputPath;

    // A factory preset to start from, by name (the knobs, mode and footswitch given below still win);
    // empty for none. The name is checked against the pedal's presets when the render starts.
    std::string presetName;

    // Knob settings in command-line order as (parameter id, value 0..1); a repeated knob appears
    // once, with its last value.
    std::vector<std::pair<std::string, float>> knobs;
    std::optional<int> modeIndex;  // 0 "Finch", 1 "Species", 2 "Dezidori"
    std::optional<bool> active;
    std::vector<double> switchSeconds;  // times at which "Active" is toggled, increasing, in seconds
    int blockSize = 512;
    std::string tracePath;  // where to write the voice settings of every block as CSV; empty for none

    // Instead of rendering a file: play the demo guitar phrase through the pedal at sampleRate in
    // blocks of blockSize for benchSeconds and report what it costs this machine. No files then.
    bool bench = false;
    double sampleRate = 48000.0;
    double benchSeconds = 30.0;
    std::string stepsPath;  // where --bench writes the indices of the blocks a search step fell in; empty for none

    bool showHelp = false;  // when set, nothing else is meaningful
};

struct RenderArguments
{
    RenderOptions options;
    std::string error;  // empty when the arguments were good; otherwise one line naming the bad thing

    bool ok() const noexcept { return error.empty(); }
};

inline constexpr int maximumRenderBlockSize = 65536;
inline constexpr double lowestBenchRate = 8000.0, highestBenchRate = 384000.0;
inline constexpr double longestBenchSeconds = 3600.0;

// Parses the arguments after the program name.
RenderArguments parseRenderArguments (const std::vector<std::string>& arguments);

// The text printed by --help, listing the pedal's factory presets by name.
std::string renderUsage (const std::vector<std::string>& presetNames);
