// The LV2 bundle in a host that knows the pedal only by its ports, as Audacity, jalv, lv2apply and
// older pedalboard hosts do: through lilv, every parameter set as its control port's value, the
// factory presets applied as port values, the block-length options in each shape hosts send them,
// and a state the pedal saved before its parameters were ports.

#include "PluginHosting.h"
#include "TestHelpers.h"
#include "framework/Lv2Description.h"
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "tools/GuitarPhrase.h"
#include "WavTestFiles.h"
#include "ChildProgram.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace testing_helpers;

namespace
{
constexpr double sampleRate = 48000.0;
const char* const pluginUri = VIVIVUR_LV2_URI;

juce::File bundleFolder() { return juce::File (VIVIVUR_LV2_BUNDLE); }

// A host's URIDs: each URI its number, from 1, both ways.
class UridMap
{
public:
    UridMap()
    {
        mapFeature = { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->id (uri); } };
        unmapFeature = { this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid) { return static_cast<UridMap*> (self)->uri (urid); } };
    }

    LV2_URID id (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    const char* uri (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

// How a host announces its block length, if at all.
struct BlockLengthAnnouncement
{
    const char* what;
    const char* type;  // null: no option at all
    std::uint32_t size;
    std::int64_t value;
};

struct Node
{
    LilvNode* node;
    ~Node() { lilv_node_free (node); }
};

// The bundle loaded into a lilv world of its own, as a host that reads only the build's folder.
class PortHost
{
public:
    PortHost()
    {
        lilv_world_load_specifications (world);
        const Node bundle { lilv_new_file_uri (world, nullptr, (bundleFolder().getFullPathName() + "/").toRawUTF8()) };
        lilv_world_load_bundle (world, bundle.node);
        const Node uri { lilv_new_uri (world, pluginUri) };
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);
    }

    ~PortHost() { lilv_world_free (world); }

    // One instance, announced the block length as given, all ports connected and the controls at
    // their defaults; activated.
    class Instance
    {
    public:
        Instance (PortHost& hostToUse, const BlockLengthAnnouncement& announcement) : host (hostToUse)
        {
            const auto numPorts = lilv_plugin_get_num_ports (host.plugin);
            controls.assign (numPorts, 0.0f);
            lilv_plugin_get_port_ranges_float (host.plugin, nullptr, nullptr, controls.data());

            std::memcpy (optionValue, &announcement.value, sizeof optionValue);
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, host.urids.id (LV2_BUF_SIZE__maxBlockLength), announcement.size,
                                 announcement.type != nullptr ? host.urids.id (announcement.type) : 0, optionValue });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

            features.push_back ({ LV2_URID__map, &host.urids.mapFeature });
            features.push_back ({ LV2_URID__unmap, &host.urids.unmapFeature });
            features.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });
            if (announcement.type != nullptr)
                features.push_back ({ LV2_OPTIONS__options, options.data() });
            for (auto& feature : features)
                featureList.push_back (&feature);
            featureList.push_back (nullptr);

            instance = lilv_plugin_instantiate (host.plugin, sampleRate, featureList.data());
            if (instance == nullptr)
                return;
            for (std::uint32_t port = 0; port < numPorts; ++port)
                if (! isAudio (port))
                    lilv_instance_connect_port (instance, port, &controls[port]);
            lilv_instance_activate (instance);
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        bool isValid() const { return instance != nullptr; }
        LilvInstance* get() const { return instance; }

        float& control (const char* symbol) { return controls[host.indexOf (symbol)]; }

        // The audio through the plug-in in blocks of blockSize, in place, as hosts may run it.
        juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int blockSize)
        {
            juce::AudioBuffer<float> audio (input);
            for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            {
                const auto n = std::min (blockSize, audio.getNumSamples() - start);
                for (int c = 0; c < 2; ++c)
                {
                    lilv_instance_connect_port (instance, host.indexOf (c == 0 ? "audio_in_1" : "audio_in_2"), audio.getWritePointer (c, start));
                    lilv_instance_connect_port (instance, host.indexOf (c == 0 ? "audio_out_1" : "audio_out_2"), audio.getWritePointer (c, start));
                }
                lilv_instance_run (instance, static_cast<std::uint32_t> (n));
            }
            return audio;
        }

        // Sets each port value the state holds, as lilv hosts restore a preset or a saved state.
        void restore (const LilvState* state)
        {
            lilv_state_restore (state, instance,
                                [] (const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
                                {
                                    auto& hosted = *static_cast<Instance*> (self);
                                    if (size == sizeof (float) && type == hosted.host.urids.id (LV2_ATOM__Float))
                                        std::memcpy (&hosted.control (symbol), value, sizeof (float));
                                },
                                this, 0, featureList.data());
        }

        // The state the plug-in saves now, as lilv writes it in a host's project.
        std::string savedState()
        {
            auto* state = lilv_state_new_from_instance (host.plugin, instance, &host.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                        [] (const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type) -> const void*
                                                        {
                                                            auto& hosted = *static_cast<Instance*> (self);
                                                            *size = sizeof (float);
                                                            *type = hosted.host.urids.id (LV2_ATOM__Float);
                                                            return &hosted.control (symbol);
                                                        },
                                                        this, 0, featureList.data());
            char* text = lilv_state_to_string (host.world, &host.urids.mapFeature, &host.urids.unmapFeature, state,
                                               "urn:test:saved", nullptr);
            std::string result = text != nullptr ? text : "";
            lilv_free (text);
            lilv_state_free (state);
            return result;
        }

    private:
        bool isAudio (std::uint32_t port) const
        {
            const Node audio { lilv_new_uri (host.world, LV2_CORE__AudioPort) };
            return lilv_port_is_a (host.plugin, lilv_plugin_get_port_by_index (host.plugin, port), audio.node);
        }

        PortHost& host;
        std::vector<float> controls;
        alignas (8) unsigned char optionValue[8] {};
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> features;
        std::vector<const LV2_Feature*> featureList;
        LilvInstance* instance = nullptr;
    };

    std::uint32_t indexOf (const char* symbol) const
    {
        const Node node { lilv_new_string (world, symbol) };
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node.node);
        EXPECT_NE (port, nullptr) << "no port " << symbol;
        return port != nullptr ? lilv_port_get_index (plugin, port) : 0;
    }

    // A preset of the bundle, as a host loads it by its URI.
    LilvState* preset (const juce::String& uri)
    {
        const Node node { lilv_new_uri (world, uri.toRawUTF8()) };
        lilv_world_load_resource (world, node.node);
        return lilv_state_new_from_world (world, &urids.mapFeature, node.node);
    }

    LilvState* stateFromText (const std::string& text) { return lilv_state_new_from_string (world, &urids.mapFeature, text.c_str()); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
};

const BlockLengthAnnouncement audacityAnnounces { "an 8-byte atom:Int, as Audacity sends it", LV2_ATOM__Int, 8, 256 };

// Two seconds of the guitar phrase, stereo.
const juce::AudioBuffer<float>& phrase()
{
    static const auto audio = []
    {
        auto made = synthesiseGuitarPhrase (sampleRate);
        made.setSize (2, static_cast<int> (2.0 * sampleRate), true);
        return made;
    }();
    return audio;
}

// The phrase through the VST3 in blocks of 256 with the given raw values, set through its
// parameters as a host sets them.
juce::AudioBuffer<float> playedByTheVst3 (const std::vector<std::pair<juce::String, float>>& rawValues)
{
    auto vst3 = loadVst3 (builtVst3Bundle(), sampleRate, 256);
    EXPECT_NE (vst3, nullptr);
    if (vst3 == nullptr)
        return {};

    PedalPluginProcessor reference (makePedalDefinition());
    for (const auto& [id, raw] : rawValues)
    {
        auto& ours = parameterWithId (reference, id);
        auto* theirs = parameterNamed (*vst3, ours.getName (100));
        EXPECT_NE (theirs, nullptr) << id;
        if (theirs != nullptr)
            theirs->setValueNotifyingHost (ours.convertTo0to1 (raw));
    }

    juce::AudioBuffer<float> audio (phrase());
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 256)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (256, audio.getNumSamples() - start));
        vst3->processBlock (block, midi);
    }
    return audio;
}

int samplesThatDiffer (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return std::max (a.getNumSamples(), b.getNumSamples());
    int differing = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += exactlyEqual (a.getSample (c, i), b.getSample (c, i)) ? 0 : 1;
    return differing;
}

// The parameters' raw values in a state the plug-in saved, read from its base-64 text.
std::map<juce::String, float> valuesInSavedState (const std::string& stateText)
{
    const juce::String text (stateText);
    const auto key = juce::String (pluginUri) + ":StateString>";
    const auto encoded = text.fromFirstOccurrenceOf (key, false, false).fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    block.fromBase64Encoding (encoded);
    std::map<juce::String, float> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            values[parameter->getStringAttribute ("id")] = static_cast<float> (parameter->getDoubleAttribute ("value"));
    return values;
}
} // namespace

// Each parameter set through its control port sounds as the same value set through the VST3's
// parameter, bit for bit, and unlike the defaults: every port reaches the sound.
TEST (Lv2Ports, EveryParameterSetThroughItsPortSoundsAsInTheVst3)
{
    PortHost host;
    ASSERT_NE (host.plugin, nullptr) << "lilv finds no " << pluginUri << " in " << bundleFolder().getFullPathName();

    const auto defaults = [&host]
    {
        PortHost::Instance instance (host, audacityAnnounces);
        return instance.isValid() ? instance.play (phrase(), 256) : juce::AudioBuffer<float>();
    }();
    ASSERT_EQ (samplesThatDiffer (defaults, playedByTheVst3 ({})), 0) << "at the defaults";

    const struct
    {
        const char* id;
        float value;
    } settings[] = { { "origin", 0.9f }, { "variation", 0.05f }, { "selection", 0.95f }, { "fitness", 0.15f }, { "mix", 0.3f },
                     { "mode", 0.0f },   { "mode", 2.0f },       { "active", 0.0f } };
    for (const auto& setting : settings)
    {
        SCOPED_TRACE (juce::String (setting.id) + " " + juce::String (setting.value));
        PortHost::Instance instance (host, audacityAnnounces);
        ASSERT_TRUE (instance.isValid());
        instance.control (setting.id) = setting.value;
        const auto played = instance.play (phrase(), 256);

        EXPECT_EQ (samplesThatDiffer (played, playedByTheVst3 ({ { setting.id, setting.value } })), 0);
        EXPECT_GT (samplesThatDiffer (played, defaults), 1000) << "the port does not reach the sound";
    }
}

// A factory preset applied as its port values, as a host that keeps settings as port values applies
// it, sets every control the table gives and sounds as the VST3 with that preset.
TEST (Lv2Ports, EveryFactoryPresetAppliedAsPortValuesSoundsAsThePreset)
{
    PortHost host;
    ASSERT_NE (host.plugin, nullptr);
    const auto definition = makePedalDefinition();
    const auto identity = lv2IdentityOfThisPlugin();

    for (const auto& preset : definition.factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        auto* state = host.preset (lv2PresetUri (identity, preset.name));
        ASSERT_NE (state, nullptr);
        EXPECT_STREQ (lilv_state_get_label (state), preset.name.toRawUTF8());

        PortHost::Instance instance (host, audacityAnnounces);
        ASSERT_TRUE (instance.isValid());
        instance.restore (state);
        lilv_state_free (state);
        for (const auto& [id, raw] : preset.rawValues)
            EXPECT_FLOAT_EQ (instance.control (id.toRawUTF8()), raw) << id;

        EXPECT_EQ (samplesThatDiffer (instance.play (phrase(), 256), playedByTheVst3 (preset.rawValues)), 0);
    }
}

// The block length in every form hosts announce it: read by its type and its size, and an
// announcement no host means (absurd, of no integer type or size, or none) instantiates too, with
// the pedal then taking blocks of its own length. Hosts run blocks of 8192 here, as Audacity does
// when it applies an effect: announced, the pedal runs them whole, as the render tool does with
// --block 8192; unannounced, in halves, as the render tool does with --block 4096.
TEST (Lv2Ports, TakesTheBlockLengthOptionsHostsSend)
{
    PortHost host;
    ASSERT_NE (host.plugin, nullptr);

    juce::TemporaryFile dry (".wav");
    ASSERT_NO_FATAL_FAILURE (writeWav (dry.getFile(), phrase(), sampleRate, 32));
    const auto renderToolWith = [&dry] (int block)
    {
        juce::TemporaryFile rendered (".wav");
        const auto run = runProgram ({ VIVIVUR_RENDER_TOOL, dry.getFile().getFullPathName().toStdString(),
                                       rendered.getFile().getFullPathName().toStdString(), "--block", std::to_string (block) });
        EXPECT_TRUE (run.succeeded) << run.end << "\n" << run.output;
        return readWav (rendered.getFile()).samples;
    };
    const auto wholeBlocks = renderToolWith (8192);
    const auto halfBlocks = renderToolWith (4096);
    ASSERT_GT (samplesThatDiffer (wholeBlocks, halfBlocks), 0) << "the two block lengths must sound apart for the test to tell them apart";

    const std::int64_t absurd = std::int64_t { 1 } << 40;
    const struct
    {
        BlockLengthAnnouncement announcement;
        bool taken;
    } cases[] = {
        { { "an 8-byte atom:Int, as Audacity sends it", LV2_ATOM__Int, 8, 8192 }, true },
        { { "a 4-byte atom:Int", LV2_ATOM__Int, 4, 8192 }, true },
        { { "an atom:Long", LV2_ATOM__Long, 8, 8192 }, true },
        { { "none at all", nullptr, 0, 0 }, false },
        { { "zero", LV2_ATOM__Int, 4, 0 }, false },
        { { "a negative length", LV2_ATOM__Int, 4, -8192 }, false },
        { { "more than any block", LV2_ATOM__Long, 8, absurd }, false },
        { { "a 4-byte atom:Int holding the low half of 2^40", LV2_ATOM__Int, 4, absurd }, false },
        { { "a 2-byte integer", LV2_ATOM__Int, 2, 8192 }, false },
        { { "a float", LV2_ATOM__Float, 4, 0x46000000 }, false },  // 8192.0f
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.announcement.what);
        PortHost::Instance instance (host, c.announcement);
        ASSERT_TRUE (instance.isValid()) << "the plug-in refuses to instantiate";
        const auto played = instance.play (phrase(), 8192);
        EXPECT_EQ (samplesThatDiffer (played, c.taken ? wholeBlocks : halfBlocks), 0)
            << (c.taken ? "the announced length was not taken" : "the pedal did not fall back to its own length");
    }
}

// A state the pedal saved through its earlier LV2 wrapper (JUCE's, before the parameters were
// ports; tests/data/lv2-state-0.3.0.ttl, saved by 0.3.0 through lilv with Origin 0.213, Variation
// 0.9, Selection 0, Fitness 0.377, Mix 1, Mode Dezidori, the pedal off) restores to the same values,
// although it holds no values for the ports: those the host leaves at their defaults.
TEST (Lv2Ports, AStateSavedBeforeTheParametersWerePortsRestoresItsValues)
{
    PortHost host;
    ASSERT_NE (host.plugin, nullptr);

    const auto saved = juce::File (VIVIVUR_SOURCE_DIR).getChildFile ("tests/data/lv2-state-0.3.0.ttl").loadFileAsString();
    ASSERT_TRUE (saved.contains ("StateString")) << "the saved state is missing";
    auto* state = host.stateFromText (saved.toStdString());
    ASSERT_NE (state, nullptr);

    PortHost::Instance instance (host, audacityAnnounces);
    ASSERT_TRUE (instance.isValid());
    instance.restore (state);
    lilv_state_free (state);
    instance.play (phrase(), 256);  // the host runs the pedal with its ports at their defaults

    const std::map<juce::String, float> expected { { "origin", 0.213f }, { "variation", 0.9f }, { "selection", 0.0f }, { "fitness", 0.377f },
                                                   { "mix", 1.0f },      { "mode", 2.0f },      { "active", 0.0f } };
    const auto restored = valuesInSavedState (instance.savedState());
    ASSERT_EQ (restored.size(), expected.size()) << instance.savedState();
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (restored.at (id), value, 1.0e-6f) << id;

    // A port the host moves afterwards counts again.
    instance.control ("origin") = 0.75f;
    instance.play (phrase(), 256);
    EXPECT_NEAR (valuesInSavedState (instance.savedState()).at ("origin"), 0.75f, 1.0e-6f);
}
