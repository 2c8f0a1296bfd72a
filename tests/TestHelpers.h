#pragma once

// Shared helpers for the test executables: a spy engine, small test definitions, parameter access
// by id in raw units, and deterministic test signals.

#include "framework/ExactlyEqual.h"
#include "framework/PedalDefinition.h"
#include "framework/PedalPluginProcessor.h"
#include "PluginHosting.h"
#include "pedal/VivivurPedal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_helpers
{
//==============================================================================
// What a SpyEngine saw, in call order. Lives outside the engine so a test can read it after the
// processor has taken the engine over.
struct EngineCall
{
    enum class Kind { prepare, setParameter, process, resume };

    Kind kind;
    int index = 0;               // setParameter: parameter index
    float value = 0.0f;          // setParameter: raw value
    double sampleRate = 0.0;     // prepare
    int blockSize = 0;           // prepare: maximum block size; process: samples in the buffer
    int numChannels = 0;         // process
    bool denormalsFlushed = false;  // process: flush-to-zero in force while the engine ran
};

struct EngineLog
{
    std::vector<EngineCall> calls;
    int latencySamples = 0;      // what the spy reports from getLatencySamples
    int enginesCreated = 0;

    int count (EngineCall::Kind kind) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.kind == kind ? 1 : 0;
        return n;
    }
};

// An engine that records every call and, on process, negates the buffer, so a test can tell
// from the audio alone whether the engine ran.
class SpyEngine : public PedalDSP
{
public:
    explicit SpyEngine (std::shared_ptr<EngineLog> logToUse) : log (std::move (logToUse)) {}

    void prepare (double sampleRate, int maximumBlockSize) override
    {
        EngineCall call { EngineCall::Kind::prepare };
        call.sampleRate = sampleRate;
        call.blockSize = maximumBlockSize;
        log->calls.push_back (call);
    }

    void setParameter (int index, float value) override
    {
        EngineCall call { EngineCall::Kind::setParameter };
        call.index = index;
        call.value = value;
        log->calls.push_back (call);
    }

    void process (juce::AudioBuffer<float>& buffer) override
    {
        EngineCall call { EngineCall::Kind::process };
        call.blockSize = buffer.getNumSamples();
        call.numChannels = buffer.getNumChannels();
        call.denormalsFlushed = juce::FloatVectorOperations::areDenormalsDisabled();
        log->calls.push_back (call);
        buffer.applyGain (-1.0f);
    }

    int getLatencySamples() const override { return log->latencySamples; }

    void resume() noexcept override { log->calls.push_back ({ EngineCall::Kind::resume }); }

private:
    std::shared_ptr<EngineLog> log;
};

inline DspFactory makeSpyFactory (std::shared_ptr<EngineLog> log)
{
    return [log]
    {
        ++log->enginesCreated;
        return std::unique_ptr<PedalDSP> (std::make_unique<SpyEngine> (log));
    };
}

// The real pedal's definition, with its engine replaced by a spy.
inline PedalDefinition makeSpyPedalDefinition (std::shared_ptr<EngineLog> log)
{
    auto definition = makePedalDefinition();
    definition.createDsp = makeSpyFactory (std::move (log));
    return definition;
}

// A minimal pedal: one continuous "level", one choice "voice" of two, one on/off "power" that is
// the bypass parameter, engine replaced by a spy.
inline PedalDefinition makeSmallSpyDefinition (std::shared_ptr<EngineLog> log)
{
    PedalDefinition definition;
    definition.pedalId = "small";
    definition.displayName = "Small Pedal";
    definition.parameters = { { "level", "Level", 0.25f, false, {}, "How loud" },
                              { "voice", "Voice", 0.0f, false, { "Warm", "Cold" }, "Which voice" },
                              { "power", "Power", 1.0f, true, {}, "On or off" } };
    definition.bypassParameterId = "power";
    definition.createDsp = makeSpyFactory (std::move (log));
    return definition;
}

//==============================================================================
// An unknown id throws, which the test framework reports as a failure of the test that asked.
inline juce::RangedAudioParameter& parameterWithId (PedalPluginProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    if (parameter == nullptr)
        throw std::invalid_argument ("no parameter with id " + id.toStdString());
    return *parameter;
}

// Sets a parameter from its raw value (0..1, a choice index, 0 or 1) the way a host or the editor
// does: through the parameter object, which notifies the host.
inline void setRawValue (PedalPluginProcessor& processor, const juce::String& id, float rawValue)
{
    auto& parameter = parameterWithId (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (rawValue));
}

inline float rawValue (PedalPluginProcessor& processor, const juce::String& id)
{
    auto* value = processor.getParameterTree().getRawParameterValue (id);
    if (value == nullptr)
        throw std::invalid_argument ("no parameter with id " + id.toStdString());
    return value->load();
}

//==============================================================================
// A blob in the saved-state format around any text: magic number, length, the text, a zero byte.
inline juce::MemoryBlock blobAroundBytes (const std::string& text)
{
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return blob;
}

inline juce::MemoryBlock blobAroundText (const juce::String& text)
{
    return blobAroundBytes (text.toStdString());
}

//==============================================================================
// A deterministic, loud, non-trivial signal: an A-minor chord with a little noise on top, each
// channel slightly detuned so stereo channels differ.
inline void fillNoisyChord (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 firstSample,
                            juce::Random& random, float amplitude = 0.3f)
{
    static constexpr double frequencies[] = { 220.0, 261.63, 329.63, 440.0 };

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        const auto detune = 1.0 + 0.002 * channel;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = static_cast<double> (firstSample + i) / sampleRate;
            double sum = 0.0;
            for (auto frequency : frequencies)
                sum += std::sin (juce::MathConstants<double>::twoPi * frequency * detune * t);

            const auto noise = 0.1 * (2.0 * random.nextDouble() - 1.0);
            samples[i] = amplitude * static_cast<float> ((sum / 4.0) * 0.9 + noise);
        }
    }
}

// One stereo block of silence through the processor, as a host would send it.
inline void processSilentBlock (PedalPluginProcessor& processor, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

inline bool buffersAreBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                         sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}

//==============================================================================
// Counts the host notifications a processor sends, by kind.
struct ChangeCounter : public juce::AudioProcessorListener
{
    int latencyChanges = 0;
    int parameterInfoChanges = 0;
    int parameterValueChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterValueChanges; }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
        parameterInfoChanges += details.parameterInfoChanged ? 1 : 0;
    }
};
} // namespace testing_helpers
