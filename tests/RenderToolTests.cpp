/*
 * Checks the command-line renderer on two levels. The first group of tests calls
 * parseRenderArguments directly with tables of argument lists and compares the parsed options, or
 * looks for fragments in the error text. The second starts the built program as a child process
 * through runTool, or on a pseudo-terminal through runOnTerminal, and judges it by its exit code,
 * its output text and the files it leaves. Audio is made by makeSignal, written to a temporary
 * directory that the RenderTool fixture creates and removes around each test, and read back after
 * the run. The expected sound comes from the same processor hosted in this process, from the input
 * shifted by the latency, or from a second run of the tool with equivalent settings.
 */
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"
#include "tools/RenderOptions.h"
#include "WavTestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <pty.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>
// POSIX leaves it to the program to declare this variable. runOnTerminal hands it to posix_spawn
// so that the tool inherits the environment of the test.
extern char** environ;
#endif

namespace
{
using namespace testing_helpers;
using Arguments = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Argument parsing

struct GoodArguments
{
    const char* label;
    // The words after the program name, already split as a shell would split them.
    Arguments arguments;
    std::string input;
    std::string output;
    // A map, so the comparison does not depend on the order in which the knobs were given.
    std::map<std::string, float> knobs;
    // Empty means that no mode was asked for, which must stay distinct from index 0, the result of
    // "--mode=Finch".
    std::optional<int> mode;
    // Three states: not given, on and off. An expected false and an expected empty value are
    // different results.
    std::optional<bool> active;
    int blockSize;
};

// Each row is parsed on its own and compared field by field. Rows without "--block" expect 512,
// and rows without a mode or footswitch option expect these to stay empty, so a parser that filled
// in defaults for them would fail here.
TEST (RenderArguments, AcceptsWellFormedCommandLines)
{
    const std::vector<GoodArguments> cases {
        { "files only", { "in.wav", "out.wav" }, "in.wav", "out.wav", {}, {}, {}, 512 },
        { "options before, between and after the files",
          { "--origin", "0.25", "in.wav", "--mix", "1", "out.wav", "--fitness", "0" },
          "in.wav", "out.wav", { { "origin", 0.25f }, { "mix", 1.0f }, { "fitness", 0.0f } }, {}, {}, 512 },
        { "every setting", { "a.wav", "b.wav", "--variation", "0.125", "--selection", "0.75", "--mode", "dezidori",
                             "--active", "off", "--block", "32" },
          "a.wav", "b.wav", { { "variation", 0.125f }, { "selection", 0.75f } }, 2, false, 32 },
        { "option=value form", { "--mode=Finch", "--active=ON", "--block=1", "--origin=1", "a", "b" },
          "a", "b", { { "origin", 1.0f } }, 0, true, 1 },
        { "species by name, largest block", { "--mode", "SPECIES", "--block", "65536", "a", "b" }, "a", "b", {}, 1, {}, 65536 },
        { "a repeated knob keeps its last value", { "--mix", "0.2", "a", "b", "--mix", "0.7" }, "a", "b", { { "mix", 0.7f } }, {}, {}, 512 },
        { "exponent notation", { "--fitness", "5e-1", "a", "b" }, "a", "b", { { "fitness", 0.5f } }, {}, {}, 512 },
        { "-- lets file names start with a dash", { "--mix", "0", "--", "-in.wav", "--out.wav" }, "-in.wav", "--out.wav",
          { { "mix", 0.0f } }, {}, {}, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto parsed = parseRenderArguments (c.arguments);
        // ASSERT leaves the whole test, so the rows after a failing one are not tried. The options
        // are worth comparing only when parsing succeeded.
        ASSERT_TRUE (parsed.ok()) << parsed.error;

        const auto& options = parsed.options;
        EXPECT_FALSE (options.showHelp);
        EXPECT_EQ (options.inputPath, c.input);
        EXPECT_EQ (options.outputPath, c.output);
        // Building a map from a list drops a second entry with the same key and keeps the first.
        // With "--mix 0.2 ... --mix 0.7", a parser that stored both would give 0.2 here and fail
        // against 0.7. Two entries with equal values would pass this comparison, which is why the
        // sizes are compared as well.
        const std::map<std::string, float> knobs (options.knobs.begin(), options.knobs.end());
        EXPECT_EQ (knobs, c.knobs);
        EXPECT_EQ (options.knobs.size(), c.knobs.size()) << "a knob is listed twice";
        EXPECT_EQ (options.modeIndex, c.mode);
        EXPECT_EQ (options.active, c.active);
        EXPECT_EQ (options.blockSize, c.blockSize);
    }
}

// Two of the lists would be errors without the help option: "--mix 7" is outside the knob's range
// and "--bogus" is unknown. Both come before the help option, so the parser may not stop at the
// first bad word and report it.
TEST (RenderArguments, HelpWinsOverEverythingElse)
{
    const std::vector<Arguments> cases { { "--help" }, { "-h" }, { "in.wav", "--mix", "7", "--help" }, { "--bogus", "-h" } };

    for (const auto& arguments : cases)
    {
        const auto parsed = parseRenderArguments (arguments);
        EXPECT_TRUE (parsed.ok()) << parsed.error;
        EXPECT_TRUE (parsed.options.showHelp) << arguments.back();
    }

    // After "--" it is a file name like any other.
    const auto parsed = parseRenderArguments ({ "in.wav", "--", "--help" });
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    EXPECT_FALSE (parsed.options.showHelp);
    EXPECT_EQ (parsed.options.outputPath, "--help");
}

// One option is given as two words and the other in the "option=value" form. The preset name
// contains a space and arrives as a single argument, so it must not be split again.
TEST (RenderArguments, PresetAndTraceTakeANameAndAFile)
{
    const auto parsed = parseRenderArguments ({ "a", "b", "--preset", "Hot Lead", "--trace=voice.csv" });
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    EXPECT_EQ (parsed.options.presetName, "Hot Lead");
    EXPECT_EQ (parsed.options.tracePath, "voice.csv");

    const auto none = parseRenderArguments ({ "a", "b" });
    ASSERT_TRUE (none.ok());
    EXPECT_TRUE (none.options.presetName.empty());
    EXPECT_TRUE (none.options.tracePath.empty());
}

// A second "--switch" replaces the list of the first and does not extend it: "1" followed by
// "2e-1,4" gives 0.2 and 4. Joined together they would be 1, 0.2, 4, which is not an increasing
// list.
TEST (RenderArguments, SwitchTakesIncreasingTimesInSeconds)
{
    const struct
    {
        Arguments arguments;
        std::vector<double> seconds;
    } cases[] = {
        { { "a", "b" }, {} },
        { { "--switch", "1.5", "a", "b" }, { 1.5 } },
        { { "a", "b", "--switch=0,0.25,3" }, { 0.0, 0.25, 3.0 } },
        { { "--switch", "1", "--switch", "2e-1,4", "a", "b" }, { 0.2, 4.0 } },  // the last one counts
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseRenderArguments (c.arguments);
        ASSERT_TRUE (parsed.ok()) << parsed.error;
        // Compared without a tolerance, so "2e-1" has to be parsed to the same double as the
        // literal 0.2.
        EXPECT_EQ (parsed.options.switchSeconds, c.seconds) << c.arguments.front();
    }
}

// The rows include values at the edges that must be accepted: 8000 and 384000 Hz, 1 and 3600
// seconds, and blocks of one sample. The table of bad command lines holds 4000 Hz and 0.5 seconds
// as values outside the range. The first row gives the defaults of 48000 Hz, 30 seconds and 512
// samples.
TEST (RenderArguments, BenchTakesARateAndALengthButNoFiles)
{
    const struct
    {
        Arguments arguments;
        double rate, seconds;
        int blockSize;
    } cases[] = {
        { { "--bench" }, 48000.0, 30.0, 512 },
        { { "--bench", "--rate", "44100", "--block", "128" }, 44100.0, 30.0, 128 },
        { { "--rate=96000", "--seconds=2.5", "--bench", "--mode", "finch" }, 96000.0, 2.5, 512 },
        { { "--bench", "--rate", "8000", "--seconds", "3600", "--block", "1" }, 8000.0, 3600.0, 1 },
        { { "--bench", "--rate", "384000", "--seconds", "1" }, 384000.0, 1.0, 512 },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parseRenderArguments (c.arguments);
        ASSERT_TRUE (parsed.ok()) << parsed.error;
        EXPECT_TRUE (parsed.options.bench);
        EXPECT_EQ (parsed.options.sampleRate, c.rate);
        EXPECT_EQ (parsed.options.benchSeconds, c.seconds);
        EXPECT_EQ (parsed.options.blockSize, c.blockSize);
        EXPECT_TRUE (parsed.options.inputPath.empty() && parsed.options.outputPath.empty());
    }

    const auto render = parseRenderArguments ({ "a", "b" });
    ASSERT_TRUE (render.ok());
    EXPECT_FALSE (render.options.bench);
}

struct BadArguments
{
    Arguments arguments;
    std::vector<std::string> errorMentions;  // the bad thing must be named
};

// The mentions are searched as substrings, so the wording around them may change freely. The
// quotes inside a mention are part of the search: "'1.5'" asks for the value to be quoted in the
// message. A row passes only when every one of its mentions is found.
TEST (RenderArguments, RejectsBadCommandLinesNamingTheBadThing)
{
    const std::vector<BadArguments> cases {
        { {}, { "missing input" } },
        { { "in.wav" }, { "missing output", "'in.wav'" } },
        { { "in.wav", "out.wav", "extra.wav" }, { "'extra.wav'" } },
        { { "--gain", "1", "in.wav", "out.wav" }, { "unknown option", "'--gain'" } },
        { { "-x", "in.wav", "out.wav" }, { "unknown option", "'-x'" } },
        { { "--origin" }, { "'--origin'", "needs a value" } },
        { { "in.wav", "out.wav", "--mix" }, { "'--mix'", "needs a value" } },
        { { "--mix", "--origin", "0.1", "in.wav", "out.wav" }, { "'--mix'", "needs a value" } },
        { { "--mix", "1.5", "in.wav", "out.wav" }, { "--mix", "'1.5'", "out of range" } },
        { { "--origin", "-0.1", "in.wav", "out.wav" }, { "--origin", "'-0.1'", "out of range" } },
        { { "--fitness", "loud", "in.wav", "out.wav" }, { "--fitness", "'loud'", "not a number" } },
        { { "--selection", "0.5x", "in.wav", "out.wav" }, { "--selection", "'0.5x'" } },
        { { "--variation", "nan", "in.wav", "out.wav" }, { "--variation", "'nan'" } },
        { { "--variation", "inf", "in.wav", "out.wav" }, { "--variation", "'inf'" } },
        { { "--mix=", "in.wav", "out.wav" }, { "--mix", "''" } },
        { { "--mode", "fuzz", "in.wav", "out.wav" }, { "--mode", "'fuzz'" } },
        { { "--active", "maybe", "in.wav", "out.wav" }, { "--active", "'maybe'" } },
        { { "--block", "0", "in.wav", "out.wav" }, { "--block", "'0'", "out of range" } },
        { { "--block", "65537", "in.wav", "out.wav" }, { "--block", "'65537'", "out of range" } },
        { { "--block", "12.5", "in.wav", "out.wav" }, { "--block", "'12.5'" } },
        { { "--block", "99999999999999999999", "in.wav", "out.wav" }, { "--block", "'99999999999999999999'" } },
        { { "--switch", "1,x", "in.wav", "out.wav" }, { "--switch", "'x'", "not a number" } },
        { { "--switch", "1,,2", "in.wav", "out.wav" }, { "--switch", "''" } },
        { { "--switch", "1,", "in.wav", "out.wav" }, { "--switch", "''" } },
        { { "--switch", "-0.5", "in.wav", "out.wav" }, { "--switch", "'-0.5'", "before the start" } },
        { { "--switch", "2,1.5", "in.wav", "out.wav" }, { "--switch", "'1.5'", "after" } },
        { { "--switch", "1,1", "in.wav", "out.wav" }, { "--switch", "'1'", "after" } },
        { { "--switch", "inf", "in.wav", "out.wav" }, { "--switch", "'inf'" } },
        { { "--preset=", "in.wav", "out.wav" }, { "--preset", "''", "empty" } },
        { { "in.wav", "out.wav", "--trace" }, { "'--trace'", "needs a value" } },
        { { "--bench", "in.wav" }, { "--bench", "'in.wav'" } },
        { { "--bench=yes" }, { "'--bench'", "no value" } },
        { { "--rate", "44100", "in.wav", "out.wav" }, { "'--rate'", "only for --bench" } },
        { { "in.wav", "out.wav", "--seconds", "5" }, { "'--seconds'", "only for --bench" } },
        { { "in.wav", "out.wav", "--steps", "steps.txt" }, { "'--steps'", "only for --bench" } },
        { { "--bench", "--steps=" }, { "--steps", "empty" } },
        { { "--bench", "--rate", "4000" }, { "--rate", "'4000'", "out of range" } },
        { { "--bench", "--rate", "fast" }, { "--rate", "'fast'", "not a number" } },
        { { "--bench", "--seconds", "0.5" }, { "--seconds", "'0.5'", "out of range" } },
        { { "--bench", "--trace", "voice.csv" }, { "--trace", "--bench" } },
        { { "--bench", "--switch", "1" }, { "--switch", "--bench" } },
    };

    for (const auto& c : cases)
    {
        // The rows have no labels, so the joined command line serves as the trace that tells which
        // one failed. For the row without arguments the trace is empty.
        std::string line;
        for (const auto& argument : c.arguments)
            line += argument + " ";
        SCOPED_TRACE (line);

        const auto parsed = parseRenderArguments (c.arguments);
        ASSERT_FALSE (parsed.ok());
        // A rejected command line must not ask for the usage text as well, because a caller
        // looking at showHelp first would then hide the error.
        EXPECT_FALSE (parsed.options.showHelp);
        EXPECT_EQ (parsed.error.find ('\n'), std::string::npos) << "errors are one line";
        for (const auto& mention : c.errorMentions)
            EXPECT_NE (parsed.error.find (mention), std::string::npos) << parsed.error << " does not mention " << mention;
    }
}

// ---------------------------------------------------------------------------------------------
// The built tool, end to end

struct RunResult
{
    // Stays at -1 with an empty text when the tool could not be started, so a test that expects 0
    // reports that case as a failure.
    int exitCode = -1;
    juce::String text;  // stdout or stderr, whichever was asked for
};

// Starts the tool, collects one stream and waits for the end. The flags choose which stream is
// captured: tests of errors ask for stderr, tests of the usage and the bench report ask for
// stdout. Arguments stay separate words, so paths and preset names with spaces need no quoting by
// the caller.
RunResult runTool (const Arguments& arguments, int streamFlags)
{
    juce::StringArray command { VIVIVUR_RENDER_TOOL };
    for (const auto& argument : arguments)
        command.add (juce::String (argument));

    juce::ChildProcess process;
    if (! process.start (command, streamFlags))
        return {};

    RunResult result;
    // Read before waiting. The call returns when the tool closes its stream, whereas waiting first
    // could leave the tool blocked on a full pipe that nobody empties.
    result.text = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

// A loud, deterministic test signal: two decaying harmonic tones with a little noise, different
// in each channel so a channel mix-up shows.
juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // The fixed seed makes two calls with the same arguments return the same samples. One
    // generator runs on through the channels, so their noise differs too.
    juce::Random random (1234);
    for (int c = 0; c < numChannels; ++c)
    {
        // Channels after the second share its tone and differ from it only in the noise. This
        // matters just for the three-channel file, which is there to be refused.
        const auto frequency = c == 0 ? 110.0 : 164.8;
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto phase = juce::MathConstants<double>::twoPi * frequency * t;
            const auto tone = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase);
            // The three tones add up to at most 1.75, so the peak stays below 0.45 * 1.75 + 0.005,
            // about 0.79. This keeps integer files from clipping and keeps the conversion to
            // 32-bit integers in the writers below within range.
            data[i] = static_cast<float> (0.45 * tone * std::exp (-1.5 * t)) + 0.01f * (random.nextFloat() - 0.5f);
        }
    }
    return buffer;
}

// Writes samples on the 16-bit grid so that every integer format holds them exactly. JUCE's own
// float-to-integer conversion scales by 2^31 - 1 and would move them by one step, so the writer gets
// the integers themselves (left-justified in 32 bits, as JUCE's writers take them).
void writeExactly (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample)
{
    // A JUCE file output stream appends to a file that already exists, so an old one would be left
    // in front of the new header.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, 0));
    // ASSERT can be used because this function returns void. It leaves only this helper, and the
    // calling test goes on, to notice the missing file when it reads the tool's output.
    ASSERT_NE (writer, nullptr) << format.getFormatName() << " " << bitsPerSample << " bits";

    std::vector<std::vector<int>> channels;
    std::vector<const int*> pointers;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto& samples = channels.emplace_back();
        // Full scale is 2^31, so one step of the 16-bit grid, 1/32768, becomes 65536. The low 16
        // bits of a sample on that grid are therefore zero, and a 16-bit or 24-bit writer cuts off
        // nothing but zeros. A sample of exactly 1.0 would not fit into an int, so the input has
        // to stay below it.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples.push_back (static_cast<int> (std::lround (static_cast<double> (buffer.getSample (c, i)) * 2147483648.0)));
    }
    // The pointers are taken after all samples are in place, because push_back may move a vector's
    // storage while it grows.
    for (const auto& samples : channels)
        pointers.push_back (samples.data());
    // JUCE's writer takes a null-terminated array of channel pointers.
    pointers.push_back (nullptr);

    ASSERT_TRUE (writer->write (pointers.data(), buffer.getNumSamples()));
}

// JUCE writes 32-bit WAV files as float, so a 32-bit integer one, as many recorders write it (a
// plain PCM header, not the extensible one), is put together here byte by byte.
void writeIntegerWav32 (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto numChannels = static_cast<juce::uint32> (buffer.getNumChannels());
    const auto numFrames = static_cast<juce::uint32> (buffer.getNumSamples());
    // Four bytes per sample. Two channels of 15000 frames make 120000 bytes.
    const auto dataBytes = numFrames * numChannels * 4;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 8 + 16 for the format
    // chunk, 8 for the data chunk's header, then the data. With 120000 data bytes it is 120036,
    // and the whole file has 120044 bytes. JUCE's writeInt and writeShort are little-endian, as
    // RIFF requires.
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);  // integer PCM
    out.writeShort (static_cast<short> (numChannels));
    out.writeInt (static_cast<int> (sampleRate));
    // Bytes per second, then bytes per frame: for stereo at 44100 Hz these are 352800 and 8. They
    // have to agree with the channel count and the 32 bits written beside them.
    out.writeInt (static_cast<int> (sampleRate) * static_cast<int> (numChannels) * 4);
    out.writeShort (static_cast<short> (numChannels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    // Frames are the outer loop, because WAV data is interleaved: the samples of all channels at
    // one time come before the next time.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            out.writeInt (static_cast<int> (std::lround (static_cast<double> (buffer.getSample (c, i)) * 2147483648.0)));

    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// The shapes are compared first because the loops use the size of the first buffer to index the
// second. Buffers of equal shape without any samples count as the same.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! exactlyEqual (a.getSample (c, i), b.getSample (c, i)))
                return false;
    return true;
}

// What a host does with the same settings: a plug-in instance from the library's entry point,
// values set through the parameter tree, the file processed in blocks of the given size.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, const RenderOptions& options)
{
    // The entry point returns a new object that the caller owns, so the unique_ptr deletes it. The
    // plain pointer below is a second view of the same object and must not outlive it.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<PedalPluginProcessor*> (created.get());
    EXPECT_NE (processor, nullptr);
    // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a
    // value. The explicit return keeps the code below from using a null pointer.
    if (processor == nullptr)
        return {};

    // Input and output get the same layout, mono or stereo according to the file. It is set before
    // prepareToPlay, since the processor has to be prepared for the channels it will receive.
    const auto numChannels = input.getNumChannels();
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor->setBusesLayout (layout));

    auto& tree = processor->getParameterTree();
    // JUCE parameters are set with a value normalised to 0..1, while the options hold plain values
    // such as a mode index, so the parameter's own range does the conversion. Reading the plain
    // value back shows that the id and the range took it; the small tolerance covers the rounding
    // of the trip there and back.
    const auto setPlain = [&tree] (const juce::String& id, float plain)
    {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        EXPECT_NEAR (tree.getRawParameterValue (id)->load(), plain, 0.0005f) << id;
    };
    // Settings that were not given keep the processor's defaults. The knobs, the mode, the
    // footswitch and the block size are applied here, but a preset, stomps or a trace in the
    // options have no effect, so this result can stand for the tool's output only when the
    // arguments contain none of these.
    for (const auto& [id, value] : options.knobs)
        setPlain (juce::String (id), value);
    if (options.modeIndex)
        setPlain ("mode", static_cast<float> (*options.modeIndex));
    if (options.active)
        setPlain ("active", *options.active ? 1.0f : 0.0f);

    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);

    // A copy of the input that is overwritten in place. Each block below refers to this buffer's
    // memory and owns no samples, so what processBlock writes lands directly in the output.
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += options.blockSize)
    {
        // The last block may be shorter: 20001 samples in blocks of 256 are 78 full blocks and one
        // of 33. The tool has to cut the audio at the same places for a bit-for-bit comparison to
        // hold.
        const auto numSamples = std::min (options.blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), numChannels, start, numSamples);
        processor->processBlock (block, midi);
    }
    return output;
}

// Gives each test a directory of its own, so tests cannot see one another's files and may run at
// the same time. The helpers turn names into paths inside it.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("vivivur-render-tests", "", false);
        ASSERT_TRUE (directory.createDirectory());
    }

    // GoogleTest calls this after a fatal failure in the test body too, so the rendered files do
    // not pile up.
    void TearDown() override { directory.deleteRecursively(); }

    // Only forms the path and creates nothing, so it also serves for files that are meant to be
    // missing.
    juce::File file (const char* name) const { return directory.getChildFile (name); }
    static std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }

    // The names in the directory, sorted because the order of a directory iteration is not fixed
    // and the failure test compares two such lists. Contents are not looked at, so a file
    // rewritten under its old name does not show.
    juce::StringArray listDirectory() const
    {
        juce::StringArray names;
        // Hidden files included: a left-over temporary file is a fault too.
        for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::File directory;
};

struct FormatCase
{
    const char* label;
    int numChannels;
    int bitsPerSample;  // 32 is float
    double sampleRate;
    int numSamples;
    Arguments settings;
};

// Covers both channel counts, integer and float input, three sample rates and several block sizes.
// The lengths 20001 and 777 do not divide by the block sizes used with them, so the short last
// block is exercised as well.
TEST_F (RenderTool, WritesFloatWavOfTheInputsShapeWithTheProcessorsSound)
{
    const std::vector<FormatCase> cases {
        { "mono 16-bit PCM", 1, 16, 44100.0, 20001, { "--block", "256" } },
        { "stereo 16-bit PCM", 2, 16, 48000.0, 20001, { "--mode", "dezidori", "--origin", "0.9", "--mix", "1" } },
        { "stereo 24-bit PCM, short", 2, 24, 44100.0, 777, { "--block", "64", "--mix", "0.8" } },
        { "mono float at 96 kHz", 1, 32, 96000.0, 40000, { "--mode", "finch", "--block", "100", "--selection", "0" } },
        { "stereo float, blocks larger than the engine's default", 2, 32, 44100.0, 20001,
          { "--mode", "species", "--variation", "1", "--fitness", "0.2", "--block", "1000" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto in = file ("in.wav");
        const auto out = file ("out.wav");
        writeWav (in, makeSignal (c.numChannels, c.numSamples, c.sampleRate), c.sampleRate, c.bitsPerSample);
        // Removes the result of the previous row. Without this a run that wrote nothing could be
        // judged by the old file.
        out.deleteFile();

        Arguments arguments { path (in), path (out) };
        arguments.insert (arguments.end(), c.settings.begin(), c.settings.end());
        const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (run.exitCode, 0) << run.text;
        // Standard error is a pipe here, not a terminal, so the progress line must stay away too.
        EXPECT_TRUE (run.text.isEmpty()) << "a good run prints nothing on stderr: " << run.text;

        const auto written = readWav (out);
        ASSERT_TRUE (written.valid);
        EXPECT_TRUE (written.isFloat);
        EXPECT_EQ (written.bitsPerSample, 32);
        EXPECT_EQ (written.sampleRate, c.sampleRate);
        EXPECT_EQ (written.samples.getNumChannels(), c.numChannels);
        EXPECT_EQ (written.samples.getNumSamples(), c.numSamples);

        // The tool must be a host like any other: the same settings and block size in process
        // give the same samples bit for bit.
        const auto input = readWav (in).samples;
        // The very arguments the tool received are parsed here, so both renders take their
        // settings from one list and cannot drift apart.
        const auto parsed = parseRenderArguments (arguments);
        ASSERT_TRUE (parsed.ok());
        // The expected sound is made from the samples read back from the file. The floats from
        // makeSignal would not do, because a 16-bit or 24-bit file has already rounded them.
        const auto expected = renderInProcess (input, c.sampleRate, parsed.options);
        EXPECT_TRUE (sameSamples (written.samples, expected)) << "the output is not what the processor makes of the file";
        // Guards the comparison above: two renders that both left the audio untouched would agree
        // as well.
        EXPECT_FALSE (sameSamples (written.samples, input)) << "the pedal was on but the audio came out unchanged";
    }
}

// Every lossless file of the same audio must come out of the tool as the same samples: the file's
// format is the container's business, never the sound's. The signal sits on the 16-bit grid, so
// every one of these formats holds it exactly.
TEST_F (RenderTool, ReadsEveryLosslessFormatAsTheSameAudio)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct InputCase
    {
        const char* label;
        const char* fileName;
        std::function<void (const juce::File&, const juce::AudioBuffer<float>&, double)> write;
    };

    // Adapts writeExactly to the three-argument form of the table. The format is captured by
    // reference, so the format objects have to live as long as the table, which is why they are
    // declared before it. The bit depth is copied.
    const auto with = [] (juce::AudioFormat& format, int bits)
    {
        return [&format, bits] (const juce::File& f, const juce::AudioBuffer<float>& b, double rate) { writeExactly (format, f, b, rate, bits); };
    };

    // writeIntegerWav32 already has the table's signature and goes in directly. The last row puts
    // FLAC data under a ".wav" name, so a reader that trusted the extension would fail there.
    const std::vector<InputCase> cases {
        { "16-bit WAV", "in16.wav", with (wav, 16) },
        { "24-bit WAV", "in24.wav", with (wav, 24) },
        { "32-bit integer WAV", "in32.wav", writeIntegerWav32 },
        { "16-bit AIFF", "in16.aiff", with (aiff, 16) },
        { "24-bit AIFF", "in24.aif", with (aiff, 24) },
        { "16-bit FLAC", "in16.flac", with (flac, 16) },
        { "24-bit FLAC", "in24.flac", with (flac, 24) },
        { "FLAC named as a WAV file", "flac-inside.wav", with (flac, 24) },
    };

    for (const int numChannels : { 1, 2 })
    {
        constexpr double rate = 44100.0;
        auto signal = makeSignal (numChannels, 15000, rate);
        // Moves each sample to the nearest multiple of 1/32768: 0.3 becomes 9830 / 32768, about
        // 0.29999. Such values are exact in single precision, so the float reference file and the
        // integer files hold the same numbers.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, std::round (signal.getSample (c, i) * 32768.0f) / 32768.0f);

        const Arguments settings { "--mode", "dezidori", "--origin", "0.8", "--mix", "1", "--block", "300" };
        const auto render = [&] (const juce::File& in)
        {
            const auto out = file ("out.wav");
            out.deleteFile();
            Arguments arguments { path (in), path (out) };
            arguments.insert (arguments.end(), settings.begin(), settings.end());
            const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
            EXPECT_EQ (run.exitCode, 0) << run.text;
            return readWav (out);
        };

        // The float file sets the expectation, and the rows are compared with its render. Whether
        // that sound is right is the concern of the test above; here the container alone changes.
        const auto reference = file ("float.wav");
        writeWav (reference, signal, rate, 32);
        const auto expected = render (reference);
        ASSERT_TRUE (expected.valid);
        // A reference of the wrong length, for instance an empty one, would make the comparisons
        // below say little.
        ASSERT_EQ (expected.samples.getNumSamples(), signal.getNumSamples());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (numChannels == 1 ? "mono " : "stereo ") + c.label);
            const auto in = file (c.fileName);
            c.write (in, signal, rate);
            const auto written = render (in);
            ASSERT_TRUE (written.valid);
            EXPECT_EQ (written.sampleRate, rate);
            EXPECT_TRUE (sameSamples (written.samples, expected.samples));
        }
    }
}

#if JUCE_LINUX || JUCE_BSD
// Runs the tool as from a shell, with its standard error on a terminal (a pseudo-terminal here),
// and returns what that terminal received.
juce::String runOnTerminal (const Arguments& arguments, int& exitCode)
{
    exitCode = -1;
    // openpty fills in two descriptors: the end that the test reads like a screen, and the end
    // that the tool gets as its standard error.
    int terminal = -1, toolSide = -1;
    if (openpty (&terminal, &toolSide, nullptr, nullptr, nullptr) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    // The actions run in the child in the order they are added. Input and output go to /dev/null
    // so that only standard error is a terminal. The tool's side has to be duplicated onto
    // descriptor 2 before the original is closed, and closing the test's side in the child leaves
    // that end with the test alone.
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, toolSide, 2);
    posix_spawn_file_actions_addclose (&actions, terminal);
    posix_spawn_file_actions_addclose (&actions, toolSide);

    std::vector<std::string> command { VIVIVUR_RENDER_TOOL };
    command.insert (command.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in "command", which therefore must not change or go away
    // before posix_spawn has been called. The null pointer at the end is how the argument list is
    // terminated.
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    // The test's own copy of the tool's side has to be closed before reading. While it is open the
    // terminal still has a user, and the read loop below would wait on after the tool had ended.
    close (toolSide);

    juce::MemoryOutputStream received;
    if (spawned)
    {
        // Reading ends when the tool has closed its side of the terminal, that is, when it ends.
        char chunk[4096];
        // When the other side is closed, Linux reports an error from read and other systems may
        // report end of file. Stopping at anything that is not positive covers both.
        for (auto n = read (terminal, chunk, sizeof (chunk)); n > 0; n = read (terminal, chunk, sizeof (chunk)))
            received.write (chunk, static_cast<size_t> (n));

        int status = 0;
        // Waits only after the output has been drained, since the tool could otherwise block on a
        // full terminal buffer. Waiting also removes the finished process from the system's table.
        waitpid (pid, &status, 0);
        // A tool ended by a signal gets 128 plus the signal number, as shells report it: signal 11
        // gives 139. It can thus not be mistaken for success.
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    close (terminal);
    return received.toString();
}

TEST_F (RenderTool, ShowsItsProgressOnATerminal)
{
    const auto in = file ("long.wav");
    // 220623 samples, a little over five seconds, which the display shows as 0:05. In blocks of 64
    // that is 3448 blocks, many more than there are percent steps, so redrawing after every block
    // would repeat a percentage and fail the check below.
    writeWav (in, makeSignal (2, 5 * 44100 + 123, 44100.0), 44100.0, 16);

    int exitCode = -1;
    const auto screen = runOnTerminal ({ path (in), path (file ("out.wav")), "--block", "64" }, exitCode);
    ASSERT_EQ (exitCode, 0) << screen;

    // One line, redrawn in place from 0 % to 100 %, each step once, and left finished.
    EXPECT_TRUE (screen.endsWith ("\n")) << screen;
    juce::StringArray states;
    // Carriage returns separate the redrawn states. The end is trimmed first because a terminal
    // may turn the final newline into a carriage return and a newline; the empty pieces left by a
    // leading carriage return are dropped after that.
    states.addTokens (screen.trimEnd(), "\r", {});
    states.removeEmptyStrings();
    ASSERT_FALSE (states.isEmpty());

    // Starts below zero so that 0 % is accepted as the first state. From there the percentage has
    // to rise strictly.
    int previous = -1;
    for (const auto& state : states)
    {
        SCOPED_TRACE (state.toStdString());
        EXPECT_TRUE (state.startsWith ("vivivur-render: ") && state.contains (" of 0:05 (") && state.endsWith ("%)"));
        // Takes what follows the last bracket: "37%)" gives 37, as the conversion stops at the
        // first character that is not a digit.
        const auto percent = state.fromLastOccurrenceOf ("(", false, false).getIntValue();
        EXPECT_GT (percent, previous);
        previous = percent;
    }
    EXPECT_TRUE (states[0].endsWith ("0:00 of 0:05 (0%)"));
    EXPECT_TRUE (states[states.size() - 1].endsWith ("0:05 of 0:05 (100%)"));

    // An error on a terminal is the same single line as anywhere else, with no progress before it.
    const auto failed = runOnTerminal ({ path (file ("missing.wav")), path (file ("out.wav")) }, exitCode);
    EXPECT_NE (exitCode, 0);
    EXPECT_TRUE (failed.startsWith ("vivivur-render: ")) << failed;
    EXPECT_FALSE (failed.containsChar ('%')) << failed;
}
#endif

TEST_F (RenderTool, EmptyInputGivesAnEmptyOutput)
{
    const auto in = file ("empty.wav");
    const auto out = file ("out.wav");
    // A valid header with two channels and no samples. The output has to keep the channel count
    // although there is nothing to process.
    writeWav (in, juce::AudioBuffer<float> (2, 0), 44100.0, 16);

    const auto run = runTool ({ path (in), path (out) }, juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << run.text;
    const auto written = readWav (out);
    ASSERT_TRUE (written.valid);
    EXPECT_EQ (written.samples.getNumChannels(), 2);
    EXPECT_EQ (written.samples.getNumSamples(), 0);
}

// Off, the pedal keeps the latency it reports, so the output is the input that many samples late.
TEST_F (RenderTool, FootswitchOffPassesTheInputDelayedByTheLatency)
{
    // The first row turns "--mix" and "--origin" fully up, so the pedal would be plainly heard if
    // the footswitch did not override them. The second uses blocks of 33 samples, so the delay has
    // to carry across many block edges.
    const std::vector<FormatCase> cases {
        { "stereo 16-bit PCM", 2, 16, 44100.0, 9000, { "--active", "off", "--mix", "1", "--origin", "1" } },
        { "mono float", 1, 32, 48000.0, 9000, { "--active=off", "--mode", "dezidori", "--block", "33" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto in = file ("in.wav");
        const auto out = file ("out.wav");
        writeWav (in, makeSignal (c.numChannels, c.numSamples, c.sampleRate), c.sampleRate, c.bitsPerSample);

        Arguments arguments { path (in), path (out) };
        arguments.insert (arguments.end(), c.settings.begin(), c.settings.end());
        const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (run.exitCode, 0) << run.text;

        const auto written = readWav (out);
        ASSERT_TRUE (written.valid);
        const auto input = readWav (in).samples;
        const auto latency = VivivurDezidoriDSP().getLatencySamples();
        ASSERT_GT (latency, 0);
        // The output has the length of the input. The first samples are therefore silence, as many
        // as the latency, and the same number at the end of the input never comes out. The copy
        // needs an input longer than the latency.
        juce::AudioBuffer<float> delayed (input.getNumChannels(), input.getNumSamples());
        delayed.clear();
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            delayed.copyFrom (channel, latency, input, channel, 0, input.getNumSamples() - latency);
        EXPECT_TRUE (sameSamples (written.samples, delayed)) << "switched-off audio must come out sample for sample, only late";
    }
}

// Stomped off and on during the take: up to the block the first stomp cuts short the output is the
// pedal's, as if nobody had stomped; once the fade after the stomp is over, the input late by the
// latency; after the second stomp the pedal's sound again.
TEST_F (RenderTool, SwitchStompsTheFootswitchAtTheGivenTimes)
{
    constexpr double rate = 44100.0;
    const auto in = file ("in.wav");
    const auto input = makeSignal (2, 12000, rate);
    writeWav (in, input, rate, 32);

    const auto render = [&] (Arguments settings)
    {
        Arguments arguments { path (in), path (file ("out.wav")), "--block", "256", "--mix", "1" };
        arguments.insert (arguments.end(), settings.begin(), settings.end());
        const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, 0) << run.text;
        return readWav (file ("out.wav")).samples;
    };

    // The same take without stomps is the yardstick for the part before the first one.
    const auto played = render ({});
    const auto stomped = render ({ "--switch", "0.05,0.15" });
    ASSERT_EQ (stomped.getNumSamples(), input.getNumSamples());

    const int off = 2205, on = 6615;  // 0.05 s and 0.15 s: neither on a block boundary
    const int fadeLength = static_cast<int> (std::lround (SwitchFade::seconds * rate));
    const auto latency = VivivurDezidoriDSP().getLatencySamples();
    // 2205 / 256 is 8 in whole numbers, so the comparison with the undisturbed take ends at sample
    // 2048. The block that starts there is cut at 2205 in one render and runs to 2304 in the
    // other.
    const int cutShort = off / 256 * 256;
    // Matches are counted and judged once after the loop. An expectation inside it could print
    // thousands of lines for a single fault.
    int pedalLike = 0, lateInput = 0, pedalAgain = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto y = stomped.getSample (c, i);
            // Samples from 2048 to the first stomp and those inside the two fades fall into none
            // of the branches and are not judged. Reading the input at i - latency needs the
            // latency to be no longer than the first stomp's time plus the fade.
            if (i < cutShort)
                pedalLike += exactlyEqual (y, played.getSample (c, i)) ? 1 : 0;
            else if (i >= off + fadeLength && i < on)
                lateInput += exactlyEqual (y, input.getSample (c, i - latency)) ? 1 : 0;
            else if (i >= on + fadeLength)
                pedalAgain += std::abs (y - input.getSample (c, i - latency)) > 1.0e-3f ? 1 : 0;
        }

    EXPECT_EQ (pedalLike, 2 * cutShort);
    EXPECT_EQ (lateInput, 2 * (on - off - fadeLength));
    // Up to twice the remaining length can be counted, as there are two channels, so this asks for
    // more than a quarter of the samples to differ audibly from the late input. Asking for all
    // would fail where the two signals happen to cross.
    EXPECT_GT (pedalAgain, (input.getNumSamples() - on - fadeLength) / 2) << "the pedal did not come back on";
    EXPECT_FALSE (sameSamples (stomped, played));
}

// A preset is the same as giving its settings one by one; options given beside it win.
TEST_F (RenderTool, APresetSetsWhatItsSettingsSetAndOptionsBesideItWin)
{
    constexpr double rate = 44100.0;
    const auto in = file ("in.wav");
    writeWav (in, makeSignal (2, 15000, rate), rate, 32);

    const auto render = [&] (Arguments settings)
    {
        Arguments arguments { path (in), path (file ("out.wav")) };
        arguments.insert (arguments.end(), settings.begin(), settings.end());
        const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, 0) << run.text;
        return readWav (file ("out.wav")).samples;
    };

    // Indexed by the preset's raw mode value, so the names have to stay in the order of the mode
    // indices.
    const char* const modeNames[] = { "finch", "species", "dezidori" };
    for (const auto& preset : makePedalDefinition().factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        Arguments oneByOne;
        // Rewrites the preset as command-line options. Apart from the mode and the footswitch,
        // each parameter id with two dashes in front is taken as the option's name. Values are
        // printed with three decimals, so a preset value with more would reach the tool rounded
        // and the bit-for-bit comparison could fail.
        for (const auto& [id, value] : preset.rawValues)
        {
            if (id == "mode")
                oneByOne.insert (oneByOne.end(), { "--mode", modeNames[juce::roundToInt (value)] });
            else if (id == "active")
                oneByOne.insert (oneByOne.end(), { "--active", value > 0.5f ? "on" : "off" });
            else
                oneByOne.insert (oneByOne.end(), { "--" + id.toStdString(), juce::String (value, 3).toStdString() });
        }

        // The name is given in capitals here and as it stands further down, so both spellings have
        // to find the preset.
        const auto fromPreset = render ({ "--preset", preset.name.toUpperCase().toStdString() });
        EXPECT_TRUE (sameSamples (fromPreset, render (oneByOne)));

        auto drier = oneByOne;
        drier.insert (drier.end(), { "--mix", "0.25" });
        // "--mix" comes before "--preset" on purpose: the option has to win by its kind and not
        // because it was applied last.
        const auto presetAndMix = render ({ "--mix", "0.25", "--preset", preset.name.toStdString() });
        EXPECT_TRUE (sameSamples (presetAndMix, render (drier)));
        // Shows that the lower mix really changed the sound. It relies on no factory preset having
        // a mix of 0.25 itself.
        EXPECT_FALSE (sameSamples (presetAndMix, fromPreset));
    }
}

// The trace is a CSV with one line after every block: the time at the block's end, the footswitch as
// the stomps left it, the mode, and numbers for everything else. Tracing leaves the sound alone.
TEST_F (RenderTool, TraceWritesOneLineOfTheVoiceAfterEveryBlock)
{
    constexpr double rate = 48000.0;
    const auto in = file ("in.wav");
    writeWav (in, makeSignal (2, 20000, rate), rate, 32);

    // Shared by both runs, so the trace option and the output name are the only differences
    // between them.
    const Arguments settings { "--mode", "species", "--block", "256", "--switch", "0.2" };
    Arguments traced { path (in), path (file ("traced.wav")), "--trace", path (file ("trace.csv")) };
    traced.insert (traced.end(), settings.begin(), settings.end());
    Arguments plain { path (in), path (file ("plain.wav")) };
    plain.insert (plain.end(), settings.begin(), settings.end());
    ASSERT_EQ (runTool (traced, juce::ChildProcess::wantStdErr).exitCode, 0);
    ASSERT_EQ (runTool (plain, juce::ChildProcess::wantStdErr).exitCode, 0);
    EXPECT_TRUE (sameSamples (readWav (file ("traced.wav")).samples, readWav (file ("plain.wav")).samples));

    const auto rows = juce::StringArray::fromLines (file ("trace.csv").loadFileAsString().trimEnd());
    const auto header = juce::StringArray::fromTokens (rows[0], ",", "");
    ASSERT_GE (header.size(), 18);
    EXPECT_EQ (header.joinIntoString (",").upToFirstOccurrenceOf (",left_shape", false, false), "seconds,active,mode,drive_db");
    for (const auto* column : { "left_peak_hz", "right_shape", "right_level_gain", "best_fitness", "goal" })
        EXPECT_TRUE (header.contains (column)) << column;

    // 20000 samples in blocks of 256, one of them cut short at the stomp (0.2 s is sample 9600), and
    // blocks of 256 again from there.
    std::vector<double> ends;
    // Follows the expected block ends. Blocks of 256 run up to 9472, the next is cut to 128
    // samples at the stomp, and 41 more cover the remaining 10400, the last one with 160. That
    // makes 79 lines after the header.
    for (int start = 0; start < 20000;)
    {
        start = std::min ({ start + 256, 20000, start < 9600 ? 9600 : 20000 });
        ends.push_back (start);
    }
    ASSERT_EQ (rows.size() - 1, static_cast<int> (ends.size()));

    for (int r = 1; r < rows.size(); ++r)
    {
        const auto fields = juce::StringArray::fromTokens (rows[r], ",", "");
        ASSERT_EQ (fields.size(), header.size()) << rows[r];
        // Row 0 is the header, so row r belongs to block r - 1. The first line should say 256 /
        // 48000, about 0.005333 seconds.
        EXPECT_NEAR (fields[0].getDoubleValue(), ends[static_cast<size_t> (r - 1)] / rate, 1.0e-6) << rows[r];
        // The block that ends exactly at the stomp was still played with the pedal on, hence the
        // "less than or equal".
        EXPECT_EQ (fields[1], ends[static_cast<size_t> (r - 1)] <= 9600.0 ? "1" : "0") << rows[r];
        EXPECT_EQ (fields[2], "1") << rows[r];
        // The allowed characters cover signs and exponents but not "nan" or "inf", so a value that
        // is not finite fails here, as does an empty field.
        for (const auto& field : fields)
            EXPECT_TRUE (field.containsOnly ("0123456789.-e") && field.isNotEmpty()) << rows[r];
    }
}

TEST_F (RenderTool, HelpPrintsTheUsageOfEveryOptionAndSucceeds)
{
    // The usage is read from standard output, since help that was asked for is a result and not an
    // error.
    const auto run = runTool ({ "--help" }, juce::ChildProcess::wantStdOut);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.text.startsWith ("Usage: vivivur-render")) << run.text;
    for (const auto* option : { "--preset", "--origin", "--variation", "--selection", "--fitness", "--mix", "--mode", "--active",
                                "--switch", "--block", "--trace", "--bench", "--rate", "--seconds", "--steps", "--help" })
        EXPECT_TRUE (run.text.contains (option)) << option;
    // The surrounding newlines require each preset to stand on a line of its own with its full
    // name; a mention in running text is not enough.
    for (const auto& preset : makePedalDefinition().factoryPresets)
        EXPECT_TRUE (run.text.contains ("\n  " + preset.name + "\n")) << preset.name;
    EXPECT_TRUE (listDirectory().isEmpty());
}

// What a pedalboard owner reads to choose a buffer size: the settings it played, the real-time
// factor, and the median and worst block against the time a block lasts, the worst also in the
// processor time the pedal used, then the blocks a search step fell in against the others and how
// the steps were scored. Only the report's shape and its arithmetic are checked here; what the
// times are depends on the machine.
TEST_F (RenderTool, BenchReportsTheCostOfTheBlocksAgainstTheirTime)
{
    const auto steps = file ("steps.txt");
    const auto run = runTool ({ "--bench", "--rate", "44100", "--block", "64", "--seconds", "2", "--preset", "Hot Lead", "--mode", "finch",
                                "--steps", path (steps) },
                              juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.text;

    const auto lines = juce::StringArray::fromLines (run.text.trimEnd());
    ASSERT_EQ (lines.size(), 7) << run.text;

    // 2 s at 44.1 kHz in blocks of 64 samples (1.451 ms each) is 1379 blocks; the option beside the
    // preset wins, as in a render.
    EXPECT_TRUE (lines[0].contains ("at 44100 Hz in 1379 blocks of 64 samples (1.451 ms each)")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("mode Finch")) << lines[0];

    // Reads the word that follows a label and converts it; the conversion stops at a unit stuck to
    // the number. In "search steps scored ahead: 12 of 13" the label " of " gives 13. A label that
    // does not occur gives 0, which lets the sum of reasons below include ones the report leaves
    // out.
    const auto numberAfter = [] (const juce::String& line, const juce::String& label)
    {
        return line.fromFirstOccurrenceOf (label, false, false).trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
    };
    ASSERT_TRUE (lines[1].startsWith ("real-time factor: ")) << lines[1];
    ASSERT_TRUE (lines[2].startsWith ("median block: ")) << lines[2];
    ASSERT_TRUE (lines[3].startsWith ("worst block: ")) << lines[3];
    ASSERT_TRUE (lines[4].startsWith ("worst block on the processor: ")) << lines[4];
    const auto factor = numberAfter (lines[1], "real-time factor:");
    const auto median = numberAfter (lines[2], "median block:");
    const auto worst = numberAfter (lines[3], "worst block:");
    const auto worstWorking = numberAfter (lines[4], "worst block on the processor:");

    // The factor is the blocks' average share of their time, so no block can be cheaper than the
    // worst, and the worst is at least the average; the processing takes some time.
    EXPECT_GT (factor, 0.0);
    EXPECT_GE (worst, median);
    // The factor is a fraction and the block figures are percentages, hence the 100: a factor of
    // 0.05 is an average of 5 %. The small allowance is there because both numbers are read back
    // from printed, rounded text.
    EXPECT_GE (worst, 100.0 * factor - 0.06);
    EXPECT_TRUE (lines[3].contains ("of its 1.451 ms")) << lines[3];

    // A block's processor time is part of its clock time, so the worst of the one is at most the
    // worst of the other.
    EXPECT_GT (worstWorking, 0.0);
    EXPECT_LE (worstWorking, worst + 0.1);

    // The worst blocks' times are inside the measured stretch, after the second of warm-up.
    for (const auto& line : { lines[3], lines[4] })
    {
        // The time is what follows the last comma of the line. The upper bound is one second of
        // warm-up plus the measured stretch, which is slightly over two seconds because 1379 whole
        // blocks last 2.0013 s, plus room for rounding.
        const auto at = line.fromLastOccurrenceOf (", ", false, false).getDoubleValue();
        EXPECT_GE (at, 1.0) << line;
        EXPECT_LE (at, 3.01) << line;
    }

    // Finch steps every 0.15 s of playing: about a dozen steps in the 2 s, each in its own block,
    // the blocks the steps file names. On steady playing in small blocks they are scored ahead, and
    // every step is counted once, ahead or by why it was not.
    ASSERT_TRUE (lines[5].startsWith ("blocks with a search step: ")) << lines[5];
    ASSERT_TRUE (lines[6].startsWith ("search steps scored ahead: ")) << lines[6];
    const auto stepBlocks = numberAfter (lines[5], "blocks with a search step:");
    EXPECT_GE (stepBlocks, 8.0);
    EXPECT_LE (stepBlocks, 15.0);
    EXPECT_TRUE (lines[5].contains ("on the processor")) << lines[5];
    EXPECT_TRUE (lines[5].endsWith (" times as much")) << lines[5];

    const auto scoredAhead = numberAfter (lines[6], "search steps scored ahead:");
    // Whole numbers are exact as doubles, so these counts can be compared for equality.
    EXPECT_EQ (numberAfter (lines[6], " of "), stepBlocks) << lines[6];
    const auto whole = numberAfter (lines[6], "at the step:") + numberAfter (lines[6], "scored ahead, ")
                     + numberAfter (lines[6], "than foreseen, ");
    EXPECT_EQ (scoredAhead + whole, stepBlocks) << lines[6];
    // One step may have missed being scored ahead; more than that would mean the early scoring
    // does not work on steady playing.
    EXPECT_GE (scoredAhead, stepBlocks - 1.0) << lines[6];

    // The steps file has one block index per line, counted from 0, so valid indices end at 1378.
    // They must rise strictly, which also rules out a block named twice.
    const auto named = juce::StringArray::fromLines (steps.loadFileAsString().trimEnd());
    ASSERT_EQ (named.size(), static_cast<int> (stepBlocks));
    int previous = -1;
    for (const auto& index : named)
    {
        ASSERT_TRUE (index.containsOnly ("0123456789") && index.isNotEmpty()) << index;
        EXPECT_GT (index.getIntValue(), previous);
        EXPECT_LT (index.getIntValue(), 1379);
        previous = index.getIntValue();
    }
}

struct FailureCase
{
    const char* label;
    // A function of the directory, because the paths depend on the temporary directory of the
    // running test.
    std::function<Arguments (const juce::File& directory)> arguments;
    std::vector<const char*> errorMentions;  // besides these, nothing on stderr but one line
};

TEST_F (RenderTool, FailsWithOneLineNamingTheProblemAndWritesNothing)
{
    const auto wav = [] (const juce::File& d) { return path (d.getChildFile ("good.wav")); };
    const auto out = [] (const juce::File& d) { return path (d.getChildFile ("out.wav")); };

    const std::vector<FailureCase> cases {
        { "missing input", [=] (const juce::File& d) { return Arguments { path (d.getChildFile ("nowhere.wav")), out (d) }; },
          { "nowhere.wav" } },
        { "input is a directory", [=] (const juce::File& d) { return Arguments { path (d.getChildFile ("folder.wav")), out (d) }; },
          { "folder.wav" } },
        { "input is text", [=] (const juce::File& d) { return Arguments { path (d.getChildFile ("notes.wav")), out (d) }; },
          { "notes.wav" } },
        { "input is Ogg Vorbis", [=] (const juce::File& d) { return Arguments { path (d.getChildFile ("take.ogg")), out (d) }; },
          { "take.ogg", "WAV, AIFF or FLAC" } },
        { "three channels", [=] (const juce::File& d) { return Arguments { path (d.getChildFile ("three.wav")), out (d) }; },
          { "three.wav", "3 channels" } },
        { "unknown option", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--gain", "1" }; }, { "--gain" } },
        { "missing value", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--mix" }; }, { "--mix" } },
        { "out of range", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--origin", "1.5" }; }, { "--origin", "1.5" } },
        { "not a number", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--fitness", "abc" }; }, { "--fitness", "abc" } },
        { "unknown mode", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--mode", "fuzz" }; }, { "--mode", "fuzz" } },
        { "bad block size", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--block", "0" }; }, { "--block" } },
        { "unknown preset", [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--preset", "Brown Sound" }; },
          { "--preset", "Brown Sound" } },
        { "trace into a missing folder",
          [=] (const juce::File& d) { return Arguments { wav (d), out (d), "--trace", path (d.getChildFile ("no/such/trace.csv")) }; },
          { "trace.csv" } },
        { "missing output", [=] (const juce::File& d) { return Arguments { wav (d) }; }, { "output" } },
        { "output folder does not exist",
          [=] (const juce::File& d) { return Arguments { wav (d), path (d.getChildFile ("no/such/folder/out.wav")) }; },
          { "out.wav" } },
    };

    // These files exist before any case runs, so a case fails for the reason in its label and not
    // because its input is absent. The good file serves the cases whose options or output path are
    // at fault.
    writeWav (file ("good.wav"), makeSignal (2, 2000, 44100.0), 44100.0, 16);
    writeWav (file ("three.wav"), makeSignal (3, 2000, 44100.0), 44100.0, 16);
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("not audio at all\n"));
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    {
        // A lossy format, which a reference render has no business reading.
        juce::OggVorbisAudioFormat ogg;
        writeAudio (ogg, file ("take.ogg"), makeSignal (2, 2000, 44100.0), 44100.0, 16);
    }

    // Taken after all inputs have been made and compared after each case, so a stray output, trace
    // or temporary file is reported under the case that left it.
    const auto before = listDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto run = runTool (c.arguments (directory), juce::ChildProcess::wantStdErr);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.text.trimEnd().indexOfChar ('\n'), -1) << "one line only: " << run.text;
        // The prefix shows that the message is the tool's own. It also catches a tool that could
        // not be started, whose exit code is not zero either but whose text is empty.
        EXPECT_TRUE (run.text.startsWith ("vivivur-render: ")) << run.text;
        for (const auto* mention : c.errorMentions)
            EXPECT_TRUE (run.text.contains (mention)) << run.text << " does not mention " << mention;

        // Not even a hidden temporary file may be left behind.
        EXPECT_EQ (listDirectory(), before);
    }
}

TEST_F (RenderTool, AFailedRenderLeavesAnExistingOutputAlone)
{
    const auto out = file ("out.wav");
    // Text instead of audio, so that emptying, truncating or replacing the file before the input
    // has been opened would be seen in its contents.
    ASSERT_TRUE (out.replaceWithText ("yesterday's render"));

    const auto run = runTool ({ path (file ("missing.wav")), path (out) }, juce::ChildProcess::wantStdErr);
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (out.loadFileAsString(), "yesterday's render");

    // A good run replaces it.
    writeWav (file ("in.wav"), makeSignal (1, 1000, 44100.0), 44100.0, 16);
    ASSERT_EQ (runTool ({ path (file ("in.wav")), path (out) }, juce::ChildProcess::wantStdErr).exitCode, 0);
    const auto written = readWav (out);
    ASSERT_TRUE (written.valid);
    EXPECT_EQ (written.samples.getNumSamples(), 1000);
}
} // namespace
