// The built VST3 bundle, loaded by path the way a host loads it: once through JUCE's VST3 hosting,
// and once through the bare VST3 SDK factory interfaces.

#include "pedal/VivivurDezidoriDSP.h"
#include "tools/GuitarPhrase.h"
#include "PluginHosting.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wnon-virtual-dtor", "-Wunused-parameter", "-Wextra-semi")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>

using namespace testing_helpers;

namespace
{
const char* const expectedParameterNames[] = { "Origin", "Variation", "Selection", "Fitness",
                                               "Mix",    "Mode",      "Active",    "Bypass" };

struct ReleaseOnExit
{
    Steinberg::FUnknown* object;
    ~ReleaseOnExit() { if (object != nullptr) object->release(); }
};

//==============================================================================
// The bundle as JUCE's own VST3 host sees it.
class HostedPlugin : public ::testing::Test
{
protected:
    static std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, hostingPathOf (builtVst3Bundle()).getFullPathName());
        if (types.size() != 1)
            return nullptr;
        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 44100.0, int blockSize = 512,
                                                                   int numChannels = 2, int numInputChannels = 0)
    {
        return loadVst3 (builtVst3Bundle(), sampleRate, blockSize, numChannels, numInputChannels);
    }

    // Sets a hosted parameter and runs one silent block, which is how the change reaches the plug-in.
    static void setAndDeliver (juce::AudioPluginInstance& instance, const juce::String& name, float normalisedValue)
    {
        auto* parameter = parameterNamed (instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (normalisedValue);

        juce::AudioBuffer<float> silence (instance.getTotalNumOutputChannels(), 512);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
    }

    // Runs a few blocks of a loud chord through the instance; true when what comes out is exactly
    // what went in, delayed by the latency the instance reports.
    static bool passesAudioDelayedByItsLatency (juce::AudioPluginInstance& instance)
    {
        const auto latency = instance.getLatencySamples();
        const auto numChannels = instance.getTotalNumOutputChannels();
        juce::Random random (99);
        juce::AudioBuffer<float> buffer (numChannels, 512);
        juce::AudioBuffer<float> played (numChannels, 8 * 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 8; ++block)
        {
            fillNoisyChord (buffer, 44100.0, block * 512, random);
            for (int channel = 0; channel < numChannels; ++channel)
                played.copyFrom (channel, block * 512, buffer, channel, 0, 512);

            instance.processBlock (buffer, midi);

            // From the second block on, the samples the first block left in the delay come out.
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < 512; ++i)
                {
                    const auto source = block * 512 + i - latency;
                    if (block > 0 && ! exactlyEqual (buffer.getSample (channel, i), played.getSample (channel, source)))
                        return false;
                }
        }
        return true;
    }
};

TEST_F (HostedPlugin, DescriptionNamesThePedalItsMakerVersionAndCategory)
{
    ASSERT_TRUE (builtVst3Bundle().isDirectory()) << builtVst3Bundle().getFullPathName();
    ASSERT_TRUE (builtModuleBinary().existsAsFile()) << builtModuleBinary().getFullPathName();
    const auto description = describe();
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->name, "Vivivur Dezidori");
    EXPECT_EQ (description->descriptiveName, "Vivivur Dezidori");
    EXPECT_EQ (description->manufacturerName, "Dedavazu Audio");
    EXPECT_EQ (description->version, VIVIVUR_VERSION);
    EXPECT_EQ (description->category, "Fx|Distortion");  // JUCE reports the VST3 sub-category string as it is
    EXPECT_FALSE (description->isInstrument);

    // What a description says of the buses depends on where the host read it (JUCE 8 reads the
    // bundle's moduleinfo.json, which lists no channels); an instance made from it knows them.
    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_F (HostedPlugin, InstanceHasStereoBusesNoMidiAndEightParametersEndingWithBypass)
{
    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Vivivur Dezidori");
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    EXPECT_EQ (instance->getLatencySamples(), VivivurDezidoriDSP().getLatencySamples());

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (expectedParameterNames)));
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getName (100), expectedParameterNames[i]);

    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter()->getName (100), "Bypass");

    // Defaults as the host shows them: knobs centred, "Species", on, not bypassed.
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (parameters[i]->getValue(), 0.5f) << expectedParameterNames[i];
    EXPECT_EQ (parameters[5]->getCurrentValueAsText(), "Species");
    EXPECT_EQ (parameters[5]->getNumSteps(), 3);
    EXPECT_EQ (parameters[6]->getValue(), 1.0f);
    EXPECT_EQ (parameters[7]->getValue(), 0.0f);
}

// Mono and stereo tracks, and a guitar's one input into both sides; stereo into one side would
// lose a side, so it is refused.
TEST_F (HostedPlugin, HostAcceptsMonoStereoAndAGuitarIntoStereoButNotStereoIntoMono)
{
    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    instance->releaseResources();

    EXPECT_TRUE (useChannels (*instance, 1, 1));
    EXPECT_TRUE (useChannels (*instance, 2, 2));
    EXPECT_FALSE (useChannels (*instance, 2, 1));
    EXPECT_TRUE (useChannels (*instance, 1, 2));
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::mono());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

// A mono guitar into the stereo pedal is the same as that guitar on both sides of a stereo track:
// each side exactly as the stereo layout plays it, so "Species" gives two voices and "Finch" one.
// Whatever the host left in the second channel's buffer is not heard. Switched off (from the first
// block on), both sides carry the guitar, late by the latency.
TEST_F (HostedPlugin, AGuitarIntoStereoSoundsOnBothSidesAsOnAStereoTrackWithTheGuitarOnEach)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    const auto phrase = synthesiseGuitarPhrase (sampleRate);
    const int length = static_cast<int> (3.0 * sampleRate);
    const auto* guitar = phrase.getReadPointer (0);

    // The phrase in blocks through an instance whose parameters are set first; the host's second
    // channel holds its own leftovers where the instance has only one input.
    const auto render = [&] (juce::AudioPluginInstance& instance, std::initializer_list<std::pair<const char*, float>> settings)
    {
        for (const auto& [name, value] : settings)
            parameterNamed (instance, name)->setValueNotifyingHost (value);

        juce::AudioBuffer<float> played (2, length);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), 2, n);
            piece.copyFrom (0, 0, guitar + start, n);
            if (instance.getTotalNumInputChannels() == 2)
                piece.copyFrom (1, 0, guitar + start, n);
            else
                juce::FloatVectorOperations::fill (piece.getWritePointer (1), 0.7f, n);

            instance.processBlock (piece, midi);
            for (int channel = 0; channel < 2; ++channel)
                played.copyFrom (channel, start, piece, channel, 0, n);
        }
        return played;
    };

    struct Case
    {
        const char* mode;
        float modeValue;
        bool sidesDiffer;
    };
    const Case cases[] = { { "Finch", 0.0f, false }, { "Species", 0.5f, true }, { "Dezidori", 1.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        const auto guitarIntoStereo = instantiate (sampleRate, blockSize, 2, 1);
        const auto stereo = instantiate (sampleRate, blockSize, 2);
        ASSERT_NE (guitarIntoStereo, nullptr) << "one input into two outputs refused";
        ASSERT_NE (stereo, nullptr);
        ASSERT_EQ (guitarIntoStereo->getTotalNumInputChannels(), 1);
        ASSERT_EQ (guitarIntoStereo->getTotalNumOutputChannels(), 2);

        const auto fromMono = render (*guitarIntoStereo, { { "Mode", c.modeValue } });
        const auto fromStereo = render (*stereo, { { "Mode", c.modeValue } });

        EXPECT_TRUE (buffersAreBitIdentical (fromMono, fromStereo)) << "a side differs from the stereo layout's";

        float sideDifference = 0.0f, loudest = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            sideDifference = std::max (sideDifference, std::abs (fromMono.getSample (0, i) - fromMono.getSample (1, i)));
            loudest = std::max (loudest, std::abs (fromMono.getSample (1, i)));
        }
        EXPECT_GT (loudest, 0.05f) << "the right side is (nearly) silent";
        if (c.sidesDiffer)
            EXPECT_GT (sideDifference, 0.01f) << "both sides share one voice";
        else
            EXPECT_EQ (sideDifference, 0.0f) << "the sides of a one-voice mode differ";
    }

    for (const auto* off : { "Bypass", "Active" })
    {
        SCOPED_TRACE (off);
        const auto instance = instantiate (sampleRate, blockSize, 2, 1);
        ASSERT_NE (instance, nullptr);
        const auto latency = instance->getLatencySamples();
        const auto played = render (*instance, { { off, juce::String (off) == "Bypass" ? 1.0f : 0.0f } });

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (played.getSample (channel, i), i < latency ? 0.0f : guitar[i - latency]) << "channel " << channel << " sample " << i;
    }
}

// JUCE's host lists programs only through a program-change parameter, which a pedal with one program
// does not have; VST3 hosts and the SDK's validator read the component's program list instead.
TEST_F (HostedPlugin, ListsItsOneProgramByName)
{
    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    struct ComponentFinder : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;
    instance->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ReleaseOnExit releaseUnits { units };

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Default");
}

// A host compensates the latency the pedal reports on every path, so switched off by its footswitch,
// by the host's bypass, or playing only its dry signal, the pedal must put an impulse at that offset.
TEST_F (HostedPlugin, EveryWayOfNotShapingTheSoundPlaysAnImpulseAtTheReportedLatency)
{
    struct Way
    {
        const char* parameter;
        float value;
    };

    const Way ways[] = { { "Active", 0.0f }, { "Bypass", 1.0f }, { "Mix", 0.0f } };
    const auto engineLatency = VivivurDezidoriDSP().getLatencySamples();
    ASSERT_GT (engineLatency, 0);

    for (const int numChannels : { 1, 2 })
    {
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (way.parameter) + " at " + juce::String (way.value) + (numChannels == 1 ? ", mono" : ", stereo"));
            const auto instance = instantiate (44100.0, 512, numChannels);
            ASSERT_NE (instance, nullptr);
            EXPECT_EQ (instance->getLatencySamples(), engineLatency);

            // Silent blocks until a "Mix" ramp has settled.
            for (int block = 0; block < 4; ++block)
                setAndDeliver (*instance, way.parameter, way.value);

            juce::AudioBuffer<float> buffer (numChannels, 512);
            buffer.clear();
            for (int channel = 0; channel < numChannels; ++channel)
                buffer.setSample (channel, 0, 1.0f);
            juce::MidiBuffer midi;
            instance->processBlock (buffer, midi);

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), i == engineLatency ? 1.0f : 0.0f) << "channel " << channel << " sample " << i;
        }
    }
}

// Switching the pedal off and on again while a ramp plays: once each switch has faded, every sample
// played off continues the ramp exactly, so a switch neither drops nor repeats a sample.
TEST_F (HostedPlugin, SwitchingOffMidStreamContinuesTheInputWithoutAGapOrARepeat)
{
    struct Switch
    {
        const char* parameter;
        float onValue, offValue;
    };

    const Switch switches[] = { { "Active", 1.0f, 0.0f }, { "Bypass", 0.0f, 1.0f } };
    constexpr int blockSize = 300;  // no multiple of the latency, so each switch falls mid-delay

    for (const int numChannels : { 1, 2 })
    {
        for (const auto& pedalSwitch : switches)
        {
            SCOPED_TRACE (juce::String (pedalSwitch.parameter) + (numChannels == 1 ? ", mono" : ", stereo"));
            const auto instance = instantiate (44100.0, blockSize, numChannels);
            ASSERT_NE (instance, nullptr);
            const auto latency = instance->getLatencySamples();
            auto* parameter = parameterNamed (*instance, pedalSwitch.parameter);
            ASSERT_NE (parameter, nullptr);

            // Every sample of the ramp is a distinct value, exact in single precision.
            auto ramp = [] (int t, int channel) { return static_cast<float> (t + 1 + channel * 100000) / 4096.0f; };

            juce::AudioBuffer<float> buffer (numChannels, blockSize);
            juce::MidiBuffer midi;
            const int fadeLength = static_cast<int> (std::lround (SwitchFade::seconds * 44100.0));
            int switchedOffAt = 0, offSamples = 0;

            for (int block = 0; block < 16; ++block)
            {
                const bool off = (block / 4) % 2 == 1;  // on, off, on, off
                parameter->setValueNotifyingHost (off ? pedalSwitch.offValue : pedalSwitch.onValue);
                if (off && block % 4 == 0)
                    switchedOffAt = block * blockSize;

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, ramp (block * blockSize + i, channel));

                instance->processBlock (buffer, midi);
                if (! off)
                    continue;

                for (int i = 0; i < blockSize; ++i)
                {
                    const auto t = block * blockSize + i;
                    if (t - switchedOffAt < fadeLength)
                        continue;
                    ++offSamples;
                    for (int channel = 0; channel < numChannels; ++channel)
                        ASSERT_EQ (buffer.getSample (channel, i), ramp (t - latency, channel))
                            << "block " << block << " channel " << channel << " sample " << i;
                }
            }
            EXPECT_EQ (offSamples, 2 * (4 * blockSize - fadeLength));
        }
    }
}

TEST_F (HostedPlugin, StateSavedThroughTheHostRestoresIntoASecondInstance)
{
    const auto first = instantiate();
    ASSERT_NE (first, nullptr);

    setAndDeliver (*first, "Origin", 0.25f);
    setAndDeliver (*first, "Mix", 0.8f);
    setAndDeliver (*first, "Mode", 1.0f);
    setAndDeliver (*first, "Active", 0.0f);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto second = instantiate();
    ASSERT_NE (second, nullptr);
    EXPECT_FLOAT_EQ (parameterNamed (*second, "Origin")->getValue(), 0.5f);

    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto& before = first->getParameters();
    const auto& after = second->getParameters();
    ASSERT_EQ (before.size(), after.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_NEAR (after[i]->getValue(), before[i]->getValue(), 1.0e-6f) << before[i]->getName (100);

    EXPECT_NEAR (parameterNamed (*second, "Origin")->getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (parameterNamed (*second, "Mode")->getCurrentValueAsText(), "Dezidori");
    EXPECT_EQ (parameterNamed (*second, "Active")->getValue(), 0.0f);

    // The restored pedal is off, so audio passes through it untouched but for the latency.
    EXPECT_TRUE (passesAudioDelayedByItsLatency (*second));
}

//==============================================================================
// A project saved on one system opens on the other. The Windows and aarch64 builds' checks point
// this build's host tests and the other system's at one folder (VIVIVUR_STATE_EXCHANGE_DIR): each
// saves a state there under its own system's name and restores the one the other system saved.

#if JUCE_WINDOWS
constexpr const char* thisSystem = "windows";
#elif defined(__aarch64__)
constexpr const char* thisSystem = "linux-aarch64";
#else
constexpr const char* thisSystem = "linux";
#endif

// Every parameter away from its default, host bypass included; knob values on their 0.001 steps so
// they come back exactly.
const std::pair<const char*, float> exchangedSettings[] = {
    { "Origin", 0.125f }, { "Variation", 0.875f }, { "Selection", 0.25f }, { "Fitness", 0.625f },
    { "Mix", 0.375f },    { "Mode", 0.0f },        { "Active", 0.0f },     { "Bypass", 1.0f },
};

class StateExchange : public HostedPlugin
{
protected:
    void SetUp() override
    {
        const auto* folder = std::getenv ("VIVIVUR_STATE_EXCHANGE_DIR");
        if (folder == nullptr || *folder == 0)
            GTEST_SKIP() << "VIVIVUR_STATE_EXCHANGE_DIR is not set; the Windows build's checks run this against the other system";
        exchangeFolder = juce::File (juce::String::fromUTF8 (folder));
    }

    juce::File stateSavedOn (const char* system) const
    {
        return exchangeFolder.getChildFile ("saved-on-" + juce::String (system) + ".state");
    }

    juce::File exchangeFolder;
};

TEST_F (StateExchange, SavesAStateForTheOtherSystem)
{
    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    for (const auto& [name, value] : exchangedSettings)
        setAndDeliver (*instance, name, value);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_TRUE (exchangeFolder.createDirectory()) << exchangeFolder.getFullPathName();
    ASSERT_TRUE (stateSavedOn (thisSystem).replaceWithData (state.getData(), state.getSize()))
        << stateSavedOn (thisSystem).getFullPathName();
}

TEST_F (StateExchange, RestoresTheStateTheOtherSystemSaved)
{
    // The folder is the two systems' own: the other system's state is the one this system did not save.
    juce::Array<juce::File> saved;
    for (const auto& file : exchangeFolder.findChildFiles (juce::File::findFiles, false, "saved-on-*.state"))
        if (file != stateSavedOn (thisSystem))
            saved.add (file);
    ASSERT_EQ (saved.size(), 1) << "expected the state of exactly one other system in " << exchangeFolder.getFullPathName();

    juce::MemoryBlock state;
    ASSERT_TRUE (saved[0].loadFileAsData (state)) << saved[0].getFullPathName();

    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (const auto& [name, value] : exchangedSettings)
    {
        const auto* parameter = parameterNamed (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f) << name;
    }

    // Restored switched off and bypassed, the pedal passes audio through untouched but for the latency.
    EXPECT_TRUE (passesAudioDelayedByItsLatency (*instance));
}

//==============================================================================
// The module's factory read through the VST3 SDK interfaces, as any VST3 host reads it.

constexpr Steinberg::uint32 fourCharCode (const char (&code)[5])
{
    return (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[0])) << 24)
         | (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[1])) << 16)
         | (static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[2])) << 8)
         | static_cast<Steinberg::uint32> (static_cast<unsigned char> (code[3]));
}

// Loads a VST3 module's binary and hands out its factory, the way each system's hosts do: on Linux
// dlopen, then ModuleEntry before and ModuleExit after use; on Windows LoadLibrary, then InitDll and
// ExitDll. Elsewhere the module reports itself unavailable and the tests that need it are skipped.
class Vst3Module
{
public:
    explicit Vst3Module (const juce::File& binary)
    {
       #if JUCE_WINDOWS
        handle = LoadLibraryW (binary.getFullPathName().toWideCharPointer());
        auto entry = reinterpret_cast<bool (*)()> (symbol ("InitDll"));
        entered = entry != nullptr && entry();
       #elif JUCE_LINUX || JUCE_BSD
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        auto entry = reinterpret_cast<bool (*) (void*)> (symbol ("ModuleEntry"));
        entered = entry != nullptr && entry (handle);
       #else
        juce::ignoreUnused (binary);
       #endif
    }

    ~Vst3Module()
    {
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (symbol (exitFunctionName)))
                exit();

       #if JUCE_WINDOWS
        if (handle != nullptr)
            FreeLibrary (handle);
       #elif JUCE_LINUX || JUCE_BSD
        if (handle != nullptr)
            dlclose (handle);
       #endif
    }

    bool isAvailable() const { return entered; }

    // The factory with one reference owned by the caller, or null.
    Steinberg::IPluginFactory* createFactory() const
    {
        using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*) ();
        if (entered)
            if (auto getFactory = reinterpret_cast<GetFactoryFunction> (symbol ("GetPluginFactory")))
                return getFactory();
        return nullptr;
    }

private:
   #if JUCE_WINDOWS
    static constexpr const char* exitFunctionName = "ExitDll";
    HMODULE handle = nullptr;

    void* symbol (const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<void*> (GetProcAddress (handle, name)) : nullptr;
    }
   #else
    static constexpr const char* exitFunctionName = "ModuleExit";
    void* handle = nullptr;

    void* symbol (const char* name) const
    {
       #if JUCE_LINUX || JUCE_BSD
        return handle != nullptr ? dlsym (handle, name) : nullptr;
       #else
        juce::ignoreUnused (name);
        return nullptr;
       #endif
    }
   #endif

    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};

struct ExpectedClass
{
    const char* category;
    const char* subCategories;
    Steinberg::uint32 idWords[4];
};

std::vector<ExpectedClass> expectedClasses()
{
    const auto maker = fourCharCode ("Qrvn");
    const auto pedal = fourCharCode ("Tsly");

    std::vector<ExpectedClass> classes = {
        { "Audio Module Class", "Fx|Distortion", { 0xABCDEF01, 0x9182FAEB, maker, pedal } },
        { "Component Controller Class", "Fx|Distortion", { 0xABCDEF01, 0x1234ABCD, maker, pedal } },
    };

   #if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 also lists the compatibility class, which names no older plug-ins to replace.
    classes.push_back ({ "Plugin Compatibility Class", "", { 0xABCDEF01, 0xC0DEF00D, maker, pedal } });
   #endif

    return classes;
}

TEST (Vst3Factory, DescribesTheVendorAndEveryClassAsTheSdkDefinesThem)
{
   #if ! (JUCE_WINDOWS || JUCE_LINUX || JUCE_BSD)
    GTEST_SKIP() << "loading a VST3 module directly is only implemented for Linux and Windows";
   #endif
    Vst3Module module (builtModuleBinary());
    ASSERT_TRUE (module.isAvailable()) << builtModuleBinary().getFullPathName() << " did not load, or its entry function failed";

    auto* factory = module.createFactory();
    ASSERT_NE (factory, nullptr);
    ReleaseOnExit releaseFactory { factory };

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Dedavazu Audio");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, Steinberg::PFactoryInfo::kUnicode);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);
    ReleaseOnExit releaseFactory2 { factory2 };

   #if JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 4
    EXPECT_STREQ (kVstVersionString, "VST 3.7.12");
   #endif

    const auto classes = expectedClasses();
    ASSERT_EQ (factory2->countClasses(), static_cast<Steinberg::int32> (classes.size()));

    for (size_t index = 0; index < classes.size(); ++index)
    {
        const auto& expected = classes[index];
        SCOPED_TRACE (expected.category);

        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (static_cast<Steinberg::int32> (index), &info), Steinberg::kResultOk);

        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.subCategories, expected.subCategories);
        EXPECT_STREQ (info.name, "Vivivur Dezidori");
        EXPECT_STREQ (info.vendor, "Dedavazu Audio");
        EXPECT_STREQ (info.version, VIVIVUR_VERSION);
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        EXPECT_EQ (info.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (info.classFlags, 0u);

        const Steinberg::TUID expectedId = INLINE_UID (expected.idWords[0], expected.idWords[1],
                                                       expected.idWords[2], expected.idWords[3]);
        EXPECT_EQ (std::memcmp (info.cid, expectedId, sizeof (Steinberg::TUID)), 0);

        // Preset files and browser snapshots name the audio component by its id in 32 hex digits.
        if (juce::String (expected.category) == "Audio Module Class")
        {
            EXPECT_EQ (juce::String::formatted ("%08X%08X%08X%08X", static_cast<unsigned int> (expected.idWords[0]),
                                                static_cast<unsigned int> (expected.idWords[1]), static_cast<unsigned int> (expected.idWords[2]),
                                                static_cast<unsigned int> (expected.idWords[3])),
                       VIVIVUR_VST3_CLASS_ID);
        }

        // The first-generation description agrees with the second.
        Steinberg::PClassInfo basicInfo;
        ASSERT_EQ (factory2->getClassInfo (static_cast<Steinberg::int32> (index), &basicInfo), Steinberg::kResultOk);
        EXPECT_STREQ (basicInfo.category, expected.category);
        EXPECT_STREQ (basicInfo.name, "Vivivur Dezidori");
        EXPECT_EQ (std::memcmp (basicInfo.cid, expectedId, sizeof (Steinberg::TUID)), 0);
    }
}

// A host that has no room for a parameter's name shows its VST3 short title (eight characters at the
// most in JUCE's client): every one must still read as the control's name.
TEST (Vst3Factory, EveryParameterHasAReadableShortTitle)
{
   #if ! (JUCE_WINDOWS || JUCE_LINUX || JUCE_BSD)
    GTEST_SKIP() << "loading a VST3 module directly is only implemented for Linux and Windows";
   #endif
    Vst3Module module (builtModuleBinary());
    ASSERT_TRUE (module.isAvailable()) << builtModuleBinary().getFullPathName();
    auto* factory = module.createFactory();
    ASSERT_NE (factory, nullptr);
    ReleaseOnExit releaseFactory { factory };

    // The component and its controller, connected as a host connects them: the controller learns the
    // parameters from the component.
    const auto classes = expectedClasses();
    const auto& componentClass = classes[0];
    const auto& controllerClass = classes[1];
    const Steinberg::TUID componentId = INLINE_UID (componentClass.idWords[0], componentClass.idWords[1],
                                                    componentClass.idWords[2], componentClass.idWords[3]);
    const Steinberg::TUID controllerId = INLINE_UID (controllerClass.idWords[0], controllerClass.idWords[1],
                                                     controllerClass.idWords[2], controllerClass.idWords[3]);
    Steinberg::Vst::IComponent* component = nullptr;
    ASSERT_EQ (factory->createInstance (componentId, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component)),
               Steinberg::kResultOk);
    ReleaseOnExit releaseComponent { component };
    ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);
    Steinberg::Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (controllerId, Steinberg::Vst::IEditController::iid, reinterpret_cast<void**> (&controller)),
               Steinberg::kResultOk);
    ReleaseOnExit releaseController { controller };
    ASSERT_EQ (controller->initialize (nullptr), Steinberg::kResultOk);

    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)), Steinberg::kResultOk);
    ReleaseOnExit releaseComponentPoint { componentPoint };
    ASSERT_EQ (controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)), Steinberg::kResultOk);
    ReleaseOnExit releaseControllerPoint { controllerPoint };
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    const auto text = [] (const Steinberg::Vst::String128& characters)
    { return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (characters))); };

    const char* const expectedShortTitles[] = { "Origin", "Vary", "Select", "Fitness", "Mix", "Mode", "Active", "Bypass" };
    ASSERT_EQ (controller->getParameterCount(), static_cast<Steinberg::int32> (std::size (expectedShortTitles)));
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), Steinberg::kResultOk);
        EXPECT_EQ (text (info.title), expectedParameterNames[i]);
        EXPECT_EQ (text (info.shortTitle), expectedShortTitles[i]) << expectedParameterNames[i];
    }
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    component->terminate();
}

} // namespace
