// The pedal as an LV2 plug-in and its editor: the two entry points LV2 hosts call, around the
// framework's processor and editor. Every parameter is a control port, as LV2 hosts that keep an
// effect's settings as port values (Audacity, jalv, lv2apply, pedalboard hosts) expect; the ports
// are the ones the bundle's description lists (framework/Lv2Description.h).

// The message thread JUCE runs inside a host talks to the X server itself.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "framework/ExactlyEqual.h"
#include "framework/Lv2Description.h"
#include "framework/PedalPluginProcessor.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace
{
using Kind = Lv2Port::Kind;

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;
    return nullptr;
}

template <typename Data>
Data featureData (const LV2_Feature* const* features, const char* uri)
{
    const auto* feature = findFeature (features, uri);
    return feature != nullptr ? static_cast<Data> (feature->data) : Data {};
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

// The raw value of a parameter: a continuous one in 0..1, a choice's index, an on/off's 0 or 1.
float rawValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

struct Urids
{
    explicit Urids (const LV2_URID_Map& map)
        : atomInt (map.map (map.handle, LV2_ATOM__Int)),
          atomLong (map.map (map.handle, LV2_ATOM__Long)),
          atomFloat (map.map (map.handle, LV2_ATOM__Float)),
          atomString (map.map (map.handle, LV2_ATOM__String)),
          maxBlockLength (map.map (map.handle, LV2_BUF_SIZE__maxBlockLength)),
          nominalBlockLength (map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength)),
          scaleFactor (map.map (map.handle, LV2_UI__scaleFactor)),
          state (map.map (map.handle, lv2StateKey (lv2IdentityOfThisPlugin()).toRawUTF8()))
    {
    }

    LV2_URID atomInt, atomLong, atomFloat, atomString, maxBlockLength, nominalBlockLength, scaleFactor, state;
};

// An integer option read by its type and its actual size: hosts send atom:Int in 4 bytes, or (as
// Audacity does) in 8, and atom:Long in 8.
std::optional<std::int64_t> integerOption (const LV2_Options_Option& option, const Urids& urids)
{
    if (option.value == nullptr || (option.type != urids.atomInt && option.type != urids.atomLong))
        return {};
    if (option.size == sizeof (std::int32_t))
    {
        std::int32_t value;
        std::memcpy (&value, option.value, sizeof value);
        return value;
    }
    if (option.size == sizeof (std::int64_t))
    {
        std::int64_t value;
        std::memcpy (&value, option.value, sizeof value);
        return value;
    }
    return {};
}

// The longest block the host says it will run: its maximum, else its nominal block length; none if
// it says neither, or only something no host means (none at all, or more than the pedal takes).
std::optional<int> announcedBlockLength (const LV2_Options_Option* options, const Urids& urids)
{
    if (options == nullptr)
        return {};
    for (const auto key : { urids.maxBlockLength, urids.nominalBlockLength })
        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
            if (option->key == key && option->context == LV2_OPTIONS_INSTANCE)
                if (const auto length = integerOption (*option, urids); length && *length >= 1 && *length <= lv2LargestBlockLength)
                    return static_cast<int> (*length);
    return {};
}

// Without an announcement the pedal is prepared for blocks this long and runs longer ones in parts.
constexpr int unannouncedBlockLength = 4096;

// The framework's processor of this plug-in, as an LV2 wrapper makes it.
std::unique_ptr<PedalPluginProcessor> createPedalProcessor()
{
    auto created = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2);
    auto* pedal = dynamic_cast<PedalPluginProcessor*> (created.get());
    if (pedal == nullptr)
        return nullptr;
    created.release();
    return std::unique_ptr<PedalPluginProcessor> (pedal);
}

//==============================================================================
class Lv2Plugin
{
public:
    Lv2Plugin (double rate, int blockLength, const LV2_URID_Map& map)
        : urids (map), sampleRate (rate), maximumBlockLength (blockLength)
    {
        if (processor == nullptr)
            return;
        ports = lv2Ports (processor->getDefinition());
        for (const auto& spec : processor->getDefinition().parameters)
            parameters.push_back (processor->getParameterTree().getParameter (spec.id));
        parameterPorts.assign (parameters.size(), nullptr);
        lastPortValues = std::make_unique<std::atomic<float>[]> (parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i)
            lastPortValues[i] = std::numeric_limits<float>::quiet_NaN();
        processor->enableAllBuses();
        prepare();
    }

    void connect (std::uint32_t index, void* data) noexcept
    {
        if (index >= ports.size())
            return;
        const auto& port = ports[index];
        auto* samples = static_cast<float*> (data);
        switch (port.kind)
        {
            case Kind::audioInput: audioIn[port.number] = samples; break;
            case Kind::audioOutput: audioOut[port.number] = samples; break;
            case Kind::parameter: parameterPorts[static_cast<size_t> (port.number)] = samples; break;
            case Kind::latency: latency = samples; break;
            case Kind::freeWheeling: freeWheeling = samples; break;
            case Kind::enabled: enabled = samples; break;
        }
    }

    // Activation starts the pedal afresh, as LV2 asks: nothing it played before carries on.
    void activate() { prepare(); }

    void run (std::uint32_t numSamples) noexcept
    {
        readParameterPorts();
        processor->setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);

        // Not a number counts as on, as the footswitch does.
        const bool on = enabled == nullptr || ! (*enabled < 0.5f);
        const auto total = static_cast<int> (numSamples);
        for (int start = 0; start < total; start += maximumBlockLength)
        {
            const int n = std::min (total - start, maximumBlockLength);
            audio.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
            {
                if (audioIn[c] != nullptr)
                    std::copy (audioIn[c] + start, audioIn[c] + start + n, audio.getWritePointer (c));
                else
                    audio.clear (c, 0, n);
            }

            if (on)
                processor->processBlock (audio, midi);
            else
                processor->processBlockBypassed (audio, midi);

            for (int c = 0; c < 2; ++c)
                if (audioOut[c] != nullptr)
                    std::copy (audio.getReadPointer (c), audio.getReadPointer (c) + n, audioOut[c] + start);
        }

        if (latency != nullptr)
            *latency = static_cast<float> (processor->getLatencySamples());
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        const auto text = block.toBase64Encoding();
        return static_cast<LV2_State_Status> (store (handle, urids.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urids.atomString,
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    }

    // The same saved state as the pedal stored before its parameters became ports, so projects
    // saved then still load. A host that restores a state may leave the ports at values of its own
    // (a project from before has none for them): the restored values stand, and a port counts once
    // the host changes it. (lilv sets a state's port values before it restores the rest.)
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        size_t size = 0;
        std::uint32_t type = 0, flags = 0;
        const auto* data = retrieve (handle, urids.state, &size, &type, &flags);
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urids.atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (data)), size));
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        for (size_t i = 0; i < parameterPorts.size(); ++i)
            if (parameterPorts[i] != nullptr)
                lastPortValues[i].store (*parameterPorts[i]);
        return LV2_STATE_SUCCESS;
    }

    bool isValid() const noexcept { return processor != nullptr; }
    PedalPluginProcessor& getProcessor() noexcept { return *processor; }
    const std::vector<Lv2Port>& getPorts() const noexcept { return ports; }
    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }

    // The value the host's port of a parameter held when the pedal last read it; not a number
    // before the pedal has read any.
    float lastPortValue (size_t parameterIndex) const noexcept { return lastPortValues[parameterIndex].load (std::memory_order_relaxed); }

private:
    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);
        processor->prepareToPlay (sampleRate, maximumBlockLength);
        audio.setSize (2, maximumBlockLength);
        audio.clear();
    }

    // Once per run, as the engine reads its parameters once per block: a port the host has changed
    // sets its parameter, as a host's automation does.
    void readParameterPorts() noexcept
    {
        for (size_t i = 0; i < parameterPorts.size(); ++i)
        {
            if (parameterPorts[i] == nullptr)
                continue;
            const float value = *parameterPorts[i];
            if (sameBits (value, lastPortValues[i].load (std::memory_order_relaxed)) || ! std::isfinite (value))
                continue;
            lastPortValues[i].store (value, std::memory_order_relaxed);

            auto& parameter = *parameters[i];
            const auto normalised = parameter.convertTo0to1 (value);
            if (! exactlyEqual (normalised, parameter.getValue()))
                parameter.setValueNotifyingHost (normalised);
        }
    }

    // JUCE is set up, and its message thread runs, before the processor is made and until it is gone.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<PedalPluginProcessor> processor = createPedalProcessor();
    const Urids urids;
    const double sampleRate;
    const int maximumBlockLength;
    std::vector<Lv2Port> ports;
    std::vector<juce::RangedAudioParameter*> parameters;

    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    std::vector<const float*> parameterPorts;
    std::unique_ptr<std::atomic<float>[]> lastPortValues;  // what each port held when last read; the editor asks too
    float* latency = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

const LV2_Descriptor* pluginDescriptor()
{
    static const juce::String uri = lv2IdentityOfThisPlugin().uri;
    static const LV2_Descriptor descriptor {
        uri.toRawUTF8(),
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            const auto* map = featureData<const LV2_URID_Map*> (features, LV2_URID__map);
            if (map == nullptr || ! (sampleRate > 0.0))
                return nullptr;

            const Urids urids (*map);
            const auto blockLength = announcedBlockLength (featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options), urids)
                                         .value_or (unannouncedBlockLength);
            auto plugin = std::make_unique<Lv2Plugin> (sampleRate, blockLength, *map);
            return plugin->isValid() ? plugin.release() : nullptr;
        },
        [] (LV2_Handle instance, std::uint32_t port, void* data) { static_cast<Lv2Plugin*> (instance)->connect (port, data); },
        [] (LV2_Handle instance) { static_cast<Lv2Plugin*> (instance)->activate(); },
        [] (LV2_Handle instance, std::uint32_t numSamples) { static_cast<Lv2Plugin*> (instance)->run (numSamples); },
        [] (LV2_Handle) {},
        [] (LV2_Handle instance) { delete static_cast<Lv2Plugin*> (instance); },
        [] (const char* extension) -> const void*
        {
            static const LV2_State_Interface state {
                [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*)
                { return static_cast<Lv2Plugin*> (instance)->save (store, handle); },
                [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*)
                { return static_cast<Lv2Plugin*> (instance)->restore (retrieve, handle); },
            };
            return std::strcmp (extension, LV2_STATE__interface) == 0 ? &state : nullptr;
        },
    };
    return &descriptor;
}

//==============================================================================
// The editor inside the window the host gives it. It reaches the processor directly (instance
// access) and tells the host each change of a parameter as a write to its port, so that a host that
// keeps the settings as port values keeps what the player turned; a port the host moves reaches the
// parameter the same way, so the editor follows even while the host runs no audio.
class Lv2Editor : private juce::Component, private juce::ComponentListener, private juce::Timer
{
public:
    Lv2Editor (LV2UI_Write_Function writeFunction, LV2UI_Controller controllerToWrite, LV2UI_Widget* widget, Lv2Plugin& pluginToEdit,
               LV2UI_Widget parent, const LV2UI_Resize* resizeFeature, float scale)
        : write (writeFunction), controller (controllerToWrite), plugin (pluginToEdit), resize (resizeFeature), scaleFactor (scale),
          editor (plugin.getProcessor().createEditorIfNeeded())
    {
        // What the host's ports held when the pedal last read them: a host that reports them to a new
        // editor reports nothing new, and a value the pedal holds apart from its port (a restored
        // state the host knows nothing of) is told the host.
        const auto& ports = plugin.getPorts();
        for (size_t i = 0; i < plugin.getParameters().size(); ++i)
        {
            parameterPortIndices.push_back (static_cast<std::uint32_t> (lv2PortIndex (ports, Kind::parameter, static_cast<int> (i))));
            valuesTheHostHas.push_back (plugin.lastPortValue (i));
        }

        if (editor == nullptr)
            return;

        editor->setScaleFactor (scaleFactor);
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (bounds.getWidth(), bounds.getHeight());
        addAndMakeVisible (*editor);
        setOpaque (true);
        setVisible (false);
        addToDesktop (0, parent);
        editor->addComponentListener (this);
        *widget = getWindowHandle();
        setVisible (true);
        requestResize();

        startTimerHz (30);
    }

    ~Lv2Editor() override
    {
        stopTimer();
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            plugin.getProcessor().editorBeingDeleted (editor.get());
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void portEvent (std::uint32_t portIndex, std::uint32_t bufferSize, std::uint32_t format, const void* buffer)
    {
        if (format != 0 || bufferSize != sizeof (float) || buffer == nullptr)
            return;
        for (size_t i = 0; i < parameterPortIndices.size(); ++i)
        {
            if (parameterPortIndices[i] != portIndex)
                continue;
            float value;
            std::memcpy (&value, buffer, sizeof value);
            if (! std::isfinite (value) || sameBits (value, valuesTheHostHas[i]))
                return;
            valuesTheHostHas[i] = value;
            auto& parameter = *plugin.getParameters()[i];
            const auto normalised = parameter.convertTo0to1 (value);
            if (! exactlyEqual (normalised, parameter.getValue()))
                parameter.setValueNotifyingHost (normalised);
        }
    }

    int resizeTo (int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope (hostIsResizing, true);
        setSize (width, height);
        return 0;
    }

    void idle()
    {
        messageLoop->processPendingEvents();
    }

private:
    void timerCallback() override
    {
        const auto& parameters = plugin.getParameters();
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const float value = rawValueOf (*parameters[i]);
            if (sameBits (value, valuesTheHostHas[i]))
                continue;
            valuesTheHostHas[i] = value;
            write (controller, parameterPortIndices[i], sizeof (float), 0, &value);
        }
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (hostIsResizing, true);
        if (editor != nullptr)
        {
            const auto area = editor->getLocalArea (this, getLocalBounds());
            editor->setBoundsConstrained ({ area.getWidth(), area.getHeight() });
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostIsResizing)
            requestResize();
    }

    void requestResize()
    {
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, bounds.getWidth(), bounds.getHeight());
        setSize (bounds.getWidth(), bounds.getHeight());
        repaint();
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> messageLoop;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    Lv2Plugin& plugin;
    const LV2UI_Resize* resize;
    float scaleFactor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::vector<std::uint32_t> parameterPortIndices;
    std::vector<float> valuesTheHostHas;
    bool hostIsResizing = false;
};

float scaleFactorOf (const LV2_Feature* const* features)
{
    const auto* map = featureData<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto* options = featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return 1.0f;
    const Urids urids (*map);
    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key != urids.scaleFactor || option->type != urids.atomFloat || option->size != sizeof (float) || option->value == nullptr)
            continue;
        float scale;
        std::memcpy (&scale, option->value, sizeof scale);
        if (scale >= 0.25f && scale <= 8.0f)
            return scale;
    }
    return 1.0f;
}

const LV2UI_Descriptor* editorDescriptor()
{
    static const juce::String uri = lv2IdentityOfThisPlugin().uri + ":UI";
    static const LV2UI_Descriptor descriptor {
        uri.toRawUTF8(),
        [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
            LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            auto* plugin = featureData<Lv2Plugin*> (features, LV2_INSTANCE_ACCESS_URI);
            auto* parent = featureData<LV2UI_Widget> (features, LV2_UI__parent);
            if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
                return nullptr;

            juce::SharedResourcePointer<juce::HostDrivenEventLoop> messageLoop;
            auto editor = std::make_unique<Lv2Editor> (write, controller, widget, *plugin, parent,
                                                       featureData<const LV2UI_Resize*> (features, LV2_UI__resize), scaleFactorOf (features));
            return editor->hasEditor() ? editor.release() : nullptr;
        },
        [] (LV2UI_Handle editor)
        {
            juce::SharedResourcePointer<juce::HostDrivenEventLoop> messageLoop;
            delete static_cast<Lv2Editor*> (editor);
        },
        [] (LV2UI_Handle editor, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
        { static_cast<Lv2Editor*> (editor)->portEvent (port, size, format, buffer); },
        [] (const char* extension) -> const void*
        {
            static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle editor)
                                                     {
                                                         static_cast<Lv2Editor*> (editor)->idle();
                                                         return 0;
                                                     } };
            static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle editor, int width, int height)
                                               { return static_cast<Lv2Editor*> (editor)->resizeTo (width, height); } };
            if (std::strcmp (extension, LV2_UI__idleInterface) == 0)
                return &idle;
            if (std::strcmp (extension, LV2_UI__resize) == 0)
                return &resize;
            return nullptr;
        },
    };
    return &descriptor;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    return index == 0 ? pluginDescriptor() : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    return index == 0 ? editorDescriptor() : nullptr;
}
