#pragma once

// A real processor with its real editor open in a window on the (virtual) display, and what the
// host hears from it: the fixture of the tests that drive the editor as a user does.

#include "EditorTestSupport.h"

#include "framework/KnobSprite.h"
#include "framework/PedalPluginEditor.h"
#include "framework/PedalPluginProcessor.h"
#include "framework/PedalSkinComponent.h"
#include "framework/SwitchAreas.h"
#include "pedal/VivivurPedal.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace editor_testing
{
// What the host hears from the processor.
struct HostRecord : juce::AudioProcessorListener
{
    struct Change
    {
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestureBegins.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestureEnds.push_back (index); }

    int changesOf (int index) const
    {
        return (int) std::count_if (changes.begin(), changes.end(), [index] (const Change& c) { return c.index == index; });
    }

    static int countOf (const std::vector<int>& list, int index) { return (int) std::count (list.begin(), list.end(), index); }

    void clear()
    {
        changes.clear();
        gestureBegins.clear();
        gestureEnds.clear();
    }

    std::vector<Change> changes;
    std::vector<int> gestureBegins, gestureEnds;
};

//==============================================================================
// A processor with its editor open in a window at the top left of the display, as a host shows it.
class EditorOnScreen
{
public:
    explicit EditorOnScreen (PedalDefinition definition = makePedalDefinition())
        : processor (std::move (definition))
    {
        keepDisplayErrorsNonFatal();

        // Keep the display's real pointer away from the window, so only the test's events reach it.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 1910.0f, 1070.0f });

        editor.reset (processor.createEditorIfNeeded());
        processor.addListener (&host);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (30);
        mouse = std::make_unique<MouseDriver> (*editor);
    }

    ~EditorOnScreen()
    {
        processor.removeListener (&host);
        mouse.reset();
        editor.reset();
    }

    PedalSkinComponent& skin() const
    {
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<PedalSkinComponent*> (child))
                return *found;

        throw std::runtime_error ("the editor has no skin component");
    }

    template <typename ControlType>
    std::vector<ControlType*> controls() const
    {
        std::vector<ControlType*> found;
        for (auto* child : skin().getChildren())
            if (auto* control = dynamic_cast<ControlType*> (child))
                found.push_back (control);
        return found;
    }

    KnobSprite& knob (size_t index) const { return *controls<KnobSprite>().at (index); }
    FootSwitchArea& footSwitch() const { return *controls<FootSwitchArea>().at (0); }
    ModeSwitchArea& modeSwitch (size_t index = 0) const { return *controls<ModeSwitchArea>().at (index); }

    // A control's area in window coordinates.
    juce::Rectangle<int> areaOf (juce::Component& control) const { return editor->getLocalArea (&control, control.getLocalBounds()); }
    juce::Point<float> centreOf (juce::Component& control) const { return areaOf (control).toFloat().getCentre(); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* found = processor.getParameterTree().getParameter (id);
        if (found == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *found;
    }

    int indexOf (const juce::String& id) { return parameter (id).getParameterIndex(); }
    float raw (const juce::String& id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }

    // A value written by host automation, in the parameter's own units.
    void setByHost (const juce::String& id, float rawValue)
    {
        auto& target = parameter (id);
        target.setValueNotifyingHost (target.convertTo0to1 (rawValue));
    }

    void resizeAsHost (int width, int height) { editor->setBoundsConstrained (editor->getBounds().withSize (width, height)); }

    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds()); }

    PedalPluginProcessor processor;
    HostRecord host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
};

} // namespace editor_testing
