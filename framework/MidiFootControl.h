#pragma once

#include "framework/PedalDefinition.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

// Foot control for the standalone pedal, from the MIDI inputs the musician enables: a sustain
// pedal (CC 64) stomps the footswitch, Program Change 0.. picks the factory presets in their
// order, and any knob or switch of the face can learn a Control Change of its own. Everything it
// changes goes through the parameters exactly as a click on the face does (a knob or the mode
// switch as one gesture each, the footswitch as a bare value change), so the face, the LED, the
// host's record and the saved state follow. It lives on the message thread; MIDI reaches it
// through a MidiMessageRelay.
class MidiFootControl
{
public:
    // The controller a sustain pedal sends; out of the box it stomps the footswitch.
    static constexpr int sustainPedal = 64;
    static constexpr int noController = -1;

    // The controls are the definition's knobs, footswitches and mode switches, by parameter id.
    MidiFootControl (const PedalDefinition& definition, juce::AudioProcessorValueTreeState& parameters);
    ~MidiFootControl();

    // Control Changes and Program Changes act; other messages are passed over.
    void handleMessage (const juce::MidiMessage& message);

    // The controller (0-127) that moves the control with this parameter id, or noController.
    int controllerFor (const juce::String& parameterId) const;

    // The next Control Change to arrive is taken by this control (and leaves the control that had
    // it); learning another control, or the same again, cancels the wait.
    void learn (const juce::String& parameterId);
    void cancelLearning();
    bool isLearning (const juce::String& parameterId) const;
    void forget (const juce::String& parameterId);

    // The menu a right-click or a long press on a control opens, and what choosing its items does.
    juce::PopupMenu makeMenu (const juce::String& parameterId) const;
    void menuItemChosen (const juce::String& parameterId, int itemId);
    enum MenuItem { learnItem = 1, forgetItem = 2 };

    // The mapping as the standalone's settings keep it ("origin=-1 ... active=64"), and back. Ids
    // this pedal does not have and values that are no controller are passed over.
    juce::String mappingAsText() const;
    void restoreMapping (const juce::String& text);
    void restoreDefaultMapping();

    // Called on the message thread after every change of the mapping (learnt, forgotten).
    std::function<void()> onMappingChanged;

    // Takes the mapping these settings hold (out of the box, none) and keeps every change there,
    // saved at once when they are a file. The settings must outlive the foot control's use of them.
    void keepMappingIn (juce::PropertySet& settings);
    static constexpr const char* settingsKey = "midiFootControl";

    // The standalone application's settings, in which every foot control it makes (the pedal made
    // afresh by "Reset to default state" too) keeps its mapping from the start; none elsewhere.
    static juce::PropertySet* standaloneSettings;

private:
    enum class Kind { knob, modeSwitch, footSwitch };

    struct Control
    {
        juce::String parameterId;
        Kind kind;
        juce::RangedAudioParameter* parameter;
        int controller;
    };

    void handleControlChange (int controller, int value);
    void handleProgramChange (int program);
    void setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue);
    void stomp (juce::RangedAudioParameter& parameter);
    int indexOf (const juce::String& parameterId) const;
    int defaultControllerFor (Kind kind) const;

    const PedalDefinition& definition;
    juce::AudioProcessorValueTreeState& parameters;
    std::vector<Control> controls;
    int learning = -1;  // the control waiting for a controller
    // The last value of every controller, so a stomp is a press (64 or more after less), not each
    // message of a held pedal.
    std::array<int, 128> lastValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFootControl)
};

// What the device manager calls from each MIDI input's thread: it only queues the short messages
// (no allocation, no waiting on the message thread) and wakes the message thread, which hands them
// on in the order they came.
class MidiMessageRelay : public juce::MidiInputCallback,
                         private juce::AsyncUpdater
{
public:
    explicit MidiMessageRelay (std::function<void (const juce::MidiMessage&)> deliverOnMessageThread);
    ~MidiMessageRelay() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Hands on what has arrived; the message thread runs this itself soon after each message.
    void handlePendingMessages();

private:
    void handleAsyncUpdate() override;

    std::function<void (const juce::MidiMessage&)> deliver;
    static constexpr int queueSize = 512;
    std::array<juce::uint32, queueSize> queue {};  // the three bytes of each message
    juce::AbstractFifo fifo { queueSize };
    juce::SpinLock writing;  // among the MIDI inputs, which may each have a thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMessageRelay)
};
