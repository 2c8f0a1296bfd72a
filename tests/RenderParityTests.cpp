// The other builds sound like this x86-64 Linux build. The same input files go through this build's
// vivivur-render and through the other system's, run by the command VIVIVUR_OTHER_RENDER names (the
// Windows vivivur-render.exe under Wine, the aarch64 one under qemu; the Windows and aarch64 builds'
// checks set it, and VIVIVUR_OTHER_SYSTEM to the system's name): in every mode the two renders agree
// to 1e-5 on every sample, and with "Mix" at 0 both give back the input delayed by exactly the
// latency the pedal reports. The two systems' maths libraries differ in their last bits, which is
// what the 1e-5 allows for.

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

// The path of a file as the other system's program is given it: Wine shows the Linux file system
// as drive Z:, qemu runs the program on this file system as it is.
juce::String pathFor (const juce::String& system, const juce::File& file)
{
    if (system == "Windows")
        return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\');
    return file.getFullPathName();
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
        const auto* command = std::getenv ("VIVIVUR_OTHER_RENDER");
        const auto* system = std::getenv ("VIVIVUR_OTHER_SYSTEM");
        ASSERT_TRUE (command != nullptr && *command != 0 && system != nullptr && *system != 0)
            << "VIVIVUR_OTHER_RENDER must name a command that runs another system's vivivur-render, and "
               "VIVIVUR_OTHER_SYSTEM that system; the Windows and aarch64 builds' checks set them";
        otherRender = juce::String::fromUTF8 (command);
        otherSystem = juce::String::fromUTF8 (system);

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

    // Renders the input on both systems; the outputs are this system's, then the other one's.
    void renderOnBoth (const Input& input, const juce::String& caseName, const juce::StringArray& settings,
                       WavContents& onLinux, WavContents& onOther) const
    {
        const auto in = inputFile (input);
        const auto linuxOut = directory.getChildFile (caseName + "-linux.wav");
        const auto otherOut = directory.getChildFile (caseName + "-other.wav");
        ASSERT_TRUE (linuxOut.deleteFile() && otherOut.deleteFile()) << "left-over renders in " << directory.getFullPathName();

        juce::StringArray linuxCommand { VIVIVUR_RENDER_TOOL, in.getFullPathName(), linuxOut.getFullPathName() };
        linuxCommand.addArray (settings);
        const auto linuxRun = runCommand (linuxCommand);
        ASSERT_EQ (linuxRun.exitCode, 0) << linuxRun.errors;

        juce::StringArray otherCommand { otherRender, pathFor (otherSystem, in), pathFor (otherSystem, otherOut) };
        otherCommand.addArray (settings);
        const auto otherRun = runCommand (otherCommand);
        ASSERT_EQ (otherRun.exitCode, 0) << otherSystem << ": " << otherRun.errors;

        onLinux = readWav (linuxOut);
        onOther = readWav (otherOut);
        ASSERT_TRUE (onLinux.valid) << linuxOut.getFullPathName();
        ASSERT_TRUE (onOther.valid) << otherOut.getFullPathName();
        ASSERT_EQ (onOther.sampleRate, onLinux.sampleRate);
        ASSERT_EQ (onOther.samples.getNumChannels(), onLinux.samples.getNumChannels());
        ASSERT_EQ (onOther.samples.getNumSamples(), onLinux.samples.getNumSamples());
    }

    juce::String otherRender, otherSystem;
    juce::File directory;
};

TEST_F (RenderParity, EveryModeSoundsTheSameOnTheOtherSystemAsOnLinux)
{
    for (const auto& input : inputs)
    {
        for (const auto* mode : { "finch", "species", "dezidori" })
        {
            const auto caseName = juce::String (input.name) + "-" + mode;
            SCOPED_TRACE (caseName);

            // Fully wet and past the middle of "Origin", as the demo plays it, so every difference shows.
            WavContents onLinux, onOther;
            renderOnBoth (input, caseName, { "--mode", mode, "--origin", "0.7", "--mix", "1" }, onLinux, onOther);
            if (HasFatalFailure())
                return;

            const auto difference = largestDifferenceBetween (onLinux.samples, onOther.samples);
            std::cout << "    " << caseName << ": largest |x86-64 Linux - " << otherSystem << "| " << difference.largest
                      << " (channel " << difference.channel << ", sample " << difference.sample << ")" << std::endl;
            EXPECT_LE (difference.largest, largestDifference)
                << "channel " << difference.channel << ", sample " << difference.sample << ": x86-64 Linux "
                << onLinux.samples.getSample (difference.channel, difference.sample) << ", " << otherSystem << " "
                << onOther.samples.getSample (difference.channel, difference.sample);
        }
    }
}

TEST_F (RenderParity, MixAtZeroGivesTheInputDelayedByTheLatencyOnBothSystems)
{
    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);

        WavContents onLinux, onOther;
        renderOnBoth (input, juce::String (input.name) + "-dry", { "--mode", "dezidori", "--mix", "0" }, onLinux, onOther);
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

        for (const auto* output : { &onLinux, &onOther })
        {
            const auto difference = largestDifferenceBetween (output->samples, delayed);
            EXPECT_TRUE (buffersAreBitIdentical (output->samples, delayed))
                << (output == &onLinux ? juce::String ("x86-64 Linux") : otherSystem) << ": channel " << difference.channel
                << ", sample " << difference.sample << " is not the input " << latency << " samples earlier";
        }
    }
}
} // namespace
