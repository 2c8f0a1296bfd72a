// The Windows build sounds like the Linux build. The same input files go through this build's
// vivivur-render and through the Windows vivivur-render.exe under Wine (the command named by
// VIVIVUR_WINDOWS_RENDER, which the Windows build's checks set): in every mode the two renders agree
// to 1e-5 on every sample, and with "Mix" at 0 both give back the input delayed by exactly the
// latency the pedal reports.

#include "pedal/VivivurDezidoriDSP.h"
#include "tools/GuitarPhrase.h"
#include "TestHelpers.h"
#include "WavTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace testing_helpers;

namespace
{
constexpr float largestDifference = 1.0e-5f;

struct Input
{
    const char* name;
    double sampleRate;
    int numChannels;
};

// The demo's guitar phrase at 44.1 kHz and a plain sine at 96 kHz, each in mono and in stereo.
const Input inputs[] = {
    { "phrase-44k-stereo", 44100.0, 2 },
    { "phrase-44k-mono", 44100.0, 1 },
    { "sine-96k-stereo", 96000.0, 2 },
    { "sine-96k-mono", 96000.0, 1 },
};

juce::AudioBuffer<float> makeInput (const Input& input)
{
    juce::AudioBuffer<float> stereo;
    if (juce::String (input.name).startsWith ("phrase"))
    {
        stereo = synthesiseGuitarPhrase (input.sampleRate);
    }
    else
    {
        // Two seconds of 220 Hz at -6 dBFS; the right channel a quarter turn later, so the two differ.
        stereo.setSize (2, static_cast<int> (2.0 * input.sampleRate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < stereo.getNumSamples(); ++i)
                stereo.setSample (c, i, static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / input.sampleRate
                                                                             + juce::MathConstants<double>::halfPi * c)));
    }

    stereo.setSize (input.numChannels, stereo.getNumSamples(), true);
    return stereo;
}

struct Run
{
    int exitCode = -1;
    juce::String errors;
};

Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command.joinIntoString (" ") };

    Run run;
    run.errors = process.readAllProcessOutput();
    process.waitForProcessToFinish (300000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

// Wine shows the Linux file system as drive Z:.
juce::String pathForWine (const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\');
}

struct Difference
{
    float largest = 0.0f;
    int channel = 0;
    int sample = 0;
};

Difference largestDifferenceBetween (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference difference;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (const auto d = std::abs (a.getSample (c, i) - b.getSample (c, i)); ! (d <= difference.largest))
                difference = { d, c, i };  // a NaN on either side counts as the largest difference
    return difference;
}

class RenderParity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* command = std::getenv ("VIVIVUR_WINDOWS_RENDER");
        ASSERT_TRUE (command != nullptr && *command != 0)
            << "VIVIVUR_WINDOWS_RENDER must name a command that runs the Windows vivivur-render.exe; "
               "the Windows build's checks set it";
        windowsRender = juce::String::fromUTF8 (command);

        directory = juce::File::getCurrentWorkingDirectory().getChildFile ("render-parity");
        ASSERT_TRUE (directory.createDirectory());
    }

    // Written afresh for every render, so no file from an earlier build is ever compared.
    juce::File inputFile (const Input& input) const
    {
        const auto file = directory.getChildFile (juce::String (input.name) + ".wav");
        writeWav (file, makeInput (input), input.sampleRate, 32);
        return file;
    }

    // Renders the input on both systems; the outputs are the Linux one, then the Windows one.
    void renderOnBoth (const Input& input, const juce::String& caseName, const juce::StringArray& settings,
                       WavContents& onLinux, WavContents& onWindows) const
    {
        const auto in = inputFile (input);
        const auto linuxOut = directory.getChildFile (caseName + "-linux.wav");
        const auto windowsOut = directory.getChildFile (caseName + "-windows.wav");
        ASSERT_TRUE (linuxOut.deleteFile() && windowsOut.deleteFile()) << "left-over renders in " << directory.getFullPathName();

        juce::StringArray linuxCommand { VIVIVUR_RENDER_TOOL, in.getFullPathName(), linuxOut.getFullPathName() };
        linuxCommand.addArray (settings);
        const auto linuxRun = runCommand (linuxCommand);
        ASSERT_EQ (linuxRun.exitCode, 0) << linuxRun.errors;

        juce::StringArray windowsCommand { windowsRender, pathForWine (in), pathForWine (windowsOut) };
        windowsCommand.addArray (settings);
        const auto windowsRun = runCommand (windowsCommand);
        ASSERT_EQ (windowsRun.exitCode, 0) << windowsRun.errors;

        onLinux = readWav (linuxOut);
        onWindows = readWav (windowsOut);
        ASSERT_TRUE (onLinux.valid) << linuxOut.getFullPathName();
        ASSERT_TRUE (onWindows.valid) << windowsOut.getFullPathName();
        ASSERT_EQ (onWindows.sampleRate, onLinux.sampleRate);
        ASSERT_EQ (onWindows.samples.getNumChannels(), onLinux.samples.getNumChannels());
        ASSERT_EQ (onWindows.samples.getNumSamples(), onLinux.samples.getNumSamples());
    }

    juce::String windowsRender;
    juce::File directory;
};

TEST_F (RenderParity, EveryModeSoundsTheSameOnWindowsAsOnLinux)
{
    for (const auto& input : inputs)
    {
        for (const auto* mode : { "finch", "species", "dezidori" })
        {
            const auto caseName = juce::String (input.name) + "-" + mode;
            SCOPED_TRACE (caseName);

            // Fully wet and past the middle of "Origin", as the demo plays it, so every difference shows.
            WavContents onLinux, onWindows;
            renderOnBoth (input, caseName, { "--mode", mode, "--origin", "0.7", "--mix", "1" }, onLinux, onWindows);
            if (HasFatalFailure())
                return;

            const auto difference = largestDifferenceBetween (onLinux.samples, onWindows.samples);
            std::cout << "    " << caseName << ": largest |Linux - Windows| " << difference.largest
                      << " (channel " << difference.channel << ", sample " << difference.sample << ")" << std::endl;
            EXPECT_LE (difference.largest, largestDifference)
                << "channel " << difference.channel << ", sample " << difference.sample << ": Linux "
                << onLinux.samples.getSample (difference.channel, difference.sample) << ", Windows "
                << onWindows.samples.getSample (difference.channel, difference.sample);
        }
    }
}

TEST_F (RenderParity, MixAtZeroGivesTheInputDelayedByTheLatencyOnBothSystems)
{
    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);

        WavContents onLinux, onWindows;
        renderOnBoth (input, juce::String (input.name) + "-dry", { "--mode", "dezidori", "--mix", "0" }, onLinux, onWindows);
        if (HasFatalFailure())
            return;

        VivivurDezidoriDSP engine;
        engine.prepare (input.sampleRate, 512);
        const auto latency = engine.getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto original = makeInput (input);
        juce::AudioBuffer<float> delayed (original.getNumChannels(), original.getNumSamples());
        delayed.clear();
        for (int c = 0; c < original.getNumChannels(); ++c)
            delayed.copyFrom (c, latency, original, c, 0, original.getNumSamples() - latency);

        for (const auto* output : { &onLinux, &onWindows })
        {
            const auto difference = largestDifferenceBetween (output->samples, delayed);
            EXPECT_TRUE (buffersAreBitIdentical (output->samples, delayed))
                << (output == &onLinux ? "Linux" : "Windows") << ": channel " << difference.channel
                << ", sample " << difference.sample << " is not the input " << latency << " samples earlier";
        }
    }
}
} // namespace
