/*
 * Exercises the plugin processor from the host's side, and the pedal definition it is built from.
 * Tests of the real pedal take their definition from makePedalDefinition, and the parameter table
 * below is checked against both the definition and the running processor, so the two cannot drift
 * apart unnoticed. Tests of the processor's own logic swap in a spy engine that writes what it is
 * told into a shared EngineLog, which the test keeps and reads back. Where audio runs, the order
 * is construct, prepareToPlay, set parameters, processBlock, then inspect the log.
 */
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace testing_helpers;

namespace
{
// Stands for the JUCE class a parameter must turn into: float, choice or bool. The switches below
// use it to pick the cast to try, and the definition test derives the expected isBoolean and
// choices from it.
enum class Kind { continuous, choice, onOff };

// One row of expectations, compared field by field with the definition's entry and with the
// parameter the host sees at the same index. Row order therefore matters as much as content.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // In raw units, not the host's normalised 0 to 1. For a choice this is the index: 1 out of 0,
    // 1, 2, which the host would see normalised as 0.5.
    float defaultRaw;
};

// The pedal's parameters in engine index order.
const ExpectedParameter pedalParameters[] = {
    { "origin", "Origin", Kind::continuous, 0.5f },
    { "variation", "Variation", Kind::continuous, 0.5f },
    { "selection", "Selection", Kind::continuous, 0.5f },
    { "fitness", "Fitness", Kind::continuous, 0.5f },
    { "mix", "Mix", Kind::continuous, 0.5f },
    { "mode", "Mode", Kind::choice, 1.0f },
    { "active", "Active", Kind::onOff, 1.0f },
};

// Builds a layout of exactly one bus each way. A disabled set still adds its bus, with no
// channels, so the bus count stays at one and only the channel sets vary between cases.
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

//==============================================================================
TEST (Processor, ExposesTheSevenParametersOfThePedalWithTheirKindsRangesAndDefaults)
{
    PedalPluginProcessor processor (makePedalDefinition());
    EXPECT_EQ (processor.getName(), "Vivivur Dezidori");

    const auto& parameters = processor.getParameters();
    // Stops the test on a mismatch, because the loop runs over the processor's count and indexes
    // the table with it; an eighth parameter would read past the table's end.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (pedalParameters)));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& expected = pedalParameters[index];
        SCOPED_TRACE (expected.id);

        // The list holds base-class pointers, and the parameter ID is only reachable through the
        // hosted class, hence the cast before anything else is checked.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[index]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), expected.id);
        EXPECT_EQ (hosted->getVersionHint(), 1);
        // The argument is the most letters the caller can show. 100 is more than any name here
        // needs, so the full name must come back; shortening is tested separately below.
        EXPECT_EQ (hosted->getName (100), expected.name);
        EXPECT_EQ (hosted->getLabel(), "");
        EXPECT_TRUE (hosted->isAutomatable());
        EXPECT_FALSE (hosted->isMetaParameter());
        EXPECT_FALSE (hosted->isOrientationInverted());
        EXPECT_EQ (hosted->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Exact comparison works because the defaults, 0.5 and 1.0, have exact float
        // representations and sit on the range's steps.
        EXPECT_EQ (rawValue (processor, expected.id), expected.defaultRaw);

        switch (expected.kind)
        {
            case Kind::continuous:
            {
                auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (hosted);
                ASSERT_NE (floatParameter, nullptr);
                const auto& range = floatParameter->getNormalisableRange();
                EXPECT_EQ (range.start, 0.0f);
                EXPECT_EQ (range.end, 1.0f);
                EXPECT_EQ (range.interval, 0.001f);
                EXPECT_EQ (range.skew, 1.0f);
                EXPECT_FALSE (range.symmetricSkew);
                // The default value is normalised while get() is in raw units. With a range of 0
                // to 1 and no skew the two scales coincide, so both read 0.5.
                EXPECT_EQ (hosted->getDefaultValue(), 0.5f);
                EXPECT_EQ (floatParameter->get(), 0.5f);
                break;
            }
            case Kind::choice:
            {
                auto* choiceParameter = dynamic_cast<juce::AudioParameterChoice*> (hosted);
                ASSERT_NE (choiceParameter, nullptr);
                // The order of the names is part of the contract: the engine receives the index,
                // so swapping two names would change which sound a label selects.
                EXPECT_EQ (choiceParameter->choices, juce::StringArray ({ "Finch", "Species", "Dezidori" }));
                EXPECT_EQ (choiceParameter->getIndex(), 1);
                EXPECT_EQ (choiceParameter->getCurrentChoiceName(), "Species");
                break;
            }
            case Kind::onOff:
            {
                auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (hosted);
                ASSERT_NE (boolParameter, nullptr);
                EXPECT_TRUE (boolParameter->get());
                EXPECT_EQ (hosted->getDefaultValue(), 1.0f);
                break;
            }
        }
    }

    // The processor offers no bypass parameter of its own; the host wrapper adds one.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (Processor, ContinuousValuesSnapToTheThousandthAndChoicesTravelAsIndices)
{
    PedalPluginProcessor processor (makePedalDefinition());

    // 0.12345 is 123.45 steps of 0.001, which rounds to 123 steps, or 0.123. The comparison has a
    // tolerance because thousandths have no exact binary form.
    setRawValue (processor, "origin", 0.12345f);
    EXPECT_NEAR (rawValue (processor, "origin"), 0.123f, 1.0e-6f);

    // Rounds up to the end of the range: 999.6 steps become 1000, which is 1.0. Truncating would
    // give 0.999 and fail.
    setRawValue (processor, "mix", 0.9996f);
    EXPECT_NEAR (rawValue (processor, "mix"), 1.0f, 1.0e-6f);

    for (const float index : { 0.0f, 1.0f, 2.0f })
    {
        setRawValue (processor, "mode", index);
        EXPECT_EQ (rawValue (processor, "mode"), index);
    }

    setRawValue (processor, "active", 0.0f);
    EXPECT_EQ (rawValue (processor, "active"), 0.0f);
}

TEST (Processor, TurnsEachKindOfParameterSpecIntoItsJuceParameter)
{
    // Pairs a spec with the kind and raw default it must produce. The specs are made up for the
    // branches between kinds, not taken from the pedal.
    struct Case
    {
        ParameterSpec parameter;
        Kind kind;
        float defaultRaw;
    };

    // A non-empty choice list decides first, then the boolean flag, and what is left is
    // continuous: "choiceWins" sets the flag and lists choices, and must still be a choice.
    // Defaults that are not whole show the conversion. 1.9 must give index 1, where rounding would
    // give 2; 2.99 must give 2, the last of three, where rounding would give 3 and leave the list.
    const std::vector<Case> cases = {
        { { "plain", "Plain", 0.25f, false, {}, {} }, Kind::continuous, 0.25f },
        { { "choiceWins", "Choice Wins", 1.9f, true, { "A", "B", "C" }, {} }, Kind::choice, 1.0f },  // truncated
        { { "lastChoice", "Last Choice", 2.99f, false, { "A", "B", "C" }, {} }, Kind::choice, 2.0f },
        { { "halfIsOff", "Half Is Off", 0.5f, true, {}, {} }, Kind::onOff, 0.0f },                   // on only above 0.5
        { { "aboveHalf", "Above Half", 0.51f, true, {}, {} }, Kind::onOff, 1.0f },
        { { "zeroIsOff", "Zero Is Off", 0.0f, true, {}, {} }, Kind::onOff, 0.0f },
    };

    PedalDefinition definition;
    // A definition without a factory cannot be used to construct a processor, so even a test about
    // parameters alone has to supply one.
    definition.createDsp = makeSpyFactory (std::make_shared<EngineLog>());
    for (const auto& c : cases)
        definition.parameters.push_back (c.parameter);

    PedalPluginProcessor processor (definition);
    ASSERT_EQ (processor.getParameters().size(), static_cast<int> (cases.size()));

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.parameter.id);
        auto* parameter = processor.getParameters()[static_cast<int> (i)];

        switch (c.kind)
        {
            case Kind::continuous: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr); break;
            case Kind::choice:     EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr); break;
            case Kind::onOff:      EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr); break;
        }

        // Reads the value straight after construction, so it is the converted default and not
        // something set later.
        EXPECT_EQ (rawValue (processor, c.parameter.id), c.defaultRaw);
    }
}

// A display with room for fewer letters than a name has gets the parameter's short name, and only a
// display too small even for that gets a name cut short; every kind of parameter answers alike.
TEST (Processor, NamesAParameterShortlyWhereItsNameDoesNotFit)
{
    PedalDefinition definition;
    definition.createDsp = makeSpyFactory (std::make_shared<EngineLog>());
    // The last field is the short name. The list covers float, choice and bool parameters, since
    // each is a different JUCE class and has to shorten in the same way, plus one parameter with
    // no short name at all.
    definition.parameters = { { "depth", "Depth", 0.5f, false, {}, {}, "Dp" },
                              { "variation", "Variation", 0.5f, false, {}, {}, "Vary" },
                              { "pattern", "Pattern", 0.0f, false, { "A", "B" }, {}, "Patt" },
                              { "engaged", "Engaged", 1.0f, true, {}, {}, "On" },
                              { "unnamed", "Unshortened", 0.5f, false, {}, {}, {} } };
    PedalPluginProcessor processor (definition);

    // The limits sit on both sides of each step. "Depth" has five letters, so it fits in 5 and
    // gives way to "Dp" in 4. "Variation" fits in 9, becomes "Vary" in 8, and in 3 the short name
    // itself is cut to "Var". "Unshortened" has no short name to fall back on, so its first eight
    // letters remain.
    const struct
    {
        const char* id;
        int room;
        const char* shown;
    } cases[] = { { "depth", 100, "Depth" },       { "depth", 5, "Depth" },     { "depth", 4, "Dp" },
                  { "variation", 9, "Variation" }, { "variation", 8, "Vary" },  { "variation", 3, "Var" },
                  { "pattern", 6, "Patt" },        { "engaged", 6, "On" },      { "unnamed", 8, "Unshorte" } };
    for (const auto& c : cases)
        EXPECT_EQ (parameterWithId (processor, c.id).getName (c.room), c.shown) << c.id << " in " << c.room;

    // This pedal's names in the eight letters a VST3 host's short title has.
    PedalPluginProcessor pedal (makePedalDefinition());
    juce::StringArray shortNames;
    for (auto* parameter : pedal.getParameters())
        shortNames.add (parameter->getName (8));
    // Only the two nine-letter names, Variation and Selection, exceed the limit and change;
    // Fitness, with seven letters, stays whole.
    EXPECT_EQ (shortNames, (juce::StringArray { "Origin", "Vary", "Select", "Fitness", "Mix", "Mode", "Active" }));
}

//==============================================================================
TEST (Processor, DeclaresStereoInputAndOutputBusesByDefault)
{
    PedalPluginProcessor processor (makePedalDefinition());

    // The bus counts are asserted first because the lines after them dereference bus 0 in each
    // direction.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (Processor, AcceptsMonoOrStereoAndMonoIntoStereoOnly)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        // Set on the definition before the processor is built. It narrows the accepted layouts to
        // stereo in and stereo out, turning away both mono cases.
        bool stereoOnly;
        Set input;
        Set output;
        bool accepted;
    };

    // Stereo into mono is refused in either mode, as are layouts wider than stereo. A disabled
    // input is refused even with a stereo output, so the pedal never runs as a generator without
    // input.
    const std::vector<Case> cases = {
        { false, Set::mono(), Set::mono(), true },
        { false, Set::stereo(), Set::stereo(), true },
        { false, Set::mono(), Set::stereo(), true },  // a guitar into both sides
        { false, Set::stereo(), Set::mono(), false },
        { false, Set::create5point1(), Set::create5point1(), false },
        { false, Set::disabled(), Set::disabled(), false },
        { false, Set::disabled(), Set::stereo(), false },
        { false, Set::quadraphonic(), Set::quadraphonic(), false },
        { true, Set::stereo(), Set::stereo(), true },
        { true, Set::mono(), Set::mono(), false },
        { true, Set::mono(), Set::stereo(), false },
        { true, Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.stereoOnly ? "stereo only, " : "mono or stereo, ") + c.input.getDescription() + " -> "
                      + c.output.getDescription());

        auto definition = makeSmallSpyDefinition (std::make_shared<EngineLog>());
        definition.stereoOnly = c.stereoOnly;
        PedalPluginProcessor processor (definition);

        // This only asks whether a layout would be accepted and leaves the current one alone; the
        // next test covers actually switching.
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.accepted);
    }
}

TEST (Processor, SwitchesToMonoOrMonoIntoStereoWhenTheHostAsksForIt)
{
    PedalPluginProcessor processor (makePedalDefinition());

    // The processor starts in stereo, so reading one channel each way afterwards proves that the
    // switch took place.
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    // A refused layout must leave the previous one whole. Coming from mono, a half-applied request
    // would show up as two input channels.
    EXPECT_FALSE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

//==============================================================================
TEST (Definition, FieldsLeftAloneHoldTheirDefaults)
{
    // Built with no initialiser, so whatever is read here comes from the defaults in the types
    // themselves. A pedal that leaves a field out depends on these values.
    const PedalDefinition definition;
    EXPECT_EQ (definition.knobRadius, 70);
    EXPECT_EQ (definition.editorWidth, 453);
    EXPECT_TRUE (definition.pedalId.isEmpty());
    EXPECT_TRUE (definition.displayName.isEmpty());
    EXPECT_EQ (definition.skinImageData, nullptr);
    EXPECT_EQ (definition.skinImageSize, 0);
    EXPECT_TRUE (definition.skinSourceArea.isEmpty());
    EXPECT_TRUE (definition.knobs.empty());
    EXPECT_TRUE (definition.footSwitches.empty());
    EXPECT_TRUE (definition.modeSwitches.empty());
    EXPECT_TRUE (definition.parameters.empty());
    EXPECT_TRUE (definition.bypassParameterId.isEmpty());
    EXPECT_FALSE (definition.stereoOnly);
    // An empty std::function converts to false. There is no default engine, so each definition has
    // to bring its own factory.
    EXPECT_FALSE (static_cast<bool> (definition.createDsp));

    const ModeSwitchLayout modeSwitch;
    EXPECT_EQ (modeSwitch.frameCount, 3);
}

TEST (Definition, DescribesTheVivivurPedal)
{
    const auto definition = makePedalDefinition();

    EXPECT_EQ (definition.pedalId, "vivivur");
    EXPECT_EQ (definition.displayName, "Vivivur Dezidori");
    EXPECT_EQ (definition.skinImageData, BinaryData::skin_png);
    EXPECT_EQ (definition.skinImageSize, BinaryData::skin_pngSize);
    // Given as x, y, width, height: the area starts at (70, 12) and spans 1110 by 1200, so its
    // right and bottom edges lie at 1180 and 1212.
    EXPECT_EQ (definition.skinSourceArea, juce::Rectangle<int> (70, 12, 1110, 1200));
    EXPECT_EQ (definition.knobRadius, 68);
    EXPECT_EQ (definition.editorWidth, 640);
    // Has to match a parameter's ID exactly, since the processor finds the bypass by name. The
    // foot switch below carries the same ID, so pressing it and bypassing are one and the same
    // state.
    EXPECT_EQ (definition.bypassParameterId, "active");
    EXPECT_FALSE (definition.stereoOnly);

    struct Knob { const char* id; int x; int y; };
    const Knob knobs[] = { { "origin", 242, 212 }, { "variation", 431, 212 }, { "selection", 623, 211 },
                           { "fitness", 816, 212 }, { "mix", 1006, 212 } };
    // Guards the indexing below. The comparison is by position, so the knobs must also be listed
    // in the table's order, left to right.
    ASSERT_EQ (definition.knobs.size(), std::size (knobs));
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        SCOPED_TRACE (knobs[i].id);
        EXPECT_EQ (definition.knobs[i].parameterId, knobs[i].id);
        EXPECT_EQ (definition.knobs[i].centreX, knobs[i].x);
        EXPECT_EQ (definition.knobs[i].centreY, knobs[i].y);
        EXPECT_EQ (definition.knobs[i].sweepDegrees, 300.0f);
        EXPECT_EQ (definition.knobs[i].offsetDegrees, 0.0f);
    }

    ASSERT_EQ (definition.footSwitches.size(), 1u);
    const auto& footSwitch = definition.footSwitches.front();
    EXPECT_EQ (footSwitch.parameterId, "active");
    EXPECT_EQ (juce::Point<int> (footSwitch.centreX, footSwitch.centreY), juce::Point<int> (627, 862));
    EXPECT_EQ (footSwitch.radius, 68);
    EXPECT_EQ (juce::Point<int> (footSwitch.ledCentreX, footSwitch.ledCentreY), juce::Point<int> (627, 768));
    EXPECT_EQ (footSwitch.ledGlowRadius, 44);
    EXPECT_EQ (footSwitch.ledShadeColour.getARGB(), 0xff2e2615u);
    EXPECT_EQ (footSwitch.ledLensColour.getARGB(), 0xff4a2a08u);
    EXPECT_EQ (footSwitch.ledLensRadius, 14);

    ASSERT_EQ (definition.modeSwitches.size(), 1u);
    const auto& modeSwitch = definition.modeSwitches.front();
    EXPECT_EQ (modeSwitch.parameterId, "mode");
    EXPECT_EQ (modeSwitch.hitArea, juce::Rectangle<int> (905, 378, 205, 120));
    EXPECT_EQ (modeSwitch.spriteArea, juce::Rectangle<int> (905, 370, 110, 140));
    EXPECT_EQ (modeSwitch.spriteData, BinaryData::lever_png);
    EXPECT_EQ (modeSwitch.spriteSize, BinaryData::lever_pngSize);
    EXPECT_EQ (modeSwitch.frameCount, 3);

    ASSERT_EQ (definition.parameters.size(), std::size (pedalParameters));
    for (size_t i = 0; i < std::size (pedalParameters); ++i)
    {
        const auto& expected = pedalParameters[i];
        const auto& entry = definition.parameters[i];
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (entry.id, expected.id);
        EXPECT_EQ (entry.name, expected.name);
        EXPECT_EQ (entry.defaultValue, expected.defaultRaw);
        // At most one of the two markers is set: Active is boolean with no choices, Mode has
        // choices and is not boolean, and the five knobs have neither.
        EXPECT_EQ (entry.isBoolean, expected.kind == Kind::onOff);
        EXPECT_EQ (entry.choices, expected.kind == Kind::choice ? juce::StringArray ({ "Finch", "Species", "Dezidori" })
                                                               : juce::StringArray());
    }
}

TEST (Definition, FactoryMakesADistinctEngineOnEveryCall)
{
    const auto definition = makePedalDefinition();
    ASSERT_TRUE (static_cast<bool> (definition.createDsp));

    // Both engines are kept alive until the comparison. If the first were destroyed before the
    // second was made, the allocator could hand out the same address again and the check would
    // mean nothing.
    const auto first = definition.createDsp();
    const auto second = definition.createDsp();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_NE (dynamic_cast<VivivurDezidoriDSP*> (first.get()), nullptr);
    EXPECT_NE (dynamic_cast<VivivurDezidoriDSP*> (second.get()), nullptr);
}

TEST (Processor, CreatesItsEngineOnceAndDoesNotPrepareItInTheConstructor)
{
    auto log = std::make_shared<EngineLog>();
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));

    // One engine per processor, made during construction. The empty call list shows that it has
    // been given neither parameters nor a sample rate yet; those wait for prepareToPlay and
    // processBlock.
    EXPECT_EQ (log->enginesCreated, 1);
    EXPECT_TRUE (log->calls.empty());
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Processor, AnEmptyEngineFactoryFailsConstruction)
{
    auto definition = makePedalDefinition();
    // Assigning nullptr empties the std::function. Calling it throws std::bad_function_call, which
    // must leave the constructor instead of producing a processor without an engine.
    definition.createDsp = nullptr;

    EXPECT_THROW ({ PedalPluginProcessor processor (definition); }, std::bad_function_call);
}

//==============================================================================
// Denormals deep in the engine's filter tails cost the audio thread dearly, so every block runs
// with them flushed; the host's own floating-point state must come back unchanged afterwards.
TEST (Processor, TheEngineRunsWithDenormalsFlushedAndTheCallersStateReturnsAfterwards)
{
    // A precondition: if denormals were already off here, the check after each block could not
    // tell a restored state from one that was never changed.
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled()) << "the test thread starts with denormals on";

    auto log = std::make_shared<EngineLog>();
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));
    processor.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    // A new AudioBuffer holds uninitialised samples, so it is silenced before use.
    buffer.clear();
    juce::MidiBuffer midi;

    // The second block shows that flushing is switched on again for each block, after the first
    // has put the caller's state back.
    for (int block = 0; block < 2; ++block)
    {
        processor.processBlock (buffer, midi);
        EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled()) << "after block " << block;
    }

    // Without this count the loop below would pass even if the engine had never been called.
    ASSERT_EQ (log->count (EngineCall::Kind::process), 2);
    for (const auto& call : log->calls)
    {
        if (call.kind == EngineCall::Kind::process)
        {
            EXPECT_TRUE (call.denormalsFlushed);
        }
    }
}

TEST (Processor, ABypassValueThatIsNotANumberCountsAsOn)
{
    auto log = std::make_shared<EngineLog>();
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));
    processor.prepareToPlay (44100.0, 64);

    // Stores directly into the raw atomic, past the parameter's own range and snapping, to get a
    // NaN in. Every ordered comparison with NaN is false, so the outcome hangs on how the bypass
    // test is phrased: "below a half means off" keeps the engine running, while "not above a half
    // means off" would silence it.
    processor.getParameterTree().getRawParameterValue ("active")->store (std::numeric_limits<float>::quiet_NaN());
    processSilentBlock (processor, 64);

    EXPECT_EQ (log->count (EngineCall::Kind::process), 1);
}

TEST (Processor, ABypassIdThatNamesNoParameterNeverBypasses)
{
    for (const juce::String bypassId : { "missing", "" })
    {
        SCOPED_TRACE (bypassId);

        auto log = std::make_shared<EngineLog>();
        auto definition = makeSpyPedalDefinition (log);
        definition.bypassParameterId = bypassId;
        PedalPluginProcessor processor (definition);
        processor.prepareToPlay (44100.0, 64);
        // Active is turned off on purpose. If the processor fell back to that parameter when the
        // ID finds nothing, the engine would be skipped and the count below would be 0.
        setRawValue (processor, "active", 0.0f);
        processSilentBlock (processor, 64);

        EXPECT_EQ (log->count (EngineCall::Kind::process), 1);
    }
}

TEST (Processor, HandsTheEngineAllSevenRawValuesInIndexOrderBeforeEveryBlock)
{
    auto log = std::make_shared<EngineLog>();
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));
    processor.prepareToPlay (48000.0, 128);

    // Five different values, none of them the default 0.5, so a swapped index or a value that was
    // never passed on cannot go unnoticed.
    setRawValue (processor, "origin", 0.1f);
    setRawValue (processor, "variation", 0.2f);
    setRawValue (processor, "selection", 0.3f);
    setRawValue (processor, "fitness", 0.4f);
    setRawValue (processor, "mix", 0.6f);

    // Shorter than the 128 samples prepared for, as hosts may do. The engine has to be told the
    // 100 samples really present.
    juce::AudioBuffer<float> buffer (2, 100);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    // Goes back to 0 at the end so that a step down is covered as well as the steps up.
    for (const float mode : { 0.0f, 1.0f, 2.0f, 0.0f })
    {
        SCOPED_TRACE ("mode " + juce::String (mode));
        setRawValue (processor, "mode", mode);
        // Drops the prepare call and the previous block's entries, leaving exactly one block to
        // count: seven setParameter calls and one process make eight.
        log->calls.clear();

        buffer.clear();
        processor.processBlock (buffer, midi);

        // Index 5 is the mode and index 6 is Active, still at its default of 1. The engine gets
        // the on/off value like any other parameter, although the processor also reads it for the
        // bypass.
        const float expected[] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, mode, 1.0f };
        ASSERT_EQ (log->calls.size(), 8u);
        for (int index = 0; index < 7; ++index)
        {
            const auto& call = log->calls[static_cast<size_t> (index)];
            EXPECT_EQ (call.kind, EngineCall::Kind::setParameter);
            EXPECT_EQ (call.index, index);
            EXPECT_NEAR (call.value, expected[index], 1.0e-6f);
        }
        EXPECT_EQ (log->calls[5].value, mode);  // a choice arrives as its exact index
        // The process call has to come last; a parameter sent after it would only be heard one
        // block late.
        EXPECT_EQ (log->calls.back().kind, EngineCall::Kind::process);
        EXPECT_EQ (log->calls.back().blockSize, 100);
        EXPECT_EQ (log->calls.back().numChannels, 2);
    }

    // The MIDI buffer is none of the pedal's business.
    EXPECT_EQ (midi.getNumEvents(), 1);
}

//==============================================================================
TEST (Processor, ForwardsPrepareArgumentsUnchangedAndReportsTheEngineLatency)
{
    auto log = std::make_shared<EngineLog>();
    // The spy engine shares this log, so changing the number here, or later in the test, changes
    // the latency the processor finds at its next prepare.
    log->latencySamples = 37;
    PedalPluginProcessor processor (makeSpyPedalDefinition (log));
    ChangeCounter counter;
    processor.addListener (&counter);

    processor.prepareToPlay (48000.0, 8);
    ASSERT_EQ (log->count (EngineCall::Kind::prepare), 1);
    EXPECT_EQ (log->calls.front().sampleRate, 48000.0);
    EXPECT_EQ (log->calls.front().blockSize, 8);
    EXPECT_EQ (processor.getLatencySamples(), 37);
    // One notice for the step from the initial 0 to 37.
    EXPECT_EQ (counter.latencyChanges, 1);

    // Same latency again: the engine is prepared anew but the host hears nothing.
    processor.prepareToPlay (48000.0, 8);
    processor.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (log->count (EngineCall::Kind::prepare), 3);
    EXPECT_EQ (counter.latencyChanges, 1);

    log->latencySamples = 12;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 12);
    EXPECT_EQ (counter.latencyChanges, 2);

    // The counter is declared after the processor and so is destroyed before it. Removing it here
    // keeps the processor from holding a pointer to a listener that is gone.
    processor.removeListener (&counter);
}

TEST (Processor, ReportsTheLatencyOfTheRealEngineAfterPrepare)
{
    // Asks a throwaway engine that was never prepared, so the test also requires the latency to be
    // the same before and after preparing at 44.1 kHz.
    const auto engineLatency = VivivurDezidoriDSP().getLatencySamples();

    PedalPluginProcessor processor (makePedalDefinition());
    ChangeCounter counter;
    processor.addListener (&counter);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), engineLatency);
    const auto notices = counter.latencyChanges;
    // Written to hold for any engine: a latency of 0 equals the processor's starting value, so
    // there is no change to announce, while any other value gives exactly one notice.
    EXPECT_EQ (notices, engineLatency != 0 ? 1 : 0);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), engineLatency);
    EXPECT_EQ (counter.latencyChanges, notices);

    processor.removeListener (&counter);
}

TEST (Processor, HasOneProgramNamedDefaultNoTailNoMidiAndAnEditor)
{
    PedalPluginProcessor processor (makePedalDefinition());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // Indices on either side of the single program must give an empty name, not an error.
    EXPECT_EQ (processor.getProgramName (1), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
    processor.setCurrentProgram (0);
    // Renaming is accepted without effect, so the name a host reads stays the same.
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}
