#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <iostream>

// What stops a command-line tool: one line for standard error, and the exit code (2 for arguments
// the tool does not take, 1 for anything else).
struct ToolFailure
{
    juce::String message;
    int exitCode = 1;
};

// The frame the build-step tools share: --help prints the usage and succeeds; otherwise `run` gets the
// arguments with JUCE's message machinery in place, and a ToolFailure it throws becomes one line on
// standard error and its exit code.
inline int runCommandLineTool (const char* programName, const char* usage, int argc, char** argv,
                               const std::function<void (const juce::StringArray&)>& run)
{
    const juce::StringArray arguments (argv + 1, argc - 1);
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    try
    {
        run (arguments);
    }
    catch (const ToolFailure& failure)
    {
        std::cerr << programName << ": " << failure.message << (failure.exitCode == 2 ? " (try --help)" : "") << std::endl;
        return failure.exitCode;
    }
    return 0;
}
