#include "framework/PedalPluginProcessor.h"

#include "framework/PedalPluginEditor.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace
{
// The root of a saved state; its children are one "PARAM" element per parameter.
const char* const stateType = "STATE";

// Two kinds of text make the XML reader fail, so a blob holding either is refused before parsing,
// like any other that is not a state (the blobs this processor writes hold neither):
// - text that is not well-formed UTF-8: a multi-byte sequence cut short by a damaged blob makes the
//   reader read past the end of the text;
// - a processing instruction ("<?...?>") after the declaration at the start: followed by text
//   inside an element, it makes the reader loop for ever, and the host would hang on the project.
bool holdsReadableText (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    if (data == nullptr)
        return false;
    if (sizeInBytes <= headerSize)
        return true;  // too short to hold any text; the reader refuses it by itself

    const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto textLength = juce::jmin (declaredLength, sizeInBytes - headerSize);
    if (textLength <= 0)
        return true;

    const auto* text = static_cast<const char*> (data) + headerSize;
    if (! juce::CharPointer_UTF8::isValidString (text, textLength))
        return false;

    const std::string_view view (text, static_cast<size_t> (textLength));
    const auto afterDeclaration = view.rfind ("<?", 0) == 0 ? view.find ("?>") : size_t { 0 };
    return afterDeclaration == std::string_view::npos || view.find ("<?", afterDeclaration) == std::string_view::npos;
}

// JUCE's number reader builds an exponent up in an int, which overflows (undefined behaviour) once
// it has more than nine digits after its leading zeros. A number with such an exponent is far beyond
// any double, so each such exponent is shortened to nine nines before anything reads the text: the
// number still reads as the infinity or zero it is.
juce::String withShortExponents (const juce::String& text)
{
    constexpr size_t longestSafeExponent = 9;
    const auto original = text.toStdString();
    if (original.find_first_of ("eE") == std::string::npos)
        return text;

    const auto isDigit = [&original] (size_t i) { return i < original.size() && original[i] >= '0' && original[i] <= '9'; };
    std::string shortened;
    for (size_t i = 0; i < original.size();)
    {
        const char c = original[i++];
        shortened += c;
        if (c != 'e' && c != 'E')
            continue;

        if (i < original.size() && (original[i] == '+' || original[i] == '-'))
            shortened += original[i++];
        while (i < original.size() && original[i] == '0')
            shortened += original[i++];

        const auto digitsStart = i;
        while (isDigit (i))
            ++i;
        const auto digits = original.substr (digitsStart, i - digitsStart);
        shortened += digits.size() > longestSafeExponent ? std::string (longestSafeExponent, '9') : digits;
    }
    return juce::String::fromUTF8 (shortened.c_str());
}

// A parameter that names itself readably to a display too small for its name (a VST3 host's short
// title, a control surface): its name where that fits, else its short name, cut only if even that
// does not fit.
template <typename Parameter>
class ParameterWithShortName : public Parameter
{
public:
    template <typename... Arguments>
    explicit ParameterWithShortName (juce::String shortNameToUse, Arguments&&... arguments)
        : Parameter (std::forward<Arguments> (arguments)...), shortName (std::move (shortNameToUse))
    {
    }

    juce::String getName (int maximumStringLength) const override
    {
        const auto& fullName = this->name;
        if (fullName.length() <= maximumStringLength || shortName.isEmpty())
            return fullName.substring (0, maximumStringLength);
        return shortName.substring (0, maximumStringLength);
    }

private:
    juce::String shortName;
};

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (const std::vector<ParameterSpec>& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : specs)
    {
        const juce::ParameterID parameterId { spec.id, 1 };

        if (! spec.choices.isEmpty())
            layout.add (std::make_unique<ParameterWithShortName<juce::AudioParameterChoice>> (spec.shortName, parameterId, spec.name, spec.choices,
                                                                                              static_cast<int> (spec.defaultValue)));
        else if (spec.isBoolean)
            layout.add (std::make_unique<ParameterWithShortName<juce::AudioParameterBool>> (spec.shortName, parameterId, spec.name,
                                                                                            spec.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<ParameterWithShortName<juce::AudioParameterFloat>> (
                spec.shortName, parameterId, spec.name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f), spec.defaultValue));
    }

    return layout;
}
} // namespace

PedalPluginProcessor::PedalPluginProcessor (PedalDefinition definitionToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, stateType, makeParameterLayout (definitionToUse.parameters)),
      definition (std::move (definitionToUse)),
      engine (definition.createDsp())  // an empty factory throws std::bad_function_call here
{
    for (const auto& spec : definition.parameters)
        parameterValues.push_back (parameterTree.getRawParameterValue (spec.id));

    if (definition.bypassParameterId.isNotEmpty())
        bypassValue = parameterTree.getRawParameterValue (definition.bypassParameterId);

    if (wrapperType == wrapperType_Standalone)
        footControl = std::make_unique<MidiFootControl> (definition, parameterTree);
}

PedalPluginProcessor::~PedalPluginProcessor() = default;

const juce::String PedalPluginProcessor::getName() const { return definition.displayName; }

void PedalPluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine->prepare (sampleRate, maximumExpectedSamplesPerBlock);

    // Only a real change is announced: hosts may restart processing on every latency notice.
    const auto latency = engine->getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    const auto numChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    offDelay.prepare (numChannels, latency);

    // A freshly prepared pedal starts as its switches stand when it first plays, without a fade.
    switchFade.prepare (sampleRate, footswitchIsOn());
    hasPlayedSincePrepare = false;
    throughBuffer.setSize (numChannels, juce::jmax (maximumExpectedSamplesPerBlock, 1));
    throughBuffer.clear();
}

void PedalPluginProcessor::releaseResources() {}

void PedalPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    fillOutputsWithoutInput (buffer);
    play (buffer, footswitchIsOn());
}

// The host's own bypass sounds exactly like the pedal's footswitch set to off, fades included.
void PedalPluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    fillOutputsWithoutInput (buffer);
    play (buffer, false);
}

// A value that is not a number compares false here and so counts as on.
bool PedalPluginProcessor::footswitchIsOn() const noexcept
{
    return bypassValue == nullptr || ! (bypassValue->load (std::memory_order_relaxed) < 0.5f);
}

// Off, the block passes through late by the latency the host compensates for, and the engine rests.
// On, the engine plays it, while the off path follows the input so that switching off continues the
// stream. Between the two, the switch fades from one to the other with the engine running.
void PedalPluginProcessor::play (juce::AudioBuffer<float>& buffer, bool on) noexcept
{
    // Before the first sound after prepare there is nothing to fade from: a host that prepares afresh
    // for a bounce and sends its bypass with the first block must get the bounce exact from sample 0.
    if (! hasPlayedSincePrepare && buffer.getNumSamples() > 0)
    {
        switchFade.settle (on);
        hasPlayedSincePrepare = true;
    }

    // (Before the first prepare there is nothing to fade with.)
    if (switchFade.isSettledAt (on) || throughBuffer.getNumSamples() == 0)
    {
        if (on)
        {
            offDelay.push (buffer);
            runEngine (buffer);
        }
        else
        {
            offDelay.delay (buffer);
        }
        return;
    }

    // Back from a rest: what the engine heard before it is not what the host plays now.
    if (switchFade.isSettledAt (false))
        engine->resume();

    // In pieces of the off path's buffer, whose size the host promised not to exceed.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), throughBuffer.getNumChannels());
    const auto pieceSize = throughBuffer.getNumSamples();
    for (int start = 0; start < buffer.getNumSamples(); start += pieceSize)
    {
        const auto n = juce::jmin (pieceSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        juce::AudioBuffer<float> through (throughBuffer.getArrayOfWritePointers(), numChannels, 0, n);
        for (int channel = 0; channel < numChannels; ++channel)
            through.copyFrom (channel, 0, piece, channel, 0, n);

        offDelay.delay (through);
        runEngine (piece);
        switchFade.mix (piece.getArrayOfWritePointers(), through.getArrayOfReadPointers(), numChannels, n, on);
    }
}

void PedalPluginProcessor::runEngine (juce::AudioBuffer<float>& buffer) noexcept
{
    for (size_t index = 0; index < parameterValues.size(); ++index)
        if (auto* value = parameterValues[index])
            engine->setParameter (static_cast<int> (index), value->load (std::memory_order_relaxed));

    engine->process (buffer);
}

// A mono input (a guitar) into stereo outputs is heard on every side, by the engine and by the off
// path alike, so a stereo mode voices each side from the same guitar. Any other output without an
// input of its own is silent.
void PedalPluginProcessor::fillOutputsWithoutInput (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (auto channel = numInputs; channel < numOutputs; ++channel)
    {
        if (numInputs == 1)
            buffer.copyFrom (channel, 0, buffer, 0, 0, buffer.getNumSamples());
        else
            buffer.clear (channel, 0, buffer.getNumSamples());
    }
}

bool PedalPluginProcessor::applyPreset (const FactoryPreset& preset)
{
    bool allFound = true;
    for (const auto& [id, rawValue] : preset.rawValues)
    {
        if (auto* parameter = parameterTree.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
        else
            allFound = false;
    }
    return allFound;
}

double PedalPluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PedalPluginProcessor::acceptsMidi() const { return false; }
bool PedalPluginProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* PedalPluginProcessor::createEditor()
{
    return new PedalPluginEditor (*this);
}

bool PedalPluginProcessor::hasEditor() const { return true; }
int PedalPluginProcessor::getNumPrograms() { return 1; }
int PedalPluginProcessor::getCurrentProgram() { return 0; }
void PedalPluginProcessor::setCurrentProgram (int) {}
// Hosts list the one program by this name; an unnamed one fails the VST3 validator.
const juce::String PedalPluginProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void PedalPluginProcessor::changeProgramName (int, const juce::String&) {}

// Written from the parameters themselves, every value every time: the tree's own copy only brings
// the values up to date that changed since it last looked, and keeps whatever a restored state
// brought along (a lower-case root, a value as it was spelt, an element without a value).
void PedalPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (stateType);
    for (size_t index = 0; index < parameterValues.size(); ++index)
        if (const auto* value = parameterValues[index])
            state.appendChild ({ "PARAM", { { "id", definition.parameters[index].id },
                                            { "value", static_cast<double> (value->load (std::memory_order_relaxed)) } } },
                               nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PedalPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Malformed or foreign blobs are ignored: the parameters keep their current values.
    if (! holdsReadableText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    // A stored value that is not a number would slip through the parameters' range limits and
    // reach the engine as NaN; it counts as missing instead, so that parameter returns to its default.
    // An element may carry the attribute more than once (the tree keeps every copy, and the first one
    // counts), so the check repeats until the value that counts is a number or none is left.
    auto state = juce::ValueTree::fromXml (*xml);
    for (auto child : state)
    {
        while (child.hasProperty ("value"))
        {
            const auto text = child.getProperty ("value").toString();
            const auto readable = withShortExponents (text);
            if (readable != text)
                child.setProperty ("value", readable, nullptr);

            if (! std::isnan (static_cast<double> (child.getProperty ("value"))))
                break;
            child.removeProperty ("value", nullptr);
        }
    }

    parameterTree.replaceState (state);
}

bool PedalPluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (definition.stereoOnly)
        return input == juce::AudioChannelSet::stereo() && output == juce::AudioChannelSet::stereo();

    // A guitar is mono: one input may feed both sides of a stereo pedal.
    if (input == juce::AudioChannelSet::mono() && output == juce::AudioChannelSet::stereo())
        return true;

    return input == output && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}
