/*
 * Turns Control and Program Changes into parameter changes and holds the table of which controller
 * moves which control. The constructor fills that table once from the definition; afterwards only
 * its controller numbers change, by learning, forgetting or restoring a mapping. MidiMessageRelay
 * carries messages over from the MIDI threads: it packs each into an integer, queues it and
 * delivers it from its asynchronous update. The table, the learning index and the last values have
 * no lock, so just one thread may use them.
 */
#include "framework/MidiFootControl.h"

#include "framework/ExactlyEqual.h"

// The definition and the parameter tree are kept by reference and the parameters by pointer, so
// all of them must outlive this object. The controls must be in place before a mapping is
// restored, since restoring looks them up by id.
MidiFootControl::MidiFootControl (const PedalDefinition& definitionToUse, juce::AudioProcessorValueTreeState& parameterTree)
    : definition (definitionToUse), parameters (parameterTree)
{
    const auto add = [this] (const juce::String& id, Kind kind) {
        // An id the tree does not know gets no control, so the pointer in the table is never null.
        if (auto* parameter = parameters.getParameter (id))
            controls.push_back ({ id, kind, parameter, noController });
    };
    for (const auto& knob : definition.knobs)
        add (knob.parameterId, Kind::knob);
    for (const auto& modeSwitch : definition.modeSwitches)
        add (modeSwitch.parameterId, Kind::modeSwitch);
    for (const auto& footSwitch : definition.footSwitches)
        add (footSwitch.parameterId, Kind::footSwitch);
    // The settings pointer is read only here, so it has to be set before a foot control is made.
    // Without it the mapping starts from the defaults and no callback is installed.
    if (standaloneSettings != nullptr)
        keepMappingIn (*standaloneSettings);
    else
        restoreDefaultMapping();
}

MidiFootControl::~MidiFootControl() = default;

juce::PropertySet* MidiFootControl::standaloneSettings = nullptr;

//==============================================================================
void MidiFootControl::handleMessage (const juce::MidiMessage& message)
{
    if (message.isController())
        handleControlChange (message.getControllerNumber(), message.getControllerValue());
    else if (message.isProgramChange())
        handleProgramChange (message.getProgramChangeNumber());
}

void MidiFootControl::handleControlChange (int controller, int value)
{
    // Noted before the learning branch returns, so a pedal that teaches with 127 and stays down
    // does not stomp on its next message; it must be let up first.
    const auto previous = lastValues[(size_t) controller];
    lastValues[(size_t) controller] = value;

    if (learning >= 0)
    {
        // The message that teaches the controller moves nothing yet.
        for (auto& control : controls)
            if (control.controller == controller)
                control.controller = noController;
        // Any control that had this controller has just lost it, so the learning one ends up as
        // its only owner. The wait is over before the callback runs, which therefore sees the
        // finished mapping.
        controls[(size_t) learning].controller = controller;
        learning = -1;
        if (onMappingChanged != nullptr)
            onMappingChanged();
        return;
    }

    // The loop goes on after a match: the default mapping gives every footswitch the same
    // controller, and one press then moves them all.
    for (auto& control : controls)
    {
        if (control.controller != controller)
            continue;

        auto& parameter = *control.parameter;
        switch (control.kind)
        {
            case Kind::knob:
                setAsGesture (parameter, (float) value / 127.0f);
                break;
            case Kind::modeSwitch:
            {
                // Three equal bands of the controller's travel for three positions, and so on.
                const auto positions = juce::jmax (1, parameter.getNumSteps());
                // With three positions, values 0 to 42 give 0, 43 to 85 give 1 and 86 to 127 give
                // 2. Dividing by 128 rather than 127 keeps the top value in the last band (127 * 3
                // / 128 is 2).
                const auto position = juce::jmin (positions - 1, value * positions / 128);
                setAsGesture (parameter, parameter.convertTo0to1 ((float) position));
                break;
            }
            case Kind::footSwitch:
                if (value >= 64 && previous < 64)
                    stomp (parameter);
                break;
        }
    }
}

void MidiFootControl::handleProgramChange (int program)
{
    // Program numbers past the last preset do nothing.
    if (program >= (int) definition.factoryPresets.size())
        return;

    // Only the parameters the preset lists are touched; the others keep their values. Raw values
    // are converted because the host is told normalised ones.
    for (const auto& [id, rawValue] : definition.factoryPresets[(size_t) program].rawValues)
        if (auto* parameter = parameters.getParameter (id))
            setAsGesture (*parameter, parameter->convertTo0to1 (rawValue));
}

void MidiFootControl::setAsGesture (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // A controller sweeps in many small messages: only those that move the value reach the host.
    if (exactlyEqual (parameter.getValue(), normalisedValue))
        return;
    // The begin and end must stay paired around the change, so that the host sees one complete
    // gesture.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedValue);
    parameter.endChangeGesture();
}

// As a click on the footswitch: a bare value change, which hosts record as a switch, not a move.
void MidiFootControl::stomp (juce::RangedAudioParameter& parameter)
{
    parameter.setValueNotifyingHost (parameter.getValue() > 0.5f ? 0.0f : 1.0f);
}

//==============================================================================
int MidiFootControl::indexOf (const juce::String& parameterId) const
{
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].parameterId == parameterId)
            return (int) i;
    return -1;
}

int MidiFootControl::defaultControllerFor (Kind kind) const
{
    return kind == Kind::footSwitch ? sustainPedal : noController;
}

int MidiFootControl::controllerFor (const juce::String& parameterId) const
{
    const auto index = indexOf (parameterId);
    return index < 0 ? noController : controls[(size_t) index].controller;
}

void MidiFootControl::learn (const juce::String& parameterId)
{
    // An unknown id gives -1, which also ends any wait already under way.
    learning = indexOf (parameterId);
}

void MidiFootControl::cancelLearning()
{
    learning = -1;
}

bool MidiFootControl::isLearning (const juce::String& parameterId) const
{
    // The first test matters: an unknown id has index -1, which would otherwise equal the idle
    // value and count as learning.
    return learning >= 0 && learning == indexOf (parameterId);
}

void MidiFootControl::forget (const juce::String& parameterId)
{
    const auto index = indexOf (parameterId);
    if (index < 0)
        return;
    // Forgetting a control that is waiting also ends the wait, or the next Control Change would
    // map it again.
    if (learning == index)
        learning = -1;
    controls[(size_t) index].controller = noController;
    if (onMappingChanged != nullptr)
        onMappingChanged();
}

juce::PopupMenu MidiFootControl::makeMenu (const juce::String& parameterId) const
{
    const auto controller = controllerFor (parameterId);
    juce::PopupMenu menu;
    menu.addSectionHeader (isLearning (parameterId) ? juce::String ("Waiting for a MIDI controller")
                           : controller == noController ? juce::String ("No MIDI controller")
                                                        : "MIDI controller: CC " + juce::String (controller));
    menu.addItem (learnItem, "Learn MIDI controller", true, isLearning (parameterId));
    // Also enabled while the control waits without a controller, as forgetting then cancels the
    // wait.
    menu.addItem (forgetItem, "Forget MIDI controller", controller != noController || isLearning (parameterId));
    return menu;
}

void MidiFootControl::menuItemChosen (const juce::String& parameterId, int itemId)
{
    if (itemId == learnItem)
    {
        if (isLearning (parameterId))
            cancelLearning();
        else
            learn (parameterId);
    }
    else if (itemId == forgetItem)
    {
        forget (parameterId);
    }
}

//==============================================================================
juce::String MidiFootControl::mappingAsText() const
{
    juce::StringArray pairs;
    // Spaces part the pairs and the first equals sign ends the id, so ids may contain neither if
    // restoreMapping is to read them back.
    for (const auto& control : controls)
        pairs.add (control.parameterId + "=" + juce::String (control.controller));
    return pairs.joinIntoString (" ");
}

void MidiFootControl::restoreMapping (const juce::String& text)
{
    // Starting from the defaults lets a control the text leaves out keep its default. With
    // "gain=64" and no entry for the footswitch both hold 64, and the loop at the end leaves it to
    // whichever comes first in the table, here the knob.
    restoreDefaultMapping();
    for (const auto& pair : juce::StringArray::fromTokens (text, " ", {}))
    {
        const auto index = indexOf (pair.upToFirstOccurrenceOf ("=", false, false));
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false);
        // An empty value passes containsOnly and would read as controller 0, so it is refused
        // separately.
        if (index < 0 || ! value.containsOnly ("-0123456789") || value.isEmpty())
            continue;
        const auto controller = value.getIntValue();
        if (controller == noController || (controller >= 0 && controller < 128))
            controls[(size_t) index].controller = controller;
    }

    // A settings file edited by hand may give one controller twice: the first control keeps it.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (controls[i].controller != noController && controls[i].controller == controls[j].controller)
                controls[i].controller = noController;
}

void MidiFootControl::keepMappingIn (juce::PropertySet& settings)
{
    if (settings.containsKey (settingsKey))
        restoreMapping (settings.getValue (settingsKey));
    else
        restoreDefaultMapping();

    // Installed after the mapping is read, and replaces any earlier callback. The lambda holds
    // this object and the settings by reference, so it must not be called once either is gone.
    onMappingChanged = [this, &settings]
    {
        settings.setValue (settingsKey, mappingAsText());
        if (auto* file = dynamic_cast<juce::PropertiesFile*> (&settings))
            file->saveIfNeeded();
    };
}

void MidiFootControl::restoreDefaultMapping()
{
    for (auto& control : controls)
        control.controller = defaultControllerFor (control.kind);
    learning = -1;
}

//==============================================================================
MidiMessageRelay::MidiMessageRelay (std::function<void (const juce::MidiMessage&)> deliverOnMessageThread)
    : deliver (std::move (deliverOnMessageThread))
{
}

MidiMessageRelay::~MidiMessageRelay()
{
    // Drops an update still waiting, so that none runs on a destroyed relay. The MIDI inputs must
    // have stopped calling by then, as nothing here waits for them.
    cancelPendingUpdate();
}

void MidiMessageRelay::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only the short messages foot control reads; SysEx and the rest never reach the queue.
    if (! (message.isController() || message.isProgramChange()))
        return;

    const auto* bytes = message.getRawData();
    // The status byte is lowest: CC 64 at 127 on channel 1 (B0 40 7F) packs to 0x7F40B0. A Program
    // Change has two bytes, so its third place stays 0.
    const auto packed = (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8)
                        | (message.getRawDataSize() > 2 ? (juce::uint32) bytes[2] << 16 : 0u);
    {
        // AbstractFifo allows one writer and one reader at a time, so the lock is for writers
        // only. The write scope is declared after it and ends before it, which publishes the entry
        // while other writers are still kept out.
        const juce::SpinLock::ScopedLockType lock (writing);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            queue[(size_t) scope.startIndex1] = packed;
        // A full queue (the message thread held up behind something) drops the newest.
    }
    // Called after the entry is published. Several triggers may merge into one update, which is
    // why the reader empties the whole queue.
    triggerAsyncUpdate();
}

void MidiMessageRelay::handleAsyncUpdate()
{
    handlePendingMessages();
}

void MidiMessageRelay::handlePendingMessages()
{
    while (fifo.getNumReady() > 0)
    {
        juce::uint32 packed = 0;
        {
            // The inner block ends the read before delivery, so the slot is free again while the
            // receiver works.
            const auto scope = fifo.read (1);
            if (scope.blockSize1 > 0)
                packed = queue[(size_t) scope.startIndex1];
        }
        const auto status = (juce::uint8) (packed & 0xff);
        const auto first = (juce::uint8) ((packed >> 8) & 0x7f);
        const auto second = (juce::uint8) ((packed >> 16) & 0x7f);
        // A Program Change (status 0xC0 to 0xCF) is rebuilt from two bytes; the rest are Control
        // Changes, which need three.
        const auto message = (status & 0xf0) == 0xc0 ? juce::MidiMessage (status, first) : juce::MidiMessage (status, first, second);
        if (deliver != nullptr)
            deliver (message);
    }
}
