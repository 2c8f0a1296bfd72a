// Foot control of the standalone pedal: MIDI fed through the callback the standalone's MIDI inputs
// call, the parameter changes and gestures a host records from it, MIDI learn from the controls'
// own menus, and the mapping kept in the standalone's settings file across a restart.

#include "framework/MidiFootControl.h"
#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A processor made as the standalone application makes it (JUCE names the wrapper to the
// processor it constructs next), or as a plug-in format does.
std::unique_ptr<PedalPluginProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<PedalPluginProcessor> (makePedalDefinition());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// One MIDI message as a foot controller sends it, on any channel.
struct Sent
{
    enum Kind { controller, program } kind;
    int number;
    int value = 0;
    int channel = 1;

    juce::MidiMessage message() const
    {
        return kind == controller ? juce::MidiMessage::controllerEvent (channel, number, value)
                                  : juce::MidiMessage::programChange (channel, number);
    }
};

Sent cc (int number, int value, int channel = 1) { return { Sent::controller, number, value, channel }; }
Sent pc (int number) { return { Sent::program, number }; }

// The standalone pedal with its foot control, fed through the relay the device manager calls.
struct FootControlled
{
    FootControlled() : processor (makeProcessor (juce::AudioProcessor::wrapperType_Standalone))
    {
        if (processor->getMidiFootControl() == nullptr)
            throw std::runtime_error ("the standalone pedal has no foot control");
        processor->addListener (&host);
    }
    ~FootControlled() { processor->removeListener (&host); }

    MidiFootControl& footControl() { return *processor->getMidiFootControl(); }

    // Each message through the MIDI input callback, then the message thread's turn.
    void send (const std::vector<Sent>& messages)
    {
        for (const auto& sent : messages)
            relay.handleIncomingMidiMessage (nullptr, sent.message());
        relay.handlePendingMessages();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->getParameterTree().getParameter (id); }
    int indexOf (const juce::String& id) { return parameter (id).getParameterIndex(); }
    float raw (const juce::String& id) { return processor->getParameterTree().getRawParameterValue (id)->load(); }

    // What the host heard, in order, as "begin mode", "mode=0.5000", "end mode".
    std::vector<std::string> heard() const { return host.events; }

    // Everything the host hears from the processor, in the order it hears it.
    struct Record : juce::AudioProcessorListener
    {
        static std::string idOf (juce::AudioProcessor* processor, int index)
        {
            return processor->getParameters()[index]->getName (64).toLowerCase().toStdString();
        }
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
        {
            events.push_back (idOf (p, index) + "=" + juce::String (value, 4).toStdString());
            ++changes;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
        {
            events.push_back ("begin " + idOf (p, index));
            ++gestures;
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
        {
            events.push_back ("end " + idOf (p, index));
        }
        void clear()
        {
            events.clear();
            changes = gestures = 0;
        }

        std::vector<std::string> events;
        int changes = 0, gestures = 0;
    };

    std::unique_ptr<PedalPluginProcessor> processor;
    Record host;
    MidiMessageRelay relay { [this] (const juce::MidiMessage& message) { footControl().handleMessage (message); } };
};

struct FootCase
{
    const char* what;
    std::vector<juce::String> learnt;  // controls taught in this order, each by the next CC sent
    std::vector<Sent> teach;           // the Control Change that teaches each of them
    std::vector<Sent> played;
    std::vector<std::string> hostHears;
};
} // namespace

//==============================================================================
TEST (MidiFootControl, ControllersAndProgramChangesReachTheParametersAsClicksDo)
{
    const FootCase cases[] = {
        { "a sustain pedal pressed stomps the footswitch, with no touch gesture", {}, {}, { cc (64, 127) }, { "active=0.0000" } },
        { "released, and pressed again", {}, {}, { cc (64, 127), cc (64, 0), cc (64, 100) }, { "active=0.0000", "active=1.0000" } },
        { "a held pedal's repeated values stomp once", {}, {}, { cc (64, 64), cc (64, 90), cc (64, 127) }, { "active=0.0000" } },
        { "a release alone stomps nothing", {}, {}, { cc (64, 0), cc (64, 63) }, {} },
        { "on any channel", {}, {}, { cc (64, 127, 16) }, { "active=0.0000" } },
        { "an unlearnt controller moves nothing", {}, {}, { cc (1, 127), cc (7, 0) }, {} },
        { "a learnt knob goes over its whole range, a gesture per change",
          { "origin" }, { cc (20, 99) }, { cc (20, 0), cc (20, 127), cc (20, 127), cc (20, 64) },
          { "begin origin", "origin=0.0000", "end origin", "begin origin", "origin=1.0000", "end origin",
            "begin origin", "origin=0.5039", "end origin" } },
        { "the mode switch in three equal bands",
          { "mode" }, { cc (21, 0) }, { cc (21, 0), cc (21, 42), cc (21, 43), cc (21, 85), cc (21, 86), cc (21, 127), cc (21, 43) },
          { "begin mode", "mode=0.0000", "end mode", "begin mode", "mode=0.5000", "end mode",
            "begin mode", "mode=1.0000", "end mode", "begin mode", "mode=0.5000", "end mode" } },
        { "a controller learnt for the footswitch takes the place of the sustain pedal",
          { "active" }, { cc (80, 127) }, { cc (64, 127), cc (80, 0), cc (80, 127) }, { "active=0.0000" } },
        { "the message that teaches moves nothing", { "mix" }, { cc (30, 0) }, {}, {} },
        { "a controller learnt twice moves only the control that learnt it last",
          { "origin", "variation" }, { cc (20, 5), cc (20, 5) }, { cc (20, 127) },
          { "begin variation", "variation=1.0000", "end variation" } },
        { "the sustain pedal learnt by a knob leaves the footswitch",
          { "fitness" }, { cc (64, 0) }, { cc (64, 127) }, { "begin fitness", "fitness=1.0000", "end fitness" } },
        { "program changes beyond the presets pick nothing", {}, {}, { pc (10), pc (127) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FootControlled pedal;
        ASSERT_EQ (c.learnt.size(), c.teach.size());
        for (size_t i = 0; i < c.learnt.size(); ++i)
        {
            pedal.footControl().learn (c.learnt[i]);
            ASSERT_TRUE (pedal.footControl().isLearning (c.learnt[i]));
            pedal.send ({ c.teach[i] });
            EXPECT_FALSE (pedal.footControl().isLearning (c.learnt[i]));
            EXPECT_EQ (pedal.footControl().controllerFor (c.learnt[i]), c.teach[i].number);
        }
        pedal.host.clear();
        pedal.send (c.played);
        EXPECT_EQ (pedal.heard(), c.hostHears);
    }
}

TEST (MidiFootControl, ProgramChangesPickTheFactoryPresetsInTheirOrder)
{
    const auto definition = makePedalDefinition();
    ASSERT_EQ (definition.factoryPresets.size(), 10u);

    FootControlled pedal;
    for (int program = 0; program < 10; ++program)
    {
        const auto& preset = definition.factoryPresets[(size_t) program];
        SCOPED_TRACE (preset.name);
        pedal.host.clear();
        pedal.send ({ pc (program) });

        for (const auto& [id, rawValue] : preset.rawValues)
            EXPECT_NEAR (pedal.raw (id), rawValue, 1.0e-6f) << id;
        // Every value that moved came as a gesture of its own, as a host records a knob turned.
        EXPECT_GT (pedal.host.changes, 0);
        EXPECT_EQ (pedal.host.gestures, pedal.host.changes);
        EXPECT_EQ (pedal.host.events.size(), 3u * (size_t) pedal.host.changes);
    }
}

TEST (MidiFootControl, LearningAndForgettingFromTheControlsMenu)
{
    FootControlled pedal;
    auto& foot = pedal.footControl();

    const auto itemsOf = [&] (const juce::String& id)
    {
        std::vector<std::string> items;
        const auto menu = foot.makeMenu (id);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.push_back ((item.isSectionHeader ? "# " : item.isEnabled ? "" : "(disabled) ") + item.text.toStdString()
                             + (item.isTicked ? " [ticked]" : ""));
        }
        return items;
    };

    using Items = std::vector<std::string>;
    EXPECT_EQ (itemsOf ("active"), (Items { "# MIDI controller: CC 64", "Learn MIDI controller", "Forget MIDI controller" }));
    EXPECT_EQ (itemsOf ("origin"), (Items { "# No MIDI controller", "Learn MIDI controller", "(disabled) Forget MIDI controller" }));

    foot.menuItemChosen ("origin", MidiFootControl::learnItem);
    EXPECT_EQ (itemsOf ("origin"),
               (Items { "# Waiting for a MIDI controller", "Learn MIDI controller [ticked]", "Forget MIDI controller" }));
    pedal.send ({ cc (11, 3) });
    EXPECT_EQ (itemsOf ("origin"), (Items { "# MIDI controller: CC 11", "Learn MIDI controller", "Forget MIDI controller" }));

    // Forgotten, the controller moves nothing, and the footswitch forgets its sustain pedal too.
    foot.menuItemChosen ("origin", MidiFootControl::forgetItem);
    foot.menuItemChosen ("active", MidiFootControl::forgetItem);
    pedal.host.clear();
    pedal.send ({ cc (11, 127), cc (64, 127) });
    EXPECT_TRUE (pedal.host.events.empty());
    EXPECT_EQ (foot.controllerFor ("origin"), MidiFootControl::noController);
    EXPECT_EQ (foot.controllerFor ("active"), MidiFootControl::noController);

    // Choosing "Learn" again while waiting stops waiting; a control never heard of learns nothing.
    foot.menuItemChosen ("mix", MidiFootControl::learnItem);
    foot.menuItemChosen ("mix", MidiFootControl::learnItem);
    foot.learn ("no-such-control");
    pedal.send ({ cc (12, 0) });
    EXPECT_EQ (foot.controllerFor ("mix"), MidiFootControl::noController);
}

// The standalone keeps the mapping in its settings file: a second run (a new settings object on
// the same file, a new pedal) starts with what the first learnt, saved as soon as it was learnt.
TEST (MidiFootControl, TheMappingSurvivesARestartOfTheStandalone)
{
    const auto file = juce::File::createTempFile (".settings");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    {
        juce::PropertiesFile settings (file, options);
        MidiFootControl::standaloneSettings = &settings;
        FootControlled pedal;
        pedal.footControl().learn ("selection");
        pedal.send ({ cc (70, 0) });
        pedal.footControl().learn ("active");
        pedal.send ({ cc (71, 0) });
        pedal.footControl().learn ("mode");
        pedal.send ({ cc (70, 0) });  // moves from Selection
        MidiFootControl::standaloneSettings = nullptr;
        EXPECT_TRUE (file.loadFileAsString().contains ("active=71")) << "not saved when learnt";
    }

    juce::PropertiesFile settings (file, options);
    MidiFootControl::standaloneSettings = &settings;
    FootControlled pedal;
    MidiFootControl::standaloneSettings = nullptr;
    EXPECT_EQ (pedal.footControl().controllerFor ("selection"), MidiFootControl::noController);
    EXPECT_EQ (pedal.footControl().controllerFor ("mode"), 70);
    EXPECT_EQ (pedal.footControl().controllerFor ("active"), 71);
    EXPECT_EQ (pedal.footControl().controllerFor ("origin"), MidiFootControl::noController);
    pedal.send ({ cc (71, 127) });
    EXPECT_EQ (pedal.raw ("active"), 0.0f);
    file.deleteFile();
}

TEST (MidiFootControl, ASettingsTextEditedByHandTakesOnlyWhatMakesSense)
{
    FootControlled pedal;
    auto& foot = pedal.footControl();
    foot.restoreMapping ("origin=300 mix=abc variation=-7 fitness= selection=12 mode=12 no-such=3 active=5");

    EXPECT_EQ (foot.controllerFor ("origin"), MidiFootControl::noController);
    EXPECT_EQ (foot.controllerFor ("mix"), MidiFootControl::noController);
    EXPECT_EQ (foot.controllerFor ("variation"), MidiFootControl::noController);
    EXPECT_EQ (foot.controllerFor ("fitness"), MidiFootControl::noController);
    EXPECT_EQ (foot.controllerFor ("selection"), 12);
    EXPECT_EQ (foot.controllerFor ("mode"), MidiFootControl::noController) << "one controller, two controls";
    EXPECT_EQ (foot.controllerFor ("active"), 5);

    // A text without the footswitch leaves it on the sustain pedal, as out of the box.
    foot.restoreMapping ("origin=1");
    EXPECT_EQ (foot.controllerFor ("active"), MidiFootControl::sustainPedal);
    EXPECT_EQ (foot.mappingAsText(), "origin=1 variation=-1 selection=-1 fitness=-1 mix=-1 mode=-1 active=64");
}

// Many inputs at once, each on its own thread, as a player with two controllers has: every message
// arrives, none twice, and the order of each input's own messages is kept.
TEST (MidiFootControl, MessagesFromSeveralInputThreadsAllArriveInTheirOrder)
{
    std::vector<juce::MidiMessage> delivered;
    MidiMessageRelay relay ([&] (const juce::MidiMessage& message) { delivered.push_back (message); });

    constexpr int perThread = 100;
    std::vector<std::unique_ptr<std::thread>> inputs;
    for (int input = 0; input < 3; ++input)
        inputs.push_back (std::make_unique<std::thread> ([&relay, input] {
            for (int i = 0; i < perThread; ++i)
                relay.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (input + 1, 1, i));
        }));
    for (auto& input : inputs)
        input->join();
    // Not a short message foot control reads: never queued.
    relay.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    relay.handlePendingMessages();

    ASSERT_EQ (delivered.size(), 3u * perThread);
    int next[3] = {};
    for (const auto& message : delivered)
    {
        ASSERT_TRUE (message.isController());
        const auto input = message.getChannel() - 1;
        EXPECT_EQ (message.getControllerValue(), next[input]++);
    }
}

TEST (MidiFootControl, OnlyTheStandaloneHasIt)
{
    EXPECT_NE (makeProcessor (juce::AudioProcessor::wrapperType_Standalone)->getMidiFootControl(), nullptr);
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2,
                                juce::AudioProcessor::wrapperType_Undefined })
    {
        const auto processor = makeProcessor (wrapper);
        EXPECT_EQ (processor->getMidiFootControl(), nullptr);
        EXPECT_FALSE (processor->acceptsMidi());
        EXPECT_FALSE (processor->producesMidi());
    }
}
