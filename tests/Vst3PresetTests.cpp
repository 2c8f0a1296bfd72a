// What a VST3 host shows of the pedal beside the plug-in itself: the factory presets, as standard
// preset files loaded into the built module through the VST3 SDK's own reader, and the pictures of
// the editor the bundle carries for plug-in browsers. Runs on every system: the Windows module loads
// the same preset files, made by the Linux build.

#include "framework/ExactlyEqual.h"
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "PluginHosting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

using namespace testing_helpers;

namespace
{
const juce::String classId (VIVIVUR_VST3_CLASS_ID);

juce::File presetFolder() { return juce::File (juce::String (VIVIVUR_PRESETS_DIR)); }

// The parts of a preset file as the format lays them out, read here on their own: the header ("VST3",
// version 1, the class id in 32 ASCII characters, the chunk list's offset), then the chunk list
// ("List", a count, and an id, offset and size per chunk), little-endian.
struct PresetFileLayout
{
    juce::String magic, classId;
    int version = 0;
    juce::String listId;
    std::vector<juce::String> chunkIds;
    std::vector<juce::MemoryBlock> chunks;
    bool chunksInsideFile = true;
};

PresetFileLayout readLayout (const juce::MemoryBlock& file)
{
    PresetFileLayout layout;
    juce::MemoryInputStream in (file, false);
    char magic[4];
    in.read (magic, 4);
    layout.magic = juce::String (magic, 4);
    layout.version = in.readInt();
    char id[32];
    in.read (id, 32);
    layout.classId = juce::String (id, 32);
    const auto listOffset = in.readInt64();
    if (listOffset < 48 || listOffset > static_cast<juce::int64> (file.getSize()) - 8)
        return layout;

    in.setPosition (listOffset);
    char listId[4];
    in.read (listId, 4);
    layout.listId = juce::String (listId, 4);
    const auto count = in.readInt();
    for (int i = 0; i < count && ! in.isExhausted(); ++i)
    {
        char chunkId[4];
        in.read (chunkId, 4);
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        layout.chunkIds.push_back (juce::String (chunkId, 4));
        layout.chunksInsideFile = layout.chunksInsideFile && offset >= 48 && size >= 0 && offset + size <= listOffset;
        if (layout.chunksInsideFile)
            layout.chunks.emplace_back (file.begin() + offset, static_cast<size_t> (size));
    }
    return layout;
}

juce::String metaInfoAttribute (const juce::XmlElement& info, const juce::String& id)
{
    for (auto* attribute : info.getChildWithTagNameIterator ("Attr"))
        if (attribute->getStringAttribute ("id") == id)
            return attribute->getStringAttribute ("value");
    return {};
}

double meanChannelDifference (const juce::Image& a, const juce::Image& b)
{
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return total / (3.0 * a.getWidth() * a.getHeight());
}
} // namespace

// Every preset of the table is a file named after it, laid out as the format says, holding the
// component's state, the controller's and the meta-information with the preset's name; loaded into the
// built module by the SDK's reader (as JUCE's VST3 host loads a preset file), it sets every parameter to the value the table gives, whatever
// the pedal was set to before.
TEST (Vst3Presets, EveryFactoryPresetFileLoadsTheTablesValuesIntoTheModule)
{
    if (presetFolder() == juce::File())
        GTEST_SKIP() << "no preset folder: the Windows build's checks take the presets the Linux build made";

    const auto definition = makePedalDefinition();
    const auto files = presetFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), static_cast<int> (definition.factoryPresets.size())) << presetFolder().getFullPathName();

    auto instance = loadVst3 (builtVst3Bundle(), 44100.0, 512);
    ASSERT_NE (instance, nullptr);

    for (const auto& preset : definition.factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto file = presetFolder().getChildFile (preset.name + ".vstpreset");
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        const auto layout = readLayout (bytes);
        EXPECT_EQ (layout.magic, "VST3");
        EXPECT_EQ (layout.version, 1);
        EXPECT_EQ (layout.classId, classId);
        EXPECT_EQ (layout.listId, "List");
        ASSERT_TRUE (layout.chunksInsideFile);
        ASSERT_EQ (layout.chunkIds, (std::vector<juce::String> { "Comp", "Cont", "Info" }));
        const auto info = juce::parseXML (layout.chunks[2].toString());
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->getTagName(), "MetaInfo");
        EXPECT_EQ (metaInfoAttribute (*info, "Name"), preset.name);
        EXPECT_EQ (metaInfoAttribute (*info, "PlugInName"), "Vivivur Dezidori");
        EXPECT_EQ (metaInfoAttribute (*info, "PlugInVersion"), JucePlugin_VersionString);

        // Every parameter away from the preset's value first, so that every value must come from the file.
        PedalPluginProcessor expected (definition);
        ASSERT_TRUE (expected.applyPreset (preset));
        for (const auto& spec : definition.parameters)
            parameterNamed (*instance, spec.name)->setValueNotifyingHost (expected.getParameterTree().getParameter (spec.id)->getValue() < 0.5f ? 1.0f : 0.0f);
        struct LoadPreset : juce::ExtensionsVisitor
        {
            explicit LoadPreset (const juce::MemoryBlock& data) : bytes (data) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
            const juce::MemoryBlock& bytes;
            bool loaded = false;
        } load (bytes);
        instance->getExtensions (load);
        ASSERT_TRUE (load.loaded);

        for (const auto& spec : definition.parameters)
        {
            const auto* hosted = parameterNamed (*instance, spec.name);
            ASSERT_NE (hosted, nullptr) << spec.name;
            EXPECT_NEAR (hosted->getValue(), expected.getParameterTree().getParameter (spec.id)->getValue(), 1.0e-6f) << spec.name;
        }
        for (const auto& [id, value] : preset.rawValues)
            EXPECT_NEAR (expected.getParameterTree().getRawParameterValue (id)->load(), value, 1.0e-6f) << id;
    }
}

// Plug-in browsers show the picture a bundle carries under its audio component's class id: the
// editor as it opens, at its default size and at twice that, as this build's editor draws it.
TEST (Vst3Bundle, CarriesTheEditorsPictureAtItsDefaultSizeAndAtTwiceThat)
{
    const auto folder = builtVst3Bundle().getChildFile ("Contents").getChildFile ("Resources").getChildFile ("Snapshots");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << folder.getFullPathName();

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (640, 692));

    for (const auto& [name, scale] : { std::pair<juce::String, float> { "_snapshot.png", 1.0f }, { "_snapshot_2.0x.png", 2.0f } })
    {
        SCOPED_TRACE (name);
        const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile (classId + name));
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), juce::roundToInt (640 * scale));
        EXPECT_EQ (picture.getHeight(), juce::roundToInt (692 * scale));

        const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        ASSERT_EQ (drawn.getBounds(), picture.getBounds());
        EXPECT_LT (meanChannelDifference (drawn, picture), 0.1) << "the picture is not the editor as it opens";
    }
}
