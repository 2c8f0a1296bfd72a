/*
 * Puts the input through restore, save, restore, save on one long-lived pedal and reports the
 * first rule that breaks. Each call starts by laying a copy of the untouched parameter tree over
 * whatever the previous input left. The values after the first restore are the reference: the
 * second restore must reproduce them, and the second save must match the first byte for byte.
 */
#include "fuzz/StateChecks.h"

#include "framework/ExactlyEqual.h"
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <vector>

namespace
{
// One pedal for the whole run (libFuzzer ends the process with exit()). Its parameter tree runs a
// timer, so JUCE's message machinery must exist first.
PedalPluginProcessor& freshPedal()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new PedalPluginProcessor (makePedalDefinition());
    static const auto freshState = processor->getParameterTree().copyState();
    juce::ignoreUnused (juceInitialiser);

    // A ValueTree is a handle to shared data, so without createCopy() later parameter changes
    // would write into the snapshot itself.
    processor->getParameterTree().replaceState (freshState.createCopy());
    return *processor;
}

std::vector<float> rawValues (PedalPluginProcessor& processor)
{
    std::vector<float> values;
    for (const auto& spec : processor.getDefinition().parameters)
        values.push_back (processor.getParameterTree().getRawParameterValue (spec.id)->load());
    return values;
}

// Inside the parameter's range: a knob in 0..1, a choice one of its whole indices, a switch 0 or 1.
bool isInsideItsRange (const ParameterSpec& spec, float value)
{
    // Three choices accept 0, 1 and 2 but not 1.5 or 3. NaN fails the comparisons and so counts as
    // outside.
    if (! spec.choices.isEmpty())
        return value >= 0.0f && value <= static_cast<float> (spec.choices.size() - 1) && exactlyEqual (value, std::nearbyint (value));
    if (spec.isBoolean)
        return exactlyEqual (value, 0.0f) || exactlyEqual (value, 1.0f);
    return value >= 0.0f && value <= 1.0f;
}
} // namespace

std::string checkSavedStateInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = freshPedal();
    processor.setStateInformation (data, static_cast<int> (size));

    const auto& specs = processor.getDefinition().parameters;
    const auto restored = rawValues (processor);
    // rawValues() walks this same list, so restored[i] belongs to specs[i].
    for (size_t i = 0; i < specs.size(); ++i)
        if (! isInsideItsRange (specs[i], restored[i]))
            return "a parameter left its range: " + specs[i].id.toStdString() + " = " + std::to_string (restored[i]);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (rawValues (processor) != restored)
        return "the saved state does not restore the values it was saved with";

    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);
    if (savedAgain != saved)
        return "the saved state does not restore to itself";

    return {};
}
