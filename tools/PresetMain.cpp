// vivivur-presets: turns the pedal's factory presets (one table in the source) into the files hosts
// list, as a build step:
//   vivivur-presets vst3 BUNDLE FOLDER   one .vstpreset per preset, made by the built VST3 module itself
//   vivivur-presets lv2 BUNDLE           the presets described inside the built LV2 bundle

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

// "Edge of Breakup" -> "edge-of-breakup", for URIs.
juce::String slugOf (const juce::String& name)
{
    juce::String slug;
    for (auto character : name.toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (character) ? juce::String::charToString (character) : juce::String ("-"));
    while (slug.contains ("--"))
        slug = slug.replace ("--", "-");
    return slug.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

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

// LV2 hosts find the presets through the bundle's manifest; each preset's settings are the state the
// plug-in stores, in presets.ttl. JUCE rewrites the manifest whenever the plug-in is linked, so the
// presets are added again each time, replacing any added before.
void writeLv2Presets (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
        throw ToolFailure { "no manifest.ttl in " + quoted (bundle.getFullPathName()) };

    const juce::String marker = "# Factory presets";
    const auto text = manifest.loadFileAsString();
    auto listing = (text.contains (marker) ? text.upToFirstOccurrenceOf (marker, false, false) : text).trimEnd() + "\n\n"
                 + marker + " (their settings are in presets.ttl)\n\n";

    juce::String settings = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

    const juce::String pluginUri = JucePlugin_LV2URI;
    PedalPluginProcessor pedal (makePedalDefinition());
    for (const auto& preset : pedal.getDefinition().factoryPresets)
    {
        if (! pedal.applyPreset (preset))
            throw ToolFailure { "preset " + quoted (preset.name) + " sets a parameter the pedal does not have" };

        // What the LV2 plug-in stores as its state: the saved state, in JUCE's base-64 text.
        juce::MemoryBlock state;
        pedal.getStateInformation (state);

        const auto uri = "<" + pluginUri + ":preset-" + slugOf (preset.name) + ">";
        const auto label = "\"" + preset.name.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
        listing << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << label
                << " ;\n\trdfs:seeAlso <presets.ttl> .\n\n";
        settings << uri << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n\trdfs:label " << label
                 << " ;\n\tstate:state [\n\t\t<" << pluginUri << ":StateString> \"" << state.toBase64Encoding()
                 << "\"\n\t] .\n\n";
    }

    if (! manifest.replaceWithText (listing) || ! bundle.getChildFile ("presets.ttl").replaceWithText (settings))
        throw ToolFailure { "cannot write the presets into " + quoted (bundle.getFullPathName()) };
    std::cout << "    " << bundle.getChildFile ("presets.ttl").getFullPathName() << std::endl;
}

const char* const usage = "Usage: vivivur-presets vst3 BUNDLE FOLDER\n"
                          "       vivivur-presets lv2 BUNDLE\n"
                          "Writes the pedal's factory presets: one .vstpreset file each into FOLDER, made by\n"
                          "the VST3 module in BUNDLE; or their descriptions into the LV2 BUNDLE.\n";
} // namespace

int main (int argc, char** argv)
{
    return runCommandLineTool (programName, usage, argc, argv, [] (const juce::StringArray& arguments)
    {
        const auto here = juce::File::getCurrentWorkingDirectory();
        if (arguments.size() == 3 && arguments[0] == "vst3")
            writeVst3Presets (here.getChildFile (arguments[1]), here.getChildFile (arguments[2]));
        else if (arguments.size() == 2 && arguments[0] == "lv2")
            writeLv2Presets (here.getChildFile (arguments[1]));
        else
            throw ToolFailure { "expected 'vst3 BUNDLE FOLDER' or 'lv2 BUNDLE'", 2 };
    });
}
