// vivivur-render: runs a WAV file through the pedal the way a host would, for listening and
// for checking the sound without a DAW.

#include "framework/PedalPluginProcessor.h"
#include "pedal/Adaptation.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "tools/GuitarPhrase.h"
#include "tools/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
constexpr const char* programName = "vivivur-render";

// Thrown for anything that stops the render; its text is the one line printed on stderr.
struct RenderFailure
{
    juce::String message;
};

juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

bool standardErrorIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (STDERR_FILENO) != 0;
#endif
}

juce::String minutesAndSeconds (double seconds)
{
    const auto whole = static_cast<int> (seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

// How far a long render has come, redrawn in place on one line of standard error. Only a person
// at a terminal wants it: in a pipe or a log file it would be noise, so there it stays silent.
class ProgressLine
{
public:
    ProgressLine (juce::int64 totalSamples, double sampleRate)
        : total (totalSamples), rate (sampleRate), shown (standardErrorIsTerminal())
    {
    }

    // Leaves the line finished, so whatever is printed next (an error too) starts on its own line.
    ~ProgressLine()
    {
        if (lastPercent >= 0)
            std::cerr << std::endl;
    }

    void update (juce::int64 done)
    {
        if (! shown)
            return;

        const auto percent = total > 0 ? static_cast<int> (done * 100 / total) : 100;
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        std::cerr << "\r" << programName << ": " << minutesAndSeconds (static_cast<double> (done) / rate) << " of "
                  << minutesAndSeconds (static_cast<double> (total) / rate) << " (" << percent << "%)" << std::flush;
    }

private:
    juce::int64 total;
    double rate;
    bool shown;
    int lastPercent = -1;
};

juce::RangedAudioParameter& findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;

    throw RenderFailure { "the pedal has no parameter " + quoted (id) };
}

// Exactly what a host does with an automation value: a plain value converted to the parameter's
// normalised range, sent through the parameter so its listeners and the tree see it.
void setPlainValue (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto& parameter = findParameter (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file)
{
    const auto name = quoted (file.getFullPathName());

    if (file.isDirectory())
        throw RenderFailure { "cannot read " + name + ": it is a directory" };

    if (! file.existsAsFile())
        throw RenderFailure { "cannot read " + name + ": no such file" };

    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw RenderFailure { "cannot read " + name + ": permission denied or unreadable" };

    // The file's contents decide its format, not its name.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    const juce::String readable = "a WAV, AIFF or FLAC file";
   #else
    const juce::String readable = "a WAV or AIFF file";  // the Windows build leaves the FLAC codec out
   #endif

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        throw RenderFailure { name + " is not " + readable + " that can be read" };

    if (reader->numChannels != 1 && reader->numChannels != 2)
        throw RenderFailure { name + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported" };

    if (reader->sampleRate <= 0.0)
        throw RenderFailure { name + " has no valid sample rate" };

    if (reader->lengthInSamples < 0)
        throw RenderFailure { name + " has an invalid length" };

    return reader;
}

// The factory preset of that name, whatever the case of its letters; null if there is none.
const FactoryPreset* findPreset (const std::vector<FactoryPreset>& presets, const std::string& name)
{
    for (const auto& preset : presets)
        if (preset.name.equalsIgnoreCase (juce::String (name)))
            return &preset;
    return nullptr;
}

// The preset first, then the knobs, mode and footswitch given beside it.
void applySettings (juce::AudioProcessor& processor, const RenderOptions& options, const FactoryPreset* preset)
{
    if (preset != nullptr)
        for (const auto& [id, value] : preset->rawValues)
            setPlainValue (processor, id, value);
    for (const auto& [id, value] : options.knobs)
        setPlainValue (processor, juce::String (id), value);
    if (options.modeIndex)
        setPlainValue (processor, "mode", static_cast<float> (*options.modeIndex));
    if (options.active)
        setPlainValue (processor, "active", *options.active ? 1.0f : 0.0f);
}

// What the pedal does, block by block: one CSV line after each block it played. With blocks no longer
// than the pedal was prepared for, each block is one of the engine's chunks.
class Trace
{
public:
    Trace (const juce::File& target, const VivivurDezidoriDSP& engineToWatch, const std::atomic<float>& activeValue)
        : temporary (target, juce::TemporaryFile::useHiddenFile), engine (engineToWatch), active (activeValue),
          stream (temporary.getFile().createOutputStream())
    {
        if (stream == nullptr)
            throw RenderFailure { "cannot write " + quoted (target.getFullPathName()) };
        *stream << "seconds,active,mode,drive_db";
        for (const auto* channel : { "left", "right" })
            for (const auto* column : { "shape", "bias", "peak_hz", "peak_db", "shelf_db", "level_gain" })
                *stream << "," << channel << "_" << column;
        *stream << ",best_fitness,goal\n";
    }

    void afterBlock (double seconds)
    {
        const int mode = engine.currentMode;
        const auto& profile = profileForMode (mode);
        const bool species = mode == 1;
        const auto& fitness = engine.populations[0].fitnessValues;

        juce::String line;
        line << juce::String (seconds, 6) << "," << (active.load() >= 0.5f ? 1 : 0) << "," << mode << ","
             << juce::String (juce::Decibels::gainToDecibels (engine.driveSmoother.getCurrentValue()), 3);
        for (int c = 0; c < 2; ++c)
        {
            const auto voice = decodeGenome (engine.populations[species ? c : 0].smoothed, profile);
            line << "," << juce::String (voice.shape, 4) << "," << juce::String (voice.bias, 4) << "," << juce::String (voice.peakFreq, 1)
                 << "," << juce::String (voice.peakGainDb, 3) << "," << juce::String (voice.shelfGainDb, 3) << ","
                 << juce::String (engine.levelGain[c], 4);
        }
        line << "," << juce::String (*std::max_element (std::begin (fitness), std::end (fitness)), 4) << ","
             << juce::String (searchGoal (mode, engine.params[3], engine.lfoTime), 4) << "\n";
        *stream << line;
    }

    void finish()
    {
        stream->flush();
        const auto ok = stream->getStatus().wasOk();
        stream.reset();
        if (! ok || ! temporary.overwriteTargetFileWithTemporary())
            throw RenderFailure { "cannot write " + quoted (temporary.getTargetFile().getFullPathName()) };
    }

private:
    juce::TemporaryFile temporary;
    const VivivurDezidoriDSP& engine;
    const std::atomic<float>& active;
    std::unique_ptr<juce::FileOutputStream> stream;
};

void render (const RenderOptions& options, const FactoryPreset* preset)
{
    const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.inputPath));
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.outputPath));

    auto reader = openInput (inputFile);
    const auto numChannels = static_cast<int> (reader->numChannels);
    const auto sampleRate = reader->sampleRate;
    const auto length = reader->lengthInSamples;

    // The plug-in library's instance-creation entry point, the same one a host calls; to trace, the
    // same pedal made from the same definition, with its engine left in view.
    std::unique_ptr<juce::AudioProcessor> processor;
    const VivivurDezidoriDSP* engine = nullptr;
    if (options.tracePath.empty())
    {
        processor.reset (createPluginFilter());
    }
    else
    {
        auto definition = makePedalDefinition();
        definition.createDsp = [&engine]
        {
            auto created = std::make_unique<VivivurDezidoriDSP>();
            engine = created.get();
            return std::unique_ptr<PedalDSP> (std::move (created));
        };
        processor = std::make_unique<PedalPluginProcessor> (std::move (definition));
    }

    // The host offers the file's own layout on both buses, as it would for a mono or stereo track.
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor->setBusesLayout (layout))
        throw RenderFailure { "the pedal refuses the " + channelSet.getDescription() + " layout" };

    applySettings (*processor, options, preset);

    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);

    // Everything goes to a hidden file beside the target first, so a failed render never leaves
    // a half-written OUT behind and never clobbers an existing one.
    juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw RenderFailure { "cannot write " + quoted (outputFile.getFullPathName()) };

        // 32 bits means IEEE float samples in JUCE's WAV writer.
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));
        if (writer == nullptr)
            throw RenderFailure { "cannot write " + quoted (outputFile.getFullPathName()) };
        stream.release();  // now owned by the writer
    }

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressLine progress (length, sampleRate);

    std::unique_ptr<Trace> trace;
    if (engine != nullptr)
        trace = std::make_unique<Trace> (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.tracePath)), *engine,
                                         *dynamic_cast<PedalPluginProcessor&> (*processor).getParameterTree().getRawParameterValue ("active"));

    // A stomp lands on the sample nearest its time: the block before it ends there, as a host ends
    // a block where automation changes.
    std::vector<juce::int64> stomps;
    for (const auto seconds : options.switchSeconds)
        stomps.push_back (static_cast<juce::int64> (std::llround (seconds * sampleRate)));
    auto nextStomp = stomps.begin();
    bool on = options.active.value_or (true);

    for (juce::int64 start = 0; start < length;)
    {
        progress.update (start);

        for (; nextStomp != stomps.end() && *nextStomp <= start; ++nextStomp)
        {
            on = ! on;
            setPlainValue (*processor, "active", on ? 1.0f : 0.0f);
        }

        auto end = std::min<juce::int64> (start + options.blockSize, length);
        if (nextStomp != stomps.end())
            end = std::min (end, *nextStomp);
        const auto numSamples = static_cast<int> (end - start);
        buffer.setSize (numChannels, numSamples, false, false, true);

        if (! reader->read (&buffer, 0, numSamples, start, true, numChannels > 1))
            throw RenderFailure { "cannot read " + quoted (inputFile.getFullPathName()) + " to its end" };

        processor->processBlock (buffer, midi);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            throw RenderFailure { "cannot write " + quoted (outputFile.getFullPathName()) + " (disk full?)" };

        start += numSamples;
        if (trace != nullptr)
            trace->afterBlock (static_cast<double> (start) / sampleRate);
    }
    progress.update (length);

    processor->releaseResources();

    // Deleting the writer finishes the header and flushes the stream.
    writer.reset();
    if (trace != nullptr)
        trace->finish();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderFailure { "cannot replace " + quoted (outputFile.getFullPathName()) };
}

// The processor time this thread has used, in seconds, where the system keeps it to the microsecond
// or better (POSIX); negative elsewhere (Windows counts it in scheduler ticks, far longer than a block).
double threadProcessorSeconds() noexcept
{
#if JUCE_WINDOWS
    return -1.0;
#else
    timespec now {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return -1.0;
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
#endif
}

// How the engine's search steps since prepare were scored, by StepScoring.
std::vector<int> stepScoringCounts (const VivivurDezidoriDSP& engine)
{
    return { std::begin (engine.stepsScored), std::end (engine.stepsScored) };
}

double medianOf (std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

// What the pedal costs this machine, measured the way a host lives with it: the plug-in's own
// processor plays the demo phrase, round and round, in blocks of the host's size at the host's rate,
// and each block's processing is timed against the time that block of audio lasts. The worst
// block, not the average, decides whether a buffer size is safe. The first second is played before
// the clock starts, as a host's first buffers warm the caches and settle the search's first steps;
// it is not counted. Where the system keeps each thread's processor time, the worst block is also
// given in that time, which leaves out the moments the system gave the processor to another
// program: a clock time far above it means the machine was busy elsewhere, not that the pedal was
// slow. Last, the blocks a search step fell in against the others, and how the steps were scored.
void bench (const RenderOptions& options, const FactoryPreset* preset)
{
    const auto rate = options.sampleRate;
    const auto blockSize = options.blockSize;

    // The same pedal a host gets, made from the same definition, with its engine left in view to
    // tell the blocks a search step fell in.
    const VivivurDezidoriDSP* engine = nullptr;
    auto definition = makePedalDefinition();
    definition.createDsp = [&engine]
    {
        auto created = std::make_unique<VivivurDezidoriDSP>();
        engine = created.get();
        return std::unique_ptr<PedalDSP> (std::move (created));
    };
    auto processor = std::make_unique<PedalPluginProcessor> (std::move (definition));
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor->setBusesLayout (layout))
        throw RenderFailure { "the pedal refuses the stereo layout" };
    applySettings (*processor, options, preset);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    const auto phrase = synthesiseGuitarPhrase (rate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto playBlock = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            position %= phrase.getNumSamples();
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, phrase.getSample (c, position));
        }
        processor->processBlock (block, midi);
    };

    const auto blockSeconds = blockSize / rate;
    const auto warmUpBlocks = static_cast<size_t> (std::ceil (1.0 / blockSeconds));
    for (size_t n = 0; n < warmUpBlocks; ++n)
        playBlock();

    const auto numBlocks = static_cast<size_t> (std::ceil (options.benchSeconds / blockSeconds));
    std::vector<double> taken (numBlocks), worked (numBlocks);
    std::vector<bool> stepped (numBlocks);
    const auto scoredBefore = stepScoringCounts (*engine);
    for (size_t n = 0; n < numBlocks; ++n)
    {
        const auto stepsBefore = engine->searchSteps;
        const auto start = std::chrono::steady_clock::now();
        const auto startWorking = threadProcessorSeconds();
        playBlock();
        worked[n] = threadProcessorSeconds() - startWorking;
        taken[n] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        stepped[n] = engine->searchSteps != stepsBefore;
    }
    auto scored = stepScoringCounts (*engine);
    for (size_t how = 0; how < scored.size(); ++how)
        scored[how] -= scoredBefore[how];
    processor->releaseResources();
    const bool processorTimeKept = threadProcessorSeconds() >= 0.0;

    const auto worst = std::max_element (taken.begin(), taken.end());
    const auto worstIndex = static_cast<size_t> (worst - taken.begin());
    const auto total = std::accumulate (taken.begin(), taken.end(), 0.0);
    const auto median = medianOf (taken);

    const auto milliseconds = [] (double seconds) { return juce::String (seconds * 1000.0, 3) + " ms"; };
    const auto percent = [] (double share) { return juce::String (share * 100.0, 1) + "%"; };
    const auto budget = milliseconds (blockSeconds);
    const auto audioSeconds = static_cast<double> (numBlocks) * blockSeconds;
    const auto startOf = [&] (size_t index) { return juce::String (static_cast<double> (warmUpBlocks + index) * blockSeconds, 3) + " s from the start"; };

    std::cout << programName << " --bench: " << juce::String (audioSeconds, 1) << " s of the demo phrase at "
              << juce::String (rate, 0) << " Hz in " << numBlocks << " blocks of " << blockSize << " samples (" << budget
              << " each), mode " << findParameter (*processor, "mode").getCurrentValueAsText() << "\n"
              << "real-time factor: " << juce::String (total / audioSeconds, 4) << " (processing took " << percent (total / audioSeconds)
              << " of the time the audio lasts)\n"
              << "median block: " << percent (median / blockSeconds) << " of its " << budget << " (" << milliseconds (median) << ")\n"
              << "worst block: " << percent (*worst / blockSeconds) << " of its " << budget << " (" << milliseconds (*worst) << ", "
              << startOf (worstIndex) << ")" << std::endl;

    if (processorTimeKept)
    {
        const auto worstWorked = std::max_element (worked.begin(), worked.end());
        std::cout << "worst block on the processor: " << percent (*worstWorked / blockSeconds) << " of its " << budget << " ("
                  << milliseconds (*worstWorked) << ", " << startOf (static_cast<size_t> (worstWorked - worked.begin())) << ")"
                  << std::endl;
    }

    // Whether the search still makes its blocks heavy: the blocks a step fell in against the others,
    // in the pedal's own processor time where the system keeps it.
    const auto& cost = processorTimeKept ? worked : taken;
    std::vector<double> stepBlocks, otherBlocks;
    for (size_t n = 0; n < numBlocks; ++n)
        (stepped[n] ? stepBlocks : otherBlocks).push_back (cost[n]);
    const auto steps = stepBlocks.size();
    if (steps > 0 && ! otherBlocks.empty())
    {
        const auto stepMedian = medianOf (stepBlocks), otherMedian = medianOf (otherBlocks);
        std::cout << "blocks with a search step: " << static_cast<int> (steps) << ", median " << percent (stepMedian / blockSeconds)
                  << " of its " << budget << " (" << milliseconds (stepMedian) << (processorTimeKept ? " on the processor" : "")
                  << "), the others " << percent (otherMedian / blockSeconds) << " (" << milliseconds (otherMedian) << "): "
                  << juce::String (otherMedian > 0.0 ? stepMedian / otherMedian : 0.0, 2) << " times as much" << std::endl;
    }
    else
    {
        std::cout << "blocks with a search step: " << static_cast<int> (steps) << std::endl;
    }
    using How = VivivurDezidoriDSP::StepScoring;
    const auto count = [&scored] (How how) { return juce::String (scored[static_cast<size_t> (how)]); };
    std::cout << "search steps scored ahead: " << count (How::ahead) << " of " << static_cast<int> (steps)
              << " (scored whole at the step: " << count (How::nothingAhead) << " with nothing scored ahead, "
              << count (How::otherChunk) << " in another block than foreseen, " << count (How::changed)
              << " with the candidates, mode or drive changed)" << std::endl;

    if (! options.stepsPath.empty())
    {
        juce::String lines;
        for (size_t n = 0; n < numBlocks; ++n)
            if (stepped[n])
                lines << static_cast<int> (n) << "\n";
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.stepsPath));
        if (! target.replaceWithText (lines))
            throw RenderFailure { "cannot write " + quoted (target.getFullPathName()) };
    }
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto parsed = parseRenderArguments (arguments);

    if (! parsed.ok())
    {
        std::cerr << programName << ": " << parsed.error << " (try --help)" << std::endl;
        return 2;
    }

    const auto presets = makePedalDefinition().factoryPresets;
    if (parsed.options.showHelp)
    {
        std::vector<std::string> names;
        for (const auto& preset : presets)
            names.push_back (preset.name.toStdString());
        std::cout << renderUsage (names);
        return 0;
    }

    const auto* preset = findPreset (presets, parsed.options.presetName);
    if (! parsed.options.presetName.empty() && preset == nullptr)
    {
        std::cerr << programName << ": --preset: '" << parsed.options.presetName << "' is not a factory preset (try --help)" << std::endl;
        return 2;
    }

    // The parameter tree and the processor expect JUCE's message machinery to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        if (parsed.options.bench)
            bench (parsed.options, preset);
        else
            render (parsed.options, preset);
    }
    catch (const RenderFailure& failure)
    {
        std::cerr << programName << ": " << failure.message << std::endl;
        return 1;
    }
    catch (const std::exception& exception)
    {
        std::cerr << programName << ": " << exception.what() << std::endl;
        return 1;
    }

    return 0;
}
