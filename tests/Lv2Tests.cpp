// The built LV2 bundle as Linux hosts see it: lilv's own tools find it by its URI, and JUCE's LV2
// hosting runs it with the VST3's controls, the render tool's sound and a state that survives a
// new instance.

#include "ChildProgram.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "TestHelpers.h"
#include "PluginHosting.h"
#include "WavTestFiles.h"
#include "tools/GuitarPhrase.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace testing_helpers;

namespace
{
const juce::String pluginUri (VIVIVUR_LV2_URI);

juce::File lv2Bundle() { return juce::File (VIVIVUR_LV2_BUNDLE); }

// lilv reads LV2_PATH instead of the standard folders: point it at the folder holding the bundle.
ChildProgram::Environment lv2PathToTheBuild()
{
    return { { "LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toStdString() } };
}

juce::StringArray lines (const juce::String& text) { return juce::StringArray::fromLines (text.trimEnd()); }

// One "Port N:" section of lv2info's report: its types, symbol and name.
struct ReportedPort
{
    juce::StringArray types;
    juce::String symbol, name;

    bool is (const char* type) const { return types.contains (juce::String ("http://lv2plug.in/ns/lv2core#") + type); }
};

std::vector<ReportedPort> portsIn (const juce::String& report)
{
    std::vector<ReportedPort> ports;
    bool inTypes = false;

    for (const auto& line : lines (report))
    {
        const auto text = line.trim();
        if (line.startsWith ("\tPort "))
        {
            ports.emplace_back();
            continue;
        }
        if (ports.empty())
            continue;

        auto& port = ports.back();
        if (text.startsWith ("Type:"))
        {
            inTypes = true;
            port.types.add (text.fromFirstOccurrenceOf ("Type:", false, false).trim());
        }
        else if (inTypes && text.startsWith ("http"))
            port.types.add (text);
        else
        {
            inTypes = false;
            if (text.startsWith ("Symbol:"))
                port.symbol = text.fromFirstOccurrenceOf (":", false, false).trim();
            else if (text.startsWith ("Name:"))
                port.name = text.fromFirstOccurrenceOf (":", false, false).trim();
        }
    }
    return ports;
}

TEST (Lv2Bundle, LilvFindsThePedalByItsUriWithStereoAudioPorts)
{
    const auto listed = runProgram ({ "lv2ls" }, lv2PathToTheBuild());
    ASSERT_TRUE (listed.succeeded) << listed.end << "\n" << listed.output;
    EXPECT_EQ (lines (listed.output), juce::StringArray { pluginUri });

    const auto info = runProgram ({ "lv2info", pluginUri.toStdString() }, lv2PathToTheBuild());
    ASSERT_TRUE (info.succeeded) << info.end << "\n" << info.output;
    EXPECT_FALSE (info.output.containsIgnoreCase ("error")) << "lilv complains about the bundle:\n" << info.output;
    EXPECT_TRUE (info.output.contains ("Name:              Vivivur Dezidori")) << info.output;
    EXPECT_TRUE (info.output.contains ("Author:            Dedavazu Audio")) << info.output;
    // The maker has no web site or e-mail address to show; there must be no empty ones either,
    // which a host would show as the path of a file in the bundle.
    EXPECT_FALSE (info.output.contains ("Author Email:")) << info.output;
    EXPECT_FALSE (info.output.contains ("Author Homepage:")) << info.output;
    EXPECT_TRUE (info.output.contains ("Has latency:       yes")) << info.output;
    EXPECT_TRUE (info.output.contains ("Bundle:            " + juce::URL (lv2Bundle()).toString (false))) << info.output;

    // Two audio inputs and two audio outputs, left and right, like the VST3's stereo buses.
    juce::StringArray audioIn, audioOut;
    for (const auto& port : portsIn (info.output))
    {
        if (port.is ("AudioPort") && port.is ("InputPort"))
            audioIn.add (port.symbol + " " + port.name);
        if (port.is ("AudioPort") && port.is ("OutputPort"))
            audioOut.add (port.symbol + " " + port.name);
    }
    EXPECT_EQ (audioIn, (juce::StringArray { "audio_in_1 Audio In 1", "audio_in_2 Audio In 2" }));
    EXPECT_EQ (audioOut, (juce::StringArray { "audio_out_1 Audio Out 1", "audio_out_2 Audio Out 2" }));

    // No MIDI in or out: hosts map their controllers to the control ports themselves.
    EXPECT_FALSE (info.output.contains ("MidiEvent")) << info.output;
}

// A host files the pedal under distortion and offers the factory presets by name. lilv names a plug-in's class from the LV2 standard's own bundles, which hosts
// carry; here they come from the system's LV2 folder.
TEST (Lv2Bundle, FilesThePedalUnderDistortionAndListsTheFactoryPresets)
{
    const auto path = lv2Bundle().getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    const auto info = runProgram ({ "lv2info", pluginUri.toStdString() }, { { "LV2_PATH", path.toStdString() } });
    ASSERT_TRUE (info.succeeded) << info.end << "\n" << info.output;
    EXPECT_TRUE (info.output.contains ("Class:             Distortion Plugin")) << info.output;

    juce::StringArray listed;
    bool inPresets = false;
    for (const auto& line : lines (info.output))
    {
        if (line.trim().startsWith ("Presets:"))
        {
            inPresets = true;
            listed.add (line.fromFirstOccurrenceOf ("Presets:", false, false).trim());
            continue;
        }
        if (inPresets && (line.trim().isEmpty() || line.trim().endsWith (":")))
            break;
        if (inPresets)
            listed.add (line.trim());
    }
    listed.removeEmptyStrings();
    listed.sort (false);

    juce::StringArray expected;
    for (const auto& preset : makePedalDefinition().factoryPresets)
        expected.add (preset.name);
    expected.sort (false);
    EXPECT_EQ (listed, expected) << info.output;
}

// A host loads the module into its own process, next to its own copies of common libraries (lilv
// above all, in LV2 hosts): the module must offer it nothing but its entry points.
TEST (PluginModules, ExportOnlyTheirEntryPoints)
{
    const struct
    {
        const char* format;
        juce::File module;
        juce::StringArray entryPoints;
    } modules[] = {
        { "VST3", builtVst3Bundle().findChildFiles (juce::File::findFiles, true, "*.so")[0],
          { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { "LV2", lv2Bundle().getChildFile ("libVivivur Dezidori.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
    };

    for (const auto& module : modules)
    {
        SCOPED_TRACE (module.format);
        ASSERT_TRUE (module.module.existsAsFile()) << module.module.getFullPathName();

        const auto symbols = runProgram ({ "nm", "--dynamic", "--defined-only", module.module.getFullPathName().toStdString() });
        ASSERT_TRUE (symbols.succeeded) << symbols.end << "\n" << symbols.output;

        // Functions and data the module defines for others, but for the linker's own markers (the
        // ARM linker adds a few of its own); weak template copies do no harm.
        const juce::StringArray linkerMarkers { "__bss_start", "_edata", "_end", "__bss_start__", "__bss_end__", "_bss_end__", "__end__" };
        juce::StringArray exported;
        for (const auto& line : lines (symbols.output))
        {
            const auto fields = juce::StringArray::fromTokens (line, false);
            if (fields.size() == 3 && juce::String ("TDBR").containsChar (fields[1][0]) && ! linkerMarkers.contains (fields[2]))
                exported.add (fields[2]);
        }
        exported.sort (false);
        EXPECT_EQ (exported, module.entryPoints) << exported.joinIntoString (" ");
    }
}

//==============================================================================
// JUCE's LV2 hosting, the way an LV2 host loads the bundle: by searching a folder, then by URI.
class HostedLv2 : public ::testing::Test
{
protected:
    // JUCE's LV2 hosting also reads ~/.lv2 and the system's LV2 folders, where lilv keeps the first
    // copy of a URI it finds. An installed copy would then be tested instead of the build, so the
    // tests run with an empty home, and a system-wide copy is reported instead of being tested.
    static void SetUpTestSuite()
    {
        home = std::make_unique<juce::TemporaryFile>();
        home->getFile().createDirectory();
        setenv ("HOME", home->getFile().getFullPathName().toRawUTF8(), 1);

        const auto installed = runProgram ({ "env", "-u", "LV2_PATH", "lv2info", pluginUri.toStdString() });
        installedCopyElsewhere = installed.succeeded ? installed.output : juce::String();

        format = std::make_unique<juce::LV2PluginFormat>();
        foundInTheBuild = format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), true);
    }

    static void TearDownTestSuite()
    {
        format = nullptr;
        home->getFile().deleteRecursively();
        home = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE (installedCopyElsewhere.isEmpty()) << "an installed copy of the pedal would shadow the build:\n" << installedCopyElsewhere;
    }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate, int blockSize)
    {
        EXPECT_TRUE (foundInTheBuild.contains (pluginUri)) << foundInTheBuild.joinIntoString (", ");

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, pluginUri);
        if (types.size() != 1)
        {
            ADD_FAILURE() << "JUCE's LV2 hosting finds " << types.size() << " plug-ins for " << pluginUri;
            return nullptr;
        }

        EXPECT_EQ (types[0]->name, "Vivivur Dezidori");
        EXPECT_EQ (types[0]->manufacturerName, "Dedavazu Audio");
        EXPECT_FALSE (types[0]->isInstrument);

        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    // Parameter changes travel to an LV2 plug-in with the next block it runs.
    static void runSilence (juce::AudioPluginInstance& instance, int numSamples)
    {
        juce::AudioBuffer<float> silence (2, numSamples);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
    }

    static inline std::unique_ptr<juce::TemporaryFile> home;
    static inline std::unique_ptr<juce::LV2PluginFormat> format;
    static inline juce::String installedCopyElsewhere;
    static inline juce::StringArray foundInTheBuild;
};

// A host shows the LV2 controls and the VST3 parameters side by side in the same project: they must
// be the same seven, with the same names, ranges, defaults and value texts.
TEST_F (HostedLv2, TheSevenControlsMatchTheVst3s)
{
    const auto lv2 = instantiate (44100.0, 512);
    const auto vst3 = loadVst3 (builtVst3Bundle(), 44100.0, 512);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // Both hosts add their own "Bypass" (JUCE's VST3 client, and the LV2 "enabled" port); JUCE's LV2
    // hosting lists the controls in the order of their URIs, which means nothing to a host.
    juce::StringArray lv2Names, vst3Names;
    for (auto* parameter : lv2->getParameters())
        lv2Names.add (parameter->getName (100));
    for (auto* parameter : vst3->getParameters())
        vst3Names.add (parameter->getName (100));
    lv2Names.sort (false);
    vst3Names.sort (false);
    EXPECT_EQ (lv2Names, vst3Names);

    for (const auto* name : { "Origin", "Variation", "Selection", "Fitness", "Mix", "Mode", "Active" })
    {
        SCOPED_TRACE (name);
        auto* ours = parameterNamed (*lv2, name);
        ASSERT_NE (ours, nullptr);

        auto* reference = parameterNamed (*vst3, name);
        ASSERT_NE (reference, nullptr);

        EXPECT_FLOAT_EQ (ours->getDefaultValue(), reference->getDefaultValue());
        EXPECT_EQ (ours->isDiscrete(), reference->isDiscrete());
        // VST3 has no on/off kind of parameter; LV2 hosts show "Active" as a toggle.
        EXPECT_EQ (ours->isBoolean(), juce::String (name) == "Active");

        if (reference->isDiscrete())
        {
            // Every choice by name, both ways: its text at its own value, and its value from its text.
            ASSERT_EQ (ours->getNumSteps(), reference->getNumSteps());
            const auto last = reference->getNumSteps() - 1;
            for (int step = 0; step <= last; ++step)
            {
                const auto value = static_cast<float> (step) / static_cast<float> (last);
                const auto text = reference->getText (value, 100);
                EXPECT_EQ (ours->getText (value, 100), text) << "step " << step;
                EXPECT_FLOAT_EQ (ours->getValueForText (text), value) << text;
            }
        }
        else
        {
            // A continuous control shows its plain value: the same range from end to end.
            for (const auto value : { 0.0f, 0.25f, 0.5f, 0.999f, 1.0f })
                EXPECT_NEAR (ours->getText (value, 100).getFloatValue(), reference->getText (value, 100).getFloatValue(), 1.0e-3f)
                    << "at " << value;
        }
    }
}

// The LV2 plug-in's output against the render tool's for the same phrase and settings: bit for bit.
void expectTheRenderToolsSamples (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& expected)
{
    int mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            mismatches += exactlyEqual (output.getSample (c, i), expected.getSample (c, i)) ? 0 : 1;
    EXPECT_EQ (mismatches, 0) << "samples that differ from the render tool's";
    EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.05f) << "the pedal fell silent";
}

// The demo's phrase and settings, through the LV2 plug-in one frame per call (as lilv's lv2apply
// would run it) and through the render tool with one-sample blocks: the same samples, bit for bit.
TEST_F (HostedLv2, TheDemoPhraseSoundsAsTheRenderToolRendersIt)
{
    constexpr double rate = 44100.0;
    const auto phrase = synthesiseGuitarPhrase (rate);

    juce::TemporaryFile dry (".wav");
    ASSERT_NO_FATAL_FAILURE (writeWav (dry.getFile(), phrase, rate, 32));

    const struct
    {
        const char* mode;
        float normalisedMode;
    } modes[] = { { "finch", 0.0f }, { "species", 0.5f }, { "dezidori", 1.0f } };

    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.mode);

        juce::TemporaryFile rendered (".wav");
        const auto run = runProgram ({ VIVIVUR_RENDER_TOOL, dry.getFile().getFullPathName().toStdString(),
                                       rendered.getFile().getFullPathName().toStdString(), "--mode", mode.mode, "--origin", "0.7",
                                       "--mix", "1", "--block", "1" });
        ASSERT_TRUE (run.succeeded) << run.end << "\n" << run.output;
        const auto expected = readWav (rendered.getFile()).samples;
        ASSERT_EQ (expected.getNumSamples(), phrase.getNumSamples());

        const auto lv2 = instantiate (rate, 1);
        ASSERT_NE (lv2, nullptr);
        for (const auto& [name, value] : { std::pair { "Origin", 0.7f }, { "Mix", 1.0f }, { "Mode", mode.normalisedMode } })
        {
            auto* parameter = parameterNamed (*lv2, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValue (value);
        }

        juce::AudioBuffer<float> output (phrase);
        juce::MidiBuffer midi;
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            juce::AudioBuffer<float> frame (output.getArrayOfWritePointers(), 2, i, 1);
            lv2->processBlock (frame, midi);
        }

        expectTheRenderToolsSamples (output, expected);
    }
}

// JUCE's LV2 hosting offers the bundle's presets as programs and applies one through lilv, as LV2
// hosts do: each factory preset sets every control to the value the table gives.
TEST_F (HostedLv2, EveryFactoryPresetAppliesTheTablesValues)
{
    const auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    const auto definition = makePedalDefinition();

    juce::StringArray programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs.add (instance->getProgramName (i));

    for (const auto& preset : definition.factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto program = programs.indexOf (preset.name);
        ASSERT_GE (program, 0) << programs.joinIntoString (", ");

        // Every control away from the preset's value first, so that every value must come from it.
        PedalPluginProcessor expected (definition);
        ASSERT_TRUE (expected.applyPreset (preset));
        for (const auto& spec : definition.parameters)
            parameterNamed (*instance, spec.name)->setValue (expected.getParameterTree().getParameter (spec.id)->getValue() < 0.5f ? 1.0f : 0.0f);
        runSilence (*instance, 256);

        instance->setCurrentProgram (program);
        runSilence (*instance, 256);

        for (const auto& spec : definition.parameters)
            EXPECT_NEAR (parameterNamed (*instance, spec.name)->getValue(), expected.getParameterTree().getParameter (spec.id)->getValue(), 1.0e-6f)
                << spec.name;
    }
}

// A host saves an LV2 plug-in's state in its project and loads it into a fresh instance when the
// project opens again.
TEST_F (HostedLv2, SavedStateRestoresIntoANewInstance)
{
    const struct
    {
        const char* name;
        float value;
    } settings[] = { { "Origin", 0.213f }, { "Variation", 0.9f }, { "Selection", 0.0f }, { "Fitness", 0.377f },
                     { "Mix", 1.0f },      { "Mode", 1.0f },      { "Active", 0.0f } };

    juce::MemoryBlock state;
    {
        const auto original = instantiate (48000.0, 256);
        ASSERT_NE (original, nullptr);
        for (const auto& setting : settings)
            parameterNamed (*original, setting.name)->setValue (setting.value);
        runSilence (*original, 256);
        original->getStateInformation (state);
    }
    ASSERT_GT (state.getSize(), 0u);

    const auto restored = instantiate (48000.0, 256);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Silence while the restored footswitch fades the pedal out.
    for (int played = 0; played <= SwitchFade::seconds * 48000.0; played += 256)
        runSilence (*restored, 256);

    for (const auto& setting : settings)
    {
        auto* parameter = parameterNamed (*restored, setting.name);
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->getValue(), setting.value, 1.0e-6f) << setting.name;
        EXPECT_GT (std::abs (parameter->getDefaultValue() - setting.value), 0.1f) << setting.name << " is no test of the restore";
    }

    // Off means the input passes unchanged but for the latency the pedal reports (after silence):
    // the restored instance really is switched off.
    const auto latency = VivivurDezidoriDSP().getLatencySamples();
    juce::AudioBuffer<float> signal (2, 256);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, i, 0.3f * std::sin (0.05f * static_cast<float> (i + 7 * c)));
    auto processed = signal;
    juce::MidiBuffer midi;
    restored->processBlock (processed, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (processed.getSample (c, i), i < latency ? 0.0f : signal.getSample (c, i - latency))
                << "channel " << c << " sample " << i;
}

//==============================================================================
// Pedalboard hosts run on systems with no display at all and load only the plug-in's sound: the
// plug-in must load there, take a preset and play, never waiting for or failing on an X server.
// ctest runs this suite in a process of its own with DISPLAY unset, and leaves it out of the
// other LV2 tests, which run on a (virtual) display.
class Lv2WithoutDisplay : public HostedLv2
{
};

TEST_F (Lv2WithoutDisplay, LoadsTakesAPresetAndPlaysAsTheRenderToolDoes)
{
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr) << "this suite is meant to run with no display, but DISPLAY is set";
    ASSERT_EQ (std::getenv ("WAYLAND_DISPLAY"), nullptr) << "this suite is meant to run with no display, but WAYLAND_DISPLAY is set";

    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    const auto definition = makePedalDefinition();
    // A preset in "Species", whose two channels breed apart: both halves of the engine play.
    const auto species = std::find_if (definition.factoryPresets.begin(), definition.factoryPresets.end(), [] (const FactoryPreset& p)
                                       { return std::any_of (p.rawValues.begin(), p.rawValues.end(), [] (const auto& value)
                                                             { return value.first == "mode" && exactlyEqual (value.second, 1.0f); }); });
    ASSERT_NE (species, definition.factoryPresets.end()) << "no factory preset in Species";
    const auto& preset = *species;

    const auto instance = instantiate (rate, blockSize);
    ASSERT_NE (instance, nullptr);
    juce::StringArray programs;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        programs.add (instance->getProgramName (i));
    const auto program = programs.indexOf (preset.name);
    ASSERT_GE (program, 0) << programs.joinIntoString (", ");
    instance->setCurrentProgram (program);

    // Two seconds of the phrase in the blocks a pedalboard plays, and the same through the render
    // tool starting from the same preset: the same samples.
    auto phrase = synthesiseGuitarPhrase (rate);
    phrase.setSize (2, static_cast<int> (2.0 * rate), true);

    juce::TemporaryFile dry (".wav"), rendered (".wav");
    ASSERT_NO_FATAL_FAILURE (writeWav (dry.getFile(), phrase, rate, 32));
    const auto run = runProgram ({ VIVIVUR_RENDER_TOOL, dry.getFile().getFullPathName().toStdString(),
                                   rendered.getFile().getFullPathName().toStdString(), "--preset", preset.name.toStdString(),
                                   "--block", std::to_string (blockSize) });
    ASSERT_TRUE (run.succeeded) << run.end << "\n" << run.output;
    const auto expected = readWav (rendered.getFile()).samples;
    ASSERT_EQ (expected.getNumSamples(), phrase.getNumSamples());

    // The preset reaches an LV2 plug-in with the first block it runs, as parameter changes do; the
    // render tool sets it before its first block too.
    juce::AudioBuffer<float> output (phrase);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, std::min (blockSize, output.getNumSamples() - start));
        instance->processBlock (block, midi);
    }

    expectTheRenderToolsSamples (output, expected);
}
} // namespace
