// vivivur-presets vst3 BUNDLE FOLDER: turns the pedal's factory presets (one table in the source) into
// the files VST3 hosts list, one .vstpreset per preset, made by the built VST3 module itself, as a
// build step. (The LV2 bundle's presets are part of its description: vivivur-lv2-description.)

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "tools/CommandLineTool.h"
#include "tools/VstPresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace
{
constexpr const char* programName = "vivivur-presets";

juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

// The VST3 module's component writes each preset's state itself, so the files hold exactly what the
// module saves and restores: the host sets the preset's values through its parameters, plays one
// block so that the component takes them, and asks for the preset data.
void writeVst3Presets (const juce::File& bundle, const juce::File& folder)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.size() != 1)
        throw ToolFailure { "found no plug-in in " + quoted (bundle.getFullPathName()) };

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    if (instance == nullptr)
        throw ToolFailure { "cannot load " + quoted (bundle.getFullPathName()) + ": " + error };
    instance->prepareToPlay (44100.0, 512);

    // The pedal in this process converts each raw value to the value the host sends.
    PedalPluginProcessor reference (makePedalDefinition());
    const auto& definition = reference.getDefinition();

    if (! folder.createDirectory())
        throw ToolFailure { "cannot create " + quoted (folder.getFullPathName()) };
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    for (const auto& preset : definition.factoryPresets)
    {
        for (const auto& [id, rawValue] : preset.rawValues)
        {
            const auto spec = std::find_if (definition.parameters.begin(), definition.parameters.end(),
                                             [&id = id] (const ParameterSpec& s) { return s.id == id; });
            auto* ours = reference.getParameterTree().getParameter (id);
            juce::AudioProcessorParameter* hosted = nullptr;
            for (auto* parameter : instance->getParameters())
                if (spec != definition.parameters.end() && parameter->getName (100) == spec->name)
                    hosted = parameter;
            if (ours == nullptr || hosted == nullptr)
                throw ToolFailure { "preset " + quoted (preset.name) + " sets " + quoted (id) + ", which the plug-in does not have" };
            hosted->setValueNotifyingHost (ours->convertTo0to1 (rawValue));
        }

        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer midi;
        instance->processBlock (silence, midi);

        struct PresetData : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { data = client.getPreset(); }
            juce::MemoryBlock data;
        } made;
        instance->getExtensions (made);

        const auto parsed = parseVstPreset (made.data);
        const auto* component = parsed ? parsed->find ("Comp") : nullptr;
        if (component == nullptr)
            throw ToolFailure { "the module gave no component state for " + quoted (preset.name) };

        std::vector<VstPresetChunk> chunks { *component };
        if (const auto* controller = parsed->find ("Cont"))
            chunks.push_back (*controller);
        chunks.push_back ({ "Info", presetMetaInfo (preset.name, JucePlugin_Name, JucePlugin_Vst3Category, JucePlugin_VersionString) });

        const auto file = folder.getChildFile (preset.name + ".vstpreset");
        const auto bytes = writeVstPreset (parsed->classId, chunks);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            throw ToolFailure { "cannot write " + quoted (file.getFullPathName()) };
        std::cout << "    " << file.getFullPathName() << std::endl;
    }

    instance->releaseResources();
}

const char* const usage = "Usage: vivivur-presets vst3 BUNDLE FOLDER\n"
                          "Writes the pedal's factory presets, one .vstpreset file each, into FOLDER, made by\n"
                          "the VST3 module in BUNDLE.\n";
} // namespace

int main (int argc, char** argv)
{
    return runCommandLineTool (programName, usage, argc, argv, [] (const juce::StringArray& arguments)
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        if (arguments.size() == 3 && arguments[0] == "vst3")
            writeVst3Presets (here.getChildFile (arguments[1]), here.getChildFile (arguments[2]));
        else
            throw ToolFailure { "expected 'vst3 BUNDLE FOLDER'", 2 };
    });
}
