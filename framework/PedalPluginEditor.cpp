#include "framework/PedalPluginEditor.h"

PedalPluginEditor::PedalPluginEditor (PedalPluginProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      pedalProcessor (processorToEdit),
      skin (processorToEdit.getDefinition(), processorToEdit.getParameterTree(), {})
{
    addAndMakeVisible (skin);

    // The standalone pedal's controls learn MIDI controllers from their own menus.
    if (auto* footControl = processorToEdit.getMidiFootControl())
        skin.setControlMenu ([footControl] (const juce::String& id) { return footControl->makeMenu (id); },
                             [footControl] (const juce::String& id, int itemId) { footControl->menuItemChosen (id, itemId); });

    const auto& definition = skin.getDefinition();
    const auto visibleArea = definition.skinSourceArea;
    const auto width = definition.editorWidth;
    const auto ratio = (double) visibleArea.getWidth() / (double) visibleArea.getHeight();

    sizeConstrainer.setFixedAspectRatio (ratio);

    // The smallest window still leaves the knobs big enough to grab; the largest is twice the
    // initial size, beyond which the artwork's own resolution runs out.
    const auto minimumWidth = juce::roundToInt ((double) width * 0.67);
    const auto minimumHeight = juce::roundToInt ((double) minimumWidth / ratio);
    const auto maximumWidth = 2 * width;
    const auto maximumHeight = juce::roundToInt (2.0 * (double) width / ratio);
    sizeConstrainer.setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    setConstrainer (&sizeConstrainer);
    setResizable (true, true);
    setSize (width, juce::roundToInt ((double) width / ratio));
}

PedalPluginEditor::~PedalPluginEditor() = default;

void PedalPluginEditor::resized()
{
    skin.setBounds (0, 0, getWidth(), getHeight());
}
